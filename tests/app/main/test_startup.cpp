// The ZpxReader program as a user starts it: an empty HOME, folders, INI and log as start-up
// writes them, a clean end on SIGTERM, SIGINT and SIGHUP, and a failing start-up.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "KxTestSupport.h"

namespace {
// Each run gets its own temporary HOME and process; Start, ConfigDir, FileWithSuffix and LogLines
// all resolve paths from that HOME and from Name, so Name must be set before Start and before
// reading the log or INI.
struct ReaderRun {
  QTemporaryDir Home;
  QProcess Proc;
  // The folder is named after the executable.
  QString Name = "ZpxReader";
  QString ConfigDir() const { return Home.path() + "/.config/Vantaro/" + Name; }
  QString FileWithSuffix(const QString& suffix) const {
    // Takes the first file matching Name_*suffix; with none it returns an empty QString, so
    // opening it fails and LogLines gives an empty list.
    const QStringList f = QDir(ConfigDir()).entryList({Name + "_*" + suffix}, QDir::Files);
    return f.isEmpty() ? QString() : ConfigDir() + "/" + f.first();
  }
  void Start(const QString& program) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", Home.path());
    // With the XDG variables gone, the folders can only come from HOME; the offscreen platform
    // lets the program run without any display.
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) env.remove(v);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    Proc.setProcessEnvironment(env);
    // Merged channels let a single readAll return both stdout and stderr for the failure messages.
    Proc.setProcessChannelMode(QProcess::MergedChannels);
    Proc.start(program, {});
  }
  // The INI file's name carries the screen size: a first run with the empty HOME names it.
  // Empty when that run did not write it.
  QString FirstRunIni() {
    Start(QStringLiteral(KX_READER_EXE));
    // The config folder appearing is taken as the sign that start-up has begun; terminate sends
    // SIGTERM, and the INI is looked up only once the process has ended.
    if (!KxTest_WaitFor([&] { return QDir(ConfigDir()).exists(); }, 30000)) return QString();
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

// An X display that takes every connection and closes it at once, as a server that refuses the
// client does. It listens in the abstract socket namespace, where the X library looks first.
class RefusingDisplay {
 public:
  RefusingDisplay() {
    // Display numbers are tried from 4700 plus the process id modulo 200, in steps of 7 below
    // 5900, so runs with different process ids tend to start apart; the loop stops once Number is
    // set.
    for (int n = 4700 + int(::getpid() % 200); n < 5900 && Number < 0; n += 7) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      const QByteArray name = "/tmp/.X11-unix/X" + QByteArray::number(n);
      // addr is value-initialised, so sun_path[0] stays zero and the name lands in the abstract
      // namespace; the length counts that zero byte plus the name with no terminator.
      std::memcpy(addr.sun_path + 1, name.constData(), std::size_t(name.size()));
      const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      // A number is skipped if it also has a socket file, and its descriptor is closed.
      if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 8) == 0 &&
          !QFile::exists(QString::fromLatin1(name))) {
        FFd = fd;
        Number = n;
      } else {
        ::close(fd);
      }
    }
    // The thread closes each accepted connection at once; with no bound number, no thread is
    // started.
    if (FFd >= 0)
      FThread = std::thread([this] {
        while (!FStop) {
          const int c = ::accept(FFd, nullptr, nullptr);
          if (c >= 0) ::close(c);
        }
      });
  }
  // FStop is set before shutdown so that, once the blocked accept returns, the loop ends; the
  // descriptor is closed only after the join, so the thread never accepts on a closed descriptor.
  ~RefusingDisplay() {
    FStop = true;
    if (FFd >= 0) ::shutdown(FFd, SHUT_RDWR);
    if (FThread.joinable()) FThread.join();
    if (FFd >= 0) ::close(FFd);
  }
  // Number stays -1 when no number in the range could be bound; the test asserts it is positive.
  int Number = -1;

 private:
  int FFd = -1;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// A display number nothing answers on.
int unusedDisplay() {
  // Steps by 11 from 6900 plus the process id modulo 200 until no socket file exists; there is no
  // upper bound.
  for (int n = 6900 + int(::getpid() % 200);; n += 11)
    if (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n))) return n;
}

// Returns the first line at or after from that equals the text exactly, or -1.
int indexOf(const QStringList& lines, const QString& line, int from = 0) {
  for (int i = from; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return -1;
}
}  // namespace

TEST(Startup, StartsWithEmptyHomeAndEndsCleanlyOnEachSignal) {
  // A fresh ReaderRun for each signal, so every run starts from an empty HOME.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    ReaderRun run;
    run.Start(QStringLiteral(KX_READER_EXE));
    ASSERT_TRUE(run.Proc.waitForStarted(10000));
    // The folders come first; the splash shows for 2.1 s while the main window comes up.
    ASSERT_TRUE(KxTest_WaitFor([&] { return QDir(run.ConfigDir()).exists(); }, 30000));
    // Three seconds is longer than the 2.1 s splash, so the main window should be up before the
    // signal is sent.
    KxTest_Process(3000);
    ::kill(static_cast<pid_t>(run.Proc.processId()), sig);
    ASSERT_TRUE(run.Proc.waitForFinished(30000)) << sig;
    const QString out = QString::fromLocal8Bit(run.Proc.readAll());
    EXPECT_EQ(run.Proc.exitStatus(), QProcess::NormalExit) << sig << out.toStdString();
    EXPECT_EQ(run.Proc.exitCode(), 0) << sig << out.toStdString();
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
    // The steps must appear in this order, with any other lines between them; at moves past each
    // one found, and a missing step is reported while the search goes on from the last one found.
    int at = 0;
    for (const QString& step : steps) {
      const int i = indexOf(log, step, at);
      EXPECT_GE(i, 0) << step.toStdString() << "\n" << log.join('\n').toStdString();
      if (i >= 0) at = i + 1;
    }
    QFile ini(run.FileWithSuffix(".ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // FOInDir= in the INI shows the settings were written on the way out.
    EXPECT_TRUE(ini.readAll().contains("FOInDir="));
  }
}

TEST(Startup, SplashModeTwoKeepsTheLogPage) {
  ReaderRun run;
  const QString iniName = run.FirstRunIni();
  ASSERT_FALSE(iniName.isEmpty());
  QFile ini(iniName);
  ASSERT_TRUE(ini.open(QIODevice::Append));
  // Appends a [FrmKxMain] section with SplashMode=2 to the INI the first run wrote.
  ini.write("\r\n[FrmKxMain]\r\nSplashMode=2\r\n");
  ini.close();

  run.Start(QStringLiteral(KX_READER_EXE));
  ASSERT_TRUE(run.Proc.waitForStarted(10000));
  KxTest_Process(4000);
  run.Proc.terminate();
  ASSERT_TRUE(run.Proc.waitForFinished(30000));
  EXPECT_EQ(run.Proc.exitCode(), 0);
  const QStringList log = run.LogLines();
  // With mode 2, only the log page is shown: neither the about page nor the splash appears in the
  // log.
  EXPECT_GE(indexOf(log, "FrmKxAbout In AsLog"), 0) << log.join('\n').toStdString();
  EXPECT_EQ(indexOf(log, "FrmKxAbout In AsAbout"), -1);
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
    // The INI is truncated, so only these damaged entries remain when the program starts.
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
  // After the run, the out-of-range sizes and positions are no longer in the INI, and the unknown
  // skin has been replaced by Vantaro.
  EXPECT_FALSE(text.contains("16777215")) << text.toStdString();
  EXPECT_FALSE(text.contains("2147483647")) << text.toStdString();
  EXPECT_TRUE(text.contains("Skin=Vantaro")) << text.toStdString();
}

TEST(Startup, FailingStartupShowsTheErrorLogsItAndExitsNonZero) {
  ReaderRun run;
  // The failing executable keeps its folder under its own name, so Name must change before
  // LogLines looks for the log.
  run.Name = "kx_startup_fail";
  run.Start(QStringLiteral(KX_STARTUP_FAIL_EXE));
  // Nothing terminates this process: it must end on its own within 60 s.
  ASSERT_TRUE(run.Proc.waitForFinished(60000));
  const QString out = QString::fromLocal8Bit(run.Proc.readAll());
  EXPECT_EQ(run.Proc.exitStatus(), QProcess::NormalExit) << out.toStdString();
  EXPECT_EQ(run.Proc.exitCode(), 1) << out.toStdString();
  const QStringList log = run.LogLines();
  bool found = false;
  for (const QString& l : log) found |= l.contains("Printing module: no printer support");
  EXPECT_TRUE(found) << log.join('\n').toStdString();
}

TEST(Startup, WithoutADisplayOneLineAndStatusOne) {
  RefusingDisplay refusing;
  ASSERT_GT(refusing.Number, 0);
  QTemporaryDir runtime;
  // Each case adds its variables to the environment and names the text its single output line must
  // contain.
  struct Case {
    const char* Name;
    QMap<QString, QString> Env;
    const char* Reason;
  } cases[] = {
      {"no DISPLAY", {}, "DISPLAY is not set"},
      {"no server", {{"DISPLAY", QString(":%1").arg(unusedDisplay())}}, "does not answer"},
      {"Wayland asked for, none there",
       {{"QT_QPA_PLATFORM", "wayland"}, {"XDG_RUNTIME_DIR", runtime.path()}},
       "the Wayland display \"wayland-0\" does not answer"},
      {"A Wayland desktop, no display of either kind",
       {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", runtime.path()}},
       "; DISPLAY is not set"},
      // Found by Qt itself, not by the look ahead.
      {"a server that refuses", {{"DISPLAY", QString(":%1").arg(refusing.Number)}}, "connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every display and session variable is removed first, so only the case's Env decides which
    // display is tried.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                          "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
      env.remove(v);
    env.insert("HOME", home.path());
    for (auto it = c.Env.cbegin(); it != c.Env.cend(); ++it) env.insert(it.key(), it.value());
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(QStringLiteral(KX_READER_EXE), {});
    ASSERT_TRUE(proc.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(proc.readAll());
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(proc.exitCode(), 1) << out.toStdString();
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    // Exactly one non-empty output line, starting with the program's prefix and naming the case's
    // reason.
    ASSERT_EQ(lines.size(), 1) << out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("ZpxReader: no display could be opened ("))
        << out.toStdString();
    EXPECT_TRUE(lines[0].contains(c.Reason)) << out.toStdString();
    // A fresh HOME for each case: no configuration folder may be created when no display opens.
    EXPECT_FALSE(QDir(home.path() + "/.config/Vantaro").exists()) << "nothing written";
  }
}
