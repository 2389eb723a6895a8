#include "UDxTable.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>
#include <exception>

#include "KdDataSetModel.h"
#include "KxAppIniFileStorage.h"
#include "KxComponent.h"
#include "KxDialogs.h"
#include "KxFormStorage.h"
#include "KxGuard.h"
#include "KxLib.h"
#include "KxLinkBasic.h"
#include "KxSys_Helper.h"
#include "KxViewsModules.h"
#include "UDmKx_COM_Commander.h"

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

bool IsNumeric(const TKdField* AField) {
  switch (AField->DataType()) {
    case ftShortint:
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
    case ftByte:
    case ftWord:
    case ftLongWord:
    case ftAutoInc:
    case ftSingle:
    case ftFloat:
    case ftExtended:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return true;
    default:
      return false;
  }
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
    const QString number = c.Text.mid(o.size()).trimmed();
    double v = ADataSet->Locale().toDouble(number, &ok);
    if (!ok) v = number.toDouble(&ok);
    if (ok) {
      c.Op = o;
      c.Number = v;
    }
    break;
  }
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

QVariant TKxGridColumns::data(const QModelIndex& AIndex, int ARole) const {
  if (ARole == Qt::TextAlignmentRole && CellAlignment.contains(AIndex.column()))
    return QVariant::fromValue(CellAlignment.value(AIndex.column()) | Qt::AlignVCenter);
  return QIdentityProxyModel::data(AIndex, ARole);
}

QVariant TKxGridColumns::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (ARole == Qt::TextAlignmentRole && AOrientation == Qt::Horizontal)
    return QVariant::fromValue(HeaderAlignment.value(ASection, Qt::AlignLeft) | Qt::AlignVCenter);
  return QIdentityProxyModel::headerData(ASection, AOrientation, ARole);
}

// ---------------------------------------------------------------------------------------------

TFrmDxTable::TFrmDxTable(QObject* AOwner) : QWidget(nullptr) {
  setObjectName(QStringLiteral("FrmDxTable"));
  KxComponent_SetOwner(this, AOwner);
  setWindowFlag(Qt::FramelessWindowHint);  // borderless, like the other docked views
  setFont(QFont(QStringLiteral("Tahoma")));
  resize(Scaled(this, 875), Scaled(this, 628));

  // Widgets.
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
  FLayoutGroupHidden->hide();

  cxGridTable = new QWidget(this);
  FFilterRow = new QWidget(cxGridTable);
  FFilterRow->setObjectName(QStringLiteral("cxGridTableDBTableView2FilterRow"));
  cxGridTableDBTableView2 = new QTableView(cxGridTable);
  cxGridTableDBTableView2->setSelectionBehavior(QAbstractItemView::SelectRows);
  cxGridTableDBTableView2->setSelectionMode(QAbstractItemView::SingleSelection);
  cxGridTableDBTableView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cxGridTableDBTableView2->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  cxGridTableDBTableView2->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  cxGridTableDBTableView2->verticalHeader()->setDefaultSectionSize(fontMetrics().height() +
                                                                   Scaled(this, 8));
  cxGridTableDBTableView2->horizontalHeader()->setHighlightSections(false);
  FNavigator = new QWidget(cxGridTable);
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
  FNavigatorInfo = new QLabel(FNavigator);
  FNavigatorInfo->setObjectName(QStringLiteral("cxGridTableDBTableView2NavigatorInfo"));
  nav->addSpacing(8);
  nav->addWidget(FNavigatorInfo);
  nav->addStretch(1);
  auto* grid = new QVBoxLayout(cxGridTable);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(FFilterRow);
  grid->addWidget(cxGridTableDBTableView2, 1);
  grid->addWidget(FNavigator);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FLayoutGroupHidden);
  layout->addWidget(cxGridTable, 1);

  FColumns = new TKxGridColumns(this);
  cxGridTableDBTableView2->setModel(FColumns);

  ActionTableClear = new QAction(QStringLiteral("Clear table"), this);
  ActionTableClear->setToolTip(QStringLiteral("Clears the complete table memory"));
  ActionTableClear->setStatusTip(ActionTableClear->toolTip());
  cxButtonClear->setText(ActionTableClear->text());
  cxButtonClear->setToolTip(ActionTableClear->toolTip());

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
  KxFormStorage1->setObjectName(QStringLiteral("KxFormStorage1"));

  // Connections.
  connect(cxButtonClear, &QPushButton::clicked, ActionTableClear, &QAction::trigger);
  connect(ActionTableClear, &QAction::triggered, this,
          KxGuarded("ActionTableClearExecute", [this](bool) { ActionTableClearExecute(); }));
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
  const auto changed = KxGuarded(QStringLiteral("ActionTableClearUpdate"), [this](auto&&...) {
    ActionTableClearUpdate();
    UpdateNavigator();
  });
  connect(FColumns, &QAbstractItemModel::rowsInserted, this, changed);
  connect(FColumns, &QAbstractItemModel::rowsRemoved, this, changed);
  connect(FColumns, &QAbstractItemModel::modelReset, this, changed);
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
  if (DmKx_COM_Commander) SetDataSet(DmKx_COM_Commander->KdMemTable());
  ActionTableClearUpdate();
  UpdateNavigator();
}

void TFrmDxTable::FormDestroy() {
  Log(this, QStringLiteral("in FormDestroy"));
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
    if (c.Width > 0) header->resizeSection(logical, Scaled(this, c.Width));
    if (!c.Visible) continue;
    auto* edit = new QLineEdit(FFilterRow);
    edit->setObjectName(QStringLiteral("cxGridTableDBTableView2FilterRow") + f->FieldName());
    edit->setFrame(false);
    edit->setPlaceholderText(QStringLiteral("..."));
    const QString name = f->FieldName();
    connect(
        edit, &QLineEdit::textEdited, this,
        KxGuarded(QStringLiteral("FilterRowEdited"), [this](auto&&...) { FFilterTimer->start(); }));
    connect(edit, &QLineEdit::returnPressed, this,
            KxGuarded("FilterRowApply", [this] { ApplyFilter(); }));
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
  FollowCursor();
}

void TFrmDxTable::FitDateColumn() {
  const TKdField* f = FDataSet ? FDataSet->FindField(QStringLiteral("DT")) : nullptr;
  if (!f) return;
  // The widest date and time of the data set's locale (short date, then the time of day), and
  // a recorded one, in the grid's font.
  const QLocale& locale = FDataSet->Locale();
  QString format = locale.timeFormat(QLocale::LongFormat);
  format.remove(QLatin1Char('t'));  // recorded times carry no time zone
  QStringList texts{locale.toString(QDate(2028, 12, 28), QLocale::ShortFormat) + QLatin1Char(' ') +
                    locale.toString(QTime(23, 58, 58), format.trimmed())};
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
  const QHeaderView* header = cxGridTableDBTableView2->horizontalHeader();
  const int offset = cxGridTableDBTableView2->frameWidth() +
                     (cxGridTableDBTableView2->verticalHeader()->isVisible()
                          ? cxGridTableDBTableView2->verticalHeader()->width()
                          : 0);
  for (auto it = FFilterEdits.cbegin(); it != FFilterEdits.cend(); ++it) {
    const TKdField* f = FDataSet ? FDataSet->FindField(it.key()) : nullptr;
    if (!f) continue;
    const int logical = f->Index();
    const int x = header->sectionViewportPosition(logical);
    it.value()->setGeometry(offset + x, 0, header->sectionSize(logical) - 1, FFilterRow->height());
    it.value()->setVisible(x + header->sectionSize(logical) > 0 && x < header->width());
  }
}

// ---- recording ----

void TFrmDxTable::AddData(const TKxUniqueData& dDataCpy) {
  if (!DmKx_COM_Commander) return;
  // The grid paints once afterwards rather than for every change the append makes.
  cxGridTableDBTableView2->setUpdatesEnabled(false);
  try {
    DmKx_COM_Commander->AddData(dDataCpy);
  } catch (...) {
    cxGridTableDBTableView2->setUpdatesEnabled(true);
    throw;
  }
  cxGridTableDBTableView2->setUpdatesEnabled(true);
  FollowCursor();
}

// ---- navigator ----

void TFrmDxTable::FollowCursor() {
  if (!FDataSet || !FDataSet->Active() || FDataSet->IsEmpty()) {
    UpdateNavigator();
    return;
  }
  const QModelIndex current = cxGridTableDBTableView2->currentIndex();
  const int row = FDataSet->RecNo() - 1;
  if (!current.isValid() || current.row() != row) {
    int column = current.isValid() ? current.column()
                                   : cxGridTableDBTableView2->horizontalHeader()->logicalIndex(0);
    cxGridTableDBTableView2->selectionModel()->setCurrentIndex(
        FColumns->index(row, column),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  UpdateNavigator();
}

void TFrmDxTable::Navigate(int AStep) {
  if (!FDataSet || !FDataSet->Active() || FDataSet->IsEmpty()) return;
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
  cxGridTableDBTableView2->scrollTo(cxGridTableDBTableView2->currentIndex());
}

QString TFrmDxTable::NavigatorInfo() const {
  const int count = FDataSet && FDataSet->Active() ? FDataSet->RecordCount() : 0;
  const int recNo = count > 0 ? FDataSet->RecNo() : 0;
  return QStringLiteral("Record %1 of %2").arg(recNo).arg(count);
}

void TFrmDxTable::UpdateNavigator() { FNavigatorInfo->setText(NavigatorInfo()); }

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
  if (DmKx_COM_Commander) DmKx_COM_Commander->UpdateDataSet();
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
  step([&] {
    if (DmKx_COM_Commander) DmKx_COM_Commander->UpdateDataSet();
  });
  if (IKxLinkBasic* basic = KxLink_Basic()) basic->SetIsFileLoaded(false);
  step([&] {
    if (DmKx_COM_Commander) DmKx_COM_Commander->OnClearChart(this);
  });
  FollowCursor();
  ActionTableClearUpdate();
  if (failure) std::rethrow_exception(failure);
}
