// The About window: the system-information text, the pages with their timers and links, the
// update link, the double-click actions and the Contact button.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

#include "KxAppRegistry.h"
#include "KxAppTestSupport.h"
#include "KxScreen.h"
#include "KxScriptedDialogs.h"
#include "KxSupport.h"
#include "KxSys_Helper.h"
#include "KxTestSupport.h"
#include "KxTimerList.h"
#include "UDmKxBasic.h"
#include "UDmKxProjectInfo.h"
#include "UKxAbout.h"
#include "UKxContact.h"

namespace {
TKxAboutInfoInputs baseInputs() {
  TKxAboutInfoInputs in;
  in.Facts = KxTest_Facts();
  in.NetworkPresent = true;
  in.NetworkConnected = true;
  in.LocalIP = QStringLiteral("192.168.1.20");
  in.Gateway = QStringLiteral("192.168.1.1");
  in.ScreenDpi = 96;
  in.PathPGM = QStringLiteral("/opt/zpx/");
  in.PathCommonDocs = QStringLiteral("/home/anna/Documents/Vantaro/ZpxReader/");
  in.PathCommonAppData = QStringLiteral("/home/anna/.local/share/Vantaro/ZpxReader/");
  in.PathUserAppData = QStringLiteral("/home/anna/.config/Vantaro/ZpxReader/");
  return in;
}

int indexOfPrefix(const QStringList& lines, const QString& prefix) {
  for (int i = 0; i < lines.size(); ++i)
    if (lines[i].startsWith(prefix)) return i;
  return -1;
}
}  // namespace

TEST(AboutText, WithoutBasicModuleEveryLineInOrder) {
  const QStringList lines = KxAbout_InfoLines(baseInputs());
  const QStringList expected{
      "System information: ",
      " ",
      " ",
      "OS Product   : Product: Debian GNU/Linux 12 (bookworm) ( debian )",
      "OS Edition   : 12 (bookworm)",
      "OS Version   : V6.1.76",
      "OS Platform  : Linux",
      "  MediaCenter: False",
      "       Tablet: False",
      "       Server: True",
      "        Wow64: False",
      "       Remote: False",
      "Computername : bench-pc",
      "Username     : anna",
      "CPU Info     : Processor Count: 8 ( paX64 )",
      "       64-Bit: True",
      "Boot-Mode    : bmNormal",
      "Network inst.: True",
      "   -connected: True",
      "   -Local IP : 192.168.1.20",
      "   -Gateway  : 192.168.1.1",
      "Proxy        : None",
      "Text size    : 96 (standard)",
      "System paths : ",
      "  -PGM       : /opt/zpx/",
      "  -COMMONDOCS: /home/anna/Documents/Vantaro/ZpxReader/",
      "  -COMMONAPPDATA: /home/anna/.local/share/Vantaro/ZpxReader/",
      "  -USERAPPDATA: /home/anna/.config/Vantaro/ZpxReader/",
      "Powered by   : " + KxAbout_Credit(),
  };
  EXPECT_EQ(lines, expected);
}

TEST(AboutText, ConditionalLines) {
  // Version lines, firmware only when set.
  TKxAboutInfoInputs in = baseInputs();
  TKxVersionInfo v;
  v.ProductName = "Zephrix Reader";
  v.FileVersion = "1.0.7.428";
  v.CompanyName = "Vantaro";
  v.FileDescription = "Reader";
  in.Version = v;
  QStringList l = KxAbout_InfoLines(in);
  EXPECT_EQ(l.mid(2, 5), QStringList({"App. name    : Zephrix Reader", "App. version : 1.0.7.428",
                                      "App. company : Vantaro", "App. info    : Reader", " "}));
  in.FirmwareVersion = "2.13";
  in.FirmwareDate = "2026-01-05";
  l = KxAbout_InfoLines(in);
  EXPECT_EQ(l[6], "Firmware ver.: V2.13");
  EXPECT_EQ(l[7], "Firmware date: 2026-01-05");

  // The service pack line carries the system's minor version.
  in = baseInputs();
  in.Facts.ServicePack = "Service Pack 2";
  in.Facts.ServicePackMajor = 2;
  l = KxAbout_InfoLines(in);
  EXPECT_EQ(l[indexOfPrefix(l, "Computername") - 1], "OS SvcPack   : Service Pack 2 V2.1");

  // Present but not connected: neither address line; connected without gateway: one.
  in = baseInputs();
  in.NetworkConnected = false;
  l = KxAbout_InfoLines(in);
  EXPECT_EQ(indexOfPrefix(l, "   -Local IP"), -1);
  EXPECT_EQ(indexOfPrefix(l, "   -Gateway"), -1);
  EXPECT_EQ(l[indexOfPrefix(l, "   -connected")], "   -connected: False");
  in = baseInputs();
  in.Gateway.clear();
  l = KxAbout_InfoLines(in);
  EXPECT_NE(indexOfPrefix(l, "   -Local IP"), -1);
  EXPECT_EQ(indexOfPrefix(l, "   -Gateway"), -1);

  // A named proxy: four lines in place of "None".
  in = baseInputs();
  in.ProxyFound = true;
  in.ProxyHost = "proxy.lan:3128";
  in.ProxyEnabled = true;
  in.ProxyBypass = "localhost,.lan";
  l = KxAbout_InfoLines(in);
  const int p = indexOfPrefix(l, "Proxy");
  EXPECT_EQ(l.mid(p, 4), QStringList({"Proxy - conn.: ", "      -  host: proxy.lan:3128",
                                      "      - enab.: True", "      -overr.: localhost,.lan"}));
  EXPECT_EQ(indexOfPrefix(l, "Proxy        : None"), -1);

  // The folder mismatch line.
  in = baseInputs();
  in.FolderMismatch = "/a/ <> /b/\r\n";
  l = KxAbout_InfoLines(in);
  EXPECT_EQ(l[l.size() - 2], "Path mismatch: /a/ <> /b/\r\n");
}

TEST(AboutText, SystemLinesOfThisMachineNameTheRunningSystem) {
  // What the system provider gives here: the distribution and the kernel, no Windows names.
  const QStringList lines = KxAbout_SystemLines(KxSys_SystemSysInfoFacts(), 13);
  for (const QString& l : lines)
    for (const char* windowsOnly : {"ospWin", "osUnknown", "osWin"})
      EXPECT_FALSE(l.contains(QLatin1String(windowsOnly))) << l.toStdString();
  QString id = "linux";
  QFile release("/etc/os-release");
  if (release.open(QIODevice::ReadOnly))
    for (const QByteArray& line : release.readAll().split('\n'))
      if (line.startsWith("ID=")) id = QString::fromUtf8(line.mid(3)).remove('"').trimmed();
  EXPECT_TRUE(lines[0].endsWith(" ( " + id + " )")) << lines[0].toStdString();
  EXPECT_EQ(lines[3], "OS Platform  : Linux");
}

TEST(AboutText, TextSizeSuffixes) {
  const QList<QPair<int, QString>> cases{{96, "Text size    : 96 (standard)"},
                                         {120, "Text size    : 120 (large)"},
                                         {144, "Text size    : 144 (larger e.g. Win-7)"},
                                         {100, "Text size    : 100 (unknown: 100)"}};
  for (const auto& [dpi, text] : cases) {
    TKxAboutInfoInputs in = baseInputs();
    in.ScreenDpi = dpi;
    const QStringList l = KxAbout_InfoLines(in);
    EXPECT_EQ(l[indexOfPrefix(l, "Text size")], text) << dpi;
  }
}

TEST(AboutText, DisplayItemAndProxyQuery) {
  EXPECT_EQ(TFrmKxAbout::DisplayItem("Product", QStringLiteral("X")), "Product: X");
  EXPECT_EQ(TFrmKxAbout::DisplayItem("", true), "True");
  EXPECT_EQ(TFrmKxAbout::DisplayItem("N", 0), "N: 0");
  EXPECT_EQ(TFrmKxAbout::DisplayItem("", TPJOSProduct::osUnknown), "osUnknown");
  EXPECT_EQ(TFrmKxAbout::DisplayItem("", TPJOSProduct::osWinSvr2008R2), "osWinSvr2008R2");
  EXPECT_EQ(TFrmKxAbout::DisplayItem("", TPJOSPlatform::ospWin32s), "ospWin32s");

  TKxSysInfoFacts f = KxTest_Facts();
  KxSys_SetSysInfoProvider([&] { return f; });
  QString host = "x", bypass;
  bool enabled = true;
  EXPECT_FALSE(KxAbout_QueryProxy("", host, enabled, bypass));
  EXPECT_TRUE(host.isEmpty());
  EXPECT_FALSE(enabled);
  f.ProxyHost = "http://proxy:8080";
  f.ProxyBypass = "localhost";
  EXPECT_TRUE(KxAbout_QueryProxy("", host, enabled, bypass));
  EXPECT_EQ(host, "http://proxy:8080");
  EXPECT_TRUE(enabled);
  EXPECT_EQ(bypass, "localhost");
  KxSys_SetSysInfoProvider(nullptr);
}

class AboutWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    KxSys_Helper_Initialization();
    UDmKxProjectInfo_Initialization();
    KxSys_SetSysInfoProvider([] { return KxTest_Facts(); });
    KxSys_SetNetworkFacts(&FNet);
    TFrmKxAbout::SetKeyStateProvider([this] { return FKeys; });
    TFrmKxAbout::SetUpdateDotMs(5);
    KxSys_SetLauncher([this](const QString& program, const QStringList& args, const QString&) {
      FStarted << program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
      return true;
    });
  }
  void TearDown() override {
    delete FAbout;
    delete DmKxBasic;
    delete DmKxProjectInfo;
    KxSys_SetLauncher(nullptr);
    TFrmKxAbout::SetKeyStateProvider(nullptr);
    TFrmKxAbout::SetUpdateDotMs(-1);
    KxSys_SetNetworkFacts(nullptr);
    KxSys_SetSysInfoProvider(nullptr);
    UDmKxProjectInfo_Finalization();
    KxSys_Helper_Finalization();
  }
  void withModules() {
    new TDmKxProjectInfo(nullptr);
    new TDmKxBasic(nullptr);
  }
  TFrmKxAbout* about() {
    if (!FAbout) FAbout = new TFrmKxAbout(nullptr);
    return FAbout;
  }
  template <class T>
  T* child(const char* name) {
    return about()->findChild<T*>(QString::fromLatin1(name));
  }

  KxTest_NetworkFacts FNet;
  TKxAboutKeyState FKeys;
  QStringList FStarted;
  TFrmKxAbout* FAbout = nullptr;
};

TEST_F(AboutWindow, CaptionsWithAndWithoutBasicModule) {
  TFrmKxAbout* w = about();
  EXPECT_EQ(w->windowTitle(), "About");  // as designed: no basic module
  w->AsAbout();
  EXPECT_EQ(w->windowTitle(), "About Zephrix Reader");
  w->AsLog();
  EXPECT_EQ(w->windowTitle(), "Message Log Zephrix Reader");
  w->AsSplash();
  EXPECT_EQ(w->windowTitle(), "Zephrix Reader");
  w->AsUpdate();
  EXPECT_EQ(w->windowTitle(), "Update Zephrix Reader");
  w->UpdateAboutScreen();
  EXPECT_EQ(w->InfoLines().mid(0, 3), QStringList({"System information: ", " ", " "}));
  delete FAbout;
  FAbout = nullptr;

  withModules();
  w = about();
  const TKxVersionInfo& v = DmKxBasic->GetVersionInfo();
  const QString name = v.ProductName + ": (Version " + v.FileVersion + ")";
  EXPECT_EQ(w->windowTitle(), "About " + name);
  w->AsLog();
  EXPECT_EQ(w->windowTitle(), "Message Log " + name);
  w->AsSplash();
  EXPECT_EQ(w->windowTitle(), name);
  EXPECT_EQ(child<TKxHyperLink>("cxHyperLinkEdit")->text(), DmKxBasic->GetProductWeb());
  EXPECT_FALSE(child<QLabel>("cxImageLogo")->pixmap().isNull());
  w->AsAbout();
  w->UpdateAboutScreen();
  EXPECT_EQ(w->InfoLines()[2], "App. name    : " + v.ProductName);
  w->show();
  KxTest_Screenshot(w, "FrmKxAbout_About");
  w->AsSplash();
  KxTest_Screenshot(w, "FrmKxAbout_Splash");
  w->AsLog();
  w->SetLogLines(*KxSys_LogViewList);
  KxTest_Screenshot(w, "FrmKxAbout_Log");
}

TEST_F(AboutWindow, PagesSetTimersLinksAndProgress) {
  TKxGlobalInfo::bUseWebUpdate = true;
  TFrmKxAbout* w = about();
  auto* web = child<TKxHyperLink>("cxHyperLinkEdit");
  auto* upd = child<TKxHyperLink>("cxHyperLinkEditCheckUpdateAvailable");
  auto* ok = child<QPushButton>("cxButton1");
  w->show();

  w->AsSplash();
  EXPECT_EQ(w->ActivePage(), TFrmKxAbout::pgSplash);
  EXPECT_FALSE(w->CaptionBarShown());
  EXPECT_FALSE(web->isVisible());
  EXPECT_FALSE(upd->isVisible());
  QList<int> seen;
  for (int i = 0; i < 10; ++i) {
    w->JvTimerList1Events0Timer();
    seen << w->Progress();
  }
  EXPECT_EQ(seen, QList<int>({16, 27, 38, 49, 60, 71, 82, 93, 5, 16}));
  EXPECT_TRUE(w->About_SplashPageVisible());

  w->AsAbout();
  EXPECT_EQ(w->Progress(), 5);
  EXPECT_TRUE(w->CaptionBarShown());
  EXPECT_TRUE(web->isVisible());
  EXPECT_TRUE(upd->isVisible());
  EXPECT_EQ(web->y(), ok->y() + 5 - (web->height() + 2) / 2);
  EXPECT_EQ(upd->y(), web->y() + web->height() + 2);
  EXPECT_FALSE(w->About_SplashPageVisible());

  // A log page shown while visible hides both links until the next showing.
  w->AsLog();
  child<QPushButton>("cxButton4")->click();
  EXPECT_EQ(w->ActivePage(), TFrmKxAbout::pgAbout);
  EXPECT_FALSE(web->isVisible());
  w->hide();
  w->show();
  EXPECT_TRUE(web->isVisible());
  TKxGlobalInfo::bUseWebUpdate = false;
  w->AsAbout();
  EXPECT_EQ(web->y(), ok->y() + 5);
  EXPECT_FALSE(upd->isVisible());
}

// The pages' timers tick only while the window shows: the splash's progress stops when the splash
// is hidden, and each later showing runs the timers of the page it shows.
TEST_F(AboutWindow, TimersTickOnlyWhileTheWindowShows) {
  TFrmKxAbout* w = about();
  auto* timers = w->findChild<TKxTimerList*>("JvTimerList1");
  ASSERT_NE(timers, nullptr);
  const auto running = [timers] { return QList<bool>({timers->Enabled(0), timers->Enabled(1)}); };
  using L = QList<bool>;
  w->AsSplash();
  w->show();
  EXPECT_EQ(running(), L({true, false}));
  // The splash ends; its progress no longer moves.
  w->hide();
  EXPECT_EQ(running(), L({false, false}));
  const int progress = w->Progress();
  KxTest_Process(900);
  EXPECT_EQ(w->Progress(), progress);

  // The About action: the About page runs neither.
  w->About_ShowAboutPage();
  w->show();
  EXPECT_EQ(running(), L({false, false}));
  w->hide();
  // The log page refreshes while it shows, also when shown again without a page switch (after
  // the Contact window or the folder dialog).
  w->AsLog();
  EXPECT_EQ(running(), L({false, false}));
  w->show();
  EXPECT_EQ(running(), L({false, true}));
  w->hide();
  EXPECT_EQ(running(), L({false, false}));
  w->show();
  EXPECT_EQ(running(), L({false, true}));
  w->hide();
  // A splash moved to the About page by a double click keeps its progress running until it
  // closes, as before.
  w->AsSplash();
  w->show();
  w->cxImageSplashDblClick();
  EXPECT_EQ(running(), L({true, false}));
  w->close();
  EXPECT_EQ(running(), L({false, false}));
}

TEST_F(AboutWindow, LogRefreshKeepsStillWhileLeftButtonHeld) {
  TFrmKxAbout* w = about();
  w->AsLog();
  w->SetLogLines({"old"});
  KxSys_GlobalHelper->SysLog_Add(nullptr, "Test ", "newest");
  FKeys.LeftButton = true;
  w->JvTimerList1Events1Timer();
  EXPECT_EQ(w->LogLines(), QStringList({"old"}));
  FKeys.LeftButton = false;
  w->JvTimerList1Events1Timer();
  EXPECT_EQ(w->LogLines(), *KxSys_LogViewList);
  EXPECT_TRUE(w->LogLines().first().endsWith("Test  newest"));
}

// Scrolled away from the newest lines with the wheel, the log page stays where the user put it
// while the log grows; back at the top it follows the log again.
TEST_F(AboutWindow, LogRefreshKeepsAViewScrolledAwayFromTheTop) {
  TFrmKxAbout* w = about();
  w->AsLog();
  w->show();
  for (int i = 0; i < 200; ++i)
    KxSys_GlobalHelper->SysLog_Add(nullptr, "Test ", QString::number(i));
  w->JvTimerList1Events1Timer();
  auto* memo = child<QPlainTextEdit>("cxMemoLog");
  KxTest_Process(50);
  ASSERT_GT(memo->verticalScrollBar()->maximum(), 20);
  QWheelEvent wheel(QPointF(20, 20), memo->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                    QPoint(0, -360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(memo->viewport(), &wheel);
  const int scrolled = memo->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  const QStringList shown = w->LogLines();
  for (const char* more : {"newer", "newest"}) {
    KxSys_GlobalHelper->SysLog_Add(nullptr, "Test ", more);
    w->JvTimerList1Events1Timer();
    EXPECT_EQ(memo->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(w->LogLines(), shown);
  }
  // Sideways too.
  memo->verticalScrollBar()->setValue(0);
  memo->horizontalScrollBar()->setValue(memo->horizontalScrollBar()->maximum());
  if (memo->horizontalScrollBar()->value() > 0) {
    w->JvTimerList1Events1Timer();
    EXPECT_EQ(w->LogLines(), shown);
  }
  memo->horizontalScrollBar()->setValue(0);
  w->JvTimerList1Events1Timer();
  EXPECT_EQ(w->LogLines(), *KxSys_LogViewList);
  EXPECT_TRUE(w->LogLines().first().endsWith("Test  newest"));
  w->hide();
}

// Return closes the window on each of its pages with an OK button, whatever the Contact button
// would do: OK is the default and has the first focus.
TEST_F(AboutWindow, ReturnClosesTheWindow) {
  TFrmKxAbout* w = about();
  // A Contact form opened by mistake would wait for its user: it is cancelled, and seen.
  bool contactOpened = false;
  QTimer cancelContact;
  QObject::connect(&cancelContact, &QTimer::timeout, [&] {
    if (auto* contact = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        contact && contact != w) {
      contactOpened = true;
      contact->reject();
    }
  });
  cancelContact.start(20);
  const std::function<void()> pages[] = {[w] { w->AsAbout(); }, [w] { w->AsLog(); },
                                         [w] { w->AsUpdate(); }};
  for (const auto& page : pages) {
    page();
    w->show();
    w->activateWindow();
    KxTest_Process(50);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Return);
    KxTest_Process(50);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(contactOpened) << "the Contact form opened";
    w->hide();
  }
  // Shown again after the Contact button had the focus.
  w->AsAbout();
  w->show();
  child<QPushButton>("cxButton2")->setFocus();
  w->hide();
  w->show();
  KxTest_Process(50);
  EXPECT_EQ(w->focusWidget(), child<QPushButton>("cxButton1"));
  w->hide();
}

// The window draws its own caption bar, so that no window manager gives it border buttons: no
// system menu, no minimize, maximize or close button.
TEST_F(AboutWindow, NoBorderIcons) {
  TFrmKxAbout* w = about();
  w->AsAbout();
  const Qt::WindowFlags flags = w->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  for (Qt::WindowType icon : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                              Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
    EXPECT_FALSE(flags.testFlag(icon));
  auto* caption = child<QLabel>("FrmKxAboutCaption");
  EXPECT_TRUE(w->CaptionBarShown());
  EXPECT_EQ(caption->text(), w->windowTitle());
  // The client area keeps its designed size below the caption bar.
  EXPECT_EQ(child<QWidget>("FrmKxAboutClient")->size(), QSize(510, 403));
  w->AsLog();
  EXPECT_EQ(caption->text(), TFrmKxAbout::PageCaption(TFrmKxAbout::pgLog));
  w->AsSplash();
  EXPECT_FALSE(w->CaptionBarShown());
  EXPECT_EQ(w->size(), QSize(510, 403));
}

TEST_F(AboutWindow, UpdateLinkDotsThenUpdatePage) {
  TKxGlobalInfo::bUseWebUpdate = true;
  TFrmKxAbout* w = about();
  w->AsAbout();
  auto* upd = child<TKxHyperLink>("cxHyperLinkEditCheckUpdateAvailable");
  w->cxHyperLinkEditCheckUpdateAvailableClick();
  EXPECT_FALSE(upd->isEnabled());
  EXPECT_TRUE(upd->text().startsWith("Checking updates ."));
  ASSERT_TRUE(KxTest_WaitFor([&] { return w->UpdateLinkMarked(); }, 5000));
  EXPECT_EQ(upd->text(), "Updates found");
  EXPECT_TRUE(upd->isEnabled());
  w->cxHyperLinkEditCheckUpdateAvailableClick();
  EXPECT_EQ(w->ActivePage(), TFrmKxAbout::pgUpdate);
  EXPECT_FALSE(w->UpdateLinkMarked());
  w->AsAbout();
  EXPECT_EQ(upd->text(), "Check available updates");
  TKxGlobalInfo::bUseWebUpdate = false;
}

// A page switch or a showing during the dots returns the link to its first state for good.
TEST_F(AboutWindow, PageSwitchesAndShowingCancelTheUpdateDots) {
  TKxGlobalInfo::bUseWebUpdate = true;
  TFrmKxAbout::SetUpdateDotMs(40);
  TFrmKxAbout* w = about();
  auto* upd = child<TKxHyperLink>("cxHyperLinkEditCheckUpdateAvailable");
  const std::function<void()> resets[] = {[w] { w->AsAbout(); }, [w] { w->AsUpdate(); },
                                          [w] {
                                            w->hide();
                                            w->show();
                                          }};
  for (const auto& reset : resets) {
    w->AsAbout();
    w->cxHyperLinkEditCheckUpdateAvailableClick();
    KxTest_Process(100);
    ASSERT_TRUE(upd->text().startsWith("Checking updates ."));
    reset();
    EXPECT_EQ(upd->text(), "Check available updates");
    EXPECT_TRUE(upd->isEnabled());
    KxTest_Process(600);  // longer than the remaining dots
    EXPECT_EQ(upd->text(), "Check available updates") << "no dot after the reset";
    EXPECT_TRUE(upd->isEnabled());
    EXPECT_FALSE(w->UpdateLinkMarked());
  }
  // A marked link is unmarked by a showing too.
  w->AsAbout();
  w->cxHyperLinkEditCheckUpdateAvailableClick();
  ASSERT_TRUE(KxTest_WaitFor([&] { return w->UpdateLinkMarked(); }, 5000));
  w->hide();
  w->show();
  EXPECT_FALSE(w->UpdateLinkMarked());
  EXPECT_EQ(upd->text(), "Check available updates");
  w->hide();
  TKxGlobalInfo::bUseWebUpdate = false;
}

TEST_F(AboutWindow, LongLinesWrapInsideTheWindow) {
  // A long system name and deep folders: every line is read without a sideways scroll.
  TKxSysInfoFacts f = KxTest_Facts();
  f.ProductName = "Debian GNU/Linux 12 (bookworm) with a rather long name of its own";
  KxSys_SetSysInfoProvider([f] { return f; });
  TFrmKxAbout* w = about();
  w->AsAbout();
  w->show();
  w->UpdateAboutScreen();
  KxTest_Process(50);
  auto* memo = child<QPlainTextEdit>("cxMemoInfo");
  EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0);
  EXPECT_FALSE(memo->horizontalScrollBar()->isVisible());
  const QFontMetrics fm(memo->font());
  for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) {
    const QTextLayout* layout = b.layout();
    for (int i = 0; i < layout->lineCount(); ++i)
      EXPECT_LE(layout->lineAt(i).naturalTextWidth(), memo->viewport()->width())
          << b.text().toStdString();
  }
  // One line per item still: the folder line is found by its label.
  const QStringList lines = w->InfoLines();
  EXPECT_GE(indexOfPrefix(lines, "  -USERAPPDATA: "), 0);
  KxTest_Screenshot(w, "FrmKxAbout_LongLines");
}

TEST_F(AboutWindow, DoubleClicksOnInfoAndSplash) {
  TKxScriptedDialogs dialogs;
  TFrmKxAbout* w = about();
  w->AsAbout();
  w->UpdateAboutScreen();
  const QStringList lines = w->InfoLines();
  const int user = indexOfPrefix(lines, "  -USERAPPDATA: ");
  const int paths = indexOfPrefix(lines, "System paths : ");
  const int powered = indexOfPrefix(lines, "Powered by   :");
  ASSERT_GE(user, 0);

  // Left Ctrl on a folder line: the dialog in that folder, the editor on the chosen file.
  QTemporaryDir dir;
  const QString notes = dir.filePath("notes.txt");
  ASSERT_TRUE(KxTest_WriteFile(notes, "x"));
  FKeys.LeftCtrl = true;
  dialogs.ChooseFile(notes);
  w->cxMemoInfoDblClick(user);
  ASSERT_EQ(dialogs.FileRequests().size(), 1);
  EXPECT_EQ(dialogs.FileRequests()[0].Title, "Open path USERAPPDATA");
  EXPECT_EQ(dialogs.FileRequests()[0].InitialDir, KxSys_AppFolder_Get("USERAPPDATA", false));
  EXPECT_EQ(FStarted, QStringList({"xdg-open " + notes}));
  EXPECT_TRUE(w->isVisible());
  // Cancelled: nothing starts. The paths heading matches no folder.
  dialogs.ChooseFile("");
  w->cxMemoInfoDblClick(user);
  w->cxMemoInfoDblClick(paths);
  w->cxMemoInfoDblClick(999);
  EXPECT_EQ(FStarted.size(), 1);
  EXPECT_EQ(dialogs.FileRequests().size(), 2);

  // The credit line, with or without Ctrl, shows the concept box.
  FKeys.LeftCtrl = false;
  dialogs.Answer(mrOk, "Concept & Design by:\r\n\r\n");
  w->cxMemoInfoDblClick(powered);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(dialogs.Texts().last().contains("&&")) << "the box shows its text as it is";

  // Left Shift and Left Ctrl: the log page with its caption and refresh.
  FKeys.LeftShift = FKeys.LeftCtrl = true;
  w->cxMemoInfoDblClick(user);
  EXPECT_EQ(w->ActivePage(), TFrmKxAbout::pgLog);
  EXPECT_EQ(w->windowTitle(), "Message Log Zephrix Reader");

  // The splash image: without keys the About page, so the hide request leaves it open.
  FKeys = {};
  w->AsSplash();
  w->cxImageSplashDblClick();
  EXPECT_EQ(w->ActivePage(), TFrmKxAbout::pgAbout);
  EXPECT_FALSE(w->About_SplashPageVisible());
}

// The web link, and a file chosen to open from a folder line, say why they could not be opened
// (no desktop opener, one that cannot start, one that finds no program), as Help does: in the
// status bar and the log. Opened, they say nothing.
TEST_F(AboutWindow, LinksThatCannotBeOpenedSayWhy) {
  withModules();
  QStringList said;
  DmKxBasic->OnStatusBarNotify = [&](QObject*, const QString& text) { said << text; };
  TKxScriptedDialogs dialogs;
  QTemporaryDir dir;
  const QString notes = dir.filePath("notes.txt");
  ASSERT_TRUE(KxTest_WriteFile(notes, "x"));
  TFrmKxAbout* w = about();
  w->AsAbout();
  w->UpdateAboutScreen();
  w->show();
  const int user = indexOfPrefix(w->InfoLines(), "  -USERAPPDATA: ");
  ASSERT_GE(user, 0);
  auto* web = child<TKxHyperLink>("cxHyperLinkEdit");
  const QString url = DmKxBasic->GetProductWeb();
  ASSERT_EQ(web->text(), url);
  const struct {
    const char* What;
    bool FailingLauncher;
    QByteArray Opener;  // the stand-in's script; empty: none on the PATH
    QString Why;        // empty: opened
  } cases[] = {
      {"no opener", false, "",
       "xdg-open, the desktop's program that opens files, is not installed (package xdg-utils)"},
      {"a launcher that fails", true, "", "xdg-open could not be started"},
      {"no program", false, "exit 3",
       "xdg-open found no program for it (no desktop, or no program for this kind of file)"},
      {"opened", false, "exit 0", ""},
  };
  const auto logHas = [](const QString& text) {
    return KxSys_LogViewList && KxSys_LogViewList->filter(text).size() > 0;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    KxSys_SetLauncher(nullptr);
    KxTestOpener opener(dir.filePath("bin"), c.Opener);
    if (c.FailingLauncher)
      KxSys_SetLauncher([](const QString&, const QStringList&, const QString&) { return false; });
    const struct {
      QString What;
      std::function<void()> Open;
    } targets[] = {
        {"\"" + url + "\"", [&] { QTest::mouseClick(web, Qt::LeftButton); }},
        {"File \"" + notes + "\"",
         [&] {
           FKeys.LeftCtrl = true;
           dialogs.ChooseFile(notes);
           w->cxMemoInfoDblClick(user);
           FKeys.LeftCtrl = false;
         }},
    };
    for (const auto& t : targets) {
      SCOPED_TRACE(t.What.toStdString());
      said.clear();
      t.Open();
      if (c.Why.isEmpty()) {
        // The opener's exit is seen at once; nothing is said of it.
        KxTest_Process(500);
        EXPECT_EQ(said, QStringList());
        continue;
      }
      const QString text = t.What + " could not be opened: " + c.Why;
      EXPECT_TRUE(KxTest_WaitFor([&] { return !said.isEmpty(); }, 20000));
      EXPECT_EQ(said, QStringList({text}));
      EXPECT_TRUE(logHas(text));
    }
  }
  KxSys_SetLauncher(nullptr);
  w->hide();
}

TEST_F(AboutWindow, ContactButtonHidesAndClosesOnOk) {
  TFrmKxAbout* w = about();
  w->AsAbout();
  w->show();
  bool aboutHidden = false;
  // Cancel in the Contact window: the About window comes back.
  QTimer::singleShot(50, [&] {
    aboutHidden = !w->isVisible();
    ASSERT_NE(FormKxContact, nullptr);
    FormKxContact->findChild<QPushButton*>("cxButton2")->click();
  });
  w->cxButton2Click();
  EXPECT_TRUE(aboutHidden);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(FormKxContact, nullptr);
  // A request handed over (result OK) closes the About window too.
  QTimer::singleShot(50, [&] { FormKxContact->done(QDialog::Accepted); });
  w->cxButton2Click();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(FormKxContact, nullptr);
}

// The request handed to the sender fails (nobody listens), yet the result is OK: the About
// window closes as after a sent request.
TEST_F(AboutWindow, RequestWithFailingOutcomeStillClosesTheAboutWindow) {
  withModules();
  quint16 freePort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    freePort = probe.serverPort();
  }
  KxSupport_SetConfigProvider([freePort] {
    TKxSupportConfig c;
    c.Endpoint = QStringLiteral("http://127.0.0.1:%1/requests").arg(freePort);
    c.TimeoutMs = 2000;
    return c;
  });
  TKxScriptedDialogs dialogs;
  dialogs.Answer(mrOk, "refused the connection");
  TFrmKxAbout* w = about();
  w->AsAbout();
  w->show();
  bool handedOver = false;
  QTimer::singleShot(50, [&] {
    ASSERT_NE(FormKxContact, nullptr);
    FormKxContact->findChild<QLineEdit*>("cxTextEditEmail")->setText("anna@example.org");
    FormKxContact->findChild<QLineEdit*>("cxTextEditSubject")->setText("Display");
    FormKxContact->findChild<QPlainTextEdit*>("cxMemoMessage")->setPlainText("It shows 0");
    FormKxContact->findChild<QPushButton*>("cxButtonSend")->click();
    handedOver = FormKxContact->Sending();
  });
  w->cxButton2Click();
  KxSupport_SetConfigProvider(nullptr);
  EXPECT_TRUE(handedOver);
  EXPECT_EQ(dialogs.Pending(), 0);
  ASSERT_EQ(dialogs.Messages().size(), 1);
  EXPECT_EQ(dialogs.Messages()[0].Type, TMsgDlgType::mtError);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(FormKxContact, nullptr);
}

TEST_F(AboutWindow, ProjectInfoPicturesFollowTheFolderGroup) {
  TDmKxProjectInfo info(nullptr);
  const QImage brandLogo = info.GetImageLogo().toImage();
  const QImage brandSplash = info.GetImageSplash().toImage();
  ASSERT_FALSE(brandLogo.isNull());
  ASSERT_FALSE(brandSplash.isNull());
  TKxGlobalInfo::strAppFolder_Group = "VANTARO";
  EXPECT_EQ(info.GetImageLogo().toImage(), brandLogo);
  TKxGlobalInfo::strAppFolder_Group = "Orvex";
  EXPECT_NE(info.GetImageLogo().toImage(), brandLogo);
  EXPECT_NE(info.GetImageSplash().toImage(), brandSplash);
  EXPECT_FALSE(info.GetImageSplash().isNull());
  TKxGlobalInfo::strAppFolder_Group = "Vantaro";
}

TEST_F(AboutWindow, SecondProjectInfoModuleShowsTheErrorAndIsCreated) {
  TKxScriptedDialogs dialogs;
  TDmKxProjectInfo first(nullptr);
  dialogs.Answer(mrOk, "DmKxBasic: Module already loaded");
  TDmKxProjectInfo second(nullptr);
  EXPECT_EQ(DmKxProjectInfo, &first);
  EXPECT_FALSE(second.GetImageLogo().isNull());
}

// Small and scaled screens: the splash is centred in the usable area beside the panels; over a
// main window larger than the screen the box is moved inside the screen; on a screen smaller
// than the box (it keeps its designed size) its top left corner, caption included, stays on it.
TEST_F(AboutWindow, PlacedInsideSmallAndScaledScreens) {
  QRect area(0, 24, 640, 488);
  KxScreen_SetAreaProvider([&] { return QList<QRect>{area}; });
  TFrmKxAbout* w = about();
  w->AsSplash();
  w->show();
  KxTest_Process(50);
  EXPECT_TRUE(area.contains(w->frameGeometry()));
  EXPECT_LE(std::abs(w->geometry().center().x() - area.center().x()), 3);
  EXPECT_LE(std::abs(w->geometry().center().y() - area.center().y()), 3);
  w->hide();

  TKxAppRegistry app;
  QWidget main;
  main.setGeometry(0, 24, 1038, 702);
  main.show();
  app.SetMainForm(&main);
  KxAppRegistry = &app;
  w->AsAbout();
  w->show();
  KxTest_Process(50);
  EXPECT_TRUE(area.contains(w->frameGeometry()));
  w->hide();

  area = QRect(0, 0, 512, 384);
  w->show();
  KxTest_Process(50);
  EXPECT_EQ(w->frameGeometry().topLeft(), area.topLeft());
  w->hide();
  KxAppRegistry = nullptr;
  KxScreen_SetAreaProvider(nullptr);
}
