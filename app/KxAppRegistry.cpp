#include "KxAppRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

#include "KxComponent.h"
#include "KxGuard.h"
#include "KxLib.h"

TKxAppRegistry* KxAppRegistry = nullptr;

TKxAppRegistry::TKxAppRegistry() {
  KxComponent_MarkRoot(this);
  KxLib_SetAppOwner(this);
}

TKxAppRegistry::~TKxAppRegistry() {
  DestroyAll();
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
  if (event->type() == QEvent::Close && watched == FMainForm && FQuitWithMainForm)
    // The close handlers run after this filter and may refuse; look once they are done.
    quitAfterClose(FMainForm, 0);
  return QObject::eventFilter(watched, event);
}

void TKxAppRegistry::quitAfterClose(QPointer<QWidget> form, int delayMs) {
  QTimer::singleShot(delayMs, this, KxGuarded(QStringLiteral("MainFormClose"), [this, form] {
                       if (!form) return;
                       // A question of the close query runs its own event loop, in which this
                       // comes before the answer: look again once the question is gone.
                       if (form->isVisible() && QApplication::activeModalWidget())
                         quitAfterClose(form, 50);
                       else if (!form->isVisible())
                         QCoreApplication::quit();
                     }));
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
