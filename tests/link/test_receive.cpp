// The receive path: draining the port on a reader thread, the worker thread cutting lines, the
// silence timers and the worker's life.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSemaphore>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "KxFrameDecoder.h"
#include "KxTestSupport.h"
#include "LinkTestSupport.h"

namespace {

using namespace std::chrono_literals;

struct ReceiveFixture : ::testing::Test {
  TDmKx_COM_Commander link;
  KxTestPort port;
  KxTestRecorder rec{link};
  QList<QPair<qint64, QByteArray>> lines;  // raw lines from the worker, with their arrival time
  QList<qint64> eventTimes;
  QElapsedTimer clock;

  void SetUp() override {
    clock.start();
    link.SetRxPort(&port);
    // Look at the raw lines on their way to the line handler.
    link.OmniEventMonitor1()->OnTaskMessage = [this](TKxTaskControl* t, const TKxTaskMessage& m) {
      lines.append(qMakePair(clock.elapsed(), m.MsgData));
      link.OmniEventMonitor1TaskMessage(t, m);
    };
  }
  // Runs the reader side on its own thread: each chunk is pushed and drained, with a pause
  // between chunks; returns the time of the last chunk. maxGap: the longest real pause.
  qint64 receive(const QList<QByteArray>& chunks, std::chrono::milliseconds gap = 10ms) {
    std::atomic<qint64> last{0};
    maxGap = 0;
    std::thread reader([&] {
      for (int i = 0; i < chunks.size(); ++i) {
        if (i && gap.count()) std::this_thread::sleep_for(gap);
        port.push(chunks[i]);
        link.SerialRxChar(nullptr);
        if (i) maxGap = qMax<qint64>(maxGap, clock.elapsed() - last);
        last = clock.elapsed();
      }
    });
    reader.join();
    return last;
  }
  qint64 maxGap = 0;
  int eotCount() const { return static_cast<int>(rec.texts().count(QStringLiteral("<EOT>"))); }
};

TEST_F(ReceiveFixture, DrainsThePortInBlocksOf256) {
  link.Create_AsyncTimerDecoder();
  QByteArray bytes;
  for (int i = 0; i < 600; ++i) bytes.append(static_cast<char>(i % 256));
  port.push(bytes);
  link.SerialRxChar(nullptr);
  EXPECT_EQ(port.readSizes(), (std::vector<int>{256, 256, 88}));
  EXPECT_EQ(port.BufRec(), 0);
  EXPECT_TRUE(TKxCommanderProbe::IsReceiving(link));
  ASSERT_TRUE(KxTest_WaitFor([&] { return !lines.isEmpty(); }, 3000));
  EXPECT_EQ(lines[0].second, "<SOT>" + bytes);
}

TEST_F(ReceiveFixture, NothingToReadPostsNothing) {
  link.Create_AsyncTimerDecoder();
  link.SerialRxChar(nullptr);  // closed port: BufRec 0
  link.SetRxPort(nullptr);
  link.SerialRxChar(nullptr);
  EXPECT_TRUE(port.readSizes().empty());
  EXPECT_FALSE(TKxCommanderProbe::IsReceiving(link));
  KxTest_Process(300);
  EXPECT_TRUE(lines.isEmpty());
  EXPECT_EQ(TKxCommanderProbe::WorkerTimerState(link), 0);
}

TEST_F(ReceiveFixture, VanishedDeviceEndsTheDrain) {
  link.Create_AsyncTimerDecoder();
  // BufRec keeps reporting bytes while every read fails.
  port.vanished = true;
  link.SerialRxChar(nullptr);
  EXPECT_EQ(port.readSizes().size(), 1u);
  EXPECT_FALSE(TKxCommanderProbe::IsReceiving(link));

  // Vanishing in the middle: what was read still goes to the worker.
  port.vanished = false;
  port.vanishWhenEmpty = true;
  port.push("abc");
  link.SerialRxChar(nullptr);
  ASSERT_TRUE(KxTest_WaitFor([&] { return !lines.isEmpty(); }, 3000));
  EXPECT_EQ(lines[0].second, QByteArray("<SOT>abc"));
}

namespace {
// A sender faster than the reader: the queue never empties until it is stopped.
class KxEndlessPort : public TKxRxPort {
 public:
  std::atomic<bool> stop{false};
  int BufRec() override { return stop ? 0 : 1000; }
  quint32 ReceiveData(void* Buf, quint32 BufSize) override {
    memset(Buf, 'x', BufSize);
    return BufSize;
  }
};
}  // namespace

// The reader hands the bytes on as it drains instead of collecting all of them first, which
// grew without end and reached the worker never while the sender kept up.
TEST_F(ReceiveFixture, AnEndlessSenderReachesTheWorkerWhileTheDrainRuns) {
  link.Create_AsyncTimerDecoder();
  KxEndlessPort endless;
  link.SetRxPort(&endless);
  std::thread reader([&] { link.SerialRxChar(nullptr); });
  const bool reached =
      KxTest_WaitFor([&] { return TKxCommanderProbe::WorkerLineSize(link) > 0; }, 2000);
  endless.stop = true;
  reader.join();
  link.SetRxPort(&port);
  EXPECT_TRUE(reached);
  ASSERT_TRUE(KxTest_WaitFor([&] { return !lines.isEmpty(); }, 3000));
  EXPECT_TRUE(lines[0].second.startsWith("<SOT>xxxx"));
  EXPECT_LE(lines[0].second.size(), TKxAsyncTimeDecoder::kMaxLineBytes);
}

// A frame in two chunks 10 ms apart: one line 80 ms after the last chunk, then one "<EOT>"
// 1500 ms after the line, and the next burst starts with "<SOT>" again. A rejected frame keeps
// the instrument counted as sending, so its "<EOT>" follows too.
TEST_F(ReceiveFixture, RealWorkerCutsLinesAndReportsTheEndOfSending) {
  const QByteArray frames[] = {KxTest_Frame13(1, 455, 231, 1, 2, 1234),
                               KxTest_Frame13(1, 455, 231, 1, 9, 1234)};
  for (const QByteArray& frame : frames) {
    SCOPED_TRACE(frame.toHex().toStdString());
    qint64 last = 0;
    // A machine that stalls the reader for most of the 80 ms splits the burst: try again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
      link.Create_AsyncTimerDecoder();
      lines.clear();
      rec.events.clear();
      last = receive({frame.left(6), frame.mid(6)});
      if (maxGap < 60) break;
    }
    ASSERT_TRUE(KxTest_WaitFor([&] { return !lines.isEmpty(); }, 3000));
    EXPECT_EQ(lines[0].second, "<SOT>" + frame);
    EXPECT_GE(lines[0].first - last, 75);
    EXPECT_LE(lines[0].first - last, 1000);
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].strData, QStringLiteral("<SOT>"));
    EXPECT_EQ(rec.events[1].Data.bValid, frame == frames[0]);
    EXPECT_TRUE(rec.events[1].Data.bConnected);

    ASSERT_TRUE(KxTest_WaitFor([&] { return lines.size() == 2; }, 5000));
    EXPECT_EQ(lines[1].second, QByteArray("<EOT>"));
    EXPECT_GE(lines[1].first - lines[0].first, 1400);
    EXPECT_LE(lines[1].first - lines[0].first, 3000);
    EXPECT_EQ(eotCount(), 1);
    EXPECT_FALSE(rec.events.back().Data.bConnected);
    EXPECT_FALSE(link.IsConnected());
    // The worker stays quiet while nothing arrives.
    KxTest_Process(2000);
    EXPECT_EQ(lines.size(), 2);
    EXPECT_EQ(TKxCommanderProbe::WorkerTimerState(link), 0);

    receive({frame});
    ASSERT_TRUE(KxTest_WaitFor([&] { return lines.size() == 3; }, 3000));
    EXPECT_EQ(lines[2].second, "<SOT>" + frame);
    link.Destroy_AsyncTimeDecoder();
  }
}

TEST_F(ReceiveFixture, BurstsWithinTheSilenceMakeOneLine) {
  link.Create_AsyncTimerDecoder();
  const QByteArray a = KxTest_Frame13(0, 100, 200, 1, 1, 300);
  // A second frame follows with a NUL and bytes above 0x7F; all of it reaches the line intact.
  const QByteArray b =
      KxTest_Bytes({0x00, 0xFF, 0x80, 0x00, 0x7F, 0x00, 0xFE, 0x01, 0x02, 0x03, 0x00, 0x0A, 0xC6});
  receive({a, b}, 0ms);
  ASSERT_TRUE(KxTest_WaitFor([&] { return !lines.isEmpty(); }, 3000));
  EXPECT_EQ(lines[0].second, "<SOT>" + a + b);
  // The line holds two whole frames: each is passed on.
  ASSERT_EQ(rec.events.size(), 3u);
  EXPECT_EQ(rec.events[1].strData, QStringLiteral(" 00 55 00 64 AA BB 00 C8 01 01 01 2C 0D"));
  EXPECT_EQ(rec.events[2].strData, QStringLiteral(" 00 FF 80 00 7F 00 FE 01 02 03 00 0A C6"));

  receive({b});
  ASSERT_TRUE(KxTest_WaitFor([&] { return lines.size() == 2; }, 3000));
  EXPECT_EQ(lines[1].second, b);  // still receiving: no "<SOT>"
  EXPECT_EQ(rec.events.back().strData, QStringLiteral(" 00 FF 80 00 7F 00 FE 01 02 03 00 0A C6"));
}

// A line that never falls silent: the worker keeps only the start of it, which is all the line
// handler decodes, instead of everything the line ever sent.
TEST_F(ReceiveFixture, ALineWithoutSilenceKeepsOnlyItsStart) {
  link.Create_AsyncTimerDecoder();
  const QByteArray frame = KxTest_Frame13(1, 455, 231, 1, 2, 1234);
  QByteArray chunk;
  while (chunk.size() < 4096) chunk += frame;
  QList<QByteArray> chunks;
  for (int i = 0; i < 512; ++i) chunks << chunk;  // 2 MB without a pause
  receive(chunks, 0ms);
  ASSERT_TRUE(KxTest_WaitFor([&] { return !lines.isEmpty(); }, 5000));
  KxTest_Process(300);
  // A stalled reader may split the stream; no line is longer than the bound all the same.
  for (const auto& l : lines) EXPECT_LE(l.second.size(), TKxAsyncTimeDecoder::kMaxLineBytes);
  const QByteArray start = ("<SOT>" + chunks.join()).left(TKxAsyncTimeDecoder::kMaxLineBytes);
  EXPECT_TRUE(lines[0].second == start) << "a line of " << lines[0].second.size() << " bytes";
  // Cut at the bound in the middle of a frame, it is no run of whole frames: rejected as the
  // frame it starts with, never read as frames shifted against the real ones.
  ASSERT_GE(rec.events.size(), 2u);
  EXPECT_FALSE(rec.events[1].Data.bValid);
  EXPECT_EQ(rec.events[1].strData, KxFrame_HexDump(frame));
}

// The program stood still while the instrument went on sending: the bytes that piled up are
// drained at once and reach the worker as one line; every frame in it is passed on, in order.
TEST_F(ReceiveFixture, ABacklogDrainedAtOnceGivesEachOfItsFrames) {
  link.Create_AsyncTimerDecoder();
  QList<QByteArray> frames;
  for (int i = 0; i < 6; ++i)
    frames << (i % 3 ? KxTest_Frame12(400 + i, 200, 1, 1, 300 + i, 0x01)
                     : KxTest_Frame13(1, 400 + i, 200, 1, 1, 300 + i, 0x03));
  receive({frames[0]});
  ASSERT_TRUE(KxTest_WaitFor([&] { return lines.size() == 1; }, 3000));
  receive({frames.mid(1).join()});
  ASSERT_TRUE(KxTest_WaitFor([&] { return lines.size() == 2; }, 3000));
  EXPECT_EQ(lines[1].second, frames.mid(1).join()) << "one line";
  QList<double> values;
  for (const auto& e : rec.events)
    if (!e.strData.startsWith(QLatin1Char('<'))) {
      EXPECT_TRUE(e.Data.bValid);
      values << e.Data.dVal;
    }
  EXPECT_EQ(values, (QList<double>{3.0, 3.01, 3.02, 3.03, 3.04, 3.05}));
}

// The program stood still past the end-of-sending time: at the resume the worker sends "<EOT>"
// while the bytes that piled up are still being collected, and the next frame comes within the
// line's silence. That frame is a new burst: its "<SOT>" leads a line of its own, never stands
// inside the backlog's line, and every frame is passed on.
TEST_F(ReceiveFixture, ANewBurstMarkedWhileTheBacklogIsCollectedIsALineOfItsOwn) {
  link.Create_AsyncTimerDecoder();
  const QByteArray a = KxTest_Frame13(0, 100, 200, 1, 1, 300);
  const QByteArray b = KxTest_Frame13(0, 110, 200, 1, 1, 310);
  const QByteArray c = KxTest_Frame13(0, 120, 200, 1, 1, 320);
  // The worker is held while the backlog and the next frame are handed to it, so that the
  // backlog's line is still being collected when the next frame comes.
  QSemaphore held;
  QMetaObject::invokeMethod(
      TKxCommanderProbe::Task(link)->Worker(), [&held] { held.acquire(); }, Qt::QueuedConnection);
  receive({a + b});
  // The "<EOT>" handled before the backlog's line has gone out.
  link.OmniEventMonitor1TaskMessage(nullptr, TKxTaskMessage{0, "<EOT>"});
  ASSERT_FALSE(TKxCommanderProbe::IsReceiving(link));
  receive({c});
  held.release();
  ASSERT_TRUE(KxTest_WaitFor([&] { return lines.size() == 2; }, 3000));
  EXPECT_EQ(lines[0].second, "<SOT>" + a + b);
  EXPECT_EQ(lines[1].second, "<SOT>" + c);
  QList<double> values;
  for (const auto& e : rec.events)
    if (!e.strData.startsWith(QLatin1Char('<'))) {
      EXPECT_TRUE(e.Data.bValid);
      values << e.Data.dVal;
    }
  EXPECT_EQ(values, (QList<double>{3.0, 3.1, 3.2}));
}

TEST_F(ReceiveFixture, DecodedLinesRearmTheEndOfSendingTimer) {
  struct Case {
    const char* name;
    QByteArray line;
    bool handler;
    int timer;
  } cases[] = {
      {"valid frame", KxTest_Frame13(0, 1, 1, 1, 1, 1), true, 1500},
      {"short line", QByteArray(11, 'x'), true, 1500},
      {"short line without handler", QByteArray(11, 'x'), false, 1500},
      {"rejected frame", KxTest_Frame13(0, 1, 1, 1, 1, 1, 0x00), true, 1500},
      {"valid frame without handler", KxTest_Frame13(0, 1, 1, 1, 1, 1), false, 0},
      {"rejected frame without handler", KxTest_Frame12(1, 1, 1, 1, 1, 0x07), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDmKx_COM_Commander l;
    KxTestRecorder r(l);
    if (!c.handler) l.OnDataReceived = nullptr;
    l.Create_AsyncTimerDecoder();
    KxTest_Line(l, c.line);
    EXPECT_EQ(TKxCommanderProbe::WorkerTimerState(l), c.timer);
    EXPECT_EQ(l.IsConnected(), c.timer != 0);
  }
}

TEST_F(ReceiveFixture, BytesAreDroppedWithoutAWorker) {
  // Never created, destroyed, and ended by itself.
  port.push("abc");
  link.SerialRxChar(nullptr);

  link.Create_AsyncTimerDecoder();
  link.Destroy_AsyncTimeDecoder();
  EXPECT_EQ(TKxCommanderProbe::Task(link), nullptr);
  port.push("def");
  link.SerialRxChar(nullptr);

  link.Create_AsyncTimerDecoder();
  TKxTaskControl* task = TKxCommanderProbe::Task(link);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->Name(), QStringLiteral("TKxAsyncTimeDecoder"));
  task->Thread()->quit();
  ASSERT_TRUE(KxTest_WaitFor([&] { return TKxCommanderProbe::Task(link) == nullptr; }, 3000));
  port.push("ghi");
  link.SerialRxChar(nullptr);

  EXPECT_EQ(port.BufRec(), 0);
  EXPECT_FALSE(TKxCommanderProbe::IsReceiving(link));
  KxTest_Process(300);
  EXPECT_TRUE(lines.isEmpty());
  // The line handler's timer request goes nowhere, without error.
  KxTest_Line(link, "short");
  EXPECT_TRUE(link.IsConnected());
}

// The reader thread keeps posting while the worker is replaced and the module destroyed.
TEST(ReceiveLifetime, ReaderThreadNeverPostsToADestroyedWorker) {
  KxTestPort port;
  auto link = std::make_unique<TDmKx_COM_Commander>();
  link->SetRxPort(&port);
  std::atomic<bool> stop{false};
  std::atomic<int> drains{0};
  TDmKx_COM_Commander* l = link.get();
  std::thread reader([&] {
    while (!stop) {
      port.push(KxTest_Frame13(0, 1, 1, 1, 1, 1));
      l->SerialRxChar(nullptr);
      ++drains;
      std::this_thread::sleep_for(200us);
    }
  });
  for (int i = 0; i < 40; ++i) {
    link->Create_AsyncTimerDecoder();
    KxTest_Process(5);
    link->Destroy_AsyncTimeDecoder();
  }
  link->Create_AsyncTimerDecoder();
  KxTest_Process(20);
  // The module goes with its worker still running: the port's reader stops first.
  stop = true;
  reader.join();
  link.reset();
  EXPECT_GT(drains.load(), 0);
}

}  // namespace

namespace {
// A port whose driver fails on reading.
class KxThrowingPort : public TKxRxPort {
 public:
  int BufRec() override { return 4; }
  quint32 ReceiveData(void*, quint32) override { throw std::runtime_error("read failed"); }
};
}  // namespace

TEST(ReceiveErrors, AnErrorOnTheReaderThreadIsReportedOnTheUserInterfaceThread) {
  TDmKx_COM_Commander link;
  KxTestRecorder rec{link};
  KxThrowingPort port;
  link.SetRxPort(&port);
  std::thread reader([&] {
    // Nothing escapes into the reader thread, and no box shows there (the scripted dialogs are
    // not installed: a box would end the test).
    link.SerialRxChar(nullptr);
    link.SerialRxChar(nullptr);
  });
  reader.join();
  EXPECT_TRUE(rec.status.isEmpty()) << "delivered on the module's own thread only";
  ASSERT_TRUE(KxTest_WaitFor([&] { return rec.status.size() == 2; }, 2000));
  for (const auto& [msg, bLog] : rec.status) {
    EXPECT_EQ(msg, "Err: SerialRxChar: read failed");
    EXPECT_TRUE(bLog);
  }
  link.SetRxPort(nullptr);
}
