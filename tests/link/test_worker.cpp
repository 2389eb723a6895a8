// The decoder worker's messages and its silence timer, run on the test's own thread.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "KxAsyncTimeDecoder.h"
#include "KxTestSupport.h"

namespace {

// Each test gets a decoder with Delay 80 and an empty Message. Every Message signal is recorded
// with the milliseconds since SetUp finished. The signals arrive on this thread while
// KxTest_WaitFor or KxTest_Process runs its events.
struct WorkerFixture : ::testing::Test {
  TKxAsyncTimeDecoder w;
  QList<QPair<qint64, QByteArray>> sent;  // time since start, line
  QElapsedTimer clock;
  void SetUp() override {
    QObject::connect(&w, &TKxAsyncTimeDecoder::Message, [this](int id, const QByteArray& line) {
      EXPECT_EQ(id, 0);
      sent.append(qMakePair(clock.elapsed(), line));
    });
    w.Initialize({{QStringLiteral("Delay"), 80}, {QStringLiteral("Message"), QString()}});
    clock.start();
  }
};

// Initialize copies the Message parameter into aiDecodeLine and resets iTimerState, even from 7.
TEST_F(WorkerFixture, StartsWithTheMessageParameterAndNoTimer) {
  TKxAsyncTimeDecoder fresh;
  fresh.iTimerState = 7;
  fresh.Initialize({{QStringLiteral("Delay"), 80}, {QStringLiteral("Message"), QStringLiteral("ab")}});
  EXPECT_EQ(fresh.aiDecodeLine, QByteArray("ab"));
  EXPECT_EQ(fresh.iTimerState, 0);
}

TEST_F(WorkerFixture, LineGoesOutOnceAfterTheSilence) {
  // The explicit length keeps the NUL byte. The test expects the NUL and 0xFF bytes to come out
  // unchanged.
  w.AddCharacters(QByteArray("a\0b", 3));
  w.AddCharacters("\xFF");
  w.TimerState(100);
  ASSERT_TRUE(KxTest_WaitFor([&] { return !sent.isEmpty(); }, 3000));
  EXPECT_EQ(sent[0].second, QByteArray("a\0b\xFF", 4));
  // A lower bound of 95 rather than 100 allows about 5 ms of timer slack.
  EXPECT_GE(sent[0].first, 95);
  // After sending, the decoder clears its buffer and timer state.
  EXPECT_EQ(w.iTimerState, 0);
  EXPECT_TRUE(w.aiDecodeLine.isEmpty());
  // The repeating timer was stopped by the line: nothing more follows.
  KxTest_Process(400);
  EXPECT_EQ(sent.size(), 1);
}

TEST_F(WorkerFixture, EmptyLineIsTheEndMarker) {
  // With nothing buffered, the silence timer sends "<EOT>" once and then stops.
  w.TimerState(50);
  ASSERT_TRUE(KxTest_WaitFor([&] { return !sent.isEmpty(); }, 3000));
  EXPECT_EQ(sent[0].second, QByteArray("<EOT>"));
  KxTest_Process(300);
  EXPECT_EQ(sent.size(), 1);
}

TEST_F(WorkerFixture, TimerStateRules) {
  struct Case {
    const char* name;
    int second;       // TimerState value given 300 ms after TimerState(400)
    bool restart0;    // TimerState(0) first, as a new chunk does
    qint64 lo, hi;    // when the line may arrive; -1: never within 1500 ms
  } cases[] = {
      {"the same value changes nothing", 400, false, 380, 650},
      {"a new chunk restarts the count", 400, true, 680, 1500},
      {"another value restarts the count", 450, false, 730, 1500},
      {"zero stops the timer", 0, false, -1, -1},
      {"a negative value stops the timer", -5, false, -1, -1},
  };
  // In each case, a fresh decoder buffers "x", starts a 400 ms count, waits 300 ms, then gets the
  // second value. Keeping 400 fires at about 400 ms. Restarting at 300 ms fires at about 700 for
  // 400, or about 750 for 450. Zero or a negative value stops the count, and "x" stays buffered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKxAsyncTimeDecoder wk;
    QElapsedTimer t;
    qint64 at = -1;
    QObject::connect(&wk, &TKxAsyncTimeDecoder::Message, [&](int, const QByteArray&) {
      if (at < 0) at = t.elapsed();
    });
    wk.Initialize({});
    t.start();
    wk.AddCharacters("x");
    wk.TimerState(400);
    KxTest_Process(300);
    if (c.restart0) wk.TimerState(0);
    wk.TimerState(c.second);
    // The wait result is not asserted. at stays -1 when no line arrives, which the stop cases
    // expect.
    KxTest_WaitFor([&] { return at >= 0; }, 1500);
    if (c.lo < 0) {
      EXPECT_EQ(at, -1);
      EXPECT_EQ(wk.aiDecodeLine, QByteArray("x"));
    } else {
      EXPECT_GE(at, c.lo);
      EXPECT_LE(at, c.hi);
    }
  }
}

}  // namespace
