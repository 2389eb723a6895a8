// A data set's file persistence: saving and loading in both formats, the choice of format, the
// file name and the automatic persistence, and what failures leave behind.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <iterator>
#include <limits>

#include "KdDataSetTestFixture.h"
#include "KdDsTestFixture.h"
#include "KdDsViews.h"
#include "KdStorageTestSupport.h"
#include "uKdXMLStorage.h"

namespace {

// Every reading falls on the same day at 14:30, varied only by the second, so At(0) is stored in
// XML as DT="20121011143000".
TDateTime At(int ASecond) {
  return KxDate_Encode(2012, 10, 11) + KxTime_Encode(14, 30, ASecond, 0);
}

// The recorded-data table with readings, merged as the link keeps it.
std::unique_ptr<TKdMemTable> Recorded(int ACount) {
  auto t = KdTest_MakeRecordedMemTable();
  // Merging after each post turns every appended reading into an Unchanged row whose prior state
  // is Inserted, which is the row form the XML check below expects.
  t->AfterPost = [](TKdDataSet* ds) {
    if (ds->ChangeCount() > 0) ds->MergeChangeLog();
  };
  // The table must be active before readings can be added.
  t->CreateDataSet();
  // Row i gets Y = 23.4 + i and ModeT = i % 3; for i = 0 that is Y 23.4, ModeS 1, iUnit 1, Tamb
  // 21.5, RH 45.2 and ModeT 0. Tests later recover i from Y.
  for (int i = 0; i < ACount; ++i)
    KdTest_AddReading(*t, At(i), 23.4 + i, 1 + i % 2, 1 + i % 3, 21.5, 45.2, i % 3);
  return t;
}

QByteArray ReadFile(const QString& AName) {
  QFile f(AName);
  // A file that cannot be opened reads as an empty array, so comparing against it fails instead of
  // throwing.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& AName, const QByteArray& AData) {
  QFile f(AName);
  // A fatal assertion here returns only from this helper, not from the calling test.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(AData);
}

// Every record's stored values, in cursor order.
QStringList Records(TKdDataSet& ADataSet) {
  QStringList out;
  // Leaves the cursor at Eof; a NULL value becomes an empty string between the '|' separators.
  for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next()) {
    QStringList values;
    for (int i = 0; i < ADataSet.FieldCount(); ++i) values << ADataSet.Field(i)->Value().toString();
    out << values.join('|');
  }
  return out;
}

// Only exceptions of type E are caught; others propagate. When nothing is thrown, the marker text
// makes the caller's EXPECT_EQ fail visibly.
template <class E>
QString MessageOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const E& e) {
    return e.Message();
  }
  return QStringLiteral("(no error)");
}

class DsFile : public ::testing::Test {
 protected:
  QString Path(const QString& AName) const { return FDir.filePath(AName); }
  // Each test gets its own fresh directory, which is removed when the fixture is destroyed.
  QTemporaryDir FDir;
};

}  // namespace

TEST_F(DsFile, RecordIdsContinueAfterTheLargestLoadedOne) {
  auto t = Recorded(20);
  t->Last();  // RecId 20
  t->Delete();
  // With the change log merged, the deleted row is not stored at all, so 19 rows with RecIds 1 to
  // 19 are written.
  t->MergeChangeLog();
  t->SaveToFile(Path("ids.dat"), sfBinary);
  t->SaveToFile(Path("ids.xml"), sfXML);
  for (const char* name : {"ids.dat", "ids.xml"}) {
    SCOPED_TRACE(name);
    auto back = KdTest_MakeRecordedMemTable();
    back->LoadFromFile(Path(name));
    ASSERT_EQ(back->RecordCount(), 19);
    KdTest_AddReading(*back, At(30), 1, 1, 1, 1, 1, 1);
    // The next id follows the largest loaded RecId (19), so it is 20, reusing the id of the
    // deleted row.
    EXPECT_EQ(back->FieldByName("RecId")->Value().toInt(), 20);
  }
}

TEST_F(DsFile, BinaryAndXmlRoundTrips) {
  auto t = Recorded(20);
  // Captured before the saves, because Records moves the cursor.
  const QStringList records = Records(*t);
  t->SaveToFile(Path("run.dat"), sfBinary);
  t->SaveToFile(Path("run.xml"), sfXML);
  // "KDBS" is the signature that starts a binary storage.
  EXPECT_TRUE(ReadFile(Path("run.dat")).startsWith("KDBS"));
  EXPECT_TRUE(ReadFile(Path("run.xml"))
                  .startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Manager "));

  // Binary -> XML -> binary: the same tables.
  auto fromDat = KdTest_MakeRecordedMemTable();
  fromDat->LoadFromFile(Path("run.dat"));
  EXPECT_TRUE(fromDat->Active());
  EXPECT_EQ(Records(*fromDat), records);
  // sfAuto with an ".xml" name picks the XML writer.
  fromDat->SaveToFile(Path("again.xml"), sfAuto);
  auto fromXml = KdTest_MakeRecordedMemTable();
  fromXml->LoadFromFile(Path("again.xml"), sfAuto);
  EXPECT_EQ(Records(*fromXml), records);
  fromXml->SaveToFile(Path("again.dat"), sfBinary);
  // Byte equality in both formats shows that converting loses nothing and that writing is
  // repeatable.
  EXPECT_EQ(ReadFile(Path("again.dat")), ReadFile(Path("run.dat")));
  EXPECT_EQ(ReadFile(Path("again.xml")), ReadFile(Path("run.xml")));

  // The export's shape: no whitespace between elements, attributes in write order.
  const QString xml = QString::fromUtf8(ReadFile(Path("run.xml")));
  // The search starts at <Manager, so the "\r\n" after the XML declaration is not counted as
  // whitespace between elements.
  EXPECT_FALSE(xml.mid(xml.indexOf("<Manager")).contains(QRegularExpression(">\\s+<")));
  EXPECT_TRUE(xml.contains(
      "<Column Name=\"DT\" SourceID=\"2\" DataType=\"DateTime\" Searchable=\"True\" "
      "AllowNull=\"True\" Caption=\"Date Time\" OAllowNull=\"True\" OInUpdate=\"True\" "
      "OInWhere=\"True\" OriginColName=\"DT\"/>"));
  // Doubles are written with 18 significant digits, so 23.4 appears as 23.3999999999999986 and
  // 45.2 as 45.2000000000000028.
  EXPECT_TRUE(xml.contains(
      "<Row RowID=\"1\" RowState=\"Unchanged\" RowPriorState=\"Inserted\"><Original RecId=\"1\" "
      "DT=\"20121011143000\" Y=\"23.3999999999999986\" ModeS=\"1\" iUnit=\"1\" Tamb=\"21.5\" "
      "RH=\"45.2000000000000028\" ModeT=\"0\"/></Row>"));
  EXPECT_EQ(xml.count("<Row "), 20);
}

// A file may hold dates no calendar has (a NaN, 1e300 days, a day before the year 1), as a
// damaged or foreign writer leaves them: they load as NULL and the rest of their rows as
// stored, so the table shows, saves and exports to XML again. The calendar's own ends stay.
TEST_F(DsFile, ImpossibleDatesLoadAsNull) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    TDateTime stored;
    bool kept;
  } cases[] = {
      {"1e300", 1e300, false},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), false},
      {"minus infinity", -inf, false},
      {"the day before the year 1", KxDate_Encode(1, 1, 1) - 1, false},
      {"0001-01-01", KxDate_Encode(1, 1, 1), true},
      {"9999-12-31 12:00", KxDate_Encode(9999, 12, 31) + 0.5, true},
      {"an ordinary reading", At(6), true},
  };
  // There is one recorded row per case, so row r holds case r, and its Y of 23.4 + r identifies it
  // after a load.
  const int n = int(std::size(cases));
  auto t = Recorded(n);
  // Written below the data set, which would not take such values.
  TKdDsTable* table = t->Table();
  // The index of the DT column in the underlying table, used with the row-level setter.
  const int dt = table->Columns()->ColumnByName("DT")->Index();
  // Merged rows may hold an original version, a current one, or both; every version present gets
  // the odd value.
  for (int r = 0; r < n; ++r)
    for (const TKdDsRowVersion version : {rvOriginal, rvCurrent})
      if (table->Row(r)->HasVersion(version)) table->Row(r)->SetValue(dt, cases[r].stored, version);
  t->SaveToFile(Path("odd.dat"), sfBinary);

  const auto check = [&](const QString& AName) {
    SCOPED_TRACE(AName.toStdString());
    auto back = KdTest_MakeRecordedMemTable();
    back->LoadFromFile(Path(AName));
    ASSERT_EQ(back->RecordCount(), n);
    int seen = 0;
    for (back->First(); !back->Eof(); back->Next()) {
      // For example, Y 26.4 rounds to r = 3, the case of the day before the year 1. The order of
      // rows after a load is not relied on.
      const int r = qRound(back->FieldByName("Y")->AsFloat() - 23.4);
      ASSERT_TRUE(r >= 0 && r < n);
      ++seen;
      SCOPED_TRACE(cases[r].what);
      EXPECT_EQ(back->FieldByName("DT")->IsNull(), !cases[r].kept);
      if (cases[r].kept) {
        EXPECT_EQ(back->FieldByName("DT")->AsDateTime(), cases[r].stored);
      } else {
        // A NULL date shows as an empty string.
        EXPECT_TRUE(back->FieldByName("DT")->AsString().isEmpty());
      }
      EXPECT_EQ(back->FieldByName("ModeT")->AsInteger(), r % 3) << "the rest of the row stays";
    }
    // Guards against the loop visiting fewer rows than were stored.
    EXPECT_EQ(seen, n);
  };
  check("odd.dat");
  auto loaded = KdTest_MakeRecordedMemTable();
  // The loaded table, holding NULLs in place of the odd dates, must be able to save again in both
  // formats.
  loaded->LoadFromFile(Path("odd.dat"));
  ASSERT_NO_THROW(loaded->SaveToFile(Path("odd.xml"), sfXML));
  ASSERT_NO_THROW(loaded->SaveToFile(Path("again.dat"), sfBinary));
  check("odd.xml");
  check("again.dat");
}

TEST_F(DsFile, TheFormatFollowsTheExtensionOrTheCall) {
  auto t = Recorded(2);
  t->SaveToFile(Path("export.xml"), sfBinary);  // an explicit format ignores the extension
  EXPECT_TRUE(ReadFile(Path("export.xml")).startsWith("KDBS"));
  t->SaveToFile(Path("data.txt"));  // no storage takes ".txt": the default format, binary
  EXPECT_TRUE(ReadFile(Path("data.txt")).startsWith("KDBS"));
  // Matching the extension ignores case: ".DAT" gives binary here, and ".Xml" gives XML below.
  t->SaveToFile(Path("DATA.DAT"));
  EXPECT_TRUE(ReadFile(Path("DATA.DAT")).startsWith("KDBS"));
  t->SaveToFile(Path("Data.Xml"));
  EXPECT_TRUE(ReadFile(Path("Data.Xml")).startsWith("<?xml"));

  // Loading chooses by extension: the binary file named ".xml" goes to the XML reader and fails.
  auto other = KdTest_MakeRecordedMemTable();
  EXPECT_THROW(other->LoadFromFile(Path("export.xml")), EKdXMLError);
  // A failed load leaves the data set inactive.
  EXPECT_FALSE(other->Active());
  // A ".txt" name is read with the default binary reader.
  other->LoadFromFile(Path("data.txt"));
  EXPECT_EQ(other->RecordCount(), 2);

  // Streams have no name: sfAuto means the default format, binary.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadWrite);
  t->SaveToStream(&buffer);
  EXPECT_TRUE(bytes.startsWith("KDBS"));
  // Saving leaves the buffer positioned at its end, so it is rewound before reading.
  buffer.seek(0);
  auto fromStream = KdTest_MakeRecordedMemTable();
  fromStream->LoadFromStream(&buffer);
  EXPECT_EQ(Records(*fromStream), Records(*t));
  QByteArray xml;
  QBuffer xmlBuffer(&xml);
  xmlBuffer.open(QIODevice::ReadWrite);
  t->SaveToStream(&xmlBuffer, sfXML);
  EXPECT_TRUE(xml.startsWith("<?xml"));
}

TEST_F(DsFile, SavingPostsAPendingEdit) {
  auto t = Recorded(3);
  t->First();
  t->Edit();
  t->FieldByName("Y")->SetAsFloat(99.5);
  // The save posts the open edit first, so the file holds the new Y and the data set returns to
  // browse.
  t->SaveToFile(Path("edit.xml"));
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_TRUE(ReadFile(Path("edit.xml")).contains("Y=\"99.5\""));
  // Inserting too.
  t->Append();
  t->FieldByName("DT")->SetAsDateTime(At(50));
  // Posting the appended record makes it the fourth one.
  t->SaveToFile(Path("edit.xml"));
  EXPECT_EQ(t->RecordCount(), 4);
  // A closed data set's manager is written all the same.
  t->Close();
  // After Close the data is still written, and the file holds all four rows.
  t->SaveToFile(Path("closed.dat"));
  auto back = KdTest_MakeRecordedMemTable();
  back->LoadFromFile(Path("closed.dat"));
  EXPECT_EQ(back->RecordCount(), 4);
}

TEST_F(DsFile, FileNameAloneReadsAndWritesNothing) {
  auto t = KdTest_MakeRecordedMemTable();
  t->SetFileName(Path("settings.dat"));
  EXPECT_EQ(t->FileName(), Path("settings.dat"));
  EXPECT_EQ(t->ResourceOptions().PersistentFileName(), Path("settings.dat"));
  t->CreateDataSet();
  KdTest_AddReading(*t, At(1), 1, 1, 1, 20, 50, 0);
  t->Close();
  // Neither opening nor closing touches the named file.
  t->Open();
  t->Close();
  EXPECT_FALSE(QFile::exists(Path("settings.dat")));
  // Without the persistent option, neither check reports that a load or save would happen.
  EXPECT_FALSE(t->LoadFromFileAtOpen());
  EXPECT_FALSE(t->SaveToFileAtClose());
  // A load or save without a name uses it.
  t->SaveToFile();
  EXPECT_TRUE(QFile::exists(Path("settings.dat")));
  auto back = KdTest_MakeRecordedMemTable();
  back->SetFileName(Path("settings.dat"));
  back->LoadFromFile();
  EXPECT_EQ(back->RecordCount(), 1);
}

TEST_F(DsFile, PersistentDataSetsLoadAtOpenAndSaveAtClose) {
  const QString name = Path("auto.dat");
  auto t = KdTest_MakeRecordedMemTable();
  t->ResourceOptions().SetPersistent(true);
  t->SetFileName(name);
  EXPECT_FALSE(t->LoadFromFileAtOpen());  // no file yet
  t->CreateDataSet();
  EXPECT_TRUE(t->SaveToFileAtClose());  // the file does not exist
  KdTest_AddReading(*t, At(1), 1, 1, 1, 20, 50, 0);
  // The close of a persistent data set writes the file.
  t->Close();
  ASSERT_TRUE(QFile::exists(name));

  auto again = KdTest_MakeRecordedMemTable();
  again->ResourceOptions().SetPersistent(true);
  again->SetFileName(name);
  // The file now exists, so opening will load it.
  EXPECT_TRUE(again->LoadFromFileAtOpen());
  again->Open();
  EXPECT_EQ(again->RecordCount(), 1);
  EXPECT_FALSE(again->SaveToFileAtClose());  // nothing changed since the load
  WriteFile(name, "changed behind its back");
  // Nothing changed since the load, so the close leaves the outside bytes in place.
  again->Close();
  EXPECT_EQ(ReadFile(name), "changed behind its back");
  // The reopen loads the overwritten file and fails, leaving the data set closed.
  EXPECT_THROW(again->Open(), EKdException);  // the file is no storage now
  EXPECT_FALSE(again->Active());
}

TEST_F(DsFile, PersistentChangesAreSavedAtClose) {
  const QString name = Path("auto.xml");
  auto t = KdTest_MakeRecordedMemTable();
  t->ResourceOptions().SetPersistent(true);
  // With sfAuto as the default store format, the ".xml" name selects XML.
  t->ResourceOptions().SetDefaultStoreFormat(sfAuto);  // by the extension
  t->SetFileName(name);
  t->CreateDataSet();
  // An empty data set is still written when it closes.
  t->Close();
  EXPECT_TRUE(ReadFile(name).startsWith("<?xml"));
  t->Open();
  EXPECT_FALSE(t->SaveToFileAtClose());
  KdTest_AddReading(*t, At(2), 2, 1, 1, 20, 50, 0);
  EXPECT_TRUE(t->SaveToFileAtClose());
  t->Close();
  EXPECT_TRUE(ReadFile(name).contains("<Row "));
}

TEST_F(DsFile, AFileWithoutSignatureFailsWith710) {
  // These bytes do not start with the "KDBS" signature.
  WriteFile(Path("other.dat"), "PK\x03\x04 not a data file");
  auto t = Recorded(1);
  EXPECT_EQ(MessageOf<EKdException>([&] { t->LoadFromFile(Path("other.dat")); }),
            "[KxData][Std]-710. Invalid binary storage");
  EXPECT_FALSE(t->Active());
  // A missing file raises a different exception type from a file with a bad signature.
  EXPECT_THROW(t->LoadFromFile(Path("missing.dat")), EKdFileError);
  EXPECT_FALSE(t->Active());
  // Afterwards the data set starts over as usual.
  t->CreateDataSet();
  EXPECT_EQ(t->RecordCount(), 0);
  EXPECT_EQ(t->DsManager()->Tables()->Count(), 1);
}

TEST_F(DsFile, AFailedLoadLeavesTheDataSetClosed) {
  auto t = Recorded(3);
  t->SaveToFile(Path("good.xml"));
  QByteArray damaged = ReadFile(Path("good.xml"));
  // Changing RowID 2 to "x" makes the XML reader fail while converting that attribute to an
  // integer.
  damaged.replace("ModeT=\"0\"/></Row><Row RowID=\"2\"", "ModeT=\"0\"/></Row><Row RowID=\"x\"");
  WriteFile(Path("bad.xml"), damaged);
  auto u = KdTest_MakeRecordedMemTable();
  EXPECT_EQ(MessageOf<EKdConvertError>([&] { u->LoadFromFile(Path("bad.xml")); }),
            "'x' is not a valid integer value");
  EXPECT_FALSE(u->Active());
  u->LoadFromFile(Path("good.xml"));
  EXPECT_EQ(u->RecordCount(), 3);
  // The successful load gives one table, not one plus leftovers from the failed attempt.
  EXPECT_EQ(u->DsManager()->Tables()->Count(), 1);  // nothing of the failed load is merged in
}

TEST_F(DsFile, AFailedSaveKeepsTheEarlierFileAndTheData) {
  auto t = Recorded(2);
  t->SaveToFile(Path("keep.xml"));
  const QByteArray before = ReadFile(Path("keep.xml"));
  // The control character cannot be written to XML, so the XML save fails.
  t->FieldByName("DT")->SetDisplayLabel("bad\x01label");  // becomes the column's caption
  KdTest_AddReading(*t, At(9), 9, 1, 1, 20, 50, 0);
  EXPECT_THROW(t->SaveToFile(Path("keep.xml")), EKdXMLError);
  // The failed save does not overwrite the earlier file.
  EXPECT_EQ(ReadFile(Path("keep.xml")), before);
  EXPECT_TRUE(t->Active());
  // The reading added before the failed save is still in the data set.
  EXPECT_EQ(t->RecordCount(), 3);
  // A path into a missing folder raises a file error instead.
  EXPECT_THROW(t->SaveToFile(Path("no/such/folder/x.dat")), EKdFileError);
  t->FieldByName("DT")->SetDisplayLabel("Date Time");
  t->SaveToFile(Path("keep.xml"));
  // With the label restored, the save succeeds and the file now holds three rows.
  EXPECT_NE(ReadFile(Path("keep.xml")), before);
}

TEST_F(DsFile, FieldsComeFromTheFileWhenNoneAreDefined) {
  Recorded(3)->SaveToFile(Path("any.dat"));
  // No fields are defined, so the load builds them from the file's columns.
  TKdMemTable t;
  t.LoadFromFile(Path("any.dat"));
  ASSERT_EQ(t.FieldCount(), 8);
  EXPECT_EQ(t.Field(0)->FieldName(), "RecId");
  EXPECT_EQ(t.Field(0)->DataType(), ftInteger);  // files keep no auto-increment
  EXPECT_EQ(t.Field(1)->DataType(), ftDateTime);
  EXPECT_EQ(t.Field(1)->DisplayLabel(), "Date Time");
  EXPECT_EQ(t.RecordCount(), 3);
  t.SaveToFile(Path("copy.dat"));
  // The table built from the file writes back the same bytes.
  EXPECT_EQ(ReadFile(Path("copy.dat")), ReadFile(Path("any.dat")));
  t.Close();
  // The fields built from the file are dropped again on Close.
  EXPECT_EQ(t.FieldCount(), 0);
}

TEST_F(DsFile, FieldsMustFindTheirColumns) {
  Recorded(1)->SaveToFile(Path("rec.dat"));
  TKdMemTable missing;
  missing.setObjectName("M");
  missing.AddField("RecId", ftInteger);
  missing.AddField("Pressure", ftFloat);
  // The error message is prefixed with the object name "M".
  EXPECT_EQ(MessageOf<EKdDataSetError>([&] { missing.LoadFromFile(Path("rec.dat")); }),
            "M: Field 'Pressure' not found");
  EXPECT_FALSE(missing.Active());
  TKdMemTable mismatch;
  mismatch.AddField("Y", ftInteger);
  EXPECT_EQ(MessageOf<EKdDataSetError>([&] { mismatch.LoadFromFile(Path("rec.dat")); }),
            "Type mismatch for field 'Y', expecting: Int32 actual: Double");
  // A file whose manager holds no table.
  TKdDsManager empty;
  // The file holds a manager with no tables, which the data set rejects.
  WriteFile(Path("empty.dat"), KdDsTest_SaveBin(empty));
  auto t = KdTest_MakeRecordedMemTable();
  EXPECT_EQ(MessageOf<EKdDataSetError>([&] { t->LoadFromFile(Path("empty.dat")); }),
            "KdMemTable: The file holds no table");
}

TEST_F(DsFile, NumberingGoesOnAfterALoad) {
  Recorded(3)->SaveToFile(Path("n.dat"));
  auto t = KdTest_MakeRecordedMemTable();
  t->LoadFromFile(Path("n.dat"));
  KdTest_AddReading(*t, At(30), 1, 1, 1, 20, 50, 0);
  // Three rows were loaded, so numbering goes on at 4.
  EXPECT_EQ(t->FieldByName("RecId")->AsInteger(), 4);
  t->MergeChangeLog();
  // Stored again, the column has the same form as before: no auto-increment properties.
  t->SaveToFile(Path("n.xml"));
  const QByteArray xml = ReadFile(Path("n.xml"));
  EXPECT_TRUE(
      xml.contains("<Column Name=\"RecId\" SourceID=\"1\" DataType=\"Int32\" Searchable=\"True\" "
                   "AllowNull=\"True\" OAllowNull=\"True\" OInUpdate=\"True\" OInWhere=\"True\" "
                   "OriginColName=\"RecId\"/>"));
}

TEST_F(DsFile, WaitCursorUnlessSilent) {
  QStringList calls;
  // The hook is global to all data sets and captures the local list by reference.
  TKdDataSet::SetWaitCursorHook([&](bool on) { calls << (on ? "on" : "off"); });
  auto t = Recorded(1);
  t->SaveToFile(Path("w.dat"));
  EXPECT_TRUE(calls.isEmpty());  // the recorded-data table is silent
  t->ResourceOptions().SetSilentMode(false);
  t->SaveToFile(Path("w.dat"));
  EXPECT_EQ(calls, (QStringList{"on", "off"}));
  // It is reset here so that no later call reaches the list after it has gone out of scope.
  TKdDataSet::SetWaitCursorHook(nullptr);
}

// A file of several tables: the data set takes the first that is no relation's child, and keeps
// its constraints disabled while it is open, whatever the file says.
TEST_F(DsFile, ALoadTakesTheFirstRootTableWithItsConstraintsDisabled) {
  TKdDsManager m;
  // The child table is added first, so the first table in the file is one the data set must skip.
  TKdDsTable* child = m.Tables()->AddTable(QStringLiteral("Detail"));
  child->Columns()->AddColumn(QStringLiteral("Ref"), dtInt32);
  TKdDsRow* detail = child->NewRow();
  detail->SetValue(0, 5);
  child->AddRow(detail);
  TKdDsTable* parent = m.Tables()->AddTable(QStringLiteral("Parent"));
  parent->Columns()->AddColumn(QStringLiteral("P"), dtInt32);
  for (int v : {7, 8}) {
    TKdDsRow* row = parent->NewRow();
    row->SetValue(0, v);
    parent->AddRow(row);
  }
  auto* relation = new TKdDsRelation;
  relation->SetName(QStringLiteral("RelDetail"));
  m.Relations()->Add(relation);
  relation->SetChildTable(child);
  relation->SetParentTable(parent);
  // Accepting the changes stores the rows as Unchanged.
  m.AcceptChanges();
  // The source table enforces constraints, so the disabled state checked after the load comes from
  // the data set.
  ASSERT_TRUE(parent->EnforceConstraints());
  for (const char* name : {"tables.dat", "tables.xml"}) {
    SCOPED_TRACE(name);
    {
      // The manager is written directly through a storage chosen by extension, because a data set
      // saves only its own table.
      auto storage = GlobalStorageManager()->GetStorage(Path(name), sfAuto, nullptr);
      storage->Open(Path(name), nullptr, smWrite);
      m.SaveToStorage(*storage);
      storage->Close();
    }
    TKdMemTable t;
    t.LoadFromFile(Path(name));
    ASSERT_EQ(t.FieldCount(), 1);
    EXPECT_EQ(t.Field(0)->FieldName(), "P");
    EXPECT_EQ(Records(t), (QStringList{"7", "8"}));
    // Position 1 in the attached manager is Parent, with Detail kept at position 0.
    const TKdDsTable* attached = t.DsManager()->Tables()->Table(1);
    EXPECT_EQ(attached->Name(), "Parent");
    EXPECT_FALSE(attached->EnforceConstraints());
  }
  // With one table, that table, even when it is its own child.
  TKdDsManager single;
  TKdDsTable* only = single.Tables()->AddTable(QStringLiteral("Only"));
  only->Columns()->AddColumn(QStringLiteral("X"), dtInt32);
  // Added without a name, this relation makes the only table its own child.
  auto* self = new TKdDsRelation;
  single.Relations()->Add(self);
  self->SetChildTable(only);
  self->SetParentTable(only);
  {
    auto storage = GlobalStorageManager()->GetStorage(Path("single.dat"), sfAuto, nullptr);
    storage->Open(Path("single.dat"), nullptr, smWrite);
    single.SaveToStorage(*storage);
    storage->Close();
  }
  TKdMemTable t;
  // With a single table in the file, it is taken even though it is a relation's child.
  t.LoadFromFile(Path("single.dat"));
  ASSERT_EQ(t.FieldCount(), 1);
  EXPECT_EQ(t.Field(0)->FieldName(), "X");
}
