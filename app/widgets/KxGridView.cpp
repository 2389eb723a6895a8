#include "KxGridView.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QLineEdit>
#include <QStyleOptionHeader>
#include <QStyleOptionSlider>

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

QSize TKxGridRowHeader::sizeHint() const {
  if (count() < 1) return QSize(0, 0);  // as Qt's
  int digits = 1;
  for (int n = count(); n >= 10; n /= 10) ++digits;
  if (digits == FDigits) return FSize;
  ensurePolished();
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics fm(bold);
  QChar widest = QLatin1Char('0');
  for (char c = '1'; c <= '9'; ++c)
    if (fm.horizontalAdvance(QLatin1Char(c)) > fm.horizontalAdvance(widest))
      widest = QLatin1Char(c);
  QStyleOptionHeader opt;
  initStyleOption(&opt);
  opt.fontMetrics = fm;
  opt.text = QString(digits, widest);
  FSize = style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
  FDigits = digits;
  return FSize;
}

void TKxGridRowHeader::changeEvent(QEvent* AEvent) {
  if (AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::StyleChange) FDigits = -1;
  QHeaderView::changeEvent(AEvent);
}

TKxGridScrollBar::TLook TKxGridScrollBar::Look() const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  TLook look;
  look.Handle =
      style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
  look.AtMinimum = value() == minimum();
  look.AtMaximum = value() == maximum();
  look.Scrolls = minimum() < maximum();
  return look;
}

void TKxGridScrollBar::sliderChange(SliderChange AChange) {
  if ((AChange == SliderRangeChange || AChange == SliderValueChange) && FPaintedValid &&
      Look() == FPainted)
    return;
  QScrollBar::sliderChange(AChange);
}

void TKxGridScrollBar::paintEvent(QPaintEvent* AEvent) {
  FPainted = Look();
  FPaintedValid = true;
  QScrollBar::paintEvent(AEvent);
}

TKxGridRecordInfo::TKxGridRecordInfo(QWidget* AParent) : QLabel(AParent) { FitWidth(); }

void TKxGridRecordInfo::FitWidth() {
  // Record numbers have at most ten digits.
  const QFontMetrics fm(font());
  QChar widest = QLatin1Char('0');
  for (char c = '1'; c <= '9'; ++c)
    if (fm.horizontalAdvance(QLatin1Char(c)) > fm.horizontalAdvance(widest))
      widest = QLatin1Char(c);
  const QString digits(10, widest);
  const QString longest = QStringLiteral("Record %1 of %2").arg(digits, digits);
  setFixedWidth(fm.horizontalAdvance(longest) + 2 * margin() + 2 * frameWidth() +
                fm.averageCharWidth());
  setFixedHeight(qMax(fm.height() + 2 * (margin() + frameWidth()), QLabel::sizeHint().height()));
}

void TKxGridRecordInfo::changeEvent(QEvent* AEvent) {
  QLabel::changeEvent(AEvent);
  if (AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::StyleChange) FitWidth();
}
