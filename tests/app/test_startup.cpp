// The ZpxReader program as a user starts it: an empty HOME, folders, INI and log as start-up
// writes them, a clean end on SIGTERM, SIGINT and SIGHUP, and a failing start-up.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "KxTestSupport.h"

namespace {
// Start launches a program with its own temporary HOME; ConfigDir and FileWithSuffix find what
// that run wrote there, and LogLines reads its log. The QTemporaryDir removes the HOME when the
// run goes out of scope.
struct ReaderRun {
  QTemporaryDir Home;
  QProcess Proc;
  // The folder is named after the executable.
  QString Name = "ZpxReader";
  QString ConfigDir() const { return Home.path() + "/.config/Vantaro/" + Name; }
  QString FileWithSuffix(const QString& suffix) const {
    // Matches files named Name_*suffix; if several match, the first one entryList returns is used,
    // and an empty string means none matched.
    const QStringList f = QDir(ConfigDir()).entryList({Name + "_*" + suffix}, QDir::Files);
    return f.isEmpty() ? QString() : ConfigDir() + "/" + f.first();
  }
  void Start(const QString& program) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", Home.path());
    // With the XDG variables removed, the config and data paths follow the HOME set above.
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) env.remove(v);
    // The offscreen platform lets the GUI start without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    Proc.setProcessEnvironment(env);
    // Merged channels let a single readAll collect stdout and stderr for the failure messages.
    Proc.setProcessChannelMode(QProcess::MergedChannels);
    // Start does not wait; each caller waits for start-up or for the end itself.
    Proc.start(program, {});
  }
  // The INI file's name carries the screen size: a first run with the empty HOME names it.
  // Empty when that run did not write it.
  QString FirstRunIni() {
    Start(QStringLiteral(KX_READER_EXE));
    if (!KxTest_WaitFor([&] { return QDir(ConfigDir()).exists(); }, 30000)) return QString();
    // terminate() sends SIGTERM; the INI is looked for only after the process has finished.
    Proc.terminate();
    if (!Proc.waitForFinished(30000)) return QString();
    return FileWithSuffix(".ini");
  }
  QStringList LogLines() const {
    QFile f(FileWithSuffix(".log"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (const QByteArray& l : f.readAll().split('\n'))
      if (!l.isEmpty()) lines << QString::fromUtf8(l).remove('\r').mid(15);  // without the time
    return lines;
  }
};

// Exact whole-line match from index from onward; -1 when no line matches or from is past the end.
int indexOf(const QStringList& lines, const QString& line, int from = 0) {
  for (int i = from; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return -1;
}
}  // namespace

TEST(Startup, StartsWithEmptyHomeAndEndsCleanlyOnEachSignal) {
  // Each signal gets its own run and its own empty HOME.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    ReaderRun run;
    run.Start(QStringLiteral(KX_READER_EXE));
    ASSERT_TRUE(run.Proc.waitForStarted(10000));
    // The folders come first; the splash shows for 2.1 s while the main window comes up.
    ASSERT_TRUE(KxTest_WaitFor([&] { return QDir(run.ConfigDir()).exists(); }, 30000));
    // Three seconds covers the 2.1 s splash, so the signal arrives after the main window is up.
    KxTest_Process(3000);
    ::kill(static_cast<pid_t>(run.Proc.processId()), sig);
    ASSERT_TRUE(run.Proc.waitForFinished(30000)) << sig;
    const QString out = QString::fromLocal8Bit(run.Proc.readAll());
    // A process ended by the signal's default action would report CrashExit, so NormalExit with
    // code 0 means the program handled the signal itself.
    EXPECT_EQ(run.Proc.exitStatus(), QProcess::NormalExit) << sig << out.toStdString();
    EXPECT_EQ(run.Proc.exitCode(), 0) << sig << out.toStdString();
    // The data folder is created under HOME too, not only the config folder.
    EXPECT_TRUE(QDir(run.Home.path() + "/.local/share/Vantaro/ZpxReader").exists());

    const QStringList log = run.LogLines();
    const QStringList steps{"KxGlobal_Initialize AppFolders",
                            "KxGlobal_Initialize Read skin",
                            "KxGlobal_Initialize Read skin proceeded \"Vantaro\"",
                            "KxGlobal_Initialize AppIni",
                            "KxGlobal_Initialize KxBasic ini",
                            "DmKxBasic In Create",
                            "FrmKxAbout In Create",
                            "KxBase_Splash Show Splash",
                            "FrmKxAbout In AsSplash",
                            "FrmKxMain in FoCre",
                            "FrmKxMain After  KxBase_FormCreate",
                            "FrmKxMain Before KxForm_CreateDocked",
                            "FrmKxMain In FormShow",
                            "KxApp_Signal Close"};
    // Each step is searched for after the previous match, so the order is checked; a missing step
    // is reported and the search goes on from the last step found, so the later steps are still
    // checked.
    int at = 0;
    for (const QString& step : steps) {
      const int i = indexOf(log, step, at);
      EXPECT_GE(i, 0) << step.toStdString() << "\n" << log.join('\n').toStdString();
      if (i >= 0) at = i + 1;
    }
    QFile ini(run.FileWithSuffix(".ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The INI written by the run holds the FOInDir key.
    EXPECT_TRUE(ini.readAll().contains("FOInDir="));
  }
}

TEST(Startup, SplashModeTwoKeepsTheLogPage) {
  ReaderRun run;
  const QString iniName = run.FirstRunIni();
  ASSERT_FALSE(iniName.isEmpty());
  QFile ini(iniName);
  ASSERT_TRUE(ini.open(QIODevice::Append));
  // The leading CRLF starts the new section on its own line even if the file did not end with a
  // line break.
  ini.write("\r\n[FrmKxMain]\r\nSplashMode=2\r\n");
  ini.close();

  run.Start(QStringLiteral(KX_READER_EXE));
  ASSERT_TRUE(run.Proc.waitForStarted(10000));
  // Four seconds lets start-up reach the About window in the mode read from the INI.
  KxTest_Process(4000);
  run.Proc.terminate();
  ASSERT_TRUE(run.Proc.waitForFinished(30000));
  EXPECT_EQ(run.Proc.exitCode(), 0);
  const QStringList log = run.LogLines();
  EXPECT_GE(indexOf(log, "FrmKxAbout In AsLog"), 0) << log.join('\n').toStdString();
  EXPECT_EQ(indexOf(log, "FrmKxAbout In AsAbout"), -1);
  // With SplashMode=2 only the log page is shown: neither the About page nor the splash page
  // appears.
  EXPECT_EQ(indexOf(log, "FrmKxAbout In AsSplash"), -1);
}

TEST(Startup, ADamagedIniStartsWithTheBuiltPlacementAndDefaults) {
  ReaderRun run;
  const QString iniName = run.FirstRunIni();
  ASSERT_FALSE(iniName.isEmpty());
  {
    // What a damaged or hand-edited file holds: placements no screen has, numbers out of range
    // or of the wrong kind, a broken line and a broken section header.
    QFile ini(iniName);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Holds oversized placements, a negative height, an unterminated quoted value, a non-boolean
    // check, an entry without "=" and a section header without "]".
    ini.write(
        "[FrmKxMain]\r\nLeft=2147483647\r\nTop=2147483647\r\nWidth=16777215\r\n"
        "Height=16777215\r\nWindowState=7\r\nSkinIdx=-9\r\nSkin=NoSuchSkin\r\n"
        "UseDT=\"\\u0000\r\ncxCheckBoxDate_Use_Checked=maybe\r\nthis is no entry\r\n"
        "[FrmDxTable]\r\nLeft=-2147483648\r\nWidth=99999999\r\nHeight=-5\r\n"
        "[FrmDxChart_1\r\nDtInt=nan\r\n[FrmVqr_Connect]\r\ncxComboBoxCOM_ItemIndex=99999\r\n"
        "SerialCom=-5\r\nSerialConn=TRUE\r\n");
  }
  run.Start(QStringLiteral(KX_READER_EXE));
  ASSERT_TRUE(run.Proc.waitForStarted(10000));
  KxTest_Process(4000);
  run.Proc.terminate();
  ASSERT_TRUE(run.Proc.waitForFinished(30000));
  const QString out = QString::fromLocal8Bit(run.Proc.readAll());
  EXPECT_EQ(run.Proc.exitStatus(), QProcess::NormalExit) << out.toStdString();
  EXPECT_EQ(run.Proc.exitCode(), 0) << out.toStdString();
  const QStringList log = run.LogLines();
  EXPECT_GE(indexOf(log, "FrmKxMain In FormShow"), 0) << log.join('\n').toStdString();
  QFile ini(iniName);
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QByteArray text = ini.readAll();
  // After the run the INI no longer holds the oversized values, and the skin entry names the
  // default skin again.
  EXPECT_FALSE(text.contains("16777215")) << text.toStdString();
  EXPECT_FALSE(text.contains("2147483647")) << text.toStdString();
  EXPECT_TRUE(text.contains("Skin=Vantaro")) << text.toStdString();
}

TEST(Startup, FailingStartupShowsTheErrorLogsItAndExitsNonZero) {
  ReaderRun run;
  // The config folder and log are named after this other executable, so Name must change before
  // Start for LogLines to find them.
  run.Name = "kx_startup_fail";
  run.Start(QStringLiteral(KX_STARTUP_FAIL_EXE));
  ASSERT_TRUE(run.Proc.waitForFinished(60000));
  const QString out = QString::fromLocal8Bit(run.Proc.readAll());
  EXPECT_EQ(run.Proc.exitStatus(), QProcess::NormalExit) << out.toStdString();
  // Exit code 1 marks the failed start, while NormalExit shows the process ended on its own rather
  // than crashing.
  EXPECT_EQ(run.Proc.exitCode(), 1) << out.toStdString();
  const QStringList log = run.LogLines();
  bool found = false;
  // found stays true once any log line holds the printing error.
  for (const QString& l : log) found |= l.contains("Printing module: no printer support");
  EXPECT_TRUE(found) << log.join('\n').toStdString();
}
