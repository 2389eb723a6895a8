/*
 * Tests TKxTimerList, whose events are added with a number, a name, an interval in ms, a cycled
 * flag, a handler and an optional enabled flag, and are then switched by number. The handlers
 * count their firings, and the tests wait on those counters through KxTest_WaitFor.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "KxTestSupport.h"
#include "KxTimerList.h"

TEST(TimerList, EnablingARunningEventDoesNotRestartIt) {
  TKxTimerList list;
  int fired = 0;
  // False in the fourth place makes the event one-shot, and without the sixth argument it starts
  // disabled.
  list.Add(0, "Display", 1000, false, [&] { ++fired; });
  EXPECT_FALSE(list.Enabled(0));
  list.SetEnabled(0, true);
  // Enabled again and again within the interval: still one firing, at the first interval's end.
  for (int i = 0; i < 5; ++i) {
    KxTest_Process(50);
    list.SetEnabled(0, true);
  }
  EXPECT_TRUE(KxTest_WaitFor([&] { return fired >= 1; }, 5000));
  KxTest_Process(50);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(list.Enabled(0));  // a one-shot event switches itself off
}

TEST(TimerList, CycledEventsRunUntilDisableAll) {
  TKxTimerList list;
  int a = 0, b = 0;
  list.Add(
      1, "A", 10, true, [&] { ++a; }, true);
  list.Add(
      2, "B", 10, true, [&] { ++b; }, true);
  EXPECT_TRUE(KxTest_WaitFor([&] { return a >= 3 && b >= 3; }, 5000));
  list.disableAll();
  EXPECT_FALSE(list.Enabled(1));
  EXPECT_FALSE(list.Enabled(2));
  const int a0 = a, b0 = b;
  KxTest_Process(60);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(b, b0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_TRUE(list.Cycled(1));
  EXPECT_FALSE(list.Exists(3));
  list.SetEnabled(3, true);  // unknown numbers are ignored
}

TEST(TimerList, AThrowingHandlerStaysInsideTheGuard) {
  TKxTimerList list;
  int fired = 0;
  list.Add(
      0, "Thrower", 5, true,
      [&] {
        ++fired;
        throw std::runtime_error("boom");
      },
      true);
  // Reaching two firings shows that an exception escaping the handler does not stop the timer.
  EXPECT_TRUE(KxTest_WaitFor([&] { return fired >= 2; }, 5000));
  // Stops the cycle before fired, which the handler captures by reference, goes out of scope.
  list.disableAll();
}
