#pragma once
// The action behind the skin chooser: a combo box in a tool bar of the main window.
#include <QAction>
#include <QComboBox>
#include <QMetaObject>
#include <stdexcept>

#include "KxEvent.h"

// A cast to a class the object does not belong to.
class EInvalidCast : public std::runtime_error {
 public:
  EInvalidCast() : std::runtime_error("Invalid class typecast") {}
};

enum class TOperation { opInsert, opRemove };

class TKxSkinBarComboAction : public QAction {
  Q_OBJECT
 public:
  explicit TKxSkinBarComboAction(QObject* AOwner = nullptr);
  ~TKxSkinBarComboAction() override;

  // The combo the action serves; cleared when that combo is destroyed.
  QComboBox* Control() const { return FControl; }
  void SetControl(QComboBox* Value);

  // The skin-change event. The main window's combo change handler raises it; the action never
  // does.
  TNotifyEvent OnChange;

  // True when Target has the input focus and is Control, or, without Control, is an edit control.
  virtual bool HandlesTarget(QObject* Target);
  // Enables the action.
  virtual void UpdateTarget(QObject* Target);
  // Target as a combo box; none for none; EInvalidCast for an object of another class.
  virtual QComboBox* GetControl(QObject* Target);

 protected:
  // Told when a component the action asked about goes away.
  virtual void Notification(QObject* AComponent, TOperation Operation);

 private:
  QComboBox* FControl = nullptr;
  QMetaObject::Connection FFreeNotification;
};
