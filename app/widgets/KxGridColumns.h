#pragma once
// The data grid's columns over a data set's model.
#include <QIdentityProxyModel>
#include <QMap>
#include <functional>

#include "KdCompDataSet.h"

// The grid's columns over a data set's model: their own alignment of cells and headers, cells
// the user may edit, and below the records a row for the record being inserted (the data set
// shows it among its records only once it is posted).
class TKxGridColumns : public QIdentityProxyModel {
  Q_OBJECT
 public:
  explicit TKxGridColumns(QObject* AParent = nullptr);
  // The data set the model shows; whether records may be edited now (the record being inserted
  // or edited may always be finished); writes a cell's value into the pending insert or edit
  // (false: refused).
  std::function<TKdDataSet*()> DataSetProvider;
  std::function<bool()> EditingAllowed;
  std::function<bool(const QModelIndex& AIndex, const QVariant& AValue)> OnSetCell;
  QMap<int, Qt::Alignment> CellAlignment;    // by column
  QMap<int, Qt::Alignment> HeaderAlignment;  // by column
  QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation,
                      int ARole = Qt::DisplayRole) const override;
  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  QModelIndex index(int ARow, int AColumn,
                    const QModelIndex& AParent = QModelIndex()) const override;
  QModelIndex mapToSource(const QModelIndex& AProxyIndex) const override;
  QModelIndex buddy(const QModelIndex& AIndex) const override;
  Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
  bool setData(const QModelIndex& AIndex, const QVariant& AValue,
               int ARole = Qt::EditRole) override;

  // The row of the record being inserted: shown exactly while the data set is inserting.
  bool IsInsertRow(int ARow) const { return FInsertRow && ARow == sourceRowCount(); }
  int InsertRow() const { return FInsertRow ? sourceRowCount() : -1; }
  void SyncInsertRow();

 private:
  int sourceRowCount() const;
  TKdDataSet* DataSet() const;
  bool FInsertRow = false;
};
