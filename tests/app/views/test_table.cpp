// The data table view: columns, rows following appends in the index order, the filter row, the
// clear command and its enabled rule, the settings, the navigator following every move, and the
// columns and filter row drawn in place scrolled sideways and as the row header widens.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "KxAppIniFileStorage.h"
#include "KxFormStorage.h"
#include "KxGridView.h"
#include "KxGridWindow.h"
#include "KxGuiFixture.h"
#include "KxLinkBasic.h"
#include "KxScriptedDialogs.h"
#include "KxSys_Helper.h"
#include "KxTestSupport.h"
#include "UDmDxPrinting.h"
#include "UDmKx_COM_Commander.h"
#include "UDxTable.h"

namespace {

struct FakeBasic : IKxLinkBasic {
  void BindFileEvents(const TKxLinkFileHandlers&) override {}
  void SetIsModified(bool Value) override { modified = Value; }
  void SetIsFileLoaded(bool Value) override { loaded = Value; }
  QString IniFileName() const override { return QString(); }
  QString ExportFilter() const override { return QString(); }
  bool modified = false;
  bool loaded = false;
};

class TableTest : public KxGuiTest {
 protected:
  void SetUp() override {
    KxGuiTest::SetUp();
    KxSys_Helper_Initialization();
    KxLink_SetBasic(&basic);
    link = std::make_unique<TDmKx_COM_Commander>();
    link->OnUpdateDataSet = [this](QObject*) { ++updates; };
    link->OnClearChart = [this](QObject*) { ++chartClears; };
    table = link->KdMemTable();
    table->SetLocale(QLocale::c());
    form = new TFrmDxTable();
    form->setParent(AddContainer("TabData"));
    form->resize(875, 628);
    view = form->findChild<QTableView*>("cxGridTableDBTableView2");
    ASSERT_NE(view, nullptr);
    model = view->model();
    QObject::connect(model, &QAbstractItemModel::modelReset, [this] { ++resets; });
  }
  void TearDown() override {
    delete form;
    link.reset();
    KxLink_SetBasic(nullptr);
    KxSys_Helper_Finalization();
    KxGuiTest::TearDown();
  }
  // A reading at 2026-03-03 hh:mm:ss.
  void Add(int h, int n, int s, double value, int mode = 1, int unit = 1, bool valid = true) {
    TKxUniqueData d;
    d.bConnected = true;
    d.bValid = valid;
    d.dtDate = KxDate_Encode(2026, 3, 3);
    d.dtTime = KxTime_Encode(h, n, s, 0);
    d.dVal = value;
    d.iMode = mode;
    d.iUnit = unit;
    d.dTamb = 20.5;
    d.dRH = 40;
    d.iTambMode = 1;
    form->AddData(d);
  }
  // Cell text by field name.
  QString Cell(int row, const char* field) const {
    return model->index(row, table->FieldByName(field)->Index()).data().toString();
  }
  QStringList Column(const char* field) const {
    QStringList l;
    for (int r = 0; r < model->rowCount(); ++r) l << Cell(r, field);
    return l;
  }
  QAction* Clear() const { return form->findChild<QAction*>("ActionTableClear"); }
  QToolButton* Button(const QString& name) const {
    return form->findChild<QToolButton*>("Navigator" + name);
  }
  // Return in a cell editor: the delegate commits and closes it once events run.
  static void Enter(QWidget* editor) {
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
  }
  QModelIndex At(int row, const char* field) const {
    return model->index(row, table->FieldByName(field)->Index());
  }
  // The cell's open editor, when it is a line.
  QLineEdit* Editor(const QModelIndex& index) const {
    return qobject_cast<QLineEdit*>(view->indexWidget(index));
  }
  // Row's Y opened for editing with the navigator's edit button; the editor holds text.
  QLineEdit* EditY(int row, const QString& text) {
    view->setCurrentIndex(At(row, "Y"));
    Button("Edit")->click();
    QLineEdit* e = Editor(At(row, "Y"));
    if (e) e->setText(text);
    return e;
  }

  // n rows straight into the table, one a second, and the data set's records rebuilt once (a
  // million appended one by one take minutes under the sanitizers).
  void AddBulk(int n) {
    TKdDsTable* t = table->Table();
    const auto col = [&](const char* name) {
      return t->Columns()->ColumnByName(QString::fromLatin1(name))->Index();
    };
    const int dt = col("DT"), y = col("Y"), modeS = col("ModeS"), unit = col("iUnit");
    t->BeginBulkLoad();
    for (int i = 0; i < n; ++i) {
      TKdDsRow* row = t->NewRow();
      row->SetValue(dt, KxDate_Encode(2026, 3, 1) + i / 86400.0);
      row->SetValue(y, 1.0);
      row->SetValue(modeS, 1);
      row->SetValue(unit, 1);
      t->AddRow(row);
    }
    t->EndBulkLoad();
    table->MergeChangeLog();
    table->Refresh();
  }
  QString Info() const {
    return form->findChild<QLabel*>("cxGridTableDBTableView2NavigatorInfo")->text();
  }
  // Each shown filter box lies over its column, shown exactly while its column is in view, and
  // nothing of it is drawn outside the grid's cells (over the row header or the scroll bar).
  void ExpectFilterBoxesInPlace() const {
    const QHeaderView* h = view->horizontalHeader();
    const QWidget* cells = view->viewport();
    const int left = cells->mapToGlobal(QPoint()).x();
    for (int logical = 0; logical < h->count(); ++logical) {
      const QString name = table->Field(logical)->FieldName();
      auto* box = form->findChild<QLineEdit*>("cxGridTableDBTableView2FilterRow" + name);
      if (h->isSectionHidden(logical)) {
        EXPECT_EQ(box, nullptr) << name.toStdString();
        continue;
      }
      ASSERT_NE(box, nullptr) << name.toStdString();
      const int x = h->sectionViewportPosition(logical), size = h->sectionSize(logical);
      EXPECT_EQ(box->isVisible(), x + size > 0 && x < cells->width()) << name.toStdString();
      if (!box->isVisible()) continue;
      EXPECT_EQ(box->mapToGlobal(QPoint()).x() - left, x) << name.toStdString();
      EXPECT_EQ(box->width(), size - 1) << name.toStdString();
      const QRect drawn =
          box->visibleRegion().boundingRect().translated(box->mapToGlobal(QPoint()));
      EXPECT_GE(drawn.left(), left) << name.toStdString() << " over the row header";
      EXPECT_LE(drawn.right(), left + cells->width() - 1) << name.toStdString();
    }
  }
  // The row header is as wide as its numbers ask and the cells and column header start at its
  // edge; every shown column is either scrolled wholly out of view on the left or starts in the
  // cells (none is cut on its left, where its text and caption would be out of view); the filter
  // boxes follow.
  void ExpectColumnsDrawn() const {
    KxGuiTest::PumpEvents();
    const QHeaderView* rows = view->verticalHeader();
    const QHeaderView* h = view->horizontalHeader();
    EXPECT_GE(rows->width(), rows->sizeHint().width());
    EXPECT_EQ(rows->geometry().right() + 1, view->viewport()->geometry().left());
    EXPECT_EQ(h->geometry().left(), view->viewport()->geometry().left());
    EXPECT_EQ(h->geometry().width(), view->viewport()->width());
    for (int logical = 0; logical < h->count(); ++logical) {
      if (h->isSectionHidden(logical)) continue;
      const int x = h->sectionViewportPosition(logical);
      EXPECT_TRUE(x >= 0 || x + h->sectionSize(logical) <= 0)
          << table->Field(logical)->FieldName().toStdString() << " at " << x;
    }
    EXPECT_EQ(h->sectionViewportPosition(h->logicalIndexAt(0)), 0);
    ExpectFilterBoxesInPlace();
  }
  static QString Screenshot(const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(folder);
    return folder + "/" + name;
  }

  FakeBasic basic;
  std::unique_ptr<TDmKx_COM_Commander> link;
  TKdMemTable* table = nullptr;
  TFrmDxTable* form = nullptr;
  QTableView* view = nullptr;
  QAbstractItemModel* model = nullptr;
  int updates = 0;
  int chartClears = 0;
  int resets = 0;
};

TEST_F(TableTest, ColumnsCaptionsAndHiddenColumns) {
  QHeaderView* h = view->horizontalHeader();
  QStringList shown, hidden;
  for (int v = 0; v < h->count(); ++v) {
    const int logical = h->logicalIndex(v);
    const QString caption = model->headerData(logical, Qt::Horizontal).toString();
    (view->isColumnHidden(logical) ? hidden : shown) << caption;
  }
  EXPECT_EQ(shown,
            QStringList({"RecId", "Date Time", "Wind", "Unit", "Mode", "Temp", "Mode T", "RH"}));
  EXPECT_EQ(hidden, QStringList({"ModeS", "ModeT", "iUnit"}));
  const int dt = table->FieldByName("DT")->Index();
  const int recId = table->FieldByName("RecId")->Index();
  EXPECT_TRUE(model->headerData(dt, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
              Qt::AlignHCenter);
  EXPECT_FALSE(
      model->headerData(recId, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
      Qt::AlignHCenter);
  Add(10, 0, 0, 1.5);
  for (const char* f : {"Y", "UUnit", "UMode", "Tamb", "UTamb", "RH"})
    EXPECT_TRUE(model->index(0, table->FieldByName(f)->Index())
                    .data(Qt::TextAlignmentRole)
                    .value<Qt::Alignment>() &
                Qt::AlignHCenter)
        << f;
  const double scale = form->screen()->logicalDotsPerInch() / 120.0;
  const int uTamb = table->FieldByName("UTamb")->Index();
  EXPECT_EQ(h->sectionSize(uTamb), std::max(qRound(43 * scale), h->sectionSizeHint(uTamb)));
  // Dates in the locale's short format with the time of day, shown in full.
  Add(23, 58, 58, 2.5);
  const QLocale c = QLocale::c();
  EXPECT_EQ(Cell(1, "DT"), c.toString(QDate(2026, 3, 3), QLocale::ShortFormat) + " " +
                               c.toString(QTime(23, 58, 58),
                                          c.timeFormat(QLocale::LongFormat).remove('t').trimmed()));
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.font = view->font();
  EXPECT_GE(h->sectionSize(dt), view->itemDelegate()->sizeHint(option, model->index(1, dt)).width())
      << Cell(1, "DT").toStdString();
  EXPECT_GE(h->sectionSize(dt), view->fontMetrics().horizontalAdvance(Cell(1, "DT")) + 4);
  EXPECT_TRUE(form->findChild<QPushButton*>("cxButtonClear")->isVisibleTo(form));
  EXPECT_EQ(form->findChild<QPushButton*>("cxButton1")->text(), "Refresh");
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
}

// Every column shown is at least as wide as its caption: "Mode T", designed 43 pixels wide at
// 120 dpi, needs more than the 34 pixels that makes at 96 dpi. A column the user narrows cuts its
// caption with an ellipsis.
TEST_F(TableTest, ColumnsAreNeverNarrowerThanTheirCaptions) {
  Add(10, 0, 0, 1.5);
  QHeaderView* h = view->horizontalHeader();
  QFont bold = h->font();
  bold.setBold(true);
  const QFontMetrics fm(bold);
  for (int logical = 0; logical < h->count(); ++logical) {
    if (h->isSectionHidden(logical)) continue;
    const QString caption = model->headerData(logical, Qt::Horizontal).toString();
    EXPECT_GE(h->sectionSize(logical), h->sectionSizeHint(logical)) << caption.toStdString();
    EXPECT_GT(h->sectionSize(logical), fm.horizontalAdvance(caption)) << caption.toStdString();
  }
  const int uTamb = table->FieldByName("UTamb")->Index();
  const double scale = form->screen()->logicalDotsPerInch() / 120.0;
  EXPECT_EQ(h->sectionSize(uTamb), std::max(qRound(43 * scale), h->sectionSizeHint(uTamb)));

  // The texts the header draws, through a style that notes them.
  struct TNotingStyle : QProxyStyle {
    mutable QStringList Drawn;
    void drawItemText(QPainter* p, const QRect& r, int flags, const QPalette& pal, bool enabled,
                      const QString& text, QPalette::ColorRole role) const override {
      Drawn << text;
      QProxyStyle::drawItemText(p, r, flags, pal, enabled, text, role);
    }
  };
  TNotingStyle style;
  h->setStyle(&style);
  const auto restore = qScopeGuard([h] { h->setStyle(nullptr); });
  ASSERT_TRUE(ShowWindow());
  h->resizeSection(uTamb, fm.horizontalAdvance("Mo") + 12);
  style.Drawn.clear();
  h->grab();
  EXPECT_TRUE(style.Drawn.contains("RH")) << style.Drawn.join('|').toStdString();
  QStringList cut;
  for (const QString& t : style.Drawn)
    if (t.startsWith('M') && t.endsWith(QChar(0x2026))) cut << t;
  EXPECT_EQ(cut.size(), 1) << style.Drawn.join('|').toStdString();
}

// The date cells keep the locale's order and separators and write the year in full: a reading
// of 2050 does not read as 1950. The column is wide enough for it.
TEST_F(TableTest, DateCellsWriteTheYearInFull) {
  const struct {
    QLocale Locale;
    const char* Text;
  } cases[] = {{QLocale(QLocale::German, QLocale::Germany), "04.03.2050 09:08:07"},
               {QLocale(QLocale::English, QLocale::UnitedStates), "3/4/2050 9:08:07 AM"}};
  TKxUniqueData d;
  d.bConnected = d.bValid = true;
  d.dtDate = KxDate_Encode(2050, 3, 4);
  d.dtTime = KxTime_Encode(9, 8, 7, 0);
  d.dVal = 1.5;
  d.iMode = d.iUnit = 1;
  form->AddData(d);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Locale.name().toStdString());
    table->SetLocale(c.Locale);
    table->Refresh();
    EXPECT_EQ(Cell(0, "DT"), c.Text);
    form->AddData(d);  // the grid fits its date column to the texts it shows
    const int dt = table->FieldByName("DT")->Index();
    EXPECT_GE(view->horizontalHeader()->sectionSize(dt),
              view->fontMetrics().horizontalAdvance(c.Text) + 4);
  }
}

TEST_F(TableTest, RowsFollowAppendsInTheCurrentIndexOrderWithoutReset) {
  int inserted = 0;
  QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
  table->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_DESC);  // the table tab: newest first
  resets = 0;
  Add(10, 0, 1, 1.5);
  Add(10, 0, 3, 3.5);
  Add(10, 0, 2, 2.5);
  Add(10, 0, 4, 9, 1, 1, false);  // not valid: not recorded
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(inserted, 3);
  EXPECT_EQ(Column("Y"), QStringList({"3.5", "2.5", "1.5"}));
  EXPECT_EQ(Column("RecId"), QStringList({"2", "3", "1"}));
  // The current row is the data set's: the first of the index, the newest.
  EXPECT_EQ(view->currentIndex().row(), 0);
  EXPECT_EQ(form->NavigatorInfo(), "Record 1 of 3");
  EXPECT_EQ(form->findChild<QLabel*>("cxGridTableDBTableView2NavigatorInfo")->text(),
            "Record 1 of 3");
  EXPECT_TRUE(basic.loaded);

  table->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_ASC);
  EXPECT_EQ(Column("Y"), QStringList({"1.5", "2.5", "3.5"}));
  Add(9, 0, 0, 0.5);
  EXPECT_EQ(Column("Y"), QStringList({"0.5", "1.5", "2.5", "3.5"}));

  // The navigator moves the data set's cursor and the grid's row together.
  form->findChild<QToolButton*>("NavigatorLast")->click();
  EXPECT_EQ(table->RecNo(), 4);
  EXPECT_EQ(view->currentIndex().row(), 3);
  form->findChild<QToolButton*>("NavigatorPrior")->click();
  EXPECT_EQ(form->NavigatorInfo(), "Record 3 of 4");
}

TEST_F(TableTest, FilterRowNarrowsAfterADelayAndClears) {
  Add(10, 0, 1, 1.5);
  Add(10, 0, 2, 12.5, 2, 3);
  Add(10, 0, 3, 7.25);
  ASSERT_EQ(model->rowCount(), 3);
  updates = 0;
  form->SetFilterText("Y", ">= 5");
  EXPECT_EQ(model->rowCount(), 3);  // delayed
  EXPECT_TRUE(KxTest_WaitFor([&] { return model->rowCount() == 2; }, 5000));
  EXPECT_TRUE(table->Filtered());  // the data set itself is filtered
  EXPECT_EQ(Column("Y"), QStringList({"12.5", "7.25"}));
  EXPECT_EQ(updates, 1);  // the chart reloads

  // A text condition on a second column narrows further.
  form->SetFilterText("UUnit", "cf");
  form->ApplyFilterNow();
  EXPECT_EQ(Column("Y"), QStringList({"12.5"}));
  EXPECT_EQ(table->RecordCount(), 1);

  form->SetFilterText("Y", "");
  form->SetFilterText("UUnit", "");
  form->ApplyFilterNow();
  EXPECT_FALSE(table->Filtered());
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_EQ(updates, 3);
  // A filter row edit exists for every shown column only.
  EXPECT_NE(form->findChild<QLineEdit*>("cxGridTableDBTableView2FilterRowUTamb"), nullptr);
  EXPECT_EQ(form->findChild<QLineEdit*>("cxGridTableDBTableView2FilterRowModeS"), nullptr);
}

// The layout's group has neither frame nor caption, and its buttons show in a row above the
// grid: "Clear table" and "Refresh", 98 x 33 pixels at the design's 120 dpi. Refresh does nothing.
TEST_F(TableTest, ClearAndRefreshShowAboveTheGridAndRefreshDoesNothing) {
  for (int i = 0; i < 3; ++i) Add(10, 0, i, i);
  ASSERT_TRUE(ShowWindow());
  auto* clear = form->findChild<QPushButton*>("cxButtonClear");
  auto* refresh = form->findChild<QPushButton*>("cxButton1");
  const QWidget* grid = form->findChild<QWidget*>("cxGridTable");
  const double scale = form->screen()->logicalDotsPerInch() / 120.0;
  for (const QPushButton* b : {clear, refresh}) {
    SCOPED_TRACE(b->objectName().toStdString());
    ASSERT_TRUE(b->isVisible());
    EXPECT_EQ(b->size(), QSize(qRound(98 * scale), qRound(33 * scale)));
    EXPECT_LE(b->mapTo(form, QPoint(0, b->height())).y(), grid->mapTo(form, QPoint()).y());
  }
  EXPECT_LT(clear->x(), refresh->x());
  EXPECT_EQ(clear->text(), "Clear table");
  EXPECT_EQ(clear->toolTip(), "Clears the complete table memory");
  EXPECT_EQ(refresh->text(), "Refresh");
  EXPECT_TRUE(clear->isEnabled());
  EXPECT_TRUE(form->grab().save(Screenshot("table_buttons.png")));

  basic.modified = basic.loaded = true;
  updates = chartClears = resets = 0;
  const int recNo = table->RecNo();
  TKxScriptedDialogs dialogs;  // a question would fail the test
  QTest::mouseClick(refresh, Qt::LeftButton);
  PumpEvents();
  EXPECT_TRUE(dialogs.Messages().isEmpty());
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_EQ(table->RecNo(), recNo);
  EXPECT_EQ(updates + chartClears + resets, 0);
  EXPECT_TRUE(basic.loaded);
  EXPECT_TRUE(basic.modified);
}

// The button asks; No changes nothing. Yes empties the table by ordinary deletions, whose handlers
// merge the change log and mark the document modified; the table is reopened, the link and the
// chart are told, the document is no longer a loaded file, and the button is disabled.
TEST_F(TableTest, ClearTableButtonAsksThenEmptiesTheTable) {
  for (int i = 0; i < 20; ++i) Add(10, 0, i, i);
  ASSERT_TRUE(ShowWindow());
  auto* clear = form->findChild<QPushButton*>("cxButtonClear");
  basic.loaded = true;
  basic.modified = false;
  updates = chartClears = 0;
  {
    TKxScriptedDialogs dialogs;
    dialogs.Answer(mrNo, "Do you really want to clear the complete table data ?");
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(model->rowCount(), 20);
    EXPECT_TRUE(basic.loaded);
    EXPECT_FALSE(basic.modified);
    EXPECT_EQ(updates + chartClears, 0);
    EXPECT_TRUE(clear->isEnabled());
  }
  TKxScriptedDialogs dialogs;
  dialogs.Answer(mrYes, "Do you really want to clear the complete table data ?");
  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_EQ(table->Table()->RowCount(), 0);
  EXPECT_EQ(table->ChangeCount(), 0);
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_FALSE(basic.loaded);
  EXPECT_TRUE(basic.modified);
  EXPECT_EQ(updates, 2);  // the reopened table, then UpdateDataSet
  EXPECT_EQ(chartClears, 1);
  EXPECT_FALSE(clear->isEnabled());
  EXPECT_EQ(Info(), "Record 0 of 0");
}

TEST_F(TableTest, ClearEnabledRule) {
  EXPECT_FALSE(Clear()->isEnabled());
  Add(10, 0, 1, 1.5);
  EXPECT_TRUE(Clear()->isEnabled());
  form->SetFilterText("Y", "> 100");
  form->ApplyFilterNow();
  EXPECT_FALSE(Clear()->isEnabled());  // the data set holds no record
  form->SetFilterText("Y", "");
  form->ApplyFilterNow();
  EXPECT_TRUE(Clear()->isEnabled());
  table->Close();
  form->ActionTableClearUpdate();
  EXPECT_FALSE(Clear()->isEnabled());
}

TEST_F(TableTest, ClearAnsweredNoChangesNothing) {
  Add(10, 0, 1, 1.5);
  Add(10, 0, 2, 2.5);
  basic.modified = true;
  updates = chartClears = 0;
  TKxScriptedDialogs dialogs;
  dialogs.Answer(mrNo, "Do you really want to clear the complete table data ?");
  Clear()->trigger();
  EXPECT_EQ(dialogs.Messages().at(0).Type, TMsgDlgType::mtWarning);
  EXPECT_EQ(dialogs.Messages().at(0).Buttons, mbYesNo);
  EXPECT_EQ(model->rowCount(), 2);
  EXPECT_TRUE(basic.loaded);
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(chartClears, 0);
}

TEST_F(TableTest, ClearAnsweredYesEmptiesTheTableAlsoWhileFiltered) {
  for (int i = 0; i < 50; ++i) Add(10, 0, i, i);
  form->SetFilterText("Y", "< 10");
  form->ApplyFilterNow();
  ASSERT_EQ(model->rowCount(), 10);
  updates = chartClears = 0;
  basic.modified = false;
  TKxScriptedDialogs dialogs;
  dialogs.Answer(mrYes, "complete table");
  Clear()->trigger();
  EXPECT_EQ(table->Table()->RowCount(), 0);  // the hidden rows too
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_TRUE(table->Active());
  EXPECT_TRUE(table->Filtered());  // the filter row still applies
  EXPECT_FALSE(basic.loaded);
  EXPECT_EQ(updates, 2);  // the reopened table, then UpdateDataSet
  EXPECT_EQ(chartClears, 1);
  EXPECT_FALSE(Clear()->isEnabled());
  // Recording goes on into the emptied table.
  Add(11, 0, 0, 1);
  EXPECT_EQ(model->rowCount(), 1);
}

// A record being inserted or edited in the grid when Clear is answered: the pending record
// is dropped with all the others, instead of being posted first and the count check then taking
// its deletion for a delete that removed nothing.
TEST_F(TableTest, ClearAnsweredYesAlsoDropsAPendingInsertOrEdit) {
  const struct {
    const char* Name;
    bool Insert;
    const char* Typed;  // into Y's editor, left open; null: no editor
  } cases[] = {{"empty insert", true, nullptr},
               {"insert with a typed value", true, "3.25"},
               {"edit with a typed value", false, "4.5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int i = 0; i < 3; ++i) Add(10, 0, i, 1.5 + i);
    ASSERT_EQ(table->Table()->RowCount(), 3);
    if (c.Insert) {
      Button("Insert")->click();
      ASSERT_EQ(table->State(), dsInsert);
      if (c.Typed) {
        view->setCurrentIndex(At(3, "Y"));
        QTest::keyClick(view, Qt::Key_F2);
        ASSERT_NE(Editor(At(3, "Y")), nullptr);
        Editor(At(3, "Y"))->setText(c.Typed);
      }
    } else {
      ASSERT_NE(EditY(1, c.Typed), nullptr);
      ASSERT_EQ(table->State(), dsEdit);
    }
    basic.loaded = true;
    chartClears = 0;
    TKxScriptedDialogs dialogs;
    dialogs.Answer(mrYes, "complete table");
    Clear()->trigger();
    EXPECT_EQ(dialogs.Messages().size(), 1u) << "no error follows the question";
    EXPECT_EQ(table->Table()->RowCount(), 0);
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(model->rowCount(), 0) << "no record and no insert row left";
    EXPECT_EQ(view->indexWidget(view->currentIndex()), nullptr);
    EXPECT_EQ(chartClears, 1);
    EXPECT_FALSE(basic.loaded);
    EXPECT_FALSE(Clear()->isEnabled());
    EXPECT_EQ(form->NavigatorInfo(), "Record 0 of 0");
  }
}

TEST_F(TableTest, FailedDeleteStillReopensNotifiesAndResetsTheLoadedFlag) {
  Add(10, 0, 1, 1.5);
  Add(10, 0, 2, 2.5);
  table->AfterDelete = [](TKdDataSet*) { throw std::runtime_error("delete failed"); };
  updates = 0;
  TKxScriptedDialogs dialogs;
  dialogs.Answer(mrYes, "complete table").Answer(mrOk, "delete failed");
  Clear()->trigger();  // the error reaches the user through the handler's guard
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(updates, 2);
  EXPECT_FALSE(basic.loaded);
  EXPECT_EQ(model->rowCount(), table->RecordCount());
  table->AfterDelete = nullptr;
}

TEST_F(TableTest, SettingsRoundTripKeepsNothingOfItsOwn) {
  QTemporaryDir dir;
  TKxBaseAppIniFileStorage ini;
  ini.SetFileName(dir.filePath("settings.ini"));
  auto* storage = form->findChild<TKxFormStorage*>("KxFormStorage1");
  ASSERT_NE(storage, nullptr);
  storage->SetAppStorage(&ini);
  Add(10, 0, 1, 1.5);
  form->SetFilterText("Y", "1");
  form->ApplyFilterNow();
  storage->SaveFormPlacement();
  storage->RestoreFormPlacement();
  EXPECT_EQ(form->FilterText("Y"), "1");
  EXPECT_EQ(model->rowCount(), 1);
  const QStringList log = KxSys_GlobalHelper->SysLog_Get();
  EXPECT_EQ(log.filter("FrmDxTable In FormPlacement").size(), 1) << log.join("\n").toStdString();
  EXPECT_EQ(log.filter("FrmDxTable In RestorePlacement").size(), 1);
  EXPECT_EQ(log.filter("FrmDxTable In Create").size(), 1);
}

TEST_F(TableTest, NavigatorButtonsFollowDataAndRecording) {
  for (const char* name : {"Refresh", "SaveBookmark", "GotoBookmark", "Filter", "Append"})
    EXPECT_EQ(Button(name), nullptr) << name;
  const QStringList editing{"Insert", "Delete", "Edit", "Post", "Cancel"};
  const auto enabled = [&] {
    QStringList l;
    for (const QString& n : editing)
      if (Button(n)->isEnabled()) l << n;
    return l;
  };
  EXPECT_EQ(enabled(), QStringList({"Insert"}));
  EXPECT_EQ(Button("Delete")->toolTip(), "Delete record");
  Add(10, 0, 1, 1.5);
  EXPECT_EQ(enabled(), QStringList({"Insert", "Delete", "Edit"}));
  view->setCurrentIndex(At(0, "Y"));
  Button("Edit")->click();
  EXPECT_EQ(enabled(), QStringList({"Insert", "Delete", "Post", "Cancel"}));
  Button("Cancel")->click();

  // Recording on: the timer takes the editing commands away, and cells take no editor.
  link->SetIsRecording(true);
  EXPECT_TRUE(KxTest_WaitFor([&] { return !Button("Insert")->isEnabled(); }, 5000));
  EXPECT_EQ(enabled(), QStringList());
  EXPECT_FALSE(model->flags(At(0, "Y")) & Qt::ItemIsEditable);
  view->setCurrentIndex(At(0, "Y"));
  QTest::keyClick(view, Qt::Key_F2);
  EXPECT_EQ(view->indexWidget(At(0, "Y")), nullptr);
  Button("Insert")->click();  // disabled: nothing
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(model->rowCount(), 1);
  link->SetIsRecording(false);
  EXPECT_TRUE(KxTest_WaitFor([&] { return Button("Insert")->isEnabled(); }, 5000));
  // Neither the record number nor a calculated field is typed into.
  EXPECT_FALSE(model->flags(At(0, "RecId")) & Qt::ItemIsEditable);
  EXPECT_FALSE(model->flags(At(0, "UUnit")) & Qt::ItemIsEditable);
}

TEST_F(TableTest, EditStartsOnlyExplicitlyThenPostsOrCancels) {
  Add(10, 0, 1, 1.5);
  Add(10, 0, 2, 2.5);
  basic.modified = false;
  // Typing alone opens no editor; F2 does.
  view->setCurrentIndex(At(1, "Y"));
  QTest::keyClick(view, Qt::Key_5);
  EXPECT_EQ(view->indexWidget(At(1, "Y")), nullptr);
  EXPECT_EQ(table->State(), dsBrowse);
  QTest::keyClick(view, Qt::Key_F2);
  QLineEdit* e = Editor(At(1, "Y"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text(), "2.5");
  EXPECT_EQ(table->State(), dsEdit);
  EXPECT_EQ(table->RecNo(), 2);
  e->setText("12.75");
  Button("Post")->click();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(Column("Y"), QStringList({"1.5", "12.75"}));
  EXPECT_EQ(table->ChangeCount(), 0);  // merged after the post
  EXPECT_TRUE(basic.modified);

  // Cancel drops the editor's text and the pending values.
  basic.modified = false;
  ASSERT_NE(EditY(0, "99"), nullptr);
  Enter(Editor(At(0, "Y")));  // the value goes into the pending edit
  EXPECT_EQ(Cell(0, "Y"), "99");
  Button("Cancel")->click();
  EXPECT_EQ(Column("Y"), QStringList({"1.5", "12.75"}));
  EXPECT_FALSE(basic.modified);

  // A text that is no number is refused with a message; the record keeps its value.
  {
    TKxScriptedDialogs dialogs;
    dialogs.Answer(mrOk, "'abc' is not a valid value");
    ASSERT_NE(EditY(0, "abc"), nullptr);
    Button("Post")->click();
  }
  EXPECT_EQ(Column("Y"), QStringList({"1.5", "12.75"}));
  // Moving to another record posts the pending edit.
  ASSERT_NE(EditY(0, "4"), nullptr);
  form->findChild<QToolButton*>("NavigatorNext")->click();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(Column("Y"), QStringList({"4", "12.75"}));
}

// An editor opened and left without a change changes nothing: neither the record (a date's
// milliseconds, a number's digits beyond those shown) nor the document's modified flag. The
// editor is left by the arrows (a line), or by Return and then the arrows (a date, whose editor
// takes the arrows for its own).
TEST_F(TableTest, AnEditorLeftWithoutAChangeLeavesTheDocumentUnmodified) {
  Add(10, 0, 1, 1.5);
  Add(10, 0, 2, 2.5);
  Add(10, 0, 3, 3.5);
  // Values finer than the cells show them.
  table->SetRecNo(2);
  table->Edit();
  table->FieldByName("DT")->SetAsDateTime(KxDate_Encode(2026, 3, 3) + KxTime_Encode(10, 0, 2, 678));
  table->FieldByName("Tamb")->SetAsFloat(20.123456789);
  table->Post();
  const auto values = [this] {
    QList<QVariant> l;
    for (int r = 0; r < table->RecordCount(); ++r)
      for (int f = 0; f < table->FieldCount(); ++f) l << table->RecordValue(r, f);
    return l;
  };
  const QList<QVariant> before = values();
  ASSERT_TRUE(Focus(view));
  for (const char* field : {"Y", "Tamb", "RH", "DT"}) {
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
      SCOPED_TRACE(std::string(field) + (key == Qt::Key_Down ? " down" : " up"));
      basic.modified = false;
      view->setCurrentIndex(At(1, field));
      QTest::keyClick(view, Qt::Key_F2);
      QWidget* editor = view->indexWidget(At(1, field));
      ASSERT_NE(editor, nullptr);
      ASSERT_EQ(table->State(), dsEdit);
      if (qobject_cast<QLineEdit*>(editor)) {
        QTest::keyClick(editor, key);
      } else {
        Enter(editor);
        QTest::keyClick(view, key);
      }
      PumpEvents();
      EXPECT_EQ(view->indexWidget(At(1, field)), nullptr);
      EXPECT_EQ(view->currentIndex().row(), key == Qt::Key_Down ? 2 : 0);
      EXPECT_EQ(table->State(), dsBrowse);
      EXPECT_FALSE(basic.modified);
      EXPECT_EQ(values(), before);
      EXPECT_FALSE(Button("Post")->isEnabled());
    }
  }
  // Post with nothing changed, and a text typed over and back: still nothing changed.
  basic.modified = false;
  view->setCurrentIndex(At(1, "Y"));
  Button("Edit")->click();
  Button("Post")->click();
  ASSERT_NE(EditY(1, "9"), nullptr);
  Editor(At(1, "Y"))->setText("2.5");
  QTest::keyClick(Editor(At(1, "Y")), Qt::Key_Down);
  PumpEvents();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_FALSE(basic.modified);
  EXPECT_EQ(values(), before);
  // A change still counts.
  ASSERT_NE(EditY(1, "2.75"), nullptr);
  QTest::keyClick(Editor(At(1, "Y")), Qt::Key_Down);
  PumpEvents();
  EXPECT_EQ(Cell(1, "Y"), "2.75");
  EXPECT_TRUE(basic.modified);
}

TEST_F(TableTest, InsertShowsANewRowUntilPostedOrCancelled) {
  Add(10, 0, 1, 1.5);
  basic.modified = false;
  Button("Insert")->click();
  EXPECT_EQ(table->State(), dsInsert);
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), "*");
  EXPECT_EQ(view->currentIndex().row(), 1);
  EXPECT_EQ(view->indexWidget(view->currentIndex()), nullptr);  // no immediate editor
  view->setCurrentIndex(At(1, "Y"));
  QTest::keyClick(view, Qt::Key_F2);
  ASSERT_NE(Editor(At(1, "Y")), nullptr);
  Editor(At(1, "Y"))->setText("3.25");
  Enter(Editor(At(1, "Y")));
  EXPECT_EQ(Cell(1, "Y"), "3.25");
  Button("Post")->click();
  EXPECT_EQ(table->State(), dsBrowse);
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(table->RecordCount(), 2);
  EXPECT_TRUE(Column("Y").contains("3.25"));
  QStringList ids = Column("RecId");  // numbered by the table
  ids.sort();
  EXPECT_EQ(ids, QStringList({"1", "2"}));
  EXPECT_TRUE(basic.modified);

  // A cancelled insert leaves nothing; so does delete on the new row, without a question.
  Button("Insert")->click();
  EXPECT_EQ(model->rowCount(), 3);
  Button("Cancel")->click();
  EXPECT_EQ(model->rowCount(), 2);
  Button("Insert")->click();
  Button("Delete")->click();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(model->rowCount(), 2);
  // An insert posted elsewhere (a change of index) leaves no extra row behind.
  Button("Insert")->click();
  table->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_DESC);
  EXPECT_EQ(model->rowCount(), table->RecordCount());
}

// Leaving a new record whose post is refused (a required value missing) keeps the grid on it:
// the error is told, the insert stays open, and the navigator names the record being inserted.
// Once the value is given, leaving the row posts it and goes where the user asked.
TEST_F(TableTest, ARefusedPostOnLeavingTheRowKeepsTheGridOnIt) {
  Add(10, 0, 1, 1.5);
  Add(10, 0, 2, 2.5);
  table->SetCheckRequired(true);
  table->FieldByName("Y")->SetRequired(true);
  const auto restore = qScopeGuard([this] {
    table->SetCheckRequired(false);
    table->FieldByName("Y")->SetRequired(false);
  });
  TKxScriptedDialogs dialogs;
  Button("Insert")->click();
  ASSERT_EQ(table->State(), dsInsert);
  const int insertRow = model->rowCount() - 1;
  ASSERT_EQ(view->currentIndex().row(), insertRow);
  view->setFocus();
  dialogs.Answer(mrOk, "Field 'Y' must have a value");
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(dialogs.Messages().size(), 1);
  EXPECT_EQ(table->State(), dsInsert);
  EXPECT_EQ(view->currentIndex().row(), insertRow);
  EXPECT_EQ(Info(), "Record 3 of 3");

  view->setCurrentIndex(At(insertRow, "Y"));
  QTest::keyClick(view, Qt::Key_F2);
  ASSERT_NE(Editor(At(insertRow, "Y")), nullptr);
  Editor(At(insertRow, "Y"))->setText("3.5");
  Enter(Editor(At(insertRow, "Y")));
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(table->RecordCount(), 3);
  EXPECT_TRUE(Column("Y").contains("3.5"));
  EXPECT_EQ(Info(), "Record " + QString::number(view->currentIndex().row() + 1) + " of 3");
}

TEST_F(TableTest, DeleteAsksFirst) {
  Add(10, 0, 1, 1.5);
  Add(10, 0, 2, 2.5);
  basic.modified = false;
  view->setCurrentIndex(At(1, "Y"));
  {
    TKxScriptedDialogs dialogs;
    dialogs.Answer(mrCancel, "Delete record?");
    Button("Delete")->click();
    EXPECT_EQ(dialogs.Messages().at(0).Text, "Delete record?");
    EXPECT_EQ(dialogs.Messages().at(0).Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(dialogs.Messages().at(0).Buttons, mbOKCancel);
  }
  EXPECT_EQ(model->rowCount(), 2);
  EXPECT_FALSE(basic.modified);
  {
    TKxScriptedDialogs dialogs;
    dialogs.Answer(mrOk, "Delete record?");
    Button("Delete")->click();  // the grid's current row
  }
  EXPECT_EQ(Column("Y"), QStringList({"1.5"}));
  EXPECT_EQ(table->ChangeCount(), 0);
  EXPECT_TRUE(basic.modified);
}

// A pending user edit meets recording: the reading is recorded, and the edit is posted with
// what its editor held, or, when its post is refused, cancelled and reported.
TEST_F(TableTest, RecordingNeverLosesAReadingOrAPostableEdit) {
  struct Case {
    const char* Name;
    bool Insert;   // a new record, else Y of the first
    bool ByTimer;  // recording switched on without a reading first
    bool Refused;  // the post is refused (a required field left empty)
  };
  for (const Case c :
       {Case{"edit, reading", false, false, false}, Case{"edit, switch", false, true, false},
        Case{"insert, reading", true, false, false},
        Case{"insert refused, reading", true, false, true}}) {
    SCOPED_TRACE(c.Name);
    table->SetCheckRequired(c.Refused);
    table->FieldByName("DT")->SetRequired(c.Refused);
    Add(10, 0, 1, 1.5);
    const int before = table->RecordCount();
    basic.modified = false;
    if (c.Insert) {
      Button("Insert")->click();
      if (!c.Refused) {
        view->setCurrentIndex(At(model->rowCount() - 1, "DT"));
        QTest::keyClick(view, Qt::Key_F2);
        ASSERT_TRUE(view->indexWidget(At(model->rowCount() - 1, "DT")));
        Enter(view->indexWidget(At(model->rowCount() - 1, "DT")));
        view->setCurrentIndex(At(model->rowCount() - 1, "Y"));
        QTest::keyClick(view, Qt::Key_F2);
        ASSERT_NE(Editor(At(model->rowCount() - 1, "Y")), nullptr);
        Editor(At(model->rowCount() - 1, "Y"))->setText("77");  // still in the editor
      }
    } else {
      ASSERT_NE(EditY(0, "77"), nullptr);  // still in the editor
    }
    link->SetIsRecording(true);
    if (c.ByTimer) {
      EXPECT_TRUE(KxTest_WaitFor([&] { return table->State() == dsBrowse; }, 5000));
    }
    if (c.Refused) {
      TKxScriptedDialogs dialogs;
      EXPECT_THROW(Add(11, 0, 0, 5.5), EKdDataSetError);
    } else {
      Add(11, 0, 0, 5.5);
    }
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(table->RecordCount(), before + 1 + (c.Insert && !c.Refused ? 1 : 0));
    EXPECT_TRUE(Column("Y").contains("5.5"));  // the reading
    EXPECT_EQ(Column("Y").contains("77"), !c.Refused);
    EXPECT_EQ(Column("Y").contains("1.5"), c.Insert);  // an edit replaced it
    EXPECT_EQ(model->rowCount(), table->RecordCount());
    EXPECT_EQ(table->ChangeCount(), 0);
    EXPECT_TRUE(basic.modified);
    link->SetIsRecording(false);
    table->SetCheckRequired(false);
    table->FieldByName("DT")->SetRequired(false);
    table->CreateDataSet();
  }
}

TEST_F(TableTest, NavigatorScreenshot) {
  for (int i = 0; i < 5; ++i) Add(10, i, 0, 1.25 * i);
  ASSERT_TRUE(ShowWindow());
  view->setCurrentIndex(At(1, "Y"));
  Button("Edit")->click();
  QWidget* nav = form->findChild<QWidget*>("cxGridTableDBTableView2Navigator");
  ASSERT_NE(nav, nullptr);
  const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(nav->grab().save(folder + "/table_navigator.png"));
  Button("Cancel")->click();
}

TEST_F(TableTest, Screenshot) {
  table->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_DESC);
  for (int i = 0; i < 30; ++i) Add(10, i, 0, 1.25 * i, i % 2 + 1, i % 3 + 1);
  ASSERT_TRUE(ShowWindow());
  const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(form->grab().save(folder + "/table.png"));
}

// The navigator shows the data set's current record after every move, however made, and the
// data set's cursor follows the grid's current row; also while a cell is edited.
TEST_F(TableTest, NavigatorShowsTheCurrentRecordAfterEveryMove) {
  for (int i = 0; i < 60; ++i) Add(10, i / 60, i % 60, i);
  ASSERT_TRUE(Focus(view));
  ASSERT_EQ(Info(), "Record 1 of 60");
  // The label, the data set's cursor and the grid's current row agree.
  const auto expectAt = [&](int recNo) {
    EXPECT_EQ(Info(), QString("Record %1 of 60").arg(recNo));
    EXPECT_EQ(table->RecNo(), recNo);
    EXPECT_EQ(view->currentIndex().row(), recNo - 1);
  };
  const auto key = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    return [=, this] { QTest::keyClick(view, Qt::Key(k), m); };
  };
  const struct {
    const char* Name;
    std::function<void()> Move;
    int RecNo;  // 0: further down than before, -1: further up
  } moves[] = {
      {"Down", key(Qt::Key_Down), 2},
      {"Down", key(Qt::Key_Down), 3},
      {"Up", key(Qt::Key_Up), 2},
      {"Page Down", key(Qt::Key_PageDown), 0},
      {"Page Up", key(Qt::Key_PageUp), -1},
      {"Ctrl+End", key(Qt::Key_End, Qt::ControlModifier), 60},
      {"Ctrl+Home", key(Qt::Key_Home, Qt::ControlModifier), 1},
      {"mouse",
       [&] {
         QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                           view->visualRect(At(4, "Y")).center());
       },
       5},
      {"navigator", [&] { Button("Next")->click(); }, 6},
  };
  int before = 1;
  for (const auto& m : moves) {
    SCOPED_TRACE(m.Name);
    m.Move();
    if (m.RecNo > 0) {
      expectAt(m.RecNo);
    } else {
      EXPECT_TRUE(m.RecNo == 0 ? table->RecNo() > before : table->RecNo() < before);
      expectAt(table->RecNo());
    }
    before = table->RecNo();
  }
  // A move of the data set's cursor by others shows with the navigator's next look.
  table->SetRecNo(10);
  EXPECT_TRUE(KxTest_WaitFor([&] { return Info() == "Record 10 of 60"; }, 5000))
      << Info().toStdString();

  // An editor opened on another row makes that record the current one.
  view->setCurrentIndex(At(9, "Y"));
  view->edit(At(20, "Y"));
  ASSERT_NE(Editor(At(20, "Y")), nullptr);
  EXPECT_EQ(table->State(), dsEdit);
  EXPECT_EQ(Info(), "Record 21 of 60");
  // Down in the editor posts the edit and goes on to the next record.
  Editor(At(20, "Y"))->setText("99");
  QTest::keyClick(Editor(At(20, "Y")), Qt::Key_Down);
  QCoreApplication::processEvents();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(Cell(20, "Y"), "99");
  expectAt(22);
  // Post and Cancel leave the edited record the current one.
  QTest::keyClick(view, Qt::Key_F2);
  ASSERT_NE(Editor(At(21, "Y")), nullptr);
  Editor(At(21, "Y"))->setText("7");
  EXPECT_EQ(Info(), "Record 22 of 60");
  Button("Post")->click();
  EXPECT_EQ(Cell(21, "Y"), "7");
  expectAt(22);
  QTest::keyClick(view, Qt::Key_F2);
  Button("Cancel")->click();
  expectAt(22);
  // The record being inserted is the current one until it is dropped.
  Button("Insert")->click();
  EXPECT_EQ(Info(), "Record 61 of 61");
  Button("Cancel")->click();
  expectAt(22);
}

// Tab and Shift+Tab leave the grid, which keeps its current cell; the arrows move between cells.
TEST_F(TableTest, TabAndShiftTabLeaveTheGridArrowsMoveBetweenCells) {
  for (int i = 0; i < 5; ++i) Add(10, 0, i, i);
  ASSERT_TRUE(Focus(view));
  ASSERT_EQ(view->currentIndex(), At(0, "RecId"));
  QTest::keyClick(view, Qt::Key_Right);
  QTest::keyClick(view, Qt::Key_Down);
  const QModelIndex cell = At(1, "DT");
  EXPECT_EQ(view->currentIndex(), cell);
  EXPECT_EQ(table->RecNo(), 2);
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Button("First"));
  ASSERT_TRUE(Focus(view));
  QTest::keyClick(view, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(),
            form->findChild<QLineEdit*>("cxGridTableDBTableView2FilterRowRH"));
  EXPECT_EQ(view->currentIndex(), cell);
  EXPECT_EQ(table->RecNo(), 2);
}

// Tab goes through the window as it is drawn, and Shift+Tab back: the buttons, every box of the
// filter row in the columns' order (the grid scrolls sideways to show the box's column, also when
// the box was scrolled out of view), the grid, and the navigator's buttons that can be used.
TEST_F(TableTest, TabReachesTheButtonsEveryFilterBoxTheGridAndTheNavigator) {
  for (int i = 0; i < 5; ++i) Add(10, 0, i, i);
  // One column in view at a time; the date's is wider than the cells.
  form->resize(150, 400);
  ASSERT_TRUE(Focus(form->findChild<QPushButton*>("cxButtonClear")));
  ASSERT_GE(view->horizontalScrollBar()->maximum(), 4) << "the columns do not fit";
  QStringList expected{"cxButtonClear", "cxButton1"};
  for (const char* f : {"RecId", "DT", "Y", "UUnit", "UMode", "Tamb", "UTamb", "RH"})
    expected << QStringLiteral("cxGridTableDBTableView2FilterRow") + QLatin1String(f);
  expected << "cxGridTableDBTableView2";
  for (const char* b :
       {"First", "PriorPage", "Prior", "Next", "NextPage", "Last", "Insert", "Delete", "Edit"})
    expected << QStringLiteral("Navigator") + QLatin1String(b);
  const QHeaderView* h = view->horizontalHeader();
  const auto walk = [&](bool forward) {
    QStringList seen{QApplication::focusWidget()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                      forward ? Qt::NoModifier : Qt::ShiftModifier);
      const QWidget* w = QApplication::focusWidget();
      seen << w->objectName();
      if (!qobject_cast<const QLineEdit*>(w)) continue;
      // The box with the focus is framed and shown over its column, which is in view.
      SCOPED_TRACE(w->objectName().toStdString());
      EXPECT_TRUE(w->isVisible());
      for (const QLineEdit* box :
           form->findChildren<QLineEdit*>(QRegularExpression("^cxGridTableDBTableView2FilterRow")))
        EXPECT_EQ(box->hasFrame(), box == w) << box->objectName().toStdString();
      const int logical =
          table
              ->FieldByName(w->objectName().mid(QString("cxGridTableDBTableView2FilterRow").size()))
              ->Index();
      const int x = h->sectionViewportPosition(logical), cells = view->viewport()->width();
      if (h->sectionSize(logical) > cells)
        EXPECT_EQ(x, 0) << "wider than the cells: from its left edge";
      else
        EXPECT_TRUE(x >= 0 && x + h->sectionSize(logical) <= cells) << x;
      ExpectFilterBoxesInPlace();
    }
    return seen;
  };
  // Into the row at its first box with the grid scrolled to its end, and back into it at its
  // last box with the grid scrolled to its start.
  QScrollBar* bar = view->horizontalScrollBar();
  bar->setValue(bar->maximum());
  EXPECT_EQ(walk(true), expected);
  std::reverse(expected.begin(), expected.end());
  bar->setValue(bar->minimum());
  EXPECT_EQ(walk(false), expected);
}

// In the grid, Escape closes an open cell editor, dropping what it holds, and a second Escape
// drops the pending edit or insert, as the navigator's cancel does. F6, Ctrl+Tab and Escape with
// nothing pending leave the focus and the current cell where they are.
TEST_F(TableTest, EscapeDropsAPendingEditOtherKeysLeaveTheCellAlone) {
  for (int i = 0; i < 3; ++i) Add(10, 0, i, 1.5 + i);
  basic.modified = false;
  ASSERT_TRUE(Focus(view));
  view->setCurrentIndex(At(1, "Y"));
  QTest::keyClick(view, Qt::Key_F2);
  QLineEdit* e = Editor(At(1, "Y"));
  ASSERT_NE(e, nullptr);
  e->setText("9.75");
  QTest::keyClick(e, Qt::Key_Escape);
  PumpEvents();
  EXPECT_EQ(Editor(At(1, "Y")), nullptr);
  EXPECT_EQ(table->State(), dsEdit);
  EXPECT_EQ(QApplication::focusWidget(), view);
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(Cell(1, "Y"), "2.5");
  EXPECT_FALSE(basic.modified);
  EXPECT_FALSE(Button("Cancel")->isEnabled());

  Button("Insert")->click();
  ASSERT_EQ(model->rowCount(), 4);
  ASSERT_TRUE(Focus(view));
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(model->rowCount(), 3);

  view->setCurrentIndex(At(1, "Y"));
  const QModelIndex cell = view->currentIndex();
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
  } keys[] = {{Qt::Key_F6, Qt::NoModifier},
              {Qt::Key_Tab, Qt::ControlModifier},
              {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier},
              {Qt::Key_Escape, Qt::NoModifier}};
  for (const auto& k : keys) {
    SCOPED_TRACE(QKeySequence(k.Key | k.Modifiers).toString().toStdString());
    QTest::keyClick(view, k.Key, k.Modifiers);
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_EQ(view->currentIndex(), cell);
    EXPECT_EQ(table->State(), dsBrowse);
  }
}

// Scrolled sideways, the filter boxes stay over their columns and are never drawn over the row
// header: a box whose column is partly scrolled out is cut at the row header's edge.
TEST_F(TableTest, FilterRowFollowsTheGridScrolledSideways) {
  for (int i = 0; i < 30; ++i) Add(10, i, 0, 1.25 * i);
  form->resize(600, 400);
  ASSERT_TRUE(ShowWindow());
  QScrollBar* bar = view->horizontalScrollBar();
  ASSERT_GE(bar->maximum(), 2) << "the columns do not fit";
  for (int value = 0; value <= bar->maximum(); ++value) {
    SCOPED_TRACE(value);
    bar->setValue(value);
    ExpectColumnsDrawn();
    if (value == bar->maximum()) {
      EXPECT_TRUE(form->grab().save(Screenshot("table_scrolled.png")));
    }
  }
  // Scrolled by pixels, a column is cut at the row header's edge, and so is its box.
  view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  const int recId = table->FieldByName("RecId")->Index();
  for (const int pixels : {0, 30, view->horizontalHeader()->sectionSize(recId) + 5, 0}) {
    SCOPED_TRACE(pixels);
    bar->setValue(pixels);
    PumpEvents();
    ExpectFilterBoxesInPlace();
  }
}

// The row header widens with the record numbers (a million rows: seven digits) and narrows again;
// every column stays drawn with its header and its filter box: after Ctrl+End, while recording
// adds rows, when the records are replaced at once (a load), scrolled sideways or not.
TEST_F(TableTest, EveryColumnStaysDrawnWhenTheRowHeaderWidensOrNarrows) {
  AddBulk(999995);
  form->resize(600, 400);
  ASSERT_TRUE(Focus(view));
  QHeaderView* h = view->horizontalHeader();
  QScrollBar* bar = view->horizontalScrollBar();
  const int recId = table->FieldByName("RecId")->Index();
  const int rh = table->FieldByName("RH")->Index();
  const int narrow = view->verticalHeader()->width();
  ExpectColumnsDrawn();
  ASSERT_GE(bar->maximum(), 1) << "the columns do not fit";

  // Ctrl+End goes to the last record and keeps the column: the grid does not scroll sideways.
  QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Info(), "Record 999995 of 999995");
  EXPECT_EQ(view->currentIndex().column(), recId);
  EXPECT_EQ(h->sectionViewportPosition(recId), 0);
  ExpectColumnsDrawn();

  // To the last column (End): scrolled sideways to the end; recording crosses a million rows.
  QTest::keyClick(view, Qt::Key_End);
  ASSERT_EQ(view->currentIndex().column(), rh);
  ASSERT_EQ(bar->value(), bar->maximum());
  ExpectColumnsDrawn();
  for (int i = 0; i < 10; ++i) Add(11, 0, i, 2.5);
  PumpEvents();
  ASSERT_GT(view->verticalHeader()->width(), narrow) << "the row header widened";
  EXPECT_EQ(view->currentIndex().column(), rh);
  ExpectColumnsDrawn();
  EXPECT_GE(h->sectionViewportPosition(rh), 0);
  EXPECT_LE(h->sectionViewportPosition(rh) + h->sectionSize(rh), view->viewport()->width());
  EXPECT_TRUE(form->grab().save(Screenshot("table_widened_scrolled.png")));

  // Back to the first column, then Ctrl+End with seven digits.
  QTest::keyClick(view, Qt::Key_Home);
  QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Info(), "Record 1000005 of 1000005");
  EXPECT_EQ(h->sectionViewportPosition(recId), 0);
  ExpectColumnsDrawn();
  EXPECT_TRUE(form->grab().save(Screenshot("table_widened.png")));

  // The records replaced at once, scrolled to the end: the header narrows, then widens again.
  QTest::keyClick(view, Qt::Key_End);
  table->CreateDataSet();
  Add(12, 0, 0, 3.5);
  PumpEvents();
  EXPECT_LT(view->verticalHeader()->width(), narrow);
  ExpectColumnsDrawn();
  bar->setValue(bar->maximum());
  AddBulk(1000000);
  PumpEvents();
  EXPECT_GT(view->verticalHeader()->width(), narrow);
  ExpectColumnsDrawn();
}
}  // namespace

namespace {

// The grid holds a window of the records' rows, however many there are: a reading recorded, or a
// move to the first or the last record, does not walk every row. The current record is where the
// data set's cursor is, in view.
TEST_F(TableTest, AMillionRecordsKeepTheGridsRowsToAWindow) {
  AddBulk(1000000);
  form->resize(600, 400);
  ASSERT_TRUE(Focus(view));
  auto* grid = static_cast<TKxGridView*>(view);
  EXPECT_LE(view->model()->rowCount(), TKxGridWindow::DefaultCapacity);
  EXPECT_LE(view->verticalHeader()->count(), TKxGridWindow::DefaultCapacity);
  const auto inView = [&] {
    const QRect cell = view->visualRect(view->currentIndex());
    return cell.isValid() && view->viewport()->rect().contains(cell.center());
  };
  // The navigator's last record, then a reading recorded.
  Button("Last")->click();
  PumpEvents();
  EXPECT_EQ(Info(), "Record 1000000 of 1000000");
  EXPECT_EQ(grid->CurrentSource().row(), 999999);
  EXPECT_TRUE(inView());
  EXPECT_EQ(grid->RowScrollBar()->value(), grid->RowScrollBar()->maximum());
  Add(11, 0, 0, 2.5);
  PumpEvents();
  EXPECT_EQ(Info(), QStringLiteral("Record %1 of 1000001").arg(table->RecNo()));
  EXPECT_EQ(grid->CurrentSource().row(), table->RecNo() - 1);
  EXPECT_LE(view->verticalHeader()->count(), TKxGridWindow::DefaultCapacity);
  // The navigator's first record.
  Button("First")->click();
  PumpEvents();
  EXPECT_EQ(Info(), "Record 1 of 1000001");
  EXPECT_EQ(grid->CurrentSource().row(), 0);
  EXPECT_TRUE(inView());
  EXPECT_EQ(grid->RowScrollBar()->value(), 0);
}

// A table printed from the grid has every record, not the window of them the grid holds.
TEST_F(TableTest, ThePrintedTableHasEveryRecord) {
  TKxComponentPrinter printer;
  TKxReportLink report(&printer, rlkGrid, QStringLiteral("GridLink"));
  report.SetComponent(form->findChild<QWidget*>(QStringLiteral("cxGridTable")));
  const QPageLayout page(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                         QMarginsF(10, 10, 10, 10));
  AddBulk(TKxGridWindow::DefaultCapacity / 2);
  PumpEvents();
  const int fewer = report.Document(page, 96)->PageCount();
  AddBulk(3 * TKxGridWindow::DefaultCapacity);  // seven times the rows in all
  PumpEvents();
  const int pages = report.Document(page, 96)->PageCount();
  EXPECT_GE(pages, 5 * fewer);
}

}  // namespace
