// The connection panel with the simulated instrument on two pseudo-terminal ports (COM3 silent,
// COM5 sending): the port list and its names, connect, record, the automatic search with its
// texts, abort and unplug during it, the waits on the About window, and a restart from the INI
// settings.
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <functional>

#include "KxAppEnv.h"
#include "KxAppIniFileStorage.h"
#include "KxComm.h"
#include "KxCommFake.h"
#include "KxLib.h"
#include "KxPortNames.h"
#include "KxPortResolver.h"
#include "KxScriptedDialogs.h"
#include "KxSimInstrument.h"
#include "KxSkins.h"
#include "KxSys_Helper.h"
#include "KxTestSupport.h"
#include "KxTimerList.h"
#include "LinkBasicFake.h"
#include "Serial.h"
#include "UDmKx_COM_Commander.h"
#include "UDxVqr_Connect.h"

// ---- the names of the ports ----

TEST(PortNames, RecordsBecomeSortedEntries) {
  struct Case {
    const char* what;
    QList<TKxPortNameRecord> records;
    QStringList expected;
  };
  const QList<Case> cases = {
      {"the friendly name is cut at its bracket",
       {{"COM3", "USB Serial Port (COM3)"}},
       {"COM3=COM 3 - USB Serial Port"}},
      {"only the first bracket counts",
       {{"COM12", "Adapter (rev (2)) (COM12)"}},
       {"COM12=COM12 - Adapter"}},
      {"a name without bracket stays whole", {{"COM4", "Modem"}}, {"COM4=COM 4 - Modem"}},
      {"printer ports and broken numbers are skipped",
       {{"LPT1", "Printer Port (LPT1)"}, {"COMx", "Odd (COMx)"}, {"com7", "Lower (com7)"}},
       {}},
      {"a later record of the same port wins",
       {{"COM5", "First (COM5)"}, {"COM5", "Second (COM5)"}},
       {"COM5=COM 5 - Second"}},
      {"sorted as text",
       {{"COM3", "A (COM3)"}, {"COM10", "B (COM10)"}, {"COM1", "C (COM1)"}},
       {"COM10=COM10 - B", "COM1=COM 1 - C", "COM3=COM 3 - A"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(KxPortNames_List(c.records), c.expected) << c.what;
  const QStringList list = KxPortNames_List(cases[5].records);
  EXPECT_EQ(KxPortNames_Value(list, "com10"), "COM10 - B");
  EXPECT_EQ(KxPortNames_Value(list, "COM2"), QString());
}

TEST(PortNames, DeviceNamesFromPseudoTerminalSysfsOrTheNodeItself) {
  QTemporaryDir tmp;
  TKxPortFolders f;
  f.MapFolder = tmp.path() + "/map";
  f.SysTtyFolder = tmp.path() + "/sys";
  KxPortResolver_SetFolders(f);
  for (const char* dev : {"ttyUSB7", "ttyACM2", "ttyS0", "ttyS9", "ttyXY1"})
    ASSERT_TRUE(KxTest_WriteFile(tmp.path() + "/dev/" + dev, QByteArray()));
  ASSERT_TRUE(
      KxTest_WriteFile(tmp.path() + "/sys/ttyUSB7/device/interface", "CP2102 USB to UART\n"));
  ASSERT_TRUE(KxTest_WriteFile(tmp.path() + "/sys/ttyACM2/product", "Meter CDC\n"));
  QDir().mkpath(tmp.path() + "/sys/ttyACM2/device");
  QDir().mkpath(tmp.path() + "/sys/ttyS0/device");
  struct Case {
    const char* dev;
    const char* name;
  };
  for (const Case& c :
       {Case{"ttyUSB7", "CP2102 USB to UART"}, Case{"ttyACM2", "Meter CDC"},
        Case{"ttyS0", "Communications Port"}, Case{"ttyS9", "ttyS9"}, Case{"ttyXY1", "ttyXY1"}})
    EXPECT_EQ(KxPortNames_DeviceName(tmp.path() + "/dev/" + c.dev), c.name) << c.dev;

  TKxSimLine line;
  ASSERT_TRUE(line.Open(4));
  EXPECT_EQ(KxPortNames_DeviceName(line.SlavePath()), "Simulated instrument");
  line.Close();
  KxPortResolver_Reset();
}

// ---- the panel ----

namespace {

class PanelBasic : public KxTestBasic {
 public:
  QWidget* AboutForm() const override { return about; }
  QWidget* about = nullptr;
};

struct ConnectFixture : ::testing::Test {
  QTemporaryDir tmp;
  PanelBasic basic;
  TKxScriptedDialogs dialogs;
  std::unique_ptr<TKxSimLine> line3, line5;
  std::unique_ptr<QObject> app;
  TKxAppIniFileStorage* ini = nullptr;
  std::unique_ptr<TDmKx_COM_Commander> link;
  std::unique_ptr<TFrmVqr_Connect> panel;
  QStringList status;
  // Called with every status text as it arrives (tests act in the middle of a device check).
  std::function<void(const QString&)> onStatus;
  QTimer sender;  // the instrument on COM5 sends while this runs
  int frame = 0;

  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    if (!KxSys_GlobalHelper) KxSys_Helper_Initialization();
    KxPortResolver_SetFolders(KxPortResolver_TreeUnder(tmp.path()));
    basic.iniFileName = tmp.filePath("ZpxReader.ini");
    line3 = std::make_unique<TKxSimLine>();
    line5 = std::make_unique<TKxSimLine>();
    ASSERT_TRUE(line3->Open(3));
    ASSERT_TRUE(line5->Open(5));
    Serial_Initialization();
    sender.setInterval(250);
    QObject::connect(&sender, &QTimer::timeout, [this] {
      if (line5) line5->Send(KxSim_Frame13(KxSim_Reading(frame++, 1, 1, 0)));
      if (line3) line3->DrainInput();
      if (line5) line5->DrainInput();
    });
    Start();
  }
  void TearDown() override {
    Stop();
    line3.reset();
    line5.reset();
    Serial_Finalization();
    KxPortResolver_Reset();
  }

  // The application as far as the panel needs it: the basic module's INI storage under the
  // application owner, the link, then the panel, shown (which restores its settings).
  void Start(bool show = true) {
    app = std::make_unique<QObject>();
    app->setObjectName("Application");
    auto* module = new QObject(app.get());
    module->setObjectName("DmKxBasic");
    ini = new TKxAppIniFileStorage(module);
    ini->setObjectName("KxAppIniFileStorage");
    ini->SetLocation(flCustom);
    ini->SetFileName(tmp.filePath("ZpxReader.ini"));
    KxLib_SetAppOwner(app.get());
    link = std::make_unique<TDmKx_COM_Commander>();
    link->OnDoStatusBarNotify = [this](const QString& Msg, bool) {
      status << Msg;
      if (onStatus) onStatus(Msg);
    };
    // The main window: records each reading while recording is on.
    link->OnDataReceived = [this](QObject*, const QString& strData, const TKxUniqueData& Data) {
      if (!strData.startsWith(QLatin1Char('<')) && link->IsRecording()) link->AddData(Data);
    };
    panel = std::make_unique<TFrmVqr_Connect>(app.get());
    if (show) {
      panel->show();
      KxTest_Process(20);
    }
  }
  // Program end: the panel saves into the INI storage, which writes the file when it goes.
  void Stop() {
    onStatus = nullptr;
    panel.reset();
    link.reset();
    KxLib_SetAppOwner(nullptr);
    app.reset();
  }

  template <class T>
  T* Child(const char* name) const {
    T* w = panel->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QPushButton* Seek() const { return Child<QPushButton>("cxButtonSeek"); }
  QPushButton* Connect() const { return Child<QPushButton>("cxButtonConnect"); }
  QPushButton* Record() const { return Child<QPushButton>("cxButtonRecordData"); }
  QComboBox* Combo() const { return Child<QComboBox>("cxComboBoxCOM"); }
  TKxTimerList* Timers() const { return Child<TKxTimerList>("JvTimerList1"); }
  QStringList Items() const {
    QStringList l;
    for (int i = 0; i < Combo()->count(); ++i) l << Combo()->itemText(i);
    return l;
  }
  static bool Red(QPushButton* b) { return b->palette().color(QPalette::ButtonText) == Qt::red; }
  int Rows() const { return link->KdMemTable()->RecordCount(); }
  bool LogHas(const QString& text) const {
    for (const QString& l : KxSys_GlobalHelper->SysLog_Get())
      if (l.endsWith("FrmVqr_Connect " + text)) return true;
    return false;
  }
  QString IniText() const {
    return QString::fromUtf8(KxTest_ReadFile(tmp.filePath("ZpxReader.ini")));
  }

  // The three looks: connect caption, then which of connect, list, search and record are enabled.
  struct Look {
    const char* Caption;
    bool ConnectOn, ListOn, SearchOn, RecordOn;
  };
  static constexpr Look Disconnected{"&Connect", true, true, true, false};
  static constexpr Look Connected{"Dis&connect", true, false, false, true};
  static constexpr Look Searching{"&Connect", false, false, true, false};
  void ExpectLook(const Look& look, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(Connect()->text(), look.Caption);
    EXPECT_EQ(Connect()->isEnabled(), look.ConnectOn);
    EXPECT_EQ(Combo()->isEnabled(), look.ListOn);
    EXPECT_EQ(Seek()->isEnabled(), look.SearchOn);
    EXPECT_EQ(Record()->isEnabled(), look.RecordOn);
    if (&look == &Searching) {
      EXPECT_EQ(Seek()->text(), "&Search stop");
    }
  }
  void Select(int port) {
    const int i = panel->IndexFromPort(port);
    ASSERT_GE(i, 0) << port;
    Combo()->setCurrentIndex(i);
  }
  // The status texts from the first one that starts with `from`.
  QStringList StatusFrom(const QString& from) const {
    for (int i = 0; i < status.size(); ++i)
      if (status[i].startsWith(from)) return status.mid(i);
    return {};
  }
  static QString ScreenshotDir() {
    const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(dir);
    return dir;
  }
};

}  // namespace

TEST_F(ConnectFixture, ListsEveryPortBySimulatedInstrumentName) {
  EXPECT_EQ(Items(), (QStringList{"COM 3 - Simulated instrument", "COM 5 - Simulated instrument",
                                  "Simulation"}));
  EXPECT_EQ(panel->EntryPort(0), 3);
  EXPECT_EQ(panel->EntryPort(1), 5);
  EXPECT_TRUE(panel->IsSimulationEntry(2));
  EXPECT_EQ(panel->IndexFromPort(5), 1);
  EXPECT_EQ(panel->IndexFromPort(4), -1);
  // Nothing stored: the manager's first port is selected.
  EXPECT_EQ(link->Serial()->COMPort(), 3);
  EXPECT_EQ(Combo()->currentText(), "COM 3");
  EXPECT_TRUE(LogHas("Last COM port 3 selected"));
  for (const char* l : {"In Create", "In FormCreate", "Before KxLib_FormStorage_FormCreate",
                        "Before Enum Ports", "In RestorePlacement"})
    EXPECT_TRUE(LogHas(l)) << l;

  Select(5);
  EXPECT_EQ(Combo()->currentText(), "COM 5");
  EXPECT_EQ(link->Serial()->COMPort(), 5);
  ExpectLook(Disconnected, "at start");
  EXPECT_EQ(panel->windowTitle(), "COM connection");
  EXPECT_EQ(Record()->property("Tag").toInt(), 3);

  // A port plugged in later: the link's port-change timer rebuilds the list (its box is an
  // information, the port being no re-connect candidate); the selection stays on COM5.
  dialogs.Answer(mrOk, "A new COM port \"COM4\" was detected.");
  TKxSimLine line4;
  ASSERT_TRUE(line4.Open(4));
  ASSERT_TRUE(KxTest_WaitFor([&] { return Combo()->count() == 4; }, 5000));
  EXPECT_EQ(Items()[1], "COM 4 - Simulated instrument");
  EXPECT_EQ(Combo()->currentIndex(), 2);
  EXPECT_EQ(Combo()->currentText(), "COM 5");
  EXPECT_EQ(link->Serial()->COMPort(), 5);
  ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 3000));
}

TEST_F(ConnectFixture, SilentPortStaysOpenWithRedCaptionUntilTheInstrumentSends) {
  Select(3);
  status.clear();
  QElapsedTimer t;
  t.start();
  Connect()->click();
  EXPECT_GE(t.elapsed(), 1000) << "the device check";
  EXPECT_EQ(status, (QStringList{"COM3 opened", "COM3 checking ...",
                                 "COM3 opened, instrument not available (not connected to this "
                                 "port or not in SENDING mode)"}));
  EXPECT_TRUE(link->Serial()->Active());
  ExpectLook(Connected, "port open, no instrument");
  EXPECT_TRUE(Red(Connect()));
  EXPECT_TRUE(Timers()->Enabled(1));

  // The instrument starts sending: the colour timer's next tick turns the caption back.
  line3->Send(KxSim_Frame13(KxSim_Reading(0, 1, 1, 0)));
  QTimer keepSending;
  QObject::connect(&keepSending, &QTimer::timeout,
                   [this] { line3->Send(KxSim_Frame13(KxSim_Reading(1, 1, 1, 0))); });
  keepSending.start(300);
  EXPECT_TRUE(KxTest_WaitFor([&] { return !Red(Connect()); }, 4000));
  keepSending.stop();

  Connect()->click();
  EXPECT_FALSE(link->Serial()->Active());
  ExpectLook(Disconnected, "after the disconnect");
}

TEST_F(ConnectFixture, APortTheUserMayNotOpenSaysWhyInStatusBarAndLog) {
  // As root permission bits would not stop the open: the device refuses it instead.
  TKxFakeCommPorts fake;
  fake.FailOpen("COM3", EACCES);
  Select(3);
  status.clear();
  Connect()->click();
  // A terminal's device: its owner, group and mode are named, joining dialout would not help.
  TKxDeviceAccess access;
  ASSERT_TRUE(KxComm_DeviceAccess(line3->SlavePath(), access));
  ASSERT_NE(access.Group, "dialout");
  const QString failure = "COM3 could not be opened: Permission denied - " + access.Path +
                          " belongs to the user " + access.Owner + " and the group " +
                          access.Group + " (mode " + KxComm_ModeText(access.Mode) + ")";
  EXPECT_EQ(status, (QStringList{failure, "COM3 checking ...", failure}));
  EXPECT_FALSE(link->Serial()->Active());
  bool logged = false;
  for (const QString& l : KxSys_GlobalHelper->SysLog_Get()) logged |= l.endsWith(failure);
  EXPECT_TRUE(logged);
  // The look of a port without an instrument, so that the next click disconnects.
  ExpectLook(Connected, "after the failed open");
  EXPECT_TRUE(Red(Connect()));
  status.clear();
  Connect()->click();
  EXPECT_EQ(status, (QStringList{"COM3 closed", failure}));
  ExpectLook(Disconnected, "after the disconnect");

  // A device of the group dialout: joining it is what helps (root may give the device to it).
  if (const group* g = ::getgrnam("dialout");
      g && ::chown(QFile::encodeName(access.Path).constData(), uid_t(-1), g->gr_gid) == 0) {
    status.clear();
    Connect()->click();
    EXPECT_EQ(status.last(),
              "COM3 could not be opened: Permission denied - add your user to the group dialout "
              "(sudo adduser $USER dialout), then log in again");
    Connect()->click();
  }

  // Allowed again: the port opens and the usual texts return.
  fake.FailOpen("COM3", 0);
  status.clear();
  Connect()->click();
  EXPECT_EQ(status.first(), "COM3 opened");
  EXPECT_TRUE(status.last().startsWith("COM3 opened, instrument not available"));
  Connect()->click();
  EXPECT_FALSE(link->Serial()->Active());
}

TEST_F(ConnectFixture, ConnectAndRecordOnTheSendingPort) {
  sender.start();
  Select(5);
  status.clear();
  Connect()->click();
  EXPECT_EQ(status, (QStringList{"COM5 opened", "COM5 checking ...", "COM5 opened",
                                 "COM5 found, instrument available and connected"}));
  ExpectLook(Connected, "connected");
  EXPECT_FALSE(Red(Connect()));
  EXPECT_EQ(Seek()->text(), "&Search");
  EXPECT_EQ(Rows(), 0);

  // First click switches recording on.
  Record()->click();
  EXPECT_TRUE(link->IsRecording());
  EXPECT_EQ(Record()->property("Tag").toInt(), 5);
  EXPECT_EQ(status.last(), "COM5 started recording to data table ...");
  ASSERT_TRUE(KxTest_WaitFor([&] { return Rows() >= 2; }, 3000));
  Record()->click();
  EXPECT_FALSE(link->IsRecording());
  EXPECT_EQ(status.last(), "COM5 stop recording");
  const int rows = Rows();
  KxTest_Process(600);
  EXPECT_EQ(Rows(), rows) << "nothing recorded while off";

  Record()->click();
  Connect()->click();
  EXPECT_FALSE(link->Serial()->Active());
  EXPECT_FALSE(link->IsRecording()) << "disconnecting switches recording off";
  EXPECT_EQ(Record()->property("Tag").toInt(), 3);
  ExpectLook(Disconnected, "disconnected");
}

TEST_F(ConnectFixture, SimulationOpensNoPort) {
  Combo()->setCurrentIndex(2);
  const int port = link->Serial()->COMPort();
  status.clear();
  Connect()->click();
  EXPECT_EQ(status, (QStringList{"COM simulation checking ...",
                                 "COM simulation  found, instrument available and connected"}));
  EXPECT_FALSE(link->Serial()->Active());
  EXPECT_EQ(link->Serial()->COMPort(), port);
  ExpectLook(Connected, "simulation");
  EXPECT_TRUE(Timers()->Enabled(4));
  KxTest_Process(1800);
  EXPECT_FALSE(Red(Connect())) << "simulation counts as connected";
  EXPECT_TRUE(Timers()->Enabled(4)) << "the tick re-arms itself";
  status.clear();
  Connect()->click();
  EXPECT_TRUE(status.isEmpty()) << "nothing to close";
  EXPECT_FALSE(Timers()->Enabled(4));
  ExpectLook(Disconnected, "simulation ended");
}

TEST_F(ConnectFixture, SearchFindsTheSendingPort) {
  sender.start();
  QList<bool> searchingLook;
  onStatus = [&](const QString& msg) {
    if (msg.endsWith(" found ..."))
      searchingLook << (Seek()->isEnabled() && !Connect()->isEnabled());
  };
  Seek()->click();
  ExpectLook(Searching, "search started");
  EXPECT_FALSE(link->IsRecording());
  ASSERT_TRUE(KxTest_WaitFor(
      [&] { return status.contains("COM5 found, instrument available and connected"); }, 10000));
  EXPECT_EQ(StatusFrom("COM3 searching"),
            (QStringList{"COM3 opened", "COM3 searching ...", "COM3 opened", "COM3 found ...",
                         "COM3 checking ...", "COM3 closed", "COM3 closed", "COM5 opened",
                         "COM5 searching ...", "COM5 opened", "COM5 found ...", "COM5 checking ...",
                         "COM5 opened", "COM5 found, instrument available and connected"})
                .mid(1));
  EXPECT_EQ(searchingLook, (QList<bool>{true, true})) << "opening a port keeps the search look";
  ExpectLook(Connected, "found");
  EXPECT_EQ(Seek()->text(), "&Search");
  EXPECT_EQ(Seek()->property("Tag").toInt(), 0);
  EXPECT_EQ(Combo()->currentText(), "COM 5");
  EXPECT_TRUE(link->Serial()->Active());
  EXPECT_EQ(link->Serial()->COMPort(), 5);
  Record()->click();
  EXPECT_TRUE(link->IsRecording());
}

TEST_F(ConnectFixture, SearchWithoutSenderFailsWithRedSeekCaption) {
  Seek()->click();
  ASSERT_TRUE(KxTest_WaitFor([&] { return Seek()->property("Tag").toInt() == 0; }, 10000));
  EXPECT_EQ(status.last(), "COM port search failed, no sending instrument found on any port");
  EXPECT_EQ(status.filter(" checking ...").size(), 2) << "both ports, not the simulation";
  EXPECT_EQ(Seek()->text(), "&Seek");
  EXPECT_TRUE(Red(Seek()));
  ExpectLook(Disconnected, "failed");
  EXPECT_FALSE(link->Serial()->Active());
  // The next connect puts the seek caption back in its colour.
  Connect()->click();
  EXPECT_FALSE(Red(Seek()));
}

TEST_F(ConnectFixture, AbortDuringACheckTriesNoFurtherPort) {
  sender.start();
  onStatus = [&](const QString& msg) {
    if (msg == "COM3 checking ...") QTimer::singleShot(300, [this] { Seek()->click(); });
  };
  Seek()->click();
  QElapsedTimer t;
  ASSERT_TRUE(KxTest_WaitFor([&] { return status.contains("COM port search aborted"); }, 5000));
  t.start();
  KxTest_Process(1500);
  const QStringList tail = StatusFrom("COM3 checking ...");
  EXPECT_EQ(tail, (QStringList{"COM3 checking ...", "COM3 closed", "COM3 closed",
                               "COM port search aborted", "COM3 closed", "COM3 closed"}));
  EXPECT_FALSE(status.contains("COM5 searching ...")) << "no further port";
  EXPECT_FALSE(link->Serial()->Active());
  EXPECT_FALSE(Timers()->Enabled(0));
  ExpectLook(Disconnected, "aborted");
  EXPECT_EQ(Seek()->text(), "&Search");
}

// Stopped during the check of the sending port and connected again within that second: the
// check succeeds, so the search's step opens the port and reports it as found.
TEST_F(ConnectFixture, AbortDuringACheckThatThenSucceedsReportsThePortFound) {
  sender.start();
  Select(5);
  bool armed = true;
  onStatus = [&](const QString& msg) {
    if (armed && msg == "COM5 checking ...") {
      armed = false;
      QTimer::singleShot(200, [this] { Seek()->click(); });
      QTimer::singleShot(350, [this] { Connect()->click(); });
    }
  };
  Seek()->click();
  ASSERT_TRUE(KxTest_WaitFor([&] { return status.contains("COM port search aborted"); }, 10000));
  ASSERT_TRUE(KxTest_WaitFor(
      [&] { return status.filter("COM5 found, instrument available and connected").size() == 2; },
      5000));
  KxTest_Process(300);
  EXPECT_EQ(StatusFrom("COM port search aborted"),
            (QStringList{"COM port search aborted", "COM5 opened", "COM5 checking ...",
                         "COM5 opened", "COM5 found, instrument available and connected",
                         "COM5 opened", "COM5 found, instrument available and connected"}));
  EXPECT_TRUE(link->Serial()->Active());
  EXPECT_EQ(link->Serial()->COMPort(), 5);
  ExpectLook(Connected, "found after the abort");
  EXPECT_EQ(Seek()->text(), "&Search");
  EXPECT_EQ(Seek()->property("Tag").toInt(), 0);
  EXPECT_FALSE(Timers()->Enabled(0)) << "no further port";
}

// Stopped and started again during a check: the new search owns the port from then on, and the
// old check's end neither closes the port the new one opened nor makes it skip the sender.
TEST_F(ConnectFixture, SearchStartedAgainDuringACheckStillFindsTheSender) {
  sender.start();
  bool armed = true;
  onStatus = [&](const QString& msg) {
    if (armed && msg == "COM3 checking ...") {
      armed = false;
      QTimer::singleShot(100, [this] { Seek()->click(); });
      QTimer::singleShot(150, [this] { Seek()->click(); });
    }
  };
  Seek()->click();
  ASSERT_TRUE(KxTest_WaitFor([&] { return Seek()->property("Tag").toInt() == 0; }, 15000));
  KxTest_Process(300);
  EXPECT_FALSE(status.contains("COM port search failed, no sending instrument found on any port"))
      << status.join(" | ").toStdString();
  EXPECT_TRUE(status.contains("COM5 found, instrument available and connected"));
  EXPECT_TRUE(link->Serial()->Active());
  EXPECT_EQ(link->Serial()->COMPort(), 5);
  ExpectLook(Connected, "found by the second search");
}

// Stopped during the check of a silent port and connected to that port within the second: the
// connection is the user's now, and the stopped search's failing check leaves it open.
TEST_F(ConnectFixture, AConnectionMadeDuringAStoppedSearchsCheckOutlivesThatCheck) {
  bool armed = true;
  onStatus = [&](const QString& msg) {
    if (armed && msg == "COM3 checking ...") {
      armed = false;
      QTimer::singleShot(200, [this] { Seek()->click(); });
      QTimer::singleShot(350, [this] { Connect()->click(); });
    }
  };
  Seek()->click();
  const QString missing =
      "COM3 opened, instrument not available (not connected to this port or not in SENDING mode)";
  ASSERT_TRUE(KxTest_WaitFor([&] { return status.contains(missing); }, 10000));
  KxTest_Process(2500);  // the stopped search's check ends meanwhile
  EXPECT_EQ(StatusFrom("COM port search aborted"),
            (QStringList{"COM port search aborted", "COM3 opened", "COM3 checking ...", missing}));
  EXPECT_TRUE(link->Serial()->Active());
  EXPECT_EQ(link->Serial()->COMPort(), 3);
  ExpectLook(Connected, "the user's connection");
  EXPECT_TRUE(Red(Connect()));
}

// The program's close granted while the search runs: it tries no further port and leaves none
// open, whether the close came during a port's check or between two steps.
TEST_F(ConnectFixture, ACloseGrantedDuringTheSearchEndsItWithoutTryingAnotherPort) {
  struct Case {
    const char* at;
    int delayMs;
  };
  for (const Case& c : {Case{"COM3 checking ...", 300}, Case{"COM3 searching ...", 0}}) {
    SCOPED_TRACE(c.at);
    struct Undecided {
      ~Undecided() { KxApp_SetCloseGranted(false); }
    } undecided;
    bool armed = true;
    onStatus = [&](const QString& msg) {
      if (armed && msg == c.at) {
        armed = false;
        QTimer::singleShot(c.delayMs, [] { KxApp_SetCloseGranted(true); });
      }
    };
    status.clear();
    Seek()->click();
    ASSERT_TRUE(
        KxTest_WaitFor([&] { return KxApp_CloseGranted() && !link->Serial()->Active(); }, 5000));
    KxTest_Process(1500);
    EXPECT_EQ(StatusFrom(c.at), (QStringList{c.at, "COM3 closed", "COM3 closed"}));
    EXPECT_FALSE(link->Serial()->Active());
    EXPECT_FALSE(Timers()->Enabled(0));
    ExpectLook(Disconnected, "the search ended");
    EXPECT_EQ(Seek()->text(), "&Search");
  }
}

// The program ends while the search has a port open: that port was only being tried, so the
// next start does not connect to it.
TEST_F(ConnectFixture, AnEndDuringTheSearchStoresNoConnection) {
  Seek()->click();
  ASSERT_TRUE(KxTest_WaitFor([&] { return status.contains("COM3 found ..."); }, 5000));
  ASSERT_TRUE(link->Serial()->Active());
  Stop();
  EXPECT_TRUE(IniText().contains("SerialConn=FALSE")) << IniText().toStdString();
  Start();
  EXPECT_FALSE(link->Serial()->Active());
  ExpectLook(Disconnected, "after the restart");
}

TEST_F(ConnectFixture, UnplugDuringTheSearchMovesOnToTheNextPort) {
  sender.start();
  dialogs.Answer(mrOk, "The COM port \"COM3\" interface in use was removed from the computer");
  QList<bool> lookAfterRemoval;
  onStatus = [&](const QString& msg) {
    if (msg == "COM3 checking ...") QTimer::singleShot(200, [this] { line3.reset(); });
    if (msg.startsWith("! The COM port interface in use was removed"))
      lookAfterRemoval << (Seek()->isEnabled() && Seek()->text() == "&Search stop" &&
                           !Connect()->isEnabled());
  };
  Seek()->click();
  ASSERT_TRUE(KxTest_WaitFor(
      [&] { return status.contains("COM5 found, instrument available and connected"); }, 10000));
  EXPECT_EQ(lookAfterRemoval, QList<bool>{true}) << "the removal keeps the search going";
  EXPECT_EQ(Items(), (QStringList{"COM 5 - Simulated instrument", "Simulation"}));
  EXPECT_EQ(status.filter("COM5 searching ...").size(), 1);
  EXPECT_EQ(link->Serial()->COMPort(), 5);
  EXPECT_TRUE(link->Serial()->Active());
  ExpectLook(Connected, "found after the unplug");
  ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 3000));
  EXPECT_TRUE(link->Serial()->Active()) << "the removal's box closes nothing else";
}

// The instrument on COM5 is unplugged while disconnected: no box, but the list drops it, and
// Connect and Search act on the ports the list shows, never on another one.
TEST_F(ConnectFixture, UnplugOfAClosedPortLeavesTheListAndConnectAndSearchActOnTheShownPorts) {
  Select(3);
  Select(5);
  line5.reset();
  ASSERT_TRUE(KxTest_WaitFor(
      [&] {
        return Items() == QStringList{"COM 3 - Simulated instrument", "Simulation"};
      },
      5000))
      << Items().join(" | ").toStdString();
  EXPECT_EQ(Combo()->currentText(), "<none>");
  ExpectLook(Disconnected, "after the unplug");
  status.clear();
  Connect()->click();
  EXPECT_EQ(status, QStringList{"COM5 is not available as the moment. Please re-plug in case of a "
                                "USB style COM port"});
  EXPECT_FALSE(link->Serial()->Active());
  ExpectLook(Disconnected, "nothing opened");

  Seek()->click();
  ASSERT_TRUE(KxTest_WaitFor([&] { return Seek()->property("Tag").toInt() == 0; }, 10000));
  EXPECT_EQ(status.filter(" checking ..."), QStringList{"COM3 checking ..."});
  EXPECT_TRUE(StatusFrom("COM3 opened").filter("COM5").isEmpty()) << "no port tried but COM3";
  EXPECT_FALSE(link->Serial()->Active());
  EXPECT_TRUE(dialogs.Texts().isEmpty());
}

// The list still shows a port the manager has already dropped (its change not yet reported):
// connecting to that entry opens nothing, rather than the port selected before.
TEST_F(ConnectFixture, ConnectToAnEntryWhosePortIsGoneOpensNoOtherPort) {
  Select(3);
  line5.reset();
  COMManager->RecheckPorts();  // no notification: the list is as it was
  ASSERT_EQ(panel->IndexFromPort(5), 1);
  Combo()->setCurrentIndex(1);
  EXPECT_EQ(Combo()->currentText(), "COM 5");
  status.clear();
  Connect()->click();
  EXPECT_EQ(status, QStringList{"COM5 is not available as the moment. Please re-plug in case of a "
                                "USB style COM port"});
  EXPECT_FALSE(link->Serial()->Active());
  ExpectLook(Disconnected, "nothing opened");
}

TEST_F(ConnectFixture, RestartRestoresPortConnectionAndRecording) {
  sender.start();
  Select(5);
  Connect()->click();
  Record()->click();
  ASSERT_TRUE(link->IsRecording());
  Stop();
  const QString text = IniText();
  for (const char* line : {"[FrmVqr_Connect]", "SerialCom=5", "SerialConn=TRUE", "SerialRecv=TRUE",
                           "cxComboBoxCOM_ItemIndex=1"})
    EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
  EXPECT_TRUE(LogHas("in FormDestroy"));
  EXPECT_TRUE(LogHas("In FormPlacement"));

  status.clear();
  Start();
  EXPECT_TRUE(link->Serial()->Active());
  EXPECT_EQ(link->Serial()->COMPort(), 5);
  EXPECT_TRUE(link->IsRecording());
  EXPECT_EQ(Record()->property("Tag").toInt(), 5);
  EXPECT_EQ(Combo()->currentText(), "COM 5");
  ExpectLook(Connected, "after the restart");
  EXPECT_TRUE(status.contains("COM5 found, instrument available and connected"));
  EXPECT_EQ(status.last(), "COM5 started recording to data table ...");
  EXPECT_TRUE(LogHas("Last COM port 5 selected"));
  const int rows = Rows();
  ASSERT_TRUE(KxTest_WaitFor([&] { return Rows() >= rows + 2; }, 3000)) << "recording again";
}

TEST_F(ConnectFixture, MissingPortsWaitWhileTheAboutWindowShows) {
  Stop();
  QWidget about;
  about.show();
  basic.about = &about;
  {
    // The remembered port is gone.
    TKxAppIniFileStorage store;
    store.SetLocation(flCustom);
    store.SetFileName(tmp.filePath("ZpxReader.ini"));
    store.WriteInteger("FrmVqr_Connect\\SerialCom", 7);
    store.WriteBoolean("FrmVqr_Connect\\SerialConn", true);
  }
  Start();
  EXPECT_TRUE(LogHas("Last COM port 7 doesnt exist"));
  EXPECT_FALSE(link->Serial()->Active());
  ExpectLook(Disconnected, "port missing");
  EXPECT_TRUE(Timers()->Enabled(2));
  KxTest_Process(2300);
  EXPECT_TRUE(Timers()->Enabled(2)) << "waits while the About window shows";
  about.hide();
  KxTest_Process(2300);
  EXPECT_FALSE(Timers()->Enabled(2));

  // No port at all.
  Stop();
  line3.reset();
  line5.reset();
  COMManager->RecheckPorts();
  ASSERT_EQ(COMManager->Ports().Count(), 0);
  about.show();
  {
    TKxAppIniFileStorage store;
    store.SetLocation(flCustom);
    store.SetFileName(tmp.filePath("ZpxReader.ini"));
    store.WriteInteger("FrmVqr_Connect\\SerialCom", 0);
  }
  Start();
  EXPECT_EQ(Items(), (QStringList{"<none>", "Simulation"}));
  EXPECT_EQ(Combo()->currentText(), "<none>");
  EXPECT_TRUE(LogHas("Probably no COM ports at all available"));
  EXPECT_TRUE(Timers()->Enabled(3));
  basic.about = nullptr;
  KxTest_Process(2300);
  EXPECT_FALSE(Timers()->Enabled(3));
}

// ---- the settings' port, connection and recording while they have not come true ----

namespace {
// The panel's settings as an earlier run left them.
void SeedPanelSettings(const QString& file, int port, bool conn, bool recv, int index) {
  TKxAppIniFileStorage store;
  store.SetLocation(flCustom);
  store.SetFileName(file);
  store.WriteInteger("FrmVqr_Connect\\SerialCom", port);
  store.WriteBoolean("FrmVqr_Connect\\SerialConn", conn);
  store.WriteBoolean("FrmVqr_Connect\\SerialRecv", recv);
  store.WriteInteger("FrmVqr_Connect\\cxComboBoxCOM_ItemIndex", index);
}
}  // namespace

// A start without the adapter: the port it had stays in the settings, with the wish to connect
// and record, until the user chooses otherwise.
TEST_F(ConnectFixture, ASavedPortMissingAtStartStaysInTheSettings) {
  Stop();
  SeedPanelSettings(tmp.filePath("ZpxReader.ini"), 17, true, true, 0);
  Start();
  EXPECT_TRUE(LogHas("Last COM port 17 doesnt exist"));
  ExpectLook(Disconnected, "port missing");
  Stop();
  for (const char* line :
       {"SerialCom=17", "SerialConn=TRUE", "SerialRecv=TRUE", "cxComboBoxCOM_ItemIndex=0"})
    EXPECT_TRUE(IniText().contains(line)) << line << "\n" << IniText().toStdString();

  // Twice, and with the list showing another entry: still kept.
  Start();
  Combo()->setCurrentIndex(1);
  Stop();
  for (const char* line :
       {"SerialCom=17", "SerialConn=TRUE", "SerialRecv=TRUE", "cxComboBoxCOM_ItemIndex=0"})
    EXPECT_TRUE(IniText().contains(line)) << line << "\n" << IniText().toStdString();

  // The user connects to another port: that is what the settings keep from then on.
  Start();
  Select(3);
  Connect()->click();
  Stop();
  for (const char* line : {"SerialCom=3", "SerialConn=TRUE", "SerialRecv=FALSE"})
    EXPECT_TRUE(IniText().contains(line)) << line << "\n" << IniText().toStdString();
}

// The adapter's port appears a moment after the program started (while the splash shows): it is
// connected and records as the settings say, without a box. Once the start is over, a saved port
// that appears is selected, and its arrival asks whether to connect.
TEST_F(ConnectFixture, ASavedPortAppearingWhileTheProgramStartsIsConnectedAsSaved) {
  Stop();
  QWidget about;
  about.show();
  basic.about = &about;
  SeedPanelSettings(tmp.filePath("ZpxReader.ini"), 7, true, true, 1);
  Start();
  ExpectLook(Disconnected, "port missing");
  TKxSimLine line7;
  QTimer sender7;
  QObject::connect(&sender7, &QTimer::timeout, [&] {
    line7.Send(KxSim_Frame13(KxSim_Reading(frame++, 1, 1, 0)));
    line7.DrainInput();
  });
  KxTest_Process(300);
  ASSERT_TRUE(line7.Open(7));
  sender7.start(250);
  ASSERT_TRUE(KxTest_WaitFor([&] { return Rows() >= 2; }, 15000)) << status.join('|').toStdString();
  EXPECT_EQ(link->Serial()->COMPort(), 7);
  EXPECT_TRUE(link->Serial()->Active());
  EXPECT_TRUE(link->IsRecording());
  EXPECT_EQ(Combo()->currentText(), "COM 7");
  ExpectLook(Connected, "connected as saved");
  EXPECT_TRUE(status.contains("COM7 found, instrument available and connected"));
  EXPECT_TRUE(dialogs.Texts().isEmpty());
  sender7.stop();
  Stop();
  for (const char* line : {"SerialCom=7", "SerialConn=TRUE", "SerialRecv=TRUE"})
    EXPECT_TRUE(IniText().contains(line)) << line << "\n" << IniText().toStdString();

  // After the start: selected, and the arrival's question; No leaves it closed and the wish kept.
  line7.Close();
  ASSERT_TRUE(KxTest_WaitFor([&] { return !COMManager->PortExists(7); }, 5000));
  about.hide();
  Start();
  ASSERT_TRUE(KxTest_WaitFor([&] { return !Timers()->Enabled(2); }, 10000));
  dialogs.Answer(mrNo,
                 "A new COM port \"COM7\" was detected.\r\n(Probably a USB style port was "
                 "plugged)\r\n\r\nDo you want to re-connect to the port now ?");
  ASSERT_TRUE(line7.Open(7));
  ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 10000));
  EXPECT_EQ(Combo()->currentText(), "COM 7");
  EXPECT_FALSE(link->Serial()->Active());
  Stop();
  for (const char* line : {"SerialCom=7", "SerialConn=TRUE", "SerialRecv=TRUE"})
    EXPECT_TRUE(IniText().contains(line)) << line << "\n" << IniText().toStdString();
  basic.about = nullptr;
}

// Another program has the port: the start's connect fails as the user's click would (the reason
// in the status bar, the red "Dis&connect", no recording), and the settings keep the wish to
// connect and record for the next start, which then succeeds.
TEST_F(ConnectFixture, AStartWhoseSavedPortIsTakenFailsVisiblyAndKeepsTheWish) {
  Stop();
  SeedPanelSettings(tmp.filePath("ZpxReader.ini"), 5, true, true, 1);
  TSerial other;
  other.SetCOMPort(5);
  other.SetActive(true);
  ASSERT_TRUE(other.Active());
  sender.start();
  status.clear();
  Start();
  const QString failure =
      "COM5 could not be opened: Device or resource busy - another program has the port open";
  ASSERT_FALSE(status.isEmpty());
  EXPECT_EQ(status.last(), failure) << status.join('|').toStdString();
  EXPECT_FALSE(status.contains("COM5 started recording to data table ..."));
  EXPECT_FALSE(link->Serial()->Active());
  EXPECT_FALSE(link->IsRecording());
  EXPECT_EQ(Record()->property("Tag").toInt(), 3);
  ExpectLook(Connected, "as after the user's click on a port that does not open");
  EXPECT_TRUE(Red(Connect()));
  KxTest_Process(500);
  EXPECT_EQ(Rows(), 0);
  Stop();
  for (const char* line : {"SerialCom=5", "SerialConn=TRUE", "SerialRecv=TRUE"})
    EXPECT_TRUE(IniText().contains(line)) << line << "\n" << IniText().toStdString();

  // The port is free again: the next start connects and records.
  other.SetActive(false);
  Start();
  EXPECT_TRUE(link->Serial()->Active());
  EXPECT_TRUE(link->IsRecording());
  EXPECT_EQ(status.last(), "COM5 started recording to data table ...");
}

TEST_F(ConnectFixture, ScreenshotsOfTheThreeLooks) {
  sender.start();
  panel->resize(475, 165);
  Select(5);
  KxTest_Process(20);
  EXPECT_TRUE(panel->grab().save(ScreenshotDir() + "/connect_disconnected.png"));
  Connect()->click();
  Record()->click();
  KxTest_Process(20);
  EXPECT_TRUE(panel->grab().save(ScreenshotDir() + "/connect_connected.png"));
  Connect()->click();
  bool shot = false;
  onStatus = [&](const QString& msg) {
    if (msg == "COM3 checking ..." && !shot) {
      shot = true;
      EXPECT_TRUE(panel->grab().save(ScreenshotDir() + "/connect_searching.png"));
      QTimer::singleShot(0, [this] { Seek()->click(); });
    }
  };
  Seek()->click();
  ASSERT_TRUE(KxTest_WaitFor([&] { return status.contains("COM port search aborted"); }, 5000));
  EXPECT_TRUE(shot);
}

TEST_F(ConnectFixture, DisconnectDuringTheDeviceCheckWins) {
  Select(3);
  QTimer::singleShot(300, [this] { Connect()->click(); });
  status.clear();
  QElapsedTimer t;
  t.start();
  Connect()->click();
  EXPECT_GE(t.elapsed(), 1000) << "the check keeps its second; the disconnect decides";
  EXPECT_FALSE(link->Serial()->Active());
  EXPECT_TRUE(status.filter("instrument not available").isEmpty());
  ExpectLook(Disconnected, "disconnected during the check");
  EXPECT_FALSE(Red(Connect()));
  EXPECT_FALSE(Timers()->Enabled(1));
}

// The port unplugged during the connect click's device check: the panel follows the removal and
// the check's end reports nothing.
TEST_F(ConnectFixture, UnplugDuringTheConnectChecksSecondLeavesTheDisconnectedLook) {
  dialogs.Answer(mrOk, "The COM port \"COM3\" interface in use was removed from the computer");
  Select(3);
  // The removal is waited for inside the check's own loop, so that a busy machine cannot let the
  // check's second run out before the port manager has seen the port go.
  bool seen = false;
  QTimer::singleShot(300, [&] {
    line3.reset();
    seen = KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 20000);
  });
  status.clear();
  Connect()->click();
  EXPECT_TRUE(seen) << "the removal box during the check";
  EXPECT_TRUE(status.filter("instrument not available").isEmpty())
      << status.join(" | ").toStdString();
  EXPECT_FALSE(link->Serial()->Active());
  ExpectLook(Disconnected, "after the removal");
  EXPECT_FALSE(Red(Connect()));
  EXPECT_EQ(Items(), (QStringList{"COM 5 - Simulated instrument", "Simulation"}));
  ASSERT_TRUE(KxTest_WaitFor([&] { return dialogs.Pending() == 0; }, 3000));
  ExpectLook(Disconnected, "after the box");
}

TEST_F(ConnectFixture, SkinChangeReachesTheTwoButtons) {
  auto* controller = Child<TKxSkinController>("dxSkinController1");
  EXPECT_EQ(controller->SkinName, "UserSkin");
  EXPECT_EQ(Seek()->property("SkinName").toString(), "UserSkin");
  controller->SkinName = "Other";
  bool useSkin = true;
  controller->OnSkinControl(controller, Seek(), useSkin);
  EXPECT_EQ(Seek()->property("SkinName").toString(), "UserSkin") << "a call per control: no change";
  controller->OnSkinControl(nullptr, nullptr, useSkin);
  EXPECT_EQ(Seek()->property("SkinName").toString(), "Other");
  EXPECT_EQ(Connect()->property("SkinName").toString(), "Other");
}

TEST_F(ConnectFixture, DestroyClearsTheConnectionHandlerOnlyWhileItIsThePanels) {
  bool reached = false;
  link->OnConnectionChange = [&](QObject*, bool, bool) { reached = true; };
  panel.reset();
  ASSERT_TRUE(link->OnConnectionChange.Assigned()) << "a later handler stays";
  link->OnConnectionChange(link.get(), false, false);
  EXPECT_TRUE(reached);

  panel = std::make_unique<TFrmVqr_Connect>(app.get());
  auto second = std::make_unique<TFrmVqr_Connect>(app.get());
  panel.reset();
  EXPECT_TRUE(link->OnConnectionChange.Assigned()) << "the second panel's";
  second.reset();
  EXPECT_FALSE(link->OnConnectionChange.Assigned()) << "its own is cleared";
}
