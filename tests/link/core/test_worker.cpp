// The decoder worker's messages and its silence timer, run on the test's own thread.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "KxAsyncTimeDecoder.h"
#include "KxClock.h"
#include "KxTestSupport.h"

namespace {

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

TEST_F(WorkerFixture, StartsWithTheMessageParameterAndNoTimer) {
  TKxAsyncTimeDecoder fresh;
  fresh.iTimerState = 7;
  fresh.Initialize(
      {{QStringLiteral("Delay"), 80}, {QStringLiteral("Message"), QStringLiteral("ab")}});
  EXPECT_EQ(fresh.aiDecodeLine, QByteArray("ab"));
  EXPECT_EQ(fresh.iTimerState, 0);
}

TEST_F(WorkerFixture, LineGoesOutOnceAfterTheSilence) {
  w.AddCharacters(QByteArray("a\0b", 3));
  w.AddCharacters("\xFF");
  w.TimerState(100);
  ASSERT_TRUE(KxTest_WaitFor([&] { return !sent.isEmpty(); }, 3000));
  EXPECT_EQ(sent[0].second, QByteArray("a\0b\xFF", 4));
  EXPECT_GE(sent[0].first, 95);
  EXPECT_EQ(w.iTimerState, 0);
  EXPECT_TRUE(w.aiDecodeLine.isEmpty());
  // The repeating timer was stopped by the line: nothing more follows.
  KxTest_Process(400);
  EXPECT_EQ(sent.size(), 1);
}

TEST_F(WorkerFixture, LinesCarryTheTimeTheyWereClosed) {
  QList<QDateTime> stamps;
  QObject::connect(&w, &TKxAsyncTimeDecoder::Message,
                   [&](int, const QByteArray&, const QDateTime& at) { stamps << at; });
  const QDateTime closed(QDate(2026, 12, 9), QTime(10, 11, 12, 345));
  KxClock_Set([closed] { return closed; });
  w.AddCharacters("abc");
  w.TimerState(50);
  ASSERT_TRUE(KxTest_WaitFor([&] { return !stamps.isEmpty(); }, 3000));
  KxClock_Set(nullptr);
  EXPECT_EQ(stamps, QList<QDateTime>{closed});
}

TEST_F(WorkerFixture, EmptyLineIsTheEndMarker) {
  w.TimerState(50);
  ASSERT_TRUE(KxTest_WaitFor([&] { return !sent.isEmpty(); }, 3000));
  EXPECT_EQ(sent[0].second, QByteArray("<EOT>"));
  KxTest_Process(300);
  EXPECT_EQ(sent.size(), 1);
}

// All cases run side by side: each worker gets TimerState(1000), then 500 ms later its second
// command. Long times keep a stalled test thread from blurring the cases.
TEST_F(WorkerFixture, TimerStateRules) {
  struct Case {
    const char* name;
    int second;     // the second TimerState value
    bool restart0;  // TimerState(0) before it, as a new chunk does
    qint64 lo, hi;  // when the line may arrive; -1: not within 3000 ms
  } cases[] = {
      {"the same value changes nothing", 1000, false, 950, 1450},
      {"a new chunk restarts the count", 1000, true, 1450, 3000},
      {"another value restarts the count", 1100, false, 1550, 3000},
      {"zero stops the timer", 0, false, -1, -1},
      {"a negative value stops the timer", -5, false, -1, -1},
  };
  constexpr int n = sizeof(cases) / sizeof(cases[0]);
  TKxAsyncTimeDecoder wk[n];
  qint64 at[n];
  QElapsedTimer t;
  for (int i = 0; i < n; ++i) {
    at[i] = -1;
    QObject::connect(&wk[i], &TKxAsyncTimeDecoder::Message, [&, i](int, const QByteArray&) {
      if (at[i] < 0) at[i] = t.elapsed();
    });
    wk[i].Initialize({});
  }
  t.start();
  for (int i = 0; i < n; ++i) {
    wk[i].AddCharacters("x");
    wk[i].TimerState(1000);
  }
  KxTest_Process(500);
  for (int i = 0; i < n; ++i) {
    if (cases[i].restart0) wk[i].TimerState(0);
    wk[i].TimerState(cases[i].second);
  }
  KxTest_Process(3000 - static_cast<int>(t.elapsed()));
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].name);
    if (cases[i].lo < 0) {
      EXPECT_EQ(at[i], -1);
      EXPECT_EQ(wk[i].aiDecodeLine, QByteArray("x"));
    } else {
      EXPECT_GE(at[i], cases[i].lo);
      EXPECT_LE(at[i], cases[i].hi);
    }
  }
}

// A line handler that re-arms the end of sending late, when the next frame's bytes are already
// collected, leaves that line's short silence in force: frames are never joined.
TEST_F(WorkerFixture, LateEndOfSendingReArmKeepsTheLineSilence) {
  w.AddCharacters("next frame");
  w.TimerState(100);
  w.ArmEndOfSending(1500);
  ASSERT_TRUE(KxTest_WaitFor([&] { return !sent.isEmpty(); }, 3000));
  EXPECT_EQ(sent[0].second, QByteArray("next frame"));
  EXPECT_LT(sent[0].first, 1000);
  // With nothing collected the re-arm counts as before: "<EOT>" after its time.
  w.ArmEndOfSending(300);
  ASSERT_TRUE(KxTest_WaitFor([&] { return sent.size() == 2; }, 3000));
  EXPECT_EQ(sent[1].second, QByteArray("<EOT>"));
  EXPECT_GE(sent[1].first - sent[0].first, 295);
}

// A worker thread that gets to the bytes late (a busy machine) finds the next frame's bytes before
// its timer: the silence between the two had passed, so they are two lines, the first stamped
// with the end of its own silence.
TEST_F(WorkerFixture, AFrameThatArrivedAfterTheSilenceIsNeverJoinedToTheLineBefore) {
  QList<QDateTime> stamps;
  QObject::connect(&w, &TKxAsyncTimeDecoder::Message,
                   [&](int, const QByteArray&, const QDateTime& at) { stamps << at; });
  const QDateTime now(QDate(2026, 12, 9), QTime(10, 11, 12, 500));
  KxClock_Set([now] { return now; });
  const auto t0 = std::chrono::steady_clock::now() - std::chrono::milliseconds(400);
  w.TimerState(0);
  w.AddChunk({"frame one", t0});
  w.TimerState(80);
  w.TimerState(0);
  w.AddChunk({"frame two", t0 + std::chrono::milliseconds(125)});
  w.TimerState(80);
  // Bytes 50 ms apart belong to one line.
  ASSERT_TRUE(KxTest_WaitFor([&] { return sent.size() == 2; }, 3000));
  w.TimerState(0);
  w.AddChunk({"three", std::chrono::steady_clock::now()});
  w.TimerState(80);
  w.TimerState(0);
  w.AddChunk({" more", std::chrono::steady_clock::now() + std::chrono::milliseconds(50)});
  w.TimerState(80);
  ASSERT_TRUE(KxTest_WaitFor([&] { return sent.size() == 3; }, 3000));
  KxClock_Set(nullptr);
  EXPECT_EQ(sent[0].second, QByteArray("frame one"));
  EXPECT_EQ(sent[1].second, QByteArray("frame two"));
  EXPECT_EQ(sent[2].second, QByteArray("three more"));
  // The first line's silence ended 320 ms before "now", the second's 195 ms before.
  ASSERT_GE(stamps.size(), 2);
  EXPECT_NEAR(stamps[0].msecsTo(now), 320, 40);
  EXPECT_NEAR(stamps[1].msecsTo(now), 195, 40);
}

}  // namespace

// A new burst is marked while the previous bytes are still being collected (the end of sending
// went out while the program stood still, and those bytes came just after): the marker leads a
// line of its own instead of standing inside the line.
TEST_F(WorkerFixture, TheStartMarkerLeadsALineOfItsOwn) {
  w.AddCharacters("abc");
  w.TimerState(80);
  w.AddStartOfSending("<SOT>");
  w.TimerState(0);
  w.AddCharacters("def");
  w.TimerState(80);
  ASSERT_TRUE(KxTest_WaitFor([&] { return sent.size() == 2; }, 3000));
  EXPECT_EQ(sent[0].second, QByteArray("abc"));
  EXPECT_EQ(sent[1].second, QByteArray("<SOT>def"));
  // With nothing collected, the marker simply starts the line.
  w.AddStartOfSending("<SOT>");
  w.AddCharacters("ghi");
  w.TimerState(80);
  ASSERT_TRUE(KxTest_WaitFor([&] { return sent.size() == 3; }, 3000));
  EXPECT_EQ(sent[2].second, QByteArray("<SOT>ghi"));
}
