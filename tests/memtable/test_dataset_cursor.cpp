// The data set's records: navigation, index order, editing, deleting, the filter, the change
// log and the events around them.
#include <gtest/gtest.h>

#include <functional>

#include "KdDataSetTestFixture.h"

namespace {

TDateTime At(int ASecond) { return KxDate_Encode(2012, 10, 11) + KxTime_Encode(14, 0, ASecond, 0); }

// RecId of every record in cursor order, walking with First/Next.
QList<int> Walk(TKdDataSet& ADataSet) {
  QList<int> ids;
  for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next())
    ids << ADataSet.FieldByName("RecId")->AsInteger();
  return ids;
}

}  // namespace

TEST(DataSetCursor, NavigationFlags) {
  auto t = KdTest_MakeRecordedMemTable();
  t->CreateDataSet();
  EXPECT_TRUE(t->IsEmpty());
  EXPECT_TRUE(t->Eof());
  EXPECT_TRUE(t->Bof());
  EXPECT_EQ(t->RecNo(), 0);
  for (int i = 0; i < 3; ++i) KdTest_AddReading(*t, At(i), i, 1, 1, 20, 50, 0);
  t->First();
  EXPECT_TRUE(t->Bof());
  EXPECT_FALSE(t->Eof());
  EXPECT_EQ(t->RecNo(), 1);
  t->Next();
  t->Next();
  EXPECT_EQ(t->RecNo(), 3);
  EXPECT_FALSE(t->Eof());
  t->Next();
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(t->RecNo(), 3);  // stays on the last record
  t->Prior();
  EXPECT_EQ(t->RecNo(), 2);
  t->Last();
  EXPECT_TRUE(t->Eof());
  t->SetRecNo(2);
  EXPECT_EQ(t->FieldByName("RecId")->AsInteger(), 2);
  EXPECT_EQ(t->RecordCount(), 3);
}

TEST(DataSetCursor, IndexesOrderTheRecords) {
  auto t = KdTest_MakeRecordedMemTable();
  t->CreateDataSet();
  // Out of time order, two readings in the same second.
  const int seconds[] = {5, 1, 9, 5, 3};
  for (int s : seconds) KdTest_AddReading(*t, At(s), s, 1, 1, 20, 50, 0);
  EXPECT_EQ(Walk(*t), (QList<int>{2, 5, 1, 4, 3}));
  t->SetIndexName("KdMemTableIndex_DT_DESC");
  EXPECT_EQ(Walk(*t), (QList<int>{3, 4, 1, 5, 2}));  // the exact reverse: the newest first
  t->SetIndexName("");
  EXPECT_EQ(Walk(*t), (QList<int>{1, 2, 3, 4, 5}));  // row order

  // A posted record takes its place in the order and becomes the current one.
  t->SetIndexName("KdMemTableIndex_DT_ASC");
  KdTest_AddReading(*t, At(4), 4, 1, 1, 20, 50, 0);
  EXPECT_EQ(t->RecNo(), 3);
  EXPECT_EQ(t->FieldByName("RecId")->AsInteger(), 6);
  t->SetIndexName("KdMemTableIndex_DT_DESC");
  KdTest_AddReading(*t, At(9), 9, 1, 1, 20, 50, 0);
  t->First();
  EXPECT_EQ(t->FieldByName("RecId")->AsInteger(), 7);  // the newest of the equal times first
}

TEST(DataSetCursor, EditMovesTheRecordAndCancelRestores) {
  auto t = KdTest_MakeRecordedMemTable();
  t->CreateDataSet();
  for (int i = 0; i < 4; ++i) KdTest_AddReading(*t, At(i * 10), i, 1, 1, 20, 50, 0);
  t->MergeChangeLog();
  t->First();
  t->Edit();
  EXPECT_EQ(t->State(), dsEdit);
  t->FieldByName("DT")->SetAsDateTime(At(25));
  EXPECT_EQ(t->FieldByName("DT")->AsDateTime(), At(25));
  t->Post();
  EXPECT_EQ(Walk(*t), (QList<int>{2, 3, 1, 4}));
  EXPECT_EQ(t->ChangeCount(), 1);
  EXPECT_EQ(t->Table()->Row(0)->RowState(), rsModified);

  t->SetRecNo(1);
  t->Edit();
  t->FieldByName("Y")->SetAsFloat(99);
  t->Cancel();
  EXPECT_EQ(t->FieldByName("Y")->AsFloat(), 1.0);
  EXPECT_EQ(t->State(), dsBrowse);

  t->Append();
  t->FieldByName("DT")->SetAsDateTime(At(1));
  t->Cancel();
  EXPECT_EQ(t->RecordCount(), 4);
  EXPECT_EQ(t->Table()->RowCount(), 4);

  // Moving the cursor posts a pending edit.
  t->First();
  t->Edit();
  t->FieldByName("Y")->SetAsFloat(7);
  t->Next();
  EXPECT_EQ(t->State(), dsBrowse);
  t->First();
  EXPECT_EQ(t->FieldByName("Y")->AsFloat(), 7.0);
}

// Whether a pending edit changed the record: values set back as they were change nothing; a new
// record always changes the table.
TEST(DataSetCursor, EditChangedComparesWithTheRecord) {
  auto t = KdTest_MakeRecordedMemTable();
  t->CreateDataSet();
  KdTest_AddReading(*t, At(0), 1.5, 1, 1, 20, 50, 0);
  t->MergeChangeLog();
  EXPECT_FALSE(t->EditChanged());
  t->Edit();
  EXPECT_FALSE(t->EditChanged());
  t->FieldByName("Y")->SetAsFloat(2.5);
  EXPECT_TRUE(t->EditChanged());
  t->FieldByName("Y")->SetAsFloat(1.5);
  EXPECT_FALSE(t->EditChanged());
  t->FieldByName("RH")->Clear();
  EXPECT_TRUE(t->EditChanged());
  t->FieldByName("RH")->SetAsFloat(50);
  EXPECT_FALSE(t->EditChanged());
  t->FieldByName("DT")->SetAsDateTime(At(0) + KxTime_Encode(0, 0, 0, 1));
  EXPECT_TRUE(t->EditChanged());
  t->Cancel();
  EXPECT_FALSE(t->EditChanged());
  t->Append();
  EXPECT_TRUE(t->EditChanged());
  t->Cancel();
}

TEST(DataSetCursor, DeleteAndTheChangeLog) {
  auto t = KdTest_MakeRecordedMemTable();
  t->CreateDataSet();
  int posted = 0, deleted = 0;
  t->AfterPost = [&](TKdDataSet* ds) {
    EXPECT_EQ(ds, t.get());
    ++posted;
  };
  t->AfterDelete = [&](TKdDataSet*) { ++deleted; };
  for (int i = 0; i < 3; ++i) KdTest_AddReading(*t, At(i), i, 1, 1, 20, 50, 0);
  EXPECT_EQ(posted, 3);
  EXPECT_EQ(t->ChangeCount(), 3);
  t->MergeChangeLog();
  EXPECT_EQ(t->ChangeCount(), 0);
  EXPECT_EQ(t->Table()->Row(0)->RowState(), rsUnchanged);

  t->SetRecNo(2);
  t->Delete();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(Walk(*t), (QList<int>{1, 3}));
  EXPECT_EQ(t->ChangeCount(), 1);
  EXPECT_EQ(t->Table()->RowCount(), 3);  // marked deleted until merged
  t->MergeChangeLog();
  EXPECT_EQ(t->Table()->RowCount(), 2);
  EXPECT_EQ(Walk(*t), (QList<int>{1, 3}));
  // Deleting every record, first to last.
  while (!t->IsEmpty()) {
    t->First();
    t->Delete();
  }
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(t->RecNo(), 0);
}

TEST(DataSetCursor, FilterShowsAcceptedRecordsOnly) {
  auto t = KdTest_MakeRecordedMemTable();
  t->CreateDataSet();
  for (int i = 0; i < 6; ++i) KdTest_AddReading(*t, At(i), i, 1 + i % 2, 1, 20, 50, 0);
  double above = 1.5;
  t->OnFilterRecord = [&](TKdDataSet* ds, bool& accept) {
    EXPECT_EQ(ds->State(), dsFilter);
    // Calculated fields can be used too.
    accept =
        ds->FieldByName("Y")->AsFloat() > above && ds->FieldByName("UMode")->AsString() == "Speed";
  };
  EXPECT_EQ(t->RecordCount(), 6);  // not filtered yet
  t->SetFiltered(true);
  EXPECT_EQ(Walk(*t), (QList<int>{3, 5}));
  above = 3;
  t->Refresh();
  EXPECT_EQ(Walk(*t), (QList<int>{5}));
  // A new record the filter refuses is stored but not shown.
  KdTest_AddReading(*t, At(30), 1, 1, 1, 20, 50, 0);
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->Table()->RowCount(), 7);
  KdTest_AddReading(*t, At(31), 10, 1, 1, 20, 50, 0);
  EXPECT_EQ(Walk(*t), (QList<int>{5, 8}));
  t->SetFiltered(false);
  EXPECT_EQ(t->RecordCount(), 8);
}

TEST(DataSetCursor, OpenCloseAndCreate) {
  auto t = KdTest_MakeRecordedMemTable();
  QStringList events;
  t->AfterOpen = [&](TKdDataSet*) { events << "open"; };
  t->BeforeClose = [&](TKdDataSet* ds) {
    events << QStringLiteral("close %1").arg(ds->ChangeCount());
    ds->MergeChangeLog();
  };
  t->CreateDataSet();
  KdTest_AddReading(*t, At(1), 1, 1, 1, 20, 50, 0);
  t->Edit();
  t->FieldByName("Y")->SetAsFloat(5);
  t->Close();  // a pending edit is discarded
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(t->State(), dsInactive);
  t->Open();  // the rows are still there
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->FieldByName("Y")->AsFloat(), 1.0);
  t->CreateDataSet();  // starts over, numbering too
  EXPECT_EQ(t->RecordCount(), 0);
  KdTest_AddReading(*t, At(2), 2, 1, 1, 20, 50, 0);
  EXPECT_EQ(t->FieldByName("RecId")->AsInteger(), 1);
  EXPECT_EQ(t->DsManager()->Tables()->Count(), 1);
  EXPECT_EQ(events, (QStringList{"open", "close 1", "open", "close 0", "open"}));
}

TEST(DataSetCursor, AnIndexThatCannotOrderIsRefused) {
  auto t = KdTest_MakeRecordedMemTable();
  t->AddIndex("ByMode", "UMode");
  t->AddIndex("ByNothing", "Nothing");
  t->CreateDataSet();
  for (int s : {3, 1, 2}) KdTest_AddReading(*t, At(s), s, 1, 1, 20, 50, 0);
  try {
    t->SetIndexName("ByMode");
    FAIL() << "no error";
  } catch (const EKdDataSetError& e) {
    EXPECT_EQ(e.Message(), "KdMemTable: Field 'UMode' cannot be indexed");
  }
  EXPECT_EQ(t->IndexName(), "KdMemTableIndex_DT_ASC");
  EXPECT_EQ(Walk(*t), (QList<int>{2, 3, 1}));
  t->Close();
  t->SetIndexName("ByNothing");  // a closed data set checks nothing yet
  EXPECT_THROW(t->Open(), EKdDataSetError);
  EXPECT_FALSE(t->Active());
  t->SetIndexName("");
  t->Open();
  EXPECT_EQ(t->RecordCount(), 3);
}

// Another index puts the records the data set has in the new order: the filter is not asked
// again, the cursor stays on its record, and the records count as unchanged (RecordsStamp).
TEST(DataSetCursor, AnotherIndexReordersTheRecordsItHas) {
  auto t = KdTest_MakeRecordedMemTable();
  t->AddIndex("ByY", "Y");
  t->CreateDataSet();
  const int seconds[] = {5, 1, 9, 5, 3, 7};
  for (int s : seconds) KdTest_AddReading(*t, At(s), 10 - s, 1, 1, 20, 50, 0);
  int asked = 0;
  t->OnFilterRecord = [&](TKdDataSet* ds, bool& accept) {
    ++asked;
    accept = ds->FieldByName("RecId")->AsInteger() != 4;
  };
  t->SetFiltered(true);
  EXPECT_EQ(Walk(*t), (QList<int>{2, 5, 1, 6, 3}));
  t->SetRecNo(4);  // RecId 6
  const quint64 stamp = t->RecordsStamp();
  asked = 0;
  const struct {
    const char* Index;
    QList<int> Order;
    int RecNo;  // of RecId 6
  } steps[] = {{"KdMemTableIndex_DT_DESC", {3, 6, 1, 5, 2}, 2},
               {"ByY", {3, 6, 1, 5, 2}, 2},  // Y falls as DT rises: the same order, not reversed
               {"KdMemTableIndex_DT_ASC", {2, 5, 1, 6, 3}, 4},
               {"", {1, 2, 3, 5, 6}, 5},  // row order
               {"KdMemTableIndex_DT_DESC", {3, 6, 1, 5, 2}, 2}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Index);
    t->SetIndexName(s.Index);
    EXPECT_EQ(t->RecNo(), s.RecNo);
    EXPECT_EQ(t->FieldByName("RecId")->AsInteger(), 6);
    EXPECT_EQ(Walk(*t), s.Order);
    t->SetRecNo(s.RecNo);
  }
  // Row order is the table's: only that one collects (and filters) the records again.
  EXPECT_EQ(asked, 6);
  asked = 0;
  t->SetIndexName("KdMemTableIndex_DT_ASC");
  t->SetIndexName("KdMemTableIndex_DT_DESC");
  EXPECT_EQ(asked, 0);
  EXPECT_NE(t->RecordsStamp(), stamp);  // the row order's collection counts
  const quint64 afterRowOrder = t->RecordsStamp();
  t->SetIndexName("ByY");
  EXPECT_EQ(t->RecordsStamp(), afterRowOrder);
}

// RecordsStamp counts every change of which records are shown or of their values, and only
// those.
TEST(DataSetCursor, RecordsStampCountsChangesOfTheRecords) {
  auto t = KdTest_MakeRecordedMemTable();
  t->CreateDataSet();
  for (int s : {1, 2, 3}) KdTest_AddReading(*t, At(s), s, 1, 1, 20, 50, 0);
  const struct {
    const char* Name;
    bool Changes;
    std::function<void(TKdDataSet&)> Step;
  } steps[] = {
      {"another index", false, [](TKdDataSet& d) { d.SetIndexName("KdMemTableIndex_DT_DESC"); }},
      {"navigation", false, [](TKdDataSet& d) { d.Last(); }},
      {"merging the change log", false, [](TKdDataSet& d) { d.MergeChangeLog(); }},
      {"a reading", true, [](TKdDataSet& d) { KdTest_AddReading(d, At(9), 9, 1, 1, 20, 50, 0); }},
      {"a value typed", true,
       [](TKdDataSet& d) {
         d.Edit();
         d.FieldByName("Y")->SetAsFloat(4.5);
       }},
      {"the edit posted", true, [](TKdDataSet& d) { d.Post(); }},
      {"a delete", true, [](TKdDataSet& d) { d.Delete(); }},
      {"a filter", true,
       [](TKdDataSet& d) {
         d.OnFilterRecord = [](TKdDataSet* ds, bool& accept) {
           accept = ds->FieldByName("Y")->AsFloat() > 1;
         };
         d.SetFiltered(true);
       }},
      {"a refresh", true, [](TKdDataSet& d) { d.Refresh(); }},
      {"the filter off", true, [](TKdDataSet& d) { d.SetFiltered(false); }},
      {"close", true, [](TKdDataSet& d) { d.Close(); }},
      {"open", true, [](TKdDataSet& d) { d.Open(); }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Name);
    const quint64 before = t->RecordsStamp();
    s.Step(*t);
    EXPECT_EQ(t->RecordsStamp() != before, s.Changes);
  }
}
