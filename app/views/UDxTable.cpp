#include "UDxTable.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>
#include <cmath>
#include <exception>

#include "KdDataSetModel.h"
#include "KxAppIniFileStorage.h"
#include "KxComponent.h"
#include "KxComponentNames.h"
#include "KxDateTime.h"
#include "KxDialogs.h"
#include "KxFormStorage.h"
#include "KxGridColumns.h"
#include "KxGridView.h"
#include "KxGuard.h"
#include "KxLib.h"
#include "KxSys_Helper.h"
#include "KxViewsModules.h"

QPointer<TFrmDxTable> FrmDxTable;

namespace {

void Log(const QObject* AComponent, const QString& AMsg) {
  if (KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Add(AComponent, QString(), AMsg);
}

// The grid's columns in their order: field, shown, cell centred, header centred, width at the
// design resolution (0: the default).
struct TGridColumn {
  const char* Field;
  bool Visible;
  bool CellCentred;
  bool HeaderCentred;
  int Width;
};
constexpr TGridColumn kColumns[] = {
    {"RecId", true, false, false, 0},  {"DT", true, false, true, 160},
    {"Y", true, true, false, 0},       {"UUnit", true, true, false, 0},
    {"UMode", true, true, false, 0},   {"ModeS", false, false, false, 0},
    {"Tamb", true, true, false, 0},    {"ModeT", false, false, false, 0},
    {"UTamb", true, true, false, 43},  {"RH", true, true, false, 0},
    {"iUnit", false, false, false, 0},
};

int Scaled(const QWidget* AWidget, int APixels) { return KxViews_Scaled(AWidget, APixels); }

bool IsFloat(const TKdField* AField) { return KdField_IsFractional(AField->DataType()); }

bool IsNumeric(const TKdField* AField) {
  return KdField_IsWholeNumber(AField->DataType()) || IsFloat(AField);
}

// A number as the data set's locale writes it, or with a point.
double ParseNumber(const TKdDataSet* ADataSet, const QString& AText, bool* AOk) {
  double v = ADataSet->Locale().toDouble(AText, AOk);
  if (!*AOk) v = AText.toDouble(AOk);
  return v;
}

// One condition of the filter row, ready to test records.
struct TCondition {
  TKdField* Field = nullptr;
  QString Op;  // empty: contains
  double Number = 0;
  QString Text;

  bool Accepts() const {
    if (!Op.isEmpty()) {
      if (Field->IsNull()) return false;
      const double v = Field->AsFloat();
      if (Op == QLatin1String("=")) return v == Number;
      if (Op == QLatin1String("<>")) return v != Number;
      if (Op == QLatin1String("<")) return v < Number;
      if (Op == QLatin1String("<=")) return v <= Number;
      if (Op == QLatin1String(">")) return v > Number;
      return v >= Number;
    }
    return Field->AsString().contains(Text, Qt::CaseInsensitive);
  }
};

TCondition MakeCondition(TKdDataSet* ADataSet, TKdField* AField, const QString& AText) {
  TCondition c;
  c.Field = AField;
  c.Text = AText.trimmed();
  if (!IsNumeric(AField)) return c;
  for (const char* op : {"<=", ">=", "<>", "<", ">", "="}) {
    const QString o = QString::fromLatin1(op);
    if (!c.Text.startsWith(o)) continue;
    bool ok = false;
    const double v = ParseNumber(ADataSet, c.Text.mid(o.size()).trimmed(), &ok);
    if (ok) {
      c.Op = o;
      c.Number = v;
    }
    break;
  }
  return c;
}

TKxGridView* GridView(QTableView* AView) { return static_cast<TKxGridView*>(AView); }

// A cell's text as a value of its field: numbers in the data set's locale or with a point;
// empty: no value.
QVariant CellValue(const TKdDataSet* ADataSet, const TKdField* AField, const QVariant& AValue) {
  if (AValue.typeId() != QMetaType::QString) return AValue;
  const QString text = AValue.toString().trimmed();
  if (text.isEmpty()) return QVariant();
  if (!IsNumeric(AField) || AField->DataType() == ftAutoInc) return text;
  bool ok = false;
  const double v = ParseNumber(ADataSet, text, &ok);
  // Whole numbers only for whole-number fields.
  if (!ok || !std::isfinite(v) ||
      (!IsFloat(AField) && (v != std::trunc(v) || std::abs(v) > 9.2e18)))
    throw EKdDataSetError(QStringLiteral("'%1' is not a valid value for the field '%2'")
                              .arg(text, AField->DisplayLabel()));
  if (IsFloat(AField)) return v;
  return qint64(v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TFrmDxTable::TFrmDxTable(QObject* AOwner) : QWidget(nullptr) {
  // A second instance of the same owner is "FrmDxTable_1" from the start: its log lines and its
  // INI section carry that name.
  setObjectName(KxViews_UniqueComponentName(AOwner, QStringLiteral("FrmDxTable")));
  KxComponent_SetOwner(this, AOwner);
  setWindowFlag(Qt::FramelessWindowHint);  // borderless, like the other docked views
  setFont(QFont(QStringLiteral("Tahoma")));
  resize(Scaled(this, 875), Scaled(this, 628));

  // Widgets. The layout's group is drawn without frame and caption; its buttons show above the
  // grid.
  FLayoutGroupHidden = new QWidget(this);
  cxButtonClear = new QPushButton(FLayoutGroupHidden);
  cxButton1 = new QPushButton(QStringLiteral("Refresh"), FLayoutGroupHidden);
  for (QPushButton* b : {cxButtonClear, cxButton1})
    b->setFixedSize(Scaled(this, 98), Scaled(this, 33));
  auto* buttons = new QHBoxLayout(FLayoutGroupHidden);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(cxButtonClear);
  buttons->addWidget(cxButton1);
  buttons->addStretch(1);

  cxGridTable = new QWidget(this);
  FFilterRow = new QWidget(cxGridTable);
  FFilterRow->setObjectName(QStringLiteral("cxGridTableDBTableView2FilterRow"));
  // The boxes lie in the part of the row above the grid's cells: scrolled sideways, a box is cut
  // at the row header's edge instead of covering it.
  FFilterCells = new QWidget(FFilterRow);
  FFilterCells->setObjectName(QStringLiteral("cxGridTableDBTableView2FilterCells"));
  cxGridTableDBTableView2 = new TKxGridView(cxGridTable);
  auto* rowHeader = new TKxGridRowHeader(cxGridTableDBTableView2);
  rowHeader->setSectionsClickable(true);  // as the table view's own
  rowHeader->setHighlightSections(true);
  cxGridTableDBTableView2->setVerticalHeader(rowHeader);
  cxGridTableDBTableView2->setVerticalScrollBar(
      new TKxGridScrollBar(Qt::Vertical, cxGridTableDBTableView2));
  cxGridTableDBTableView2->setHorizontalScrollBar(
      new TKxGridScrollBar(Qt::Horizontal, cxGridTableDBTableView2));
  cxGridTableDBTableView2->setSelectionBehavior(QAbstractItemView::SelectRows);
  cxGridTableDBTableView2->setSelectionMode(QAbstractItemView::SingleSelection);
  // No immediate editor: typing alone does not start an edit.
  cxGridTableDBTableView2->setEditTriggers(QAbstractItemView::DoubleClicked |
                                           QAbstractItemView::EditKeyPressed);
  // The arrows move between the cells; Tab and Shift+Tab leave the grid.
  cxGridTableDBTableView2->setTabKeyNavigation(false);
  cxGridTableDBTableView2->installEventFilter(this);
  cxGridTableDBTableView2->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  cxGridTableDBTableView2->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  cxGridTableDBTableView2->verticalHeader()->setDefaultSectionSize(fontMetrics().height() +
                                                                   Scaled(this, 8));
  cxGridTableDBTableView2->horizontalHeader()->setHighlightSections(false);
  auto* navigator = new TKxGridNavigator(cxGridTable);
  FNavigator = navigator;
  FNavigator->setObjectName(QStringLiteral("cxGridTableDBTableView2Navigator"));
  auto* nav = new QHBoxLayout(FNavigator);
  nav->setContentsMargins(2, 2, 2, 2);
  nav->setSpacing(1);
  const struct {
    const char* Name;
    const char* Text;
    const char* Hint;
    int Step;
  } navButtons[] = {
      {"First", "|<", "First record", INT_MIN}, {"PriorPage", "<<", "Prior page", -2},
      {"Prior", "<", "Prior record", -1},       {"Next", ">", "Next record", 1},
      {"NextPage", ">>", "Next page", 2},       {"Last", ">|", "Last record", INT_MAX}};
  for (const auto& b : navButtons) {
    auto* tb = new QToolButton(FNavigator);
    tb->setObjectName(QStringLiteral("Navigator") + QLatin1String(b.Name));
    tb->setText(QString::fromLatin1(b.Text));
    tb->setToolTip(QString::fromLatin1(b.Hint));
    tb->setAutoRaise(true);
    const int step = b.Step;
    connect(tb, &QToolButton::clicked, this,
            KxGuarded("NavigatorClick", [this, step](bool) { Navigate(step); }));
    nav->addWidget(tb);
  }
  const auto editButton = [&](const char* AName, const char* AText, const char* AHint) {
    auto* tb = new QToolButton(FNavigator);
    tb->setObjectName(QStringLiteral("Navigator") + QLatin1String(AName));
    tb->setText(QString::fromUtf8(AText));
    tb->setToolTip(QString::fromLatin1(AHint));
    tb->setAutoRaise(true);
    nav->addWidget(tb);
    return tb;
  };
  FNavigatorInsert = editButton("Insert", "+", "Insert record");
  FNavigatorDelete = editButton("Delete", "\u2212", "Delete record");
  FNavigatorEdit = editButton("Edit", "\u25B2", "Edit record");
  FNavigatorPost = editButton("Post", "\u2713", "Post edit");
  FNavigatorCancel = editButton("Cancel", "\u2715", "Cancel edit");
  FNavigatorInfo = new TKxGridRecordInfo(FNavigator);
  FNavigatorInfo->setObjectName(QStringLiteral("cxGridTableDBTableView2NavigatorInfo"));
  navigator->SetInfo(FNavigatorInfo);
  nav->addSpacing(8);
  nav->addWidget(FNavigatorInfo);
  nav->addStretch(1);
  auto* grid = new QVBoxLayout(cxGridTable);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(FFilterRow);
  grid->addWidget(GridView(cxGridTableDBTableView2)->Framed(cxGridTable), 1);
  grid->addWidget(FNavigator);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FLayoutGroupHidden);
  layout->addWidget(cxGridTable, 1);

  FColumns = new TKxGridColumns(this);
  FColumns->DataSetProvider = [this] { return DataSet(); };
  FColumns->EditingAllowed = [this] { return EditingAllowed(); };
  FColumns->OnSetCell = [this](const QModelIndex& AIndex, const QVariant& AValue) {
    return SetCell(AIndex, AValue);
  };
  // While the rows change, the grid moves its current row by itself (off a removed row); that is
  // no move of the user's. Connected before the grid's own handlers so as to be heard first; the
  // ends are connected after them below.
  for (const auto begin :
       {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved})
    connect(FColumns, begin, this, [this] { ++FRowsChanging; });
  connect(FColumns, &QAbstractItemModel::modelAboutToBeReset, this, [this] { ++FRowsChanging; });
  connect(FColumns, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { ++FRowsChanging; });
  cxGridTableDBTableView2->setModel(FColumns);
  for (const auto end : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(FColumns, end, this, [this] { FRowsChanging = std::max(0, FRowsChanging - 1); });
  connect(FColumns, &QAbstractItemModel::modelReset, this,
          [this] { FRowsChanging = std::max(0, FRowsChanging - 1); });
  connect(FColumns, &QAbstractItemModel::layoutChanged, this,
          [this] { FRowsChanging = std::max(0, FRowsChanging - 1); });

  ActionTableClear = new QAction(QStringLiteral("Clear table"), this);
  ActionTableClear->setToolTip(QStringLiteral("Clears the complete table memory"));
  ActionTableClear->setStatusTip(ActionTableClear->toolTip());
  cxButtonClear->setText(ActionTableClear->text());
  cxButtonClear->setToolTip(ActionTableClear->toolTip());

  FNavigatorTimer = new QTimer(this);
  FNavigatorTimer->setInterval(NavigatorUpdateMs);

  FFilterTimer = new QTimer(this);
  FFilterTimer->setSingleShot(true);
  FFilterTimer->setInterval(FilterDelayMs);

  KxFormStorage1 = new TKxFormStorage(this);
  KxFormStorage1->SetAppStoragePath(QStringLiteral("%FORM_NAME%\\"));

  cxButtonClear->setObjectName(QStringLiteral("cxButtonClear"));
  cxButton1->setObjectName(QStringLiteral("cxButton1"));
  cxGridTable->setObjectName(QStringLiteral("cxGridTable"));
  cxGridTableDBTableView2->setObjectName(QStringLiteral("cxGridTableDBTableView2"));
  FColumns->setObjectName(QStringLiteral("cxGridTableLevel1"));
  ActionTableClear->setObjectName(QStringLiteral("ActionTableClear"));
  KxFormStorage1->setObjectName(KxName_KxFormStorage1);

  // Connections.
  connect(cxButtonClear, &QPushButton::clicked, ActionTableClear, &QAction::trigger);
  connect(ActionTableClear, &QAction::triggered, this,
          KxGuarded("ActionTableClearExecute", [this](bool) { ActionTableClearExecute(); }));
  const struct {
    QToolButton* Button;
    const char* Handler;
    void (TFrmDxTable::*Click)();
  } editClicks[] = {{FNavigatorInsert, "NavigatorInsertClick", &TFrmDxTable::NavigatorInsertClick},
                    {FNavigatorDelete, "NavigatorDeleteClick", &TFrmDxTable::NavigatorDeleteClick},
                    {FNavigatorEdit, "NavigatorEditClick", &TFrmDxTable::NavigatorEditClick},
                    {FNavigatorPost, "NavigatorPostClick", &TFrmDxTable::NavigatorPostClick},
                    {FNavigatorCancel, "NavigatorCancelClick", &TFrmDxTable::NavigatorCancelClick}};
  for (const auto& c : editClicks) {
    const auto click = c.Click;
    connect(c.Button, &QToolButton::clicked, this,
            KxGuarded(QString::fromLatin1(c.Handler), [this, click](bool) {
              (this->*click)();
              UpdateNavigator();
            }));
  }
  cxGridTableDBTableView2->setItemDelegate(new TKxGridDelegate(&FDataSet, this));
  // The user moved the grid's current row (keys, mouse): the data set's cursor follows, and so
  // does the navigator. Leaving the edited row for another posts the edit first.
  connect(cxGridTableDBTableView2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          KxGuarded(QStringLiteral("GridCurrentRowChanged"),
                    [this](const QModelIndex& ACurrent, auto&&...) {
                      if (FRowsChanging > 0) return;  // the changes' own handlers follow up
                      GridRowChanged(GridView(cxGridTableDBTableView2)->ToSource(ACurrent));
                    }));
  GridView(cxGridTableDBTableView2)->OnBeginEdit = [this](const QModelIndex& AIndex) {
    bool started = false;
    KxGuard(QStringLiteral("GridBeginEdit"), [&] { started = BeginCellEdit(AIndex); });
    return started;
  };
  // Also catches the data set's cursor moved by others (the link, a report): the newest state,
  // never once per reading.
  connect(FNavigatorTimer, &QTimer::timeout, this,
          KxGuarded(QStringLiteral("NavigatorUpdate"), [this](auto&&...) {
            if (Editing() && !EditingAllowed()) SettlePendingEdit();
            UpdateNavigator();
          }));
  connect(FFilterTimer, &QTimer::timeout, this,
          KxGuarded(QStringLiteral("FilterRowApply"), [this](auto&&...) { ApplyFilter(); }));
  QHeaderView* header = cxGridTableDBTableView2->horizontalHeader();
  const auto layoutFilterRow =
      KxGuarded(QStringLiteral("FilterRowLayout"), [this](auto&&...) { LayoutFilterRow(); });
  connect(header, &QHeaderView::sectionResized, this, layoutFilterRow);
  connect(header, &QHeaderView::sectionMoved, this, layoutFilterRow);
  connect(header, &QHeaderView::geometriesChanged, this, layoutFilterRow);
  connect(cxGridTableDBTableView2->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          layoutFilterRow);
  GridView(cxGridTableDBTableView2)->OnColumnsPlaced = [this] {
    KxGuard(QStringLiteral("FilterRowLayout"), [this] { LayoutFilterRow(); });
  };
  const auto changed = KxGuarded(QStringLiteral("ActionTableClearUpdate"), [this](auto&&...) {
    ActionTableClearUpdate();
    UpdateNavigator();
  });
  connect(FColumns, &QAbstractItemModel::rowsInserted, this, changed);
  connect(FColumns, &QAbstractItemModel::rowsRemoved, this, changed);
  connect(FColumns, &QAbstractItemModel::modelReset, this, changed);
  // A pending insert that ended elsewhere (posted by a change of index, dropped by a close)
  // leaves no row behind.
  const auto syncInsertRow = KxGuarded(QStringLiteral("GridInsertRowSync"), [this](auto&&...) {
    FColumns->SyncInsertRow();
    UpdateNavigatorButtons();
  });
  connect(FColumns, &QAbstractItemModel::rowsInserted, this, syncInsertRow);
  connect(FColumns, &QAbstractItemModel::rowsRemoved, this, syncInsertRow);
  connect(FColumns, &QAbstractItemModel::modelReset, this, syncInsertRow);
  KxFormStorage1->OnRestorePlacement =
      KxGuarded(QStringLiteral("KxFormStorage1RestorePlacement"),
                [this](QObject*) { KxFormStorage1RestorePlacement(); });
  KxFormStorage1->OnSavePlacement = KxGuarded(QStringLiteral("KxFormStorage1SavePlacement"),
                                              [this](QObject*) { KxFormStorage1SavePlacement(); });

  Log(this, QStringLiteral("In Create"));
  FormCreate();
}

TFrmDxTable::~TFrmDxTable() {
  FormDestroy();
  // QWidget's destructor still hides a shown grid, whose header then reports new geometries:
  // this window's handlers must not hear of it any more.
  for (QObject* child : findChildren<QObject*>())
    QObject::disconnect(child, nullptr, this, nullptr);
}

void TFrmDxTable::FormCreate() {
  // The settings go to the basic data module's INI storage, wherever the application keeps it.
  KxLib_FormStorage_FormCreate(KxLib_AppOwner(), KxFormStorage1);
  if (TKdDataSet* table = KxViews_LinkTable()) SetDataSet(table);
  ActionTableClearUpdate();
  UpdateNavigator();
  FNavigatorTimer->start();
}

void TFrmDxTable::FormDestroy() {
  Log(this, QStringLiteral("in FormDestroy"));
  FNavigatorTimer->stop();
  // The data set outlives the window: what the user entered is kept.
  KxGuard(QStringLiteral("FormDestroy"), [this] { SettlePendingEdit(); });
  SetDataSet(nullptr);
  KxLib_FormStorage_FormDestroy(KxFormStorage1);
}

void TFrmDxTable::KxFormStorage1RestorePlacement() {
  Log(this, QStringLiteral("In RestorePlacement"));
}

void TFrmDxTable::KxFormStorage1SavePlacement() { Log(this, QStringLiteral("In FormPlacement")); }

void TFrmDxTable::SetDataSet(TKdDataSet* AValue) {
  if (AValue == FDataSet && (DataSourceTable || !AValue)) return;
  if (FDataSet && FDataSet->OnFilterRecord.Assigned() && !FFilterApplied.isEmpty()) {
    FDataSet->OnFilterRecord = nullptr;
    if (FDataSet->Filtered()) FDataSet->SetFiltered(false);
  }
  FFilterApplied.clear();
  GridView(cxGridTableDBTableView2)->CloseEditor(false);
  FDataSet = AValue;
  TKdDataSetModel* old = DataSourceTable;
  DataSourceTable = AValue ? new TKdDataSetModel(AValue, this) : nullptr;
  if (DataSourceTable) DataSourceTable->setObjectName(QStringLiteral("DataSourceTable"));
  FColumns->setSourceModel(DataSourceTable);
  delete old;

  // Columns: order, visibility, alignment, width.
  qDeleteAll(FFilterEdits);
  FFilterEdits.clear();
  FColumns->CellAlignment.clear();
  FColumns->HeaderAlignment.clear();
  if (!AValue) return;
  QHeaderView* header = cxGridTableDBTableView2->horizontalHeader();
  int visual = 0;
  for (const TGridColumn& c : kColumns) {
    const TKdField* f = AValue->FindField(QString::fromLatin1(c.Field));
    if (!f) continue;
    const int logical = f->Index();
    header->moveSection(header->visualIndex(logical), visual++);
    cxGridTableDBTableView2->setColumnHidden(logical, !c.Visible);
    if (c.CellCentred) FColumns->CellAlignment.insert(logical, Qt::AlignHCenter);
    if (c.HeaderCentred) FColumns->HeaderAlignment.insert(logical, Qt::AlignHCenter);
    if (!c.Visible) continue;
    // The design width on this screen (the header's default without one), never narrower than
    // the caption.
    header->resizeSection(
        logical, std::max(c.Width > 0 ? Scaled(this, c.Width) : header->defaultSectionSize(),
                          header->sectionSizeHint(logical)));
    auto* edit = new QLineEdit(FFilterCells);
    edit->setObjectName(QStringLiteral("cxGridTableDBTableView2FilterRow") + f->FieldName());
    edit->setFrame(false);
    edit->setPlaceholderText(QStringLiteral("..."));
    const QString name = f->FieldName();
    connect(
        edit, &QLineEdit::textEdited, this,
        KxGuarded(QStringLiteral("FilterRowEdited"), [this](auto&&...) { FFilterTimer->start(); }));
    connect(edit, &QLineEdit::returnPressed, this,
            KxGuarded("FilterRowApply", [this] { ApplyFilter(); }));
    edit->installEventFilter(this);
    FFilterEdits.insert(name, edit);
  }
  // Fields the grid does not know stay hidden.
  for (int i = 0; i < AValue->FieldCount(); ++i) {
    bool known = false;
    for (const TGridColumn& c : kColumns)
      known |= AValue->Field(i)->FieldName() == QLatin1String(c.Field);
    if (!known) cxGridTableDBTableView2->setColumnHidden(i, true);
  }
  FFilterRow->setFixedHeight(cxGridTableDBTableView2->verticalHeader()->defaultSectionSize());
  FitDateColumn();
  LayoutFilterRow();
  SetTabOrder();
  FollowCursor();
}

QList<QLineEdit*> TFrmDxTable::FilterBoxes() const {
  QList<QLineEdit*> boxes;
  if (!FDataSet) return boxes;
  const QHeaderView* header = cxGridTableDBTableView2->horizontalHeader();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (header->isSectionHidden(logical) || logical >= FDataSet->FieldCount()) continue;
    if (QLineEdit* box = FFilterEdits.value(FDataSet->Field(logical)->FieldName())) boxes << box;
  }
  return boxes;
}

void TFrmDxTable::SetTabOrder() {
  // The keys go through the window as it is drawn: the buttons, the filter row, the grid, the
  // navigator.
  QList<QWidget*> order{cxButtonClear, cxButton1};
  for (QLineEdit* box : FilterBoxes()) order << box;
  order << cxGridTableDBTableView2;
  for (QToolButton* b : FNavigator->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    order << b;
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

bool TFrmDxTable::focusNextPrevChild(bool ANext) {
  // The grid scrolling to the next box hides the box that has the focus, and Qt then moves the
  // focus on by itself: the move below is the one that counts.
  if (FFocusMoving) return true;
  KxGuard(QStringLiteral("FilterRowFocus"), [&] {
    // A box whose column is scrolled out of view is hidden, and the focus chain would pass it
    // by: the grid scrolls to the box the focus goes to first, from box to box and into the row
    // from either end.
    const QList<QLineEdit*> boxes = FilterBoxes();
    QWidget* from = QApplication::focusWidget();
    const qsizetype at = boxes.indexOf(qobject_cast<QLineEdit*>(from));
    qsizetype to = at < 0 ? -1 : at + (ANext ? 1 : -1);
    if (from == cxButton1 && ANext) to = 0;
    if (from == cxGridTableDBTableView2 && !ANext) to = boxes.size() - 1;
    if (to < 0 || to >= boxes.size() || boxes[to]->isVisible()) return;
    FFocusMoving = true;
    const auto moved = qScopeGuard([this] { FFocusMoving = false; });
    ScrollToColumn(FDataSet->FieldByName(FFilterEdits.key(boxes[to]))->Index());
  });
  return QWidget::focusNextPrevChild(ANext);
}

void TFrmDxTable::ScrollToColumn(int ALogical) {
  // Step by step, whether the grid scrolls by columns or by pixels: the left edge first.
  const QHeaderView* header = cxGridTableDBTableView2->horizontalHeader();
  QScrollBar* bar = cxGridTableDBTableView2->horizontalScrollBar();
  const int width = cxGridTableDBTableView2->viewport()->width();
  const int step = std::max(1, bar->singleStep());
  const auto left = [&] { return header->sectionViewportPosition(ALogical); };
  while (left() < 0 && bar->value() > bar->minimum()) bar->setValue(bar->value() - step);
  while (left() > 0 && left() + header->sectionSize(ALogical) > width &&
         bar->value() < bar->maximum())
    bar->setValue(bar->value() + step);
  LayoutFilterRow();
}

bool TFrmDxTable::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // A filter box that has the focus is framed, so that it can be seen, and is shown whole: the
  // grid scrolls its column into view.
  if (AEvent->type() == QEvent::FocusIn || AEvent->type() == QEvent::FocusOut) {
    if (auto* box = qobject_cast<QLineEdit*>(AWatched); box && FDataSet) {
      const bool in = AEvent->type() == QEvent::FocusIn;
      box->setFrame(in);
      const TKdField* f = FDataSet->FindField(FFilterEdits.key(box));
      if (in && f) KxGuard(QStringLiteral("FilterRowFocusIn"), [&] { ScrollToColumn(f->Index()); });
    }
  }
  // Escape in the grid drops a pending edit or insert, as the navigator's cancel does (an open
  // cell editor takes the first Escape itself).
  if (AWatched == cxGridTableDBTableView2 && AEvent->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(AEvent);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && Editing()) {
      KxGuard(QStringLiteral("GridEscape"), [this] {
        NavigatorCancelClick();
        UpdateNavigator();
      });
      return true;
    }
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

void TFrmDxTable::FitDateColumn() {
  const TKdField* f = FDataSet ? FDataSet->FindField(QStringLiteral("DT")) : nullptr;
  if (!f) return;
  // The widest date and time of the data set's locale (short date, then the time of day), and
  // a recorded one, in the grid's font.
  const QLocale& locale = FDataSet->Locale();
  QString format = locale.timeFormat(QLocale::LongFormat);
  format.remove(QLatin1Char('t'));  // recorded times carry no time zone
  QStringList texts{locale.toString(QDate(2028, 12, 28), KxDate_ShortFormat(locale)) +
                    QLatin1Char(' ') + locale.toString(QTime(23, 58, 58), format.trimmed())};
  if (FDataSet->Active() && !FDataSet->IsEmpty()) texts << FDataSet->RecordText(0, f->Index());
  const QFontMetrics fm(cxGridTableDBTableView2->font());
  int text = 0;
  for (const QString& t : texts) text = std::max(text, fm.horizontalAdvance(t));
  const int margin = cxGridTableDBTableView2->style()->pixelMetric(
                         QStyle::PM_FocusFrameHMargin, nullptr, cxGridTableDBTableView2) +
                     1;
  const int width = std::max(Scaled(this, 160), text + 2 * margin + Scaled(this, 8));
  cxGridTableDBTableView2->horizontalHeader()->resizeSection(f->Index(), width);
}

void TFrmDxTable::LayoutFilterRow() {
  // The boxes' area spans the grid's cells, not its row header or scroll bar; each box lies over
  // its column's place in the cells (the header's sections scroll with them).
  const QWidget* cells = cxGridTableDBTableView2->viewport();
  const QPoint left = cells->mapTo(cxGridTable, QPoint(0, 0)) - FFilterRow->pos();
  FFilterCells->setGeometry(left.x(), 0, cells->width(), FFilterRow->height());
  const QHeaderView* header = cxGridTableDBTableView2->horizontalHeader();
  for (auto it = FFilterEdits.cbegin(); it != FFilterEdits.cend(); ++it) {
    const TKdField* f = FDataSet ? FDataSet->FindField(it.key()) : nullptr;
    if (!f) continue;
    const int logical = f->Index();
    const int x = header->sectionViewportPosition(logical);
    const int width = header->sectionSize(logical);
    it.value()->setGeometry(x, 0, width - 1, FFilterRow->height());
    it.value()->setVisible(!header->isSectionHidden(logical) && x + width > 0 &&
                           x < cells->width());
  }
}

// ---- recording ----

void TFrmDxTable::AddData(const TKxUniqueData& dDataCpy) {
  AddData(QList<TKxUniqueData>{dDataCpy});
}

void TFrmDxTable::AddData(const QList<TKxUniqueData>& AReadings) {
  if (!KxViews_HasLink()) return;
  // Appending would post a pending user edit on its own, and a refused post would cost the
  // readings: the edit is settled first, and the readings recorded whatever became of it.
  std::exception_ptr failure;
  try {
    SettlePendingEdit();
  } catch (...) {
    failure = std::current_exception();
  }
  // The grid follows the cursor once afterwards rather than for every change the appends make;
  // it paints what changed when the event loop turns. A reading that fails does not cost the
  // ones after it.
  for (const TKxUniqueData& d : AReadings) {
    try {
      KxViews_AddData(d);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  FollowCursor();
  if (failure) std::rethrow_exception(failure);
}

// ---- navigator ----

void TFrmDxTable::FollowCursor() {
  if (!FDataSet || !FDataSet->Active() || FDataSet->IsEmpty()) {
    UpdateNavigator();
    return;
  }
  const QModelIndex current = GridView(cxGridTableDBTableView2)->CurrentSource();
  const int row = FDataSet->RecNo() - 1;
  const bool move = !current.isValid() || current.row() != row;
  if (move) {
    int column = current.isValid() ? current.column()
                                   : cxGridTableDBTableView2->horizontalHeader()->logicalIndex(0);
    GridView(cxGridTableDBTableView2)
        ->SetCurrentSource(FColumns->index(row, column),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // A move has updated the navigator through the grid's signal already.
  if (!move || FRowsChanging > 0) UpdateNavigator();
}

void TFrmDxTable::Navigate(int AStep) {
  if (!FDataSet || !FDataSet->Active()) return;
  // Moving ends a pending edit as the data set would: posted.
  CloseCellEditor(true);
  PostEdit();
  if (FDataSet->IsEmpty()) return;
  const int count = FDataSet->RecordCount();
  const int page =
      std::max(1, cxGridTableDBTableView2->viewport()->height() /
                      std::max(1, cxGridTableDBTableView2->verticalHeader()->defaultSectionSize()));
  int recNo = FDataSet->RecNo();
  if (AStep == INT_MIN)
    recNo = 1;
  else if (AStep == INT_MAX)
    recNo = count;
  else if (AStep == 2 || AStep == -2)
    recNo += AStep / 2 * page;
  else
    recNo += AStep;
  FDataSet->SetRecNo(std::clamp(recNo, 1, count));
  FollowCursor();
  GridView(cxGridTableDBTableView2)
      ->ScrollToSource(GridView(cxGridTableDBTableView2)->CurrentSource());
}

QString TFrmDxTable::NavigatorInfo() const {
  int count = FDataSet && FDataSet->Active() ? FDataSet->RecordCount() : 0;
  int recNo = count > 0 ? FDataSet->RecNo() : 0;
  // The record being inserted is the current one, in the grid's row after the others.
  if (FDataSet && FDataSet->State() == dsInsert) recNo = ++count;
  return QStringLiteral("Record %1 of %2").arg(recNo).arg(count);
}

void TFrmDxTable::UpdateNavigator() {
  FNavigatorInfo->setText(NavigatorInfo());
  UpdateNavigatorButtons();
}

// ---- editing ----

bool TFrmDxTable::Editing() const {
  return FDataSet && (FDataSet->State() == dsEdit || FDataSet->State() == dsInsert);
}

bool TFrmDxTable::EditingAllowed() const {
  return FDataSet && FDataSet->Active() && !KxViews_IsRecording();
}

void TFrmDxTable::UpdateNavigatorButtons() {
  const bool allowed = EditingAllowed();
  const bool editing = Editing();
  const bool records = FDataSet && FDataSet->Active() && !FDataSet->IsEmpty();
  FNavigatorInsert->setEnabled(allowed && FDataSet->State() != dsInsert);
  FNavigatorDelete->setEnabled(allowed && (records || editing));
  FNavigatorEdit->setEnabled(allowed && records && !editing);
  FNavigatorPost->setEnabled(editing);
  FNavigatorCancel->setEnabled(editing);
  // An edit that ended elsewhere (a change of index posts it) still changed the document.
  if (FEditWritten && !editing) {
    FEditWritten = false;
    KxViews_SetIsModified(true);
  }
}

void TFrmDxTable::CursorToGrid() {
  const QModelIndex current = GridView(cxGridTableDBTableView2)->CurrentSource();
  if (!FDataSet || Editing() || !current.isValid() || FColumns->IsInsertRow(current.row())) return;
  if (current.row() != FDataSet->RecNo() - 1) FDataSet->SetRecNo(current.row() + 1);
}

void TFrmDxTable::GridRowChanged(const QModelIndex& ACurrent) {
  if (ACurrent.isValid() && Editing()) {
    const bool same = FDataSet->State() == dsInsert ? FColumns->IsInsertRow(ACurrent.row())
                                                    : ACurrent.row() == FDataSet->RecNo() - 1;
    if (!same) {
      // The post may move rows (and puts the grid on the posted record): the row the user went
      // to is kept by its record.
      const QPersistentModelIndex target(ACurrent);
      CloseCellEditor(true);
      try {
        PostEdit();
      } catch (...) {
        // The edit stays open (a required value missing, say): the grid goes back to its row
        // rather than showing another record as the current one.
        const int row =
            FDataSet->State() == dsInsert ? FColumns->InsertRow() : FDataSet->RecNo() - 1;
        ++FRowsChanging;
        const auto settle = qScopeGuard([this] { --FRowsChanging; });
        GridView(cxGridTableDBTableView2)
            ->SetCurrentSource(FColumns->index(row, ACurrent.column()),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        UpdateNavigator();
        throw;
      }
      if (target.isValid() && !FColumns->IsInsertRow(target.row())) {
        FDataSet->SetRecNo(target.row() + 1);
        FollowCursor();
      }
      return;
    }
  }
  CursorToGrid();
  UpdateNavigator();
}

bool TFrmDxTable::BeginCellEdit(const QModelIndex& AIndex) {
  if (!FDataSet || !AIndex.isValid()) return false;
  const QPersistentModelIndex index(AIndex);
  if (FColumns->IsInsertRow(index.row())) return FDataSet->State() == dsInsert;
  if (FDataSet->State() == dsEdit && index.row() == FDataSet->RecNo() - 1) return true;
  if (Editing()) {
    // Another record's edit ends as moving to another row ends it: posted.
    GridView(cxGridTableDBTableView2)->CloseEditor(true);
    PostEdit();
  }
  if (!EditingAllowed() || !index.isValid() || FColumns->IsInsertRow(index.row())) return false;
  // An editor opened away from the current cell makes its cell the current one: the grid's keys
  // go on from there.
  if (GridView(cxGridTableDBTableView2)->CurrentSource() != index)
    GridView(cxGridTableDBTableView2)
        ->SetCurrentSource(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (!index.isValid() || Editing()) return false;  // the move did not settle
  FDataSet->SetRecNo(index.row() + 1);
  FDataSet->Edit();
  UpdateNavigator();
  return true;
}

bool TFrmDxTable::SetCell(const QModelIndex& AIndex, const QVariant& AValue) {
  if (!FDataSet || !AIndex.isValid()) return false;
  const bool insertRow = FColumns->IsInsertRow(AIndex.row());
  const bool editRow = FDataSet->State() == dsEdit && AIndex.row() == FDataSet->RecNo() - 1;
  if (!insertRow && !editRow && !BeginCellEdit(AIndex)) return false;
  TKdField* field = FDataSet->Field(AIndex.column());
  // Called by the cell editor's delegate: a refused value is reported here.
  if (!KxGuard(QStringLiteral("GridSetCell"),
               [&] { field->SetValue(CellValue(FDataSet, field, AValue)); }))
    return false;
  // A value typed back as it was is no change.
  FEditWritten = FDataSet->EditChanged();
  if (insertRow) {
    const QModelIndex first = FColumns->index(AIndex.row(), 0);
    emit FColumns->dataChanged(first, FColumns->index(AIndex.row(), FColumns->columnCount() - 1));
  }
  UpdateNavigatorButtons();
  return true;
}

void TFrmDxTable::CloseCellEditor(bool ACommit) {
  GridView(cxGridTableDBTableView2)->CloseEditor(ACommit);
}

void TFrmDxTable::PostEdit() {
  if (!Editing()) return;
  if (FDataSet->EditChanged()) {
    // The link's handler merges the change log after the post.
    FDataSet->Post();
    KxViews_SetIsModified(true);
  } else {
    FDataSet->Cancel();  // an edit that changed nothing leaves the document as it was
  }
  FEditWritten = false;
  FColumns->SyncInsertRow();
  FollowCursor();
}

void TFrmDxTable::NavigatorInsertClick() {
  if (!EditingAllowed() || FDataSet->State() == dsInsert) return;
  CloseCellEditor(true);
  PostEdit();
  FDataSet->Append();
  FColumns->SyncInsertRow();
  const QModelIndex current = GridView(cxGridTableDBTableView2)->CurrentSource();
  const int column = current.isValid()
                         ? current.column()
                         : cxGridTableDBTableView2->horizontalHeader()->logicalIndex(0);
  const QModelIndex row = FColumns->index(FColumns->InsertRow(), column);
  GridView(cxGridTableDBTableView2)
      ->SetCurrentSource(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  GridView(cxGridTableDBTableView2)->ScrollToSource(row);
}

void TFrmDxTable::NavigatorDeleteClick() {
  if (!EditingAllowed()) return;
  if (FDataSet->State() == dsInsert) {  // the new record is only dropped
    NavigatorCancelClick();
    return;
  }
  if (!Editing() && FDataSet->IsEmpty()) return;
  if (KxDialogs().MessageDlg(QStringLiteral("Delete record?"), TMsgDlgType::mtConfirmation,
                             mbOKCancel) != mrOk)
    return;
  // Recording may have started while the question was open.
  if (!EditingAllowed()) return;
  NavigatorCancelClick();
  CursorToGrid();
  if (FDataSet->IsEmpty()) return;
  // The link's handler merges the change log and marks the document modified.
  FDataSet->Delete();
  FollowCursor();
}

void TFrmDxTable::NavigatorEditClick() {
  if (!EditingAllowed() || Editing() || FDataSet->IsEmpty()) return;
  CursorToGrid();
  QModelIndex current = GridView(cxGridTableDBTableView2)->CurrentSource();
  if (!current.isValid())
    current = FColumns->index(FDataSet->RecNo() - 1,
                              cxGridTableDBTableView2->horizontalHeader()->logicalIndex(0));
  FDataSet->Edit();
  // The editor opens on the current cell when it can be typed into.
  if (FColumns->flags(current) & Qt::ItemIsEditable)
    cxGridTableDBTableView2->edit(GridView(cxGridTableDBTableView2)->FromSource(current));
}

void TFrmDxTable::NavigatorPostClick() {
  CloseCellEditor(true);
  PostEdit();
}

void TFrmDxTable::NavigatorCancelClick() {
  CloseCellEditor(false);
  if (!Editing()) return;
  FDataSet->Cancel();
  FEditWritten = false;
  FColumns->SyncInsertRow();
  FollowCursor();
}

void TFrmDxTable::SettlePendingEdit() {
  if (!Editing()) {
    CloseCellEditor(false);  // an editor without an edit has nothing to keep
    return;
  }
  CloseCellEditor(true);
  try {
    PostEdit();
  } catch (...) {
    // Refused: the edit gives way to the recording; the records stay as they were.
    Log(this, QStringLiteral("Pending edit cancelled: its post failed"));
    if (FDataSet && Editing()) FDataSet->Cancel();
    FEditWritten = false;
    FColumns->SyncInsertRow();
    FollowCursor();
    throw;
  }
}

// ---- filter row ----

void TFrmDxTable::SetFilterText(const QString& AFieldName, const QString& AText) {
  QLineEdit* edit = FFilterEdits.value(AFieldName);
  if (!edit) return;
  edit->setText(AText);
  FFilterTimer->start();
}

QString TFrmDxTable::FilterText(const QString& AFieldName) const {
  const QLineEdit* edit = FFilterEdits.value(AFieldName);
  return edit ? edit->text() : QString();
}

void TFrmDxTable::ApplyFilterNow() { ApplyFilter(); }

void TFrmDxTable::ApplyFilter() {
  FFilterTimer->stop();
  if (!FDataSet) return;
  QMap<QString, QString> wanted;
  for (auto it = FFilterEdits.cbegin(); it != FFilterEdits.cend(); ++it)
    if (!it.value()->text().trimmed().isEmpty()) wanted.insert(it.key(), it.value()->text());
  if (wanted == FFilterApplied) return;
  FFilterApplied = wanted;
  TKdDataSet* ds = FDataSet;
  if (wanted.isEmpty()) {
    ds->SetFiltered(false);
    ds->OnFilterRecord = nullptr;
  } else {
    std::vector<TCondition> conditions;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
      if (TKdField* f = ds->FindField(it.key()))
        conditions.push_back(MakeCondition(ds, f, it.value()));
    ds->OnFilterRecord = [conditions](TKdDataSet*, bool& Accept) {
      for (const TCondition& c : conditions)
        if (!c.Accepts()) {
          Accept = false;
          return;
        }
    };
    if (ds->Filtered() && ds->Active())
      ds->Refresh();
    else
      ds->SetFiltered(true);
  }
  cxGridTableDBTableView2DataControllerFilterChanged();
}

void TFrmDxTable::cxGridTableDBTableView2DataControllerFilterChanged() {
  FollowCursor();
  ActionTableClearUpdate();
  // The chart reloads from the (now filtered) table.
  KxViews_UpdateDataSet();
}

// ---- clear ----

void TFrmDxTable::ActionTableClearUpdate() {
  ActionTableClear->setEnabled(FDataSet && FDataSet->Active() && !FDataSet->IsEmpty());
  cxButtonClear->setEnabled(ActionTableClear->isEnabled());
}

void TFrmDxTable::ActionTableClearExecute() {
  if (KxDialogs().MessageDlg(
          QStringLiteral("Do you really want to clear the complete table data ?"),
          TMsgDlgType::mtWarning, mbYesNo) != mrYes)
    return;
  TKdDataSet* ds = FDataSet;
  if (!ds) return;
  // A record being inserted or edited goes with the others; posted by the first move, an
  // insert would make its own delete look like one that removed nothing.
  NavigatorCancelClick();
  // Every step runs whatever failed before it; the first failure is reported at the end.
  std::exception_ptr failure;
  const auto step = [&failure](auto AStep) {
    try {
      AStep();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  const bool filtered = ds->Filtered();
  ds->DisableControls();  // one reset for the grid instead of one per row
  step([&] {
    // Every row, also those a filter hides: the question says "complete table".
    if (filtered) ds->SetFiltered(false);
    // Bounded: a delete that removes nothing ends the loop instead of repeating forever.
    for (int left = ds->Active() ? ds->RecordCount() : 0; left > 0 && ds->RecordCount() > 0;
         --left) {
      const int before = ds->RecordCount();
      ds->Last();  // from the end: nothing moves up behind the deleted record
      ds->Delete();
      if (ds->RecordCount() >= before) break;
    }
  });
  ds->EnableControls();
  step([&] {
    if (filtered && !ds->Filtered()) ds->SetFiltered(true);
  });
  step([&] { ds->Close(); });
  step([&] { ds->Open(); });
  step([&] { KxViews_UpdateDataSet(); });
  KxViews_SetIsFileLoaded(false);
  step([&] { KxViews_ClearChart(this); });
  FollowCursor();
  ActionTableClearUpdate();
  if (failure) std::rethrow_exception(failure);
}
