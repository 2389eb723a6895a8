/*
 * Tests TKxPerfCounter against a tick source that the fixture installs through
 * KxPerfCounter_SetCounter. Every reading is whatever the test last stored in now, and the
 * frequency gives the ticks per second. Start and Stop capture readings, and ElapsedTicks,
 * ElapsedMiliseconds and Elapsed derive their results from the difference. HasTimeElapsed_ms reads
 * the source live while the watch is running.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "KxPerfCounter.h"

namespace {
class PerfCounter : public ::testing::Test {
 protected:
  void Use(int64_t frequency) {
    KxPerfCounter_SetCounter([this] { return now; }, frequency);
  }
  // Clears the source so that no lambda holding this fixture outlives it.
  void TearDown() override { KxPerfCounter_SetCounter(nullptr, 0); }
  int64_t now = 0;
};
}  // namespace

TEST_F(PerfCounter, ElapsedFromStartToStop) {
  Use(1000);
  TKxPerfCounter pc;
  EXPECT_TRUE(pc.IsHighResolution());
  EXPECT_FALSE(pc.IsRunning());
  now = 100;
  pc.Start();
  EXPECT_TRUE(pc.IsRunning());
  now = 105;
  pc.Stop();
  EXPECT_FALSE(pc.IsRunning());
  EXPECT_EQ(pc.ElapsedTicks(), 5);
  EXPECT_EQ(pc.ElapsedMiliseconds(), 5);
  // Elapsed right-aligns the milliseconds in eight characters and adds " ms".
  EXPECT_EQ(pc.Elapsed(), "       5 ms");
}

TEST_F(PerfCounter, MillisecondsDoNotOverflowAndTruncateTowardZero) {
  Use(1'000'000'000);
  TKxPerfCounter pc;
  now = 0;
  pc.Start();
  // The expected 4e12 ms is 4e18 ticks over 1e9 ticks per second; multiplying 4e18 by 1000 first
  // would exceed int64.
  now = 4'000'000'000'000'000'000;  // ticks * 1000 is far beyond 64 bits
  pc.Stop();
  EXPECT_EQ(pc.ElapsedMiliseconds(), 4'000'000'000'000);
  EXPECT_EQ(pc.Elapsed(), "4000000000000 ms");

  // Before the first Stop the stop count is 0.
  Use(3);
  TKxPerfCounter early;
  now = 2;
  early.Start();
  EXPECT_EQ(early.ElapsedTicks(), -2);
  // -2 ticks at 3 per second is -666.67 ms, which is truncated toward zero to -666 rather than
  // floored to -667.
  EXPECT_EQ(early.ElapsedMiliseconds(), -666);
  EXPECT_EQ(early.Elapsed(), "    -666 ms");
}

TEST_F(PerfCounter, HasTimeElapsedNeedsAWholeMillisecondAndARunningWatch) {
  Use(1'000'000);
  TKxPerfCounter pc(true);
  EXPECT_TRUE(pc.IsRunning());
  // 999 ticks at 1e6 per second is 0.999 ms, so 0 whole milliseconds, which is not more than 0.
  now = 999;
  EXPECT_FALSE(pc.HasTimeElapsed_ms(0));
  now = 1000;
  EXPECT_TRUE(pc.HasTimeElapsed_ms(0));
  EXPECT_FALSE(pc.HasTimeElapsed_ms(1));  // strictly greater
  pc.Stop();
  now = 10'000'000;
  EXPECT_FALSE(pc.HasTimeElapsed_ms(0));
}

TEST_F(PerfCounter, WithoutHighResolutionCountsAreMilliseconds) {
  // Frequency 0 reports no high resolution, and counter differences are taken directly as
  // milliseconds: 17 - 10 = 7.
  Use(0);
  TKxPerfCounter pc;
  EXPECT_FALSE(pc.IsHighResolution());
  now = 10;
  pc.Start();
  now = 17;
  pc.Stop();
  EXPECT_EQ(pc.ElapsedMiliseconds(), 7);
}

TEST_F(PerfCounter, DoDelayWaitsUntilTheDelayIsExceeded) {
  // Every reading advances the count by one tick, so the delay's own polling moves time forward
  // and the wait ends.
  KxPerfCounter_SetCounter([this] { return now++; }, 1000);
  TKxPerfCounter pc;
  pc.DoDelay_ms(5);
  EXPECT_FALSE(pc.IsRunning());
  EXPECT_GT(pc.ElapsedMiliseconds(), 5);
}

TEST(PerfCounterSystem, RealCounterMeasuresADelay) {
  TKxPerfCounter pc;
  EXPECT_TRUE(pc.IsHighResolution());
  pc.DoDelay_ms(5);
  EXPECT_GE(pc.ElapsedMiliseconds(), 6);  // more than 5 whole milliseconds passed
}
