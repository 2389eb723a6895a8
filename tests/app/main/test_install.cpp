// The program as a packager installs it: "cmake --install" into a temporary prefix (no root
// needed), the menu entry checked by desktop-file-validate, the installed program started with
// an empty HOME and finding its skin and help in share/zpxreader/, its windows under X carrying
// the icon and the menu entry's window class, and the uninstall leaving nothing behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>

#include "KxTestSupport.h"

namespace {

QString Tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

struct ToolRun {
  int Status = -1;
  QString Out;
};

ToolRun RunTool(const QString& program, const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished(5000);
    return {};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromLocal8Bit(p.readAll())};
}

// The value of a key of the [Desktop Entry] group.
QString DesktopKey(const QString& file, const QString& key) {
  const QString text = QString::fromUtf8(KxTest_ReadFile(file));
  const auto m = QRegularExpression("^" + QRegularExpression::escape(key) + "=(.*)$",
                                    QRegularExpression::MultilineOption)
                     .match(text);
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// The files below a folder, relative to it, sorted.
QStringList FilesBelow(const QString& root) {
  QStringList files;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
  files.sort();
  return files;
}

// A virtual X display for the installed program.
struct VirtualDisplay {
  QProcess Server;
  QString Name;
  bool Start() {
    if (Tool("Xvfb").isEmpty()) return false;
    Server.start(Tool("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten",
                                "tcp", "-noreset"});
    if (!Server.waitForStarted(10000)) return false;
    if (!KxTest_WaitFor([&] { return Server.canReadLine(); }, 20000)) return false;
    Name = ":" + QString::fromLatin1(Server.readLine()).trimmed();
    return Name.size() > 1;
  }
  ~VirtualDisplay() {
    Server.terminate();
    Server.waitForFinished(5000);
  }
};

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Tmp.isValid());
    // The program reports its own paths canonically.
    Prefix = QFileInfo(Tmp.path()).canonicalFilePath() + "/prefix";
    const ToolRun install = RunTool(
        QStringLiteral(KX_CMAKE), {"--install", QStringLiteral(KX_BUILD_DIR), "--prefix", Prefix});
    ASSERT_EQ(install.Status, 0) << install.Out.toStdString();
    // Kept at once: every install from the build folder writes the same manifest.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KX_BUILD_DIR "/install_manifest.txt"), Manifest()));
    ASSERT_TRUE(QDir().mkpath(Home()));
  }
  QString Manifest() const { return Tmp.path() + "/install_manifest.txt"; }
  QString Home() const { return Tmp.path() + "/home"; }
  QString Program() const { return Prefix + "/bin/ZpxReader"; }
  QString Data() const { return Prefix + "/share/zpxreader/"; }
  QString DesktopFile() const { return Prefix + "/share/applications/zpxreader.desktop"; }
  QString ConfigDir() const { return Home() + "/.config/Vantaro/ZpxReader"; }
  QProcessEnvironment Env() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", Home());
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR",
                          "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"})
      env.remove(v);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
  }
  QStringList LogLines() const {
    const QStringList logs = QDir(ConfigDir()).entryList({"ZpxReader_*.log"}, QDir::Files);
    if (logs.isEmpty()) return {};
    return QString::fromUtf8(KxTest_ReadFile(ConfigDir() + "/" + logs.first()))
        .split("\r\n", Qt::SkipEmptyParts);
  }
  // Ends the reader through its ordinary close.
  static bool End(QProcess& reader) {
    ::kill(static_cast<pid_t>(reader.processId()), SIGTERM);
    return reader.waitForFinished(30000) && reader.exitStatus() == QProcess::NormalExit &&
           reader.exitCode() == 0;
  }

  QTemporaryDir Tmp;
  QString Prefix;
};

}  // namespace

TEST_F(Installed, LayoutMenuEntryIconsAndNotice) {
  // The executable alone in bin/; what it ships in share/zpxreader/.
  EXPECT_EQ(QDir(Prefix + "/bin").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"ZpxReader"}));
  EXPECT_TRUE(QFileInfo(Program()).isExecutable());
  EXPECT_TRUE(QFileInfo(Data() + "ZpxReader.skin").isFile());
  const QString guide = QString::fromUtf8(KxTest_ReadFile(Data() + "ZpxReader.html"));
  EXPECT_TRUE(guide.contains("id=\"contents\"")) << "the guide opens at its contents";
  for (const char* topic : {"id=\"connect\"", "id=\"search\"", "id=\"record\"", "id=\"display\"",
                            "id=\"table\"", "id=\"chart\"", "id=\"files\"", "id=\"export\"",
                            "id=\"print\"", "id=\"ports\"", "id=\"sim\""})
    EXPECT_TRUE(guide.contains(QLatin1String(topic))) << topic;

  // The menu entry: valid, starting the installed program with the installed icon.
  ASSERT_FALSE(Tool("desktop-file-validate").isEmpty())
      << "desktop-file-validate (desktop-file-utils, tools/packages.txt) is needed";
  const ToolRun valid = RunTool(Tool("desktop-file-validate"), {DesktopFile()});
  EXPECT_EQ(valid.Status, 0) << valid.Out.toStdString();
  EXPECT_EQ(valid.Out, "") << "no errors, warnings or hints";
  EXPECT_EQ(DesktopKey(DesktopFile(), "Exec"), "ZpxReader");
  EXPECT_EQ(DesktopKey(DesktopFile(), "StartupWMClass"), "ZpxReader");
  const QString icon = DesktopKey(DesktopFile(), "Icon");
  ASSERT_EQ(icon, "zpxreader");
  const QString theme = Prefix + "/share/icons/hicolor/";
  EXPECT_TRUE(KxTest_ReadFile(theme + "scalable/apps/" + icon + ".svg").contains("<svg"));
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    QImageReader png(theme + QStringLiteral("%1x%1/apps/").arg(size) + icon + ".png");
    EXPECT_EQ(png.format(), "png");
    EXPECT_EQ(png.size(), QSize(size, size));
  }

  // The built-in display fonts travel with their licence.
  const QString notice =
      QString::fromUtf8(KxTest_ReadFile(Prefix + "/share/doc/zpxreader/THIRD-PARTY-NOTICES.txt"));
  EXPECT_TRUE(notice.contains("DSEG"));
  EXPECT_TRUE(notice.contains("SIL OPEN FONT LICENSE Version 1.1"));
}

// The installed program needs nothing from the build folder: every library it loads is the
// system's or was installed with it (a build with shared libraries puts them in lib/zpxreader/),
// and no run path of its files leads back into the build.
TEST_F(Installed, NeedsNothingFromTheBuildFolder) {
  ASSERT_FALSE(Tool("ldd").isEmpty());
  ASSERT_FALSE(Tool("readelf").isEmpty()) << "readelf (binutils) is needed";
  const QString build = QFileInfo(QStringLiteral(KX_BUILD_DIR)).canonicalFilePath();
  const QString libDir = Prefix + "/lib/zpxreader/";
  const QStringList ownLibs = QDir(libDir).entryList({"*.so"}, QDir::Files);
  const ToolRun ldd = RunTool(Tool("ldd"), {Program()});
  ASSERT_EQ(ldd.Status, 0) << ldd.Out.toStdString();
  for (const QString& line : ldd.Out.split('\n', Qt::SkipEmptyParts)) {
    SCOPED_TRACE(line.toStdString());
    EXPECT_FALSE(line.contains("not found"));
    EXPECT_FALSE(line.contains(build));
    const QString name = line.trimmed().section(' ', 0, 0);
    if (ownLibs.contains(name)) {
      EXPECT_TRUE(line.contains(" => " + Prefix + "/bin/../lib/zpxreader/"));
    }
  }
  QStringList elfs = {Program()};
  for (const QString& lib : ownLibs) elfs << libDir + lib;
  for (const QString& elf : elfs) {
    const ToolRun dynamic = RunTool(Tool("readelf"), {"-d", elf});
    ASSERT_EQ(dynamic.Status, 0) << dynamic.Out.toStdString();
    for (const QString& line : dynamic.Out.split('\n')) {
      if (line.contains("RPATH") || line.contains("RUNPATH")) {
        EXPECT_FALSE(line.contains(build)) << elf.toStdString() << ": " << line.toStdString();
      }
    }
  }
}

TEST_F(Installed, StartsOffscreenWithTheSkinFromItsDataFolder) {
  QProcess reader;
  reader.setProcessEnvironment(Env());
  reader.setProcessChannelMode(QProcess::MergedChannels);
  reader.start(Program(), {});
  ASSERT_TRUE(reader.waitForStarted(10000));
  ASSERT_TRUE(KxTest_WaitFor([&] { return QDir(ConfigDir()).exists(); }, 60000));
  KxTest_Process(3000);  // past the splash screen
  ASSERT_TRUE(End(reader)) << reader.readAll().toStdString();
  const QStringList log = LogLines();
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.filter("KxGlobal_Initialize Load skin from file").size(), 1)
      << log.join('\n').toStdString();
  EXPECT_TRUE(log.filter("is missing").isEmpty()) << log.join('\n').toStdString();
}

TEST_F(Installed, WindowsCarryTheIconAndClassOfTheMenuEntryAndHelpOpensTheGuide) {
  VirtualDisplay display;
  if (Tool("xdotool").isEmpty() || Tool("xprop").isEmpty() || !display.Start())
    GTEST_SKIP() << "Xvfb, xdotool and xprop are needed (tools/packages.txt)";
  // The desktop's opener is replaced by one that notes what it was asked to open.
  const QString stubs = Tmp.path() + "/stubs";
  const QString opened = Tmp.path() + "/opened.txt";
  ASSERT_TRUE(KxTest_WriteFile(stubs + "/xdg-open",
                               "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + opened.toUtf8() + "'\n"));
  ASSERT_TRUE(QFile::setPermissions(stubs + "/xdg-open",
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QProcessEnvironment env = Env();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", display.Name);
  env.insert("PATH", stubs + ":" + env.value("PATH"));
  env.insert("ASAN_OPTIONS", "detect_leaks=0");  // leftovers of the X libraries are not ours
  QProcessEnvironment xEnv = QProcessEnvironment::systemEnvironment();
  xEnv.insert("DISPLAY", display.Name);
  auto x = [&](const QString& tool, const QStringList& args) {
    return RunTool(Tool(tool.toLatin1().constData()), args, xEnv).Out.trimmed();
  };

  QProcess reader;
  reader.setProcessEnvironment(env);
  reader.setProcessChannelMode(QProcess::MergedChannels);
  reader.start(Program(), {});
  ASSERT_TRUE(reader.waitForStarted(10000));
  QStringList windows;
  const auto visible = [&] {
    KxTest_Process(100);
    windows = x("xdotool", {"search", "--onlyvisible", "--class", "^ZpxReader$"})
                  .split('\n', Qt::SkipEmptyParts);
    return windows.size();
  };
  const QString wmClass = DesktopKey(DesktopFile(), "StartupWMClass");
  const auto checkIdentity = [&](const QString& id) {
    SCOPED_TRACE(x("xdotool", {"getwindowname", id}).toStdString());
    EXPECT_EQ(x("xprop", {"-id", id, "-notype", "WM_CLASS"}),
              "WM_CLASS = \"ZpxReader\", \"" + wmClass + "\"");
    // The first picture's width and height (xprop shows them as numbers or, newer, as the
    // caption of a drawing): one of the rendered sizes.
    const QString icon = x("xprop", {"-id", id, "-notype", "-len", "8", "_NET_WM_ICON"});
    static const QRegularExpression size(
        "^_NET_WM_ICON = \\s*(Icon \\()?(16|32|48|64|128|256)(, | x )\\2");
    EXPECT_TRUE(size.match(icon).hasMatch()) << icon.toStdString();
  };
  // The splash screen first; the main window is mapped once the splash has gone.
  ASSERT_TRUE(KxTest_WaitFor([&] { return visible() > 0; }, 60000))
      << reader.readAll().toStdString();
  const QString splash = windows.first();
  checkIdentity(splash);
  ASSERT_TRUE(KxTest_WaitFor([&] { return visible() == 1 && windows.first() != splash; }, 60000));
  const QString main = windows.first();
  checkIdentity(main);

  // Help: the installed guide, in the desktop's browser.
  x("xdotool", {"windowfocus", "--sync", main});
  x("xdotool", {"key", "ctrl+h"});
  // The whole line: the stub's shell creates the file before it writes to it.
  EXPECT_TRUE(KxTest_WaitFor([&] { return KxTest_ReadFile(opened).endsWith('\n'); }, 15000));
  EXPECT_EQ(QString::fromUtf8(KxTest_ReadFile(opened)), Data() + "ZpxReader.html\n");
  ASSERT_TRUE(End(reader)) << reader.readAll().toStdString();
}

TEST_F(Installed, UninstallRemovesWhatWasInstalledAndNothingElse) {
  // Another program's menu entry in the same folder.
  const QString other = Prefix + "/share/applications/other.desktop";
  ASSERT_TRUE(KxTest_WriteFile(other, "[Desktop Entry]\n"));
  const ToolRun uninstall =
      RunTool(QStringLiteral(KX_CMAKE), {"-DKX_MANIFEST=" + Manifest(), "-P",
                                         QStringLiteral(KX_SOURCE_DIR "/tools/uninstall.cmake")});
  ASSERT_EQ(uninstall.Status, 0) << uninstall.Out.toStdString();
  EXPECT_EQ(FilesBelow(Prefix), QStringList({"share/applications/other.desktop"}));
  EXPECT_FALSE(QFileInfo::exists(Data())) << "its own folders go";
  EXPECT_FALSE(QFileInfo::exists(Prefix + "/share/doc/zpxreader"));
  EXPECT_FALSE(QFileInfo::exists(Prefix + "/lib/zpxreader"));
  // Without a manifest it says that nothing was installed from there.
  const ToolRun none =
      RunTool(QStringLiteral(KX_CMAKE), {"-DKX_MANIFEST=" + Tmp.path() + "/none.txt", "-P",
                                         QStringLiteral(KX_SOURCE_DIR "/tools/uninstall.cmake")});
  EXPECT_NE(none.Status, 0);
  EXPECT_TRUE(none.Out.simplified().contains("nothing was installed from here"))
      << none.Out.toStdString();
}
