#include "KxAppMain.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KxAppDisplay.h"
#include "KxAppEnv.h"
#include "KxAppRegistry.h"
#include "KxDialogs.h"
#include "KxGuard.h"
#include "KxLib.h"
#include "KxQtDialogs.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "KxTranslateString.h"
#include "Serial.h"
#include "UDmKxBasic.h"
#include "UDmKxProjectInfo.h"
#include "UKxAbout.h"

namespace {
int gSignalFds[2] = {-1, -1};

void onSignal(int) {
  const int saved = errno;
  const char c = 1;
  // Async-signal-safe: the loop reads the byte and closes the main form.
  [[maybe_unused]] const ssize_t n = ::write(gSignalFds[1], &c, 1);
  errno = saved;
}

// The termination signals become a close of the main form on the user-interface thread.
class TKxSignalCloser : public QObject {
 public:
  TKxSignalCloser() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalFds) != 0)
      return;
    FNotifier = new QSocketNotifier(gSignalFds[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this,
            KxGuarded(QStringLiteral("SignalClose"), [this](auto&&...) { drain(); }));
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  }
  ~TKxSignalCloser() override {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    delete FNotifier;
    for (int& fd : gSignalFds) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  // Start-up is over: a signal that came during it is acted on now.
  void SetReady() {
    FReady = true;
    if (FPending)
      QTimer::singleShot(0, this,
                         KxGuarded(QStringLiteral("SignalClose"), [this] { closeMainForm(); }));
  }

 private:
  void drain() {
    char buf[64];
    while (::read(gSignalFds[0], buf, sizeof buf) > 0) {
    }
    if (!FReady) {
      FPending = true;
      return;
    }
    closeMainForm();
  }
  void closeMainForm() {
    FPending = false;
    if (KxSys_GlobalHelper)
      KxSys_GlobalHelper->SysLog_Add(nullptr, QStringLiteral("KxApp_Signal"),
                                     QStringLiteral("Close"));
    QWidget* main = KxAppRegistry ? KxAppRegistry->MainForm() : nullptr;
    if (main)
      main->close();
    else
      QCoreApplication::quit();
  }
  QSocketNotifier* FNotifier = nullptr;
  bool FReady = false;
  bool FPending = false;
};

// Until the main window exists, the About window stands in for it: after the splash time it
// turns to its About page, and closing it ends the program.
void useAboutAsMainForm() {
  if (!FrmKxAbout || !KxAppRegistry) return;
  KxAppRegistry->SetMainForm(FrmKxAbout);
  auto showAbout = [] {
    if (!FrmKxAbout) return;
    if (FrmKxAbout->isVisible() && FrmKxAbout->ActivePage() != TFrmKxAbout::pgSplash) return;
    FrmKxAbout->About_ShowAboutPage();
    FrmKxAbout->show();
  };
  if (FrmKxAbout->About_SplashPageVisible())
    QTimer::singleShot(2100, FrmKxAbout, KxGuarded(QStringLiteral("KxBase_Splash"), showAbout));
  else
    KxGuard(QStringLiteral("KxBase_Splash"), showAbout);
}
}  // namespace

int KxApp_Run(int argc, char** argv, const TKxCreateModulesAndWindows& create) {
  // Without a display Qt would abort; say so in one line instead.
  const QString noDisplay = KxApp_NoDisplayReason(argc, argv);
  if (!noDisplay.isEmpty()) {
    std::fprintf(stderr, "%s\n", KxApp_NoDisplayLine(noDisplay).toLocal8Bit().constData());
    return 1;
  }
  // The modules' start-up code runs before the application object exists.
  KxSys_Helper_Initialization();
  UDmKxProjectInfo_Initialization();
  int rc = 0;
  {
    TKxPlatformStartGuard platformStart;
    QApplication app(argc, argv);
    platformStart.Release();
    // The loop ends with the main form's granted close, not with the last visible window.
    QApplication::setQuitOnLastWindowClosed(false);
    TKxQtDialogs dialogs;
    IKxDialogService* previousDialogs = KxDialogs_Set(&dialogs);
    // The port manager and its device watcher need the application object.
    Serial_Initialization();
    auto* registry = new TKxAppRegistry;
    KxAppRegistry = registry;
    TKxSignalCloser closer;

    bool standIn = false;
    const bool started = KxGuard(QStringLiteral("KxGlobal_Initialize"), [&] {
      try {
        KxGlobal_Initialize();
        // Beside the settings, once their folder exists: the main window of a second program
        // opens beside this one's.
        KxApp_TakeInstanceSlot(KxSys_AppFolder_Get(QStringLiteral("USERAPPDATA"), true));
        if (create) create(*registry);
      } catch (...) {
        // The error box must not hide behind the splash screen.
        if (FrmKxAbout) FrmKxAbout->hide();
        throw;
      }
      if (!registry->MainForm()) {
        standIn = true;
        useAboutAsMainForm();
      }
    });
    if (started) {
      closer.SetReady();
      rc = app.exec();
      // The main window's close query writes the log; the stand-in has none.
      if (standIn && KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Flush();
    } else {
      rc = 1;
      if (KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Flush();
    }

    KxApp_ReleaseInstanceSlot();
    KxGuard(QStringLiteral("KxGlobal_Finalize"), [] { KxGlobal_Finalize(); });
    KxGuard(QStringLiteral("Shutdown"), [registry] { registry->DestroyAll(); });
    KxAppRegistry = nullptr;
    delete registry;
    Serial_Finalization();
    KxLib_Finalization();
    KxDialogs_Set(previousDialogs);
  }
  UDmKxProjectInfo_Finalization();
  KxSys_Helper_Finalization();
  KxTranslateString_Finalization();
  return rc;
}
