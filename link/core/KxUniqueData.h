#pragma once
// One decoded reading of the instrument: a plain record copied by value.
#include <QString>

#include "KxDateTime.h"

struct TKxUniqueData {
  QString strLo;  // not set by the decoder
  double dLo = 0;
  QString strHi;  // not set by the decoder
  double dHi = 0;
  int iMode = 0;   // 1 air speed, 2 volume flow
  int iUnit = 0;   // speed: 1 m/s .. 6 knots; flow: 1 CMS, 2 CMM, 3 CFM
  QString strVal;  // dVal as "%5.2f" with the user's decimal separator
  double dVal = 0;
  double dRH = 0;
  double dTamb = 0;
  int iTambMode = 0;     // 0 ambient, 1 dew point, 2 wet bulb
  QString strTime;       // not set by the decoder
  TDateTime dtTime = 0;  // time of day in whole seconds
  bool bTimeValid = false;
  TDateTime dtDate = 0;  // date without time of day
  bool bDateValid = false;
  // Sound-level flags; this instrument never sets them.
  bool bA = false;
  bool bC = false;
  bool bFast = false;
  bool bSlow = false;
  bool bOver = false;
  bool bUnder = false;
  bool bMax = false;
  bool bValid = false;      // the last frame passed its check
  bool bLive = false;       // the last valid frame had 13 bytes
  bool bConnected = false;  // the instrument is sending
};
