// Rows: versions and states through append, edit, post, delete, merge and reject; RowIDs,
// change numbers, the journal, auto-increment, and rows surviving column changes.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <cstring>

#include "KdDsPool.h"
#include "KdDsTestFixture.h"

namespace {

// A table with an auto-increment key and a value column.
struct TSmallTable {
  TKdDsTable Table;
  TSmallTable() {
    Table.Columns()->AddColumn("Id", dtInt32)->SetAutoIncrement(true);
    Table.Columns()->AddColumn("V", dtWideString);
  }
  TKdDsRow* Append(const QString& v) {
    TKdDsRow* row = Table.NewRow();
    row->SetValue(1, v);
    Table.AddRow(row);
    return row;
  }
};

}  // namespace

TEST(DsRows, AppendPostMergeLeavesOneOriginalVersion) {
  TSmallTable s;
  TKdDsTable& t = s.Table;
  TKdDsRow* row = t.NewRow();
  EXPECT_EQ(row->RowState(), rsDetached);
  EXPECT_EQ(row->RowID(), TKdDsRow::NoRowID);
  EXPECT_EQ(row->GetValue(0).toInt(), 1);  // auto-increment value given at once
  row->SetValue(1, "a");
  EXPECT_TRUE(row->HasVersion(rvCurrent));
  EXPECT_FALSE(row->HasVersion(rvOriginal));

  t.AddRow(row);
  EXPECT_EQ(row->RowState(), rsInserted);
  EXPECT_EQ(row->RowPriorState(), rsDetached);
  EXPECT_EQ(row->RowID(), 1u);
  EXPECT_EQ(row->ChangeNumber(), 1u);
  EXPECT_EQ(t.ChangeCount(), 1);
  EXPECT_EQ(t.OwnUpdates()->ChangeNumber(), 1u);

  t.AcceptChanges();
  EXPECT_EQ(row->RowState(), rsUnchanged);
  EXPECT_EQ(row->RowPriorState(), rsInserted);  // the state before the merge
  EXPECT_TRUE(row->HasVersion(rvOriginal));
  EXPECT_FALSE(row->HasVersion(rvCurrent));
  EXPECT_EQ(row->ChangeNumber(), TKdDsRow::NoChange);
  EXPECT_EQ(t.ChangeCount(), 0);
  EXPECT_EQ(t.OwnUpdates()->ChangeNumber(), 1u);  // never reset by a merge
  EXPECT_EQ(row->GetValue(1).toString(), "a");
}

TEST(DsRows, EditKeepsTheOldValuesAsOriginalUntilMerged) {
  TSmallTable s;
  TKdDsTable& t = s.Table;
  TKdDsRow* row = s.Append("old");
  t.AcceptChanges();

  row->BeginEdit();
  EXPECT_EQ(row->RowState(), rsEditing);
  row->SetValue(1, "new");
  EXPECT_EQ(row->GetValue(1).toString(), "new");  // the proposed value shows
  EXPECT_EQ(row->GetValue(1, rvOriginal).toString(), "old");
  row->CancelEdit();
  EXPECT_EQ(row->RowState(), rsUnchanged);
  EXPECT_EQ(row->GetValue(1).toString(), "old");
  EXPECT_FALSE(row->HasVersion(rvProposed));

  row->BeginEdit();
  row->SetValue(1, "new");
  row->EndEdit();
  EXPECT_EQ(row->RowState(), rsModified);
  EXPECT_EQ(row->RowPriorState(), rsUnchanged);
  EXPECT_EQ(row->GetValue(1, rvOriginal).toString(), "old");
  EXPECT_EQ(row->GetValue(1, rvCurrent).toString(), "new");
  EXPECT_EQ(row->ChangeNumber(), 2u);

  t.RejectChanges();
  EXPECT_EQ(row->RowState(), rsUnchanged);
  EXPECT_EQ(row->GetValue(1).toString(), "old");
  EXPECT_FALSE(row->HasVersion(rvCurrent));

  row->BeginEdit();
  row->SetValue(1, "newer");
  row->EndEdit();
  t.AcceptChanges();
  EXPECT_EQ(row->RowState(), rsUnchanged);
  EXPECT_EQ(row->RowPriorState(), rsModified);
  EXPECT_EQ(row->GetValue(1, rvOriginal).toString(), "newer");
  EXPECT_EQ(t.OwnUpdates()->ChangeNumber(), 3u);
}

TEST(DsRows, DeleteMarksOrFrees) {
  TSmallTable s;
  TKdDsTable& t = s.Table;
  TKdDsRow* kept = s.Append("kept");
  TKdDsRow* gone = s.Append("gone");
  t.AcceptChanges();
  TKdDsRow* fresh = s.Append("fresh");
  t.DeleteRow(fresh);  // an inserted row goes at once
  EXPECT_EQ(t.RowCount(), 2);
  EXPECT_EQ(t.ChangeCount(), 0);

  t.DeleteRow(gone);
  EXPECT_EQ(gone->RowState(), rsDeleted);
  EXPECT_EQ(gone->GetValue(1).toString(), "gone");  // a deleted row shows its original values
  EXPECT_EQ(t.ChangeCount(), 1);
  t.RejectChanges();
  EXPECT_EQ(gone->RowState(), rsUnchanged);
  t.DeleteRow(gone);
  t.AcceptChanges();
  ASSERT_EQ(t.RowCount(), 1);
  EXPECT_EQ(t.Row(0), kept);

  TKdDsRow* detached = t.NewRow();
  t.DeleteRow(detached);  // a row never added is simply freed
  EXPECT_EQ(t.RowCount(), 1);
}

// A freed row leaves the others in their order, wherever it stood: the first, the last (the
// ends a table cleared row by row loses), one between, and the only one.
TEST(DsRows, FreedRowsLeaveTheOthersInOrder) {
  const struct {
    int Rows;
    int Freed;
    bool Merged;  // deleted after a merge (freed by the next) or while still inserted
  } cases[] = {{5, 0, true},  {5, 4, true},  {5, 2, true},  {1, 0, true},
               {5, 0, false}, {5, 4, false}, {5, 2, false}, {1, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.Rows << " rows, freed " << c.Freed << ", merged " << c.Merged);
    TSmallTable s;
    TKdDsTable& t = s.Table;
    QStringList expected;
    for (int i = 0; i < c.Rows; ++i) {
      s.Append(QString::number(i));
      if (i != c.Freed) expected << QString::number(i);
    }
    if (c.Merged) t.AcceptChanges();
    t.DeleteRow(t.Row(c.Freed));
    t.AcceptChanges();
    QStringList left;
    for (int i = 0; i < t.RowCount(); ++i) left << t.Row(i)->GetValue(1).toString();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(t.ChangeCount(), 0);
    // The freed row's place is no longer in use: a new row comes last.
    s.Append(QStringLiteral("new"));
    EXPECT_EQ(t.Row(t.RowCount() - 1)->GetValue(1).toString(), QStringLiteral("new"));
  }
}

TEST(DsRows, RowIDsAreNeverReusedAndSkipTakenOnes) {
  TSmallTable s;
  TKdDsTable& t = s.Table;
  s.Append("1");
  TKdDsRow* second = s.Append("2");
  t.AcceptChanges();
  t.DeleteRow(second);
  t.AcceptChanges();
  EXPECT_EQ(s.Append("3")->RowID(), 3u);

  t.NoteRowID(41);  // a loaded RowID moves the counter past it
  EXPECT_EQ(s.Append("4")->RowID(), 42u);
  t.NoteRowID(7);
  EXPECT_EQ(s.Append("5")->RowID(), 43u);

  // Once the counter runs out the smallest free RowID is taken.
  TKdDsTable u;
  u.Columns()->AddColumn("A", dtInt32);
  TKdDsRow* r0 = u.NewRow();
  r0->SetRowID(0);
  u.AddRow(r0);
  TKdDsRow* rMax = u.NewRow();
  rMax->SetRowID(0xFFFFFFFEu);
  u.AddRow(rMax);
  TKdDsRow* next = u.NewRow();
  u.AddRow(next);
  EXPECT_EQ(next->RowID(), 1u);
}

TEST(DsRows, ManagerJournalCollectsTheChangesOfAllTables) {
  TKdDsManager m;
  m.SetUpdatesRegistry(true);
  TKdDsTable* a = m.Tables()->AddTable("A");
  TKdDsTable* b = m.Tables()->AddTable("B");
  a->Columns()->AddColumn("X", dtInt32);
  b->Columns()->AddColumn("X", dtInt32);
  TKdDsRow* ra = a->NewRow();
  a->AddRow(ra);
  TKdDsRow* rb = b->NewRow();
  b->AddRow(rb);
  TKdDsRow* ra2 = a->NewRow();
  a->AddRow(ra2);
  EXPECT_EQ(m.Updates()->Rows(), (std::vector<TKdDsRow*>{ra, rb, ra2}));
  EXPECT_EQ(a->OwnUpdates()->Count(), 0);
  EXPECT_EQ(a->ChangeCount(), 2);
  EXPECT_EQ(b->ChangeCount(), 1);
  EXPECT_EQ(m.ChangeCount(), 3);

  // A row changed again moves to the end of the chain with a new number.
  ra->BeginEdit();
  ra->SetValue(0, 5);
  ra->EndEdit();
  EXPECT_EQ(m.Updates()->Rows(), (std::vector<TKdDsRow*>{rb, ra2, ra}));
  EXPECT_EQ(ra->ChangeNumber(), 4u);
  EXPECT_EQ(ra->RowState(), rsInserted);  // still inserted

  a->AcceptChanges();
  EXPECT_EQ(m.Updates()->Rows(), (std::vector<TKdDsRow*>{rb}));
  m.AcceptChanges();
  EXPECT_EQ(m.ChangeCount(), 0);
  EXPECT_EQ(m.Updates()->ChangeNumber(), 4u);

  // A table leaving the manager takes nothing of the manager's journal with it.
  TKdDsRow* rb2 = b->NewRow();
  b->AddRow(rb2);
  auto* extracted = static_cast<TKdDsTable*>(m.Tables()->Extract(1));
  EXPECT_EQ(m.Updates()->Count(), 0);
  EXPECT_EQ(rb2->RowState(), rsInserted);
  delete extracted;
}

TEST(DsRows, AutoIncrementCountsAndMovesPastValuesGiven) {
  TKdDsTable t;
  TKdDsColumn* id = t.Columns()->AddColumn("Id", dtInt32);
  id->SetAutoIncrement(true);
  id->SetAutoIncrementSeed(10);
  id->SetAutoIncrementStep(5);
  auto next = [&t] {
    std::unique_ptr<TKdDsRow> row(t.NewRow());
    return row->GetValue(0).toInt();
  };
  EXPECT_EQ(next(), 10);
  EXPECT_EQ(next(), 15);
  TKdDsRow* manual = t.NewRow(false);
  EXPECT_TRUE(manual->IsNull(0));
  manual->SetValue(0, 100);
  t.AddRow(manual);
  EXPECT_EQ(next(), 105);

  id->SetAutoIncrementStep(-1);
  id->SetAutoIncrementSeed(0);
  EXPECT_EQ(next(), 0);
  EXPECT_EQ(next(), -1);

  // Every counting type takes the values.
  for (TKdDataType type : {dtSByte, dtInt16, dtInt64, dtByte, dtUInt16, dtUInt32, dtUInt64,
                           dtSingle, dtDouble, dtExtended, dtBCD, dtFmtBCD}) {
    SCOPED_TRACE(KdEnum_GetName(TypeInfo_TKdDataType, type).toStdString());
    TKdDsTable u;
    TKdDsColumn* c = u.Columns()->AddColumn("C", type);
    c->SetAutoIncrement(true);
    TKdDsRow* r = u.NewRow(false);
    r->SetValue(0, 41);
    u.AddRow(r);
    TKdDsRow* n = u.NewRow();
    if (KdDataType_IsBCD(type)) {
      qint64 v = 0;
      ASSERT_TRUE(KdDs_BcdToInt64(
          reinterpret_cast<const unsigned char*>(n->GetValue(0).toByteArray().constData()), v));
      EXPECT_EQ(v, 42);
    } else {
      EXPECT_EQ(n->GetValue(0).toLongLong(), 42);
    }
    u.AddRow(n);
  }
}

TEST(DsRows, MaxInt32LooksAtEveryVersionAndSkipsNulls) {
  TSmallTable s;
  TKdDsTable& t = s.Table;
  qint32 top = 7;
  EXPECT_FALSE(t.MaxInt32(0, top));  // no rows
  TKdDsRow* a = s.Append("a");
  TKdDsRow* b = s.Append("b");
  a->SetValue(0, QVariant(), rvCurrent);
  b->SetValue(0, QVariant(), rvCurrent);
  EXPECT_FALSE(t.MaxInt32(0, top));  // every value NULL
  EXPECT_EQ(top, 7);
  a->SetValue(0, -40);
  b->SetValue(0, -50);
  t.AcceptChanges();
  ASSERT_TRUE(t.MaxInt32(0, top));
  EXPECT_EQ(top, -40);  // negative values only
  b->BeginEdit();
  b->SetValue(0, 90);  // a proposed value counts too
  ASSERT_TRUE(t.MaxInt32(0, top));
  EXPECT_EQ(top, 90);
  EXPECT_THROW(t.MaxInt32(1, top), std::out_of_range);  // not an integer column
}

TEST(DsRows, ColumnChangesKeepTheValuesOfRows) {
  TSmallTable s;
  TKdDsTable& t = s.Table;
  s.Append("one");
  t.AcceptChanges();
  s.Append("two");
  TKdDsRow* pending = t.NewRow();
  pending->SetValue(1, "pending");

  t.Columns()->AddColumn("Blob", dtBlob);
  t.Columns()->Insert(0, new TKdDsColumn);  // a new first column
  ASSERT_EQ(t.Columns()->Count(), 4);
  EXPECT_EQ(t.Row(0)->GetValue(2).toString(), "one");
  EXPECT_EQ(t.Row(1)->GetValue(2).toString(), "two");
  EXPECT_EQ(pending->GetValue(2).toString(), "pending");
  EXPECT_TRUE(t.Row(0)->IsNull(3));
  t.Row(1)->SetValue(3, QByteArray("xyz"));
  EXPECT_EQ(t.Row(1)->GetValue(2).toString(), "two");

  t.Columns()->Delete(2);  // drop "V"
  EXPECT_EQ(t.Row(0)->GetValue(1).toInt(), 1);
  EXPECT_EQ(t.Row(1)->GetValue(2).toByteArray(), "xyz");
  t.Columns()->Move(2, 0);
  EXPECT_EQ(t.Row(1)->GetValue(0).toByteArray(), "xyz");
  EXPECT_EQ(t.Row(1)->GetValue(2).toInt(), 2);
  t.AddRow(pending);
  EXPECT_EQ(t.RowCount(), 3);
}

TEST(DsRows, RowsOutlivingTheirTableAreHarmless) {
  TKdDsRow* row;
  {
    TSmallTable s;
    row = s.Table.NewRow();
    row->SetValue(1, "x");
  }
  EXPECT_EQ(row->Table(), nullptr);
  EXPECT_TRUE(row->IsNull(1));
  EXPECT_FALSE(row->HasVersion(rvCurrent));
  EXPECT_THROW(row->SetValue(1, "y"), std::logic_error);
  delete row;
}

TEST(DsRows, RowErrorsAreKeptPerRow) {
  TSmallTable s;
  TKdDsRow* a = s.Append("a");
  TKdDsRow* b = s.Append("b");
  EXPECT_EQ(a->RowError(), nullptr);
  a->SetRowError(std::make_unique<EKdException>(5, "bad"));
  EXPECT_EQ(a->RowError()->Message(), "bad");
  EXPECT_EQ(b->RowError(), nullptr);
  a->SetRowError(nullptr);
  EXPECT_EQ(a->RowError(), nullptr);
  b->SetRowError(std::make_unique<EKdException>(6, "worse"));
  s.Table.DeleteRow(b);  // freed with its error
  EXPECT_EQ(s.Table.RowCount(), 1);
}

TEST(DsRows, BlockPoolReusesFreedBlocks) {
  TKdDsBlockPool pool(49);
  std::vector<void*> blocks;
  for (int i = 0; i < 3000; ++i) {
    void* p = pool.Alloc();
    std::memset(p, i & 0xFF, 49);
    blocks.push_back(p);
  }
  EXPECT_EQ(pool.ChunkCount(), 3u);  // 1337 blocks of 49 bytes per 64 KiB chunk
  for (size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[48], i & 0xFF);
  void* freed = blocks[1234];
  pool.Free(freed);
  EXPECT_EQ(pool.Alloc(), freed);
  for (void* p : blocks) pool.Free(p);
  for (int i = 0; i < 3000; ++i) pool.Alloc();
  EXPECT_EQ(pool.ChunkCount(), 3u);
  TKdDsBlockPool tiny(1);
  EXPECT_EQ(tiny.BlockSize(), sizeof(void*));
}

TEST(DsRows, AGrownBlockPoolTakesLargerChunks) {
  // As many blocks as 200 chunks of 64 KiB hold: far fewer, larger chunks; every block its own.
  TKdDsBlockPool pool(56);
  const size_t count = 200 * (TKdDsBlockPool::ChunkSize / 56);
  std::vector<unsigned char*> blocks;
  for (size_t i = 0; i < count; ++i) {
    auto* p = static_cast<unsigned char*>(pool.Alloc());
    std::memset(p, int(i & 0xFF), 56);
    blocks.push_back(p);
  }
  EXPECT_LT(pool.ChunkCount(), 25u);
  std::vector<unsigned char*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i) ASSERT_GE(sorted[i] - sorted[i - 1], 56);
  for (size_t i = 0; i < count; ++i)
    ASSERT_TRUE(blocks[i][0] == (i & 0xFF) && blocks[i][55] == (i & 0xFF)) << i;
}

TEST(DsRows, BlockRunsHandOutSeparateBlocksAndReturnTheRest) {
  // Across several runs; the blocks never handed out go back with the run (a leak checker
  // would report them otherwise), the ones taken are freed one by one as usual.
  std::vector<unsigned char*> taken;
  {
    TKdDsBlockRun run(40);
    for (int i = 0; i < 150; ++i) {
      auto* p = static_cast<unsigned char*>(run.Take());
      std::memset(p, i, 40);
      taken.push_back(p);
    }
  }
  std::vector<unsigned char*> sorted = taken;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i) ASSERT_GE(sorted[i] - sorted[i - 1], 40);
  for (size_t i = 0; i < taken.size(); ++i) ASSERT_TRUE(taken[i][0] == i && taken[i][39] == i) << i;
  for (unsigned char* p : taken) KdDs_PoolFree(p, 40);
  TKdDsBlockRun unused(40);  // takes nothing until asked
}
