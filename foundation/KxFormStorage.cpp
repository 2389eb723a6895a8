#include "KxFormStorage.h"

#include <QComboBox>
#include <QEvent>
#include <QMetaProperty>
#include <QScopedValueRollback>
#include <QWidget>
#include <QWindow>
#include <climits>
#include <functional>

#include "KxAppIniFileStorage.h"
#include "KxComponent.h"
#include "KxGuard.h"
#include "KxScreen.h"
#include "KxSys_Helper.h"

namespace {
void logLine(const QObject* cmp, const QString& msg) {
  if (KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Add(cmp, QString(), msg);
}

// Runs a save or restore where nothing may be thrown (an event, a destruction handler).
void runLogged(const QObject* cmp, const char* what, const std::function<void()>& step) {
  KxGuard(QLatin1String(what), step, [cmp, what](const QString& msg) {
    logLine(cmp, QStringLiteral("%1 failed: %2").arg(QLatin1String(what), msg));
  });
}

// The platform's property names where Qt names the same property differently.
QString qtPropertyName(const QString& name) {
  if (name.compare(QLatin1String("ItemIndex"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("currentIndex");
  return name;
}

bool findProperty(const QObject* o, const QString& entryName, QMetaProperty& out) {
  const QString name = qtPropertyName(entryName);
  const QMetaObject* mo = o->metaObject();
  for (int i = 0; i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    if (QString::fromLatin1(p.name()).compare(name, Qt::CaseInsensitive) == 0) {
      out = p;
      return true;
    }
  }
  return false;
}

// A restored rectangle is used only where some screen shows it. Counted in 64 bits: a damaged
// file's corner near the end of the int range must not overflow the far edges.
bool onSomeScreen(int left, int top, const QSize& size) {
  const QList<QRect> areas = KxScreen_AvailableAreas();
  if (areas.isEmpty()) return true;
  if (size.isEmpty()) return false;
  const qint64 right = qint64(left) + size.width(), bottom = qint64(top) + size.height();
  for (const QRect& g : areas) {
    if (left < qint64(g.x()) + g.width() && right > g.x() && top < qint64(g.y()) + g.height() &&
        bottom > g.y())
      return true;
  }
  return false;
}

// Neither maximized nor minimized nor full screen. The window's own state counts too: a resize of
// a maximized window (its minimum size growing) clears the widget's flag while it runs.
bool inNormalState(const QWidget* w) {
  constexpr Qt::WindowStates special =
      Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
  const QWindow* handle = w->windowHandle();
  return !(w->windowState() & special) && !(handle && (handle->windowStates() & special));
}

// No screen is this wide or high; a larger stored size is a damaged file, and a window of it
// would not even get its drawing memory.
constexpr int kMaxWindowExtent = 20000;
}  // namespace

TKxBaseFormStorage::TKxBaseFormStorage(QObject* AOwner) : QObject(AOwner) {
  if (AOwner && AOwner->isWidgetType()) {
    FWatched = static_cast<QWidget*>(AOwner);
    AOwner->installEventFilter(this);
  }
}

QWidget* TKxBaseFormStorage::ownerWindow() const {
  QObject* owner = KxComponent_Owner(this);
  return owner && owner->isWidgetType() ? static_cast<QWidget*>(owner) : nullptr;
}

QString TKxBaseFormStorage::AppStoragePath() {
  const QString placeholder = QString::fromLatin1(FormNamePlaceholder);
  if (FAppStoragePath.contains(placeholder)) {
    if (const QWidget* w = ownerWindow()) FAppStoragePath.replace(placeholder, w->objectName());
  }
  return FAppStoragePath;
}

QString TKxBaseFormStorage::path(const QString& name) {
  QString p = AppStoragePath();
  if (!p.isEmpty() && !p.endsWith(QLatin1Char('\\'))) p += QLatin1Char('\\');
  return p + name;
}

QString TKxBaseFormStorage::ReadString(const QString& name, const QString& def) {
  return FAppStorage ? FAppStorage->ReadString(path(name), def) : def;
}
void TKxBaseFormStorage::WriteString(const QString& name, const QString& value) {
  if (FAppStorage) FAppStorage->WriteString(path(name), value);
}
int TKxBaseFormStorage::ReadInteger(const QString& name, int def) {
  return FAppStorage ? FAppStorage->ReadInteger(path(name), def) : def;
}
void TKxBaseFormStorage::WriteInteger(const QString& name, int value) {
  if (FAppStorage) FAppStorage->WriteInteger(path(name), value);
}
bool TKxBaseFormStorage::ReadBoolean(const QString& name, bool def) {
  return FAppStorage ? FAppStorage->ReadBoolean(path(name), def) : def;
}
void TKxBaseFormStorage::WriteBoolean(const QString& name, bool value) {
  if (FAppStorage) FAppStorage->WriteBoolean(path(name), value);
}
double TKxBaseFormStorage::ReadFloat(const QString& name, double def) {
  return FAppStorage ? FAppStorage->ReadFloat(path(name), def) : def;
}
void TKxBaseFormStorage::WriteFloat(const QString& name, double value) {
  if (FAppStorage) FAppStorage->WriteFloat(path(name), value);
}
bool TKxBaseFormStorage::ValueStored(const QString& name) {
  return FAppStorage && FAppStorage->ValueStored(path(name));
}
void TKxBaseFormStorage::DeleteValue(const QString& name) {
  if (FAppStorage) FAppStorage->DeleteValue(path(name));
}

void TKxBaseFormStorage::savePlacement(QWidget* w) {
  const bool maximized = w->isMaximized();
  // The place is the frame's, title bar included, as the window system has it while the window
  // shows. A maximized window keeps the place it had, or was given, in its normal state; so does
  // one no longer shown.
  QRect normal = QRect(KxScreen_FrameGeometry(w).topLeft(), w->size());
  if (maximized || (!w->isVisible() && FNormalGeometry.isValid()))
    normal = FNormalGeometry.isValid() ? FNormalGeometry : w->normalGeometry();
  // What the fit into a smaller screen changed is not the user's choice: the size and the place
  // read stay stored until the user resizes or moves the window.
  if (FFittedGeometry.isValid()) {
    if (normal.size() == FFittedGeometry.size()) normal.setSize(FRestoredGeometry.size());
    if (normal.topLeft() == FFittedGeometry.topLeft())
      normal.moveTopLeft(FRestoredGeometry.topLeft());
  }
  if (Options & fpLocation) {
    WriteInteger(QStringLiteral("Left"), normal.x());
    WriteInteger(QStringLiteral("Top"), normal.y());
  }
  if (Options & fpSize) {
    WriteInteger(QStringLiteral("Width"), normal.width());
    WriteInteger(QStringLiteral("Height"), normal.height());
  }
  if (Options & fpState) WriteInteger(QStringLiteral("WindowState"), maximized ? 2 : 0);
}

bool TKxBaseFormStorage::restorePlacement(QWidget* w) {
  // Until the window is shown in its normal state, its normal place is the one read, also where
  // the window's minimum size makes it larger.
  QRect normal(KxScreen_FrameGeometry(w).topLeft(), w->size());
  bool placed = false;
  if (Options & fpSize) {
    const int width = ReadInteger(QStringLiteral("Width"), -1);
    const int height = ReadInteger(QStringLiteral("Height"), -1);
    if (width > 0 && height > 0 && width < kMaxWindowExtent && height < kMaxWindowExtent) {
      w->resize(width, height);
      normal.setSize(QSize(width, height));
    }
  }
  if (Options & fpLocation) {
    const int left = ReadInteger(QStringLiteral("Left"), INT_MIN);
    const int top = ReadInteger(QStringLiteral("Top"), INT_MIN);
    placed = left != INT_MIN && top != INT_MIN && onSomeScreen(left, top, w->size());
    if (placed) {
      // The frame's place, as it was stored.
      KxScreen_MoveFrame(w, QPoint(left, top) + PlaceOffset);
      normal.moveTopLeft(QPoint(left, top));
    }
  }
  FRestoredGeometry = normal;
  FFittedGeometry = QRect();
  if (placed && !PlaceOffset.isNull()) {
    normal.translate(PlaceOffset);
    FFittedGeometry = normal;
  }
  FNormalGeometry = normal;
  return (Options & fpState) && ReadInteger(QStringLiteral("WindowState"), 0) == 2;
}

void TKxBaseFormStorage::fitPlacement(QWidget* w, bool maximize) {
  // Fitted once the owner's restore handler has built what sets the window's minimum size, and
  // before the window is maximized, which a resize would undo. A window restored without being
  // shown (one that stays hidden) is left as read.
  if (w->isVisible() && KxScreen_FitWindow(w)) {
    FFittedGeometry = QRect(KxScreen_FrameGeometry(w).topLeft(), w->size());
    FNormalGeometry = FFittedGeometry;
  }
  if (maximize) w->setWindowState(w->windowState() | Qt::WindowMaximized);
}

bool TKxBaseFormStorage::storedProperty(const QString& entry, QObject*& component,
                                        QMetaProperty& property, QString& key) const {
  QObject* owner = KxComponent_Owner(this);
  const qsizetype dot = entry.lastIndexOf(QLatin1Char('.'));
  const QString compName = dot < 0 ? QString() : entry.left(dot);
  const QString propName = entry.mid(dot + 1);
  // Stored as "cxComboBoxCOM_ItemIndex": component name, "_", property name.
  key = compName.isEmpty() ? propName : compName + QLatin1Char('_') + propName;
  component = compName.isEmpty() ? owner : KxComponent_Find(owner, compName);
  return component && findProperty(component, propName, property);
}

void TKxBaseFormStorage::saveProps() {
  for (const QString& entry : StoredProps) {
    QObject* c = nullptr;
    QMetaProperty p;
    QString key;
    if (!storedProperty(entry, c, p, key)) continue;
    const QVariant v = p.read(c);
    if (p.isEnumType() && !p.isFlagType()) {
      const char* name = p.enumerator().valueToKey(v.toInt());
      WriteString(key, name ? QString::fromLatin1(name) : QString::number(v.toInt()));
    } else if (v.metaType().id() == QMetaType::Bool) {
      WriteBoolean(key, v.toBool());
    } else if (v.metaType().id() == QMetaType::Double) {
      WriteFloat(key, v.toDouble());
    } else {
      WriteString(key, v.toString());
    }
  }
}

void TKxBaseFormStorage::restoreProps() {
  for (const QString& entry : StoredProps) {
    QObject* c = nullptr;
    QMetaProperty p;
    QString key;
    if (!storedProperty(entry, c, p, key) || !p.isWritable() || !ValueStored(key)) continue;
    QVariant v;
    if (p.isEnumType() && !p.isFlagType()) {
      const QString text = ReadString(key).trimmed();
      bool ok = false;
      int value = p.enumerator().keyToValue(text.toLatin1().constData(), &ok);
      if (!ok) value = text.toInt(&ok);
      if (!ok) continue;
      v = value;
    } else if (p.metaType().id() == QMetaType::Bool) {
      v = ReadBoolean(key, p.read(c).toBool());
    } else {
      v = ReadString(key);
      // A value that does not convert leaves the property as it is.
      if (!v.convert(p.metaType())) continue;
    }
    // An index the list no longer has keeps the current entry.
    if (const auto* box = qobject_cast<const QComboBox*>(c);
        box && qstrcmp(p.name(), "currentIndex") == 0 &&
        (v.toInt() < -1 || v.toInt() >= box->count()))
      continue;
    p.write(c, v);
  }
}

void TKxBaseFormStorage::RestoreFormPlacement() {
  QWidget* w = ownerWindow();
  const bool window = w && w->isWindow();
  // The window growing to the minimum size of what the restore builds is no place or size the
  // user chose.
  const QScopedValueRollback<bool> restoring(FRestoring, true);
  const bool maximize = window && restorePlacement(w);
  restoreProps();
  FSaved = false;
  FRestored = true;
  try {
    OnRestorePlacement(this);
  } catch (...) {
    if (window) fitPlacement(w, maximize);
    throw;
  }
  if (window) fitPlacement(w, maximize);
}

void TKxBaseFormStorage::SaveFormPlacement() {
  QWidget* w = ownerWindow();
  if (w && w->isWindow()) savePlacement(w);
  saveProps();
  Save();
  FSaved = true;
}

void TKxBaseFormStorage::Save() { OnSavePlacement(this); }

void TKxFormStorage::Save() { OnSavePlacement(this); }

bool TKxBaseFormStorage::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FWatched.data()) return false;
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::ShowToParent:
      // Made visible: a docked window in a tab not shown yet gets only the second event, and
      // its values must be in force from its creation on (a print of it uses them).
      if (!FShown) {
        FShown = true;
        if (Active && !FRestored)
          runLogged(this, "Restore placement", [this] { RestoreFormPlacement(); });
      }
      return false;
    case QEvent::Move:
    case QEvent::Resize:
      if (const QWidget* w = FWatched.data();
          !FRestoring && w->isWindow() && w->isVisible() && inNormalState(w))
        FNormalGeometry = QRect(KxScreen_FrameGeometry(w).topLeft(), w->size());
      return false;
    case QEvent::Close: {
      // Let the window answer its close query first; only a granted close saves, and only
      // what was restored is written back.
      QPointer<TKxBaseFormStorage> self(this);
      static_cast<QObject*>(watched)->event(event);
      if (self && event->isAccepted() && Active && FRestored)
        runLogged(this, "Save placement", [this] { SaveFormPlacement(); });
      return true;
    }
    default:
      return false;
  }
}

void KxLib_FormStorage_FormCreate(QObject* owner, QObject* formStorage) {
  if (!owner || !formStorage) return;
  auto* fs = qobject_cast<TKxFormStorage*>(formStorage);
  if (!fs) throw EKxInvalidCast();
  QObject* found = KxComponent_Find(owner, QStringLiteral("KxAppIniFileStorage"));
  if (!found) found = KxComponent_Find(owner, QStringLiteral("KxAppIniFileStorage1"));
  if (!found) return;
  auto* app = qobject_cast<TKxAppIniFileStorage*>(found);
  if (!app) throw EKxInvalidCast();
  fs->SetAppStorage(app);
}

void KxLib_FormStorage_FormRestore(QObject* formStorage) {
  auto* fs = qobject_cast<TKxBaseFormStorage*>(formStorage);
  if (!fs || !fs->Active || fs->Restored()) return;
  runLogged(fs, "Restore placement", [fs] { fs->RestoreFormPlacement(); });
}

void KxLib_FormStorage_FormDestroy(QObject* formStorage) {
  auto* fs = qobject_cast<TKxFormStorage*>(formStorage);
  if (!fs) return;
  if (fs->Active && fs->Restored() && !fs->Saved() && fs->AppStorage())
    runLogged(fs, "Save placement", [fs] { fs->SaveFormPlacement(); });
  fs->SetAppStorage(nullptr);
}
