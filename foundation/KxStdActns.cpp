/*
 * Tracks the combo box the skin-chooser action serves and clears that reference when the combo is
 * destroyed, through a connection to its destroyed signal. It also decides which focused widgets
 * the action handles.
 */
#include "KxStdActns.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

TKxSkinBarComboAction::TKxSkinBarComboAction(QObject* AOwner) : QAction(AOwner) {}

TKxSkinBarComboAction::~TKxSkinBarComboAction() {
  if (FControl) QObject::disconnect(FFreeNotification);
}

void TKxSkinBarComboAction::SetControl(QComboBox* Value) {
  if (Value == FControl) return;
  // The old connection is dropped first, so destroying the previously served combo can no longer
  // clear the new one.
  QObject::disconnect(FFreeNotification);
  FControl = Value;
  if (Value)
    FFreeNotification = connect(Value, &QObject::destroyed, this, [this](QObject* gone) {
      Notification(gone, TOperation::opRemove);
    });
}

void TKxSkinBarComboAction::Notification(QObject* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove && AComponent && AComponent == FControl) {
    FControl = nullptr;
    FFreeNotification = QMetaObject::Connection();
  }
}

bool TKxSkinBarComboAction::HandlesTarget(QObject* Target) {
  auto* widget = qobject_cast<QWidget*>(Target);
  if (!widget || !widget->hasFocus()) return false;
  // Once a combo is set, only that combo counts, even when another edit control has the focus.
  if (FControl) return Target == FControl;
  return qobject_cast<QLineEdit*>(Target) || qobject_cast<QTextEdit*>(Target) ||
         qobject_cast<QPlainTextEdit*>(Target);
}

void TKxSkinBarComboAction::UpdateTarget(QObject* Target) { setEnabled(true); }

QComboBox* TKxSkinBarComboAction::GetControl(QObject* Target) {
  if (!Target) return nullptr;
  auto* combo = qobject_cast<QComboBox*>(Target);
  // A null target gives null; any other non-combo throws.
  if (!combo) throw EInvalidCast();
  return combo;
}
