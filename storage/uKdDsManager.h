#pragma once
// The stored form of the data model (manager, tables, columns, rows, journal): the classes'
// SaveContents/LoadContents live here, declared with the classes in KdDsManager.h.
#include <memory>

#include "KdDsManager.h"
#include "uKdStdStorage.h"

// Registers the data model's storable classes with the storage framework (their streaming names
// are the class names without "TKdDs"). The first data-model object calls it; calling it again
// does nothing.
void KdDsManager_RegisterClasses();

// The registrar itself, in the framework's data-model stage.
void KdDsManager_Registrar(TKdStorageManager& AManager);

// Records a deferred action that calls an object's method at the end of the outermost load, but
// only while the object still exists then.
template <class T>
void KdDs_DeferAction(TKdStorage& AStorage, const QString& APropName, const QString& AValue,
                      T* AObject, void (T::*AMethod)(const QString&, const QString&)) {
  std::weak_ptr<char> alive = AObject->AliveToken();
  AStorage.DeferAction(APropName, AValue,
                       [alive, AObject, AMethod](const QString& p, const QString& v) {
                         if (alive.lock()) (AObject->*AMethod)(p, v);
                       });
}

// Reads an enumeration and checks that the ordinal is one of its values (711 naming the
// property otherwise).
int KdDs_ReadEnum(TKdStorage& AStorage, const QString& APropName, const TKdEnumTypeInfo& AInfo,
                  int ADefValue);
