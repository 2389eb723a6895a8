#pragma once
// The application object's part in owning things: the data modules and windows it owns, kept in
// the order of their creation and destroyed in the reverse order after the message loop, and the
// main form (the first window created).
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

  // Ends the message loop once the main form has closed (its close was granted); closes that
  // were refused leave the loop running.
  void QuitWithMainForm(bool on) { FQuitWithMainForm = on; }

  // Destroys the docked windows owned by the application, last docked first, then the recorded
  // modules and windows, last created first. Objects destroyed meanwhile by someone else are
  // skipped.
  void DestroyAll();
  int Count() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Ends the message loop once the main form's close has been granted.
  void quitAfterClose(QPointer<QWidget> form, int delayMs);

  QList<QPointer<QObject>> FItems;
  QPointer<QWidget> FMainForm;
  bool FQuitWithMainForm = true;
};

// The registry of the running program; none before start-up and after shutdown.
extern TKxAppRegistry* KxAppRegistry;
