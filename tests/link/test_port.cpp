// The link on a real pseudo-terminal with the simulated instrument: connect, the device check,
// recording, rejected frames, unplug and re-plug, and the texts of the port operations.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "KxAppEnv.h"
#include "KxPortResolver.h"
#include "KxScriptedDialogs.h"
#include "KxSimInstrument.h"
#include "KxSys_Helper.h"
#include "KxTestSupport.h"
#include "KxTimerList.h"
#include "LinkBasicFake.h"
#include "Serial.h"
#include "UDmKx_COM_Commander.h"

namespace {

struct Change {
  bool Connected;
  bool NewPortList;
  bool operator==(const Change&) const = default;
};

struct PortFixture : ::testing::Test {
  QTemporaryDir tmp;
  KxTestBasic basic;
  TKxScriptedDialogs dialogs;
  std::unique_ptr<TKxSimLine> line;
  std::unique_ptr<TDmKx_COM_Commander> link;
  QStringList status;
  QList<Change> changes;
  int rejected = 0;

  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    KxPortResolver_SetFolders(KxPortResolver_TreeUnder(tmp.path()));
    basic.iniFileName = tmp.filePath(QStringLiteral("ZpxReader.ini"));
    line = std::make_unique<TKxSimLine>();
    ASSERT_TRUE(line->Open(5));
    Serial_Initialization();
    ASSERT_NE(COMManager, nullptr);
    StartLink();
    ASSERT_TRUE(COMManager->PortExists(5));
  }
  // The link as the program creates it, with the main window's and the panel's handlers.
  void StartLink() {
    link = std::make_unique<TDmKx_COM_Commander>();
    link->OnDoStatusBarNotify = [this](const QString& Msg, bool) { status << Msg; };
    link->OnConnectionChange = [this](QObject* Sender, bool Connected, bool NewPortList) {
      EXPECT_EQ(Sender, link.get());
      changes.append({Connected, NewPortList});
    };
    // The main window: records the newest reading while recording is on.
    link->OnDataReceived = [this](QObject*, const QString& strData, const TKxUniqueData& Data) {
      if (strData.startsWith(QLatin1Char('<'))) return;
      if (!Data.bValid) ++rejected;
      if (link->IsRecording()) link->AddData(Data);
    };
    // Counts the lines the link handles, whoever handles its readings.
    link->OmniEventMonitor1()->OnTaskMessage = [this](TKxTaskControl* t, const TKxTaskMessage& m) {
      link->OmniEventMonitor1TaskMessage(t, m);
      if (m.MsgData != "<EOT>") ++lines;
    };
  }
  // A new program run: port manager and link start with the ports there are now.
  void Restart() {
    link.reset();
    Serial_Finalization();
    Serial_Initialization();
    StartLink();
  }
  void TearDown() override {
    KxApp_SetCloseGranted(false);
    link.reset();
    line.reset();
    Serial_Finalization();
    KxPortResolver_Reset();
  }
  QString connect(bool act) {
    QString cap = QStringLiteral("unchanged");
    link->DoConnect(act, cap);
    return cap;
  }
  // Frames the way the instrument sends them, each in a line of its own: the next one goes once
  // the link has handled the line of this one, however late its threads are.
  void send(const QByteArray& frame) {
    const int before = lines;
    ASSERT_TRUE(line->Send(frame));
    EXPECT_TRUE(KxTest_WaitFor([&] { return lines > before; }, 10000)) << "no line";
  }
  int lines = 0;
  int rows() const { return link->KdMemTable()->RecordCount(); }
};

}  // namespace

TEST_F(PortFixture, UnknownPortIsReportedAndNothingOpens) {
  link->Serial()->SetCOMPort(5);
  line.reset();  // unplugged before the connect
  COMManager->RecheckPorts();
  ASSERT_FALSE(COMManager->PortExists(5));
  EXPECT_EQ(connect(true), QString());
  EXPECT_EQ(
      status,
      QStringList{
          "COM5 is not available as the moment. Please re-plug in case of a USB style COM port"});
  EXPECT_EQ(changes, (QList<Change>{{false, false}}));
  EXPECT_FALSE(link->Serial()->Active());
  EXPECT_EQ(link->CheckDeviceAvailable(), -1);
}

TEST_F(PortFixture, ConnectRecordsValidReadingsOnlyWhileRecording) {
  link->Serial()->SetCOMPort(5);
  EXPECT_EQ(link->Serial()->Baudrate(), 9600);
  EXPECT_EQ(link->Serial()->EventChar(), 0x0A);
  EXPECT_EQ(link->Serial()->TrmTimeOut(), 1000);
  EXPECT_EQ(link->Serial()->BufSizeRec(), 16384);
  EXPECT_EQ(connect(true), "Dis&connect");
  ASSERT_TRUE(link->Serial()->Active());
  EXPECT_EQ(status, QStringList{"COM5 opened"});
  EXPECT_EQ(changes, (QList<Change>{{true, false}}));
  EXPECT_DOUBLE_EQ(link->dtMaxTime(), KxDate_Low());
  EXPECT_DOUBLE_EQ(link->dtMinTime(), KxDate_High());

  // The device check sees a frame that arrives during its wait.
  QTimer::singleShot(200, [this] { line->Send(KxSim_Frame13(KxSim_Reading(0, 1, 1, 0))); });
  EXPECT_EQ(link->CheckDeviceAvailable(), 5);
  EXPECT_TRUE(link->IsConnected());
  EXPECT_EQ(rows(), 0) << "not recording yet";

  link->SetIsRecording(true);
  for (int i = 1; i <= 3; ++i) send(KxSim_Frame13(KxSim_Reading(i, 1, 2, 1)));
  send(KxSim_RejectedFrame(13, KxSim_Reading(4, 1, 2, 1)));
  send(KxSim_RejectedFrame(12, KxSim_Reading(5, 1, 2, 1)));
  send(KxSim_Frame12(KxSim_Reading(6, 2, 3, 0)));
  EXPECT_EQ(rejected, 2);
  EXPECT_EQ(rows(), 4) << "rejected frames are skipped";
  EXPECT_TRUE(basic.IsModified);
  ASSERT_TRUE(KxTest_WaitFor([&] { return status.filter("Frame error").size() == 2; }, 2000));
  EXPECT_TRUE(status.filter("Frame error")[0].startsWith("Err: DecodeRxLine: Frame error 13 - "));
  EXPECT_TRUE(status.filter("Frame error")[1].startsWith("Err: DecodeRxLine: Frame error 12 - "));
  EXPECT_GT(link->dtMaxTime(), KxDate_Low());
  EXPECT_LE(link->dtMinTime(), link->dtMaxTime());

  status.clear();
  EXPECT_EQ(connect(false), "&Connect");
  EXPECT_EQ(status, (QStringList{"COM5 closed", "COM5 closed"}));
  EXPECT_EQ(changes.last(), (Change{false, false}));
  EXPECT_EQ(link->CheckDeviceAvailable(), -1);
}

TEST_F(PortFixture, DeviceCheckAnswersForThePortAsItIsAtItsEnd) {
  link->Serial()->SetCOMPort(5);
  connect(true);
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(link->CheckDeviceAvailable(), -1) << "nothing sends";
  EXPECT_GE(t.elapsed(), 1000);

  // The instrument sends, but the port closes during the wait: no instrument on a closed port.
  QTimer::singleShot(100, [this] { line->Send(KxSim_Frame13(KxSim_Reading(0, 1, 1, 0))); });
  QTimer::singleShot(400, [this] { connect(false); });
  t.restart();
  EXPECT_EQ(link->CheckDeviceAvailable(), -1);
  EXPECT_GE(t.elapsed(), 1000) << "the wait keeps its second";

  // Closed and opened again within the wait, and the instrument sends after that: found.
  connect(true);
  QTimer::singleShot(100, [this] { connect(false); });
  QTimer::singleShot(200, [this] { connect(true); });
  QTimer::singleShot(500, [this] { line->Send(KxSim_Frame13(KxSim_Reading(1, 1, 1, 0))); });
  EXPECT_EQ(link->CheckDeviceAvailable(), 5);

  // A line before a close and reopen belongs to the port as it was: not found.
  QTimer::singleShot(100, [this] { line->Send(KxSim_Frame13(KxSim_Reading(2, 1, 1, 0))); });
  QTimer::singleShot(500, [this] { connect(false); });
  QTimer::singleShot(600, [this] { connect(true); });
  EXPECT_EQ(link->CheckDeviceAvailable(), -1);
}

TEST_F(PortFixture, FailedOpenIsReportedWithItsReasonAtTheOpenAndAtTheClose) {
  if (!KxSys_GlobalHelper) KxSys_Helper_Initialization();
  TSerial other;
  other.SetCOMPort(5);
  other.SetActive(true);
  ASSERT_TRUE(other.Active());
  link->Serial()->SetCOMPort(5);
  EXPECT_EQ(connect(true), "Dis&connect");
  EXPECT_FALSE(link->Serial()->Active());
  EXPECT_TRUE(changes.isEmpty()) << "still closed";
  EXPECT_EQ(link->CheckDeviceAvailable(), -1);
  const QString failure = QStringLiteral(
      "COM5 could not be opened: Device or resource busy - another program has the port open");
  EXPECT_EQ(link->OpenFailureText(), failure);
  connect(false);
  EXPECT_EQ(status, (QStringList{failure, "COM5 closed", failure}));
  bool logged = false;
  for (const QString& l : KxSys_GlobalHelper->SysLog_Get()) logged |= l.endsWith(failure);
  EXPECT_TRUE(logged);
  other.SetActive(false);
  status.clear();
  connect(true);
  ASSERT_TRUE(link->Serial()->Active());
  EXPECT_TRUE(link->OpenFailureText().isEmpty());
  connect(false);
  EXPECT_EQ(status, (QStringList{"COM5 opened", "COM5 closed", "COM5 closed"}));
}

TEST_F(PortFixture, UnplugKeepsTheRecordingAndReplugOffersToReconnect) {
  link->Serial()->SetCOMPort(5);
  connect(true);
  link->SetIsRecording(true);
  for (int i = 0; i < 3; ++i) send(KxSim_Frame13(KxSim_Reading(i, 1, 1, 0)));
  ASSERT_EQ(rows(), 3);
  changes.clear();
  status.clear();

  dialogs.Answer(
      mrOk, QStringLiteral("The COM port \"COM5\" interface in use was removed from the computer"));
  line.reset();  // the simulator ends: the adapter is unplugged
  ASSERT_TRUE(KxTest_WaitFor([&] { return !changes.isEmpty(); }, 5000));
  EXPECT_FALSE(link->Serial()->Active());
  EXPECT_EQ(changes.first(), (Change{false, true}));
  ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 5000))
      << "the box a second later";
  EXPECT_TRUE(status.contains(
      "! The COM port interface in use was removed from the computer (probably a USB type "
      "COM port was unplugged)"));
  EXPECT_FALSE(status.contains("COM5 could not be opened"));
  EXPECT_EQ(rows(), 3) << "nothing recorded is lost";
  EXPECT_TRUE(
      dialogs.Texts().last().endsWith("\r\n\r\n(probably a USB type COM port was unplugged)"));

  // Plugged in again: the question, and Yes connects (a change again, though it was last
  // reported open before the removal).
  changes.clear();
  dialogs.Answer(mrYes, QStringLiteral("A new COM port \"COM5\" was detected."));
  line = std::make_unique<TKxSimLine>();
  ASSERT_TRUE(line->Open(5));
  ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 5000));
  EXPECT_TRUE(dialogs.Texts().last().endsWith(
      "(Probably a USB style port was plugged)\r\n\r\nDo you want to re-connect "
      "to the port now ?"));
  ASSERT_TRUE(KxTest_WaitFor([&] { return link->Serial()->Active(); }, 2000));
  EXPECT_EQ(changes, (QList<Change>{{false, true}, {true, false}}));
  send(KxSim_Frame13(KxSim_Reading(7, 1, 1, 0)));
  EXPECT_EQ(rows(), 4);

  // An unrelated port: the information box, naming it.
  dialogs.Answer(mrOk, QStringLiteral("A new COM port \"COM9\" was detected.\r\n(Probably a USB "
                                      "style port was plugged)"));
  link->DoConnect(false, *std::make_unique<QString>());
  TKxSimLine other;
  ASSERT_TRUE(other.Open(9));
  ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 5000));
}

// A port there at start-up, a USB adapter's (17 up) among them, unplugged as the run's first
// port change: the removal box names it.
TEST_F(PortFixture, RemovalBoxNamesThePortForEveryNumber) {
  for (const int n : {2, 17, 41}) {
    SCOPED_TRACE(n);
    auto port = std::make_unique<TKxSimLine>();
    ASSERT_TRUE(port->Open(n));
    Restart();
    ASSERT_TRUE(COMManager->PortExists(n));
    link->Serial()->SetCOMPort(n);
    connect(true);
    ASSERT_TRUE(link->Serial()->Active());
    dialogs.Answer(mrOk, QStringLiteral("The COM port \"COM%1\" interface in use was removed "
                                        "from the computer\r\n\r\n(probably a USB type COM port "
                                        "was unplugged)")
                             .arg(n));
    port.reset();
    ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 5000));
    EXPECT_FALSE(link->Serial()->Active());
  }
}

// The simulator is killed and started again on the same number before anything notices: the
// link must not look connected on the dead line; the port is back, so the re-connect question
// follows the removal box, and Yes records from the new line.
TEST_F(PortFixture, RestartOnTheSameNumberWhileRecordingClosesThePort) {
  link->Serial()->SetCOMPort(5);
  connect(true);
  link->SetIsRecording(true);
  send(KxSim_Frame13(KxSim_Reading(0, 1, 1, 0)));
  ASSERT_EQ(rows(), 1);
  changes.clear();

  // No entry left the list; the box names the port that was open.
  dialogs.Answer(mrOk, QStringLiteral("The COM port \"COM5\" interface in use was removed"));
  dialogs.Answer(mrYes, QStringLiteral("A new COM port \"COM5\" was detected.\r\n(Probably a "
                                       "USB style port was plugged)\r\n\r\nDo you want to "
                                       "re-connect to the port now ?"));
  line->HangUp();
  auto restarted = std::make_unique<TKxSimLine>();
  ASSERT_TRUE(restarted->Open(5));
  ASSERT_TRUE(KxTest_WaitFor([&] { return !changes.isEmpty(); }, 5000))
      << "the port stays open on the dead line";
  EXPECT_EQ(changes.first(), (Change{false, true}));
  ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 5000));
  EXPECT_TRUE(COMManager->PortExists(5));
  EXPECT_EQ(changes, (QList<Change>{{false, true}, {true, false}}));

  line = std::move(restarted);
  ASSERT_TRUE(link->Serial()->Active());
  send(KxSim_Frame13(KxSim_Reading(1, 1, 1, 0)));
  EXPECT_EQ(rows(), 2);
}

// A sending instrument plugged in again: what it sent while the port was closed is no reading
// (it would join into a frame it never sent); the first frame after the open is recorded as it
// is. The same holds for a port opened again after a disconnect.
TEST_F(PortFixture, InputQueuedWhileThePortWasClosedIsNoReading) {
  int frames = 0;
  link->OnDataReceived = [&](QObject*, const QString& strData, const TKxUniqueData& Data) {
    if (strData.startsWith(QLatin1Char('<'))) return;
    ++frames;
    if (link->IsRecording()) link->AddData(Data);
  };
  auto newest = [&] {
    TKdMemTable* t = link->KdMemTable();
    t->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_DESC);
    t->First();
    return TKxSimReading{t->FieldByName("ModeT")->AsInteger(), t->FieldByName("RH")->AsFloat(),
                         t->FieldByName("Tamb")->AsFloat(),    t->FieldByName("ModeS")->AsInteger(),
                         t->FieldByName("iUnit")->AsInteger(), t->FieldByName("Y")->AsFloat()};
  };
  auto expectRow = [&](const TKxSimReading& r) {
    const TKxSimReading row = newest();
    EXPECT_EQ(row.TambMode, 0);
    EXPECT_NEAR(row.RH, r.RH, 0.051);
    EXPECT_NEAR(row.Tamb, r.Tamb, 0.051);
    EXPECT_EQ(row.Mode, r.Mode);
    EXPECT_EQ(row.Unit, r.Unit);
    EXPECT_NEAR(row.Value, r.Value, 0.0051);
  };
  link->Serial()->SetCOMPort(5);
  connect(true);
  link->SetIsRecording(true);
  send(KxSim_Frame12(KxSim_Reading(0, 1, 1, 0)));
  ASSERT_EQ(rows(), 1);

  // Unplugged, plugged in again sending, and Yes to the question.
  dialogs.Answer(mrOk, QStringLiteral("The COM port \"COM5\" interface in use was removed"));
  line.reset();
  ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 5000));
  dialogs.Answer(mrYes, QStringLiteral("A new COM port \"COM5\" was detected."));
  line = std::make_unique<TKxSimLine>();
  ASSERT_TRUE(line->Open(5));
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(line->Send(KxSim_Frame12(KxSim_Reading(i, 1, 1, 0))));
  ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 5000));
  ASSERT_TRUE(link->Serial()->Active());
  KxTest_Process(300);
  EXPECT_EQ(frames, 1) << "a reading from the bytes of the closed port";
  EXPECT_EQ(rows(), 1);
  send(KxSim_Frame12(KxSim_Reading(4, 1, 1, 0)));
  ASSERT_EQ(rows(), 2);
  expectRow(KxSim_Reading(4, 1, 1, 0));

  // Disconnected, the instrument sends on, connected again.
  connect(false);
  for (int i = 5; i <= 7; ++i) ASSERT_TRUE(line->Send(KxSim_Frame12(KxSim_Reading(i, 1, 1, 0))));
  KxTest_Process(150);
  connect(true);
  ASSERT_TRUE(link->Serial()->Active());
  KxTest_Process(300);
  EXPECT_EQ(frames, 2);
  send(KxSim_Frame12(KxSim_Reading(8, 1, 1, 0)));
  ASSERT_EQ(rows(), 3);
  expectRow(KxSim_Reading(8, 1, 1, 0));
  EXPECT_TRUE(status.filter("Frame error").isEmpty()) << status.join('|').toStdString();
}

TEST_F(PortFixture, UnplugOfAClosedPortShowsNoBoxTheListFollowsAndItsReturnAsksToReconnect) {
  link->Serial()->SetCOMPort(5);
  line.reset();  // unplugged while closed
  ASSERT_TRUE(KxTest_WaitFor([&] { return !changes.isEmpty(); }, 5000)) << "the list follows";
  EXPECT_FALSE(COMManager->PortExists(5));
  KxTest_Process(1500);
  EXPECT_TRUE(status.isEmpty());
  EXPECT_EQ(changes, (QList<Change>{{false, true}}));
  EXPECT_TRUE(dialogs.Texts().isEmpty());

  // Its return is a new port again: the selected one, so the re-connect question.
  dialogs.Answer(mrNo, QStringLiteral("A new COM port \"COM5\" was detected."));
  line = std::make_unique<TKxSimLine>();
  ASSERT_TRUE(line->Open(5));
  ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 5000));
  EXPECT_EQ(changes, (QList<Change>{{false, true}, {false, true}}));
  EXPECT_FALSE(link->Serial()->Active());
}

TEST_F(PortFixture, ArrivalWhileThePortIsOpenOnlyRefreshesTheList) {
  link->Serial()->SetCOMPort(5);
  connect(true);
  ASSERT_TRUE(link->Serial()->Active());
  changes.clear();
  status.clear();
  TKxSimLine other;
  ASSERT_TRUE(other.Open(9));
  ASSERT_TRUE(KxTest_WaitFor([&] { return !changes.isEmpty(); }, 5000));
  KxTest_Process(300);
  EXPECT_EQ(changes, (QList<Change>{{true, true}}));
  EXPECT_TRUE(dialogs.Texts().isEmpty()) << "no question, no information box";
  EXPECT_TRUE(status.isEmpty());
  EXPECT_TRUE(link->Serial()->Active());
}

TEST_F(PortFixture, NoOrCancelOnTheReconnectQuestionLeavesThePortClosed) {
  link->Serial()->SetCOMPort(5);
  for (const int answer : {mrNo, mrCancel}) {
    SCOPED_TRACE(answer);
    connect(true);
    ASSERT_TRUE(link->Serial()->Active());
    dialogs.Answer(mrOk, QStringLiteral("The COM port \"COM5\" interface in use was removed"));
    line.reset();
    ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 5000));
    ASSERT_FALSE(link->Serial()->Active());

    status.clear();
    changes.clear();
    dialogs.Answer(answer, QStringLiteral("A new COM port \"COM5\" was detected."));
    line = std::make_unique<TKxSimLine>();
    ASSERT_TRUE(line->Open(5));
    ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 5000));
    KxTest_Process(300);
    EXPECT_FALSE(link->Serial()->Active());
    EXPECT_TRUE(status.isEmpty()) << status.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(changes, (QList<Change>{{false, true}}));
  }
}

TEST_F(PortFixture, ChangesWithinASecondAreHandledOnceByTheLaterKind) {
  link->Serial()->SetCOMPort(5);
  // A removal, then an arrival before the timer fired: one handling, as an arrival; enabling
  // the running timer again does not push it back.
  auto* timers = link->JvTimerList1();
  ASSERT_NE(timers, nullptr);
  EXPECT_EQ(timers->objectName(), "JvTimerList1");
  EXPECT_FALSE(timers->Enabled(0));
  EXPECT_EQ(timers->Interval(0), 1000);
  EXPECT_FALSE(timers->Cycled(0));
  // Only the arrival's box (the removal's error box would fail the scripted dialogs): the port
  // that went is back, so the question names it.
  dialogs.Answer(mrNo, QStringLiteral("A new COM port \"COM5\" was detected."));
  QElapsedTimer t;
  t.start();
  link->SerialCOMRemoved(link->Serial());
  KxTest_Process(600);
  link->EvPortAdded(nullptr);
  ASSERT_TRUE(KxTest_WaitFor([&] { return !timers->Enabled(0); }, 3000));
  EXPECT_LT(t.elapsed(), 1500) << "the second enable did not restart the second";
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_EQ(changes, (QList<Change>{{false, true}, {false, true}}));
}

TEST_F(PortFixture, ASecondInstanceNeitherTakesOverNorClearsTheFirstOnesBindings) {
  const int binds = basic.binds;
  dialogs.Answer(mrOk, QStringLiteral("DmKxBasic: Module already loaded"));
  {
    TDmKx_COM_Commander second;
    EXPECT_EQ(basic.splashHidden, 1) << "the splash goes before the box";
    EXPECT_EQ(DmKx_COM_Commander, link.get());
    EXPECT_EQ(basic.binds, binds) << "the file events stay with the first";
  }
  EXPECT_EQ(basic.binds, binds) << "and are not cleared when the second goes";
  ASSERT_TRUE(basic.handlers.OnFile_Save);
  bool bSaved = true;
  basic.handlers.OnFile_Save(nullptr, tmp.filePath(QStringLiteral("kept.dat")), bSaved);
  EXPECT_TRUE(bSaved);

  // The port manager's arrivals still reach the first instance.
  dialogs.Answer(mrOk, QStringLiteral("A new COM port \"COM9\" was detected."));
  TKxSimLine other;
  ASSERT_TRUE(other.Open(9));
  ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 5000));
  EXPECT_EQ(changes, (QList<Change>{{false, true}}));
}

// The program's close was granted: a port opened now would stay locked with no window left.
TEST_F(PortFixture, NothingOpensOnceTheCloseWasGranted) {
  link->Serial()->SetCOMPort(5);
  KxApp_SetCloseGranted(true);
  EXPECT_EQ(connect(true), QString());
  EXPECT_FALSE(link->Serial()->Active());
  EXPECT_TRUE(status.isEmpty());

  // A re-plug of the selected port asks nothing and opens nothing.
  line.reset();
  ASSERT_TRUE(KxTest_WaitFor([&] { return !COMManager->PortExists(5); }, 5000));
  line = std::make_unique<TKxSimLine>();
  ASSERT_TRUE(line->Open(5));
  ASSERT_TRUE(KxTest_WaitFor([&] { return COMManager->PortExists(5); }, 5000));
  KxTest_Process(1500);
  EXPECT_TRUE(dialogs.Texts().isEmpty());
  EXPECT_FALSE(link->Serial()->Active());
}
