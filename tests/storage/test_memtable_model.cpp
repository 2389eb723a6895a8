// Manager, tables, columns and named lists: initial values, setter side effects, names, errors.
#include <gtest/gtest.h>

#include "KdDsTestFixture.h"

namespace {

// Runs f and returns the message of the EKdException it throws (empty when none).
template <class F>
QString KdErrorOf(F f, int* code = nullptr) {
  // f runs inside the try so only EKdException is caught; any other exception leaves the helper
  // and fails the test by itself, and a normal return yields an empty string, which callers
  // compare with "" to assert that no error was raised.
  try {
    f();
  } catch (const EKdException& e) {
    // The code is written only when an exception was caught, so after a call that succeeds the
    // caller's variable keeps whatever it held before.
    if (code) *code = e.KdCode();
    return e.Message();
  }
  return QString();
}

}  // namespace

// The cases show the rule: a leading "TKdDs", matched without regard to case as "tkdds" shows, is
// dropped only when something follows it beyond two characters, so "TKdDsAb" (7 characters) stays
// whole while "TKdDsAbc" (8) gives "Abc"; a name without that prefix is kept as it is.
TEST(DsModel, DefaultNamesComeFromClassNames) {
  EXPECT_EQ(TKdDsNamedObject::DefaultNameOf("TKdDsColumn"), "Column");
  EXPECT_EQ(TKdDsNamedObject::DefaultNameOf("tkddsUniqueConstraint"), "UniqueConstraint");
  EXPECT_EQ(TKdDsNamedObject::DefaultNameOf("TKdDsAb"), "TKdDsAb");  // not longer than 7
  EXPECT_EQ(TKdDsNamedObject::DefaultNameOf("TKdDsAbc"), "Abc");
  EXPECT_EQ(TKdDsNamedObject::DefaultNameOf("TFooBarBaz"), "TFooBarBaz");

  TKdDsManager m;
  TKdDsTable t;
  TKdDsColumn c;
  EXPECT_EQ(m.Name(), "Manager");
  EXPECT_EQ(t.Name(), "Table");
  EXPECT_EQ(t.SourceName(), "Table");
  EXPECT_EQ(c.Name(), "Column");
  EXPECT_EQ(c.SourceName(), "Column");
  // With a null argument the streaming name is the class-derived name, shown for the manager and
  // for each of the three lists a table owns.
  EXPECT_EQ(m.StreamingName(nullptr), "Manager");
  EXPECT_EQ(t.Columns()->StreamingName(nullptr), "ColumnList");
  EXPECT_EQ(t.Rows()->StreamingName(nullptr), "TableRowList");
  EXPECT_EQ(t.OwnUpdates()->StreamingName(nullptr), "UpdatesJournal");
}

// The manager and a table start with opposite UpdatesRegistry values (false and true); the
// manager-table test below relies on this inverse relation.
TEST(DsModel, InitialValues) {
  TKdDsManager m;
  EXPECT_TRUE(m.CaseSensitive());
  EXPECT_TRUE(m.EnforceConstraints());
  EXPECT_EQ(m.Locale(), 1024u);
  EXPECT_FALSE(m.UpdatesRegistry());
  EXPECT_FALSE(m.Round2Scale());
  EXPECT_FALSE(m.StrsTrim2Len());
  EXPECT_TRUE(m.CheckNotNull());
  EXPECT_TRUE(m.CheckReadOnly());

  TKdDsTable t;
  EXPECT_TRUE(t.UpdatesRegistry());
  EXPECT_EQ(t.Locale(), 1024u);
  EXPECT_TRUE(t.CaseSensitive());
  EXPECT_FALSE(t.Nested());
  EXPECT_TRUE(t.CheckNotNull());
  EXPECT_TRUE(t.CheckReadOnly());
  EXPECT_EQ(t.MinimumCapacity(), 0);
  EXPECT_TRUE(t.EnforceConstraints());
  // A new column list holds an inline data size of 1000, which text columns added to it take as
  // their size in the next test.
  EXPECT_EQ(t.Columns()->InlineDataSize(), 1000);

  TKdDsColumn c;
  // AllowNull appears both as an attribute and as an option, and the options also start with
  // InUpdate and InWhere.
  EXPECT_EQ(c.Attributes(), (TKdDataAttributes{caAllowNull}));
  EXPECT_EQ(c.Options(), (TKdDataOptions{coAllowNull, coInUpdate, coInWhere}));
  EXPECT_EQ(c.AutoIncrementSeed(), 1);
  EXPECT_EQ(c.AutoIncrementStep(), 1);
  EXPECT_EQ(c.DataType(), dtUnknown);
  EXPECT_EQ(c.Size(), 0u);
  EXPECT_EQ(c.Caption(), "Column");  // the name while no caption is set
}

// Every case begins from a fresh column carrying Searchable, AllowNull and BlobData, so each row
// of the table shows what SetDataType clears: Searchable goes for the blob kinds and row
// references, BlobData stays only for dtBlob, dtHBFile and dtWideMemo, and AllowNull always
// survives.
TEST(DsModel, SettingTheDataTypeResetsSizePrecisionAndAttributes) {
  struct TCase {
    TKdDataType Type;
    qint32 Precision;
    quint32 SizeInList;
    bool Searchable;
    bool BlobData;
  };
  const TCase cases[] = {
      {dtInt32, 0, 0, true, false},         {dtSingle, 8, 0, true, false},
      {dtDouble, 16, 0, true, false},       {dtExtended, 20, 0, true, false},
      {dtCurrency, 20, 0, true, false},     {dtBCD, 64, 0, true, false},
      {dtFmtBCD, 64, 0, true, false},       {dtAnsiString, 0, 1000, true, false},
      {dtWideString, 0, 1000, true, false}, {dtByteString, 0, 1000, true, false},
      {dtBlob, 0, 0, false, true},          {dtHBFile, 0, 0, false, true},
      {dtWideMemo, 0, 0, false, true},      {dtRowRef, 0, 0, false, false},
      {dtParentRowRef, 0, 0, false, false}, {dtGUID, 0, 0, true, false},
  };
  for (const TCase& k : cases) {
    // Labels any failure inside the loop with the enum name of the type being checked.
    SCOPED_TRACE(KdEnum_GetName(TypeInfo_TKdDataType, k.Type).toStdString());
    TKdDsTable t;
    TKdDsColumn* c = t.Columns()->AddColumn("c", dtUnknown);
    c->SetAttributes({caSearchable, caAllowNull, caBlobData});
    c->SetDataType(k.Type);
    EXPECT_EQ(c->Precision(), k.Precision);
    EXPECT_EQ(c->Size(), k.SizeInList);
    EXPECT_EQ(c->Attributes().Contains(caSearchable), k.Searchable);
    EXPECT_EQ(c->Attributes().Contains(caBlobData), k.BlobData);
    EXPECT_TRUE(c->Attributes().Contains(caAllowNull));
  }
  // Text sizes: 50 outside any list, the maximum with an inline size of 0.
  TKdDsColumn loose;
  // A text column outside any list gets size 50, since there is no inline size to take.
  loose.SetDataType(dtWideString);
  EXPECT_EQ(loose.Size(), 50u);
  TKdDsTable t;
  // With an inline size of 0 the list gives text columns 2147483647, the largest qint32.
  t.Columns()->SetInlineDataSize(0);
  EXPECT_EQ(t.Columns()->AddColumn("s", dtAnsiString)->Size(), 2147483647u);
}

// A source value follows its counterpart only while the two are equal; here both precisions start
// out equal, so dtDouble sets 16 on each, and later precision and scale changes carry over too.
TEST(DsModel, SourceValuesFollowWhileTheyAreEqual) {
  TKdDsColumn c;
  c.SetDataType(dtDouble);
  EXPECT_EQ(c.SourceDataType(), dtDouble);
  EXPECT_EQ(c.SourcePrecision(), 16);
  c.SetPrecision(0);  // a stored 0 replaces what the type set, and the source follows
  EXPECT_EQ(c.Precision(), 0);
  EXPECT_EQ(c.SourcePrecision(), 0);
  c.SetScale(3);
  EXPECT_EQ(c.SourceScale(), 3);

  // Source precision 7 and source type dtExtended now differ from the column's 16 and dtDouble, so
  // switching to dtSingle moves the precision to 8 while both source values stay.
  c.SetSourcePrecision(7);
  c.SetSourceDataType(dtExtended);
  c.SetDataType(dtSingle);
  EXPECT_EQ(c.Precision(), 8);
  EXPECT_EQ(c.SourcePrecision(), 7);          // differed, stays
  EXPECT_EQ(c.SourceDataType(), dtExtended);  // differed, stays
  c.SetPrecision(9);
  EXPECT_EQ(c.SourcePrecision(), 7);

  // dtSingle has size 0, equal to the source size 0, so dtWideString's 50 reaches the source size,
  // and SetSize(80) follows in turn.
  c.SetSourceSize(0);
  c.SetDataType(dtWideString);  // size 0 -> 50, source size 0 was equal and follows
  EXPECT_EQ(c.SourceSize(), 50u);
  c.SetSize(80);
  EXPECT_EQ(c.SourceSize(), 80u);
}

// A type that cannot count is replaced with dtUInt32 when auto-increment is switched on; of the
// types tried, dtDouble and dtFmtBCD keep the flag and dtCurrency clears it.
TEST(DsModel, AutoIncrementAndDataTypeAffectEachOther) {
  TKdDsColumn c;
  c.SetDataType(dtWideString);
  c.SetAutoIncrement(true);
  EXPECT_EQ(c.DataType(), dtUInt32);  // a type that cannot count becomes dtUInt32
  EXPECT_TRUE(c.AutoIncrement());
  c.SetDataType(dtDouble);
  EXPECT_TRUE(c.AutoIncrement());
  c.SetDataType(dtFmtBCD);
  EXPECT_TRUE(c.AutoIncrement());
  c.SetDataType(dtCurrency);
  EXPECT_FALSE(c.AutoIncrement());
}

// AddColumn names the column "A" over the default "Column", and the source name, equal to the old
// name, follows; a source or origin name that differs from the old name is left alone.
TEST(DsModel, RenamingCarriesSourceAndOriginNamesOfColumnsOnly) {
  TKdDsTable t;
  TKdDsColumn* c = t.Columns()->AddColumn("A", dtInt32);
  EXPECT_EQ(c->SourceName(), "A");  // followed the rename from "Column"
  c->SetOriginColName("A");
  c->SetName("B");
  EXPECT_EQ(c->SourceName(), "B");
  EXPECT_EQ(c->OriginColName(), "B");
  EXPECT_EQ(c->PrevName(), "A");
  c->SetSourceName("src");
  c->SetOriginColName("orig");
  c->SetName("C");
  EXPECT_EQ(c->SourceName(), "src");
  EXPECT_EQ(c->OriginColName(), "orig");

  // The carrying rule applies to columns only: renaming a table leaves its source name "Table".
  t.SetName("T1");
  EXPECT_EQ(t.SourceName(), "Table");  // other objects keep their source name
}

// Both lookup and the duplicate check ignore case: "alpha" clashes with "Alpha" and raises code 1,
// and the rejected rename leaves the name "Beta".
TEST(DsModel, NamedListsFindCaseInsensitivelyAndRefuseTakenNames) {
  TKdDsTable t;
  TKdDsColumn* a = t.Columns()->AddColumn("Alpha", dtInt32);
  TKdDsColumn* b = t.Columns()->AddColumn("Beta", dtInt32);
  EXPECT_EQ(t.Columns()->FindColumn("ALPHA"), a);
  EXPECT_EQ(t.Columns()->IndexOfName("beta"), 1);
  EXPECT_EQ(t.Columns()->FindColumn("Gamma"), nullptr);

  int code = 0;
  EXPECT_EQ(KdErrorOf([&] { b->SetName("alpha"); }, &code),
            "[KxData][Ds]-1. Name [alpha] is duplicated in the list");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(b->Name(), "Beta");
  EXPECT_EQ(KdErrorOf([&] { t.Columns()->AddColumn("BETA", dtInt32); }),
            "[KxData][Ds]-1. Name [BETA] is duplicated in the list");
  // The clash check skips the object being renamed, so changing only the case of its own name
  // succeeds.
  a->SetName("ALPHA");  // a change of case of its own name is no clash
  EXPECT_EQ(t.Columns()->FindColumn("alpha"), a);
  EXPECT_EQ(KdErrorOf([&] { t.Columns()->ColumnByName("Gamma"); }, &code),
            "[KxData][Ds]-2. Object [Gamma] is not found");
  EXPECT_EQ(code, 2);

  // Objects that kept their class-derived name may share it; the first one is found.
  auto* c1 = new TKdDsColumn;
  // The two columns keep the default name "Column", which the duplicate check lets them share.
  auto* c2 = new TKdDsColumn;
  t.Columns()->Add(c1);
  t.Columns()->Add(c2);
  EXPECT_EQ(t.Columns()->FindColumn("Column"), c1);
  t.Columns()->Delete(t.Columns()->IndexOf(c1));
  EXPECT_EQ(t.Columns()->FindColumn("Column"), c2);
  // Indexes were Alpha 0, Beta 1, c1 2 and c2 3; deleting c1 shifts c2 down to 2.
  EXPECT_EQ(c2->Index(), 2);
}

// Add throws std::invalid_argument for an item of the wrong kind, and AcceptsItem refuses a row
// for a plain list and for another table's row list; only the row list of the table that made the
// row accepts it.
TEST(DsModel, ListsTakeOnlyTheirKindOfItem) {
  TKdDsTable t;
  TKdDsTable other;
  auto stray = std::make_unique<TKdDsTable>();
  EXPECT_THROW(t.Columns()->Add(stray.get()), std::invalid_argument);
  TKdDsList plain;
  TKdDsRow* row = t.NewRow();
  EXPECT_FALSE(plain.AcceptsItem(row));
  EXPECT_FALSE(other.Rows()->AcceptsItem(row));
  EXPECT_TRUE(t.Rows()->AcceptsItem(row));
  // The row was never added to a table, so the test frees it itself.
  delete row;
}

// While the table holds a row, a real type change raises code 35 and keeps dtInt32; setting the
// same type, or an auto-increment value that is already set, raises nothing.
TEST(DsModel, DataTypeCannotChangeWhileTheTableHoldsRows) {
  TKdDsTable t;
  TKdDsColumn* c = t.Columns()->AddColumn("X", dtInt32);
  t.AddRow(t.NewRow());
  int code = 0;
  EXPECT_EQ(KdErrorOf([&] { c->SetDataType(dtDouble); }, &code),
            "[KxData][Ds]-35. Cannot change column [X] data type");
  EXPECT_EQ(code, 35);
  EXPECT_EQ(c->DataType(), dtInt32);
  c->SetDataType(dtInt32);  // the same type is no change
  EXPECT_EQ(KdErrorOf([&] { c->SetAutoIncrement(false); }), "");
  t.ClearRows();
  c->SetDataType(dtDouble);
  EXPECT_EQ(c->DataType(), dtDouble);
}

// A table's registry flag is the inverse of the manager's: with the manager off, each table uses
// its own journal; with it on, Updates() returns the manager's journal, and tables added later
// take the current state.
TEST(DsModel, ManagerSettingsReachItsTables) {
  TKdDsManager m;
  TKdDsTable* t1 = m.Tables()->AddTable("T1");
  EXPECT_TRUE(t1->UpdatesRegistry());  // the opposite of the manager's
  EXPECT_EQ(t1->Manager(), &m);
  EXPECT_EQ(t1->Updates(), t1->OwnUpdates());
  m.SetUpdatesRegistry(true);
  EXPECT_FALSE(t1->UpdatesRegistry());
  EXPECT_EQ(t1->Updates(), m.Updates());
  TKdDsTable* t2 = m.Tables()->AddTable("T2");
  EXPECT_FALSE(t2->UpdatesRegistry());
  m.SetUpdatesRegistry(false);
  EXPECT_TRUE(t1->UpdatesRegistry());
  EXPECT_EQ(t1->Updates(), t1->OwnUpdates());

  // Changed values reach every table; values a table set itself stay until the next change.
  t2->SetCheckNotNull(false);
  // The manager passes a setting to its tables only when its own value changes, so t2's false
  // survives this call and is overwritten only by the false-then-true toggle.
  m.SetCheckNotNull(true);  // unchanged: nothing happens
  EXPECT_FALSE(t2->CheckNotNull());
  m.SetCheckNotNull(false);
  m.SetCheckNotNull(true);
  EXPECT_TRUE(t2->CheckNotNull());
  m.SetCaseSensitive(false);
  m.SetLocale(1031);
  m.SetEnforceConstraints(false);
  m.SetRound2Scale(true);
  m.SetStrsTrim2Len(true);
  m.SetCheckReadOnly(false);
  for (TKdDsTable* t : {t1, t2}) {
    EXPECT_FALSE(t->CaseSensitive());
    EXPECT_EQ(t->Locale(), 1031u);
    EXPECT_FALSE(t->EnforceConstraints());
    EXPECT_TRUE(t->Round2Scale());
    EXPECT_TRUE(t->StrsTrim2Len());
    EXPECT_FALSE(t->CheckReadOnly());
  }
  // Deleting the first table moves t2 from index 1 to 0.
  EXPECT_EQ(t2->Index(), 1);
  m.Tables()->Delete(0);
  EXPECT_EQ(t2->Index(), 0);
}

// An inserted row that has not been merged blocks the switch with code 29, naming the manager by
// its default name; once AcceptChanges empties the journal the switch goes through.
TEST(DsModel, UpdatesRegistryCannotSwitchWhileChangesArePending) {
  TKdDsManager m;
  TKdDsTable* t = m.Tables()->AddTable("T");
  t->Columns()->AddColumn("A", dtInt32);
  t->AddRow(t->NewRow());
  int code = 0;
  EXPECT_EQ(KdErrorOf([&] { m.SetUpdatesRegistry(true); }, &code),
            "[KxData][Ds]-29. Cannot change updates registry for Ds manager [Manager]");
  EXPECT_EQ(code, 29);
  EXPECT_FALSE(m.UpdatesRegistry());
  t->AcceptChanges();
  m.SetUpdatesRegistry(true);
  EXPECT_TRUE(m.UpdatesRegistry());
}

// Attributes() holds what was stored, caAutoInc included, while the Actual* accessors report what
// the table's metadata yields.
TEST(DsModel, MetadataHookGivesTheActualValues) {
  TKdDsRecordedTable r = KdDsTest_MakeRecordedTable();
  TKdDsColumnList* cols = r.Table->Columns();
  TKdDsColumn* recId = cols->ColumnByName("RecId");
  EXPECT_TRUE(recId->Attributes().Contains(caAutoInc));
  EXPECT_EQ(recId->ActualAttributes(), (TKdDataAttributes{caSearchable, caAllowNull}));
  EXPECT_EQ(recId->ActualOptions(), (TKdDataOptions{coAllowNull, coInUpdate, coInWhere}));
  EXPECT_EQ(recId->ActualCaption(), "RecId");
  EXPECT_EQ(cols->ColumnByName("DT")->ActualCaption(), "Date Time");
  EXPECT_EQ(cols->ColumnByName("Tamb")->ActualCaption(), "Temp");
  EXPECT_EQ(recId->ActualOriginColName(), "RecId");

  // The hook's rules one by one.
  TKdDsFieldMetadata f;
  f.FieldName = "A";
  // The callback captures current by reference, so each Actual* call sees the present state of f,
  // or null, without installing the hook again.
  const TKdDsFieldMetadata* current = &f;
  TKdDsTable t;
  TKdDsColumn* a = t.Columns()->AddColumn("A", dtInt32);
  t.SetMetadataCallback(std::make_shared<TKdDsTableMetadataCallback>(
      [&current](const TKdDsColumn&) { return current; }));
  // Only coUnique is stored; the expected set below shows Required dropping AllowNull, ReadOnly
  // adding coReadOnly, InUpdate false dropping coInUpdate, InKey adding coInKey and
  // AutoGenerateValue adding coAfterInsChanged, while coInWhere appears though it was not stored.
  a->SetOptions({coUnique});
  f.Required = true;
  f.ReadOnly = true;
  f.InUpdate = false;
  f.InKey = true;
  f.AutoGenerateValue = true;
  EXPECT_EQ(a->ActualOptions(),
            (TKdDataOptions{coUnique, coReadOnly, coInWhere, coInKey, coAfterInsChanged}));
  f.AutoIncValue = true;
  // AutoIncValue yields caAutoInc without caDefault, and caDefault comes from DefaultValue once
  // AutoIncValue is false.
  EXPECT_TRUE(a->ActualAttributes().Contains(caAutoInc));
  EXPECT_FALSE(a->ActualAttributes().Contains(caDefault));
  f.AutoIncValue = false;
  f.DefaultValue = true;
  EXPECT_TRUE(a->ActualAttributes().Contains(caDefault));
  // A display label equal to the field name gives no caption of its own, so the caption falls back
  // to the name.
  f.DisplayLabel = "A";  // equal to the field name: no caption of its own
  EXPECT_EQ(a->ActualCaption(), "A");
  f.Origin = "T.A";
  EXPECT_EQ(a->ActualOriginColName(), "T.A");
  f.UpdateGenerator = "GEN_UPD";
  EXPECT_EQ(a->ActualGenerator(), "GEN_UPD");
  // With both generators set, the auto-increment generator takes precedence over the update
  // generator.
  f.AutoIncGenerator = "GEN_AI";
  EXPECT_EQ(a->ActualGenerator(), "GEN_AI");
  // Without a field object the stored options are kept and only AllowNull is added to them.
  current = nullptr;  // no field object: only AllowNull is set
  a->SetOptions({coReadOnly});
  EXPECT_EQ(a->ActualOptions(), (TKdDataOptions{coAllowNull, coReadOnly}));
}
