#include "KxGridView.h"

#include <QApplication>
#include <QDataStream>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QtMath>

#include <utility>

#include "KxDateTime.h"
#include "KxGridWindow.h"
#include "KxGuard.h"
#include "KxPaintBands.h"

TKxGridView::TKxGridView(QWidget* AParent) : QTableView(AParent) {
  setHorizontalHeader(new TKxGridColumnHeader(this));
  FWindow = new TKxGridWindow(this);
  // The view's own vertical bar spans the window only: it stays hidden, and the row bar stands
  // for all rows (a second bar shown beside a horizontal one would also make the scroll area
  // restack both for every row added, and repaint the grid's surroundings).
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FRowBar = new TKxGridScrollBar(Qt::Vertical, this);
  FRowBar->setObjectName(QStringLiteral("RowScrollBar"));
  // Opaque: a bar whose handle moves repaints itself, not the panels behind it.
  FRowBar->setAutoFillBackground(true);
  FRowBar->hide();
  connect(FRowBar, &QScrollBar::valueChanged, this,
          KxGuarded(QStringLiteral("GridRowBarScrolled"), [this](int v) { RowBarScrolled(v); }));
  connect(FWindow, &TKxGridWindow::Adjusted, this,
          KxGuarded(QStringLiteral("GridWindowAdjusted"), [this] {
            if (!FSettingCurrent) RestoreCurrent();
            SyncRowBar();
          }));
  const auto sync =
      KxGuarded(QStringLiteral("GridRowBarSync"), [this](auto&&...) { SyncRowBar(); });
  connect(FWindow, &QAbstractItemModel::rowsInserted, this, sync);
  connect(FWindow, &QAbstractItemModel::rowsRemoved, this, sync);
  connect(FWindow, &QAbstractItemModel::modelReset, this, sync);
  // Changes other than rows added or removed draw the rows anew.
  const auto drawAnew =
      KxGuarded(QStringLiteral("GridDrawAnew"), [this](auto&&...) { FRowsMovedOnly = false; });
  using M = QAbstractItemModel;
  connect(FWindow, &M::layoutAboutToBeChanged, this, drawAnew);
  connect(FWindow, &M::modelAboutToBeReset, this, drawAnew);
  for (const auto change : {&M::columnsAboutToBeInserted, &M::columnsAboutToBeRemoved})
    connect(FWindow, change, this, drawAnew);
  connect(FWindow, &M::columnsAboutToBeMoved, this, drawAnew);
  connect(FWindow, &M::rowsAboutToBeMoved, this, drawAnew);
}

void TKxGridView::setModel(QAbstractItemModel* AModel) {
  FCurrentSource = QPersistentModelIndex();
  FWindow->setSourceModel(AModel);
  QTableView::setModel(AModel ? FWindow : nullptr);
  SyncRowBar();
}

QAbstractItemModel* TKxGridView::SourceModel() const { return FWindow->sourceModel(); }

QModelIndex TKxGridView::ToSource(const QModelIndex& AIndex) const {
  return AIndex.model() == FWindow ? FWindow->mapToSource(AIndex) : AIndex;
}

QModelIndex TKxGridView::FromSource(const QModelIndex& ASourceIndex) {
  if (!ASourceIndex.isValid() || ASourceIndex.model() != SourceModel()) return ASourceIndex;
  FWindow->Reveal(ASourceIndex.row(), Margin());
  return FWindow->mapFromSource(ASourceIndex);
}

QModelIndex TKxGridView::CurrentSource() const {
  if (FCurrentSource.isValid()) return FCurrentSource;
  return ToSource(currentIndex());
}

void TKxGridView::SetCurrentSource(const QModelIndex& ASourceIndex,
                                   QItemSelectionModel::SelectionFlags AFlags) {
  if (!selectionModel()) return;
  FCurrentSource = ASourceIndex.model() == SourceModel() ? ASourceIndex : QModelIndex();
  // Set here, with the view's own scrolling to it, not restored by the window's move.
  ++FSettingCurrent;
  const QModelIndex index = FromSource(ASourceIndex);
  --FSettingCurrent;
  selectionModel()->setCurrentIndex(index, AFlags);
}

void TKxGridView::ScrollToSource(const QModelIndex& ASourceIndex) {
  const QModelIndex index = FromSource(ASourceIndex);
  if (index.isValid()) scrollTo(index);
}

void TKxGridView::currentChanged(const QModelIndex& ACurrent, const QModelIndex& APrevious) {
  // The window's own adjustments move the current cell off rows that leave it: its record stays
  // the current one. Taken before the view scrolls to the cell, which may move the window.
  if (ACurrent.isValid() && !FWindow->Adjusting()) FCurrentSource = ToSource(ACurrent);
  QTableView::currentChanged(ACurrent, APrevious);
}

int TKxGridView::Margin() const {
  return std::clamp(verticalScrollBar()->pageStep() + 2, 2, FWindow->Capacity() / 4);
}

void TKxGridView::RestoreCurrent() {
  QItemSelectionModel* selection = selectionModel();
  if (!selection || !FCurrentSource.isValid()) return;
  const QModelIndex target = FWindow->mapFromSource(FCurrentSource);
  if (target == currentIndex()) return;
  // Without scrolling: the user may be scrolling the rows.
  const bool autoScrolls = hasAutoScroll();
  setAutoScroll(false);
  const QPersistentModelIndex record = FCurrentSource;
  if (target.isValid())
    selection->setCurrentIndex(
        target, QItemSelectionModel::ClearAndSelect |
                    (selectionBehavior() == SelectRows ? QItemSelectionModel::Rows
                                                       : QItemSelectionModel::NoUpdate));
  else
    selection->clear();  // its record lies outside the window
  FCurrentSource = record;
  setAutoScroll(autoScrolls);
}

void TKxGridView::SyncRowBar() {
  QScrollBar* inner = verticalScrollBar();
  if (inner != FInnerBar) {
    // The view's bar may be replaced: the window follows the one it has.
    for (const auto& c : FInnerConnections) disconnect(c);
    FInnerConnections.clear();
    FInnerBar = inner;
    FInnerConnections << connect(
        inner, &QScrollBar::valueChanged, this,
        KxGuarded(QStringLiteral("GridInnerScrolled"), [this](int v) { InnerScrolled(v); }));
    FInnerConnections << connect(
        inner, &QScrollBar::rangeChanged, this,
        KxGuarded(QStringLiteral("GridRowBarSync"), [this](auto&&...) { SyncRowBar(); }));
  }
  // Rows that come or go before the window change no row of it, but may give the row numbers
  // another digit.
  const QHeaderView* numbers = verticalHeader();
  if (!FSyncing && !numbers->isHidden() &&
      std::max(numbers->minimumWidth(), numbers->sizeHint().width()) != numbers->width()) {
    ++FSyncing;
    updateGeometries();
    --FSyncing;
  }
  const int rows = FWindow->rowCount();
  // The rows the last page shows, as the view's bar counts them.
  const int shown = rows - inner->maximum();
  ++FSyncing;
  FRowBar->setRange(0, rows > 0 ? std::max(0, FWindow->SourceRows() - shown) : 0);
  FRowBar->setPageStep(inner->pageStep());
  FRowBar->setSingleStep(inner->singleStep());
  FRowBar->setValue(FWindow->First() + inner->value());
  --FSyncing;
  PlaceRowBar();
}

void TKxGridView::PlaceRowBar() {
  // Shown in the frame that Framed makes.
  const bool need = FRowCorner && FRowBar->maximum() > 0;
  if (FRowBar->isVisibleTo(FRowBar->parentWidget()) != need) FRowBar->setVisible(need);
  if (FRowCorner) {
    // Below the bar, beside the horizontal bar: the corner, as a scroll area leaves it.
    const QScrollBar* h = horizontalScrollBar();
    const bool corner = need && h->isVisibleTo(this);
    if (corner)
      FRowCorner->setFixedHeight(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, h));
    if (FRowCorner->isVisibleTo(FRowCorner->parentWidget()) != corner)
      FRowCorner->setVisible(corner);
  }
}

QFrame* TKxGridView::Framed(QWidget* AParent) {
  // The view's frame goes round the view and the row bar.
  auto* frame = new QFrame(AParent);
  frame->setObjectName(QStringLiteral("GridFrame"));
  frame->setFrameStyle(frameStyle());
  frame->setLineWidth(lineWidth());
  frame->setMidLineWidth(midLineWidth());
  setFrameShape(QFrame::NoFrame);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  setParent(frame);
  row->addWidget(this, 1);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  FRowBar->setParent(frame);
  column->addWidget(FRowBar, 1);
  FRowCorner = new QWidget(frame);
  FRowCorner->setObjectName(QStringLiteral("RowScrollBarCorner"));
  FRowCorner->hide();
  column->addWidget(FRowCorner);
  row->addLayout(column);
  FRowBar->hide();
  PlaceRowBar();
  return frame;
}

void TKxGridView::InnerScrolled(int AValue) {
  if (FSyncing) return;
  const int first = FWindow->First(), rows = FWindow->rowCount();
  const int margin = Margin();
  // Near an edge of the window with more rows beyond it: the window moves on.
  if ((AValue < margin && first > 0) ||
      (AValue > verticalScrollBar()->maximum() - margin && first + rows < FWindow->SourceRows()))
    MoveWindow(first + AValue - FWindow->Capacity() / 2, first + AValue);
  SyncRowBar();
}

void TKxGridView::RowBarScrolled(int AValue) {
  if (FSyncing) return;
  const int first = FWindow->First(), rows = FWindow->rowCount();
  const int value = AValue - first, margin = Margin();
  const int max = verticalScrollBar()->maximum();
  if (value < 0 || value > max || (value < margin && first > 0) ||
      (value > max - margin && first + rows < FWindow->SourceRows())) {
    MoveWindow(AValue - FWindow->Capacity() / 2, AValue);
  } else {
    ++FSyncing;
    verticalScrollBar()->setValue(value);
    --FSyncing;
  }
}

void TKxGridView::MoveWindow(int AFirst, int ATopRow) {
  // An open editor whose row leaves the window keeps its value and closes, as when the user
  // clicks elsewhere.
  if (EditorOpen()) {
    const int row = ToSource(FEditorIndex).row();
    const int first =
        std::clamp(AFirst, 0, std::max(0, FWindow->SourceRows() - FWindow->Capacity()));
    if (row < first || row >= first + FWindow->Capacity()) CloseEditor(true);
  }
  ++FSyncing;
  FWindow->SetFirst(AFirst);
  verticalScrollBar()->setValue(ATopRow - FWindow->First());
  --FSyncing;
  SyncRowBar();
}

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
  if (OnBeginEdit && !OnBeginEdit(ToSource(index))) return false;
  if (!index.isValid() || !QTableView::edit(index, ATrigger, AEvent)) return false;
  FEditorIndex = index;
  return true;
}

QModelIndex TKxGridView::moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers) {
  // The keys go on from the current cell, also when the rows in view lie elsewhere; the window
  // keeps rows around it for a step or a page.
  if (FCurrentSource.isValid()) FWindow->Reveal(FCurrentSource.row(), Margin());
  RestoreCurrent();
  // A record move, as the navigator's first and last: the column stays, so the grid does not
  // scroll sideways to the last column.
  const QModelIndex current = currentIndex();
  if ((AAction == MoveHome || AAction == MoveEnd) && (AModifiers & Qt::ControlModifier) &&
      model() && current.isValid()) {
    const int rows = FWindow->SourceRows();
    if (rows < 1) return current;
    return FromSource(SourceModel()->index(AAction == MoveHome ? 0 : rows - 1, current.column()));
  }
  return QTableView::moveCursor(AAction, AModifiers);
}

void TKxGridView::scrollContentsBy(int ADx, int ADy) {
  // Rows added before a scroll are drawn anew with the layout.
  if (ADy && !FRowsMoved.empty()) FRowsMovedOnly = false;
  QTableView::scrollContentsBy(ADx, ADy);
  if (ADx) PlaceColumns();
}

void TKxGridView::rowsInserted(const QModelIndex& AParent, int AStart, int AEnd) {
  QTableView::rowsInserted(AParent, AStart, AEnd);
  NoteRows(AParent, AStart, AEnd - AStart + 1);
}

void TKxGridView::rowsAboutToBeRemoved(const QModelIndex& AParent, int AStart, int AEnd) {
  QTableView::rowsAboutToBeRemoved(AParent, AStart, AEnd);
  NoteRows(AParent, AStart, -(AEnd - AStart + 1));
}

void TKxGridView::NoteRows(const QModelIndex& AParent, int AFirst, int ACount) {
  // Kept for the next layout while the view is shown, a few at a time.
  constexpr size_t MaxNoted = 64;
  if (AParent.isValid() || !isVisible() || FRowsMoved.size() >= MaxNoted) {
    FRowsMovedOnly = false;
    return;
  }
  FRowsMoved.push_back({AFirst, ACount});
}

void TKxGridView::doItemsLayout() {
  const std::vector<TRowsMoved> moved = std::exchange(FRowsMoved, {});
  const bool only = std::exchange(FRowsMovedOnly, true);
  if (moved.empty() || !only || !MoveRowPixels(moved)) {
    QTableView::doItemsLayout();
    return;
  }
  // As the view's own layout, without drawing every row again.
  updateGeometries();
  if (!verticalHeader()->updatesEnabled()) verticalHeader()->setUpdatesEnabled(true);
}

bool TKxGridView::MoveRowPixels(const std::vector<TRowsMoved>& AMoved) {
  // Rows of one height, scrolled by whole rows: a row added moves the rows in view below it down
  // by its height, and only the rows that come into view are drawn. A row removed out of view
  // changes nothing in it; any other change draws the rows anew.
  const QHeaderView* rows = verticalHeader();
  const int h = rows->defaultSectionSize();
  if (!isVisible() || verticalScrollMode() != ScrollPerItem || h <= 0 ||
      rows->sectionResizeMode(0) != QHeaderView::Fixed || rows->hiddenSectionCount() > 0)
    return false;
  QWidget* cells = viewport();
  const int offset = verticalScrollBar()->value() * h;
  const int height = cells->height();
  for (const TRowsMoved& m : AMoved) {
    const int y = m.First * h - offset;
    if (y >= height) continue;  // below the rows in view
    if (m.Count < 0) return false;
    const int top = std::max(0, y);
    cells->scroll(0, m.Count * h, QRect(0, top, cells->width(), height - top));
  }
  return true;
}

void TKxGridView::updateGeometries() {
  QTableView::updateGeometries();
  PlaceColumns();
  SyncRowBar();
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
  // A grid's window of rows is numbered as all its rows are.
  const auto* window = qobject_cast<const TKxGridWindow*>(model());
  const int rows = window ? window->SourceRows() : count();
  if (rows < 1) return QSize(0, 0);  // as Qt's
  int digits = 1;
  for (int n = rows; n >= 10; n /= 10) ++digits;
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
  FSections.clear();
  QHeaderView::changeEvent(AEvent);
}

TKxGridRowHeader::TKxGridRowHeader(QWidget* AParent) : QHeaderView(Qt::Vertical, AParent) {
  // The header fills its own background, in bands.
  viewport()->setAutoFillBackground(false);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void TKxGridRowHeader::paintEvent(QPaintEvent* AEvent) {
  {
    QPainter p(viewport());
    const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
    KxPaint_FillInBands(p, AEvent->region(), background);
  }
  QHeaderView::paintEvent(AEvent);
}

void TKxGridRowHeader::paintSection(QPainter* APainter, const QRect& ARect,
                                    int ALogicalIndex) const {
  if (!ARect.isValid()) return;
  QStyleOptionHeaderV2 opt;
  initStyleOption(&opt);
  initStyleOptionForIndex(&opt, ALogicalIndex);
  const qreal ratio = APainter->device() ? APainter->device()->devicePixelRatio() : 1;
  QByteArray key;
  QDataStream k(&key, QIODevice::WriteOnly);
  k << opt.text << int(opt.state) << int(opt.position) << int(opt.selectedPosition)
    << int(opt.sortIndicator) << int(opt.textAlignment) << int(opt.iconAlignment)
    << opt.icon.cacheKey() << int(opt.textElideMode) << bool(opt.isSectionDragTarget)
    << opt.palette.cacheKey() << opt.fontMetrics.height() << font().key() << ARect.size() << ratio
    << quintptr(style()) << int(opt.direction);
  auto it = FSections.find(key);
  if (it == FSections.end()) {
    if (FSections.size() >= 512) FSections.clear();
    QPixmap picture(ARect.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    QHeaderView::paintSection(&p, QRect(QPoint(0, 0), ARect.size()), ALogicalIndex);
    p.end();
    it = FSections.insert(key, picture);
  }
  APainter->drawPixmap(ARect.topLeft(), *it);
}

TKxGridColumnHeader::TKxGridColumnHeader(QWidget* AParent) : QHeaderView(Qt::Horizontal, AParent) {
  // As a table view's own.
  setSectionsClickable(true);
  setHighlightSections(true);
}

QRegion TKxGridColumnHeader::visualRegionForSelection(const QItemSelection& ASelection) const {
  return highlightSections() ? QHeaderView::visualRegionForSelection(ASelection) : QRegion();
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
    // As QScrollBar draws itself when no part of it is hovered or pressed, part by part in its
    // order: the groove (kept while only the handle moves), the pages and the handle (in bands,
    // as the handle of a short list is tall), the arrows.
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    opt.activeSubControls = QStyle::SC_None;
    const auto part = [&](QPainter& APainter, QStyle::SubControls AParts) {
      QStyleOptionSlider o = opt;
      o.subControls = AParts;
      style()->drawComplexControl(QStyle::CC_ScrollBar, &o, &APainter, this);
    };
    TLook grooveLook = look;
    grooveLook.Handle = QRect();
    if (!FGrooveValid || !(grooveLook == FGrooveLook)) {
      FGroove = QPixmap(size() * look.Ratio);
      FGroove.setDevicePixelRatio(look.Ratio);
      FGroove.fill(Qt::transparent);
      QPainter g(&FGroove);
      part(g, QStyle::SC_ScrollBarGroove);
      FGrooveLook = grooveLook;
      FGrooveValid = true;
    }
    FPicture = FGroove.copy();
    QPainter p(&FPicture);
    KxPaint_InBands(p, rect(), [&] {
      part(p, QStyle::SC_ScrollBarAddPage | QStyle::SC_ScrollBarSubPage);
      part(p, QStyle::SC_ScrollBarSlider);
    });
    part(p, QStyle::SC_ScrollBarAddLine | QStyle::SC_ScrollBarSubLine | QStyle::SC_ScrollBarFirst |
                QStyle::SC_ScrollBarLast);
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
    FPaintedValid = FGrooveValid = false;
  QScrollBar::changeEvent(AEvent);
}

TKxGridRecordInfo::TKxGridRecordInfo(QWidget* AParent) : QLabel(AParent) {
  // Opaque: a new text repaints the label, not the window's frames and panels behind it.
  setAutoFillBackground(true);
  FitWidth();
}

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

QSize TKxGridNavigator::minimumSizeHint() const {
  QSize s = QWidget::minimumSizeHint();
  if (FInfo && !FInfo->isHidden()) s.rwidth() -= FInfo->minimumWidth();
  return s;
}

void TKxGridRecordInfo::changeEvent(QEvent* AEvent) {
  QLabel::changeEvent(AEvent);
  if (AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::StyleChange) FitWidth();
}
