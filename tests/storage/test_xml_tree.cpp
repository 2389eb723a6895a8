// The data model's tree through the XML storage: the recorded-data table's document, round trips
// between the two formats, and tables of every data type with all three value versions and a
// journal.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QRegularExpression>
#include <cstring>

#include "KdDsTestFixture.h"
#include "KdStorageTestSupport.h"
#include "KdXMLTestSupport.h"

namespace {

// Builds the XML bytes through the shared test saver, which hands a storage to the lambda so the
// object writes itself onto it.
QByteArray SaveXml(TKdStorableObject& AObject) {
  return KdXMLTest_Save([&](TKdStorage& s) { AObject.SaveToStorage(s); });
}

// Parses the bytes with the test XML reader and lets the object read itself from it. The
// damaged-document test expects any load failure to surface from this call.
void LoadXml(TKdStorableObject& AObject, const QByteArray& AData) {
  TKdXMLTestReader r(AData);
  AObject.LoadFromStorage(*r);
}

// The column list the recorded table writes for its eight columns, in order with SourceID 1 to 8.
// Only DT, Y and Tamb carry a Caption, and every column repeats the same O* attributes and its own
// name as OriginColName.
const QString kColumns =
    "<ColumnList>"
    "<Column Name=\"RecId\" SourceID=\"1\" DataType=\"Int32\" Searchable=\"True\" "
    "AllowNull=\"True\" "
    "OAllowNull=\"True\" OInUpdate=\"True\" OInWhere=\"True\" OriginColName=\"RecId\"/>"
    "<Column Name=\"DT\" SourceID=\"2\" DataType=\"DateTime\" Searchable=\"True\" "
    "AllowNull=\"True\" "
    "Caption=\"Date Time\" OAllowNull=\"True\" OInUpdate=\"True\" OInWhere=\"True\" "
    "OriginColName=\"DT\"/>"
    "<Column Name=\"Y\" SourceID=\"3\" DataType=\"Double\" Searchable=\"True\" AllowNull=\"True\" "
    "Caption=\"Wind\" OAllowNull=\"True\" OInUpdate=\"True\" OInWhere=\"True\" "
    "OriginColName=\"Y\"/>"
    "<Column Name=\"ModeS\" SourceID=\"4\" DataType=\"Int32\" Searchable=\"True\" "
    "AllowNull=\"True\" "
    "OAllowNull=\"True\" OInUpdate=\"True\" OInWhere=\"True\" OriginColName=\"ModeS\"/>"
    "<Column Name=\"iUnit\" SourceID=\"5\" DataType=\"Int32\" Searchable=\"True\" "
    "AllowNull=\"True\" "
    "OAllowNull=\"True\" OInUpdate=\"True\" OInWhere=\"True\" OriginColName=\"iUnit\"/>"
    "<Column Name=\"Tamb\" SourceID=\"6\" DataType=\"Double\" Searchable=\"True\" "
    "AllowNull=\"True\" "
    "Caption=\"Temp\" OAllowNull=\"True\" OInUpdate=\"True\" OInWhere=\"True\" "
    "OriginColName=\"Tamb\"/>"
    "<Column Name=\"RH\" SourceID=\"7\" DataType=\"Double\" Searchable=\"True\" AllowNull=\"True\" "
    "OAllowNull=\"True\" OInUpdate=\"True\" OInWhere=\"True\" OriginColName=\"RH\"/>"
    "<Column Name=\"ModeT\" SourceID=\"8\" DataType=\"Int32\" Searchable=\"True\" "
    "AllowNull=\"True\" "
    "OAllowNull=\"True\" OInUpdate=\"True\" OInWhere=\"True\" OriginColName=\"ModeT\"/>"
    "</ColumnList>";

}  // namespace

// Pins the exact document for one full reading plus a row where only DT is set. RecId is filled by
// the table, not by the test, and row 2's NULL columns are left out of its Original element.
TEST(XMLTree, RecordedTableDocument) {
  TKdDsRecordedTable t = KdDsTest_MakeRecordedTable();
  // 2012-10-11 14:30:05 is written as the 14-digit stamp 20121011143005 in the expected document
  // below.
  KdDsTest_AppendReading(t.Table, KxDate_Encode(2012, 10, 11) + KxTime_Encode(14, 30, 5, 0), 23.4,
                         1, 1, 21.5, 45.2, 0);
  TKdDsRow* second = t.Table->NewRow();
  second->SetValue(1, KxDate_Encode(2012, 10, 11) + KxTime_Encode(14, 30, 6, 0));  // the rest NULL
  t.Table->AddRow(second);
  // After accepting, both rows are Unchanged with prior state Inserted, and only their Original
  // values are written.
  t.Table->AcceptChanges();

  // Doubles print with enough digits to read back exactly, so 23.4 shows as 23.3999999999999986
  // while 21.5 stays short. SavePoint is read from the journal because it depends on the changes
  // made above.
  const QString expected =
      QString(KdXMLTest_Declaration) +
      "<Manager UpdatesRegistry=\"True\"><TableList>"
      "<Table Name=\"KdMemTable\" TabID=\"0\" EnforceConstraints=\"False\" MinimumCapacity=\"50\" "
      "CheckNotNull=\"False\">" +
      kColumns +
      "<ConstraintList Enforce=\"False\"/><ViewList/><TableRowList>"
      "<Row RowID=\"1\" RowState=\"Unchanged\" RowPriorState=\"Inserted\">"
      "<Original RecId=\"1\" DT=\"20121011143005\" Y=\"23.3999999999999986\" ModeS=\"1\" "
      "iUnit=\"1\" "
      "Tamb=\"21.5\" RH=\"45.2000000000000028\" ModeT=\"0\"/></Row>"
      "<Row RowID=\"2\" RowState=\"Unchanged\" RowPriorState=\"Inserted\">"
      "<Original RecId=\"2\" DT=\"20121011143006\"/></Row>"
      "</TableRowList></Table></TableList><RelationList/>"
      "<UpdatesJournal SavePoint=\"" +
      QString::number(t.Manager->Updates()->ChangeNumber()) + "\"/></Manager>";
  EXPECT_EQ(QString::fromUtf8(SaveXml(*t.Manager)), expected);
}

// Binary to XML and back for 25 readings: the XML-loaded manager must dump the same, rebuild the
// same binary bytes, and save the same XML again.
TEST(XMLTree, RecordedTableBinaryXmlBinary) {
  TKdDsRecordedTable t = KdDsTest_MakeRecordedTable();
  // Values vary with i so no two rows match. For example, i = 3 gives second 3, Y 20.3, ModeS 2,
  // iUnit 1, Tamb 21.47, RH 48.2 and ModeT 0.
  for (int i = 0; i < 25; ++i)
    KdDsTest_AppendReading(t.Table, KxDate_Encode(2012, 10, 11) + KxTime_Encode(14, 30, i, 0),
                           20 + i * 0.1, 1 + i % 2, 1 + i % 3, 21.5 - i * 0.01, 45.2 + i, i % 3);
  const QByteArray bin1 = KdDsTest_SaveBin(*t.Manager);

  TKdDsManager fromBin;
  KdDsTest_LoadBin(fromBin, bin1);
  const QByteArray xml = SaveXml(fromBin);
  TKdDsManager fromXml;
  LoadXml(fromXml, xml);
  // The dump compares logical content, and the byte compare then checks that the binary image is
  // rebuilt exactly from the XML-loaded manager.
  EXPECT_EQ(KdDsTest_Dump(fromXml), KdDsTest_Dump(fromBin));
  EXPECT_EQ(KdDsTest_SaveBin(fromXml), bin1);
  // And XML again gives the same document.
  EXPECT_EQ(SaveXml(fromXml), xml);
}

// One column per data type plus an Int32 column named 1st, with rows in every state. The XML must
// load back to an equal dump, the same XML and the same binary image.
TEST(XMLTree, EveryDataTypeVersionsAndJournal) {
  struct TCol {
    const char* Name;
    TKdDataType Type;
  };
  // Column indexes in fill follow this order. "Date Time" holds a space and "1st" starts with a
  // digit, so neither is a valid XML attribute name and both get escaped, as checked after the
  // save.
  const TCol cols[] = {{"Bool", dtBoolean},
                       {"SByte", dtSByte},
                       {"I16", dtInt16},
                       {"I32", dtInt32},
                       {"I64", dtInt64},
                       {"Byte", dtByte},
                       {"U16", dtUInt16},
                       {"U32", dtUInt32},
                       {"U64", dtUInt64},
                       {"Sgl", dtSingle},
                       {"Dbl", dtDouble},
                       {"Ext", dtExtended},
                       {"Cur", dtCurrency},
                       {"Bcd", dtBCD},
                       {"FBcd", dtFmtBCD},
                       {"Date Time", dtDateTime},
                       {"Tm", dtTime},
                       {"Dt", dtDate},
                       {"Stamp", dtDateTimeStamp},
                       {"IvF", dtTimeIntervalFull},
                       {"IvYM", dtTimeIntervalYM},
                       {"IvDS", dtTimeIntervalDS},
                       {"Ansi", dtAnsiString},
                       {"Wide", dtWideString},
                       {"BStr", dtByteString},
                       {"Blob", dtBlob},
                       {"Memo", dtMemo},
                       {"WMemo", dtWideMemo},
                       {"Xml", dtXML},
                       {"HBlob", dtHBlob},
                       {"HMemo", dtHMemo},
                       {"WHMemo", dtWideHMemo},
                       {"HBFile", dtHBFile},
                       {"Ref", dtRowRef},
                       {"Guid", dtGUID},
                       {"1st", dtInt32}};
  TKdDsManager m;
  // With the journal on, the manager writes its UpdatesJournal element and keeps track of the
  // changes made below.
  m.SetUpdatesRegistry(true);
  // The non-ASCII table name makes the round trip cover name encoding as well.
  TKdDsTable* table = m.Tables()->AddTable(QString::fromUtf8("Tabelle ä"));
  for (const TCol& c : cols) table->Columns()->AddColumn(QString::fromUtf8(c.Name), c.Type);

  // Writes raw bytes into every column except the reference from a seed, so rows and versions
  // differ. The length passed is in bytes, except for the wide columns, where it is wide.size(), a
  // count of UTF-16 code units.
  auto fill = [&](TKdDsRow* row, int seed) {
    auto put = [&](int col, const QByteArray& bytes, quint32 len) {
      row->SetData(col, bytes.constData(), len);
    };
    auto raw = [](auto v) { return QByteArray(reinterpret_cast<const char*>(&v), sizeof(v)); };
    // The Boolean column takes a 16-bit value: -1 for odd seeds and 0 for even ones.
    put(0, raw(qint16(seed % 2 ? -1 : 0)), 2);
    put(1, raw(qint8(-seed)), 1);
    put(2, raw(qint16(-300 * seed)), 2);
    put(3, raw(qint32(-70000 * seed)), 4);
    put(4, raw(qint64(-5000000000LL * seed)), 8);
    put(5, raw(quint8(200 + seed)), 1);
    put(6, raw(quint16(60000 + seed)), 2);
    put(7, raw(quint32(4000000000u + seed)), 4);
    put(8, raw(quint64(0xF000000000000000ull + seed)), 8);
    put(9, raw(float(0.1f * seed)), 4);
    put(10, raw(double(23.4 * seed)), 8);
    long double ext = 0.25L * seed;  // 18 digits do not carry every extended value
    // Only the first 10 bytes of the long double are passed, the size the Extended column takes.
    put(11, QByteArray(reinterpret_cast<const char*>(&ext), 10), 10);
    put(12, raw(qint64(-123450 * seed)), 8);
    // Byte 0 holds 5 digits and byte 1 a scale of 2, followed by the packed digits 12, 34 and the
    // seed's last digit. Seed 7 gives 123.47, and seed 11 gives 123.41.
    QByteArray bcd(34, '\0');
    // 123.4d: the form the XML reader gives back (no leading or trailing zeros).
    bcd[0] = 5, bcd[1] = 2, bcd[2] = char(0x12), bcd[3] = char(0x34),
    bcd[4] = char(uchar(0x10 * (seed % 10)));
    put(13, bcd, 34);
    // The high bit of byte 1 is set while the scale of 2 is kept, so the FmtBCD column gets
    // different bytes from the BCD column.
    bcd[1] = char(0x82);
    put(14, bcd, 34);
    // Seed 1 must come out as 20121011000001, which is the row-0 check after the save. Each seed
    // adds 1000 to the value.
    put(15, raw(double(63485596800000.0 + 1000.0 * seed)), 8);
    put(16, raw(qint32(3600000 + 1000 * seed)), 4);
    put(17, raw(qint32(734787 + seed)), 4);
    // Seven fields making 16 bytes: 2012, 10, 11, the seed, 30, 5 and a 32-bit zero.
    QByteArray stamp = raw(qint16(2012)) + raw(quint16(10)) + raw(quint16(11)) +
                       raw(quint16(seed)) + raw(quint16(30)) + raw(quint16(5)) + raw(quint32(0));
    put(18, stamp, 16);
    // Only the parts its kind uses: the others are not stored.
    const quint32 ivKinds[3] = {10, 7, 13};
    const quint32 ivParts[3][5] = {
        {quint32(seed), 2, 3, 4, 5}, {quint32(seed), 2, 0, 0, 0}, {0, 0, 3, 4, quint32(seed)}};
    // Each interval is 25 bytes: one flag byte (0xFF for the second kind, 0x01 otherwise), a
    // 32-bit kind at offset 1, and five 32-bit parts at offset 5.
    for (int k = 0; k < 3; ++k) {
      QByteArray iv(25, '\0');
      iv[0] = char(k == 1 ? 0xFF : 0x01);
      const quint32 kind = ivKinds[k];
      const quint32* p = ivParts[k];
      std::memcpy(iv.data() + 1, &kind, 4);
      std::memcpy(iv.data() + 5, p, 20);
      put(19 + k, iv, 25);
    }
    // Seven bytes: "ansi " plus the two UTF-8 bytes of ä.
    put(22, QByteArray("ansi \xc3\xa4"), 7);
    const QString wide = QString::fromUtf8("wide ä %1").arg(seed);
    row->SetData(23, wide.utf16(), quint32(wide.size()));
    // A leading zero byte, which the round trip has to keep.
    put(24, QByteArray("\x00\x01", 2), 2);
    // A thousand copies of the seed byte, so the Blob value differs in each version.
    put(25, QByteArray(1000, char(seed)), 1000);
    put(26, QByteArray("memo"), 4);
    row->SetData(27, wide.utf16(), quint32(wide.size()));
    row->SetData(28, wide.utf16(), quint32(wide.size()));
    put(29, QByteArray(), 0);  // an empty value, not NULL
    put(30, QByteArray("h"), 1);
    row->SetData(31, wide.utf16(), quint32(wide.size()));
    put(32, QByteArray("file"), 4);
    // Column 33, a reference, stays NULL: the XML format does not keep references.
    put(34, QByteArray::fromHex("78563412341278560102030405060708"), 16);
    // Row 0 has seed 1, so the escaped 1st column reads 1 in the check below.
    put(35, raw(qint32(seed)), 4);
  };

  // Unchanged, modified, deleted, an all-NULL original, inserted, and one being edited.
  for (int i = 0; i < 4; ++i) {
    TKdDsRow* row = table->NewRow();
    fill(row, i + 1);
    table->AddRow(row);
  }
  TKdDsRow* nulls = table->NewRow();
  table->AddRow(nulls);
  // Accepting here makes all five rows Unchanged before the edits below give them their states.
  table->AcceptChanges();
  nulls->ClearVersion(rvOriginal);
  // Editing between BeginEdit and EndEdit leaves the seed-1 row modified, with seed 7 as its
  // current values.
  table->Row(1)->BeginEdit();
  fill(table->Row(1), 7);
  table->Row(1)->EndEdit();
  table->DeleteRow(table->Row(2));
  TKdDsRow* inserted = table->NewRow();
  fill(inserted, 9);
  table->AddRow(inserted);
  // With no EndEdit, the seed-4 row is saved while still being edited with seed-11 values, so a
  // third value version is written.
  table->Row(3)->BeginEdit();
  fill(table->Row(3), 11);

  const QByteArray xml = SaveXml(m);
  // The space in "Date Time" is escaped as _0x0020_. Row 0's seed of 1 gives the second shown.
  EXPECT_TRUE(xml.contains(" Date_0x0020_Time=\"20121011000001\""));
  // The leading digit of 1st is escaped as _0x0031_.
  EXPECT_TRUE(xml.contains(" _0x0031_st=\"1\""));
  // The empty HBlob is written as an empty CDATA section, which keeps an empty value apart from
  // NULL.
  EXPECT_TRUE(xml.contains("<HBlob><![CDATA[]]></HBlob>"));
  TKdDsManager back;
  LoadXml(back, xml);
  EXPECT_EQ(KdDsTest_Dump(back), KdDsTest_Dump(m));
  EXPECT_EQ(SaveXml(back), xml);
  EXPECT_EQ(KdDsTest_SaveBin(back), KdDsTest_SaveBin(m));
}

// Each case alters one spot in a good document and expects the load to stop with exactly that
// message. The ASSERT catches a pattern that no longer matches, which would load the good document
// and test nothing.
TEST(XMLTree, DamagedDocumentsStopTheLoad) {
  TKdDsRecordedTable t = KdDsTest_MakeRecordedTable();
  KdDsTest_AppendReading(t.Table, 41193.5, 23.4, 1, 1, 21.5, 45.2, 0);
  const QString good = QString::fromUtf8(SaveXml(*t.Manager));
  const struct {
    QString From, To, Message;
  } cases[] = {
      {"TableList>", "TabelList>", "[KxData][Std]-712. Cannot read [TableList] object"},
      {"<(/?)Row([ >])", "<\\1Ruw\\2", "[KxData][Std]-712. Cannot read [Row] object"},
      {"RowState=\"Unchanged\"", "RowState=\"Unknown\"",
       "[KxData][Std]-711. Cannot read [RowState] property"},
      {"DataType=\"Double\"", "DataType=\"Dubble\"",
       "[KxData][Std]-711. Cannot read [DataType] property"},
      {"Y=\"23.3999999999999986\"", "Y=\"23,4\"", "'23,4' is not a valid floating point value"},
      {"<Column Name=\"RecId\"", "<Colonne Name=\"RecId\"",
       "[KxData][Std]-715. Class [Colonne] is not registered"},
  };
  for (const auto& c : cases) {
    QString text = good;
    // The \1 and \2 back-references keep the slash and the next character, so both the <Row and
    // </Row tags become Ruw.
    text.replace(QRegularExpression(c.From), c.To);
    ASSERT_NE(text, good) << c.From.toStdString();
    // A fresh manager for every case, so what one failed load leaves behind cannot affect the
    // next.
    TKdDsManager m;
    EXPECT_EQ(KdTest_ErrorOf([&] { LoadXml(m, text.toUtf8()); }), c.Message)
        << c.From.toStdString();
  }
}
