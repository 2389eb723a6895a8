#include "KxGridView.h"

#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>

#include "KxDateTime.h"

void TKxGridView::CloseEditor(bool ACommit) {
  QWidget* editor = FEditorIndex.isValid() ? indexWidget(FEditorIndex) : nullptr;
  FEditorIndex = QPersistentModelIndex();
  if (!editor) return;
  if (ACommit) commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool TKxGridView::edit(const QModelIndex& AIndex, EditTrigger ATrigger, QEvent* AEvent) {
  const bool opens = AIndex.isValid() &&
                     (ATrigger == AllEditTriggers || (editTriggers() & ATrigger)) &&
                     (model()->flags(AIndex) & Qt::ItemIsEditable) && !indexWidget(AIndex);
  if (!opens) return QTableView::edit(AIndex, ATrigger, AEvent);
  // Starting the edit may post another record's edit, which moves rows.
  const QPersistentModelIndex index(AIndex);
  if (OnBeginEdit && !OnBeginEdit(index)) return false;
  if (!index.isValid() || !QTableView::edit(index, ATrigger, AEvent)) return false;
  FEditorIndex = index;
  return true;
}

QModelIndex TKxGridView::moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers) {
  // A record move, as the navigator's first and last: the column stays, so the grid does not
  // scroll sideways to the last column.
  const QModelIndex current = currentIndex();
  if ((AAction == MoveHome || AAction == MoveEnd) && (AModifiers & Qt::ControlModifier) &&
      model() && current.isValid()) {
    const int rows = model()->rowCount(rootIndex());
    if (rows < 1) return current;
    const int row = verticalHeader()->logicalIndex(AAction == MoveHome ? 0 : rows - 1);
    return model()->index(row, current.column(), rootIndex());
  }
  return QTableView::moveCursor(AAction, AModifiers);
}

void TKxGridView::scrollContentsBy(int ADx, int ADy) {
  QTableView::scrollContentsBy(ADx, ADy);
  if (ADx) PlaceColumns();
}

void TKxGridView::updateGeometries() {
  QTableView::updateGeometries();
  PlaceColumns();
}

void TKxGridView::PlaceColumns() {
  QHeaderView* header = horizontalHeader();
  if (horizontalScrollMode() == ScrollPerItem) {
    // The scroll bar counts shown columns; that column starts at the left edge. Qt instead puts
    // the last column flush right once the bar is at its end, which leaves the first column
    // shown cut on its left, its text and caption out of view, and it keeps that offset when the
    // row header widens or narrows without moving the bar.
    const int offset = header->offset();
    header->setOffsetToSectionPosition(horizontalScrollBar()->value());
    if (header->offset() != offset) viewport()->update();
  }
  const QRect placed = viewport()->geometry();
  if (placed == FPlacedViewport && header->offset() == FPlacedOffset) return;
  FPlacedViewport = placed;
  FPlacedOffset = header->offset();
  if (OnColumnsPlaced) OnColumnsPlaced();
}

QWidget* TKxGridDelegate::createEditor(QWidget* AParent, const QStyleOptionViewItem&,
                                       const QModelIndex& AIndex) const {
  if (IsDateTime(AIndex)) {
    auto* e = new QDateTimeEdit(AParent);
    const QLocale& locale = (*FDataSet)->Locale();
    const QString date = KxDate_ShortFormat(locale);
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(QLatin1Char('t'));
    e->setDisplayFormat(date + QLatin1Char(' ') + time.trimmed());
    e->setFrame(false);
    return e;
  }
  auto* e = new QLineEdit(AParent);
  e->setFrame(false);
  return e;
}

void TKxGridDelegate::setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const {
  if (auto* e = qobject_cast<QDateTimeEdit*>(AEditor)) {
    const QDateTime v = AIndex.data(Qt::EditRole).toDateTime();
    e->setDateTime(v.isValid() ? v : QDateTime::currentDateTime());
  } else if (auto* l = qobject_cast<QLineEdit*>(AEditor)) {
    l->setText(AIndex.data(Qt::DisplayRole).toString());
  }
}

void TKxGridDelegate::setModelData(QWidget* AEditor, QAbstractItemModel* AModel,
                                   const QModelIndex& AIndex) const {
  if (auto* e = qobject_cast<QDateTimeEdit*>(AEditor))
    AModel->setData(AIndex, e->dateTime());
  else if (auto* l = qobject_cast<QLineEdit*>(AEditor))
    AModel->setData(AIndex, l->text());
}

bool TKxGridDelegate::IsDateTime(const QModelIndex& AIndex) const {
  const TKdDataSet* ds = *FDataSet;
  return ds && AIndex.column() < ds->FieldCount() &&
         ds->Field(AIndex.column())->DataType() == ftDateTime;
}
