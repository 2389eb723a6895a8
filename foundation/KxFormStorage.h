#pragma once
// A window's (or data module's) settings storage: reads and writes its owner's values in one
// section of an application INI storage, keeps a window's placement there, and raises the
// owner's save and restore handlers.
//
// Bound to a window (a QWidget owner) it works by itself: it restores just before the window is
// first shown (before the window's own show handler), or when it is made visible inside a parent
// that is not shown yet (a docked window in a hidden tab), and saves when a close is granted. A
// window that is never closed is saved by KxLib_FormStorage_FormDestroy, which the window calls
// from its destruction handler while it is still whole; a window is saved there only when it has
// not been saved since it was restored. Values that were never restored are never written back:
// they would replace what the user set with the built defaults.
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "KxEvent.h"

class TKxBaseAppIniFileStorage;

// The platform's invalid-cast error.
class EKxInvalidCast : public std::runtime_error {
 public:
  EKxInvalidCast() : std::runtime_error("Invalid class typecast") {}
};

// What of a window's placement is kept.
enum TKxPlacementOption : unsigned { fpState = 1u << 0, fpSize = 1u << 1, fpLocation = 1u << 2 };
using TKxPlacementOptions = unsigned;
constexpr TKxPlacementOptions fpAll = fpState | fpSize | fpLocation;

class TKxBaseFormStorage : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* FormNamePlaceholder = "%FORM_NAME%";

  explicit TKxBaseFormStorage(QObject* AOwner = nullptr);

  TKxBaseAppIniFileStorage* AppStorage() const { return FAppStorage; }
  void SetAppStorage(TKxBaseAppIniFileStorage* storage) { FAppStorage = storage; }
  // "%FORM_NAME%\" by default. The placeholder is replaced by the owner's name before the first
  // save, restore or value access when the owner is a window; for any other owner it stays and
  // names the section literally.
  QString AppStoragePath();
  void SetAppStoragePath(const QString& path) { FAppStoragePath = path; }
  // An inactive storage neither restores nor saves by itself; values can still be read and
  // written.
  bool Active = true;
  // Placement keys "Left", "Top", "Width", "Height", "WindowState" (0 normal, 2 maximized); only
  // for a top-level window. "Left" and "Top" are the frame's place (title bar included), "Width"
  // and "Height" the size inside the frame. A maximized window's place and size are those of its
  // normal state.
  // A restored window is fitted into its screen's usable area after the owner's restore handler;
  // a size or place the fit changed is written back as read unless the user changed it.
  TKxPlacementOptions Options = fpAll;
  // Added to a restored place (another program of the same settings already shows there). Like a
  // fit into the screen, it is not the user's choice: the place read stays stored until the user
  // moves the window.
  QPoint PlaceOffset;
  // "Component.Property" entries kept by the storage itself under the key "Component_Property";
  // an empty component name means the owner (key: the property name). Property names match
  // without regard to case; "ItemIndex" is a list's current index.
  QStringList StoredProps;
  TNotifyEvent OnSavePlacement;
  TNotifyEvent OnRestorePlacement;

  // Placement, stored properties, then OnRestorePlacement. A window whose values were restored
  // is not restored again when it is first shown.
  void RestoreFormPlacement();
  // Placement, stored properties, then Save (OnSavePlacement).
  void SaveFormPlacement();
  bool Saved() const { return FSaved; }
  bool Restored() const { return FRestored; }

  // Values of this storage's section; without an INI storage, reads give def and writes do
  // nothing.
  QString ReadString(const QString& name, const QString& def = QString());
  void WriteString(const QString& name, const QString& value);
  int ReadInteger(const QString& name, int def);
  void WriteInteger(const QString& name, int value);
  bool ReadBoolean(const QString& name, bool def);
  void WriteBoolean(const QString& name, bool value);
  double ReadFloat(const QString& name, double def);
  void WriteFloat(const QString& name, double value);
  bool ValueStored(const QString& name);
  void DeleteValue(const QString& name);

 protected:
  // The step of a save that hands over to the owner: raises OnSavePlacement.
  virtual void Save();
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString path(const QString& name);
  QWidget* ownerWindow() const;
  void savePlacement(QWidget* w);
  // Applies the stored size and place; true when the window is to be maximized.
  bool restorePlacement(QWidget* w);
  // Fits the window into the usable area of its screen, then maximizes it when asked.
  void fitPlacement(QWidget* w, bool maximize);
  // The component and property a StoredProps entry names, and the key it is stored under.
  bool storedProperty(const QString& entry, QObject*& component, QMetaProperty& property,
                      QString& key) const;
  void saveProps();
  void restoreProps();

  QPointer<TKxBaseAppIniFileStorage> FAppStorage;
  QString FAppStoragePath = QStringLiteral("%FORM_NAME%\\");
  QPointer<QWidget> FWatched;
  bool FShown = false;
  bool FSaved = false;
  // The window's place (its frame's) and size in its normal state, kept while it is maximized.
  QRect FNormalGeometry;
  // The normal place and size as restored, and as fitted into the screen when that changed them.
  QRect FRestoredGeometry;
  QRect FFittedGeometry;
  bool FRestoring = false;
  bool FRestored = false;
};

class TKxFormStorage : public TKxBaseFormStorage {
  Q_OBJECT
 public:
  using TKxBaseFormStorage::TKxBaseFormStorage;

 protected:
  void Save() override;
};

// With an owner: binds the form storage to the owner's component "KxAppIniFileStorage" (or else
// "KxAppIniFileStorage1"). Throws EKxInvalidCast when the storage is not a TKxFormStorage or the
// component found is not a TKxAppIniFileStorage. Without an owner it does nothing.
void KxLib_FormStorage_FormCreate(QObject* owner, QObject* formStorage);
// Restores an active form storage that has not restored yet (a window that is never shown).
// Never throws; a failed restore is logged.
void KxLib_FormStorage_FormRestore(QObject* formStorage);
// Saves a form storage that was restored and has not been saved since (still bound, so the
// values reach the INI storage), then unbinds it. Never throws; a failed save is logged.
void KxLib_FormStorage_FormDestroy(QObject* formStorage);
