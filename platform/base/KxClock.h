#pragma once
// The program's clock. Everything that stamps a time asks here, so tests can fix the time.
#include <QDateTime>
#include <functional>

#include "KxDateTime.h"

QDateTime KxClock_Now();    // local date and time
TDateTime KxClock_NowDT();  // the same as a TDateTime
// Replaces the clock; an empty function restores the system clock.
void KxClock_Set(std::function<QDateTime()> clock);
