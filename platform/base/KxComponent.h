#pragma once
// Components in the owner sense: every window, data module and component has a name (its
// objectName) and an owner. The owner is not always the Qt parent: a docked window's parent is
// its container while its owner is the application. The owner of an object is
//  - the owner set with KxComponent_SetOwner (possibly none), or else
//  - the nearest Qt ancestor that is itself a root component (has an owner set, or was marked
//    with KxComponent_MarkRoot, or has no parent), so a button inside a group box of a window is
//    owned by the window.
#include <QObject>
#include <QString>

void KxComponent_SetOwner(QObject* component, QObject* owner);
void KxComponent_MarkRoot(QObject* component);
QObject* KxComponent_Owner(const QObject* component);

// The component's name preceded by its owners' names, each followed by "."; an owner with an
// empty name adds nothing. FrmKxMain.Button1, or FrmKxMain. for an unnamed component.
QString KxComponent_Path(const QObject* component);

// A component of the given name among those owned (directly or through Qt children) by owner.
QObject* KxComponent_Find(const QObject* owner, const QString& name);
