/*
 * Keeps owner data as dynamic properties on each QObject: an explicit owner held through a
 * QPointer, a flag saying one was set, and a root mark. Owner, Path and Find read these properties
 * and walk Qt parents when no explicit owner exists.
 */
#include "KxComponent.h"

#include <QPointer>
#include <QVariant>

namespace {
const char* const kOwnerProp = "_kx_owner";
const char* const kHasOwnerProp = "_kx_has_owner";
const char* const kRootProp = "_kx_root";

bool isRoot(const QObject* o) {
  return o->parent() == nullptr || o->property(kHasOwnerProp).toBool() ||
         o->property(kRootProp).toBool();
}
}  // namespace

// Registers QPointer<QObject> so it can travel inside the QVariant of the owner property.
Q_DECLARE_METATYPE(QPointer<QObject>)

void KxComponent_SetOwner(QObject* component, QObject* owner) {
  if (!component) return;
  component->setProperty(kHasOwnerProp, true);
  // A QPointer turns null when its object is destroyed, so Owner then returns nullptr instead of a
  // dangling pointer.
  component->setProperty(kOwnerProp, QVariant::fromValue(QPointer<QObject>(owner)));
}

void KxComponent_MarkRoot(QObject* component) {
  if (component) component->setProperty(kRootProp, true);
}

QObject* KxComponent_Owner(const QObject* component) {
  if (!component) return nullptr;
  // An explicit owner wins even when it is null, so SetOwner(c, nullptr) leaves c ownerless and
  // skips the parent walk.
  if (component->property(kHasOwnerProp).toBool())
    return component->property(kOwnerProp).value<QPointer<QObject>>().data();
  for (QObject* p = component->parent(); p; p = p->parent())
    if (isRoot(p)) return p;
  return nullptr;
}

QString KxComponent_Path(const QObject* component) {
  QString path;
  // Bounded walk: an owner cycle set by mistake must not hang the log.
  int guard = 0;
  for (const QObject* c = component; c && guard < 64; ++guard) {
    path.prepend(c->objectName());
    const QObject* owner = KxComponent_Owner(c);
    // The dot goes only before a named owner's part. Button1 owned by FrmKxMain, which an unnamed
    // object owns, goes Button1, then FrmKxMain.Button1, and the unnamed top adds nothing.
    if (owner && !owner->objectName().isEmpty()) path.prepend(QLatin1Char('.'));
    c = owner;
  }
  return path;
}

QObject* KxComponent_Find(const QObject* owner, const QString& name) {
  if (!owner || name.isEmpty()) return nullptr;
  const auto all = owner->findChildren<QObject*>(name, Qt::FindChildrenRecursively);
  for (QObject* o : all)
    if (KxComponent_Owner(o) == owner) return o;
  // With no match owned by owner itself, falls back to the first descendant of that name in Qt's
  // search order.
  return all.isEmpty() ? nullptr : all.first();
}
