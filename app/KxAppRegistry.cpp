#include "KxAppRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QThread>

#include "KxAppEnv.h"
#include "KxComponent.h"
#include "KxDialogs.h"
#include "KxLib.h"

TKxAppRegistry* KxAppRegistry = nullptr;

TKxAppRegistry::TKxAppRegistry() {
  KxApp_SetCloseGranted(false);
  KxComponent_MarkRoot(this);
  KxLib_SetAppOwner(this);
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
