#pragma once
// A stopwatch on the monotonic high-resolution counter. One instance serves one thread.
#include <QString>
#include <cstdint>
#include <functional>

class TKxPerfCounter {
 public:
  explicit TKxPerfCounter(bool startOnCreate = false);

  void Start();
  void Stop();
  // False while stopped; otherwise whether more than msDelay whole milliseconds passed since
  // Start (the figure is kept in fTemp).
  bool HasTimeElapsed_ms(int32_t msDelay);
  // Busy-waits (no messages processed) until more than msDelay milliseconds passed.
  void DoDelay_ms(int32_t msDelay);

  bool IsHighResolution() const { return fIsHighResolution; }
  bool IsRunning() const { return fIsRunning; }
  // Stop count minus start count; before the first Stop the stop count is 0.
  int64_t ElapsedTicks() const;
  // ElapsedTicks in milliseconds, truncated toward zero.
  int64_t ElapsedMiliseconds() const;
  // ElapsedMiliseconds right-aligned in eight characters, then " ms".
  QString Elapsed() const;

 private:
  int64_t count() const;

  int64_t fFrequency = 0;
  bool fIsRunning = false;
  bool fIsHighResolution = false;
  int64_t fStartCount = 0;
  int64_t fStopCount = 0;
  int64_t fTemp = 0;
};

// Replaces the counter for tests: count() gives the counter's value and frequency its counts per
// second, as a stopwatch reads them when it is created. A frequency of 0 or less stands for a
// system without a high-resolution counter: stopwatches then take count() as whole
// milliseconds. An empty count() restores the system counter.
void KxPerfCounter_SetCounter(std::function<int64_t()> count, int64_t frequency);
