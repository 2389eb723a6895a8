/*
 * Turns a data set's signals into Qt model notifications so views follow it. A data set reset
 * becomes a model reset. A reorder becomes a layout change that moves persistent indexes onto the
 * same records. Single-record inserts, removals and changes become the matching row calls. The
 * data set is held by QPointer, so after it is destroyed the model reports no rows or columns.
 * Reorder state captured by the about-to signal is used up by the reordered signal, so the two
 * must arrive in that order.
 */
#include "KdDataSetModel.h"

#include <utility>

TKdDataSetModel::TKdDataSetModel(TKdDataSet* ADataSet, QObject* AParent)
    : QAbstractTableModel(AParent), FDataSet(ADataSet) {
  if (!ADataSet) return;
  connect(ADataSet, &TKdDataSet::recordsAboutToBeReset, this, [this] {
    // Marks that beginResetModel ran here, so the reset-done handler must not begin a second one.
    FResetBegun = true;
    beginResetModel();
  });
  // A model made while the data set's reset was open (controls disabled) missed its beginning.
  connect(ADataSet, &TKdDataSet::recordsReset, this, [this] {
    if (!std::exchange(FResetBegun, false)) beginResetModel();
    endResetModel();
  });
  connect(ADataSet, &TKdDataSet::recordsAboutToBeReordered, this, [this] {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Captures every persistent index and the data set row under it before the order changes,
    // because row numbers will mean different records afterwards.
    FReorderFrom = persistentIndexList();
    FReorderRows.clear();
    FReorderRows.reserve(size_t(FReorderFrom.size()));
    for (const QModelIndex& i : std::as_const(FReorderFrom))
      FReorderRows.push_back(FDataSet->RecordRow(i.row()));
  });
  connect(ADataSet, &TKdDataSet::recordsReordered, this, [this] {
    QModelIndexList to;
    to.reserve(FReorderFrom.size());
    for (qsizetype i = 0; i < FReorderFrom.size(); ++i) {
      // Finds each captured row's new position; a negative result (the record is no longer shown)
      // turns that persistent index invalid.
      const int row = FDataSet->RecordOfRow(FReorderRows[size_t(i)]);
      to << (row >= 0 ? index(row, FReorderFrom[i].column()) : QModelIndex());
    }
    changePersistentIndexList(FReorderFrom, to);
    FReorderFrom.clear();
    FReorderRows.clear();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  });
  connect(ADataSet, &TKdDataSet::recordAboutToBeInserted, this,
          [this](int ARecord) { beginInsertRows(QModelIndex(), ARecord, ARecord); });
  connect(ADataSet, &TKdDataSet::recordInserted, this, [this] { endInsertRows(); });
  connect(ADataSet, &TKdDataSet::recordAboutToBeRemoved, this,
          [this](int ARecord) { beginRemoveRows(QModelIndex(), ARecord, ARecord); });
  connect(ADataSet, &TKdDataSet::recordRemoved, this, [this] { endRemoveRows(); });
  connect(ADataSet, &TKdDataSet::recordChanged, this, [this](int ARecord) {
    // With zero fields the max keeps the last column at 0 rather than -1.
    emit dataChanged(index(ARecord, 0), index(ARecord, std::max(columnCount() - 1, 0)));
  });
  // A data set that goes away leaves an empty model.
  connect(ADataSet, &QObject::destroyed, this, [this] {
    if (!std::exchange(FResetBegun, false)) beginResetModel();
    endResetModel();
  });
}

int TKdDataSetModel::rowCount(const QModelIndex& AParent) const {
  // An inactive data set shows no rows but still reports its fields as columns.
  if (AParent.isValid() || !FDataSet || !FDataSet->Active()) return 0;
  return FDataSet->RecordCount();
}

int TKdDataSetModel::columnCount(const QModelIndex& AParent) const {
  if (AParent.isValid() || !FDataSet) return 0;
  return FDataSet->FieldCount();
}

QVariant TKdDataSetModel::data(const QModelIndex& AIndex, int ARole) const {
  // Checking the column against FieldCount keeps Field() within range.
  if (!FDataSet || !AIndex.isValid() || AIndex.column() >= FDataSet->FieldCount())
    return QVariant();
  const TKdField* field = FDataSet->Field(AIndex.column());
  switch (ARole) {
    case Qt::DisplayRole:
      return FDataSet->RecordText(AIndex.row(), AIndex.column());
    case Qt::EditRole: {
      const QVariant v = FDataSet->RecordValue(AIndex.row(), AIndex.column());
      // Stored dates are doubles, so editors receive a QDateTime or QDate instead; a null value
      // passes through unconverted.
      if (!v.isNull() && field->DataType() == ftDateTime) return KxDateTime_ToQt(v.toDouble());
      if (!v.isNull() && field->DataType() == ftDate) return KxDateTime_ToQDate(v.toDouble());
      return v;
    }
    case RawValueRole:
      return FDataSet->RecordValue(AIndex.row(), AIndex.column());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(field->Alignment() | Qt::AlignVCenter);
    default:
      return QVariant();
  }
}

QVariant TKdDataSetModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (ARole != Qt::DisplayRole || !FDataSet) return QVariant();
  // Row headers count from 1: section 0 shows 1.
  if (AOrientation == Qt::Vertical) return ASection + 1;
  if (ASection < 0 || ASection >= FDataSet->FieldCount()) return QVariant();
  return FDataSet->Field(ASection)->DisplayLabel();
}
