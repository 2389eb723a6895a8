/*
 * A stopwatch whose ticks come from steady_clock or from a function set by
 * KxPerfCounter_SetCounter with its frequency. Each instance fixes its frequency when created,
 * while count() reads the global counter at every call. Start and Stop record counts, and the
 * elapsed figures come from their difference in 128-bit arithmetic saturated to 64 bits.
 */
#include "KxPerfCounter.h"

#include <chrono>
#include <limits>
#include <utility>

namespace {
std::function<int64_t()> gCount;
int64_t gFrequency = 0;

int64_t steadyCount() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
int64_t steadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t clamp64(__int128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// The arithmetic runs in 128 bits: ticks * 1000 overflows 64 bits for a nanosecond counter after
// about 106 days, and counts far apart may not even have a 64-bit difference.
int64_t tickDifference(int64_t from, int64_t to) {
  return clamp64(static_cast<__int128>(to) - from);
}
// ticks * 1000 / frequency, truncated toward zero.
int64_t ticksToMilliseconds(int64_t ticks, int64_t frequency) {
  // Example: 1,500,000 ticks at 1,000,000,000 per second give 1 ms.
  return clamp64(static_cast<__int128>(ticks) * 1000 / frequency);
}
}  // namespace

void KxPerfCounter_SetCounter(std::function<int64_t()> count, int64_t frequency) {
  gCount = std::move(count);
  gFrequency = frequency;
}

TKxPerfCounter::TKxPerfCounter(bool startOnCreate) {
  using Period = std::chrono::steady_clock::period;
  // Ticks per second of steady_clock: a period of 1/1000000000 gives 1000000000.
  fFrequency = gCount ? gFrequency : static_cast<int64_t>(Period::den / Period::num);
  fIsHighResolution = fFrequency > 0;
  if (!fIsHighResolution) fFrequency = 1000;
  if (startOnCreate) Start();
}

int64_t TKxPerfCounter::count() const {
  if (gCount) return gCount();
  return fIsHighResolution ? steadyCount() : steadyMilliseconds();
}

void TKxPerfCounter::Start() {
  fStartCount = count();
  fIsRunning = true;
}

void TKxPerfCounter::Stop() {
  fStopCount = count();
  fIsRunning = false;
}

bool TKxPerfCounter::HasTimeElapsed_ms(int32_t msDelay) {
  if (!fIsRunning) return false;
  // Strictly more: with msDelay 0 it turns true only once a whole millisecond has passed.
  fTemp = ticksToMilliseconds(tickDifference(fStartCount, count()), fFrequency);
  return fTemp > msDelay;
}

void TKxPerfCounter::DoDelay_ms(int32_t msDelay) {
  // Restarts, so the wait begins now; the Stop after it leaves ElapsedTicks covering the delay.
  Start();
  while (!HasTimeElapsed_ms(msDelay)) {
  }
  Stop();
}

int64_t TKxPerfCounter::ElapsedTicks() const { return tickDifference(fStartCount, fStopCount); }

int64_t TKxPerfCounter::ElapsedMiliseconds() const {
  return ticksToMilliseconds(ElapsedTicks(), fFrequency);
}

QString TKxPerfCounter::Elapsed() const {
  return QString::asprintf("%8lld ms", static_cast<long long>(ElapsedMiliseconds()));
}
