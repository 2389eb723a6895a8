#pragma once
// A table model over a data set for views (grid, chart, export): one row per record in the order
// of the current index and filter, one column per field. A change of index is a change of layout
// (persistent indexes stay on their records), not a reset.
#include <QAbstractTableModel>
#include <QPointer>
#include <vector>

#include "KdCompDataSet.h"

class TKdDataSetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The value of a cell as the field holds it (TDateTime as a double for dates and times).
  static constexpr int RawValueRole = Qt::UserRole;

  explicit TKdDataSetModel(TKdDataSet* ADataSet, QObject* AParent = nullptr);

  TKdDataSet* DataSet() const { return FDataSet; }

  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
  // Display: the field's text; edit: the value (QDateTime for date-time fields); alignment: the
  // field's.
  QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
  // Columns: the fields' display labels; rows: the record numbers.
  QVariant headerData(int ASection, Qt::Orientation AOrientation,
                      int ARole = Qt::DisplayRole) const override;

 private:
  QPointer<TKdDataSet> FDataSet;
  bool FResetBegun = false;
  // Across a change of order: the persistent indexes and the rows they showed.
  QModelIndexList FReorderFrom;
  std::vector<const TKdDsRow*> FReorderRows;
};
