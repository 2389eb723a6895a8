#pragma once
// The memory table: a data set whose rows live in memory only, with the name of the file it is
// kept in.
#include "KdCompDataSet.h"

class TKdCustomMemTable : public TKdDataSet {
  Q_OBJECT

 public:
  explicit TKdCustomMemTable(QObject* AParent = nullptr) : TKdDataSet(AParent) {}

  // The resource options' PersistentFileName: the file a load or save without a name uses.
  // Setting it loads and saves nothing by itself (unless the option Persistent is on).
  QString FileName() const;
  void SetFileName(const QString& AValue);
};

class TKdMemTable : public TKdCustomMemTable {
  Q_OBJECT

 public:
  explicit TKdMemTable(QObject* AParent = nullptr) : TKdCustomMemTable(AParent) {}
};
