#include "KxAppRegistry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

#include "KxComponent.h"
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
  if (event->type() == QEvent::Close && watched == FMainForm && FQuitWithMainForm) {
    // The close handlers run after this filter and may refuse; look once they are done.
    QPointer<QWidget> form = FMainForm;
    QTimer::singleShot(0, this, [form] {
      if (form && !form->isVisible()) QCoreApplication::quit();
    });
  }
  return QObject::eventFilter(watched, event);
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
