// The program under a real window manager (Openbox on a virtual X display of the test's own), as
// a user meets it: windows reopen exactly where they were left, also at the screen's top edge and
// after a maximized run; windows fit the screen with their frames; a modal window minimized by
// the window manager does not lock the program; two programs started together open apart.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <csignal>
#include <memory>
#include <ostream>
#include <vector>

#include "KxTestSupport.h"
#include "KxXDisplay.h"

inline void PrintTo(const QPoint& p, std::ostream* os) { *os << p.x() << "," << p.y(); }
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
inline std::ostream& operator<<(std::ostream& os, const QRect& r) {
  PrintTo(r, &os);
  return os;
}

namespace {

struct WM : ::testing::Test {
  QTemporaryDir Home;
  VirtualDisplay Display;
  std::vector<std::unique_ptr<QProcess>> Readers;
  QString Screens;
  QString ScreenSize = "1280x1024";  // of the virtual display
  QString ScaleFactor;               // QT_SCALE_FACTOR of the program; empty: none

  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    for (const char* tool : {"xdotool", "xprop", "xwininfo", "openbox"})
      if (KxX_Tool(tool).isEmpty()) GTEST_SKIP() << tool << " is needed (tools/packages.txt)";
    if (!Display.Start(ScreenSize)) GTEST_SKIP() << "Xvfb is needed (tools/packages.txt)";
    ASSERT_TRUE(Display.StartWindowManager(Home.path() + "/wm"));
    Screens = QStringLiteral(KX_BUILD_DIR) + "/screenshots";
    QDir().mkpath(Screens);
  }
  void TearDown() override {
    for (auto& p : Readers)
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
  }
  QProcessEnvironment Env() const { return KxX_ProgramEnv(Home.path(), Display.Name, ScaleFactor); }
  QProcess* StartReader() {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(Env());
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral(KX_READER_EXE), {});
    if (!p->waitForStarted(10000)) return nullptr;
    Readers.push_back(std::move(p));
    return Readers.back().get();
  }
  QString Run(const QString& tool, const QStringList& args) const {
    return KxX_Run(Display.Name, tool, args);
  }
  QStringList Visible(const QString& pattern) const {
    return Run("xdotool", {"search", "--onlyvisible", "--name", pattern})
        .split('\n', Qt::SkipEmptyParts);
  }
  TKxXWindow Window(const QString& id) const { return KxX_Window(Display.Name, id); }
  // The main windows shown, once the splash screens (frameless, of the same caption) have gone
  // and the window manager has framed and placed them: n windows whose places hold still.
  QStringList MainWindows(int n = 1) {
    QStringList ids;
    QList<QRect> last;
    KxTest_WaitFor(
        [&] {
          ids = Visible("^\\*?Zephrix Reader: ");
          QList<QRect> frames;
          for (const QString& id : ids) {
            const TKxXWindow w = Window(id);
            if (w.Framed && !w.Extents.isNull()) frames << w.Frame();
          }
          const bool still = ids.size() == n && frames.size() == n && frames == last;
          last = frames;
          if (!still) KxTest_Process(300);
          return still;
        },
        60000);
    return ids.size() == n ? ids : QStringList();
  }
  QString MainWindow() { return MainWindows(1).value(0); }
  // The frame of a window once the window manager has framed it and it holds still.
  TKxXWindow Settled(const QString& id) {
    TKxXWindow w, last;
    KxTest_WaitFor(
        [&] {
          w = Window(id);
          const bool still = w.Framed && w.Frame() == last.Frame();
          last = w;
          if (!still) KxTest_Process(300);
          return still;
        },
        30000);
    return w;
  }
  QString WaitForWindow(const QString& pattern) {
    QString id;
    KxTest_WaitFor(
        [&] {
          id = Visible(pattern).value(0);
          return !id.isEmpty();
        },
        20000);
    return id;
  }
  // Moves the window (as the window manager would for the user) so that its frame's top left
  // corner is at the place; xdotool places the frame or the inside, as the window asks.
  TKxXWindow MoveFrameTo(const QString& id, const QPoint& place) {
    QPoint to = place;
    for (int i = 0; i < 2; ++i) {
      const QRect before = Window(id).Frame();
      Run("xdotool", {"windowmove", id, QString::number(to.x()), QString::number(to.y())});
      KxTest_WaitFor([&] { return Window(id).Frame() != before; }, 5000);
      const TKxXWindow w = Settled(id);
      if (w.Frame().topLeft() == place) return w;
      to += place - w.Frame().topLeft();
    }
    return Settled(id);
  }
  void Keys(const QString& window, const QStringList& keys) {
    Run("xdotool", {"windowfocus", "--sync", window});
    KxTest_Process(200);
    for (const QString& k : keys) {
      Run("xdotool", {"key", k});
      KxTest_Process(300);
    }
  }
  // File, Exit, as the user ends the program; true once it has ended normally.
  bool Exit(QProcess* reader, const QString& main) {
    Keys(main, {"alt+f", "x"});
    return (reader->state() == QProcess::NotRunning || reader->waitForFinished(30000)) &&
           reader->exitStatus() == QProcess::NormalExit && reader->exitCode() == 0;
  }
  void Screenshot(const QString& name) {
    QProcess grab;
    grab.setProcessEnvironment(Env());
    grab.start(QStringLiteral(KX_XGRAB_EXE), {Screens + "/" + name + ".png"});
    grab.waitForFinished(15000);
  }
  QString IniFile() const {
    return Home.path() + "/.config/Vantaro/ZpxReader/ZpxReader_" + ScreenSize + ".ini";
  }
  void SeedIni(const QString& text) { ASSERT_TRUE(KxTest_WriteFile(IniFile(), text.toUtf8())); }
  int IniValue(const QString& section, const QString& key) const {
    const QString ini = QString::fromUtf8(KxTest_ReadFile(IniFile()));
    const auto m =
        QRegularExpression(
            QString("\\[%1\\][^\\[]*\\n%2=(-?\\d+)").arg(QRegularExpression::escape(section), key))
            .match(ini);
    return m.hasMatch() ? m.captured(1).toInt() : INT_MIN;
  }
  QPoint StoredPlace(const QString& section) const {
    return QPoint(IniValue(section, "Left"), IniValue(section, "Top"));
  }
  static QString Placement(const QPoint& place, int state) {
    return QString(
               "[FrmKxMain]\r\nLeft=%1\r\nTop=%2\r\nWidth=1040\r\nHeight=720\r\nWindowState=%3\r\n")
        .arg(place.x())
        .arg(place.y())
        .arg(state);
  }
  // Openbox's double click on a title bar maximizes the window or makes it normal again.
  void DoubleClickTitle(const TKxXWindow& w) {
    const QPoint p(w.Client.center().x(), w.Client.top() - w.Extents.top() / 2);
    Run("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y()), "click",
                    "--repeat", "2", "--delay", "80", "1"});
    KxTest_Process(500);
  }
  bool Maximized(const QString& id) const {
    return KxX_Property(Display.Name, id, "_NET_WM_STATE").contains("MAXIMIZED_VERT");
  }
};

// Left where it was stored, the main window shows its frame there at every start, and the place
// stays stored as it was.
TEST_F(WM, TheMainWindowReopensWhereItWasLeft) {
  const QPoint place(100, 100);
  SeedIni(Placement(place, 0));
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    QProcess* reader = StartReader();
    ASSERT_NE(reader, nullptr);
    const QString main = MainWindow();
    ASSERT_FALSE(main.isEmpty()) << QString::fromLocal8Bit(reader->readAll()).toStdString();
    const TKxXWindow w = Settled(main);
    EXPECT_EQ(w.Frame().topLeft(), place) << w.Frame();
    if (run == 0) Screenshot("wm_main_1280x1024");
    ASSERT_TRUE(Exit(reader, main));
    EXPECT_EQ(StoredPlace("FrmKxMain"), place);
  }
}

// Moved by the window manager to the screen's top edge, the main window reopens there with its
// title bar on the screen.
TEST_F(WM, AWindowLeftAtTheTopEdgeKeepsItsTitleBarOnTheScreen) {
  SeedIni(Placement(QPoint(100, 100), 0));
  const QPoint top(60, 0);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    QProcess* reader = StartReader();
    ASSERT_NE(reader, nullptr);
    const QString main = MainWindow();
    ASSERT_FALSE(main.isEmpty());
    if (run == 0) {
      const TKxXWindow w = MoveFrameTo(main, top);
      ASSERT_EQ(w.Frame().topLeft(), top) << w.Frame();
    } else {
      const TKxXWindow w = Settled(main);
      EXPECT_EQ(w.Frame().topLeft(), top) << w.Frame();
      EXPECT_EQ(w.Client.top(), w.Extents.top()) << "the title bar is on the screen";
    }
    ASSERT_TRUE(Exit(reader, main));
    EXPECT_EQ(StoredPlace("FrmKxMain"), top);
  }
}

// A maximized window keeps the normal place it was left at: started maximized twice, then made
// normal by the user, its frame is at the stored place, which never moved.
TEST_F(WM, AMaximizedWindowKeepsItsNormalPlace) {
  const QPoint place(150, 120);
  SeedIni(Placement(place, 2));
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    QProcess* reader = StartReader();
    ASSERT_NE(reader, nullptr);
    const QString main = MainWindow();
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(Maximized(main));
    if (run == 2) {
      DoubleClickTitle(Settled(main));
      ASSERT_TRUE(KxTest_WaitFor([&] { return !Maximized(main); }, 10000));
      const TKxXWindow w = Settled(main);
      EXPECT_EQ(w.Frame().topLeft(), place) << w.Frame();
      EXPECT_EQ(w.Client.size(), QSize(1040, 720));
    }
    ASSERT_TRUE(Exit(reader, main));
    EXPECT_EQ(StoredPlace("FrmKxMain"), place);
    EXPECT_EQ(IniValue("FrmKxMain", "WindowState"), run == 2 ? 0 : 2);
  }
}

// The Export window keeps its place as the main window does, also at the screen's top edge.
TEST_F(WM, TheExportWindowReopensWhereItWasLeft) {
  SeedIni(Placement(QPoint(40, 60), 0));
  QPoint left;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    QProcess* reader = StartReader();
    ASSERT_NE(reader, nullptr);
    const QString main = MainWindow();
    ASSERT_FALSE(main.isEmpty());
    // A new data file makes the export available.
    Keys(main, {"ctrl+w"});
    KxTest_Process(1000);
    Keys(main, {"ctrl+e"});
    const QString exportWindow = WaitForWindow("^Export document:$");
    ASSERT_FALSE(exportWindow.isEmpty());
    if (run == 0) {
      left = QPoint(300, 0);
      const TKxXWindow w = MoveFrameTo(exportWindow, left);
      ASSERT_EQ(w.Frame().topLeft(), left) << w.Frame();
    } else {
      const TKxXWindow w = Settled(exportWindow);
      EXPECT_EQ(w.Frame().topLeft(), left) << w.Frame();
      EXPECT_EQ(w.Client.top(), w.Extents.top()) << "the title bar is on the screen";
    }
    Keys(exportWindow, {"Escape"});
    ASSERT_TRUE(KxTest_WaitFor([&] { return Visible("^Export document:$").isEmpty(); }, 10000));
    ASSERT_TRUE(Exit(reader, main));
    EXPECT_EQ(StoredPlace("FrmDxExport"), left);
  }
}

// The print preview keeps its place in its own settings file, as the frame's too: reopened in the
// same run and in the next one, it is where it was left.
TEST_F(WM, ThePrintPreviewReopensWhereItWasLeft) {
  SeedIni(Placement(QPoint(40, 60), 0));
  const QPoint left(150, 0);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    QProcess* reader = StartReader();
    ASSERT_NE(reader, nullptr);
    const QString main = MainWindow();
    ASSERT_FALSE(main.isEmpty());
    Keys(main, {"ctrl+w"});
    KxTest_Process(1000);
    for (int opening = 0; opening < 2; ++opening) {
      SCOPED_TRACE(opening);
      Keys(main, {"alt+v"});  // the navigation bar's "Print pre&view"
      const QString preview = WaitForWindow("^Print preview$");
      ASSERT_FALSE(preview.isEmpty());
      if (run == 0 && opening == 0) {
        const TKxXWindow w = MoveFrameTo(preview, left);
        ASSERT_EQ(w.Frame().topLeft(), left) << w.Frame();
      } else {
        const TKxXWindow w = Settled(preview);
        EXPECT_EQ(w.Frame().topLeft(), left) << w.Frame();
      }
      Keys(preview, {"Escape"});
      ASSERT_TRUE(KxTest_WaitFor([&] { return Visible("^Print preview$").isEmpty(); }, 10000));
    }
    ASSERT_TRUE(Exit(reader, main));
  }
}

// Two programs of the same settings started together: the second opens a title bar's height
// below and right of the first instead of hiding it, and the stored place stays as it was.
TEST_F(WM, TwoProgramsStartedTogetherOpenApart) {
  const QPoint place(200, 150);
  SeedIni(Placement(place, 0));
  QProcess* first = StartReader();
  QProcess* second = StartReader();
  ASSERT_TRUE(first && second);
  const QStringList mains = MainWindows(2);
  ASSERT_EQ(mains.size(), 2);
  QList<QPoint> places{Settled(mains[0]).Frame().topLeft(), Settled(mains[1]).Frame().topLeft()};
  std::sort(places.begin(), places.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
  EXPECT_EQ(places[0], place);
  EXPECT_EQ(places[1], place + QPoint(32, 32));
  Screenshot("wm_two_programs");
  for (QProcess* p : {first, second}) {
    ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    ASSERT_TRUE(p->state() == QProcess::NotRunning || p->waitForFinished(30000));
    EXPECT_EQ(p->exitCode(), 0);
  }
  EXPECT_EQ(StoredPlace("FrmKxMain"), place);
}

// The About button of the main window's tool bar, the last of its row: the right-most text in
// the band below the menu bar.
QPoint AboutButton(const QImage& shot, const TKxXWindow& main, int ratio) {
  for (int x = main.Client.right() - 4 * ratio; x > main.Client.center().x(); --x)
    for (int y = main.Client.top() + 16 * ratio; y < main.Client.top() + 50 * ratio; ++y)
      if (qGray(shot.pixel(x, y)) < 80) return QPoint(x - 12 * ratio, y);
  return QPoint();
}

// Window manager hints of a window that may not be minimized: the functions it allows (when it
// says) and the decorations it asks for (when it says) leave minimizing out.
bool NoMinimize(const QString& motifHints) {
  const QStringList v = motifHints.split(',', Qt::SkipEmptyParts);
  if (v.size() < 3) return false;
  bool ok = true;
  const uint flags = v[0].trimmed().toUInt(&ok, 16), functions = v[1].trimmed().toUInt(&ok, 16),
             decorations = v[2].trimmed().toUInt(&ok, 16);
  const bool functionsSay = flags & 1, decorationsSay = flags & 2;
  if (!functionsSay && !decorationsSay) return false;
  if (functionsSay && (functions & (1 | 8))) return false;  // all, or minimize
  if (decorationsSay && (decorations & (1 | 32))) return false;
  return true;
}

// The modal About window: no frame of the window manager's (so no border buttons), Return
// closes it. Minimized all the same (with the window manager's key or menu), it does not leave
// the program locked: activating the main window brings it back. The Export window likewise,
// and it asks for no minimize button.
TEST_F(WM, AMinimizedModalWindowComesBackWithTheMainWindow) {
  SeedIni(Placement(QPoint(100, 100), 0));
  QProcess* reader = StartReader();
  ASSERT_NE(reader, nullptr);
  const QString main = MainWindow();
  ASSERT_FALSE(main.isEmpty());
  const TKxXWindow mainWindow = Settled(main);
  Screenshot("wm_about_toolbar");
  const QImage shot(Screens + "/wm_about_toolbar.png");
  ASSERT_FALSE(shot.isNull());
  const QPoint about = AboutButton(shot, mainWindow, 1);
  ASSERT_FALSE(about.isNull());
  Run("xdotool",
      {"mousemove", QString::number(about.x()), QString::number(about.y()), "click", "1"});
  const QString aboutWindow = WaitForWindow("^About Zephrix Reader: ");
  ASSERT_FALSE(aboutWindow.isEmpty()) << "the About window";
  KxTest_Process(500);
  Screenshot("wm_about");
  EXPECT_TRUE(Window(aboutWindow).Extents.isNull()) << "a frame of the window manager's";

  Run("xdotool", {"windowminimize", "--sync", aboutWindow});
  KxTest_Process(1000);
  Run("xdotool", {"windowactivate", main});
  EXPECT_TRUE(
      KxTest_WaitFor([&] { return KxX_State(Display.Name, aboutWindow) == "Normal"; }, 10000))
      << "the About window shown again";
  EXPECT_EQ(KxX_State(Display.Name, main), "Normal");
  // Return closes it: OK is the default, whatever had the focus.
  Keys(aboutWindow, {"Return"});
  EXPECT_TRUE(KxTest_WaitFor([&] { return Visible("^About Zephrix Reader: ").isEmpty(); }, 10000));
  EXPECT_TRUE(Visible("^Contact").isEmpty()) << "Return opened the Contact form";

  // The Export window.
  Keys(main, {"ctrl+w"});
  KxTest_Process(1000);
  Keys(main, {"ctrl+e"});
  const QString exportWindow = WaitForWindow("^Export document:$");
  ASSERT_FALSE(exportWindow.isEmpty());
  Settled(exportWindow);
  EXPECT_TRUE(NoMinimize(KxX_Property(Display.Name, exportWindow, "_MOTIF_WM_HINTS")));
  Run("xdotool", {"windowminimize", "--sync", exportWindow});
  KxTest_Process(1000);
  Run("xdotool", {"windowactivate", main});
  EXPECT_TRUE(
      KxTest_WaitFor([&] { return KxX_State(Display.Name, exportWindow) == "Normal"; }, 10000));
  Keys(exportWindow, {"Escape"});
  ASSERT_TRUE(KxTest_WaitFor([&] { return Visible("^Export document:$").isEmpty(); }, 10000));
  // The program takes the keys again.
  EXPECT_TRUE(Exit(reader, main));
}

// Small and scaled screens: the main window and the print preview show with their frames inside
// the screen, whatever size was stored.
struct TFitCase {
  const char* Name;
  const char* Size;   // the X screen
  const char* Scale;  // QT_SCALE_FACTOR, empty for none
};

struct WMScreens : WM, ::testing::WithParamInterface<TFitCase> {
  WMScreens() {
    ScreenSize = GetParam().Size;
    ScaleFactor = GetParam().Scale;
  }
};

TEST_P(WMScreens, WindowsFitTheScreenWithTheirFrames) {
  const TFitCase c = GetParam();
  SeedIni("[FrmKxMain]\r\nLeft=300\r\nTop=200\r\nWidth=1200\r\nHeight=900\r\nWindowState=0\r\n");
  QProcess* reader = StartReader();
  ASSERT_NE(reader, nullptr);
  const QString main = MainWindow();
  ASSERT_FALSE(main.isEmpty());
  const QStringList size = QString(c.Size).split('x');
  const QRect screen(0, 0, size[0].toInt(), size[1].toInt());
  const TKxXWindow w = Settled(main);
  EXPECT_TRUE(screen.contains(w.Frame())) << w.Frame();
  Screenshot(QString("wm_main_%1").arg(c.Name));

  Keys(main, {"ctrl+w"});
  KxTest_Process(1000);
  Keys(main, {"alt+v"});  // the navigation bar's "Print pre&view"
  const QString preview = WaitForWindow("^Print preview$");
  ASSERT_FALSE(preview.isEmpty());
  const TKxXWindow p = Settled(preview);
  EXPECT_TRUE(screen.contains(p.Frame())) << p.Frame();
  Screenshot(QString("wm_preview_%1").arg(c.Name));
  Keys(preview, {"Escape"});
  ASSERT_TRUE(KxTest_WaitFor([&] { return Visible("^Print preview$").isEmpty(); }, 10000));
  EXPECT_TRUE(Exit(reader, main));
}

std::string FitCaseName(const ::testing::TestParamInfo<TFitCase>& c) { return c.param.Name; }

INSTANTIATE_TEST_SUITE_P(Small, WMScreens,
                         ::testing::Values(TFitCase{"At1024x768", "1024x768", ""},
                                           TFitCase{"At1280x1024ScaleFactor2", "1280x1024", "2"}),
                         FitCaseName);

}  // namespace
