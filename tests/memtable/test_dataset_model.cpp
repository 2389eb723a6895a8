// The table model over a data set: its cells and headers, and the notifications that keep views
// in step with the records (checked by Qt's model tester as well).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "KdDataSetModel.h"
#include "KdDataSetTestFixture.h"

namespace {

// Builds a time on one fixed day at 14:00 plus ASecond seconds, so under the ascending DT index
// the records sort by the argument alone; for example, At(3) comes before At(9).
TDateTime At(int ASecond) { return KxDate_Encode(2012, 10, 11) + KxTime_Encode(14, 0, ASecond, 0); }

// Every notification of the model, in order.
struct TModelLog {
  // The log records only the signals emitted after it is built, so a test that creates it after
  // CreateDataSet does not see the opening reset. Each lambda appends to Lines through this.
  explicit TModelLog(QAbstractItemModel* AModel) {
    QObject::connect(AModel, &QAbstractItemModel::modelAboutToBeReset,
                     [this] { Lines << "about to reset"; });
    QObject::connect(AModel, &QAbstractItemModel::modelReset, [this] { Lines << "reset"; });
    QObject::connect(AModel, &QAbstractItemModel::layoutAboutToBeChanged,
                     [this] { Lines << "about to change layout"; });
    QObject::connect(AModel, &QAbstractItemModel::layoutChanged,
                     [this] { Lines << "layout changed"; });
    QObject::connect(AModel, &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int f, int l) {
                       Lines << QStringLiteral("inserted %1-%2").arg(f).arg(l);
                     });
    QObject::connect(AModel, &QAbstractItemModel::rowsRemoved,
                     [this](const QModelIndex&, int f, int l) {
                       Lines << QStringLiteral("removed %1-%2").arg(f).arg(l);
                     });
    // Only the corner cells of the range are logged, and roles are ignored. For example, a change
    // to the whole of row 1 across the 11 columns gives "changed 1,0-1,10".
    QObject::connect(AModel, &QAbstractItemModel::dataChanged,
                     [this](const QModelIndex& a, const QModelIndex& b) {
                       Lines << QStringLiteral("changed %1,%2-%3,%4")
                                    .arg(a.row())
                                    .arg(a.column())
                                    .arg(b.row())
                                    .arg(b.column());
                     });
  }
  // Returns what has been gathered since the last call and empties the log, so each check covers
  // only the steps taken since the previous one.
  QStringList Take() {
    QStringList l = Lines;
    Lines.clear();
    return l;
  }
  QStringList Lines;
};

}  // namespace

TEST(DataSetModel, CellsAndHeaders) {
  auto t = KdTest_MakeRecordedMemTable();
  // The C locale makes numbers read with a dot, for example "23.4".
  t->SetLocale(QLocale::c());
  TKdDataSetModel model(t.get());
  // With Fatal reporting, the tester checks the model after each change and aborts the test on the
  // first inconsistency.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.columnCount(), 11);
  // A closed data set has no rows, but it keeps its 11 columns, which come from the field
  // definitions.
  EXPECT_EQ(model.rowCount(), 0);  // closed
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Date Time");
  EXPECT_EQ(model.headerData(8, Qt::Horizontal).toString(), "RH");

  t->CreateDataSet();
  KdTest_AddReading(*t, At(9), 23.4, 2, 1, 21.5, 45.2, 2);
  // At(3) sorts before At(9), so row 0 is this reading (RecId 2) and row 1 is the first one.
  KdTest_AddReading(*t, At(3), 1, 1, 6, 20, 50, 0);
  ASSERT_EQ(model.rowCount(), 2);
  // Row 1's header is 2 rather than that row's RecId 1, so the vertical header counts rows from
  // one.
  EXPECT_EQ(model.headerData(1, Qt::Vertical).toInt(), 2);
  // Ascending time: the second reading comes first.
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "2");
  // Row 1 has ModeS 2, unit 1 and ModeT 2, which read as Flow, CMS and WB; row 0's unit 6 in Speed
  // mode reads as knots.
  EXPECT_EQ(model.data(model.index(1, 2)).toString(), "23.4");
  EXPECT_EQ(model.data(model.index(1, 4)).toString(), "Flow");
  EXPECT_EQ(model.data(model.index(1, 6)).toString(), "CMS");
  EXPECT_EQ(model.data(model.index(0, 6)).toString(), "knots");
  EXPECT_EQ(model.data(model.index(1, 10)).toString(), "WB");
  // EditRole gives typed values (a double, or a QDateTime for DT), while RawValueRole gives the
  // stored TDateTime number.
  EXPECT_EQ(model.data(model.index(1, 2), Qt::EditRole).toDouble(), 23.4);
  EXPECT_EQ(model.data(model.index(1, 1), Qt::EditRole).toDateTime(),
            QDateTime(QDate(2012, 10, 11), QTime(14, 0, 9)));
  EXPECT_EQ(model.data(model.index(1, 1), TKdDataSetModel::RawValueRole).toDouble(), At(9));
  EXPECT_EQ(model.data(model.index(1, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignHCenter | Qt::AlignVCenter);
  // Reading cells leaves the cursor where it is.
  t->First();
  EXPECT_EQ(t->FieldByName("RecId")->AsInteger(), 2);
  EXPECT_EQ(model.data(model.index(1, 4)).toString(), "Flow");
  EXPECT_EQ(t->FieldByName("UMode")->AsString(), "Speed");
  // A row past the end gives an invalid variant.
  EXPECT_FALSE(model.data(model.index(5, 0)).isValid());
}

TEST(DataSetModel, NotificationsFollowTheRecords) {
  auto t = KdTest_MakeRecordedMemTable();
  TKdDataSetModel model(t.get());
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  TModelLog log(&model);
  t->CreateDataSet();
  // Opening the data set appears to views as a single reset.
  EXPECT_EQ(log.Take(), (QStringList{"about to reset", "reset"}));

  KdTest_AddReading(*t, At(5), 1, 1, 1, 20, 50, 0);
  KdTest_AddReading(*t, At(1), 2, 1, 1, 20, 50, 0);
  KdTest_AddReading(*t, At(9), 3, 1, 1, 20, 50, 0);
  // At(5) goes into the empty table at row 0, At(1) sorts before it at row 0, and At(9) lands
  // after both at row 2.
  EXPECT_EQ(log.Take(), (QStringList{"inserted 0-0", "inserted 0-0", "inserted 2-2"}));
  t->MergeChangeLog();
  // Merging the change log alters no visible row, so no signal is sent.
  EXPECT_TRUE(log.Take().isEmpty());

  // Record 2 is At(5), the middle row.
  t->SetRecNo(2);
  t->Edit();
  t->FieldByName("Y")->SetAsFloat(8);
  t->Post();
  // A single edit of Y is reported twice, each time as the whole of row 1.
  EXPECT_EQ(log.Take(), (QStringList{"changed 1,0-1,10", "changed 1,0-1,10"}));
  EXPECT_EQ(model.data(model.index(1, 2)).toDouble(), 8.0);
  // An edit that changes the order moves the row.
  t->Edit();
  t->FieldByName("DT")->SetAsDateTime(At(20));
  t->Post();
  // After the removal the rows are At(1) and At(9), so At(20) is inserted at row 2.
  EXPECT_EQ(log.Take(), (QStringList{"changed 1,0-1,10", "removed 1-1", "inserted 2-2"}));

  t->First();
  t->Delete();
  EXPECT_EQ(log.Take(), (QStringList{"removed 0-0"}));
  // Another index: the same records in another order, no reset; a persistent index stays on its
  // record, as does the cursor.
  const QPersistentModelIndex kept = model.index(0, 2);
  const QString keptValue = kept.data().toString();
  t->SetRecNo(1);
  const int recId = t->FieldByName("RecId")->AsInteger();
  t->SetIndexName("KdMemTableIndex_DT_DESC");
  // The descending order puts At(20) first, and the model reports this as a layout change, so the
  // persistent index follows its record to row 1.
  EXPECT_EQ(log.Take(), (QStringList{"about to change layout", "layout changed"}));
  EXPECT_EQ(kept.row(), 1);
  EXPECT_EQ(kept.data().toString(), keptValue);
  EXPECT_EQ(t->RecNo(), 2);
  EXPECT_EQ(t->FieldByName("RecId")->AsInteger(), recId);
  t->Close();
  // Closing resets the model back to zero rows.
  EXPECT_EQ(log.Take(), (QStringList{"about to reset", "reset"}));
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(DataSetModel, DisabledControlsGiveOneReset) {
  auto t = KdTest_MakeRecordedMemTable();
  TKdDataSetModel model(t.get());
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  t->CreateDataSet();
  TModelLog log(&model);
  // Disabling nests, so the second call needs its own EnableControls.
  t->DisableControls();
  t->DisableControls();
  EXPECT_TRUE(t->ControlsDisabled());
  for (int i = 0; i < 5; ++i) KdTest_AddReading(*t, At(i), i, 1, 1, 20, 50, 0);
  t->SetIndexName("KdMemTableIndex_DT_DESC");
  t->EnableControls();
  // With one level still disabled, the five inserts and the index change have produced only the
  // start of a reset; its end comes when the last level is lifted.
  EXPECT_EQ(log.Take(), (QStringList{"about to reset"}));
  t->EnableControls();
  EXPECT_EQ(log.Take(), (QStringList{"reset"}));
  EXPECT_EQ(model.rowCount(), 5);
  // Walking the records with controls disabled tells the views nothing.
  t->DisableControls();
  // Moving the cursor with controls disabled sends no signal, even across a whole walk.
  for (t->First(); !t->Eof(); t->Next()) (void)t->FieldByName("UMode")->AsString();
  t->EnableControls();
  EXPECT_TRUE(log.Take().isEmpty());
}

TEST(DataSetModel, ADataSetThatGoesAwayLeavesAnEmptyModel) {
  auto t = KdTest_MakeRecordedMemTable();
  TKdDataSetModel model(t.get());
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  t->CreateDataSet();
  KdTest_AddReading(*t, At(1), 1, 1, 1, 20, 50, 0);
  EXPECT_EQ(model.rowCount(), 1);
  // Once the data set is destroyed, the model reports neither rows nor columns.
  t.reset();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
}

TEST(DataSetModel, FailedRebuildsLeaveTheNotificationsInStep) {
  auto t = KdTest_MakeRecordedMemTable();
  // UMode is a calculated field, so this index is defined but cannot order the records.
  t->AddIndex("ByMode", "UMode");
  TKdDataSetModel model(t.get());
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  t->CreateDataSet();
  KdTest_AddReading(*t, At(1), 1, 1, 1, 20, 50, 0);
  TModelLog log(&model);
  // An index that cannot order the records changes nothing.
  EXPECT_THROW(t->SetIndexName("ByMode"), EKdDataSetError);
  // Even though SetIndexName throws, the model still gets a complete, paired reset, so later row
  // signals stay correct, as the following insert at row 1 shows.
  EXPECT_EQ(log.Take(), (QStringList{"about to reset", "reset"}));
  KdTest_AddReading(*t, At(2), 2, 1, 1, 20, 50, 0);
  EXPECT_EQ(log.Take(), (QStringList{"inserted 1-1"}));

  // A filter handler that fails: no records until a refresh succeeds.
  bool fail = true;
  t->OnFilterRecord = [&](TKdDataSet*, bool&) {
    if (fail) throw std::runtime_error("filter failed");
  };
  // The handler's exception passes out of SetFiltered; the data set is left with no records, Eof
  // true and null fields.
  EXPECT_THROW(t->SetFiltered(true), std::runtime_error);
  EXPECT_EQ(log.Take(), (QStringList{"about to reset", "reset"}));
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_TRUE(t->Eof());
  EXPECT_TRUE(t->FieldByName("RecId")->IsNull());
  fail = false;
  // Once the handler passes, Refresh brings both records back in one reset.
  t->Refresh();
  EXPECT_EQ(log.Take(), (QStringList{"about to reset", "reset"}));
  EXPECT_EQ(model.rowCount(), 2);
  KdTest_AddReading(*t, At(3), 3, 1, 1, 20, 50, 0);
  EXPECT_EQ(log.Take(), (QStringList{"inserted 2-2"}));
}

// An edit that ends without being posted (Cancel, Close, Delete, a load) leaves a settled record
// behind before any view hears of it; every view reads the changed record at once.
TEST(DataSetModel, AnEditEndedWithoutPostingIsSettledBeforeTheViewsHear) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("readings.dat");
  // Each case ends the pending edit in a different way and gives the signals, the row count and
  // the second row's Y value expected afterwards.
  const struct {
    const char* Name;
    std::function<void(TKdMemTable&)> End;
    QStringList Log;
    int Rows;
    double Second;  // the second record's value after: the one from before the edit
  } cases[] = {
      {"cancel", [](TKdMemTable& t) { t.Cancel(); }, {"changed 1,0-1,10"}, 3, 2},
      {"close",
       [](TKdMemTable& t) { t.Close(); },
       {"changed 1,0-1,10", "about to reset", "reset"},
       0,
       0},
      {"delete", [](TKdMemTable& t) { t.Delete(); }, {"changed 1,0-1,10", "removed 1-1"}, 2, 3},
      {"load", [&](TKdMemTable& t) { t.LoadFromFile(file); }, {"about to reset", "reset"}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto t = KdTest_MakeRecordedMemTable();
    TKdDataSetModel model(t.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A view that shows each changed record.
    QStringList shown;
    // This view reads every cell of a changed range as soon as it is told of it; shown[2] is
    // column 2 (Y) of that row.
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b) {
                       for (int col = a.column(); col <= b.column(); ++col)
                         shown << model.data(model.index(a.row(), col)).toString();
                     });
    t->CreateDataSet();
    KdTest_AddReading(*t, At(1), 1, 1, 1, 20, 50, 0);
    KdTest_AddReading(*t, At(2), 2, 1, 1, 20, 50, 0);
    // The file is saved with two readings, before the third, so the "load" case ends with two
    // rows.
    t->SaveToFile(file);
    KdTest_AddReading(*t, At(3), 3, 1, 1, 20, 50, 0);
    t->SetRecNo(2);
    t->Edit();
    t->FieldByName("Y")->SetAsFloat(8);
    // The log and shown start after SetAsFloat, so only what the ending step emits is counted.
    TModelLog log(&model);
    shown.clear();
    c.End(*t);
    EXPECT_EQ(log.Take(), c.Log);
    EXPECT_EQ(model.rowCount(), c.Rows);
    if (c.Rows > 0) {
      EXPECT_EQ(t->State(), dsBrowse);
      EXPECT_EQ(model.data(model.index(1, 2)).toDouble(), c.Second);
    }
    if (!shown.isEmpty()) {
      // The view must already read the settled value 2, not the pending 8.
      EXPECT_EQ(shown[2], "2");
    }
  }
}

// A model made while the data set holds its views back (here in AfterOpen during a load) gets a
// whole reset, its beginning included.
TEST(DataSetModel, AModelMadeWhileControlsAreDisabledGetsAWholeReset) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("readings.dat");
  {
    auto t = KdTest_MakeRecordedMemTable();
    t->CreateDataSet();
    KdTest_AddReading(*t, At(1), 1, 1, 1, 20, 50, 0);
    t->SaveToFile(file);
  }
  auto t = KdTest_MakeRecordedMemTable();
  std::unique_ptr<TKdDataSetModel> model;
  std::unique_ptr<QAbstractItemModelTester> tester;
  std::unique_ptr<TModelLog> log;
  t->AfterOpen = [&](TKdDataSet* ADataSet) {
    // Later opens must not build a second model.
    if (model) return;
    // During a load, AfterOpen runs while the controls are disabled.
    EXPECT_TRUE(ADataSet->ControlsDisabled());
    model = std::make_unique<TKdDataSetModel>(ADataSet);
    tester = std::make_unique<QAbstractItemModelTester>(
        model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    log = std::make_unique<TModelLog>(model.get());
  };
  t->LoadFromFile(file);
  ASSERT_TRUE(model);
  // Although the model was built after the load began, its log still sees both halves of the
  // reset.
  EXPECT_EQ(log->Take(), (QStringList{"about to reset", "reset"}));
  EXPECT_EQ(model->rowCount(), 1);
  KdTest_AddReading(*t, At(2), 2, 1, 1, 20, 50, 0);
  EXPECT_EQ(log->Take(), (QStringList{"inserted 1-1"}));
  tester.reset();
}

// Rejecting the manager's changes under an open data set lists the records anew: inserted rows go,
// a changed one gets its value back, a deleted one returns.
TEST(DataSetModel, RejectedChangesListTheRecordsAnew) {
  auto t = KdTest_MakeRecordedMemTable();
  TKdDataSetModel model(t.get());
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  t->CreateDataSet();
  KdTest_AddReading(*t, At(1), 1, 1, 1, 20, 50, 0);
  KdTest_AddReading(*t, At(2), 2, 1, 1, 20, 50, 0);
  KdTest_AddReading(*t, At(3), 3, 1, 1, 20, 50, 0);
  // The three merged readings become the state that RejectChanges returns to.
  t->MergeChangeLog();
  KdTest_AddReading(*t, At(4), 4, 1, 1, 20, 50, 0);
  KdTest_AddReading(*t, At(5), 5, 1, 1, 20, 50, 0);
  t->SetRecNo(2);
  t->Edit();
  // Record 2 is At(2), its Y is changed to 8, and then First deletes At(1), leaving At(2) to
  // At(5).
  t->FieldByName("Y")->SetAsFloat(8);
  t->Post();
  t->First();
  t->Delete();
  ASSERT_EQ(t->RecordCount(), 4);
  t->SetRecNo(1);
  t->Edit();  // an edit of a record is dropped
  t->FieldByName("Y")->SetAsFloat(9);
  TModelLog log(&model);
  // Rejecting drops the two inserts and the pending edit, undoes the change to Y and brings back
  // the deleted record, all in one reset.
  t->DsManager()->RejectChanges();
  EXPECT_EQ(log.Take(), (QStringList{"about to reset", "reset"}));
  EXPECT_EQ(t->State(), dsBrowse);
  ASSERT_EQ(t->RecordCount(), 3);
  ASSERT_EQ(model.rowCount(), 3);
  QStringList values;
  for (t->First(); !t->Eof(); t->Next()) values << t->FieldByName("Y")->AsString();
  EXPECT_EQ(values, (QStringList{"1", "2", "3"}));
  EXPECT_EQ(model.data(model.index(1, 2)).toString(), "2");
  // One row's rejection too.
  KdTest_AddReading(*t, At(6), 6, 1, 1, 20, 50, 0);
  ASSERT_EQ(t->RecordCount(), 4);
  // After the reject the table holds three rows, so Row(3) is the new At(6); rejecting its insert
  // removes it, and both the data set and the model follow.
  t->DsManager()->Tables()->Table(0)->Row(3)->RejectChanges();
  EXPECT_EQ(t->RecordCount(), 3);
  EXPECT_EQ(model.rowCount(), 3);
}
