// Stored rows and the updates journal: value objects, versions, RowIDs, auto-increment after a
// load, the journal's changes, and damaged files.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QtEndian>

#include "KdDsTestFixture.h"

namespace {

template <class F>
QString KdErrorOf(F f) {
  try {
    f();
  } catch (const EKdException& e) {
    return e.Message();
  }
  return QString();
}

// A value for every type, varied by n.
QVariant SampleValue(TKdDataType type, int n) {
  switch (type) {
    case dtBoolean:
      return n % 2 == 0;
    case dtBCD:
    case dtFmtBCD:
      return 1000 + n;
    case dtExtended:
    case dtSingle:
    case dtDouble:
    case dtCurrency:
      return 0.5 + n;
    case dtDateTime:
    case dtDate:
      return 41000.0 + n;
    case dtTime:
      return 0.25;
    case dtDateTimeStamp:
    case dtGUID:
      return QByteArray(16, char('a' + n));
    case dtTimeIntervalFull:
    case dtTimeIntervalYM:
    case dtTimeIntervalDS:
      return QByteArray(25, char('k' + n));
    case dtWideString:
    case dtWideMemo:
    case dtXML:
    case dtWideHMemo:
      return QStringLiteral("w\u00e9rt %1").arg(n);
    default:
      if (KdDataType_IsVariable(type)) return QByteArray("bytes ") + QByteArray::number(n);
      if (KdDataType_FixedSize(type) == 0) return QByteArray();
      return 10 + n;
  }
}

// A table with one column per data type (dtUnknown included, which is never stored).
TKdDsTable* AddEveryTypeTable(TKdDsManager& m, const QString& name) {
  TKdDsTable* t = m.Tables()->AddTable(name);
  for (int ty = dtUnknown; ty <= dtObject; ++ty)
    t->Columns()->AddColumn(KdEnum_GetName(TypeInfo_TKdDataType, ty), TKdDataType(ty));
  return t;
}

TKdDsRow* AddFilledRow(TKdDsTable* t, int n, int nullEvery) {
  TKdDsRow* row = t->NewRow();
  for (int i = 1; i < t->Columns()->Count(); ++i)
    if (nullEvery == 0 || i % nullEvery != 0)
      row->SetValue(i, SampleValue(t->Columns()->Column(i)->DataType(), n));
  t->AddRow(row);
  return row;
}

void Edit(TKdDsRow* row, int col, const QVariant& v, bool end = true) {
  row->BeginEdit();
  row->SetValue(col, v);
  if (end) row->EndEdit();
}

// Rows in every state and version, a row error and pending changes.
void FillRowsOfEveryKind(TKdDsTable* t) {
  TKdDsRow* unchanged = AddFilledRow(t, 1, 3);
  TKdDsRow* modified = AddFilledRow(t, 2, 0);
  TKdDsRow* deleted = AddFilledRow(t, 3, 5);
  TKdDsRow* editing = AddFilledRow(t, 4, 0);
  TKdDsRow* allNull = t->NewRow(false);
  t->AddRow(allNull);
  t->AcceptChanges();
  Edit(modified, 5, 777);
  t->DeleteRow(deleted);
  Edit(editing, 24, "changed");
  Edit(editing, 24, "proposed", false);  // three versions
  AddFilledRow(t, 5, 2);                 // inserted
  unchanged->SetRowError(std::make_unique<EKdDBEngineException>(17, "row error"));
  modified->SetRowError(std::make_unique<EKdException>(3, "other"));
  Edit(allNull, 1, QVariant());
}

// Reads values through a binary storage that reports a wrong length for 32-bit integers.
class TShortIntStorage : public TKdBinStorage {
 public:
  using TKdBinStorage::TKdBinStorage;
  bool ReadPlainRow(const TKdPlainRowShape&, TKdPlainRow&) override { return false; }
  bool ReadValue(const QString& n, quint16 i, TKdDataType t, const void*& b, quint32& l) override {
    const bool r = TKdBinStorage::ReadValue(n, i, t, b, l);
    if (r && t == dtInt32) l = 3;
    return r;
  }
  int ReadFixedValues(const quint16* i, const TKdDataType* t, int n, const void** b,
                      quint32* l) override {
    const int got = TKdBinStorage::ReadFixedValues(i, t, n, b, l);
    for (int k = 0; k < got; ++k)
      if (b[k] && t[k] == dtInt32) l[k] = 3;
    return got;
  }
};

// Reads and writes every row item by item: the reference for the whole-row reads and writes of
// TKdBinStorage.
class TItemByItemStorage : public TKdBinStorage {
 public:
  using TKdBinStorage::TKdBinStorage;
  bool ReadPlainRow(const TKdPlainRowShape&, TKdPlainRow&) override { return false; }
  bool WritePlainRow(const TKdPlainRowShape&, const TKdPlainRow&) override { return false; }
};

// The manager a load gives (dumped) or the error it raises.
template <class TStorage>
QString LoadOutcome(const QByteArray& bytes) {
  TKdResourceOptions opts;
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  TStorage st(&opts);
  TKdDsManager m;
  try {
    st.Open(QString(), &buffer, smRead);
    m.LoadFromStorage(st);
  } catch (const EKdException& e) {
    return QStringLiteral("error: ") + e.Message() + QStringLiteral(" after\n") + KdDsTest_Dump(m);
  }
  // The load notes the largest 32-bit integers as a pass over the rows would find them.
  for (int i = 0; i < m.Tables()->Count(); ++i) {
    TKdDsTable* t = m.Tables()->Table(i);
    const std::vector<TKdDsTable::TInt32Top> tops = t->TakeLoadedInt32Tops();
    if (tops.empty()) continue;
    EXPECT_EQ(tops.size(), size_t(t->Columns()->Count()));
    for (int c = 0; c < t->Columns()->Count() && size_t(c) < tops.size(); ++c) {
      EXPECT_EQ(tops[size_t(c)].Noted, t->Columns()->Column(c)->DataType() == dtInt32);
      if (!tops[size_t(c)].Noted) continue;
      qint32 top = 0;
      EXPECT_EQ(tops[size_t(c)].Any, t->MaxInt32(c, top)) << c;
      if (tops[size_t(c)].Any) {
        EXPECT_EQ(tops[size_t(c)].Top, top) << c;
      }
    }
  }
  return KdDsTest_Dump(m);
}

}  // namespace

TEST(DsRowsStored, WholeRowReadsAndWritesAgreeWithItemByItemOnes) {
  // Fixed-size columns only, so most rows can be read whole: rows in every state and version,
  // NULLs, a row error, edits; a second table too wide for an 8-byte presence bitmap.
  TKdDsManager m;
  m.SetUpdatesRegistry(true);
  TKdDsTable* t = m.Tables()->AddTable("Fixed");
  const TKdDataType types[] = {dtInt32, dtDouble,   dtDateTime, dtInt16, dtBoolean,
                               dtGUID,  dtExtended, dtByte,     dtInt32};
  for (size_t i = 0; i < std::size(types); ++i)
    t->Columns()->AddColumn(QStringLiteral("C%1").arg(i), types[i]);
  for (int n = 0; n < 8; ++n) AddFilledRow(t, n, n % 4);
  t->AcceptChanges();
  Edit(t->Row(1), 0, 500);
  Edit(t->Row(2), 8, -7);
  Edit(t->Row(2), 8, 900, false);  // three versions
  Edit(t->Row(3), 0, QVariant());
  t->Row(4)->SetRowError(std::make_unique<EKdException>(2, "bad"));
  t->DeleteRow(t->Row(5));
  AddFilledRow(t, 40, 0);  // inserted
  TKdDsManager wideManager;
  TKdDsTable* wide = wideManager.Tables()->AddTable("Wide");
  for (int i = 0; i < 70; ++i) wide->Columns()->AddColumn(QStringLiteral("W%1").arg(i), dtInt32);
  for (int n = 0; n < 3; ++n) AddFilledRow(wide, n, 3);

  for (TKdDsManager* manager : {&m, &wideManager}) {
    for (int version : {3, 4, 5, 7}) {
      SCOPED_TRACE(version);
      const QByteArray file = KdDsTest_SaveWith<TItemByItemStorage>(*manager, version);
      EXPECT_EQ(KdDsTest_SaveBin(*manager, version), file);
      const QString expected = LoadOutcome<TItemByItemStorage>(file);
      ASSERT_FALSE(expected.startsWith("error"));
      EXPECT_EQ(expected, KdDsTest_Dump(*manager));
      EXPECT_EQ(LoadOutcome<TKdBinStorage>(file), expected);
    }
  }

  // Every cut and byte flip among the rows: the same rows, or the same error after the same rows.
  const QByteArray file = KdDsTest_SaveBin(m);
  TKdResourceOptions opts;
  QByteArray copy = file;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  TKdBinStorage names(&opts);
  names.Open(QString(), &buffer, smRead);
  const QByteArray rowBegin = QByteArray("\xFF") + char(names.Dictionary().indexOf("Row"));
  const qsizetype first = file.indexOf(rowBegin);
  const qsizetype bodyEnd = qFromLittleEndian<quint32>(file.constData() + 8);
  ASSERT_GT(first, 0);
  for (qsizetype n = first; n < bodyEnd; ++n) {
    SCOPED_TRACE(n);
    QByteArray cut = file.left(n) + file.mid(bodyEnd);  // the body cut short, the dictionary kept
    qToLittleEndian<quint32>(quint32(n), cut.data() + 8);
    ASSERT_EQ(LoadOutcome<TKdBinStorage>(cut), LoadOutcome<TItemByItemStorage>(cut));
    for (char flip : {char(0xFF), char(0x01), char(0x80)}) {
      QByteArray damaged = file;
      damaged[n] = char(damaged[n] ^ flip);
      ASSERT_EQ(LoadOutcome<TKdBinStorage>(damaged), LoadOutcome<TItemByItemStorage>(damaged))
          << int(flip);
    }
  }
}

TEST(DsRowsStored, EveryTypeStateAndVersionRoundTrips) {
  for (bool managerJournal : {false, true}) {
    SCOPED_TRACE(managerJournal ? "manager journal" : "table journals");
    TKdDsManager m;
    m.SetUpdatesRegistry(managerJournal);
    FillRowsOfEveryKind(AddEveryTypeTable(m, "A"));
    FillRowsOfEveryKind(AddEveryTypeTable(m, "B"));
    ASSERT_GT(m.ChangeCount(), 4);
    const QByteArray bytes = KdDsTest_SaveBin(m);

    TKdDsManager loaded;
    KdDsTest_LoadBin(loaded, bytes);
    EXPECT_EQ(KdDsTest_Dump(loaded), KdDsTest_Dump(m));
    EXPECT_EQ(loaded.ChangeCount(), m.ChangeCount());
    EXPECT_EQ(KdDsTest_SaveBin(loaded), bytes);
    EXPECT_EQ(loaded.Tables()->Table(0)->Row(0)->RowError()->Message(), "row error");
    EXPECT_NE(dynamic_cast<EKdDBEngineException*>(loaded.Tables()->Table(0)->Row(0)->RowError()),
              nullptr);

    // Older stream versions carry the same rows ("DsRow" objects in versions 3 and 4).
    for (int version : {3, 4, 5}) {
      const QByteArray old = KdDsTest_SaveBin(m, version);
      const QByteArray dsRow = QByteArray(reinterpret_cast<const char*>(u"DsRow"), 10);
      EXPECT_EQ(old.contains(dsRow), version < 5) << version;
      TKdDsManager back;
      KdDsTest_LoadBin(back, old);
      EXPECT_EQ(KdDsTest_Dump(back), KdDsTest_Dump(m)) << version;
    }
  }
}

TEST(DsRowsStored, RowForms) {
  TKdDsTable t;
  t.Columns()->AddColumn("M", dtMemo);
  t.Columns()->AddColumn("I", dtInt32);

  std::unique_ptr<TKdDsRow> detached(t.NewRow(false));
  EXPECT_EQ(KdDsTest_Record(*detached), QStringList{"[Row]"});
  EXPECT_EQ(KdDsTest_SaveBin(*detached), TKdDsBinExpect().Begin("Row").End().Bytes());
  EXPECT_EQ(detached->StreamingName(nullptr), "Row");

  // Long data goes after the short values.
  TKdDsRow* row = t.NewRow();
  row->SetValue(0, QByteArray("memo"));
  row->SetValue(1, 7);
  t.AddRow(row);
  EXPECT_EQ(KdDsTest_Record(*row),
            (QStringList{"[Row]", "  RowID=1", "  RowState=rsInserted", "  [Current]",
                         "    #1 I:dtInt32=07000000", "    #0 M:dtMemo=6d656d6f"}));
  EXPECT_EQ(KdDsTest_Record(*row, 3).first(), "[DsRow]");

  // An original version of NULLs is stored empty and comes back as such, not as no version.
  TKdDsRow* nulls = t.NewRow(false);
  t.AddRow(nulls);
  t.AcceptChanges();
  nulls->ClearVersion(rvOriginal);
  EXPECT_EQ(KdDsTest_Record(*nulls), (QStringList{"[Row]", "  RowID=2", "  RowState=rsUnchanged",
                                                  "  RowPriorState=rsInserted", "  [Original]"}));
  const QByteArray stored = KdDsTest_SaveBin(*nulls);

  // Reading a row that stores only its original version drops the others it had.
  TKdDsRow* target = t.Row(0);
  target->AcceptChanges();
  Edit(target, 1, 8);
  Edit(target, 1, 9, false);
  ASSERT_TRUE(target->HasVersion(rvCurrent) && target->HasVersion(rvProposed));
  KdDsTest_LoadBin(*target, stored);
  EXPECT_TRUE(target->HasVersion(rvOriginal));
  EXPECT_FALSE(target->HasVersion(rvCurrent));
  EXPECT_FALSE(target->HasVersion(rvProposed));
  EXPECT_TRUE(target->IsNull(0, rvOriginal));
  EXPECT_TRUE(target->IsNull(1, rvOriginal));
  EXPECT_EQ(target->RowState(), rsUnchanged);
  EXPECT_EQ(target->RowID(), 2u);
}

TEST(DsRowsStored, AutoIncrementContinuesAfterTheLargestLoadedValue) {
  for (int step : {1, -1}) {
    SCOPED_TRACE(step);
    TKdDsTable t;
    TKdDsColumn* id = t.Columns()->AddColumn("Id", dtInt32);
    id->SetAutoIncrement(true);  // without the attribute: "AutoIncrement" is stored
    id->SetAutoIncrementStep(step);
    id->SetAutoIncrementSeed(0);
    for (int i = 0; i < 250; ++i) {
      TKdDsRow* r = t.NewRow(false);
      const int v = ((i * 97) % 250 + 1) * step;  // 1..250 (or their negatives), out of order
      r->SetValue(0, v);
      t.AddRow(r);
    }
    t.AcceptChanges();
    TKdDsTable loaded;
    KdDsTest_LoadBin(loaded, KdDsTest_SaveBin(t));
    ASSERT_TRUE(loaded.Columns()->Column(0)->AutoIncrement());
    std::unique_ptr<TKdDsRow> next(loaded.NewRow());
    EXPECT_EQ(next->GetValue(0).toInt(), 251 * step);
    loaded.AddRow(next.release());
    EXPECT_EQ(loaded.Row(250)->RowID(), 251u);  // RowIDs continue too
  }
}

TEST(DsRowsStored, JournalLinksTheRowsItNames) {
  // A table's own journal: RowID 7 is absent and skipped.
  TKdDsBinExpect e;
  e.Begin("Table").Str("Name", "T").Begin("ColumnList").Begin("Column").Str("Name", "A");
  e.Enum("DataType", "dtInt32").End().End();
  e.Begin("ConstraintList").End().Begin("ViewList").End();
  e.Begin("TableRowList");
  for (quint32 id : {9u, 4u})
    e.Begin("Row").LongWord("RowID", id).Enum("RowState", "rsModified").End();
  e.End();
  e.Begin("UpdatesJournal").LongWord("SavePoint", 12);
  e.Begin("Change").LongWord("RowID", 7).LongWord("ChangeNumber", 3).End();
  e.Begin("Change").LongWord("RowID", 9).LongWord("ChangeNumber", 5).End();
  e.Begin("Change").LongWord("RowID", 4).End();
  e.End().End();
  TKdDsTable t;
  KdDsTest_LoadBin(t, e.Bytes());
  ASSERT_EQ(t.RowCount(), 2);
  EXPECT_EQ(t.OwnUpdates()->ChangeNumber(), 12u);
  EXPECT_EQ(t.OwnUpdates()->Rows(), (std::vector<TKdDsRow*>{t.Row(0), t.Row(1)}));
  EXPECT_EQ(t.Row(0)->ChangeNumber(), 5u);
  EXPECT_EQ(t.Row(1)->ChangeNumber(), TKdDsRow::NoChange);  // stored without a number
  EXPECT_EQ(t.ChangeCount(), 2);
  EXPECT_EQ(t.NextRowID(), 10u);

  // A manager's journal names tables by position; a position it lacks is skipped.
  TKdDsManager m;
  m.SetUpdatesRegistry(true);
  m.Tables()->AddTable("A")->Columns()->AddColumn("X", dtInt32);
  TKdDsTable* b = m.Tables()->AddTable("B");
  b->Columns()->AddColumn("X", dtInt32);
  TKdDsRow* rb = b->NewRow();
  b->AddRow(rb);
  const QStringList journal = KdDsTest_Record(*m.Updates());
  EXPECT_EQ(journal, (QStringList{"[UpdatesJournal]", "  SavePoint=1", "  [Change]", "    TabID=1",
                                  "    RowID=1", "    ChangeNumber=1"}));
  TKdDsBinExpect j;
  j.Begin("UpdatesJournal").LongWord("SavePoint", 30);
  j.Begin("Change").Int("TabID", 5).LongWord("RowID", 1).LongWord("ChangeNumber", 20).End();
  j.Begin("Change").LongWord("RowID", 1).LongWord("ChangeNumber", 21).End();
  j.Begin("Change").Int("TabID", 1).LongWord("RowID", 1).LongWord("ChangeNumber", 22).End();
  j.End();
  m.Updates()->Clear();
  KdDsTest_LoadBin(*m.Updates(), j.Bytes());
  EXPECT_EQ(m.Updates()->ChangeNumber(), 30u);
  EXPECT_EQ(m.Updates()->Rows(), std::vector<TKdDsRow*>{rb});
  EXPECT_EQ(rb->ChangeNumber(), 22u);
}

TEST(DsRowsStored, DamagedRowsAreStorageErrors) {
  auto tableWithRows = [](std::initializer_list<quint32> ids) {
    TKdDsBinExpect e;
    e.Begin("Table")
        .Begin("ColumnList")
        .Begin("Column")
        .Str("Name", "A")
        .Enum("DataType", "dtInt32")
        .End()
        .End();
    e.Begin("ConstraintList").End().Begin("ViewList").End().Begin("TableRowList");
    for (quint32 id : ids)
      e.Begin("Row")
          .LongWord("RowID", id)
          .Begin("Original")
          .Value(0, KdDsTest_Bytes(qint32(id)))
          .End()
          .End();
    e.End().End();
    return e.Bytes();
  };
  // A RowID that two rows share: the rows before it stay, the duplicate does not.
  TKdDsTable t;
  EXPECT_EQ(KdErrorOf([&] {
              KdDsTest_LoadBin(t, tableWithRows({5, 3, 8, 3}));
            }),
            "[KxData][Std]-711. Cannot read [RowID] property");
  ASSERT_EQ(t.RowCount(), 3);
  EXPECT_EQ(t.Row(2)->RowID(), 8u);
  // Rows loaded after rows that are there already may not reuse their RowIDs either.
  TKdDsTable u;
  KdDsTest_LoadBin(u, tableWithRows({1, 2}));
  EXPECT_EQ(KdErrorOf([&] { KdDsTest_LoadBin(u, tableWithRows({2})); }),
            "[KxData][Std]-711. Cannot read [RowID] property");
  KdDsTest_LoadBin(u, tableWithRows({7}));
  EXPECT_EQ(u.RowCount(), 3);

  // A value whose length does not fit its column's type.
  TKdResourceOptions opts;
  QByteArray bytes = tableWithRows({1});
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TShortIntStorage st(&opts);
  st.Open(QString(), &buffer, smRead);
  TKdDsTable v;
  EXPECT_EQ(KdErrorOf([&] { v.LoadFromStorage(st); }),
            "[KxData][Std]-711. Cannot read [A] property");

  // Anything but rows inside the row list.
  TKdDsBinExpect bad;
  bad.Begin("Table")
      .Begin("ColumnList")
      .End()
      .Begin("ConstraintList")
      .End()
      .Begin("ViewList")
      .End();
  bad.Begin("TableRowList").Begin("Column").End().End().End();
  TKdDsTable w;
  EXPECT_EQ(KdErrorOf([&] { KdDsTest_LoadBin(w, bad.Bytes()); }),
            "[KxData][Std]-712. Cannot read [Row] object");
}

TEST(DsRowsStored, TruncatedOrCorruptFilesGiveOnlyStorageErrors) {
  TKdDsManager m;
  m.SetUpdatesRegistry(true);
  TKdDsTable* t = m.Tables()->AddTable("T");
  t->Columns()->AddColumn("I", dtInt32)->SetAutoIncrement(true);
  t->Columns()->AddColumn("S", dtWideString);
  t->Columns()->AddColumn("F", dtFmtBCD);
  t->Columns()->AddColumn("B", dtBlob);
  for (int i = 0; i < 3; ++i) {
    TKdDsRow* r = t->NewRow();
    r->SetValue(1, QStringLiteral("v%1").arg(i));
    r->SetValue(2, i * 11);
    r->SetValue(3, QByteArray(i, 'b'));
    t->AddRow(r);
  }
  t->AcceptChanges();
  Edit(t->Row(1), 1, "edited");
  t->Row(0)->SetRowError(std::make_unique<EKdException>(1, "e"));
  const QByteArray file = KdDsTest_SaveBin(m);

  auto loadSurvives = [](const QByteArray& bytes) {
    try {
      TKdDsManager target;
      KdDsTest_LoadBin(target, bytes);
      // Whatever was read must be a usable model.
      KdDsTest_Dump(target);
      KdDsTest_SaveBin(target);
    } catch (const EKdException&) {
    }
  };
  for (qsizetype n = 0; n < file.size(); ++n) {
    SCOPED_TRACE(n);
    loadSurvives(file.left(n));
    for (char flip : {char(0xFF), char(0x01), char(0x80)}) {
      QByteArray damaged = file;
      damaged[n] = char(damaged[n] ^ flip);
      loadSurvives(damaged);
    }
  }
}

TEST(DsRowsStored, ManyRowsAcrossTheReadBufferKeepEveryValue) {
  // Enough rows that values straddle the reader's buffer, with NULLs and long data among them.
  TKdDsTable t;
  t.Columns()->AddColumn("I", dtInt32);
  t.Columns()->AddColumn("D", dtDouble);
  t.Columns()->AddColumn("S", dtWideString);
  t.Columns()->AddColumn("W", dtInt16);
  t.Columns()->AddColumn("F", dtFmtBCD);
  for (int i = 0; i < 6000; ++i) {
    TKdDsRow* r = t.NewRow();
    if (i % 3) r->SetValue(0, i);
    if (i % 5) r->SetValue(1, i * 0.5);
    if (i % 7 == 0) r->SetValue(2, QStringLiteral("s%1").arg(i));
    if (i % 2) r->SetValue(3, i % 30000);
    if (i % 11 == 0) r->SetValue(4, i);
    t.AddRow(r);
  }
  const QByteArray bytes = KdDsTest_SaveBin(t);
  ASSERT_GT(bytes.size(), 4 * 32767);
  TKdDsTable back;
  KdDsTest_LoadBin(back, bytes);
  EXPECT_EQ(KdDsTest_DumpTable(back), KdDsTest_DumpTable(t));

  // The body cut short anywhere around the first buffer boundary, the dictionary kept: a storage
  // error, never a half-read value.
  const quint32 dictOffset = qFromLittleEndian<quint32>(bytes.constData() + 8);
  for (int cut = 32767 - 40; cut < 32767 + 40; ++cut) {
    QByteArray damaged = bytes.left(cut) + bytes.mid(dictOffset);
    qToLittleEndian<quint32>(quint32(cut), damaged.data() + 8);
    TKdDsTable part;
    EXPECT_TRUE(KdErrorOf([&] { KdDsTest_LoadBin(part, damaged); }).startsWith("[KxData][Std]-71"))
        << cut;
  }
}
