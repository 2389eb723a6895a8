#pragma once
// A recording's reading i: one a second from 2026-03-03 on, with modes, units and values that
// change from reading to reading.
#include "KxDateTime.h"
#include "UDmKx_COM_Commander.h"

inline TKxUniqueData KxBench_Reading(int i) {
  TKxUniqueData d;
  d.bConnected = d.bValid = true;
  d.dtDate = KxDate_Encode(2026, 3, 3) + i / 86400;
  d.dtTime = KxTime_Encode(i / 3600 % 24, i / 60 % 60, i % 60, 0);
  d.dVal = 1.25 + i % 100;
  d.iMode = 1 + i % 2;
  d.iUnit = 1 + i % 3;
  d.dTamb = 21.5;
  d.dRH = 45;
  d.iTambMode = i % 3;
  return d;
}
