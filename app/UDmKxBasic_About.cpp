// The About window: the About action, the window's provider, and the splash screen with the
// keys that open it on its log page.
#include "UDmKxBasic.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QThread>

#include "UDmKxBasic_Internal.h"

// Set by KxBase_AboutForm(true) or KxBase_Splash(true); as a QPointer it reads as null once the
// window is deleted elsewhere.
QPointer<QWidget> KxBase_FrmAbout;

namespace {
TKxAboutFormProvider gAboutProvider;
// The splash hide wait splits this into 21 sleeps: 2100 / 21 gives 100 ms each, and values below
// 21 give sleeps of 0 ms.
int gSplashWaitMs = 2100;
std::function<bool()> gLogPageKeys;
}  // namespace

void TDmKxBasic::ActionOptionAboutExecute() {
  log(QStringLiteral("Before Show About"));
  // Asks with create false, so the About action uses an existing window and never makes one.
  QWidget* about = gAboutProvider ? gAboutProvider(false) : nullptr;
  if (about) {
    auto* pages = dynamic_cast<IKxAboutWindow*>(about);
    bool logPage = false;
    if (gLogPageKeys) {
      logPage = gLogPageKeys();
    } else {
      const TKxKeyState keys = KxBase_KeyState();
      logPage = keys.LeftShift && keys.LeftCtrl;
    }
    if (logPage) {
      if (pages) pages->About_ShowLogPage();
      about->show();
    } else {
      if (pages) pages->About_ShowAboutPage();
      // A QDialog blocks here until it is closed; any other widget is shown application-modal and
      // the call returns at once.
      if (auto* dlg = qobject_cast<QDialog*>(about))
        dlg->exec();
      else {
        about->setWindowModality(Qt::ApplicationModal);
        about->show();
      }
    }
  }
  log(QStringLiteral("After  Show About"));
}

void KxBase_SetAboutFormProvider(TKxAboutFormProvider provider) {
  gAboutProvider = std::move(provider);
}

void KxBase_AboutForm(bool create) {
  if (create) {
    QWidget* about = gAboutProvider ? gAboutProvider(true) : nullptr;
    // An About window already held is kept, and the provider's result is then not stored.
    if (!KxBase_FrmAbout) KxBase_FrmAbout = about;
    return;
  }
  if (QWidget* about = KxBase_FrmAbout.data()) {
    about->hide();
    about->close();
    // The pointer is cleared before the delete so that no reader sees a window being destroyed.
    KxBase_FrmAbout.clear();
    delete about;
  }
}

void KxBase_Splash(bool show) {
  const QString ctx = QStringLiteral("KxBase_Splash");
  if (show) {
    KxBasic::globalLog(nullptr, ctx, QStringLiteral("Show Splash"));
    if (!KxBase_FrmAbout && gAboutProvider) KxBase_FrmAbout = gAboutProvider(false);
    const int mode = KxBase_IniReadInteger(QStringLiteral("SplashMode"), 0);
    if (QWidget* about = KxBase_FrmAbout.data()) {
      if (auto* pages = dynamic_cast<IKxAboutWindow*>(about)) {
        // Mode 0 or 1 shows the splash page and 2 the log page; a higher mode leaves the page as
        // it is but still shows the window.
        if (mode <= 1)
          pages->About_ShowSplashPage();
        else if (mode == 2)
          pages->About_ShowLogPage();
      }
      about->show();
    }
    // Lets the window paint before startup work goes on.
    QCoreApplication::processEvents();
    return;
  }
  KxBasic::globalLog(nullptr, ctx, QStringLiteral("Hide Splash"));
  if (KxBase_FrmAbout) {
    const int rounds = 21;
    for (int i = 0; i < rounds; ++i) {
      QThread::msleep(static_cast<unsigned long>(gSplashWaitMs / rounds));
      QCoreApplication::processEvents();
    }
    if (QWidget* about = KxBase_FrmAbout.data()) {
      auto* pages = dynamic_cast<IKxAboutWindow*>(about);
      // The window is hidden only while it still shows the splash page, so a page the user
      // switched to stays open.
      if (pages && pages->About_SplashPageVisible()) about->hide();
    }
  }
  KxBasic::globalLog(nullptr, ctx, QStringLiteral("After Hide Splash"));
}

void KxBase_SetSplashWaitMs(int ms) { gSplashWaitMs = ms < 0 ? 0 : ms; }

TKxKeyState KxBase_KeyState() {
  // Asks for the modifiers held now, not those of the last event.
  const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
  TKxKeyState s;
  s.LeftShift = mods.testFlag(Qt::ShiftModifier);
  s.LeftCtrl = mods.testFlag(Qt::ControlModifier);
  s.LeftButton = QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
  return s;
}

void KxBase_SetLogPageKeysProvider(std::function<bool()> provider) {
  gLogPageKeys = std::move(provider);
}
