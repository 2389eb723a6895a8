#pragma once
// The application object's part in owning things: the data modules and windows it owns, kept in
// the order of their creation and destroyed in the reverse order after the message loop, and the
// main form (the first window created). While it exists, a modal window belongs to the main form
// for the window manager, and one minimized on its own is shown again (the windows it blocks
// would take no click or key meanwhile).
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <type_traits>
#include <utility>

class TKxAppRegistry : public QObject {
  Q_OBJECT
 public:
  // Becomes the owner of docked windows (KxLib_SetAppOwner); its name is empty, so log paths
  // start with the window's own name.
  TKxAppRegistry();
  // Destroys what is left (DestroyAll).
  ~TKxAppRegistry() override;

  // Creates a module or window owned by the application and records it; ref, when given, is set
  // to it. A module that takes an owner gets the registry; a window has no Qt parent (a widget's
  // parent must be a widget) and gets the registry as its owner. The first window created
  // becomes the main form.
  template <class T, class... A>
  T* Create(T** ref, A&&... args) {
    T* obj;
    if constexpr (!std::is_base_of_v<QWidget, T> && std::is_constructible_v<T, A..., QObject*>)
      obj = new T(std::forward<A>(args)..., this);
    else
      obj = new T(std::forward<A>(args)...);
    Adopt(obj);
    if (ref) *ref = obj;
    return obj;
  }
  // Records an object created elsewhere as owned by the application.
  void Adopt(QObject* obj);

  // The application's title and help file (empty when the file is missing).
  QString Title;
  QString HelpFile;

  QWidget* MainForm() const { return FMainForm.data(); }
  // The main form may only be set while there is none.
  void SetMainForm(QWidget* form);

  // While on (the default), the main form's close is granted when its close query (with every
  // question and nested event loop it runs) accepts it. Then, before the form hides: the program
  // is marked as on its way out (KxApp_CloseGranted), every open box and modal dialog is closed
  // as on Cancel, and the message loop is told to end. A close refused leaves everything
  // running; a close asked for while one is being decided or after one was granted is refused.
  void QuitWithMainForm(bool on) { FQuitWithMainForm = on; }
  // A close of the main form is being decided (its questions may be open).
  bool MainFormClosing() const { return FClosing != nullptr; }
  bool MainFormCloseGranted() const { return FCloseGranted; }

  // Destroys the docked windows owned by the application, last docked first, then the recorded
  // modules and windows, last created first. Objects destroyed meanwhile by someone else are
  // skipped.
  void DestroyAll();
  int Count() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void closeGranted();

  QList<QPointer<QObject>> FItems;
  QPointer<QWidget> FMainForm;
  bool FQuitWithMainForm = true;
  QEvent* FClosing = nullptr;  // the close event being decided
  bool FCloseGranted = false;
};

// The registry of the running program; none before start-up and after shutdown.
extern TKxAppRegistry* KxAppRegistry;
