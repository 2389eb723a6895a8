/*
 * Reads the local time from a replaceable clock function that one mutex guards, so a test can swap
 * the clock while other threads read it.
 */
#include "KxClock.h"

#include <mutex>

namespace {
std::mutex gMutex;
std::function<QDateTime()>& clockFn() {
  static std::function<QDateTime()> fn;
  return fn;
}
}  // namespace

QDateTime KxClock_Now() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // The installed function runs while the lock is held, so it must not call KxClock_Set itself.
    if (clockFn()) return clockFn()();
  }
  return QDateTime::currentDateTime();
}

TDateTime KxClock_NowDT() { return KxDateTime_FromQt(KxClock_Now()); }

void KxClock_Set(std::function<QDateTime()> clock) {
  std::lock_guard<std::mutex> lock(gMutex);
  clockFn() = std::move(clock);
}
