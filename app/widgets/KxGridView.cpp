#include "KxGridView.h"

#include <QDateTimeEdit>
#include <QLineEdit>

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
