// The whole program as a user runs it: ZpxReader on a virtual X display with an empty HOME, the
// simulated instrument on a pseudo-terminal, keys typed into the windows. It connects, records,
// saves a data file, exports CSV, closes, and starts again with its settings restored; an
// instrument unplugged while recording loses no row; New after a save cancelled on exit creates
// an empty data file of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <iostream>

#include "KxSimInstrument.h"
#include "KxTestSupport.h"
#include "KxXDisplay.h"

namespace {

QString Tool(const char* name) { return KxX_Tool(name); }

struct E2E : ::testing::Test {
  QTemporaryDir Home;
  VirtualDisplay Display;
  QProcess Sim;
  QProcess Reader;
  QString Screens;
  QString ScreenSize = "1280x1024";  // of the virtual display
  QString ScaleFactor;               // QT_SCALE_FACTOR of the programs; empty: none

  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    if (Tool("xdotool").isEmpty() || !Display.Start(ScreenSize))
      GTEST_SKIP() << "Xvfb and xdotool are needed (tools/packages.txt)";
    Screens = QStringLiteral(KX_BUILD_DIR) + "/screenshots";
    QDir().mkpath(Screens);
  }
  void TearDown() override {
    for (QProcess* p : {&Reader, &Sim})
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
  }
  QProcessEnvironment Env() const { return KxX_ProgramEnv(Home.path(), Display.Name, ScaleFactor); }
  // Starts the simulated instrument; returns its port number.
  int StartSim(const QStringList& args) {
    Sim.setProcessEnvironment(Env());
    Sim.start(QStringLiteral(KX_SIM_EXE), args);
    if (!Sim.waitForStarted(10000)) return -1;
    if (!KxTest_WaitFor([&] { return Sim.canReadLine(); }, 10000)) return -1;
    const QString line = QString::fromLatin1(Sim.readLine());
    const auto m = QRegularExpression("^port COM(\\d+) ").match(line);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  }
  bool StartReader() {
    Reader.setProcessEnvironment(Env());
    Reader.setProcessChannelMode(QProcess::MergedChannels);
    Reader.start(QStringLiteral(KX_READER_EXE), {});
    return Reader.waitForStarted(10000);
  }
  QString Run(const QString& tool, const QStringList& args, int timeoutMs = 15000) const {
    QProcess p;
    p.setProcessEnvironment(Env());
    p.start(Tool(tool.toLatin1().constData()), args);
    p.waitForFinished(timeoutMs);
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty()) std::cerr << tool.toStdString() << ": " << err.toStdString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
  }
  // The main window's X id, once it is mapped and the splash screen has gone; empty when that
  // does not happen. The splash, of the same caption and its own size, shows first and stays on
  // top for a while: keys sent before would reach it, and on a busy machine the main window
  // comes seconds later.
  QString MainWindow() {
    QString id;
    KxTest_WaitFor(
        [&] {
          id.clear();
          for (const QString& w : CaptionWindows()) {
            if (IsSplash(w)) return false;
            id = w;
          }
          return !id.isEmpty();
        },
        60000);
    return id;
  }
  // The visible windows of the program's caption: the splash screen and the main window.
  QStringList CaptionWindows() {
    return Run("xdotool", {"search", "--onlyvisible", "--name", "^\\*?Zephrix Reader: "})
        .split('\n', Qt::SkipEmptyParts);
  }
  // The splash, of the program's caption and the splash's size.
  bool IsSplash(const QString& AWindow) {
    const QSize splash = QSize(510, 403) * (ScaleFactor.isEmpty() ? 1 : ScaleFactor.toInt());
    const QString size = Run("xdotool", {"getwindowgeometry", "--shell", AWindow});
    return size.contains(QString("WIDTH=%1\n").arg(splash.width())) &&
           size.contains(QString("HEIGHT=%1\n").arg(splash.height()));
  }

  // Gives the main window the keyboard (there is no window manager to do it).
  void Focus(const QString&) {
    const QString id = MainWindow();
    ASSERT_FALSE(id.isEmpty()) << "no main window";
    Run("xdotool", {"windowfocus", "--sync", id});
  }
  void Keys(const QStringList& keys) {
    for (const QString& k : keys) {
      Run("xdotool", {"key", k});
      KxTest_Process(150);
    }
  }
  void Type(const QString& text) { Run("xdotool", {"type", "--delay", "20", text}); }
  bool SplashShown() {
    const QStringList windows = CaptionWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [this](const QString& w) { return IsSplash(w); });
  }

  bool WindowShown(const QString& pattern) {
    return !Run("xdotool", {"search", "--onlyvisible", "--name", pattern}).isEmpty();
  }
  // A window other than the main one has appeared (a dialog).
  bool WaitForWindowNamed(const QString& pattern, int ms = 15000) {
    return KxTest_WaitFor(
        [&] {
          return !Run("xdotool", {"search", "--onlyvisible", "--name", pattern}).isEmpty();
        },
        ms);
  }
  // Gives the keyboard to the window whose name matches, once it shows. The program hands it over
  // only when it gets to the window's mapping: keys sent before would reach the window below,
  // which the box blocks.
  bool FocusWindowNamed(const QString& pattern) {
    QString id;
    if (!KxTest_WaitFor(
            [&] {
              id = Run("xdotool", {"search", "--onlyvisible", "--name", pattern})
                       .section('\n', 0, 0);
              return !id.isEmpty();
            },
            15000))
      return false;
    Run("xdotool", {"windowfocus", "--sync", id});
    return true;
  }
  int VisibleWindows() {
    return Run("xdotool", {"search", "--onlyvisible", "--name", "."})
        .split('\n', Qt::SkipEmptyParts)
        .size();
  }
  bool WindowGone(const QString& pattern, int ms = 15000) {
    return KxTest_WaitFor(
        [&] {
          return Run("xdotool", {"search", "--onlyvisible", "--name", pattern}).isEmpty();
        },
        ms);
  }
  void Screenshot(const QString& name) {
    QProcess grab;
    grab.setProcessEnvironment(Env());
    grab.start(QStringLiteral(KX_XGRAB_EXE), {Screens + "/" + name + ".png"});
    grab.waitForFinished(15000);
  }
  QString ConfigDir() const { return Home.path() + "/.config/Vantaro/ZpxReader"; }
  QString FileWithSuffix(const QString& suffix) const {
    const QStringList f = QDir(ConfigDir()).entryList({"ZpxReader_*" + suffix}, QDir::Files);
    return f.isEmpty() ? QString() : ConfigDir() + "/" + f.first();
  }
  QString Ini() const { return QString::fromUtf8(KxTest_ReadFile(FileWithSuffix(".ini"))); }
  QString Log() const { return QString::fromUtf8(KxTest_ReadFile(FileWithSuffix(".log"))); }
  // Starts the reader once with the empty HOME and closes it: the INI file then exists.
  void FirstStart() {
    ASSERT_TRUE(StartReader());
    ASSERT_FALSE(MainWindow().isEmpty()) << QString::fromLocal8Bit(Reader.readAll()).toStdString();
    ASSERT_TRUE(EndReader());
    ASSERT_FALSE(FileWithSuffix(".ini").isEmpty());
  }
  // The connection panel's stored port (the simulator's, never a serial port of the machine),
  // connection and recording switch.
  void SeedPanel(int port, bool conn, bool recv) {
    const QString iniFile = FileWithSuffix(".ini");
    QString ini = QString::fromUtf8(KxTest_ReadFile(iniFile));
    ini.remove(QRegularExpression("\\[FrmVqr_Connect\\][^\\[]*"));
    ini += QString("\r\n[FrmVqr_Connect]\r\nSerialCom=%1\r\nSerialConn=%2\r\nSerialRecv=%3\r\n")
               .arg(port)
               .arg(conn ? "TRUE" : "FALSE")
               .arg(recv ? "TRUE" : "FALSE");
    ASSERT_TRUE(KxTest_WriteFile(iniFile, ini.toUtf8()));
  }
  // The reader has ended or ends within ms. waitForFinished alone is false for a process that
  // ended while the test processed its events (a quick close after the keys that asked for it).
  bool ReaderEnds(int ms) {
    return Reader.state() == QProcess::NotRunning || Reader.waitForFinished(ms);
  }
  bool EndReader() {
    ::kill(static_cast<pid_t>(Reader.processId()), SIGTERM);
    return ReaderEnds(30000);
  }
  // A settings file as an earlier run would have left it, without the main window's section:
  // the panel's port (the simulator's), connection and recording switch. The screen is Xvfb's.
  void SeedIni(int port, bool conn, bool recv) {
    const QString ini = ConfigDir() + "/ZpxReader_1280x1024.ini";
    ASSERT_TRUE(KxTest_WriteFile(
        ini, QString("[FrmVqr_Connect]\r\nSerialCom=%1\r\nSerialConn=%2\r\nSerialRecv=%3\r\n")
                 .arg(port)
                 .arg(conn ? "TRUE" : "FALSE")
                 .arg(recv ? "TRUE" : "FALSE")
                 .toUtf8()));
  }
  // Starts the reader, connects to the port its settings select with the connection strip's key
  // and gives the main window the keys again; the main window's id, empty when it did not show.
  // The connect click disables the connect button while it checks, so the focus is then on the
  // date check box.
  QString StartAndConnectByKeys() {
    if (!StartReader()) return QString();
    const QString win = MainWindow();
    if (win.isEmpty()) return win;
    Focus(win);
    Keys({"alt+c"});
    // The check takes a second, more on a busy machine.
    KxTest_Process(4000);
    Focus(win);
    return win;
  }
  // Focuses the one visible window of that exact title (a message box) and types the key; the
  // boxes take "y", "n" (the buttons' mnemonics), Escape and Return.
  void AnswerBox(const QString& title, const QString& key) {
    const QString id = Run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"})
                           .section('\n', 0, 0);
    ASSERT_FALSE(id.isEmpty()) << title.toStdString();
    Run("xdotool", {"windowfocus", "--sync", id});
    KxTest_Process(200);
    Keys({key});
  }
  int Windows(const QString& title) {
    return Run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"})
        .split('\n', Qt::SkipEmptyParts)
        .size();
  }
  QString Modified() const { return "^\\*Zephrix Reader: "; }
  // The values of a CSV column, as the export writes them.
  static QList<double> CsvValues(const QString& csv, int column) {
    QList<double> values;
    const QStringList lines = csv.split("\r\n", Qt::SkipEmptyParts);
    for (int i = 1; i < lines.size(); ++i) {
      const QStringList f = lines[i].split(';');
      if (column >= 0 && column < f.size())
        values << QString(f[column]).remove('"').replace(',', '.').toDouble();
    }
    return values;
  }
  static int Column(const QString& csv, const QString& title) {
    const QStringList head = csv.section("\r\n", 0, 0).split(';');
    for (int i = 0; i < head.size(); ++i)
      if (QString(head[i]).remove('"') == title) return i;
    return -1;
  }
  // The "Y" values of a data file's rows in order, through its XML form.
  QList<double> DatValues(const QString& dat) const {
    const QString xml = dat + ".xml";
    QProcess conv;
    conv.start(QStringLiteral(KX_DATCONV_EXE), {dat, xml});
    if (!conv.waitForFinished(30000) || conv.exitCode() != 0) return {};
    QList<double> values;
    const QString text = QString::fromUtf8(KxTest_ReadFile(xml));
    static const QRegularExpression y(" Y=\"([^\"]+)\"");
    for (auto it = y.globalMatch(text); it.hasNext();) values << it.next().captured(1).toDouble();
    return values;
  }
  // The dates (yyyyMMdd) of a data file's rows in order, through its XML form.
  QStringList DatDates(const QString& dat) const {
    const QString xml = dat + ".dates.xml";
    QProcess conv;
    conv.start(QStringLiteral(KX_DATCONV_EXE), {dat, xml});
    if (!conv.waitForFinished(30000) || conv.exitCode() != 0) return {};
    QStringList dates;
    const QString text = QString::fromUtf8(KxTest_ReadFile(xml));
    static const QRegularExpression dt(" DT=\"([0-9]{8})");
    for (auto it = dt.globalMatch(text); it.hasNext();) dates << it.next().captured(1);
    return dates;
  }
  // Save As with the name typed into the file dialog; true once the file is written.
  bool SaveAs(const QString& win, const QString& dat) {
    Focus(win);
    Keys({"ctrl+a"});
    if (!WaitForWindowNamed("Save|Export")) return false;
    KxTest_Process(500);
    Type(dat);
    Keys({"Return"});
    return KxTest_WaitFor([&] { return QFileInfo(dat).size() > 0; }, 15000);
  }
  // Whether datconv reads the data file (and writes its XML form) without an error.
  bool DatLoads(const QString& dat) const {
    QProcess conv;
    conv.start(QStringLiteral(KX_DATCONV_EXE), {dat, dat + ".check.xml"});
    return conv.waitForFinished(30000) && conv.exitStatus() == QProcess::NormalExit &&
           conv.exitCode() == 0;
  }
  // The recorded values are consecutive frames of the simulator, in order.
  static void ExpectConsecutiveFrames(const QList<double>& values) {
    ASSERT_GE(values.size(), 3);
    int start = -1;
    for (int k = 0; k < 2000 && start < 0; ++k)
      if (std::fabs(KxSim_Reading(k, 1, 1, 0).Value - values[0]) < 0.006 &&
          std::fabs(KxSim_Reading(k + 1, 1, 1, 0).Value - values[1]) < 0.006)
        start = k;
    ASSERT_GE(start, 0) << values[0];
    for (int i = 0; i < values.size(); ++i)
      EXPECT_NEAR(values[i], KxSim_Reading(start + i, 1, 1, 0).Value, 0.006) << "row " << i;
  }
};

TEST_F(E2E, ConnectRecordSaveExportCloseAndRestart) {
  const int port = StartSim({"--rate", "4", "--length", "13"});
  ASSERT_GT(port, 0);
  // A first start with the empty HOME; then the simulator's port is the one the panel selects,
  // so that no serial port of the machine is touched.
  FirstStart();
  EXPECT_TRUE(Ini().contains("[FrmKxMain]"));
  SeedPanel(port, false, false);
  ASSERT_TRUE(StartReader());
  const QString win = MainWindow();
  ASSERT_FALSE(win.isEmpty()) << QString::fromLocal8Bit(Reader.readAll()).toStdString();
  Screenshot("e2e_started");
  Focus(win);

  // Connect (the port is preselected), then switch recording on: the connect click disables
  // the connect button while it checks, so the focus moves on to the date check box; the record
  // button is the one before it.
  Keys({"alt+c"});
  KxTest_Process(2500);
  Keys({"shift+Tab", "space"});
  ASSERT_TRUE(WaitForWindowNamed(Modified(), 30000)) << "recording";
  KxTest_Process(3000);  // readings, four a second
  Screenshot("e2e_recording");
  Keys({"space"});  // recording off
  KxTest_Process(500);

  // Save As: the file dialog takes the full name.
  const QString dat = Home.path() + "/run.dat";
  Keys({"ctrl+a"});
  ASSERT_TRUE(FocusWindowNamed("Save|Export"));
  KxTest_Process(500);
  Type(dat);
  Keys({"Return"});
  ASSERT_TRUE(KxTest_WaitFor([&] { return QFileInfo(dat).size() > 0; }, 15000));
  KxTest_Process(500);

  // Export CSV: the export window proposes the data file's name with ".csv"; its Export button.
  const QString csvFile = Home.path() + "/run.csv";
  Focus(win);
  Keys({"ctrl+e"});
  ASSERT_TRUE(FocusWindowNamed("xport"));
  KxTest_Process(500);
  Keys({"alt+x"});
  ASSERT_TRUE(KxTest_WaitFor([&] { return QFileInfo(csvFile).size() > 0; }, 15000));
  KxTest_Process(1500);

  ASSERT_TRUE(EndReader());
  EXPECT_EQ(Reader.exitCode(), 0);

  // The exported rows are consecutive frames of the instrument, oldest first.
  const QString csv = QString::fromUtf8(KxTest_ReadFile(csvFile));
  const QList<double> values = CsvValues(csv, Column(csv, "Wind"));
  ExpectConsecutiveFrames(values);
  // The data file holds the same rows in the same order.
  const QList<double> stored = DatValues(dat);
  ASSERT_EQ(stored.size(), values.size());
  for (int i = 0; i < values.size(); ++i) EXPECT_NEAR(stored[i], values[i], 0.006) << i;

  // Settings and log as the program wrote them.
  const QString ini = Ini();
  EXPECT_TRUE(ini.contains("[FrmKxMain]")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("SkinIdx=")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("[FrmVqr_Connect]"));
  EXPECT_TRUE(ini.contains(QString("SerialCom=%1").arg(port))) << ini.toStdString();
  EXPECT_TRUE(ini.contains("SerialConn=TRUE"));
  EXPECT_TRUE(ini.contains("[FrmDxChart_1]"));
  const QString log = Log();
  EXPECT_TRUE(log.contains("FrmKxMain in FoCre"));
  EXPECT_TRUE(log.contains("FrmKxMain In FormShow"));
  EXPECT_TRUE(log.contains("FrmVqr_Connect In RestorePlacement"));
  EXPECT_FALSE(FileWithSuffix(".pos").isEmpty());

  // Second start: the panel reconnects to the stored port and the window comes up as it was.
  ASSERT_TRUE(StartReader());
  const QString win2 = MainWindow();
  ASSERT_FALSE(win2.isEmpty());
  Screenshot("e2e_restarted");
  ASSERT_TRUE(EndReader());
  const QString log2 = Log();
  EXPECT_TRUE(log2.contains(QString("Last COM port %1 selected").arg(port))) << log2.toStdString();
  EXPECT_TRUE(log2.contains("After set new SkinName: Vantaro"));
}

// A settings file edited by hand, a maximized main window and chart settings whose tab is never
// opened: a start and the File menu's Exit keep all of it, the untouched lines byte for byte,
// booleans spelt "Y" and "no" too.
TEST_F(E2E, HandEditedSettingsSurviveAStartAndExit) {
  FirstStart();
  const QString iniFile = FileWithSuffix(".ini");
  // 2:30 as the program writes it.
  const QByteArray dtInt =
      QString::number(150.0 / 86400.0, 'g', QLocale::FloatingPointShortest).toLatin1();
  const QByteArray kept =
      "; Edited by hand\r\n"
      "[FrmKxMain]\r\n"
      "Left=10\r\n"
      "Top=20\r\n"
      "Width=900\r\n"
      "Height=650\r\n"
      "WindowState=2\r\n"
      "this line is no entry\r\n"
      "Owner=M\xfcller\r\n"
      "cxCheckBoxDate_Use_Checked=Y\r\n";
  const QByteArray chart =
      "[FrmDxChart_1]\r\n"
      "cxSpinEditAverage_Value=7\r\n"
      "cxCheckBoxSeries2_Checked=no\r\n"
      "DtInt=" +
      dtInt + "\r\n";
  const QByteArray notes = "[Notes\r\nKeep=1\r\n";
  ASSERT_TRUE(KxTest_WriteFile(iniFile, kept + chart + notes));

  ASSERT_TRUE(StartReader());
  const QString win = MainWindow();
  ASSERT_FALSE(win.isEmpty()) << QString::fromLocal8Bit(Reader.readAll()).toStdString();
  Screenshot("e2e_maximized");
  Focus(win);
  Keys({"alt+f"});
  KxTest_Process(500);
  Keys({"x"});
  ASSERT_TRUE(KxTest_WaitFor([&] { return Reader.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(Reader.exitCode(), 0);

  const QByteArray ini = KxTest_ReadFile(iniFile);
  EXPECT_TRUE(ini.startsWith(kept)) << ini.toStdString();
  EXPECT_TRUE(ini.contains(notes)) << ini.toStdString();
  for (const QByteArray& line : chart.split('\n'))
    EXPECT_TRUE(ini.contains(line)) << line.toStdString() << "\n" << ini.toStdString();
  const QString log = Log();
  EXPECT_TRUE(log.contains("DmKxBasic Before UserExit")) << log.toStdString();
  EXPECT_TRUE(log.contains("FrmDxTable_1 In Create"));
  EXPECT_TRUE(log.contains("FrmDxChart_1 In RestorePlacement"));
  EXPECT_FALSE(log.contains("FrmKxMain In RestorePlacement"));
}

TEST_F(E2E, WindowNamesAreTheCaptionsAndNoToTheCloseQuestionEnds) {
  const QString caption = QStringLiteral("Zephrix Reader: (Version " KX_APP_VERSION ")");
  const auto windowsNamed = [&](const QString& pattern) {
    return Run("xdotool", {"search", "--onlyvisible", "--name", pattern})
        .split('\n', Qt::SkipEmptyParts);
  };
  const auto nameOf = [&](const QString& id) { return Run("xdotool", {"getwindowname", id}); };

  // The splash screen and the main window carry the same caption, and nothing after it.
  ASSERT_TRUE(StartReader());
  QStringList first;
  ASSERT_TRUE(KxTest_WaitFor([&] { return !(first = windowsNamed("Zephrix")).isEmpty(); }, 30000))
      << QString::fromLocal8Bit(Reader.readAll()).toStdString();
  for (const QString& id : first) EXPECT_EQ(nameOf(id), caption);
  const QString main = MainWindow();
  ASSERT_FALSE(main.isEmpty());
  EXPECT_EQ(nameOf(main), caption);
  ASSERT_TRUE(EndReader());

  // Recording marks the document modified: the caption gets its star.
  const int port = StartSim({"--rate", "4", "--length", "13"});
  ASSERT_GT(port, 0);
  SeedPanel(port, true, true);
  ASSERT_TRUE(StartReader());
  QStringList modified;
  ASSERT_TRUE(
      KxTest_WaitFor([&] { return !(modified = windowsNamed("^\\*Zephrix")).isEmpty(); }, 30000));
  EXPECT_EQ(nameOf(modified.first()), "*" + caption);

  // Closing asks about the unsaved readings in a box named by its caption alone.
  ::kill(static_cast<pid_t>(Reader.processId()), SIGTERM);
  ASSERT_TRUE(WaitForWindowNamed("^Confirm"));
  const QStringList box = windowsNamed("^Confirm");
  ASSERT_EQ(box.size(), 1);
  EXPECT_EQ(nameOf(box.first()), "Confirm");
  Screenshot("e2e_close_question");
  Run("xdotool", {"windowfocus", "--sync", box.first()});
  // No: the program ends without saving (the answer comes after the close handlers began).
  Keys({"n"});
  ASSERT_TRUE(ReaderEnds(30000));
  EXPECT_EQ(Reader.exitCode(), 0);
}

TEST_F(E2E, UnpluggedWhileRecordingKeepsEveryRowAndStaysUsable) {
  // Start connected and recording, as stored by an earlier run.
  const int port = StartSim({"--rate", "4", "--length", "13"});
  ASSERT_GT(port, 0);
  FirstStart();
  SeedPanel(port, true, true);

  ASSERT_TRUE(StartReader());
  const QString win = MainWindow();
  ASSERT_FALSE(win.isEmpty());
  ASSERT_TRUE(WaitForWindowNamed(Modified(), 30000)) << "recording";
  KxTest_Process(4000);  // readings, four a second
  // Unplug: the simulator ends and its port vanishes; the program says so in a message box.
  const int windows = VisibleWindows();
  Sim.terminate();
  ASSERT_TRUE(Sim.waitForFinished(10000));
  EXPECT_TRUE(KxTest_WaitFor([&] { return VisibleWindows() > windows; }, 20000));
  KxTest_Process(500);
  Screenshot("e2e_unplugged");
  EXPECT_EQ(Reader.state(), QProcess::Running);
  AnswerBox("Error", "Return");
  EXPECT_TRUE(KxTest_WaitFor([&] { return VisibleWindows() == windows; }, 10000));

  // Still usable: Save As writes every recorded row.
  const QString dat = Home.path() + "/unplugged.dat";
  ASSERT_TRUE(SaveAs(win, dat));
  ASSERT_TRUE(EndReader());
  EXPECT_EQ(Reader.exitCode(), 0);

  // Every row recorded before the unplug is in the file: consecutive frames, none missing.
  const QList<double> stored = DatValues(dat);
  EXPECT_GE(stored.size(), 10);
  ExpectConsecutiveFrames(stored);
}

// Exit with an unnamed recording, Yes, and Escape in the Save-As dialog: the program stays open.
// New (Ctrl+W) and Yes then save the recording under the name that dialog had proposed and go on
// with a new, empty data file of their own, never loading the recording back as the new file.
TEST_F(E2E, NewAfterASaveCancelledOnExitCreatesAnEmptyFileOfItsOwn) {
  const int port = StartSim({"--rate", "4", "--length", "13"});
  ASSERT_GT(port, 0);
  FirstStart();
  SeedPanel(port, true, true);
  const QString docs = Home.path() + "/Documents/Vantaro/ZpxReader/";
  ASSERT_TRUE(StartReader());
  const QString win = MainWindow();
  ASSERT_FALSE(win.isEmpty());
  ASSERT_TRUE(WaitForWindowNamed(Modified(), 30000)) << "recording";
  KxTest_Process(2000);  // readings, four a second

  Focus(win);
  Keys({"ctrl+x"});
  ASSERT_TRUE(WaitForWindowNamed("^Confirm$"));
  AnswerBox("Confirm", "y");
  ASSERT_TRUE(FocusWindowNamed("Save"));
  KxTest_Process(500);
  Screenshot("e2e_exit_save_dialog");
  Keys({"Escape"});
  ASSERT_TRUE(WindowGone("Save"));
  KxTest_Process(1000);
  ASSERT_EQ(Reader.state(), QProcess::Running) << "a cancelled save keeps the program open";
  EXPECT_FALSE(QFileInfo::exists(docs + "NewFile1.dat"));

  Focus(win);
  Keys({"ctrl+w"});
  ASSERT_TRUE(WaitForWindowNamed("^Confirm$"));
  AnswerBox("Confirm", "y");
  ASSERT_TRUE(KxTest_WaitFor([&] { return QFileInfo::exists(docs + "NewFile2.dat"); }, 15000));
  KxTest_Process(1000);
  Screenshot("e2e_new_after_cancel");
  EXPECT_EQ(Reader.state(), QProcess::Running);

  // The recording is in the file the Save-As dialog had proposed (frames of the simulator in
  // order; a busy machine may show only the newest of several), the new file is empty.
  const QList<double> recorded = DatValues(docs + "NewFile1.dat");
  ASSERT_GE(recorded.size(), 3);
  int frame = -1;
  for (const double v : recorded) {
    int k = frame + 1;
    while (k < frame + 2000 && std::fabs(KxSim_Reading(k, 1, 1, 0).Value - v) >= 0.006) ++k;
    ASSERT_LT(k, frame + 2000) << v;
    frame = k;
  }
  ASSERT_TRUE(DatLoads(docs + "NewFile2.dat"));
  EXPECT_TRUE(DatValues(docs + "NewFile2.dat").isEmpty());
  EXPECT_FALSE(QFileInfo::exists(docs + "NewFile3.dat"));
}

// ---- closing: the save question as a real message box, on each way a close comes ----

enum class TClosePath { Exit, Term, Int, Hup };
enum class TAnswer { Yes, No, Cancel };
struct TCloseCase {
  TClosePath Path;
  TAnswer Answer;
};

std::string CaseName(const ::testing::TestParamInfo<TCloseCase>& info) {
  static const char* paths[] = {"Exit", "Sigterm", "Sigint", "Sighup"};
  static const char* answers[] = {"Yes", "No", "Cancel"};
  return std::string(paths[int(info.param.Path)]) + answers[int(info.param.Answer)];
}

struct E2EClose : E2E, ::testing::WithParamInterface<TCloseCase> {
  void Close(TClosePath path, const QString& win) {
    if (path == TClosePath::Exit) {
      Focus(win);
      Keys({"ctrl+x"});
      return;
    }
    const int sig = path == TClosePath::Term ? SIGTERM : path == TClosePath::Int ? SIGINT : SIGHUP;
    ::kill(static_cast<pid_t>(Reader.processId()), sig);
  }
  // The one data file File > New created in the documents folder.
  QString NewFile() const {
    const QString dir = Home.path() + "/Documents/Vantaro/ZpxReader";
    const QStringList f = QDir(dir).entryList({"NewFile*.dat"}, QDir::Files);
    return f.size() == 1 ? dir + "/" + f.first() : QString();
  }
};

// Recording (the document modified), then the close; the save question is answered by its keys.
// Yes and No end the program at once with its settings written and the port free for the next
// run; Cancel keeps it running, and a later Exit still ends it. A second signal while the
// question is open changes nothing.
TEST_P(E2EClose, SaveQuestionThenTheProgramEndsOrStays) {
  const TCloseCase c = GetParam();
  const int port = StartSim({"--rate", "4", "--length", "13"});
  ASSERT_GT(port, 0);
  SeedIni(port, true, true);
  ASSERT_TRUE(StartReader());
  const QString win = MainWindow();
  ASSERT_FALSE(win.isEmpty()) << QString::fromLocal8Bit(Reader.readAll()).toStdString();
  ASSERT_TRUE(WaitForWindowNamed(Modified(), 30000)) << "recording";
  if (c.Answer == TAnswer::Yes) {
    // A named document: File > New, not saving the readings so far, then more readings.
    Focus(win);
    Keys({"ctrl+w"});
    ASSERT_TRUE(WaitForWindowNamed("^Confirm$"));
    AnswerBox("Confirm", "n");
    ASSERT_TRUE(KxTest_WaitFor([&] { return !NewFile().isEmpty(); }, 15000));
    KxTest_Process(1000);
    ASSERT_TRUE(WaitForWindowNamed(Modified(), 15000));
  }
  KxTest_Process(500);
  Close(c.Path, win);
  ASSERT_TRUE(WaitForWindowNamed("^Confirm$")) << "the save question";
  if (c.Path != TClosePath::Exit) {
    Close(c.Path, win);  // once more while it is open
    KxTest_Process(1000);
    EXPECT_EQ(Reader.state(), QProcess::Running);
    EXPECT_EQ(Windows("Confirm"), 1);
  }
  AnswerBox("Confirm", c.Answer == TAnswer::Yes ? "y" : c.Answer == TAnswer::No ? "n" : "Escape");
  if (c.Answer == TAnswer::Cancel) {
    ASSERT_TRUE(WindowGone("^Confirm$"));
    KxTest_Process(1500);
    ASSERT_EQ(Reader.state(), QProcess::Running);
    EXPECT_FALSE(MainWindow().isEmpty());
    // A later Exit, answered No, ends it.
    Focus(win);
    Keys({"ctrl+x"});
    ASSERT_TRUE(WaitForWindowNamed("^Confirm$"));
    AnswerBox("Confirm", "n");
  }
  ASSERT_TRUE(ReaderEnds(10000)) << "the program ends";
  EXPECT_EQ(Reader.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Reader.exitCode(), 0) << QString::fromLocal8Bit(Reader.readAll()).toStdString();
  const QString ini = Ini();
  EXPECT_TRUE(ini.contains("[FrmKxMain]")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("SerialConn=TRUE")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("SerialRecv=TRUE")) << ini.toStdString();
  EXPECT_TRUE(Log().contains("In EvFormCloseQuery"));
  if (c.Answer == TAnswer::Yes) {
    EXPECT_GE(DatValues(NewFile()).size(), 2) << "saved";
  }
  if (c.Answer == TAnswer::Cancel) return;

  // The port is free: the next run connects to the same instrument and records again.
  ASSERT_TRUE(StartReader());
  ASSERT_FALSE(MainWindow().isEmpty());
  EXPECT_TRUE(WaitForWindowNamed(Modified(), 30000)) << "readings in the second run";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, E2EClose,
    ::testing::Values(
        TCloseCase{TClosePath::Exit, TAnswer::Yes}, TCloseCase{TClosePath::Exit, TAnswer::No},
        TCloseCase{TClosePath::Exit, TAnswer::Cancel}, TCloseCase{TClosePath::Term, TAnswer::Yes},
        TCloseCase{TClosePath::Term, TAnswer::No}, TCloseCase{TClosePath::Term, TAnswer::Cancel},
        TCloseCase{TClosePath::Int, TAnswer::Yes}, TCloseCase{TClosePath::Int, TAnswer::No},
        TCloseCase{TClosePath::Int, TAnswer::Cancel}, TCloseCase{TClosePath::Hup, TAnswer::Yes},
        TCloseCase{TClosePath::Hup, TAnswer::No}, TCloseCase{TClosePath::Hup, TAnswer::Cancel}),
    CaseName);

// Recording, the instrument is unplugged and plugged in again, and the program gets SIGTERM
// while the re-connect question is open: the save question comes on top, and once it is
// answered the program ends; the re-connect question goes with it and the port stays closed.
TEST_F(E2E, SignalWhileTheReconnectQuestionIsOpenEndsWithThePortClosed) {
  const int port = StartSim({"--rate", "4", "--length", "13"});
  ASSERT_GT(port, 0);
  SeedIni(port, true, true);
  ASSERT_TRUE(StartReader());
  ASSERT_FALSE(MainWindow().isEmpty());
  ASSERT_TRUE(WaitForWindowNamed(Modified(), 30000)) << "recording";
  Sim.terminate();
  ASSERT_TRUE(Sim.waitForFinished(10000));
  ASSERT_TRUE(WaitForWindowNamed("^Error$", 20000)) << "the removal box";
  AnswerBox("Error", "Return");
  ASSERT_TRUE(WindowGone("^Error$"));
  ASSERT_EQ(StartSim({"--port", QString::number(port), "--rate", "4", "--length", "13"}), port);
  ASSERT_TRUE(WaitForWindowNamed("^Confirm$", 20000)) << "the re-connect question";
  const QStringList before =
      Run("xdotool", {"search", "--onlyvisible", "--name", "^Confirm$"}).split('\n');
  ::kill(static_cast<pid_t>(Reader.processId()), SIGTERM);
  QString save;
  ASSERT_TRUE(KxTest_WaitFor(
      [&] {
        for (const QString& id :
             Run("xdotool", {"search", "--onlyvisible", "--name", "^Confirm$"}).split('\n'))
          if (!id.isEmpty() && !before.contains(id)) save = id;
        return !save.isEmpty();
      },
      15000))
      << "the save question";
  Run("xdotool", {"windowfocus", "--sync", save});
  KxTest_Process(200);
  Keys({"n"});
  ASSERT_TRUE(ReaderEnds(10000)) << "the program ends";
  EXPECT_EQ(Reader.exitCode(), 0);
  const QString ini = Ini();
  EXPECT_TRUE(ini.contains("[FrmKxMain]")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("SerialConn=FALSE")) << "nothing opened the port";
}

// The whole program stands still twice for 3 s (SIGSTOP, SIGCONT) while the instrument sends 4
// frames a second: what piled up meanwhile arrives at once and is recorded frame by frame.
// Nothing is invented, nothing doubled, nothing lost: the data file holds consecutive frames.
TEST_F(E2E, SuspendedTwiceWhileRecordingEveryFrameIsRecordedOnce) {
  FirstStart();
  for (const char* length : {"12", "13"}) {
    SCOPED_TRACE(length);
    const int port = StartSim({"--rate", "4", "--length", length});
    ASSERT_GT(port, 0);
    SeedPanel(port, true, true);
    ASSERT_TRUE(StartReader());
    const QString win = MainWindow();
    ASSERT_FALSE(win.isEmpty());
    ASSERT_TRUE(WaitForWindowNamed(Modified(), 30000)) << "recording";
    KxTest_Process(3000);
    const auto pid = static_cast<pid_t>(Reader.processId());
    for (int i = 0; i < 2; ++i) {
      ::kill(pid, SIGSTOP);
      KxTest_Process(3000);
      ::kill(pid, SIGCONT);
      KxTest_Process(2500);
    }
    // Unplugged, so that nothing more is recorded, and saved.
    const int windows = VisibleWindows();
    Sim.terminate();
    ASSERT_TRUE(Sim.waitForFinished(10000));
    ASSERT_TRUE(WaitForWindowNamed("^Error$", 20000)) << "the removal box";
    AnswerBox("Error", "Return");
    ASSERT_TRUE(KxTest_WaitFor([&] { return VisibleWindows() == windows; }, 10000));
    const QString dat = Home.path() + "/suspended" + length + ".dat";
    ASSERT_TRUE(SaveAs(win, dat));
    ASSERT_TRUE(EndReader());
    EXPECT_EQ(Reader.exitCode(), 0);
    const QList<double> stored = DatValues(dat);
    EXPECT_GE(stored.size(), 40) << "about 13 s of readings at 4 a second";
    ExpectConsecutiveFrames(stored);
  }
}

// The adapter is plugged in as the program starts: its port appears a moment after the start,
// or while the splash screen shows. The program connects and records as its settings say,
// without a box, and the settings keep the port. On a busy machine the port may come only after
// the start is over; then the program may ask as for any arrival, and a Cancel keeps the settings.
TEST_F(E2E, APortAppearingAsTheProgramStartsIsConnectedAsTheSettingsSay) {
  FirstStart();
  const int port = 42;  // free in the test's own port folder
  for (const bool atSplash : {false, true}) {
    SCOPED_TRACE(atSplash ? "while the splash shows" : "0.3 s after the start");
    SeedPanel(port, true, true);
    ASSERT_TRUE(StartReader());
    if (atSplash) {
      ASSERT_TRUE(KxTest_WaitFor([&] { return SplashShown(); }, 60000));
    } else {
      KxTest_Process(300);
    }
    ASSERT_EQ(StartSim({"--port", QString::number(port), "--rate", "4", "--length", "13"}), port);
    // The start lasts at least as long as the splash shows.
    const bool starting = SplashShown();
    bool asked = false;
    ASSERT_TRUE(KxTest_WaitFor(
        [&] {
          asked = Windows("Confirm") > 0;
          return asked || WindowShown(Modified());
        },
        30000))
        << "neither recording nor a question";
    if (asked) {
      EXPECT_FALSE(starting) << "a question while the program started";
      AnswerBox("Confirm", "Escape");
      ASSERT_TRUE(KxTest_WaitFor([&] { return Windows("Confirm") == 0; }, 10000));
    } else {
      EXPECT_EQ(Windows("Information") + Windows("Error"), 0);
    }
    // Closed, not saving the readings.
    ::kill(static_cast<pid_t>(Reader.processId()), SIGTERM);
    if (!asked) {
      ASSERT_TRUE(WaitForWindowNamed("^Confirm$"));
      AnswerBox("Confirm", "n");
    }
    ASSERT_TRUE(ReaderEnds(30000));
    Sim.terminate();
    ASSERT_TRUE(Sim.waitForFinished(10000));
    const QString ini = Ini();
    for (const QString& line : {QString("SerialCom=%1").arg(port), QString("SerialConn=TRUE"),
                                QString("SerialRecv=TRUE")})
      EXPECT_TRUE(ini.contains(line)) << line.toStdString() << "\n" << ini.toStdString();
  }
}

// A start while the adapter is unplugged: the settings keep its port and the wish to connect and
// record, and the list's entry, for the next start.
TEST_F(E2E, AStartWithoutTheAdapterKeepsItsPortInTheSettings) {
  FirstStart();
  const int port = 42;  // no such port in the test's own port folder
  SeedPanel(port, true, true);
  QString ini = Ini();
  ini.replace("SerialRecv=TRUE\r\n", "SerialRecv=TRUE\r\ncxComboBoxCOM_ItemIndex=0\r\n");
  ASSERT_TRUE(KxTest_WriteFile(FileWithSuffix(".ini"), ini.toUtf8()));
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(StartReader());
    ASSERT_FALSE(MainWindow().isEmpty());
    KxTest_Process(3000);
    ASSERT_TRUE(EndReader());
    EXPECT_EQ(Reader.exitCode(), 0);
    ini = Ini();
    for (const QString& line : {QString("SerialCom=%1").arg(port), QString("SerialConn=TRUE"),
                                QString("SerialRecv=TRUE"), QString("cxComboBoxCOM_ItemIndex=0")})
      EXPECT_TRUE(ini.contains(line)) << line.toStdString() << "\n" << ini.toStdString();
  }
}

// A second program started while the first one records on the port: its own connect fails, and
// its end leaves the wish to connect in the settings.
TEST_F(E2E, ASecondProgramWhosePortIsTakenKeepsTheWishToConnect) {
  const int port = StartSim({"--rate", "4", "--length", "13"});
  ASSERT_GT(port, 0);
  FirstStart();
  SeedPanel(port, true, true);
  ASSERT_TRUE(StartReader());
  ASSERT_FALSE(MainWindow().isEmpty());
  ASSERT_TRUE(WaitForWindowNamed(Modified(), 30000)) << "the first one records";
  QProcess second;
  second.setProcessEnvironment(Env());
  second.setProcessChannelMode(QProcess::MergedChannels);
  second.start(QStringLiteral(KX_READER_EXE), {});
  ASSERT_TRUE(second.waitForStarted(10000));
  // Both windows show; the second one's start is over.
  ASSERT_TRUE(KxTest_WaitFor(
      [&] {
        return Run("xdotool", {"search", "--onlyvisible", "--name", "^\\*?Zephrix Reader: "})
                   .split('\n', Qt::SkipEmptyParts)
                   .size() >= 2;
      },
      30000));
  KxTest_Process(5000);
  Screenshot("e2e_second_program");
  ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
  ASSERT_TRUE(second.waitForFinished(30000)) << "nothing recorded, nothing to ask";
  EXPECT_EQ(second.exitCode(), 0);
  const QString ini = Ini();
  EXPECT_TRUE(ini.contains("SerialConn=TRUE")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("SerialRecv=TRUE")) << ini.toStdString();
  const QString log = Log();
  EXPECT_TRUE(log.contains(QString("COM%1 could not be opened: Device or resource busy").arg(port)))
      << log.toStdString();
}

// The overwrite date typed as a user types it, with the program's real message box: an
// impossible date is refused in a box, the corrected one is taken when Tab leaves the edit, and
// it is the date the settings keep.
TEST_F(E2E, OverwriteDateTypedRefusedInABoxThenTakenWithTab) {
  const int port = StartSim({"--rate", "4", "--length", "13"});
  ASSERT_GT(port, 0);
  FirstStart();
  SeedPanel(port, false, false);
  const QString win = StartAndConnectByKeys();
  ASSERT_FALSE(win.isEmpty());
  // On the date check box; the date edit is the next stop.
  Keys({"space", "Tab"});
  const int windows = VisibleWindows();
  Type("31 Feb 2026");
  Keys({"Return"});
  ASSERT_TRUE(WaitForWindowNamed("^Error$"));
  KxTest_Process(300);
  Screenshot("e2e_date_refused");
  EXPECT_EQ(VisibleWindows(), windows + 1);
  AnswerBox("Error", "Return");
  ASSERT_TRUE(WindowGone("^Error$"));
  KxTest_Process(500);
  EXPECT_EQ(VisibleWindows(), windows) << "one box, answered once";
  // Back in the edit, empty again as no date was in force (the keyboard back to the main window,
  // which a window manager would do): typed into, and Tab moves on.
  Focus(win);
  Type("14 Jul 2025");
  Keys({"Tab"});
  KxTest_Process(500);
  EXPECT_EQ(VisibleWindows(), windows) << "a taken date shows no box";
  ASSERT_TRUE(EndReader());
  EXPECT_EQ(Reader.exitCode(), 0);
  const QString ini = Ini();
  EXPECT_TRUE(ini.contains("UseDT=14 Jul 2025")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("cxCheckBoxDate_Use_Checked=TRUE")) << ini.toStdString();
}

// A date in force (1 Dec 2026) and an impossible one typed over it: after the real box's OK the
// edit shows the date in force again, which is the date the readings are stamped with, before
// and after the refusal.
TEST_F(E2E, ARefusedOverwriteDateLeavesTheDateInForceShown) {
  const int port = StartSim({"--rate", "4", "--length", "13"});
  ASSERT_GT(port, 0);
  FirstStart();
  SeedPanel(port, false, false);
  const QString iniFile = FileWithSuffix(".ini");
  QString seeded = QString::fromUtf8(KxTest_ReadFile(iniFile));
  seeded.replace(QRegularExpression("\\nUseDT=[^\\r\\n]*"), "\nUseDT=1 Dec 2026");
  seeded.replace("cxCheckBoxDate_Use_Checked=FALSE", "cxCheckBoxDate_Use_Checked=TRUE");
  const QRegularExpression inForce("\\nUseDT=1 Dec 2026\\r?\\n");
  ASSERT_TRUE(seeded.contains(inForce)) << seeded.toStdString();
  ASSERT_TRUE(KxTest_WriteFile(iniFile, seeded.toUtf8()));
  const QString win = StartAndConnectByKeys();
  ASSERT_FALSE(win.isEmpty());
  // Record, the stop before the date check box.
  Keys({"shift+Tab", "space"});
  ASSERT_TRUE(WaitForWindowNamed(Modified(), 30000)) << "recording";
  // Into the date edit (Tab selects its text), the impossible date, Return.
  Keys({"Tab", "Tab"});
  Type("31 Feb 2026");
  Keys({"Return"});
  ASSERT_TRUE(WaitForWindowNamed("^Error$"));
  KxTest_Process(300);
  Screenshot("e2e_date_refused_in_force");
  AnswerBox("Error", "Return");
  ASSERT_TRUE(WindowGone("^Error$"));
  // What the edit shows, copied out of it.
  Focus(win);
  Keys({"ctrl+a", "ctrl+c"});
  QProcess clip;
  clip.setProcessEnvironment(Env());
  clip.start(QStringLiteral(KX_XCLIP_EXE), {});
  ASSERT_TRUE(clip.waitForFinished(15000));
  EXPECT_EQ(QString::fromUtf8(clip.readAllStandardOutput()), "1 Dec 2026");
  KxTest_Process(2000);  // readings after the refusal

  // Closed with the readings saved.
  const QString dat = Home.path() + "/refused.dat";
  ::kill(static_cast<pid_t>(Reader.processId()), SIGTERM);
  ASSERT_TRUE(WaitForWindowNamed("^Confirm$"));
  AnswerBox("Confirm", "y");
  ASSERT_TRUE(FocusWindowNamed("Save"));
  KxTest_Process(500);
  Type(dat);
  Keys({"Return"});
  ASSERT_TRUE(ReaderEnds(30000));
  EXPECT_EQ(Reader.exitCode(), 0);
  const QStringList dates = DatDates(dat);
  EXPECT_GE(dates.size(), 8);
  for (const QString& d : dates) EXPECT_EQ(d, "20261201");
  EXPECT_TRUE(Ini().contains(inForce)) << Ini().toStdString();
}

// The data table by keyboard, with the program's own boxes: Tab from the tab bar reaches "Clear
// table", whose warning box answered No keeps the recording; from the grid Tab goes on to the
// navigator (its delete asks first), Shift+Tab comes back through the grid and the filter row to
// the button, and Yes empties the table: the file saved then holds no row.
TEST_F(E2E, ClearTableByKeyboardAskedInItsWarningBox) {
  const int port = StartSim({"--rate", "4", "--length", "13"});
  ASSERT_GT(port, 0);
  FirstStart();
  SeedPanel(port, true, true);
  ASSERT_TRUE(StartReader());
  const QString win = MainWindow();
  ASSERT_FALSE(win.isEmpty()) << QString::fromLocal8Bit(Reader.readAll()).toStdString();
  ASSERT_TRUE(WaitForWindowNamed(Modified(), 30000)) << "recording";
  KxTest_Process(3000);  // more readings
  // The date check box has the keyboard; the record button is the one before it.
  Focus(win);
  Keys({"shift+Tab", "space"});  // recording off
  KxTest_Process(1000);
  // From the check box through the date edit to the tab bar, the table's tab, its first button.
  Keys({"Tab", "Tab", "Tab", "Right", "Tab", "space"});
  ASSERT_TRUE(WaitForWindowNamed("^Warning$")) << "the clear question";
  KxTest_Process(300);
  Screenshot("e2e_table_clear_question");
  AnswerBox("Warning", "n");
  ASSERT_TRUE(WindowGone("^Warning$"));
  KxTest_Process(500);
  const QString kept = Home.path() + "/kept.dat";
  Focus(win);
  Keys({"ctrl+a"});
  ASSERT_TRUE(FocusWindowNamed("Save"));
  KxTest_Process(500);
  Type(kept);
  Keys({"Return"});
  ASSERT_TRUE(KxTest_WaitFor([&] { return QFileInfo(kept).size() > 0; }, 15000));
  KxTest_Process(1000);
  const qsizetype rows = DatValues(kept).size();
  EXPECT_GE(rows, 3) << "No keeps the recording";

  // From the button: Refresh, the eight filter boxes, the grid (Down moves its row), then the
  // navigator's first, prior page, prior, next, next page, last, insert and delete.
  Focus(win);
  Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Down"});
  Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
  ASSERT_TRUE(WaitForWindowNamed("^Confirm$")) << "the navigator's delete, reached by Tab";
  Screenshot("e2e_table_navigator_delete");
  AnswerBox("Confirm", "Escape");
  ASSERT_TRUE(WindowGone("^Confirm$"));
  KxTest_Process(500);

  // Back with Shift+Tab: the navigator's eight, the grid, the eight boxes, Refresh, Clear table.
  Focus(win);
  QStringList back;
  for (int i = 0; i < 18; ++i) back << "shift+Tab";
  Keys(back);
  Keys({"space"});
  ASSERT_TRUE(WaitForWindowNamed("^Warning$")) << "the clear question, reached by Shift+Tab";
  AnswerBox("Warning", "y");
  ASSERT_TRUE(WindowGone("^Warning$"));
  KxTest_Process(1000);
  Screenshot("e2e_table_cleared");
  const QString cleared = Home.path() + "/cleared.dat";
  Focus(win);
  Keys({"ctrl+a"});
  ASSERT_TRUE(FocusWindowNamed("Save"));
  KxTest_Process(500);
  Type(cleared);
  Keys({"Return"});
  ASSERT_TRUE(KxTest_WaitFor([&] { return QFileInfo(cleared).size() > 0; }, 15000));
  KxTest_Process(1000);
  EXPECT_TRUE(DatLoads(cleared));
  EXPECT_TRUE(DatValues(cleared).isEmpty()) << "Yes empties the table";
  EXPECT_EQ(DatValues(kept).size(), rows) << "the file saved before keeps its rows";
  ASSERT_TRUE(EndReader());
  EXPECT_EQ(Reader.exitCode(), 0);
}

// The print preview is a window with an event loop of its own. Opened before any tab change it
// shows the chart window, whose tab was never opened, laid out at the page; a termination signal
// while it is open closes it with the program, which ends normally and keeps the preview's
// settings.
TEST_F(E2E, APreviewOpenWhenTheProgramIsEndedClosesWithIt) {
  FirstStart();
  ASSERT_TRUE(StartReader());
  const QString win = MainWindow();
  ASSERT_FALSE(win.isEmpty()) << QString::fromLocal8Bit(Reader.readAll()).toStdString();
  Focus(win);
  // A new data file makes the print actions available.
  const QString dat = Home.path() + "/Documents/Vantaro/ZpxReader/NewFile1.dat";
  Keys({"ctrl+w"});
  ASSERT_TRUE(KxTest_WaitFor([&] { return QFileInfo(dat).size() > 0; }, 15000));
  KxTest_Process(1000);
  Focus(win);
  Keys({"alt+v"});  // the navigation bar's "Print pre&view"
  ASSERT_TRUE(WaitForWindowNamed("^Print preview$"));
  KxTest_Process(1500);
  Screenshot("e2e_print_preview");
  const QString pre = ConfigDir() + "/ZpxReader_Link2.pre";
  EXPECT_FALSE(QFileInfo::exists(pre));

  ASSERT_TRUE(EndReader());
  EXPECT_EQ(Reader.exitCode(), 0);
  EXPECT_TRUE(QFileInfo::exists(pre)) << "the preview's settings, written as it closed";
  EXPECT_TRUE(QFileInfo::exists(ConfigDir() + "/ZpxReader_Link2.prn"));
  EXPECT_TRUE(Log().contains("FrmKxMain in FoCre")) << "the log written by the ordinary close";
}

// The chart printed before any tab change, on a screen at scale 1 and at a scale factor of 2
// (where the chart window scrolls inside its tab): the same page, its labels whole, its legend
// complete and the chart as wide.
TEST_F(E2E, TheChartPrintedBeforeATabChangeIsTheSamePageAtEveryScale) {
  struct TPage {
    QString Text;
    int ChartWidth = 0, PageWidth = 0;
  };
  QMap<QString, TPage> pages;
  for (const QString& scale : {QString(), QStringLiteral("2")}) {
    SCOPED_TRACE("QT_SCALE_FACTOR " + scale.toStdString());
    ScaleFactor = scale;
    ASSERT_TRUE(StartReader());
    const QString win = MainWindow();
    ASSERT_FALSE(win.isEmpty()) << QString::fromLocal8Bit(Reader.readAll()).toStdString();
    Focus(win);
    // A new data file makes the print actions available.
    const QDir docs(Home.path() + "/Documents/Vantaro/ZpxReader");
    const auto dataFiles = [&] { return docs.entryList({"*.dat"}, QDir::Files).size(); };
    const qsizetype files = dataFiles();
    Keys({"ctrl+w"});
    ASSERT_TRUE(KxTest_WaitFor([&] { return dataFiles() > files; }, 15000));
    KxTest_Process(1000);
    Focus(win);
    Keys({"alt+p"});  // the navigation bar's "&Print"
    // Without a printer the printout is a PDF file, named in a file dialog; with one, the print
    // dialog opens instead.
    ASSERT_TRUE(WaitForWindowNamed("^(No printer installed.*|Print)$", 30000));
    if (Windows("Print") > 0) GTEST_SKIP() << "a printer is installed: the printout is no PDF";
    ASSERT_TRUE(FocusWindowNamed("^No printer installed"));
    KxTest_Process(500);
    const QString pdf = Home.path() + "/chart" + (scale.isEmpty() ? "1" : scale) + ".pdf";
    Type(pdf);
    Keys({"Return"});
    ASSERT_TRUE(KxTest_WaitFor([&] { return QFileInfo(pdf).size() > 0; }, 30000));
    ASSERT_TRUE(EndReader());

    TPage page;
    QProcess text;
    text.start(Tool("pdftotext"), {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000) && text.exitCode() == 0) << "poppler-utils";
    page.Text = QString::fromUtf8(text.readAllStandardOutput());
    for (const char* t : {"Humivex-Data", "Air", "Humidity", "Tamb", "rH / Tamb", "Time"})
      EXPECT_TRUE(page.Text.contains(t)) << t << "\n" << page.Text.toStdString();
    EXPECT_FALSE(page.Text.contains("...") || page.Text.contains(QChar(0x2026)))
        << page.Text.toStdString();
    static const QRegularExpression label("\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d");
    EXPECT_GE(page.Text.count(label), 2) << page.Text.toStdString();
    QProcess render;
    const QString png = Screens + "/e2e_print_chart_scale" + (scale.isEmpty() ? "1" : scale);
    render.start(Tool("pdftoppm"), {"-r", "100", "-png", "-singlefile", pdf, png});
    ASSERT_TRUE(render.waitForFinished(60000) && render.exitCode() == 0);
    const QImage image = QImage(png + ".png").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    // The chart's background, from its leftmost to its rightmost column.
    int x0 = image.width(), x1 = -1;
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFF) == (QColor(242, 242, 244).rgb() & 0xFFFFFF)) {
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
        }
    page.ChartWidth = x1 - x0;
    page.PageWidth = image.width();
    EXPECT_GT(page.ChartWidth, page.PageWidth * 0.8) << x0 << ".." << x1;
    pages[scale] = page;
  }
  ASSERT_EQ(pages.size(), 2);
  EXPECT_NEAR(pages.first().ChartWidth, pages.last().ChartWidth, pages.first().PageWidth * 0.01);
  EXPECT_EQ(pages.first().Text, pages.last().Text);
}

}  // namespace

// Small and scaled screens under a real X server: a 1024x768 screen, and one of 1280x1024 at a
// scale factor of 2 (640x512 as Qt counts). The settings hold a place and size from a larger
// screen; the window shows whole on the screen, its stripe and status bar included, and the
// settings keep what was stored after a run in which the user did not resize; a size the user
// gives the window is kept.
struct TScreenCase {
  const char* Name;
  const char* Size;   // the X screen
  const char* Scale;  // QT_SCALE_FACTOR, empty for none
  int Ratio;          // physical pixels per Qt pixel
  QSize UserSize;     // the user's resize, in Qt's pixels
};

struct E2EScreens : E2E, ::testing::WithParamInterface<TScreenCase> {
  E2EScreens() {
    ScreenSize = GetParam().Size;
    ScaleFactor = GetParam().Scale;
  }
  struct TGeometry {
    QString Id;
    int Count = 0;  // visible windows of the program's caption
    QRect Window;   // in the screen's pixels
    QSize Screen;
  };
  TGeometry Geometry(const QString& win) {
    TGeometry g;
    g.Id = win;
    const QStringList screen = Run("xdotool", {"getdisplaygeometry"}).split(' ');
    if (screen.size() == 2) g.Screen = QSize(screen[0].toInt(), screen[1].toInt());
    QMap<QString, int> v;
    for (const QString& line : Run("xdotool", {"getwindowgeometry", "--shell", win}).split('\n'))
      v[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    g.Window = QRect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]);
    return g;
  }
  // The main window's: the largest visible window of the program's caption (the splash, of the
  // same caption, is smaller).
  TGeometry MainGeometry() {
    TGeometry main;
    const QStringList ids =
        Run("xdotool", {"search", "--onlyvisible", "--name", "^\\*?Zephrix Reader: "})
            .split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
      const TGeometry g = Geometry(id);
      if (g.Window.width() * g.Window.height() > main.Window.width() * main.Window.height())
        main = g;
    }
    main.Count = int(ids.size());
    return main;
  }
  // The stripe above the status bar: the lowest row of the screenshot that is orange across
  // the window's middle; -1 when there is none.
  static int StripeRow(const QImage& shot, const QRect& window) {
    for (int y = std::min(shot.height(), window.bottom() + 1) - 1; y >= window.top(); --y)
      if (shot.pixelColor(window.center().x(), y) == QColor(255, 128, 0) &&
          shot.pixelColor(window.left() + window.width() / 4, y) == QColor(255, 128, 0))
        return y;
    return -1;
  }
  QRect StoredPlacement() const {
    const QString ini = Ini();
    const auto value = [&ini](const char* key) {
      const auto m =
          QRegularExpression(QString("\\[FrmKxMain\\][^\\[]*\\n%1=(-?\\d+)").arg(key)).match(ini);
      return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(value("Left"), value("Top"), value("Width"), value("Height"));
  }
};

TEST_P(E2EScreens, TheWindowShowsWholeAndTheStoredPlacementIsKept) {
  const TScreenCase c = GetParam();
  const QString ini = ConfigDir() + "/ZpxReader_" + c.Size + ".ini";
  const QRect stored(300, 200, 1200, 900);
  ASSERT_TRUE(KxTest_WriteFile(ini, QString("[FrmKxMain]\r\nLeft=%1\r\nTop=%2\r\nWidth=%3\r\n"
                                            "Height=%4\r\nWindowState=0\r\n")
                                        .arg(stored.x())
                                        .arg(stored.y())
                                        .arg(stored.width())
                                        .arg(stored.height())
                                        .toUtf8()));
  for (const bool resize : {false, true}) {
    SCOPED_TRACE(resize ? "resized by the user" : "untouched");
    ASSERT_TRUE(StartReader());
    const QString win = MainWindow();
    ASSERT_FALSE(win.isEmpty()) << QString::fromLocal8Bit(Reader.readAll()).toStdString();
    // The splash, of the same caption and its own size, has gone.
    TGeometry g;
    ASSERT_TRUE(KxTest_WaitFor(
        [&] {
          g = MainGeometry();
          return g.Count == 1 && g.Window.size() != QSize(510, 403) * c.Ratio;
        },
        30000));
    KxTest_Process(500);
    EXPECT_TRUE(QRect(QPoint(0, 0), g.Screen).contains(g.Window))
        << g.Window.x() << "," << g.Window.y() << " " << g.Window.width() << "x"
        << g.Window.height() << " on " << g.Screen.width() << "x" << g.Screen.height();
    const QString shot = Screens + "/e2e_screen_" + c.Name + ".png";
    if (!resize) {
      Screenshot("e2e_screen_" + QString(c.Name));
      const QImage image(shot);
      ASSERT_FALSE(image.isNull());
      const int stripe = StripeRow(image, g.Window);
      ASSERT_GE(stripe, 0) << "the orange stripe is on the screen";
      // The status bar below it lies on the screen, within the window.
      EXPECT_GE(g.Window.bottom() - stripe, 15 * c.Ratio);
    } else {
      Run("xdotool", {"windowsize", "--sync", g.Id, QString::number(c.UserSize.width() * c.Ratio),
                      QString::number(c.UserSize.height() * c.Ratio)});
    }
    // Closed by the user (File, Exit): the keys reach the program after the new size.
    Run("xdotool", {"windowfocus", "--sync", g.Id});
    Keys({"alt+f"});
    KxTest_Process(500);
    Keys({"x"});
    ASSERT_TRUE(KxTest_WaitFor([&] { return Reader.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(StoredPlacement(), resize ? QRect(stored.topLeft(), c.UserSize) : stored)
        << Ini().toStdString();
  }
}

std::string ScreenCaseName(const ::testing::TestParamInfo<TScreenCase>& c) { return c.param.Name; }

INSTANTIATE_TEST_SUITE_P(
    Small, E2EScreens,
    ::testing::Values(TScreenCase{"At1024x768", "1024x768", "", 1, QSize(980, 730)},
                      TScreenCase{"At1280x1024ScaleFactor2", "1280x1024", "2", 2, QSize(630, 500)}),
    ScreenCaseName);
