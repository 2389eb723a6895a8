// The data table view: columns, rows following appends in the index order, the filter row, the
// clear command and its enabled rule, and the settings.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

#include "KxAppIniFileStorage.h"
#include "KxFormStorage.h"
#include "KxGuiFixture.h"
#include "KxLinkBasic.h"
#include "KxScriptedDialogs.h"
#include "KxSys_Helper.h"
#include "KxTestSupport.h"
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
  EXPECT_EQ(h->sectionSize(table->FieldByName("UTamb")->Index()), qRound(43 * scale));
  // Dates in the locale's short format with the time of day, shown in full.
  Add(23, 58, 58, 2.5);
  const QLocale c = QLocale::c();
  EXPECT_EQ(Cell(1, "DT"), c.toString(QDate(2026, 3, 3), QLocale::ShortFormat) + " " +
                               c.toString(QTime(23, 58, 58), c.timeFormat(QLocale::LongFormat)
                                                                 .remove('t')
                                                                 .trimmed()));
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.font = view->font();
  EXPECT_GE(h->sectionSize(dt), view->itemDelegate()->sizeHint(option, model->index(1, dt)).width())
      << Cell(1, "DT").toStdString();
  EXPECT_GE(h->sectionSize(dt), view->fontMetrics().horizontalAdvance(Cell(1, "DT")) + 4);
  EXPECT_FALSE(
      form->findChild<QPushButton*>("cxButtonClear")->isVisibleTo(form));  // in the hidden group
  EXPECT_EQ(form->findChild<QPushButton*>("cxButton1")->text(), "Refresh");
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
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

TEST_F(TableTest, Screenshot) {
  table->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_DESC);
  for (int i = 0; i < 30; ++i) Add(10, i, 0, 1.25 * i, i % 2 + 1, i % 3 + 1);
  ASSERT_TRUE(ShowWindow());
  const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(form->grab().save(folder + "/table.png"));
}
}  // namespace
