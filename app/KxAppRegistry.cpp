#include "KxAppRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "KxAppEnv.h"
#include "KxComponent.h"
#include "KxDialogs.h"
#include "KxGuard.h"
#include "KxLib.h"

TKxAppRegistry* KxAppRegistry = nullptr;

namespace {
bool isModalWindow(const QWidget* w) {
  return w->isWindow() && (w->isModal() || w->windowModality() != Qt::NonModal);
}

// The dynamic property that marks a window given the main form as its transient parent here.
constexpr const char* kTransientForMain = "_kx_transientForMain";
}  // namespace

// Keeps the program reachable while a modal window is open. Window managers may minimize a modal
// window (most offer it on dialogs whatever the window asks for), and the windows it blocks then
// take no click or key. A modal window belongs to the main form (so that the window manager
// minimizes and restores them together), is shown again at once when it was minimized alone, and
// is shown again when the main form is restored or activated.
class TKxModalKeeper : public QObject {
 public:
  explicit TKxModalKeeper(TKxAppRegistry* registry) : QObject(registry), FRegistry(registry) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
      QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::WindowStateChange &&
         type != QEvent::WindowActivate) ||
        !watched->isWidgetType())
      return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow()) return false;
    KxGuard(QStringLiteral("KxApp_ModalWindows"), [&] {
      QWidget* main = FRegistry->MainForm();
      if (!main || !main->isVisible()) return;
      if (w == main) {
        if (type != QEvent::Show && !main->isMinimized()) restoreMinimizedModals();
      } else if (type == QEvent::Show) {
        belongToMain(w, main);
      } else if (type == QEvent::WindowStateChange && isModalWindow(w) && w->isMinimized() &&
                 !main->isMinimized()) {
        // Minimized alone: back once the window manager is done with it.
        QTimer::singleShot(0, w, [this] {
          KxGuard(QStringLiteral("KxApp_ModalWindows"), [this] { restoreMinimizedModals(); });
        });
      }
    });
    return false;
  }

 private:
  // Before the window maps: the window manager learns whose it is.
  static void belongToMain(QWidget* w, QWidget* main) {
    QWindow* h = w->windowHandle();
    if (!h || !main->windowHandle()) return;
    if (isModalWindow(w)) {
      if (!h->transientParent()) {
        h->setTransientParent(main->windowHandle());
        w->setProperty(kTransientForMain, true);
      }
    } else if (w->property(kTransientForMain).toBool()) {
      // Shown modeless this time (the About window's log page): a window of its own again.
      h->setTransientParent(nullptr);
      w->setProperty(kTransientForMain, false);
    }
  }

  void restoreMinimizedModals() {
    QWidget* main = FRegistry->MainForm();
    if (!main || main->isMinimized()) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w == main || !w->isVisible() || !w->isMinimized() || !isModalWindow(w)) continue;
      w->showNormal();
      w->raise();
      w->activateWindow();
    }
  }

  TKxAppRegistry* FRegistry;
};

TKxAppRegistry::TKxAppRegistry() {
  KxApp_SetCloseGranted(false);
  KxComponent_MarkRoot(this);
  KxLib_SetAppOwner(this);
  new TKxModalKeeper(this);
}

TKxAppRegistry::~TKxAppRegistry() {
  DestroyAll();
  KxApp_SetCloseGranted(false);
  if (KxLib_AppOwner() == this) KxLib_SetAppOwner(nullptr);
}

void TKxAppRegistry::Adopt(QObject* obj) {
  if (!obj) return;
  KxComponent_SetOwner(obj, this);
  FItems.append(obj);
  if (!FMainForm && obj->isWidgetType()) SetMainForm(static_cast<QWidget*>(obj));
}

void TKxAppRegistry::SetMainForm(QWidget* form) {
  if (FMainForm) return;
  FMainForm = form;
  if (form) form->installEventFilter(this);
}

bool TKxAppRegistry::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Close || watched != FMainForm || !FQuitWithMainForm ||
      event == FClosing)
    return QObject::eventFilter(watched, event);
  if (FClosing || FCloseGranted) {
    // A second close (a signal while the save question is open) neither asks again nor decides
    // behind the user's back: the first one goes on as it is answered.
    event->ignore();
    return true;
  }
  // The close handlers and the other filters run now, inside this call, with whatever questions
  // they ask; the decision is known only once they return.
  const QPointer<TKxAppRegistry> self(this);
  {
    FClosing = event;
    struct TDecided {
      const QPointer<TKxAppRegistry>& Self;
      ~TDecided() {
        if (Self) Self->FClosing = nullptr;
      }
    } decided{self};
    QCoreApplication::sendEvent(watched, event);
  }
  if (self && event->isAccepted()) closeGranted();
  return true;
}

void TKxAppRegistry::closeGranted() {
  FCloseGranted = true;
  KxApp_SetCloseGranted(true);
  // Boxes and dialogs opened below the close (a port-change question, the export window) are
  // answered as on Cancel; their callers then find the program closing.
  KxDialogs().CloseAll();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dlg = qobject_cast<QDialog*>(w);
    if (dlg && dlg != FMainForm && dlg->isVisible() && dlg->isModal()) dlg->reject();
  }
  // exit(), not quit(): quit() would first ask every window to close again. Only a running loop
  // can be ended; every nested one returns as well.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

int TKxAppRegistry::Count() const {
  int n = 0;
  for (const auto& p : FItems)
    if (p) ++n;
  return n;
}

void TKxAppRegistry::DestroyAll() {
  // Docked windows came into being after every recorded object (when the main form was first
  // shown), so they go first; their Qt parent is a container of the main form.
  if (KxLib_DockedForms) {
    const QList<QWidget*> docked = KxLib_DockedForms->Forms();
    for (auto it = docked.crbegin(); it != docked.crend(); ++it)
      if (KxComponent_Owner(*it) == this) delete *it;
  }
  while (!FItems.isEmpty()) {
    QPointer<QObject> obj = FItems.takeLast();
    delete obj.data();
  }
  FMainForm = nullptr;
}
