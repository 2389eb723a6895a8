#pragma once
// The recorded-data table as a data set, set up as the instrument link sets it up: its stored and
// calculated fields, both date-time indexes, its options and its calculated-field handler.
#include <memory>

#include "KdCompClient.h"

std::unique_ptr<TKdMemTable> KdTest_MakeRecordedMemTable();

// Appends one reading and posts it.
void KdTest_AddReading(TKdDataSet& ADataSet, TDateTime ADT, double AY, int AModeS, int AUnit,
                       double ATamb, double ARH, int AModeT);
