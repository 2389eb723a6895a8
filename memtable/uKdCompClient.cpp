// The memory table's file name.
#include "KdCompClient.h"

QString TKdCustomMemTable::FileName() const { return ResourceOptions().PersistentFileName(); }

void TKdCustomMemTable::SetFileName(const QString& AValue) {
  ResourceOptions().SetPersistentFileName(AValue);
}
