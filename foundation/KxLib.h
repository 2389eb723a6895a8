#pragma once
// Windows docked into a container of another window, and the list of them that the skin change
// walks.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <type_traits>

// One docked window: its component name and the window, which reads as none once destroyed.
struct TKxDockedForm {
  QString strName;
  QPointer<QWidget> Form;
};

// Names are unique in the list (compared without regard to case); entries are never removed.
class TKxDockedFormList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // Index of the entry of that name (without regard to case), -1 when there is none.
  int IndexOf(const QString& name) const;
  const QString& Name(int i) const { return FItems.at(i).strName; }
  // The window of entry i, or none when it was destroyed.
  QWidget* Form(int i) const { return FItems.at(i).Form.data(); }
  // The windows still alive, in list order.
  QList<QWidget*> Forms() const;
  void Add(const QString& name, QWidget* form);

 private:
  QList<TKxDockedForm> FItems;
};

// Created by the first docking; lives to the end of the program (KxLib_Finalization).
extern TKxDockedFormList* KxLib_DockedForms;
void KxLib_Finalization();

// The application object that owns the docked windows. The application sets it at start-up.
QObject* KxLib_AppOwner();
void KxLib_SetAppOwner(QObject* owner);

// Creates a window (create gets the owner), owned by owner, docked into container as a
// borderless child filling it, shown, and listed in KxLib_DockedForms unless a window of that
// name is listed already. Throws std::invalid_argument without a container or a window.
QWidget* KxForm_CreateDocked(const std::function<QWidget*(QObject* AOwner)>& create,
                             QWidget* container, QObject* owner);

// The same for a window class: constructed with the owner when it takes one, else without.
template <class TForm>
TForm* KxForm_CreateDocked(QWidget* container, QObject* owner = KxLib_AppOwner()) {
  static_assert(std::is_base_of_v<QWidget, TForm>, "a docked window is a widget");
  return static_cast<TForm*>(KxForm_CreateDocked(
      [](QObject* AOwner) -> QWidget* {
        if constexpr (std::is_constructible_v<TForm, QObject*>)
          return new TForm(AOwner);
        else
          return new TForm();
      },
      container, owner));
}
