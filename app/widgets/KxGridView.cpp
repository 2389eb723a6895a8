#include "KxGridView.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyleOptionSlider>
#include <QtMath>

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

void TKxGridDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                            const QModelIndex& AIndex) const {
  QStyleOptionViewItem opt = AOption;
  initStyleOption(&opt, AIndex);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // What the style draws otherwise: check boxes, icons, more than one line, an open editor's
  // frame. (A text that fits is one line, wrapped or not.)
  if (opt.text.isEmpty() ||
      (opt.features &
       (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration)) ||
      (opt.state & QStyle::State_Editing) || opt.text.contains(QLatin1Char('\n'))) {
    QStyledItemDelegate::paint(APainter, AOption, AIndex);
    return;
  }
  if (opt.font != FTextFont || FTexts.size() >= 4096) {
    FTexts.clear();
    FTextFont = opt.font;
  }
  auto it = FTexts.find(opt.text);
  if (it == FTexts.end()) {
    QStaticText text(opt.text);
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), opt.font);
    it = FTexts.insert(opt.text, text);
  }
  // The text's place as the style finds it: its rectangle less the focus frame's margin. Beside
  // no icon the text's own size does not move it, and the style need not lay the text out.
  opt.text.clear();
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                         .adjusted(margin, 0, -margin, 0);
  // Placed as the style places a line of text: at fractions of a pixel.
  const QSizeF size = it->size();
  if (size.width() > rect.width()) {  // elided by the style
    QStyledItemDelegate::paint(APainter, AOption, AIndex);
    return;
  }
  QPalette::ColorGroup group =
      opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
  if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
  const QColor color = opt.palette.color(
      group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
  const Qt::Alignment align = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
  QPointF at(rect.x(), rect.y());
  if (align & Qt::AlignRight)
    at.rx() += rect.width() - size.width();
  else if (align & Qt::AlignHCenter)
    at.rx() += (rect.width() - size.width()) / 2;
  // The line's height in whole pixels, as a text layout gives it.
  const int height = qCeil(size.height());
  if (align & Qt::AlignBottom)
    at.ry() += rect.height() - height;
  else if (align & Qt::AlignVCenter)
    at.ry() += (rect.height() - height) / 2;
  APainter->save();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, APainter, widget);  // background, focus
  APainter->setClipRect(opt.rect);
  APainter->setFont(opt.font);
  APainter->setPen(color);
  APainter->drawStaticText(at, *it);
  APainter->restore();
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

void TKxGridColumnHeader::initStyleOptionForIndex(QStyleOptionHeader* AOption, int ALogical) const {
  QHeaderView::initStyleOptionForIndex(AOption, ALogical);
  // The caption's room as the style lays the section out: less the margins and a sort arrow.
  QStyleOptionHeader section = *AOption;
  section.rect = QRect(0, 0, sectionSize(ALogical), height());
  const int room = style()->subElementRect(QStyle::SE_HeaderLabel, &section, this).width();
  AOption->text = AOption->fontMetrics.elidedText(AOption->text, Qt::ElideRight, room);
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
  look.Size = size();
  look.Enabled = isEnabled();
  look.Active = isActiveWindow();
  look.Palette = palette().cacheKey();
  look.Ratio = devicePixelRatio();
  return look;
}

void TKxGridScrollBar::sliderChange(SliderChange AChange) {
  if ((AChange == SliderRangeChange || AChange == SliderValueChange) && FPaintedValid &&
      !Highlighted() && Look() == FPainted)
    return;
  QScrollBar::sliderChange(AChange);
}

void TKxGridScrollBar::paintEvent(QPaintEvent* AEvent) {
  if (Highlighted()) {
    ++FDrawCount;
    FPaintedValid = false;
    QScrollBar::paintEvent(AEvent);
    return;
  }
  const TLook look = Look();
  if (!FPaintedValid || !(look == FPainted)) {
    // As QScrollBar draws itself when no part of it is hovered or pressed.
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    opt.activeSubControls = QStyle::SC_None;
    FPicture = QPixmap(size() * look.Ratio);
    FPicture.setDevicePixelRatio(look.Ratio);
    FPicture.fill(Qt::transparent);
    QPainter p(&FPicture);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
    ++FDrawCount;
    FPainted = look;
    FPaintedValid = true;
  }
  QPainter p(this);
  p.drawPixmap(0, 0, FPicture);
}

void TKxGridScrollBar::changeEvent(QEvent* AEvent) {
  // Another style or skin draws the bar anew.
  if (AEvent->type() == QEvent::StyleChange || AEvent->type() == QEvent::PaletteChange ||
      AEvent->type() == QEvent::EnabledChange || AEvent->type() == QEvent::LayoutDirectionChange)
    FPaintedValid = false;
  QScrollBar::changeEvent(AEvent);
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
