/*
 * Keeps the list of docked windows and the application owner, and docks newly created windows into
 * containers. The list is created by the first docking, so KxLib_Finalization may find none to
 * delete. The owner is held in a QPointer, so KxLib_AppOwner returns null once that object is
 * destroyed.
 */
#include "KxLib.h"

#include <QLayout>
#include <QVBoxLayout>
#include <stdexcept>

#include "KxComponent.h"

TKxDockedFormList* KxLib_DockedForms = nullptr;

namespace {
QPointer<QObject> gAppOwner;
}

int TKxDockedFormList::IndexOf(const QString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (QString::compare(FItems.at(i).strName, name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QList<QWidget*> TKxDockedFormList::Forms() const {
  QList<QWidget*> forms;
  for (const TKxDockedForm& item : FItems)
    if (item.Form) forms.append(item.Form.data());
  return forms;
}

void TKxDockedFormList::Add(const QString& name, QWidget* form) {
  FItems.append(TKxDockedForm{name, form});
}

void KxLib_Finalization() {
  delete KxLib_DockedForms;
  KxLib_DockedForms = nullptr;
}

QObject* KxLib_AppOwner() { return gAppOwner.data(); }
void KxLib_SetAppOwner(QObject* owner) { gAppOwner = owner; }

QWidget* KxForm_CreateDocked(const std::function<QWidget*(QObject* AOwner)>& create,
                             QWidget* container, QObject* owner) {
  if (!container) throw std::invalid_argument("KxForm_CreateDocked: no container");
  if (!KxLib_DockedForms) KxLib_DockedForms = new TKxDockedFormList;
  QWidget* form = create ? create(owner) : nullptr;
  if (!form) throw std::invalid_argument("KxForm_CreateDocked: no window created");
  KxComponent_SetOwner(form, owner);

  // A plain child window type drops the frame and title bar of a window or dialog class.
  form->setParent(container, Qt::Widget);
  form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  QLayout* layout = container->layout();
  if (!layout) {
    layout = new QVBoxLayout(container);
    layout->setSpacing(0);
  }
  // The margins are cleared on an existing layout as well, so the window fills the container edge
  // to edge.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form);
  form->setVisible(true);

  // Names are compared without regard to case; a second window of the same name is still docked
  // and shown but not listed, and unnamed windows all share the empty name, so only the first of
  // them is listed.
  if (KxLib_DockedForms->IndexOf(form->objectName()) < 0)
    KxLib_DockedForms->Add(form->objectName(), form);
  return form;
}
