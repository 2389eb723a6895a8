// The stored object tree: the recorded-data table's file, property defaults and version rules,
// named-list merging, and the errors of a load.
#include <gtest/gtest.h>

#include "KdDsTestFixture.h"

namespace {

// Runs f and returns the message of the EKdException it throws, or an empty QString when f returns
// normally. Other exception types pass through uncaught. Each test compares the result against a
// full message, so a load that unexpectedly succeeds fails the comparison instead of passing
// silently.
template <class F>
QString KdErrorOf(F f) {
  try {
    f();
  } catch (const EKdException& e) {
    return e.Message();
  }
  return QString();
}

// Builds the fixture's recorded-data table and appends exactly one reading. The tests below expect
// a single row with RowID 1 and the eight Original values they list, so changing any argument here
// changes every expected byte string in this file.
TKdDsRecordedTable RecordedWithOneReading() {
  TKdDsRecordedTable r = KdDsTest_MakeRecordedTable();
  KdDsTest_AppendReading(r.Table, KxDate_Encode(2012, 10, 11) + 0.5, 2.5, 1, 2, 21.5, 45.0, 1);
  return r;
}

// The columns of the recorded-data table: name, type name, caption.
struct TColDef {
  // Stored DataType enumeration name, written as "DataType=..." in the text record and with Enum()
  // in the binary form.
  const char* Name;
  const char* Type;
  // Null means the column stores no Caption; both loops add the Caption line only when this is
  // set.
  const char* Caption;
};
// Order matters: it is the column order of the table and the "#0".."#7" order of the row values.
// Both loops number SourceID from it with ++id, so RecId gets 1, DT gets 2 and ModeT gets 8.
const TColDef kRecordedColumns[] = {
    {"RecId", "dtInt32", nullptr}, {"DT", "dtDateTime", "Date Time"}, {"Y", "dtDouble", "Wind"},
    {"ModeS", "dtInt32", nullptr}, {"iUnit", "dtInt32", nullptr},     {"Tamb", "dtDouble", "Temp"},
    {"RH", "dtDouble", nullptr},   {"ModeT", "dtInt32", nullptr},
};

// Turns hex text into raw bytes, so the binary expectation can be written with the same field
// values as the text record.
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

}  // namespace

TEST(DsTree, RecordedDataTableWritesTheDocumentedTree) {
  TKdDsRecordedTable r = RecordedWithOneReading();
  QStringList expected = {"[Manager]",
                          "  UpdatesRegistry=True",
                          "  [TableList]",
                          "    [Table]",
                          "      Name='KdMemTable'",
                          "      TabID=0",
                          "      EnforceConstraints=False",
                          "      MinimumCapacity=50",
                          "      CheckNotNull=False",
                          "      [ColumnList]"};
  // Pre-incremented in the loop, so the first column gets SourceID=1, not 0.
  int id = 0;
  for (const TColDef& c : kRecordedColumns) {
    expected << "        [Column]" << QStringLiteral("          Name='%1'").arg(c.Name)
             << QStringLiteral("          SourceID=%1").arg(++id)
             << QStringLiteral("          DataType=%1").arg(c.Type) << "          Searchable=True"
             << "          AllowNull=True";
    // Only DT, Y and Tamb have a caption here. The other columns write no Caption line, as a
    // caption equal to the name is left out (see DefaultsAndRenamingOnLoad).
    if (c.Caption) expected << QStringLiteral("          Caption='%1'").arg(c.Caption);
    expected << "          OAllowNull=True"
             << "          OInUpdate=True"
             << "          OInWhere=True"
             << QStringLiteral("          OriginColName='%1'").arg(c.Name);
  }
  // The table's EnforceConstraints is false, so its constraint list writes Enforce=False. The
  // single row is unchanged with prior state rsInserted.
  expected << "      [ConstraintList]"
           << "        Enforce=False"
           << "      [ViewList]"
           << "      [TableRowList]"
           << "        [Row]"
           << "          RowID=1"
           << "          RowState=rsUnchanged"
           << "          RowPriorState=rsInserted"
           << "          [Original]"
           << "            #0 RecId:dtInt32=01000000"
           << "            #1 DT:dtDateTime=0000a182b3decc42"
           << "            #2 Y:dtDouble=0000000000000440"
           << "            #3 ModeS:dtInt32=01000000"
           << "            #4 iUnit:dtInt32=02000000"
           << "            #5 Tamb:dtDouble=0000000000803540"
           << "            #6 RH:dtDouble=0000000000804640"
           << "            #7 ModeT:dtInt32=01000000"
           << "  [RelationList]"
           << "  [UpdatesJournal]"
           << "    SavePoint=1";
  // KdDsTest_Record indents two spaces per nesting level; every line is compared in order.
  EXPECT_EQ(KdDsTest_Record(*r.Manager), expected);
}

// Builds the expected binary file with TKdDsBinExpect in the same order as the text record. Every
// Begin needs a matching End, which the trailing comments track.
TEST(DsTree, RecordedDataTableBinaryFileByteForByte) {
  TKdDsRecordedTable r = RecordedWithOneReading();
  TKdDsBinExpect e;
  e.Begin("Manager").Bool("UpdatesRegistry", true);
  e.Begin("TableList").Begin("Table").Str("Name", "KdMemTable").Int("TabID", 0);
  e.Bool("EnforceConstraints", false).Int("MinimumCapacity", 50).Bool("CheckNotNull", false);
  e.Begin("ColumnList");
  int id = 0;
  for (const TColDef& c : kRecordedColumns) {
    // SourceID goes through Int and DataType through Enum. The writer call picks the stored type,
    // so using a different one changes the bytes.
    e.Begin("Column").Str("Name", c.Name).Int("SourceID", ++id).Enum("DataType", c.Type);
    e.Bool("Searchable", true).Bool("AllowNull", true);
    if (c.Caption) e.Str("Caption", c.Caption);
    e.Bool("OAllowNull", true)
        .Bool("OInUpdate", true)
        .Bool("OInWhere", true)
        .Str("OriginColName", c.Name);
    e.End();
  }
  e.End();  // ColumnList
  e.Begin("ConstraintList").Bool("Enforce", false).End();
  e.Begin("ViewList").End();
  // RowID and SavePoint are written with LongWord, unlike TabID and SourceID, which use Int.
  e.Begin("TableRowList").Begin("Row").LongWord("RowID", 1).Enum("RowState", "rsUnchanged");
  e.Enum("RowPriorState", "rsInserted").Begin("Original");
  // Value(index, bytes) mirrors the "#n Name:Type=hex" lines of the text record.
  e.Value(0, Hex("01000000")).Value(1, Hex("0000a182b3decc42")).Value(2, Hex("0000000000000440"));
  e.Value(3, Hex("01000000")).Value(4, Hex("02000000")).Value(5, Hex("0000000000803540"));
  e.Value(6, Hex("0000000000804640")).Value(7, Hex("01000000"));
  e.End().End().End();  // Original, Row, TableRowList
  e.End().End();        // Table, TableList
  e.Begin("RelationList").End();
  e.Begin("UpdatesJournal").LongWord("SavePoint", 1).End();
  e.End();  // Manager
  // Byte-for-byte equality: any reordering, added property or changed value type fails here.
  EXPECT_EQ(KdDsTest_SaveBin(*r.Manager), e.Bytes());
}

TEST(DsTree, RecordedDataTableLoadsAndSavesToTheSameBytes) {
  TKdDsRecordedTable r = RecordedWithOneReading();
  // Adds a second reading, so the loaded table has two rows and the saved change number is 2.
  KdDsTest_AppendReading(r.Table, KxDate_Encode(2012, 10, 11) + 0.75, -1.25, 2, 3, -4.0, 99.5, 0);
  const QByteArray file = KdDsTest_SaveBin(*r.Manager);

  TKdDsManager loaded;
  KdDsTest_LoadBin(loaded, file);
  ASSERT_EQ(loaded.Tables()->Count(), 1);
  TKdDsTable* t = loaded.Tables()->Table(0);
  EXPECT_EQ(t->Name(), "KdMemTable");
  EXPECT_TRUE(loaded.UpdatesRegistry());
  // UpdatesRegistry is true on the manager but stays false on the table after the load.
  EXPECT_FALSE(t->UpdatesRegistry());
  EXPECT_EQ(loaded.Updates()->ChangeNumber(), 2u);
  EXPECT_FALSE(t->EnforceConstraints());
  EXPECT_EQ(t->MinimumCapacity(), 50);
  ASSERT_EQ(t->RowCount(), 2);
  // Row(1) is the second reading. Value 2 is Y and value 1 is DT, following kRecordedColumns.
  EXPECT_EQ(t->Row(1)->GetValue(2).toDouble(), -1.25);
  EXPECT_EQ(t->Row(1)->GetValue(1).toDouble(), KxDate_Encode(2012, 10, 11) + 0.75);
  TKdDsColumn* recId = t->Columns()->ColumnByName("RecId");
  EXPECT_FALSE(recId->AutoIncrement());  // a plain integer column after a load
  EXPECT_FALSE(recId->Attributes().Contains(caAutoInc));
  // No Caption was stored for RecId, so the loaded caption falls back to the column name.
  EXPECT_EQ(recId->Caption(), "RecId");
  // Y is a double column stored without Precision, and its precision stays 0 after the load.
  EXPECT_EQ(t->Columns()->ColumnByName("Y")->Precision(), 0);
  EXPECT_EQ(t->Columns()->ColumnByName("Y")->Caption(), "Wind");
  // Saving the loaded tree gives the same file, so the load neither adds nor loses anything that
  // is written.
  EXPECT_EQ(KdDsTest_SaveBin(loaded), file);
}

// Moves every column and table property away from its default, so each one is written and has to
// be read back for the dumps to match.
TEST(DsTree, ColumnPropertiesRoundTrip) {
  TKdDsManager m;
  TKdDsTable* t = m.Tables()->AddTable("T");
  TKdDsColumn* a = t->Columns()->AddColumn("A", dtFmtBCD);
  a->SetPrecision(18);
  a->SetScale(4);
  a->SetSize(12);
  a->SetAttributes(TKdDataAttributes::FromBits(0x3FFF));
  a->SetAutoIncrement(true);
  a->SetAutoIncrementSeed(-5);
  a->SetAutoIncrementStep(3);
  a->SetCaption("Amount");
  a->SetExpression("B * 2");
  a->SetOptions(TKdDataOptions::FromBits(0xFF));
  a->SetOriginTabName("ORDERS");
  a->SetOriginColName("AMT");
  a->SetSourceName("SRC_A");
  a->SetSourceID(-7);
  a->SetSourceDataType(dtCurrency);
  a->SetSourcePrecision(10);
  a->SetSourceScale(2);
  a->SetSourceSize(99);
  a->SetSourceDataTypeName("NUMERIC");
  a->SetSourceGenerator("GEN_A");
  // B keeps mostly defaults, apart from empty attribute and option sets and a seed of 1.
  TKdDsColumn* b = t->Columns()->AddColumn("B", dtWideString);  // size from the inline size
  b->SetAttributes({});
  b->SetOptions({});
  b->SetAutoIncrementSeed(1);
  TKdDsColumn* c = t->Columns()->AddColumn("C", dtDouble);
  c->SetAttributes({caAutoInc});  // AutoIncrement differs from the attribute: stored
  // Applied after the columns are added; it is part of the stored table state compared by the
  // dump.
  t->Columns()->SetInlineDataSize(0);
  t->SetCaseSensitive(false);
  t->SetLocale(1031);
  t->SetNested(true);
  t->SetRound2Scale(true);
  t->SetStrsTrim2Len(true);
  t->SetCheckReadOnly(false);
  t->SetSourceID(4);
  m.SetLocale(2057);

  TKdDsManager loaded;
  KdDsTest_LoadBin(loaded, KdDsTest_SaveBin(m));
  // The dump compares the whole tree.
  EXPECT_EQ(KdDsTest_Dump(loaded), KdDsTest_Dump(m));
  // SourceName is checked on its own because a SourceName equal to the name is left out of the
  // file.
  EXPECT_EQ(loaded.Tables()->Table(0)->Columns()->Column(0)->SourceName(), "SRC_A");
}

TEST(DsTree, DefaultsAndRenamingOnLoad) {
  TKdDsTable t;
  TKdDsColumn* c = t.Columns()->AddColumn("Name1", dtInt32);
  // Caption equal to the name is set explicitly and is still left out of the record.
  c->SetCaption("Name1");
  c->SetSourceDataTypeName("INT");
  const QStringList lines = KdDsTest_Record(*c);
  EXPECT_FALSE(lines.join('|').contains("Caption"));     // equal to the name
  EXPECT_FALSE(lines.join('|').contains("SourceName"));  // equal to the name
  // SourceDataTypeName is written twice: under its own name and as SourceDirectory.
  EXPECT_TRUE(lines.contains("  SourceDataTypeName='INT'"));
  EXPECT_TRUE(lines.contains("  SourceDirectory='INT'"));

  // A file with only "SourceDataTypeName" keeps it; "SourceDirectory" wins when both differ.
  TKdDsBinExpect e;
  // A column file with no Caption and no SourceName. Both fall back to the stored Name when it is
  // read.
  e.Begin("Column")
      .Str("Name", "X")
      .Enum("DataType", "dtInt32")
      .Str("SourceDataTypeName", "INTEGER")
      .End();
  TKdDsColumn x;
  KdDsTest_LoadBin(x, e.Bytes());
  EXPECT_EQ(x.SourceDataTypeName(), "INTEGER");
  EXPECT_EQ(x.Name(), "X");
  EXPECT_EQ(x.SourceName(), "X");  // left out: the name
  EXPECT_EQ(x.Caption(), "X");
  TKdDsBinExpect both;
  // This file stores no Name. SourceDirectory is read after SourceDataTypeName and overrides it,
  // so the result is "B".
  both.Begin("Column").Str("SourceDataTypeName", "A").Str("SourceDirectory", "B").End();
  TKdDsColumn y;
  KdDsTest_LoadBin(y, both.Bytes());
  EXPECT_EQ(y.SourceDataTypeName(), "B");
  EXPECT_EQ(y.Name(), "Column");  // kept its class-derived name

  // A double column stored with precision 0 stays 0.
  TKdDsBinExpect dbl;
  // Only DataType is stored.
  dbl.Begin("Column").Enum("DataType", "dtDouble").End();
  TKdDsColumn z;
  KdDsTest_LoadBin(z, dbl.Bytes());
  EXPECT_EQ(z.DataType(), dtDouble);
  EXPECT_EQ(z.Precision(), 0);
  // With nothing stored, the source precision and source data type follow the column's own
  // precision and data type.
  EXPECT_EQ(z.SourcePrecision(), 0);
  EXPECT_EQ(z.SourceDataType(), dtDouble);
}

TEST(DsTree, StreamVersionsDecideSomeProperties) {
  TKdDsManager m;
  m.SetStrsTrim2Len(true);
  m.SetCheckReadOnly(false);
  TKdDsTable* t = m.Tables()->AddTable("T");
  TKdDsColumn* c = t->Columns()->AddColumn("C", dtInt32);
  c->SetOriginTabName("TAB");

  // The second argument is the stream version. Version 7 writes both flags, version 6 drops
  // StrsTrim2Len, and version 5 drops CheckReadOnly as well.
  const QString v7 = KdDsTest_Record(m, 7).join('|');
  EXPECT_TRUE(v7.contains("StrsTrim2Len=True"));
  EXPECT_TRUE(v7.contains("CheckReadOnly=False"));
  // OriginTabName and OriginColName are written on consecutive lines.
  EXPECT_TRUE(v7.contains("OriginTabName='TAB'|          OriginColName='C'"));
  const QString v6 = KdDsTest_Record(m, 6).join('|');
  EXPECT_FALSE(v6.contains("StrsTrim2Len"));
  EXPECT_TRUE(v6.contains("CheckReadOnly=False"));
  const QString v5 = KdDsTest_Record(m, 5).join('|');
  EXPECT_FALSE(v5.contains("StrsTrim2Len"));
  EXPECT_FALSE(v5.contains("CheckReadOnly"));
  // At stream version 1 a column writes OriginName, holding the column origin name, instead of the
  // OriginTabName/OriginColName pair.
  const QString v1 = KdDsTest_Record(*c, 1).join('|');
  EXPECT_TRUE(v1.contains("OriginName='C'"));
  EXPECT_FALSE(v1.contains("OriginTabName"));

  // Files of those versions load with the defaults.
  TKdDsManager old;
  // Properties left out by version 5 take their defaults: StrsTrim2Len false and CheckReadOnly
  // true. The table's StrsTrim2Len also stays false.
  KdDsTest_LoadBin(old, KdDsTest_SaveBin(m, 5));
  EXPECT_FALSE(old.StrsTrim2Len());
  EXPECT_TRUE(old.CheckReadOnly());
  EXPECT_FALSE(old.Tables()->Table(0)->StrsTrim2Len());
  TKdDsColumn v1col;
  // The version-1 OriginName is read back into OriginColName, and OriginTabName stays empty.
  KdDsTest_LoadBin(v1col, KdDsTest_SaveBin(*c, 1));
  EXPECT_EQ(v1col.OriginTabName(), "");
  EXPECT_EQ(v1col.OriginColName(), "C");
  EXPECT_EQ(v1col.DataType(), dtInt32);
}

TEST(DsTree, StoreItemsLeaveOutMetaDataOrDelta) {
  TKdDsRecordedTable r = RecordedWithOneReading();
  // Without siMeta, the manager's and table's properties, column, constraint, view and relation
  // lists all go. The table Name stays so the rows can be matched to their table.
  const QString noMeta = KdDsTest_Record(*r.Manager, 7, {siData, siDelta}).join('|');
  EXPECT_EQ(noMeta,
            "[Manager]|  [TableList]|    [Table]|      Name='KdMemTable'|      [TableRowList]|"
            "        [Row]|          RowID=1|          RowState=rsUnchanged|"
            "          RowPriorState=rsInserted|          [Original]|"
            "            #0 RecId:dtInt32=01000000|            #1 DT:dtDateTime=0000a182b3decc42|"
            "            #2 Y:dtDouble=0000000000000440|            #3 ModeS:dtInt32=01000000|"
            "            #4 iUnit:dtInt32=02000000|            #5 Tamb:dtDouble=0000000000803540|"
            "            #6 RH:dtDouble=0000000000804640|            #7 ModeT:dtInt32=01000000|"
            "  [UpdatesJournal]|    SavePoint=1");
  // Without siData the rows go but the updates journal stays; without siDelta the reverse holds.
  const QString noData = KdDsTest_Record(*r.Manager, 7, {siMeta, siDelta}).join('|');
  EXPECT_FALSE(noData.contains("TableRowList"));
  EXPECT_TRUE(noData.contains("[UpdatesJournal]"));
  const QString noDelta = KdDsTest_Record(*r.Manager, 7, {siMeta, siData}).join('|');
  EXPECT_FALSE(noDelta.contains("UpdatesJournal"));
  EXPECT_TRUE(noDelta.contains("[TableRowList]"));

  // Reading with the same items gives back what was stored.
  TKdDsManager m;
  // Saved and loaded with meta and delta only: the columns come back (8) and no rows do. The
  // change number is the journal's SavePoint of 1.
  KdDsTest_LoadBin(m, KdDsTest_SaveBin(*r.Manager, -1, {siMeta, siDelta}), {siMeta, siDelta});
  EXPECT_EQ(m.Tables()->Table(0)->RowCount(), 0);
  EXPECT_EQ(m.Tables()->Table(0)->Columns()->Count(), 8);
  EXPECT_EQ(m.Updates()->ChangeNumber(), 1u);
}

TEST(DsTree, NamedListsMergeByNameAndClass) {
  TKdDsManager file;
  TKdDsTable* ft = file.Tables()->AddTable("T");
  // The file's caption must overwrite the existing column's "old caption" when the two merge.
  ft->Columns()->AddColumn("A", dtInt32)->SetCaption("new caption");
  ft->Columns()->AddColumn("B", dtWideString);
  ft->Columns()->Add(new TKdDsColumn);  // kept "Column": always a new item
  // Checked after the merge to show the file's table properties are applied to the existing table
  // object.
  ft->SetLocale(1031);
  const QByteArray bytes = KdDsTest_SaveBin(file);

  TKdDsManager m;
  TKdDsTable* t = m.Tables()->AddTable("t");  // found without regard to case
  TKdDsColumn* a = t->Columns()->AddColumn("a", dtInt32);
  a->SetCaption("old caption");
  // An unnamed local column, kept where it is during the merge.
  t->Columns()->Add(new TKdDsColumn);
  // The load merges into m. Table "T" matches "t" and the same object is kept, now renamed. Column
  // "A" matches "a" and is updated in place.
  KdDsTest_LoadBin(m, bytes);
  ASSERT_EQ(m.Tables()->Count(), 1);
  EXPECT_EQ(m.Tables()->Table(0), t);
  EXPECT_EQ(t->Name(), "T");
  EXPECT_EQ(t->Locale(), 1031u);
  // Four columns: a (updated) at 0, m's own unnamed column at 1, B appended at 2, and the file's
  // unnamed column appended at 3 rather than merged.
  ASSERT_EQ(t->Columns()->Count(), 4);
  EXPECT_EQ(t->Columns()->Column(0), a);
  EXPECT_EQ(a->Name(), "A");
  EXPECT_EQ(a->Caption(), "new caption");
  EXPECT_EQ(t->Columns()->Column(2)->Name(), "B");
  EXPECT_EQ(t->Columns()->Column(3)->Name(), "Column");

  // Merging over a table whose rows forbid a type change fails with the model's error.
  TKdDsManager withRows;
  TKdDsTable* wt = withRows.Tables()->AddTable("T");
  wt->Columns()->AddColumn("B", dtInt32);
  // One row exists, and column B is dtInt32 here but dtWideString in the file. Merging B must
  // change its type, which the table refuses.
  wt->AddRow(wt->NewRow());
  EXPECT_EQ(KdErrorOf([&] { KdDsTest_LoadBin(withRows, bytes); }),
            "[KxData][Ds]-35. Cannot change column [B] data type");

  // A table merged at another position than the file's is refused.
  TKdDsManager shifted;
  // "T" sits at index 1 while the file stores TabID=0 for it. That mismatch makes reading TabID
  // fail.
  shifted.Tables()->AddTable("Other");
  shifted.Tables()->AddTable("T");
  EXPECT_EQ(KdErrorOf([&] { KdDsTest_LoadBin(shifted, bytes); }),
            "[KxData][Std]-711. Cannot read [TabID] property");
}

TEST(DsTree, LoadErrorsAreStorageErrors) {
  // An unregistered class inside a list.
  TKdDsBinExpect unknown;
  // The class name is looked up in the storage registry before anything else and is unknown there.
  unknown.Begin("ColumnList").Begin("Gadget").End().End();
  TKdDsColumnList list;
  EXPECT_EQ(KdErrorOf([&] { KdDsTest_LoadBin(list, unknown.Bytes()); }),
            "[KxData][Std]-715. Class [Gadget] is not registered");
  // A registered class that is no item of that list.
  TKdDsBinExpect wrong;
  // NamedObject is registered but is not accepted as an item of a column list.
  wrong.Begin("ColumnList").Begin("NamedObject").Str("Name", "N").End().End();
  EXPECT_EQ(KdErrorOf([&] { KdDsTest_LoadBin(list, wrong.Bytes()); }),
            "[KxData][Std]-712. Cannot read [NamedObject] object");
  TKdDsBinExpect row;
  // A plain TKdDsList also refuses Row items.
  row.Begin("List").Begin("Row").End().End();
  TKdDsList plain;
  EXPECT_EQ(KdErrorOf([&] { KdDsTest_LoadBin(plain, row.Bytes()); }),
            "[KxData][Std]-712. Cannot read [Row] object");
  // The wrong object where a manager is expected.
  TKdDsManager m;
  // The file's top object is a ColumnList, but a Manager is being loaded.
  EXPECT_EQ(KdErrorOf([&] { KdDsTest_LoadBin(m, unknown.Bytes()); }),
            "[KxData][Std]-712. Cannot read [Manager] object");
  // An enumeration ordinal that names no value (stream version 2 stores ordinals).
  QByteArray v2 = TKdDsBinExpect(2).Begin("Column").Int("DataType", 77).End().Bytes();
  TKdDsColumn c;
  EXPECT_EQ(KdErrorOf([&] { KdDsTest_LoadBin(c, v2); }),
            "[KxData][Std]-711. Cannot read [DataType] property");
}

TEST(DsTree, ConstraintEnforcementReturnsWhenTheWholeTreeIsRead) {
  TKdDsManager m;
  TKdDsTable* t = m.Tables()->AddTable("T");
  TKdDsTable* u = m.Tables()->AddTable("U");
  // Only U stores EnforceConstraints=False. T's constraint list keeps the default and writes
  // nothing but its header.
  u->SetEnforceConstraints(false);
  EXPECT_EQ(KdDsTest_Record(*t->Constraints()), QStringList{"[ConstraintList]"});
  const QByteArray bytes = KdDsTest_SaveBin(m);

  TKdDsManager loaded;
  KdDsTest_LoadBin(loaded, bytes);
  // T's enforcement is switched back on once the whole manager is read; U stays off as stored.
  EXPECT_TRUE(loaded.Tables()->Table(0)->EnforceConstraints());
  EXPECT_FALSE(loaded.Tables()->Table(1)->EnforceConstraints());

  // Read on its own, the list switches enforcement on at the end of its own load.
  TKdDsConstraintList list;
  // Loaded on its own, the list is the outermost object and switches Enforce on at the end of its
  // own load.
  KdDsTest_LoadBin(list, KdDsTest_SaveBin(*t->Constraints()));
  EXPECT_TRUE(list.Enforce());
}
