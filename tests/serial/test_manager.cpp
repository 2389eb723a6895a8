// The port manager: probing, rescans on device changes, owners, events and feedback.
#include <atomic>
#include <stdexcept>
#include <thread>

#include "KxCommFake.h"
#include "KxTestSupport.h"
#include "SerialTestTree.h"

using namespace KxWin;

namespace {

// Counts its calls; Throw counts and then throws, to show where a feedback chain stops.
struct Counter {
  int calls = 0;
  void Tick() { ++calls; }
  void Throw() {
    ++calls;
    throw std::runtime_error("feedback failed");
  }
};

class Manager : public SerialTree {};
class EmptyManager : public SerialTree {
  // No ports exist, so the manager is made over an empty list.
  QList<int> InitialPorts() const override { return {}; }
};

}  // namespace

TEST_F(Manager, StartsWithTheFirstSixteenPortsInAscendingOrder) {
  // Port 40 appears after the manager's first probe, which covered 16 ports, so it stays unlisted
  // until a wider probe.
  AddPort(40);  // beyond the first probe
  EXPECT_EQ(COMManager->CheckedPorts(), 16);
  EXPECT_EQ(COMManager->Ports().Texts(), (QStringList{"COM1", "COM3", "COM12"}));
  EXPECT_EQ(COMManager->Ports().Objects(2)->Port, 12);
  EXPECT_EQ(COMManager->Ports().Objects(2)->Owner, nullptr);
  EXPECT_TRUE(COMManager->PortExists(12));
  EXPECT_FALSE(COMManager->PortExists(40));
  EXPECT_EQ(COMManager->Port2Index(3), 1);
  EXPECT_EQ(COMManager->Port2Index(2), -1);
  EXPECT_FALSE(COMManager->MsgWindow->CName.isEmpty());
  EXPECT_TRUE(COMManager->MsgWindow->CName.startsWith(QLatin1String("Ser")));
  EXPECT_TRUE(COMManager->MsgWindow->Handle) << "the application object exists: watcher made";

  Counter c;
  COMManager->RegisterFeedback(TFeedbackProc::Method(&c, &Counter::Tick));
  // A probe is capped at 99 ports: asking for 150 checks 99 and finds port 40. The one feedback
  // call comes from that probe.
  COMManager->CheckPorts(150);
  EXPECT_EQ(COMManager->CheckedPorts(), 99);
  EXPECT_EQ(COMManager->Ports().Texts(), (QStringList{"COM1", "COM3", "COM12", "COM40"}));
  EXPECT_EQ(c.calls, 1);
  // Counts at or below the 99 ports already checked probe nothing.
  COMManager->CheckPorts(10);
  COMManager->CheckPorts(99);
  EXPECT_EQ(c.calls, 1) << "nothing left to probe: no feedback";
}

TEST_F(EmptyManager, EmptyListAnswersNoPort) {
  EXPECT_EQ(COMManager->Ports().Count(), 0);
  EXPECT_FALSE(COMManager->PortExists(1));
  EXPECT_EQ(COMManager->Port2Index(1), -1);
  TSerial s;
  // With no listed port, a new port gets number 0 instead of the first listed one, and index 0
  // does not exist.
  EXPECT_EQ(s.COMPort(), 0);
  s.PortByIndex(0);
  EXPECT_EQ(s.COMPort(), 0);
  s.SetActive(true);
  EXPECT_FALSE(s.Active()) << "port 0 opens nothing";
}

TEST_F(Manager, FeedbackChainKeepsOneRecordPerMethodAndStopsAtAnException) {
  Counter a, b, thrower, last;
  COMManager->RegisterFeedback(TFeedbackProc::Method(&a, &Counter::Tick));
  // Records are matched by method code, not by object. b's Tick has the same code as a's, so
  // nothing is added and b is never called.
  COMManager->RegisterFeedback(TFeedbackProc::Method(&b, &Counter::Tick));  // same code: ignored
  COMManager->CheckPorts(20);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 0);

  COMManager->RegisterFeedback(TFeedbackProc::Method(&thrower, &Counter::Throw));
  static int freeCalls = 0;
  COMManager->RegisterFeedback(TFeedbackProc::Function([] { ++freeCalls; }));
  // CheckPorts catches the thrower's exception, and the chain stops there, so the function
  // registered after it is skipped.
  EXPECT_NO_THROW(COMManager->CheckPorts(30));
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(thrower.calls, 1);
  EXPECT_EQ(freeCalls, 0) << "the rest of the chain is skipped after an exception";

  // Because records are matched by code, this removes the thrower's record even though the object
  // given is b.
  COMManager->UnregisterFeedback(TFeedbackProc::Method(&b, &Counter::Throw));  // by code
  COMManager->CheckPorts(40);
  EXPECT_EQ(thrower.calls, 1);
  EXPECT_EQ(freeCalls, 1);
  // Removes a's record in the same way, through b.
  COMManager->UnregisterFeedback(TFeedbackProc::Method(&b, &Counter::Tick));
  COMManager->CheckPorts(50);
  EXPECT_EQ(a.calls, 3) << "unregistered";
  EXPECT_EQ(freeCalls, 2);
}

TEST_F(Manager, DeviceChangeCodesRescanAndRaiseTheirEvents) {
  int added = 0, removed = 0;
  QObject* sender = nullptr;
  COMManager->OnPortAdded = [&](QObject* s) {
    ++added;
    sender = s;
  };
  COMManager->OnPortRemoved = [&](QObject*) { ++removed; };
  Counter fb;
  COMManager->RegisterFeedback(TFeedbackProc::Method(&fb, &Counter::Tick));

  AddPort(5);
  TKxDevBroadcastHdr other;
  // A rescan needs a port-type header on WM_DEVICECHANGE with a handled event code. Each call
  // below misses one of these: another device type, a missing header, another message, or an
  // unhandled code.
  other.dbch_devicetype = 5;  // a device interface, not a port
  COMManager->HandleDeviceChange(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &other);
  COMManager->HandleDeviceChange(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, nullptr);
  COMManager->HandleDeviceChange(0x0100, DBT_DEVNODES_CHANGED, nullptr);
  COMManager->HandleDeviceChange(WM_DEVICECHANGE, 0x8001, nullptr);
  EXPECT_FALSE(COMManager->PortExists(5)) << "ignored messages do not rescan";
  EXPECT_EQ(fb.calls, 0);

  // The arrival rescan puts port 5 in its ascending place and raises OnPortAdded with the manager
  // as sender.
  Notify(DBT_DEVICEARRIVAL);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(sender, COMManager);
  EXPECT_EQ(COMManager->Ports().Texts(), (QStringList{"COM1", "COM3", "COM5", "COM12"}));
  EXPECT_EQ(fb.calls, 2) << "once by the rescan, once more for the change";

  RemovePort(1);
  Notify(DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(removed, 1);
  // A removal whose rescan finds the same list raises no event and calls the feedback once, so the
  // two removals add three calls.
  Notify(DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(removed, 1) << "no change, no event";
  EXPECT_EQ(fb.calls, 5);

  AddPort(7);
  // DBT_DEVNODES_CHANGED carries no header; the event it raises follows whether the rescan found
  // one port more or one port less.
  Notify(DBT_DEVNODES_CHANGED);
  EXPECT_EQ(added, 2);
  RemovePort(7);
  Notify(DBT_DEVNODES_CHANGED);
  EXPECT_EQ(removed, 2);

  // An arrival message whose rescan finds fewer ports still raises the "added" event.
  RemovePort(5);
  Notify(DBT_DEVICEARRIVAL);
  EXPECT_EQ(added, 3);
}

TEST_F(Manager, FailingHandlerIsSwallowedAndUnhooked) {
  int calls = 0;
  COMManager->OnPortAdded = [&](QObject*) {
    ++calls;
    throw std::runtime_error("handler failed");
  };
  AddPort(9);
  // The manager catches the exception and unassigns the handler, so the handler is not called
  // again.
  EXPECT_NO_THROW(Notify(DBT_DEVICEARRIVAL));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(COMManager->OnPortAdded.Assigned());
  AddPort(10);
  Notify(DBT_DEVICEARRIVAL);
  EXPECT_EQ(calls, 1);
}

TEST_F(Manager, OwnersAreCarriedOverAndToldWhenTheirPortVanishes) {
  TKxFakeCommPorts fake;
  TSerial a, b;
  a.SetCOMPort(3);
  b.SetCOMPort(12);
  // A handler gives port a a reader thread, which the removal below must stop.
  a.OnRxChar = [](QObject*) {};
  int removedA = 0, removedB = 0;
  a.OnCOMRemoved = [&](QObject* s) {
    ++removedA;
    EXPECT_EQ(s, &a);
    // By the time the owner is told, its port is already closed and reports the device as gone.
    EXPECT_FALSE(a.Active());
    EXPECT_EQ(a.LastError(), ENODEV) << "the device is reported as gone";
  };
  b.OnCOMRemoved = [&](QObject*) { ++removedB; };
  a.SetActive(true);
  b.SetActive(true);
  ASSERT_TRUE(a.Active() && b.Active());
  EXPECT_EQ(COMManager->Ports().Objects(COMManager->Port2Index(3))->Owner, &a);

  AddPort(5);
  Notify(DBT_DEVICEARRIVAL);
  // A rescan rebuilds the list but keeps the owner of each port that is still there.
  EXPECT_EQ(COMManager->Ports().Objects(COMManager->Port2Index(3))->Owner, &a) << "carried over";
  EXPECT_EQ(COMManager->Ports().Objects(COMManager->Port2Index(12))->Owner, &b);

  // Port 3 removed and port 8 added before one notification: no event, owner still told; only
  // the list's change is reported.
  int added = 0, removed = 0, changed = 0;
  COMManager->OnPortAdded = [&](QObject*) { ++added; };
  COMManager->OnPortRemoved = [&](QObject*) { ++removed; };
  COMManager->OnPortsChanged = [&](QObject* s) {
    ++changed;
    EXPECT_EQ(s, COMManager);
    EXPECT_TRUE(COMManager->PortExists(8));
  };
  auto stateA = fake.State(QStringLiteral("COM3"));
  RemovePort(3);
  AddPort(8);
  // The port count is unchanged, so neither added nor removed is raised. OnPortsChanged runs after
  // the list is rebuilt, as its check of port 8 shows.
  Notify(DBT_DEVNODES_CHANGED);
  EXPECT_EQ(added + removed, 0);
  EXPECT_EQ(changed, 1);
  Notify(DBT_DEVNODES_CHANGED);
  EXPECT_EQ(changed, 1) << "a rescan that changes nothing";
  EXPECT_EQ(removedA, 1);
  EXPECT_EQ(removedB, 0);
  EXPECT_FALSE(a.Active());
  // Closing on removal stops the reader thread, cancels pending calls and closes the descriptor.
  EXPECT_EQ(a.SerThread, nullptr) << "the reader thread was joined";
  EXPECT_FALSE(stateA->open) << "the descriptor was closed";
  EXPECT_TRUE(stateA->Calls().contains(QStringLiteral("Cancel")));
  EXPECT_EQ(a.ReceiveData(nullptr, 0), 0u);

  // The port comes back: it can be opened again.
  AddPort(3);
  Notify(DBT_DEVICEARRIVAL);
  a.SetActive(true);
  EXPECT_TRUE(a.Active());
  // A new open clears the ENODEV that the removal left.
  EXPECT_EQ(a.LastError(), 0);
}

TEST_F(Manager, CloseAndDestructionClearEveryEntryThePortOwns) {
  TKxFakeCommPorts fake;
  {
    TSerial s;
    s.SetCOMPort(3);
    s.SetActive(true);
    ASSERT_TRUE(s.Active());
    s.SetCOMPort(12);  // allowed while open; takes effect at the next open
    // Closing releases port 3's entry, the port the open used, even though the setting now names
    // 12.
    s.SetActive(false);
    for (int i = 0; i < COMManager->Ports().Count(); ++i)
      EXPECT_EQ(COMManager->Ports().Objects(i)->Owner, nullptr);
    s.SetActive(true);
    EXPECT_EQ(fake.OpenedNames().last(), QStringLiteral("\\\\.\\COM12"));
    EXPECT_EQ(COMManager->Ports().Objects(COMManager->Port2Index(12))->Owner, &s);
  }
  for (int i = 0; i < COMManager->Ports().Count(); ++i)
    EXPECT_EQ(COMManager->Ports().Objects(i)->Owner, nullptr) << "destruction released it";
}

// A handler on a port's reader thread may open or close its port, which sets or clears the
// port's owner here, while the user-interface thread rescans the list.
TEST_F(Manager, OwnersSetFromAReaderThreadWhileTheListIsRescanned) {
  // Ports 20 to 60 are added and probed, so port 60 is listed and every rescan rebuilds a list of
  // 44 entries.
  for (int p = 20; p <= 60; ++p) AddPort(p);
  COMManager->CheckPorts(99);
  TSerial s;
  s.SetCOMPort(60);
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread reader([&] {
    while (!stop) {
      COMManager->AssignCOM(&s);
      COMManager->ReleaseOwner(&s);
      ++rounds;
    }
  });
  // At least 200 rescans, and more until the other thread has done 1000 rounds, so the two threads
  // overlap however they are scheduled.
  for (int i = 0; i < 200 || rounds < 1000; ++i) COMManager->RecheckPorts();
  stop = true;
  reader.join();
  EXPECT_TRUE(COMManager->PortExists(60));
  // The reader's last step was ReleaseOwner, so after the join port 60 has no owner, and it kept
  // its entry through all the rescans.
  EXPECT_EQ(COMManager->Ports().Objects(COMManager->Port2Index(60))->Owner, nullptr);
}
