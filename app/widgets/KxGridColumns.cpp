/*
 * Passes the data set's model through unchanged and, while the data set is inserting, adds one row
 * after the last source row for the pending record. SyncInsertRow adds or removes that row and
 * must be called when the data set's state changes. The extra row has no source index: its indexes
 * are made here and its cells are read from the data set's fields. flags decides which cells may
 * be edited, and setData hands the value to OnSetCell. The owner sets the callbacks and alignment
 * maps.
 */
#include "KxGridColumns.h"

#include "KxDateTime.h"

TKxGridColumns::TKxGridColumns(QObject* AParent) : QIdentityProxyModel(AParent) {
  // The row comes back after the reset when the data set still inserts.
  connect(this, &QAbstractItemModel::modelAboutToBeReset, this, [this] { FInsertRow = false; });
}

TKdDataSet* TKxGridColumns::DataSet() const {
  return DataSetProvider ? DataSetProvider() : nullptr;
}

// The base class counts source rows only, without the insert row.
int TKxGridColumns::sourceRowCount() const { return QIdentityProxyModel::rowCount(); }

int TKxGridColumns::rowCount(const QModelIndex& AParent) const {
  // A flat table: no index has child rows.
  if (AParent.isValid()) return 0;
  return sourceRowCount() + (FInsertRow ? 1 : 0);
}

QModelIndex TKxGridColumns::index(int ARow, int AColumn, const QModelIndex& AParent) const {
  // With 10 source rows and an insert pending, row 10 has no source index for the base class to
  // map. The index is created here instead.
  if (!AParent.isValid() && IsInsertRow(ARow) && AColumn >= 0 && AColumn < columnCount())
    return createIndex(ARow, AColumn);
  return QIdentityProxyModel::index(ARow, AColumn, AParent);
}

QModelIndex TKxGridColumns::mapToSource(const QModelIndex& AProxyIndex) const {
  // Only this model's insert-row indexes lack a source; any other index goes to the base mapping.
  if (AProxyIndex.isValid() && AProxyIndex.model() == this && IsInsertRow(AProxyIndex.row()))
    return QModelIndex();
  return QIdentityProxyModel::mapToSource(AProxyIndex);
}

QModelIndex TKxGridColumns::buddy(const QModelIndex& AIndex) const {
  // The base class would map the insert row through a source index it does not have, so the cell
  // is its own buddy.
  if (AIndex.isValid() && IsInsertRow(AIndex.row())) return AIndex;
  return QIdentityProxyModel::buddy(AIndex);
}

void TKxGridColumns::SyncInsertRow() {
  const TKdDataSet* ds = DataSet();
  // The row is wanted only when there is a source model, a data set, and that data set is in
  // dsInsert.
  const bool wanted = sourceModel() && ds && ds->State() == dsInsert;
  if (wanted == FInsertRow) return;
  // The row goes in or out just after the last source row; with 10 records that is row 10. The
  // begin/end pair around the flag change tells views of a single row rather than a reset.
  const int row = sourceRowCount();
  if (wanted) {
    beginInsertRows(QModelIndex(), row, row);
    FInsertRow = true;
    endInsertRows();
  } else {
    beginRemoveRows(QModelIndex(), row, row);
    FInsertRow = false;
    endRemoveRows();
  }
}

QVariant TKxGridColumns::data(const QModelIndex& AIndex, int ARole) const {
  // Cell alignment applies to every row, the insert row included, and is always centred
  // vertically.
  if (ARole == Qt::TextAlignmentRole && CellAlignment.contains(AIndex.column()))
    return QVariant::fromValue(CellAlignment.value(AIndex.column()) | Qt::AlignVCenter);
  if (AIndex.isValid() && IsInsertRow(AIndex.row())) {
    // The record being inserted: its fields show its pending values.
    TKdDataSet* ds = DataSet();
    // The data set may have left dsInsert before SyncInsertRow runs; columns past its fields show
    // nothing.
    if (!ds || ds->State() != dsInsert || AIndex.column() >= ds->FieldCount()) return QVariant();
    const TKdField* f = ds->Field(AIndex.column());
    switch (ARole) {
      case Qt::DisplayRole:
        return f->AsString();
      case Qt::EditRole: {
        const QVariant v = f->Value();
        // Date-time fields hold a double, which is converted to a Qt date-time for the editor that
        // reads EditRole.
        if (!v.isNull() && f->DataType() == ftDateTime) return KxDateTime_ToQt(v.toDouble());
        return v;
      }
      default:
        return QVariant();
    }
  }
  return QIdentityProxyModel::data(AIndex, ARole);
}

QVariant TKxGridColumns::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (ARole == Qt::TextAlignmentRole && AOrientation == Qt::Horizontal)
    return QVariant::fromValue(HeaderAlignment.value(ASection, Qt::AlignLeft) | Qt::AlignVCenter);
  if (AOrientation == Qt::Vertical && IsInsertRow(ASection))
    return ARole == Qt::DisplayRole ? QVariant(QStringLiteral("*")) : QVariant();
  return QIdentityProxyModel::headerData(ASection, AOrientation, ARole);
}

Qt::ItemFlags TKxGridColumns::flags(const QModelIndex& AIndex) const {
  if (!AIndex.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TKdDataSet* ds = DataSet();
  // Columns past the data set's fields may be selected but never edited.
  if (!ds || AIndex.column() >= ds->FieldCount()) return f;
  const TKdField* field = ds->Field(AIndex.column());
  // Numbered by the table, computed, or fixed: never typed.
  if (field->Calculated() || field->ReadOnly() || field->DataType() == ftAutoInc) return f;
  // Recording appends: the record being edited or inserted may still be finished.
  if ((EditingAllowed && EditingAllowed()) || IsInsertRow(AIndex.row()) ||
      (ds->State() == dsEdit && AIndex.row() == ds->RecNo() - 1))
    f |= Qt::ItemIsEditable;
  return f;
}

bool TKxGridColumns::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) {
  // Other roles and cells that flags does not make editable are refused. Without OnSetCell every
  // write is refused.
  if (ARole != Qt::EditRole || !(flags(AIndex) & Qt::ItemIsEditable)) return false;
  return OnSetCell && OnSetCell(AIndex, AValue);
}
