// The serial port on real pseudo-terminals, with the simulated instrument's line.
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "KxSimInstrument.h"
#include "KxTestSupport.h"
#include "SerialTestTree.h"

namespace {

class SerialPty : public SerialTree {
 protected:
  QList<int> InitialPorts() const override { return {}; }
  void SetUp() override {
    SerialTree::SetUp();
    ASSERT_TRUE(line.Open(0));
    COMManager->RecheckPorts();
    ASSERT_TRUE(COMManager->PortExists(line.Port()));
  }
  void TearDown() override {
    line.Close();
    SerialTree::TearDown();
  }
  // The link's settings and its receiving handler: drain in reads of at most 256 bytes.
  void Configure(TSerial& s) {
    s.SetCOMPort(line.Port());
    s.SetEventChar(10);
    s.SetTrmTimeOut(1000);
    s.OnRxChar = [this, &s](QObject*) {
      calls++;
      onReader = QThread::currentThread() != QCoreApplication::instance()->thread();
      char buf[256];
      int n;
      while ((n = s.BufRec()) > 0) {
        const uint32_t got = s.ReceiveData(buf, uint32_t(qMin(n, 256)));
        std::lock_guard<std::mutex> lock(m);
        received.append(buf, int(got));
        if (got == 0) break;
      }
    };
  }
  QByteArray Received() {
    std::lock_guard<std::mutex> lock(m);
    return received;
  }

  TKxSimLine line;
  std::mutex m;
  QByteArray received;
  std::atomic<int> calls{0};
  std::atomic<bool> onReader{false};
};

}  // namespace

TEST_F(SerialPty, ReceivesOnTheReaderThreadAndClosesQuickly) {
  TSerial s;
  Configure(s);
  s.SetActive(true);
  ASSERT_TRUE(s.Active()) << s.LastError();
  EXPECT_EQ(s.LastError(), 0);
  const QByteArray frame = KxSim_Frame13(KxSim_Reading(0, 1, 1, 0));
  ASSERT_TRUE(line.Send(frame));
  ASSERT_TRUE(KxTest_WaitFor([&] { return Received() == frame; }, 3000))
      << Received().toHex().constData();
  EXPECT_TRUE(onReader);

  QByteArray big;
  for (int i = 0; i < 700; ++i) big.append(char(i * 7));
  ASSERT_TRUE(line.Send(big));
  ASSERT_TRUE(KxTest_WaitFor([&] { return Received() == frame + big; }, 3000));

  QElapsedTimer t;
  t.start();
  s.SetActive(false);
  // Closing wakes the reader at once (it takes a few milliseconds); the bound leaves room for
  // scheduler stalls of a busy machine and still catches a close that waits for a time-out.
  EXPECT_LT(t.elapsed(), 500);
  EXPECT_EQ(s.LastError(), 0);
  const int before = calls;
  ASSERT_TRUE(line.Send("after close"));
  KxTest_Process(200);
  EXPECT_EQ(calls, before) << "no handler runs after close";

  // A port starts empty: what waited in the line while it was closed is not read.
  s.SetActive(true);
  ASSERT_TRUE(s.Active()) << "open again";
  ASSERT_TRUE(line.Send("after open"));
  ASSERT_TRUE(KxTest_WaitFor([&] { return Received().endsWith("after open"); }, 3000));
  EXPECT_EQ(Received(), frame + big + "after open");
}

TEST_F(SerialPty, SecondOpenOfAnOpenPortFails) {
  TSerial a, b;
  Configure(a);
  b.SetCOMPort(line.Port());
  a.SetActive(true);
  ASSERT_TRUE(a.Active());
  b.SetActive(true);
  EXPECT_FALSE(b.Active());
  EXPECT_EQ(b.LastError(), EBUSY);
  EXPECT_EQ(COMManager->Ports().Objects(COMManager->Port2Index(line.Port()))->Owner, &a);
  a.SetActive(false);
  b.SetActive(true);
  EXPECT_TRUE(b.Active());
}

TEST_F(SerialPty, HangupShowsAsUnplugAndNewLinkAsArrival) {
  TSerial s;
  Configure(s);
  QStringList order;
  s.OnCOMRemoved = [&](QObject*) {
    order << QStringLiteral("COMRemoved");
    EXPECT_FALSE(s.Active());
  };
  COMManager->OnPortRemoved = [&](QObject*) { order << QStringLiteral("PortRemoved"); };
  int added = 0;
  COMManager->OnPortAdded = [&](QObject*) { ++added; };
  s.SetActive(true);
  ASSERT_TRUE(s.Active());
  const int port = line.Port();

  ::close(line.MasterFd());  // the far end goes away; the link stays behind, dangling
  ASSERT_TRUE(KxTest_WaitFor([&] { return !order.isEmpty(); }, 5000));
  EXPECT_EQ(order.first(), QStringLiteral("COMRemoved"));
  EXPECT_FALSE(COMManager->PortExists(port));
  EXPECT_FALSE(s.Active());
  EXPECT_EQ(s.LastError(), ENODEV);
  EXPECT_EQ(s.SerThread, nullptr);
  KxTest_Process(300);
  EXPECT_EQ(order, (QStringList{"COMRemoved", "PortRemoved"}));

  // A new instrument: the watcher sees its link and the manager raises the arrival.
  TKxSimLine second;
  ASSERT_TRUE(second.Open(0));
  ASSERT_TRUE(KxTest_WaitFor([&] { return added > 0; }, 5000));
  EXPECT_TRUE(COMManager->PortExists(second.Port()));
  s.SetCOMPort(second.Port());
  s.SetActive(true);
  EXPECT_TRUE(s.Active());
  ASSERT_TRUE(second.Send("x"));
  ASSERT_TRUE(KxTest_WaitFor([&] { return Received().endsWith('x'); }, 3000));
  s.SetActive(false);
}

// The instrument's program restarts and takes the same number again before the manager looks:
// the old line is dead all the same, and the port must not stay open on it.
TEST_F(SerialPty, HangupFollowedByANewLineOnTheSameNumberStillShowsAsUnplug) {
  TSerial s;
  Configure(s);
  int removed = 0;
  s.OnCOMRemoved = [&](QObject*) {
    ++removed;
    EXPECT_FALSE(s.Active());
  };
  s.SetActive(true);
  ASSERT_TRUE(s.Active());
  const int port = line.Port();

  line.HangUp();
  TKxSimLine second;
  ASSERT_TRUE(second.Open(port));  // replaces the link before any event is handled
  ASSERT_TRUE(KxTest_WaitFor([&] { return removed > 0; }, 5000)) << "the port stays open dead";
  EXPECT_FALSE(s.Active());
  EXPECT_EQ(s.LastError(), ENODEV);
  EXPECT_EQ(s.SerThread, nullptr);
  EXPECT_TRUE(COMManager->PortExists(port));
  EXPECT_EQ(COMManager->Ports().Objects(COMManager->Port2Index(port))->Owner, nullptr);
  KxTest_Process(300);
  EXPECT_EQ(removed, 1);

  // Opened again, the port reads from the new line.
  s.SetActive(true);
  ASSERT_TRUE(s.Active());
  ASSERT_TRUE(second.Send("y"));
  ASSERT_TRUE(KxTest_WaitFor([&] { return Received().endsWith('y'); }, 3000));
  s.SetActive(false);
}

TEST_F(SerialPty, DestructionWaitsForARunningHandler) {
  std::atomic<bool> inHandler{false}, left{false};
  auto* s = new TSerial;
  s->SetCOMPort(line.Port());
  s->OnRxChar = [&](QObject*) {
    inHandler = true;
    QThread::msleep(100);
    left = true;
  };
  s->SetActive(true);
  ASSERT_TRUE(s->Active());
  ASSERT_TRUE(line.Send("z"));
  ASSERT_TRUE(KxTest_WaitFor([&] { return inHandler.load(); }, 3000));
  delete s;
  EXPECT_TRUE(left) << "the handler had finished before the port was freed";
}

TEST_F(SerialPty, HandlerClosingItsPortOnTheFirstEventOfAnOpen) {
  // Bytes arrive all the time, so the reader thread's first wait returns at once and its handler
  // closes the port while the open may still be finishing. (Bytes that wait before the open are
  // discarded by it.)
  for (int round = 0; round < 100; ++round) {
    TSerial s;
    s.SetCOMPort(line.Port());
    std::atomic<int> closes{0};
    s.OnRxChar = [&](QObject*) {
      ++closes;
      s.SetActive(false);
    };
    std::atomic<bool> sending{true};
    std::thread sender([&] {
      while (sending) {
        line.Send("abc");
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    struct Stop {
      std::atomic<bool>& Sending;
      std::thread& Sender;
      ~Stop() {
        Sending = false;
        Sender.join();
      }
    } stop{sending, sender};
    s.SetActive(true);
    ASSERT_TRUE(KxTest_WaitFor([&] { return closes.load() > 0; }, 3000)) << "round " << round;
    ASSERT_TRUE(KxTest_WaitFor([&] { return !s.Active(); }, 3000)) << "round " << round;
    EXPECT_EQ(closes.load(), 1) << "round " << round;
    EXPECT_EQ(s.SerThread, nullptr) << "round " << round;
    s.SetActive(true);  // the port is free again: the handler closes it once more
    ASSERT_TRUE(KxTest_WaitFor([&] { return closes.load() == 2 || !s.Active(); }, 3000));
    s.SetActive(false);
  }
}

TEST_F(SerialPty, WritesWaitOnlyInTheNtVariantWithSyncWait) {
  // Nobody reads the line: a write larger than the line's queue cannot complete.
  const QByteArray big(1 << 20, 'w');
  struct Case {
    const char* name;
    bool nt, syncWait;
  } cases[] = {{"NT without SyncWait", true, false},
               {"9x with SyncWait", false, true},
               {"9x without SyncWait", false, false}};
  for (const Case& c : cases) {
    TSerial s;
    s.SetCOMPort(line.Port());
    s.IsNT = c.nt;
    s.SetSyncWait(c.syncWait);
    s.SetActive(true);
    ASSERT_TRUE(s.Active()) << c.name;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> written{0};
    std::thread writer([&] {
      written = s.TransmittData(big.constData(), uint32_t(big.size()));
      done = true;
    });
    const bool returned = KxTest_WaitFor([&] { return done.load(); }, 5000);
    // Unblock a write that waits, so the test ends either way.
    while (!done) {
      line.DrainInput();
      QThread::msleep(5);
    }
    writer.join();
    EXPECT_TRUE(returned) << c.name << ": the write waited for the line";
    EXPECT_GT(written.load(), 0u) << c.name;
    EXPECT_LT(written.load(), uint32_t(big.size())) << c.name;
    EXPECT_EQ(s.LastError(), EAGAIN) << c.name;
    s.SetActive(false);
    line.DrainInput();
  }
}
