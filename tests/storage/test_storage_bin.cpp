// The binary storage format: header, dictionary, every property and row-value encoding of every
// stream version, look-ahead, bookmarks and the errors of damaged input.
#include <gtest/gtest.h>

#include <QtEndian>
#include <cstring>

#include "KdStorageTestSupport.h"

namespace {

// Turns hex text into bytes, so expected streams can be written compactly.
QByteArray Hex(const char* AHex) { return QByteArray::fromHex(AHex); }

// A stream built by hand: header with the given version, body, dictionary.
QByteArray Bin(int AVersion, const QByteArray& ABody, const QStringList& ANames) {
  // The header is the 4-byte signature, a 16-bit little-endian version and two zero bytes, then
  // the 32-bit dictionary offset; that offset is 12 plus the body size because the body follows
  // the 12-byte header directly.
  QByteArray data("KDBS");
  char word[4];
  qToLittleEndian<quint16>(quint16(AVersion), word);
  data.append(word, 2).append(2, '\0');
  qToLittleEndian<quint32>(quint32(12 + ABody.size()), word);
  data.append(word, 4).append(ABody);
  for (const QString& n : ANames) {
    // Each dictionary entry is a 16-bit byte count (two bytes per UTF-16 character) followed by
    // the text, with no terminator.
    qToLittleEndian<quint16>(quint16(n.size() * 2), word);
    data.append(word, 2).append(KdTest_Utf16(n));
  }
  return data;
}

// The body of a stream the storage wrote (between header and dictionary).
QByteArray Body(const QByteArray& AData) {
  // Reads the dictionary offset at byte 8 and keeps the bytes from the end of the header up to
  // that offset.
  return AData.mid(12, qFromLittleEndian<quint32>(AData.constData() + 8) - 12);
}

QByteArray Bytes(const void* AData, int ALen) {
  return QByteArray(static_cast<const char*>(AData), ALen);
}

constexpr const char* TestStateNames[] = {"tsIdle", "tsBusy", "tsDone"};
// Enumeration info for a three-value test type whose names share the prefix "ts", so prefix
// handling can be shown apart from TKdDataType.
const TKdEnumTypeInfo TypeInfo_TTestState = KdEnumTypeInfo("TTestState", TestStateNames);

}  // namespace

TEST(BinStorage, WorkedExampleByteForByte) {
  const QByteArray data = KdTest_SaveBin([](TKdStorage& s) {
    s.WriteObjectBegin("Table");
    s.WriteWideString("Name", "KdMemTable", "");
    s.WriteObjectEnd("Table");
  });
  // Tracing the bytes: version 7 and offset 0x29 = 41. In the body, ff 00 begins an object with
  // name index 0 ("Table"), 01 00 is property index 1 ("Name"), and 0x14 = 20 bytes hold the 10
  // characters; fe ends the object, so 12 + 2 + 2 + 4 + 20 + 1 = 41. The dictionary adds 2 + 10
  // for "Table" and 2 + 8 for "Name", giving 63.
  const QByteArray expected = Hex("4b444253"
                                  "0700"
                                  "0000"
                                  "29000000"
                                  "ff00"
                                  "0100"
                                  "14000000") +
                              KdTest_Utf16("KdMemTable") + Hex("fe") + Hex("0a00") +
                              KdTest_Utf16("Table") + Hex("0800") + KdTest_Utf16("Name");
  EXPECT_EQ(data.size(), 63);
  EXPECT_EQ(data, expected);

  TKdTestReader r(data);
  EXPECT_EQ(r->StreamVersion(), 7);
  // Names enter the dictionary in the order they are first used, so the object name comes before
  // the property.
  EXPECT_EQ(r->Dictionary(), (QStringList{"Table", "Name"}));
  EXPECT_EQ(r->ReadObjectBegin("Table"), "Table");
  EXPECT_EQ(r->ReadWideString("Name", ""), "KdMemTable");
  EXPECT_TRUE(r->IsObjectEnd("Table"));
  r->ReadObjectEnd("Table");
}

TEST(BinStorage, PropertyEncodingsAndRoundTrips) {
  const double date = 41193.5;  // 2012-10-11 12:00
  // Each case pairs a write with the value bytes expected after the property index, and a read
  // that must return what was written. The read passes a default different from the written value,
  // so it can only pass by reading the stream.
  const struct {
    const char* what;
    std::function<void(TKdStorage&)> write;
    QByteArray value;
    std::function<bool(TKdStorage&)> readsBack;
  } cases[] = {
      {"Boolean true", [](TKdStorage& s) { s.WriteBoolean("P", true, false); }, Hex("01"),
       [](TKdStorage& s) { return s.ReadBoolean("P", false) == true; }},
      {"Boolean false", [](TKdStorage& s) { s.WriteBoolean("P", false, true); }, Hex("00"),
       [](TKdStorage& s) { return s.ReadBoolean("P", true) == false; }},
      {"Integer", [](TKdStorage& s) { s.WriteInteger("P", -2, 0); }, Hex("feffffff"),
       [](TKdStorage& s) { return s.ReadInteger("P", 0) == -2; }},
      {"LongWord", [](TKdStorage& s) { s.WriteLongWord("P", 4294967295u, 0); }, Hex("ffffffff"),
       [](TKdStorage& s) { return s.ReadLongWord("P", 0) == 4294967295u; }},
      {"Int64", [](TKdStorage& s) { s.WriteInt64("P", -(qint64(1) << 40), 0); },
       Hex("0000000000ffffff"),
       [](TKdStorage& s) { return s.ReadInt64("P", 0) == -(qint64(1) << 40); }},
      {"Float", [](TKdStorage& s) { s.WriteFloat("P", 1.5, 0); }, Hex("000000000000f83f"),
       [](TKdStorage& s) { return s.ReadFloat("P", 0) == 1.5; }},
      {"Date", [&](TKdStorage& s) { s.WriteDate("P", date, KxDate_Null); }, Bytes(&date, 8),
       [&](TKdStorage& s) { return s.ReadDate("P", KxDate_Null) == date; }},
      {"AnsiString", [](TKdStorage& s) { s.WriteAnsiString("P", "ab\xe4", ""); },
       Hex("03000000"
           "6162e4"),
       [](TKdStorage& s) { return s.ReadAnsiString("P", "x") == "ab\xe4"; }},
      {"WideString",
       [](TKdStorage& s) { s.WriteWideString("P", QString::fromUtf8("A\xc3\xa4"), ""); },
       Hex("04000000"
           "4100"
           "e400"),
       [](TKdStorage& s) { return s.ReadWideString("P", "") == QString::fromUtf8("A\xc3\xa4"); }},
      {"String", [](TKdStorage& s) { s.WriteString("P", "Ab", "x"); },
       Hex("04000000"
           "4100"
           "6200"),
       [](TKdStorage& s) { return s.ReadString("P", "x") == "Ab"; }},
      // An empty text against a non-empty default: the index and a zero length.
      {"empty WideString", [](TKdStorage& s) { s.WriteWideString("P", "", "x"); }, Hex("00000000"),
       [](TKdStorage& s) { return s.ReadWideString("P", "x") == ""; }},
      {"empty AnsiString", [](TKdStorage& s) { s.WriteAnsiString("P", "", "x"); }, Hex("00000000"),
       [](TKdStorage& s) { return s.ReadAnsiString("P", "x") == ""; }},
  };
  // Each case writes one property with no object around it, so the body is the 2-byte dictionary
  // index 0 followed by the value bytes alone. Wide and plain strings both store a byte count and
  // UTF-16; ANSI strings store their bytes as they are.
  for (const auto& c : cases) {
    const QByteArray data = KdTest_SaveBin(c.write);
    EXPECT_EQ(Body(data), Hex("0000") + c.value) << c.what;
    TKdTestReader r(data);
    EXPECT_EQ(r->Dictionary(), QStringList{"P"}) << c.what;
    EXPECT_TRUE(c.readsBack(*r)) << c.what;
    EXPECT_EQ(KdTest_ErrorOf([&] { r->ReadObjectEnd(""); }),
              "[KxData][Std]-712. Cannot read [] object")
        << c.what << ": the value was consumed whole";
  }
}

TEST(BinStorage, DefaultsLeaveNothing) {
  // Every property equals its default, so only the object markers are written: ff 00 begins "O" at
  // index 0 and fe ends it. None of the property names enters the dictionary.
  const QByteArray data = KdTest_SaveBin([](TKdStorage& s) {
    s.WriteObjectBegin("O");
    s.WriteBoolean("B", true, true);
    s.WriteInteger("I", 7, 7);
    s.WriteLongWord("L", 4294967295u, 4294967295u);
    s.WriteInt64("J", 5, 5);
    s.WriteFloat("F", 2.5, 2.5);
    s.WriteDate("D", KxDate_Null, KxDate_Null);
    s.WriteAnsiString("A", "x", "x");
    s.WriteWideString("W", "", "");
    s.WriteEnum("E", TypeInfo_TKdDataType, dtInt32, dtInt32);
    // A null buffer writes nothing, whatever the column.
    s.WriteValue("V", 0, dtInt32, nullptr, 4);
    s.WriteObjectEnd("O");
  });
  EXPECT_EQ(Body(data), Hex("ff00fe"));
  TKdTestReader r(data);
  EXPECT_EQ(r->Dictionary(), QStringList{"O"});
  r->ReadObjectBegin("O");
  EXPECT_EQ(r->ReadBoolean("B", true), true);
  EXPECT_EQ(r->ReadInteger("I", 7), 7);
  EXPECT_EQ(r->ReadLongWord("L", 4294967295u), 4294967295u);
  EXPECT_EQ(r->ReadInt64("J", 5), 5);
  EXPECT_EQ(r->ReadFloat("F", 2.5), 2.5);
  EXPECT_EQ(r->ReadDate("D", KxDate_Null), KxDate_Null);
  EXPECT_EQ(r->ReadAnsiString("A", "x"), "x");
  // An absent property reads as the reader's own default, even when that differs from the default
  // the writer used.
  EXPECT_EQ(r->ReadWideString("W", "w"), "w");
  EXPECT_EQ(r->ReadEnum("E", TypeInfo_TKdDataType, dtInt32), dtInt32);
  // buff and len start non-empty to show that a failed ReadValue clears both.
  const void* buff = &data;
  quint32 len = 9;
  EXPECT_FALSE(r->ReadValue("V", 0, dtInt32, buff, len));
  EXPECT_EQ(buff, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_TRUE(r->IsObjectEnd("O"));
  r->ReadObjectEnd("O");
}

TEST(BinStorage, ReaderMeetsPropertiesInWriterOrder) {
  const QByteArray data = KdTest_SaveBin([](TKdStorage& s) {
    s.WriteObjectBegin("Item");
    s.WriteInteger("A", 1, 0);
    s.WriteInteger("B", 2, 0);
    s.WriteObjectEnd("Item");
  });
  TKdTestReader r(data);
  // When a name is asked for, it matches regardless of case and comes back as the caller spelled
  // it; with "" the stored spelling is returned, as in the later tests.
  EXPECT_EQ(r->ReadObjectBegin("ITEM"), "ITEM");
  EXPECT_EQ(r->ReadInteger("B", 9), 9);  // "A" is next: B reads as its default
  EXPECT_TRUE(r->TestProperty("a"));
  EXPECT_TRUE(r->TestProperty("A"));  // nothing consumed
  // B is not the next property, so this returns false and reads nothing.
  EXPECT_FALSE(r->TestAndReadProperty("B"));
  EXPECT_EQ(r->ReadInteger("a", 0), 1);  // names compare without regard to ASCII case
  EXPECT_EQ(r->ReadInteger("B", 9), 2);
  EXPECT_FALSE(r->TestProperty("B"));
  r->ReadObjectEnd("Item");
}

// Enumerations are stored differently by version: 7 and 5 use a 2-byte dictionary index of the
// value's full name, 4 and 3 use UTF-16 text with the prefix removed, and 2 and 1 use a 32-bit
// ordinal.
TEST(BinStorage, EnumerationsInEveryStreamVersion) {
  const struct {
    int version;
    TKdDataType value;
    QByteArray body;
    QStringList names;
  } cases[] = {
      {7,
       dtInt32,
       Hex("0100"
           "0000"),
       {"dtInt32", "DataType"}},
      {5,
       dtWideMemo,
       Hex("0100"
           "0000"),
       {"dtWideMemo", "DataType"}},
      {4,
       dtInt32,
       Hex("0000"
           "0a000000") +
           KdTest_Utf16("Int32"),
       {"DataType"}},
      {3,
       dtDateTime,
       Hex("0000"
           "10000000") +
           KdTest_Utf16("DateTime"),
       {"DataType"}},
      {2,
       dtWideMemo,
       Hex("0000"
           "1c000000"),
       {"DataType"}},
      // Version 1 numbers the types without six of today's.
      {1,
       dtInt32,
       Hex("0000"
           "04000000"),
       {"DataType"}},
      {1,
       dtDouble,
       Hex("0000"
           "0a000000"),
       {"DataType"}},
      {1,
       dtDateTime,
       Hex("0000"
           "0e000000"),
       {"DataType"}},
      {1,
       dtWideMemo,
       Hex("0000"
           "17000000"),
       {"DataType"}},
      {1,
       dtObject,
       Hex("0000"
           "22000000"),
       {"DataType"}},
  };
  // From version 5 the value's name is looked up before the property name, which is why "DataType"
  // gets index 1 and the value index 0.
  for (const auto& c : cases) {
    const QByteArray data = KdTest_SaveBin(
        [&](TKdStorage& s) { s.WriteEnum("DataType", TypeInfo_TKdDataType, c.value, dtUnknown); },
        c.version);
    EXPECT_EQ(Body(data), c.body) << c.version << " " << int(c.value);
    TKdTestReader r(data);
    EXPECT_EQ(r->Dictionary(), c.names);
    EXPECT_EQ(r->ReadEnum("DataType", TypeInfo_TKdDataType, dtUnknown), c.value) << c.version;
  }
  // Other enumerations are not renumbered in version 1.
  const QByteArray v1 =
      KdTest_SaveBin([](TKdStorage& s) { s.WriteEnum("State", TypeInfo_TTestState, 2, 0); }, 1);
  // TTestState value 2 stays ordinal 2 under version 1.
  EXPECT_EQ(Body(v1), Hex("0000"
                          "02000000"));
  EXPECT_EQ(TKdTestReader(v1)->ReadEnum("State", TypeInfo_TTestState, 0), 2);
  // Versions 3 and 4 give the default's prefix to the stored text.
  const QByteArray v4 =
      KdTest_SaveBin([](TKdStorage& s) { s.WriteEnum("State", TypeInfo_TTestState, 1, 2); }, 4);
  // The 8 bytes are the four UTF-16 characters of "Busy", tsBusy without its "ts".
  EXPECT_EQ(Body(v4), Hex("0000"
                          "08000000") +
                          KdTest_Utf16("Busy"));
  EXPECT_EQ(TKdTestReader(v4)->ReadEnum("State", TypeInfo_TTestState, 2), 1);
}

TEST(BinStorage, EnumerationNamesThatNameNoValueFail) {
  const struct {
    const char* what;
    QByteArray data;
  } cases[] = {
      {"v7 unknown name", Bin(7,
                              Hex("0100"
                                  "0000"),
                              {"dtBogus", "DataType"})},
      {"v7 placeholder", Bin(7,
                             Hex("0100"
                                 "0000"),
                             {"<end>", "DataType"})},
      {"v4 unknown text", Bin(4,
                              Hex("0000"
                                  "0a000000") +
                                  KdTest_Utf16("Bogus"),
                              {"DataType"})},
      {"v2 ordinal too large", Bin(2,
                                   Hex("0000"
                                       "29000000"),
                                   {"DataType"})},
      {"v2 negative ordinal", Bin(2,
                                  Hex("0000"
                                      "ffffffff"),
                                  {"DataType"})},
      {"v1 ordinal too large", Bin(1,
                                   Hex("0000"
                                       "23000000"),
                                   {"DataType"})},
      {"v1 largest ordinal", Bin(1,
                                 Hex("0000"
                                     "ffffff7f"),
                                 {"DataType"})},
      {"v1 negative ordinal", Bin(1,
                                  Hex("0000"
                                      "00000080"),
                                  {"DataType"})},
      {"v7 truncated index", Bin(7,
                                 Hex("0000"
                                     "01"),
                                 {"DataType"})},
  };
  // Every case fails with -711 for the property: a name no value has, a dictionary marker, text
  // naming no type, an ordinal out of range (0x29 = 41 in version 2, 0x23 = 35 in version 1, one
  // past dtObject's 34), a negative ordinal, or a 1-byte index.
  for (const auto& c : cases) {
    TKdTestReader r(c.data);
    EXPECT_EQ(KdTest_ErrorOf([&] { r->ReadEnum("DataType", TypeInfo_TKdDataType, dtUnknown); }),
              "[KxData][Std]-711. Cannot read [DataType] property")
        << c.what;
  }
  // Names compare without regard to case.
  TKdTestReader r(Bin(7,
                      Hex("0100"
                          "0000"),
                      {"DTINT32", "DataType"}));
  // The stored "DTINT32" matches dtInt32, and the property name "datatype" matches "DataType".
  EXPECT_EQ(r->ReadEnum("datatype", TypeInfo_TKdDataType, dtUnknown), dtInt32);
  // Version 1 cannot number a type it did not know.
  EXPECT_EQ(KdTest_ErrorOf([] {
              // Version 1 has no number for dtSingle, so writing it fails with -716 naming the
              // value.
              KdTest_SaveBin(
                  [](TKdStorage& s) {
                    s.WriteEnum("DataType", TypeInfo_TKdDataType, dtSingle, dtUnknown);
                  },
                  1);
            }),
            "[KxData][Std]-716. Unknown storage format [dtSingle]");
}

namespace {

// A value buffer of the in-memory form for each type, and the length ReadValue reports.
struct TValueCase {
  // The type and its in-memory bytes; len is passed to WriteValue and must be what ReadValue
  // reports, counting characters for wide text and zero for references.
  TKdDataType type;
  QByteArray bytes;
  quint32 len;
};

std::vector<TValueCase> ValueCases(int AVersion) {
  // Produces the bytes 0x11, 0x12 and so on, so every position differs and a shifted or cut copy
  // is noticed.
  auto pattern = [](int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char(0x11 + i);
    return b;
  };
  QByteArray bcd(34, '\0');
  bcd[0] = 5;  // precision 5: 5 significant bytes
  // Two places: the digits 1 2 3 4 5 read as 123.45.
  bcd[1] = 2;
  bcd[2] = char(0x12);
  bcd[3] = char(0x34);
  bcd[4] = char(0x50);
  std::vector<TValueCase> cases;
  // Sizes of the fixed-size types in their in-memory form, for example 2 bytes for dtBoolean and 4
  // for dtDate and dtTime.
  const struct {
    TKdDataType type;
    int size;
  } fixed[] = {{dtSByte, 1},
               {dtByte, 1},
               {dtBoolean, 2},
               {dtInt16, 2},
               {dtUInt16, 2},
               {dtInt32, 4},
               {dtUInt32, 4},
               {dtSingle, 4},
               {dtTime, 4},
               {dtDate, 4},
               {dtInt64, 8},
               {dtUInt64, 8},
               {dtDouble, 8},
               {dtCurrency, 8},
               {dtDateTime, 8},
               {dtExtended, 10},
               {dtDateTimeStamp, 16},
               {dtGUID, 16},
               {dtTimeIntervalFull, 25},
               {dtTimeIntervalYM, 25},
               {dtTimeIntervalDS, 25}};
  for (const auto& f : fixed) cases.push_back({f.type, pattern(f.size), quint32(f.size)});
  cases.push_back({dtBCD, bcd, 34});
  cases.push_back({dtFmtBCD, bcd, 34});
  // The byte types carry a zero and a 0xff inside the value, so a copy that stops at a terminator
  // would be caught.
  for (TKdDataType t : {dtAnsiString, dtByteString, dtBlob, dtMemo, dtHBlob, dtHMemo, dtHBFile})
    cases.push_back({t, QByteArray("bytes\0\xff", 7), 7});
  // An empty ANSI value is present with length 0, not NULL.
  cases.push_back({dtAnsiString, QByteArray(), 0});
  for (TKdDataType t : {dtWideString, dtWideMemo, dtXML, dtWideHMemo})
    cases.push_back({t, KdTest_Utf16(QString::fromUtf8("w\xc3\xa4z")), 3});
  // References are written as presence only, so len is 0 and none of "ref" comes back.
  for (TKdDataType t : {dtRowSetRef, dtCursorRef, dtRowRef, dtArrayRef, dtParentRowRef, dtObject})
    cases.push_back({t, QByteArray("ref"), 0});
  (void)AVersion;
  return cases;
}

}  // namespace

TEST(BinStorage, RowValuesOfEveryTypeRoundTrip) {
  // Version 7 and 4 address values by the column index passed in, and version 3 by the dictionary
  // index of the name.
  for (int version : {7, 4, 3}) {
    const std::vector<TValueCase> cases = ValueCases(version);
    const QByteArray data = KdTest_SaveBin(
        [&](TKdStorage& s) {
          s.WriteObjectBegin("Original");
          // The names C0, C1 and so on all differ, so a by-name lookup at version 3 finds each
          // value.
          for (size_t i = 0; i < cases.size(); ++i)
            s.WriteValue(QStringLiteral("C%1").arg(i), quint16(i), cases[i].type,
                         cases[i].bytes.constData(), cases[i].len);
          s.WriteObjectEnd("Original");
        },
        version);
    TKdTestReader r(data);
    r->ReadObjectBegin("Original");
    for (size_t i = 0; i < cases.size(); ++i) {
      const void* buff = nullptr;
      // len starts at 99 so that a read leaving it unchanged is caught.
      quint32 len = 99;
      ASSERT_TRUE(r->ReadValue(QStringLiteral("C%1").arg(i), quint16(i), cases[i].type, buff, len))
          << version << " " << int(cases[i].type);
      EXPECT_EQ(len, cases[i].len) << version << " " << int(cases[i].type);
      // Wide lengths count characters, so the byte comparison doubles them; references report 0
      // and compare no bytes.
      const int bytes = (cases[i].type == dtWideString || cases[i].type == dtWideMemo ||
                         cases[i].type == dtXML || cases[i].type == dtWideHMemo)
                            ? int(len) * 2
                            : int(len);
      EXPECT_EQ(Bytes(buff, bytes), cases[i].bytes.left(bytes))
          << version << " " << int(cases[i].type);
    }
    r->ReadObjectEnd("Original");
  }
}

TEST(BinStorage, RowValueEncodings) {
  const QByteArray wide = KdTest_Utf16("abc");
  QByteArray bcd(34, '\0');
  bcd[0] = 5;
  bcd[1] = 1;
  bcd[2] = 0x12;
  bcd[3] = 0x34;
  bcd[4] = 0x50;
  const double dt = 63485640000000.0;  // 2012-10-11 12:00 in the data model's milliseconds
  const struct {
    const char* what;
    int version;
    TKdDataType type;
    QByteArray buff;
    quint32 len;
    QByteArray body;
  } cases[] = {
      {"wide string of 3 characters", 7, dtWideString, wide, 3,
       Hex("0200"
           "06000000") +
           wide},
      {"FmtBCD of precision 5", 7, dtFmtBCD, bcd, 34,
       Hex("0200"
           "05"
           "0501123450")},
      {"BCD before version 4", 3, dtBCD, bcd, 34, Hex("0000") + bcd},
      {"date-time", 7, dtDateTime, Bytes(&dt, 8), 8,
       Hex("0200"
           "0000a182b3decc42")},
      {"reference", 7, dtRowRef, QByteArray("x"), 1, Hex("0200")},
      {"blob", 4, dtBlob, Hex("0102"), 2,
       Hex("0200"
           "02000000"
           "0102")},
      {"by name before version 4", 3, dtInt32, Hex("07000000"), 4,
       Hex("0000"
           "07000000")},
  };
  // Tracing the cases: the wide string is index 2, byte count 6 and the text. FmtBCD writes one
  // length byte, 5, then only precision, places and the three digit bytes. BCD at version 3 writes
  // all 34 bytes with no length. The date-time is its 8 raw bytes and the reference only its
  // index. The blob at version 4 has a 32-bit length. At version 3 the prefix 0000 is the
  // dictionary index of "Col", not the column number 2.
  for (const auto& c : cases) {
    const QByteArray data = KdTest_SaveBin(
        [&](TKdStorage& s) { s.WriteValue("Col", 2, c.type, c.buff.constData(), c.len); },
        c.version);
    EXPECT_EQ(Body(data), c.body) << c.what;
  }
}

TEST(BinStorage, NullValuesAreAbsent) {
  const qint32 a = 1, c = 3;
  const QByteArray data = KdTest_SaveBin([&](TKdStorage& s) {
    s.WriteValue("A", 0, dtInt32, &a, 4);
    s.WriteValue("B", 1, dtInt32, nullptr, 0);
    s.WriteValue("C", 2, dtInt32, &c, 4);
  });
  // B is null, so only the records with column indexes 0 and 2 appear, and the gap in indexes is
  // how the reader sees B is absent.
  EXPECT_EQ(Body(data), Hex("0000"
                            "01000000"
                            "0200"
                            "03000000"));
  TKdTestReader r(data);
  const void* buff;
  quint32 len;
  ASSERT_TRUE(r->ReadValue("A", 0, dtInt32, buff, len));
  EXPECT_FALSE(r->ReadValue("B", 1, dtInt32, buff, len));  // nothing consumed
  ASSERT_TRUE(r->ReadValue("C", 2, dtInt32, buff, len));
  EXPECT_EQ(*static_cast<const qint32*>(buff), 3);
  // Column D comes after the end of the body, so there is nothing for it.
  EXPECT_FALSE(r->ReadValue("D", 3, dtInt32, buff, len));  // end of the body
}

TEST(BinStorage, DictionaryIndexesSkipTheMarkerBytes) {
  QStringList names;
  for (int i = 0; i < 600; ++i) names << QStringLiteral("P%1").arg(i);
  TKdResourceOptions options;
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  TKdBinStorage w(&options);
  w.Open("", &buffer, smWrite);
  // Indexes 0 to 253 are handed out in order.
  for (int i = 0; i < 254; ++i) EXPECT_EQ(w.LookupName(names[i]), i);
  EXPECT_EQ(w.LookupName("p253"), 253);  // case folded: the same entry
  // After 253 the next free index is 256.
  EXPECT_EQ(w.LookupName(names[254]), 256);
  EXPECT_EQ(w.Dictionary().mid(253, 4), (QStringList{"P253", "<end>", "<begin>", "P254"}));
  // The names "<end>" and "<begin>" of the body get entries of their own.
  EXPECT_EQ(w.LookupName("<end>"), 257);
  // These 345 names pass indexes 510 and 511, which again hold the markers: name 254 is at 256,
  // "<end>" at 257, names 255 to 506 at 258 to 509, and name 507 at 512.
  for (int i = 255; i < 600; ++i) w.WriteInteger(names[i], i, -1);
  EXPECT_EQ(w.Dictionary()[510], "<end>");
  EXPECT_EQ(w.Dictionary()[511], "<begin>");
  w.Close();

  // Every property reads back, those past index 510 included.
  TKdTestReader r(data);
  // The reader must resolve every index above 255 from its two bytes.
  for (int i = 255; i < 600; ++i) EXPECT_EQ(r->ReadInteger(names[i], -1), i) << i;
}

TEST(BinStorage, UpTo510EntriesTheDictionaryMatchesTheFormat) {
  // 508 names fill the indexes below 510 with "<end>"/"<begin>" only at 254 and 255.
  const QByteArray data = KdTest_SaveBin([](TKdStorage& s) {
    // Each Boolean record is 3 bytes: a 16-bit little-endian index and a one-byte value.
    for (int i = 0; i < 508; ++i) s.WriteBoolean(QStringLiteral("N%1").arg(i), true, false);
  });
  TKdTestReader r(data);
  // 508 names plus the two markers make 510 entries, with N507 last at index 509.
  ASSERT_EQ(r->Dictionary().size(), 510);
  EXPECT_EQ(r->Dictionary()[254], "<end>");
  EXPECT_EQ(r->Dictionary()[255], "<begin>");
  EXPECT_EQ(r->Dictionary()[509], "N507");
  // These are records 253 and 254: fd 00 01, then 00 01 01 with index 256 after the gap.
  EXPECT_EQ(Body(data).mid(253 * 3, 6), Hex("fd0001"
                                            "000101"));
}

TEST(BinStorage, NameCaseSharesOneEntry) {
  const QByteArray data = KdTest_SaveBin([](TKdStorage& s) {
    s.WriteInteger("Name", 1, 0);
    s.WriteInteger("name", 2, 0);
    s.WriteObjectBegin("NAME");
    s.WriteObjectEnd("NAME");
  });
  // All three spellings use index 0, and the dictionary keeps the first spelling.
  EXPECT_EQ(Body(data), Hex("0000"
                            "01000000"
                            "0000"
                            "02000000"
                            "ff00"
                            "fe"));
  EXPECT_EQ(TKdTestReader(data)->Dictionary(), QStringList{"Name"});
}

TEST(BinStorage, ObjectNamesNeedAnIndexBelow254) {
  // A new object name once 254 indexes are given.
  auto fill = [](TKdStorage& s, int n) {
    for (int i = 0; i < n; ++i) s.WriteBoolean(QStringLiteral("P%1").arg(i), true, false);
  };
  // An object begin stores its name index in the single byte after ff, so only indexes 0 to 253
  // can name objects; after 254 names, "Late" would get 256.
  EXPECT_EQ(KdTest_ErrorOf([&] {
              KdTest_SaveBin([&](TKdStorage& s) {
                fill(s, 254);
                s.WriteObjectBegin("Late");
              });
            }),
            "[KxData][Std]-714. Dictionary overflow");
  // A property name that got index 256 used as an object name.
  EXPECT_EQ(KdTest_ErrorOf([&] {
              KdTest_SaveBin([&](TKdStorage& s) {
                // After 255 names, P254 holds index 256, too large for that byte.
                fill(s, 255);
                s.WriteObjectBegin("P254");
              });
            }),
            "[KxData][Std]-714. Dictionary overflow");
  // An object name with a low index can still begin objects.
  const QByteArray data = KdTest_SaveBin([&](TKdStorage& s) {
    s.WriteObjectBegin("Row");
    s.WriteObjectEnd("Row");
    // The 600 names go far past 254, but "row" reuses "Row"'s index 0.
    fill(s, 600);
    s.WriteObjectBegin("row");
    s.WriteObjectEnd("row");
  });
  TKdTestReader r(data);
  r->ReadObjectBegin("Row");
  r->ReadObjectEnd("Row");
  for (int i = 0; i < 600; ++i) EXPECT_TRUE(r->ReadBoolean(QStringLiteral("P%1").arg(i), false));
  EXPECT_EQ(r->ReadObjectBegin(""), "Row");
}

TEST(BinStorage, DictionaryOverflowFailsWith714) {
  TKdBinStorage w(nullptr);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  w.Open("", &buffer, smWrite);
  int given = 0;
  int lastIndex = 0;
  // Looks up new names until LookupName throws; given counts the lookups that succeeded.
  const QString message = KdTest_ErrorOf([&] {
    for (;;) {
      lastIndex = w.LookupName(QString::number(given));
      ++given;
    }
  });
  EXPECT_EQ(message, "[KxData][Std]-714. Dictionary overflow");
  // 65534 indexes, less the two markers of each of 255 blocks.
  EXPECT_EQ(given, 65534 - 2 * 255);
  // 65534 − 510 = 65024 names, the last of which got 0xFFFD, the highest index given.
  EXPECT_EQ(lastIndex, 0xFFFD);
  // The failed lookup leaves the entries already made usable.
  EXPECT_EQ(w.LookupName("0"), 0);  // known names still resolve
  // A name too long for an entry's 16-bit length.
  TKdBinStorage other(nullptr);
  QBuffer second;
  second.open(QIODevice::WriteOnly);
  other.Open("", &second, smWrite);
  // 0x7FFF characters take 0xFFFE bytes, which fits a 16-bit entry length; 0x8000 characters would
  // take 0x10000 bytes.
  EXPECT_EQ(other.LookupName(QString(0x7FFF, 'n')), 0);
  EXPECT_EQ(KdTest_ErrorOf([&] { other.LookupName(QString(0x8000, 'n')); }),
            "[KxData][Std]-714. Dictionary overflow");
}

TEST(BinStorage, LookAheadAndBookmarks) {
  const QByteArray data = KdTest_SaveBin([](TKdStorage& s) {
    s.WriteObjectBegin("List");
    s.WriteObjectBegin("Item");
    s.WriteString("Name", "first", "");
    s.WriteObjectEnd("Item");
    s.WriteObjectEnd("List");
  });
  TKdTestReader r(data);
  // TestObject compares the next object begin without consuming it, regardless of case; "Item" is
  // not next yet.
  EXPECT_TRUE(r->TestObject("list"));
  EXPECT_FALSE(r->TestObject("Item"));
  EXPECT_FALSE(r->IsObjectEnd("List"));
  r->ReadObjectBegin("List");
  EXPECT_FALSE(r->IsObjectEnd("List"));
  // The bookmark holds the position just after List began, and SetBookmark returns there, so Item
  // is read a second time.
  auto bookmark = r->GetBookmark();
  EXPECT_EQ(r->ReadObjectBegin(""), "Item");
  EXPECT_EQ(r->ReadString("Name", ""), "first");
  r->SetBookmark(*bookmark);
  EXPECT_TRUE(r->TestObject("Item"));
  EXPECT_EQ(r->ReadObjectBegin("Item"), "Item");
  EXPECT_EQ(r->ReadString("Name", ""), "first");
  EXPECT_FALSE(r->TestObject("Item"));
  r->ReadObjectEnd("Item");
  EXPECT_TRUE(r->IsObjectEnd("List"));
  r->ReadObjectEnd("List");
  EXPECT_FALSE(r->IsObjectEnd("List"));  // the body is done
  EXPECT_FALSE(r->TestProperty("Name"));
}

TEST(BinStorage, DamagedHeaderOrDictionaryFailsWith710) {
  // A valid stream of 27 bytes: the header, ff 00 fe, and one entry for "Table".
  const QByteArray good = Bin(7, Hex("ff00fe"), {"Table"});
  QByteArray oddEntry = Bin(7, Hex("ff00fe"), {});
  // An entry length of 3 is odd and cannot hold whole UTF-16 characters.
  oddEntry += Hex("0300414200");
  QByteArray overrun = Bin(7, Hex("ff00fe"), {});
  // The entry claims 10 bytes, but only 6 follow.
  overrun += Hex("0a00") + KdTest_Utf16("Tab");
  // A single extra byte cannot form a 2-byte entry length.
  QByteArray trailing = good + Hex("05");
  QByteArray pastEnd = good;
  // An offset of 0x40 = 64 lies past the 27-byte stream, and 11 below lies inside the 12-byte
  // header.
  pastEnd[8] = char(0x40);
  QByteArray inHeader = good;
  inHeader[8] = char(11);
  QByteArray lower = good;
  // The signature comparison is case-sensitive.
  lower.replace(0, 4, "kdbs");
  QByteArray tooMany = Bin(7, QByteArray(), {});
  // 65537 zero-length entries of 2 bytes each, more than 16-bit indexes can address.
  tooMany += QByteArray(2 * 65537, '\0');
  const struct {
    const char* what;
    QByteArray data;
  } cases[] = {
      {"empty", QByteArray()},
      {"11 bytes", good.left(11)},
      {"lower-case signature", lower},
      {"other signature", QByteArray("PK\3\4") + good.mid(4)},
      {"dictionary offset past the end", pastEnd},
      {"dictionary offset inside the header", inHeader},
      {"odd entry length", oddEntry},
      {"entry longer than the stream", overrun},
      {"a stray byte after the dictionary", trailing},
      {"more entries than indexes", tooMany},
  };
  for (const auto& c : cases) {
    QByteArray bytes = c.data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TKdBinStorage s(nullptr);
    // Every case fails during Open with -710.
    EXPECT_EQ(KdTest_ErrorOf([&] { s.Open("", &buffer, smRead); }),
              "[KxData][Std]-710. Invalid binary storage")
        << c.what;
    EXPECT_TRUE(s.IsOpen()) << c.what;  // its owner frees it
  }
}

TEST(BinStorage, EmptyStreamOpensAndHasNoObject) {
  // An offset of 12 leaves both the body and the dictionary empty.
  TKdTestReader r(
      Hex("4b444253"
          "0700"
          "0000"
          "0c000000"));
  EXPECT_TRUE(r->Dictionary().isEmpty());
  EXPECT_EQ(KdTest_ErrorOf([&] { r->ReadObjectBegin("Manager"); }),
            "[KxData][Std]-712. Cannot read [<unknown>] object");
  EXPECT_EQ(KdTest_ErrorOf([&] { r->ReadObjectBegin(""); }),
            "[KxData][Std]-712. Cannot read [<unknown>] object");
  EXPECT_FALSE(r->IsObjectEnd(""));
  EXPECT_FALSE(r->TestObject(""));
  // An absent property reads as its default.
  EXPECT_EQ(r->ReadInteger("P", 4), 4);
}

TEST(BinStorage, DamagedBodyFailsWithStorageErrors) {
  const struct {
    const char* what;
    QByteArray data;
    std::function<void(TKdStorage&)> read;
    const char* message;
  } cases[] = {
      {"another object", Bin(7, Hex("ff00fe"), {"Table"}),
       [](TKdStorage& s) { s.ReadObjectBegin("Column"); },
       "[KxData][Std]-712. Cannot read [Column] object"},
      {"a property where an object begins", Bin(7, Hex("000001"), {"P"}),
       [](TKdStorage& s) { s.ReadObjectBegin(""); },
       "[KxData][Std]-712. Cannot read [<unknown>] object"},
      {"object marker cut short", Bin(7, Hex("ff"), {"P"}),
       [](TKdStorage& s) { s.ReadObjectBegin("P"); },
       "[KxData][Std]-712. Cannot read [<unknown>] object"},
      {"no end marker",
       Bin(7,
           Hex("ff00"
               "0000"
               "01"),
           {"Item"}),
       [](TKdStorage& s) {
         // After ff 00, a property record (index 0 with one byte) stands where the end marker fe
         // should be.
         s.ReadObjectBegin("Item");
         s.ReadObjectEnd("Item");
       },
       "[KxData][Std]-712. Cannot read [Item] object"},
      {"end of body instead of an end marker", Bin(7, Hex("ff00"), {"Item"}),
       [](TKdStorage& s) {
         // The body ends right after the object begins.
         s.ReadObjectBegin("Item");
         s.ReadObjectEnd("Item");
       },
       "[KxData][Std]-712. Cannot read [Item] object"},
      {"object name index outside the dictionary", Bin(7, Hex("ff01fe"), {"Item"}),
       [](TKdStorage& s) { s.ReadObjectBegin(""); }, "[KxData][Std]-710. Invalid binary storage"},
      {"object test outside the dictionary", Bin(7, Hex("ff01fe"), {"Item"}),
       [](TKdStorage& s) { s.TestObject("Item"); }, "[KxData][Std]-710. Invalid binary storage"},
      {"property index outside the dictionary",
       Bin(7,
           Hex("0500"
               "01000000"),
           {"P"}),
       [](TKdStorage& s) { s.ReadInteger("P", 0); }, "[KxData][Std]-710. Invalid binary storage"},
      {"integer cut short",
       Bin(7,
           Hex("0000"
               "0100"),
           {"P"}),
       [](TKdStorage& s) { s.ReadInteger("P", 0); }, "[KxData][Std]-711. Cannot read [P] property"},
      {"Boolean cut short", Bin(7, Hex("0000"), {"P"}),
       [](TKdStorage& s) { s.ReadBoolean("P", false); },
       "[KxData][Std]-711. Cannot read [P] property"},
      {"float cut short",
       Bin(7,
           Hex("0000"
               "00000000"),
           {"P"}),
       [](TKdStorage& s) { s.ReadFloat("P", 0); }, "[KxData][Std]-711. Cannot read [P] property"},
      {"string length past the end",
       Bin(7,
           Hex("0000"
               "ffffff7f"
               "4100"),
           {"P"}),
       [](TKdStorage& s) { s.ReadWideString("P", ""); },
       "[KxData][Std]-711. Cannot read [P] property"},
      {"odd wide string length",
       Bin(7,
           Hex("0000"
               "03000000"
               "410042"),
           {"P"}),
       [](TKdStorage& s) { s.ReadWideString("P", ""); },
       "[KxData][Std]-711. Cannot read [P] property"},
      {"ansi length past the end",
       Bin(7,
           Hex("0000"
               "05000000"
               "41"),
           {"P"}),
       [](TKdStorage& s) { s.ReadAnsiString("P", ""); },
       "[KxData][Std]-711. Cannot read [P] property"},
      {"string length cut short",
       Bin(7,
           Hex("0000"
               "0500"),
           {"P"}),
       [](TKdStorage& s) { s.ReadAnsiString("P", ""); },
       "[KxData][Std]-711. Cannot read [P] property"},
  };
  // Indexes outside the dictionary give -710 for the whole stream. Values cut short, lengths past
  // the end and odd wide lengths give -711 for the property. A wrong or missing object marker
  // gives -712.
  for (const auto& c : cases) {
    TKdTestReader r(c.data);
    EXPECT_EQ(KdTest_ErrorOf([&] { c.read(*r); }), c.message) << c.what;
  }
}

TEST(BinStorage, DamagedRowValuesFailWith713) {
  const struct {
    const char* what;
    QByteArray body;
    TKdDataType type;
  } cases[] = {
      {"double cut short",
       Hex("0000"
           "000000"),
       dtDouble},
      {"BCD length over 34",
       Hex("0000"
           "23") +
           QByteArray(35, '\0'),
       dtFmtBCD},
      {"BCD bytes cut short",
       Hex("0000"
           "05"
           "0102"),
       dtBCD},
      {"BCD length missing", Hex("0000"), dtBCD},
      {"blob longer than the body",
       Hex("0000"
           "00000001"
           "00"),
       dtBlob},
      {"blob length cut short",
       Hex("0000"
           "0100"),
       dtMemo},
      {"odd wide length",
       Hex("0000"
           "03000000"
           "616263"),
       dtWideMemo},
  };
  // Each body uses column index 0 with "Col" as the only name. They fail on 3 of 8 double bytes, a
  // BCD length of 35 over the 34-byte buffer, 5 BCD bytes claimed with 2 present, a missing length
  // byte, a blob length of 0x01000000 with 1 byte, 2 of 4 length bytes, and an odd wide byte
  // count; each gives -713.
  for (const auto& c : cases) {
    TKdTestReader r(Bin(7, c.body, {"Col"}));
    const void* buff;
    quint32 len;
    EXPECT_EQ(KdTest_ErrorOf([&] { r->ReadValue("Col", 0, c.type, buff, len); }),
              "[KxData][Std]-713. Cannot read RAW data of [Col] object")
        << c.what;
  }
  // Before version 4 the value is found by name: the same checks apply.
  TKdTestReader old(Bin(3,
                        Hex("0000"
                            "0000"),
                        {"Col"}));
  const void* buff;
  quint32 len;
  // At version 3, index 0 is the dictionary entry "Col", and only 2 of an Int32's 4 bytes follow.
  EXPECT_EQ(KdTest_ErrorOf([&] { old->ReadValue("Col", 0, dtInt32, buff, len); }),
            "[KxData][Std]-713. Cannot read RAW data of [Col] object");
}

TEST(BinStorage, DeepNestingStopsWith712) {
  QByteArray body;
  // 300 object begins, all naming index 0 and none ended.
  for (int i = 0; i < 300; ++i) body += Hex("ff00");
  TKdTestReader r(Bin(7, body, {"Node"}));
  int depth = 0;
  const QString message = KdTest_ErrorOf([&] {
    for (;;) {
      r->ReadObjectBegin("Node");
      ++depth;
    }
  });
  EXPECT_EQ(message, "[KxData][Std]-712. Cannot read [Node] object");
  // 256 levels open, and the 257th begin fails.
  EXPECT_EQ(depth, 256);
}

namespace {

// A stream that cannot seek (a pipe) over a byte array.
class TSequentialBuffer : public QIODevice {
 public:
  // The device reads from and appends to the array it is given, which must outlive it; writes
  // never move FRead.
  explicit TSequentialBuffer(QByteArray* AData) : FData(AData) {}
  // Returning true marks the device as sequential, so QIODevice gives it no seeking.
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    // Adds QIODevice's own buffered bytes to those readData has not yet handed out.
    return FData->size() - FRead + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* AData, qint64 AMax) override {
    // Returns fewer bytes than asked near the end, and 0 once everything has been read.
    const qint64 n = std::min<qint64>(AMax, FData->size() - FRead);
    std::memcpy(AData, FData->constData() + FRead, size_t(n));
    FRead += n;
    return n;
  }
  qint64 writeData(const char* AData, qint64 ALen) override {
    FData->append(AData, ALen);
    return ALen;
  }

 private:
  QByteArray* FData;
  // FRead counts the bytes readData has handed out.
  qint64 FRead = 0;
};

}  // namespace

TEST(BinStorage, SequentialStreams) {
  QByteArray data;
  {
    TSequentialBuffer out(&data);
    out.open(QIODevice::WriteOnly);
    TKdBinStorage w(nullptr);
    w.Open("", &out, smWrite);
    w.WriteObjectBegin("Table");
    w.WriteWideString("Name", "KdMemTable", "");
    // 5000 integers under only 50 names, so the same indexes repeat many times in the body.
    for (int i = 0; i < 5000; ++i) w.WriteInteger(QStringLiteral("I%1").arg(i % 50), i, -1);
    w.WriteObjectEnd("Table");
    w.Close();
  }
  // Only the signature, version and zero bytes are compared; the offset is compared with itself,
  // since its value depends on the body.
  EXPECT_EQ(data.left(12), Hex("4b444253"
                               "0700"
                               "0000") +
                               data.mid(8, 4));
  TSequentialBuffer in(&data);
  in.open(QIODevice::ReadOnly);
  TKdBinStorage r(nullptr);
  r.Open("", &in, smRead);
  r.ReadObjectBegin("Table");
  EXPECT_EQ(r.ReadWideString("Name", ""), "KdMemTable");
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(r.ReadInteger(QStringLiteral("I%1").arg(i % 50), -1), i);
  r.ReadObjectEnd("Table");
}

TEST(BinStorage, LargeStreamsCrossTheBuffer) {
  // Values larger than the 32767-byte buffer and many small ones around them.
  const QByteArray big(100000, 'x');
  const QByteArray data = KdTest_SaveBin([&](TKdStorage& s) {
    // 20000 small records before a 100000-byte string and a 100000-byte blob, so reads cross
    // buffer boundaries both between and inside values.
    for (int i = 0; i < 20000; ++i) s.WriteInteger("I", i, -1);
    s.WriteAnsiString("Big", big, "");
    s.WriteValue("Blob", 3, dtBlob, big.constData(), quint32(big.size()));
    s.WriteInteger("Last", 7, 0);
  });
  TKdTestReader r(data);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(r->ReadInteger("I", -1), i);
  EXPECT_EQ(r->ReadAnsiString("Big", ""), big);
  const void* buff;
  quint32 len;
  // The blob is written as column 3 and must come back whole through the same read.
  ASSERT_TRUE(r->ReadValue("Blob", 3, dtBlob, buff, len));
  EXPECT_EQ(Bytes(buff, int(len)), big);
  EXPECT_EQ(r->ReadInteger("Last", 0), 7);
}
