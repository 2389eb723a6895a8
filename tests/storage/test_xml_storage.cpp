// The XML storage format: document shape, names, property and row-value texts, tolerant reading,
// bookmarks and the errors of damaged input.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <limits>

#include "KdStorageTestSupport.h"
#include "KdXMLTestSupport.h"

namespace {

// The enum names carry the prefix "ts"; the storage writes a value without it, so 2 appears as
// "Done" and reads back from that text.
constexpr const char* TestStateNames[] = {"tsIdle", "tsBusy", "tsDone"};
const TKdEnumTypeInfo TypeInfo_TTestState = KdEnumTypeInfo("TTestState", TestStateNames);

// Copies ALen raw bytes from AData, the form row values take in memory.
QByteArray Bytes(const void* AData, int ALen) {
  return QByteArray(static_cast<const char*>(AData), ALen);
}

// The value's bytes in the machine's order, used as the expected buffer of a row value.
template <class T>
QByteArray BytesOf(T AValue) {
  return Bytes(&AValue, sizeof(T));
}

// Writes one row value into an object "V" and returns the element's text.
QByteArray ValueXml(TKdDataType AType, const QByteArray& AValue, quint32 ALen = 0) {
  // An ALen of 0 means the byte size of AValue; wide types pass their character count instead.
  // KdXMLTest_Body leaves the element without the declaration.
  return KdXMLTest_Body(KdXMLTest_Save([&](TKdStorage& s) {
    s.WriteObjectBegin("V");
    s.WriteValue("C", 0, AType, AValue.constData(), ALen ? ALen : quint32(AValue.size()));
    s.WriteObjectEnd("V");
  }));
}

// Reads the row value "C" of the object "V" in AXml; false for NULL.
bool ReadValueOf(const QByteArray& AXml, TKdDataType AType, QByteArray& AOut,
                 quint32* ALen = nullptr) {
  TKdXMLTestReader r(AXml);
  r->ReadObjectBegin("V");
  const void* buff = nullptr;
  quint32 len = 0;
  // Returns false for a NULL value, and buff is then not used.
  const bool present = r->ReadValue("C", 0, AType, buff, len);
  if (present) {
    // For these four types len counts characters of two bytes each; for every other type it counts
    // bytes.
    const bool wide =
        AType == dtWideString || AType == dtWideMemo || AType == dtXML || AType == dtWideHMemo;
    AOut = Bytes(buff, int(wide ? len * 2 : len));
  }
  if (ALen) *ALen = len;
  r->ReadObjectEnd("V");
  return present;
}

// Keeps the first 10 bytes of a long double, the size of the extended value the storage reads and
// writes.
QByteArray Extended(long double AValue) { return Bytes(&AValue, 10); }

// Lays out 25 bytes: a sign byte, the 4-byte kind, then up to five 4-byte parts, with the missing
// ones zero. Interval(1, 8, {1, 2}) gives 01, kind 8, parts 1 and 2, then twelve zero bytes.
QByteArray Interval(qint8 ASign, quint32 AKind, std::initializer_list<quint32> AParts) {
  QByteArray b(25, '\0');
  b[0] = char(ASign);
  std::memcpy(b.data() + 1, &AKind, 4);
  int i = 0;
  for (quint32 p : AParts) std::memcpy(b.data() + 5 + 4 * i++, &p, 4);
  return b;
}

// Lays out 34 bytes: precision, places with 0x80 as the sign bit, then the digits two to a byte,
// high nibble first. Bcd(5, 2, false, "12345") gives 05 02 12 34 50 and zeros; a character that is
// not a digit gives a nibble of its distance from '0', so ':' becomes A.
QByteArray Bcd(int APrecision, int APlaces, bool ANegative, const char* ADigits) {
  QByteArray b(34, '\0');
  b[0] = char(APrecision);
  b[1] = char(APlaces | (ANegative ? 0x80 : 0));
  for (int i = 0; ADigits[i]; ++i) {
    const int d = ADigits[i] - '0';
    b[2 + i / 2] = char(uchar(b[2 + i / 2]) | (i % 2 == 0 ? d << 4 : d));
  }
  return b;
}

}  // namespace

// An attribute is written only when it differs from its default (TabID 0 against -1,
// EnforceConstraints False against True). Booleans read "True" or "False", an object without
// children closes itself, and no whitespace goes between elements.
TEST(XMLStorage, DocumentShapeAndDeclaration) {
  const QByteArray data = KdXMLTest_Save([](TKdStorage& s) {
    s.WriteObjectBegin("Manager");
    s.WriteBoolean("UpdatesRegistry", true, false);
    s.WriteObjectBegin("TableList");
    s.WriteObjectBegin("Table");
    s.WriteWideString("Name", "KdMemTable", "");
    s.WriteInteger("TabID", 0, -1);
    s.WriteBoolean("EnforceConstraints", false, true);
    s.WriteObjectEnd("Table");
    s.WriteObjectEnd("TableList");
    s.WriteObjectBegin("RelationList");
    s.WriteObjectEnd("RelationList");
    s.WriteObjectEnd("Manager");
  });
  EXPECT_EQ(
      data,
      KdXMLTest_Declaration +
          "<Manager UpdatesRegistry=\"True\"><TableList><Table Name=\"KdMemTable\" TabID=\"0\" "
          "EnforceConstraints=\"False\"/></TableList><RelationList/></Manager>");
}

// The extension must include the dot and matches in any letter case.
TEST(XMLStorage, ExtensionAndFormat) {
  EXPECT_TRUE(TKdXMLStorage::AcceptsExtension(".xml"));
  EXPECT_TRUE(TKdXMLStorage::AcceptsExtension(".XmL"));
  EXPECT_FALSE(TKdXMLStorage::AcceptsExtension(".dat"));
  EXPECT_FALSE(TKdXMLStorage::AcceptsExtension("xml"));
  EXPECT_EQ(TKdXMLStorage::StorageFormat(), sfXML);

  TKdStorageManager* m = GlobalStorageManager();
  ASSERT_GE(m->StorageCount(), 2);
  EXPECT_EQ(m->StorageClass(0).StorageFormat(), sfXML);  // registered ahead of the binary storage
  // The same choice rules as with the binary manager: sfAuto follows the extension, and an
  // explicit format overrides it.
  EXPECT_TRUE(dynamic_cast<TKdXMLStorage*>(m->GetStorage("data.Xml", sfAuto, nullptr).get()));
  EXPECT_TRUE(dynamic_cast<TKdBinStorage*>(m->GetStorage("data.xml", sfBinary, nullptr).get()));
  EXPECT_TRUE(dynamic_cast<TKdXMLStorage*>(m->GetStorage("data.dat", sfXML, nullptr).get()));
}

// The stored version option is ignored here: writing and reading both report stream version 7.
TEST(XMLStorage, AlwaysStreamVersion7) {
  TKdResourceOptions options;
  options.SetStoreVersion(3);
  const QByteArray data = KdXMLTest_Save(
      [](TKdStorage& s) {
        EXPECT_EQ(s.StreamVersion(), 7);
        s.WriteObjectBegin("A");
        s.WriteObjectEnd("A");
      },
      &options);
  TKdXMLTestReader r(data);
  EXPECT_EQ(r->StreamVersion(), 7);
}

// A character not allowed in an XML name becomes "_0x", four upper-case hex digits of its UTF-16
// unit and a closing "_", so a space gives "_0x0020_". A digit or "-" is escaped only at the
// start, where XML names cannot have them. A character outside the BMP is two surrogate units
// escaped one by one. "a_0x00" lacks a complete run and stays as it is.
TEST(XMLStorage, NameEscaping) {
  const struct {
    QString Name, Escaped;
  } cases[] = {
      {"Date Time", "Date_0x0020_Time"},
      {"1A", "_0x0031_A"},
      {"A1-b.c:d_e", "A1-b.c:d_e"},
      {"-x", "_0x002D_x"},
      {QString::fromUtf8("Säule"), "S_0x00E4_ule"},
      {QString::fromUtf8("€"), "_0x20AC_"},
      {"", ""},
      {"a_0x00", "a_0x00"},
      {QString::fromUtf16(u"\U0001F600"), "_0xD83D__0xDE00_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TKdXMLStorage::EscapeXMLName(c.Name), c.Escaped) << c.Name.toStdString();
    EXPECT_EQ(TKdXMLStorage::UnescapeXMLName(c.Escaped), c.Name) << c.Escaped.toStdString();
  }
  // Unescaping also takes "0X" and lower-case hex, and keeps a run of fewer than four digits
  // ("_0x12_") as plain text.
  EXPECT_EQ(TKdXMLStorage::UnescapeXMLName("_0X0041__0x00e4_x_0x12_"),
            QString::fromUtf8("Aäx_0x12_"));
}

// "_" is always kept, also where an escape-like run follows: such a property is written and found
// under its name as it is (only element names are unescaped on reading).
TEST(XMLStorage, AnUnderscoreBeforeAnEscapeLikeRunIsKept) {
  EXPECT_EQ(TKdXMLStorage::EscapeXMLName("a_0x0020_b"), "a_0x0020_b");
  EXPECT_EQ(TKdXMLStorage::EscapeXMLName("_0x0041_"), "_0x0041_");
  const QByteArray data = KdXMLTest_Save([](TKdStorage& s) {
    s.WriteObjectBegin("V");
    s.WriteInteger("a_0x0020_b", 5, 0);
    s.WriteObjectEnd("V");
  });
  EXPECT_EQ(KdXMLTest_Body(data), "<V a_0x0020_b=\"5\"/>");
  // A hand-made document holding 7 shows that reading finds the attribute by its literal name.
  TKdXMLTestReader r("<V a_0x0020_b=\"7\"/>");
  r->ReadObjectBegin("V");
  EXPECT_EQ(r->ReadInteger("a_0x0020_b", 0), 7);
  const void* buff;
  quint32 len;
  ASSERT_TRUE(r->ReadValue("a_0x0020_b", 0, dtInt32, buff, len));
  // Read through ReadValue, the attribute text is converted into the column type's bytes, here a
  // 32-bit 7.
  EXPECT_EQ(Bytes(buff, int(len)), BytesOf<qint32>(7));
}

// A scalar property becomes an attribute and a blob a child element holding its bytes as hex in
// CDATA; both names and the object's own name are escaped on writing.
TEST(XMLStorage, EscapedNamesInTheDocument) {
  const QByteArray data = KdXMLTest_Save([](TKdStorage& s) {
    s.WriteObjectBegin("1A");
    s.WriteInteger("Date Time", 5, 0);
    const QByteArray blob("\x01\xAB", 2);
    s.WriteValue("Raw Data", 0, dtBlob, blob.constData(), 2);
    s.WriteObjectEnd("1A");
  });
  EXPECT_EQ(
      KdXMLTest_Body(data),
      "<_0x0031_A "
      "Date_0x0020_Time=\"5\"><Raw_0x0020_Data><![CDATA[01AB]]></Raw_0x0020_Data></_0x0031_A>");

  TKdXMLTestReader r(data);
  // An empty name accepts any element and returns its name, unescaped.
  EXPECT_EQ(r->ReadObjectBegin(""), "1A");  // element names are restored
  EXPECT_TRUE(r->TestProperty("Date Time"));
  EXPECT_EQ(r->ReadInteger("Date Time", 0), 5);
  EXPECT_FALSE(r->TestProperty("date time"));  // attribute names are looked up escaped, exactly
  QByteArray raw;
  const void* buff;
  quint32 len;
  ASSERT_TRUE(r->ReadValue("raw data", 0, dtBlob, buff, len));  // element names ignore case
  EXPECT_EQ(Bytes(buff, int(len)), QByteArray("\x01\xAB", 2));
  // Object ends compare element names ignoring case too.
  EXPECT_TRUE(r->IsObjectEnd("1a"));
  r->ReadObjectEnd("1A");
}

// LongWord keeps the full unsigned range, and a float shows 18 significant digits, so 23.4 is
// "23.3999999999999986". A date is YYYYMMDDhhmmss and loses its 678 milliseconds. "<", "&" and the
// quote become entities, while tab, LF and CR become character references, so attribute-value
// normalisation cannot turn them into spaces. Ansi bytes pass through unchanged, and "" is written
// because it differs from its default.
TEST(XMLStorage, PropertyTexts) {
  const QByteArray data = KdXMLTest_Save([](TKdStorage& s) {
    s.WriteObjectBegin("P");
    s.WriteBoolean("B1", true, false);
    s.WriteBoolean("B0", false, true);
    s.WriteInteger("I", -5, 0);
    s.WriteLongWord("L", 4294967295u, 0);
    s.WriteInt64("I64", -(qint64(1) << 40), 0);
    s.WriteFloat("F", 23.4, 0);
    s.WriteDate("D", KxDate_Encode(2012, 10, 11) + KxTime_Encode(14, 30, 5, 678), 0);
    s.WriteAnsiString("A", QByteArray("\xc3\xa4<&\""), "");
    s.WriteWideString("W", QString::fromUtf8("x\ty\nz\r"), "");
    s.WriteString("Empty", "", "default");
    s.WriteEnum("E", TypeInfo_TKdDataType, dtInt32, dtUnknown);
    s.WriteEnum("E2", TypeInfo_TTestState, 2, 0);
    s.WriteObjectEnd("P");
  });
  EXPECT_EQ(KdXMLTest_Body(data),
            "<P B1=\"True\" B0=\"False\" I=\"-5\" L=\"4294967295\" I64=\"-1099511627776\" "
            "F=\"23.3999999999999986\" "
            "D=\"20121011143005\" A=\"\xc3\xa4&lt;&amp;&quot;\" W=\"x&#09;y&#10;z&#13;\" "
            "Empty=\"\" E=\"Int32\" "
            "E2=\"Done\"/>");

  TKdXMLTestReader r(data);
  r->ReadObjectBegin("P");
  EXPECT_TRUE(r->ReadBoolean("B1", false));
  EXPECT_FALSE(r->ReadBoolean("B0", true));
  EXPECT_EQ(r->ReadInteger("I", 0), -5);
  EXPECT_EQ(r->ReadLongWord("L", 0), 4294967295u);
  EXPECT_EQ(r->ReadInt64("I64", 0), -(qint64(1) << 40));
  // Exact equality holds because 18 significant digits carry a double's value unchanged.
  EXPECT_EQ(r->ReadFloat("F", 0), 23.4);
  // The milliseconds do not come back: the read date has 0.
  EXPECT_EQ(r->ReadDate("D", 0), KxDate_Encode(2012, 10, 11) + KxTime_Encode(14, 30, 5, 0));
  EXPECT_EQ(r->ReadAnsiString("A", ""), QByteArray("\xc3\xa4<&\""));
  EXPECT_EQ(r->ReadWideString("W", ""),
            QString::fromUtf8("x\ty\nz\r"));  // whitespace survives exactly
  EXPECT_EQ(r->ReadString("Empty", "default"), "");
  EXPECT_EQ(r->ReadEnum("E", TypeInfo_TKdDataType, dtUnknown), dtInt32);
  EXPECT_EQ(r->ReadEnum("E2", TypeInfo_TTestState, 0), 2);
  EXPECT_EQ(r->ReadEnum("Missing", TypeInfo_TTestState, 1), 1);
  // Attributes can be read any number of times.
  EXPECT_EQ(r->ReadInteger("I", 0), -5);
}

// Only values equal to their default are left out. F1 lies within the 1E-14 tolerance, F2 at 2E-14
// is outside it, and NaN never equals a default, so it is written as "NAN". With no child elements
// P still closes itself.
TEST(XMLStorage, DefaultsAreNotWritten) {
  const QByteArray data = KdXMLTest_Save([](TKdStorage& s) {
    s.WriteObjectBegin("P");
    s.WriteBoolean("B", true, true);
    s.WriteInteger("I", 7, 7);
    s.WriteFloat("F1", 1.0 + 5e-15, 1.0);  // within 1E-14 of the default
    s.WriteFloat("F2", 1.0 + 2e-14, 1.0);
    s.WriteFloat("F3", std::nan(""), 0);
    s.WriteDate("D", 41193.5, 41193.5);
    s.WriteString("S", "x", "x");
    s.WriteEnum("E", TypeInfo_TTestState, 1, 1);
    s.WriteObjectEnd("P");
  });
  EXPECT_EQ(KdXMLTest_Body(data), "<P F2=\"1.00000000000001998\" F3=\"NAN\"/>");
}

// Uses up to 18 significant digits without trailing zeros, and -0 prints "0". Very large or small
// magnitudes switch to "E" notation with no "+" and no leading zeros in the exponent, while
// 123456789012345678 (18 digits) and 0.000099 stay plain. Infinities and NaN use capitals.
TEST(XMLStorage, FloatTexts) {
  const struct {
    long double Value;
    const char* Text;
  } cases[] = {
      {23.4, "23.3999999999999986"},
      {45.2, "45.2000000000000028"},
      {21.5, "21.5"},
      {1, "1"},
      {0, "0"},
      {-0.0, "0"},
      {-2.5, "-2.5"},
      {1e20, "1E20"},
      {1e18, "1E18"},
      {123456789012345678.0L, "123456789012345678"},
      {1.5e-7, "1.49999999999999993E-7"},
      {0.375e-7L, "3.75E-8"},
      {0.00001L, "0.00001"},
      {0.000099L, "0.000099"},
      {-0x1p-1000L, "-9.33263618503218879E-302"},
      {std::numeric_limits<long double>::infinity(), "INF"},
      {-std::numeric_limits<long double>::infinity(), "-INF"},
      {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(KdXML_FloatText(c.Value), c.Text) << double(c.Value);
}

// Reading skips the declaration, comments, whitespace and stray text between elements. Element
// names match in any case. Attribute names must match exactly, so "name" and "Name" are two
// attributes and "A" falls back to its default 9.
TEST(XMLStorage, TolerantReading) {
  // Whitespace, comments and stray text between elements; element names in any case.
  TKdXMLTestReader r(
      "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<MANAGER a=\"1\">\n  <tablelist>\n"
      "    <Table Name=\"T\" name=\"lower\"/> text\n  </tablelist>\n</MANAGER>\n");
  EXPECT_TRUE(r->TestObject("Manager"));
  r->ReadObjectBegin("Manager");
  EXPECT_EQ(r->ReadInteger("a", 0), 1);
  EXPECT_EQ(r->ReadInteger("A", 9), 9);  // attribute names are exact
  r->ReadObjectBegin("TableList");
  EXPECT_FALSE(r->IsObjectEnd("TableList"));
  r->ReadObjectBegin("Table");
  EXPECT_EQ(r->ReadString("Name", ""), "T");
  EXPECT_TRUE(r->IsObjectEnd("Table"));
  r->ReadObjectEnd("Table");
  EXPECT_TRUE(r->IsObjectEnd("TableList"));
  r->ReadObjectEnd("TableList");
  EXPECT_TRUE(r->IsObjectEnd("Manager"));
  r->ReadObjectEnd("manager");
  // After the root's end there is no further object.
  EXPECT_FALSE(r->TestObject("Manager"));
}

// Only "True" in any letter case is true: "1", "yes" and an empty text give false. An empty number
// or date text yields the default, an empty string yields "", and spaces around an integer are
// trimmed.
TEST(XMLStorage, BooleanAndEmptyTexts) {
  TKdXMLTestReader r(
      "<P t1=\"true\" t2=\"TRUE\" f1=\"1\" f2=\"yes\" f3=\"\" i=\"\" l=\"\" i64=\"\" f=\"\" d=\"\" "
      "s=\"\" n=\" 12 \"/>");
  r->ReadObjectBegin("P");
  EXPECT_TRUE(r->ReadBoolean("t1", false));
  EXPECT_TRUE(r->ReadBoolean("t2", false));
  EXPECT_FALSE(r->ReadBoolean("f1", true));
  EXPECT_FALSE(r->ReadBoolean("f2", true));
  EXPECT_FALSE(r->ReadBoolean("f3", true));
  EXPECT_EQ(r->ReadInteger("i", 42), 42);
  EXPECT_EQ(r->ReadLongWord("l", 42), 42u);
  EXPECT_EQ(r->ReadInt64("i64", 42), 42);
  EXPECT_EQ(r->ReadFloat("f", 4.5), 4.5);
  EXPECT_EQ(r->ReadDate("d", 4.5), 4.5);
  EXPECT_EQ(r->ReadString("s", "x"), "");
  EXPECT_EQ(r->ReadInteger("n", 0), 12);
}

// Each text is put into attribute x and read with the given type. Out-of-range values fail like
// malformed ones: 2147483648 exceeds a 32-bit integer and -1 a LongWord. A comma is not a decimal
// point, and 1e99999 overflows. Dates fail for month 13, for missing seconds and for hour 24. An
// unknown or empty enum name raises 711 naming the property.
TEST(XMLStorage, InvalidTextsRaiseStorageErrors) {
  const struct {
    const char* Attr;
    std::function<void(TKdStorage&)> Read;
    QString Message;
  } cases[] = {
      {"abc", [](TKdStorage& s) { s.ReadInteger("x", 0); }, "'abc' is not a valid integer value"},
      {"2147483648", [](TKdStorage& s) { s.ReadInteger("x", 0); },
       "'2147483648' is not a valid integer value"},
      {"-1", [](TKdStorage& s) { s.ReadLongWord("x", 0); }, "'-1' is not a valid integer value"},
      {"1.5", [](TKdStorage& s) { s.ReadInt64("x", 0); }, "'1.5' is not a valid integer value"},
      {"1,5", [](TKdStorage& s) { s.ReadFloat("x", 0); },
       "'1,5' is not a valid floating point value"},
      {"1e99999", [](TKdStorage& s) { s.ReadFloat("x", 0); },
       "'1e99999' is not a valid floating point value"},
      {"20121311000000", [](TKdStorage& s) { s.ReadDate("x", 0); },
       "'20121311000000' is not a valid date and time"},
      {"201210111430", [](TKdStorage& s) { s.ReadDate("x", 0); },
       "'201210111430' is not a valid date and time"},
      {"20121011246000", [](TKdStorage& s) { s.ReadDate("x", 0); },
       "'20121011246000' is not a valid date and time"},
      {"Int33", [](TKdStorage& s) { s.ReadEnum("x", TypeInfo_TKdDataType, dtUnknown); },
       "[KxData][Std]-711. Cannot read [x] property"},
      {"", [](TKdStorage& s) { s.ReadEnum("x", TypeInfo_TTestState, 0); },
       "[KxData][Std]-711. Cannot read [x] property"},
  };
  for (const auto& c : cases) {
    TKdXMLTestReader r(QByteArray("<P x=\"") + c.Attr + "\"/>");
    r->ReadObjectBegin("P");
    EXPECT_EQ(KdTest_ErrorOf([&] { c.Read(*r); }), c.Message) << c.Attr;
  }
  EXPECT_EQ(KdXML_FloatText(1.0), "1");
  // Accepted forms: spaces around the text, an exponent with "+", "inf" in lower case and a
  // fraction without a leading 0.
  TKdXMLTestReader r("<P x=\" -1.5E+2 \" y=\"inf\" z=\".5\"/>");
  r->ReadObjectBegin("P");
  EXPECT_EQ(r->ReadFloat("x", 0), -150.0);
  EXPECT_TRUE(std::isinf(r->ReadFloat("y", 0)));
  EXPECT_EQ(r->ReadFloat("z", 0), 0.5);
}

// A failed call leaves the position as it was: after each 712 the next read still sees the same
// element. IsObjectEnd raises 712 when named for an object other than the one open. With only
// Manager's end ahead, a begin reports "<unknown>" and an end for Table fails.
TEST(XMLStorage, ObjectErrors) {
  TKdXMLTestReader r("<Manager><Table/></Manager>");
  EXPECT_EQ(KdTest_ErrorOf([&] { r->ReadObjectBegin("Table"); }),
            "[KxData][Std]-712. Cannot read [Table] object");
  r->ReadObjectBegin("Manager");
  EXPECT_EQ(KdTest_ErrorOf([&] { r->ReadObjectBegin("TableList"); }),
            "[KxData][Std]-712. Cannot read [TableList] object");
  EXPECT_EQ(KdTest_ErrorOf([&] { r->IsObjectEnd("Table"); }),
            "[KxData][Std]-712. Cannot read [Table] object");
  EXPECT_EQ(r->ReadObjectBegin(""), "Table");
  r->ReadObjectEnd("Table");
  EXPECT_EQ(KdTest_ErrorOf([&] { r->ReadObjectBegin(""); }),
            "[KxData][Std]-712. Cannot read [<unknown>] object");
  EXPECT_EQ(KdTest_ErrorOf([&] { r->ReadObjectEnd("Table"); }),
            "[KxData][Std]-712. Cannot read [Table] object");
  r->ReadObjectEnd("Manager");
}

// GetBookmark saves the read position, including which object is open. After the peek into the
// second Column, SetBookmark goes back to just before it, so the same element is read again.
TEST(XMLStorage, BookmarksPeekAndComeBack) {
  TKdXMLTestReader r("<List><Column Name=\"A\"/><Column Name=\"B\"><Sub/></Column></List>");
  r->ReadObjectBegin("List");
  r->ReadObjectBegin("Column");
  r->ReadObjectEnd("Column");
  auto mark = r->GetBookmark();
  EXPECT_EQ(r->ReadObjectBegin(""), "Column");
  EXPECT_EQ(r->ReadString("Name", ""), "B");
  r->SetBookmark(*mark);
  EXPECT_FALSE(r->IsObjectEnd("List"));
  r->ReadObjectBegin("Column");
  EXPECT_EQ(r->ReadString("Name", ""), "B");
  r->ReadObjectBegin("Sub");
  r->ReadObjectEnd("Sub");
  r->ReadObjectEnd("Column");
  EXPECT_TRUE(r->IsObjectEnd("List"));
}

// Damaged input already fails in Open with EKdXMLError: no text, a declaration alone, crossed
// tags, a duplicate attribute in an unterminated tag, and text without elements.
TEST(XMLStorage, ParserErrorsAndDepth) {
  for (const char* text :
       {"", "<?xml version=\"1.0\"?>", "<a><b></a>", "<a x=\"1\" x=\"2\"", "plain text"}) {
    QByteArray data(text);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TKdXMLStorage storage(nullptr);
    EXPECT_THROW(storage.Open(QString(), &buffer, smRead), EKdXMLError) << text;
  }
  // Deep nesting stops the load with 712 instead of exhausting the stack.
  QByteArray deep;
  // The document nests 5000 levels; the loop reads deeper until the storage refuses with 712,
  // which ends it.
  for (int i = 0; i < 5000; ++i) deep += "<N>";
  for (int i = 0; i < 5000; ++i) deep += "</N>";
  TKdXMLTestReader r(deep);
  int code = 0;
  const QString error = KdTest_ErrorOf(
      [&] {
        for (;;) r->ReadObjectBegin("N");
      },
      &code);
  EXPECT_EQ(code, 712);
}

// XML 1.0 cannot carry a control character such as U+0001, the non-character U+FFFE or a lone
// surrogate, so writing any of them throws EKdXMLError. So do Ansi bytes that are not valid UTF-8
// and an empty property name.
TEST(XMLStorage, UnwritableTextsFailTheSave) {
  for (const QString& text :
       {QString("a\x01z"), QString(QChar(0xFFFE)), QString(QChar(0xD800)) + "x"}) {
    EXPECT_THROW(KdXMLTest_Save([&](TKdStorage& s) {
                   s.WriteObjectBegin("P");
                   s.WriteString("S", text, "");
                 }),
                 EKdXMLError);
  }
  EXPECT_THROW(KdXMLTest_Save([&](TKdStorage& s) {
                 s.WriteObjectBegin("P");
                 s.WriteAnsiString("A", QByteArray("\xff\xfe"), "");
               }),
               EKdXMLError);
  EXPECT_THROW(KdXMLTest_Save([&](TKdStorage& s) {
                 s.WriteObjectBegin("P");
                 s.WriteInteger("", 1, 0);
               }),
               EKdXMLError);
  // The message names the property and the offending code point.
  try {
    KdXMLTest_Save([&](TKdStorage& s) {
      s.WriteObjectBegin("P");
      s.WriteString("Caption", "bell\x07", "");
    });
  } catch (const EKdXMLError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot write [Caption] as XML: the text holds the character U+0007, which XML 1.0 "
              "cannot carry");
  }
}

// Opening for writing leaves the existing file alone until Close: a save that throws and is
// abandoned keeps the earlier contents byte for byte.
TEST(XMLStorage, AFailedSaveKeepsTheEarlierFile) {
  QTemporaryDir dir;
  const QString name = dir.filePath("data.xml");
  {
    TKdXMLStorage st(nullptr);
    st.Open(name, nullptr, smWrite);
    st.WriteObjectBegin("A");
    st.WriteObjectEnd("A");
    st.Close();
  }
  const QByteArray before = [&] {
    QFile f(name);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  EXPECT_EQ(before, KdXMLTest_Declaration + "<A/>");
  {
    TKdXMLStorage st(nullptr);
    st.Open(name, nullptr, smWrite);
    st.WriteObjectBegin("B");
    EXPECT_THROW(st.WriteString("S", "\x02", ""), EKdXMLError);
    // The storage is destroyed without Close: the save is abandoned.
  }
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

// Each case writes one value, compares the attribute text and reads it back; ReadBack holds the
// result wherever the text cannot carry every byte.
TEST(XMLStorage, RowValueTexts) {
  struct TCase {
    TKdDataType Type;
    QByteArray Value;
    const char* Text;     // attribute text
    QByteArray ReadBack;  // when it differs from Value
  };
  // 63485596800000 ms is day 734787 times 86400000, and 52205678 ms is 14 h, 30 min and 5.678 s.
  const QByteArray dt = BytesOf(63485596800000.0 + 52205678.0);  // 2012-10-11 14:30:05.678
  const TCase cases[] = {
      {dtBoolean, BytesOf<qint16>(1), "True", BytesOf<qint16>(-1)},
      {dtBoolean, BytesOf<qint16>(0), "False", {}},
      {dtSByte, BytesOf<qint8>(-7), "-7", {}},
      {dtInt16, BytesOf<qint16>(-32768), "-32768", {}},
      {dtInt32, BytesOf<qint32>(-2147483647 - 1), "-2147483648", {}},
      {dtInt64, BytesOf<qint64>(-(qint64(1) << 62)), "-4611686018427387904", {}},
      {dtByte, BytesOf<quint8>(255), "255", {}},
      {dtUInt16, BytesOf<quint16>(65535), "65535", {}},
      {dtUInt32, BytesOf<quint32>(4294967295u), "4294967295", {}},
      {dtUInt64, BytesOf<quint64>(0xFFFFFFFFFFFFFFFEull), "-2", {}},
      {dtSingle, BytesOf<float>(0.1f), "0.100000001490116119", {}},
      {dtDouble, BytesOf<double>(23.4), "23.3999999999999986", {}},
      {dtExtended, Extended(0.1L), "0.1", {}},
      {dtCurrency, BytesOf<qint64>(-123450), "-12.345", {}},
      {dtCurrency, BytesOf<qint64>(70000), "7", {}},
      {dtBCD, Bcd(5, 2, false, "12345"), "123.45", {}},
      {dtFmtBCD, Bcd(6, 3, true, "012300"), "-12.3", Bcd(3, 1, true, "123")},
      {dtDateTime, dt, "20121011143005", BytesOf(63485596800000.0 + 52205000.0)},
      {dtDateTime, BytesOf(86400000.0), "00010101000000", {}},
      {dtTime, BytesOf<qint32>(52205678), "143005", BytesOf<qint32>(52205000)},
      {dtDate, BytesOf<qint32>(734787), "20121011", {}},
      {dtDateTimeStamp,
       BytesOf<qint16>(2012) + BytesOf<quint16>(10) + BytesOf<quint16>(11) + BytesOf<quint16>(14) +
           BytesOf<quint16>(30) + BytesOf<quint16>(5) + BytesOf<quint32>(999),
       "20121011143005",
       BytesOf<qint16>(2012) + BytesOf<quint16>(10) + BytesOf<quint16>(11) + BytesOf<quint16>(14) +
           BytesOf<quint16>(30) + BytesOf<quint16>(5) + BytesOf<quint32>(0)},
      {dtAnsiString, QByteArray("\xc3\xa4 a"), "\xc3\xa4 a", {}},
      {dtGUID,
       QByteArray::fromHex("78563412341278560102030405060708"),
       "{12345678-1234-5678-0102-030405060708}",
       {}},
  };
  // A Boolean true reads back as -1, and dtUInt64 prints signed, so 0xFF…FE is "-2". A Single
  // shows its double value to 18 digits. Currency is an integer in ten-thousandths: -123450 is
  // -12.345 and 70000 is 7. FmtBCD reads back trimmed of zeros as precision 3, places 1, and
  // date-times lose their milliseconds. Day 1 (86400000 ms) is 0001-01-01, consistent with day
  // 734787 as 2012-10-11. The GUID's first three groups are little-endian.
  for (const TCase& c : cases) {
    const QByteArray xml = ValueXml(c.Type, c.Value);
    EXPECT_EQ(xml, QByteArray("<V C=\"") + c.Text + "\"/>")
        << KdEnum_GetName(TypeInfo_TKdDataType, c.Type).toStdString();
    QByteArray back;
    quint32 len = 0;
    ASSERT_TRUE(ReadValueOf(xml, c.Type, back, &len));
    EXPECT_EQ(back, c.ReadBack.isNull() ? c.Value : c.ReadBack)
        << KdEnum_GetName(TypeInfo_TKdDataType, c.Type).toStdString();
    // For non-wide types len is the byte count.
    EXPECT_EQ(len, quint32(back.size()));
  }
  // Wide text counts characters.
  const QString wide = QString::fromUtf8("Zeit ä");
  // ALen counts the 6 characters, not the 12 bytes, and the text is written as UTF-8.
  const QByteArray xml = ValueXml(
      dtWideString, QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2),
      quint32(wide.size()));
  EXPECT_EQ(xml, "<V C=\"Zeit \xc3\xa4\"/>");
  QByteArray back;
  quint32 len = 0;
  ASSERT_TRUE(ReadValueOf(xml, dtWideString, back, &len));
  EXPECT_EQ(len, 6u);
  EXPECT_EQ(back, QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2));
}

// Long and binary values become a child element with upper-case hex in CDATA.
TEST(XMLStorage, BinaryValuesAsHexCData) {
  const QByteArray blob("\x00\x01\xfe\xff", 4);
  EXPECT_EQ(ValueXml(dtBlob, blob), "<V><C><![CDATA[0001FEFF]]></C></V>");
  QByteArray back;
  quint32 len = 0;
  ASSERT_TRUE(ReadValueOf(ValueXml(dtBlob, blob), dtBlob, back, &len));
  EXPECT_EQ(back, blob);
  // A wide long text: two bytes per character, the length halved back.
  const QString text = "ab";
  const QByteArray wide(reinterpret_cast<const char*>(text.utf16()), 4);
  // The four bytes hold "a" and "b" as little-endian UTF-16.
  EXPECT_EQ(ValueXml(dtWideMemo, wide, 2), "<V><C><![CDATA[61006200]]></C></V>");
  ASSERT_TRUE(ReadValueOf(ValueXml(dtWideMemo, wide, 2), dtWideMemo, back, &len));
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(back, wide);
  // An empty value is an empty CDATA section, not NULL.
  const char empty = 0;
  const QByteArray emptyXml = KdXMLTest_Body(KdXMLTest_Save([&](TKdStorage& s) {
    s.WriteObjectBegin("V");
    s.WriteValue("C", 0, dtMemo, &empty, 0);
    s.WriteValue("N", 1, dtMemo, nullptr, 0);
    s.WriteValue("R", 2, dtRowRef, &empty, 0);
    s.WriteObjectEnd("V");
  }));
  EXPECT_EQ(emptyXml, "<V><C><![CDATA[]]></C></V>");
  ASSERT_TRUE(ReadValueOf(emptyXml, dtMemo, back, &len));
  EXPECT_EQ(len, 0u);
  // Lower-case digits and the last of several sections are read; a NULL column is absent.
  EXPECT_TRUE(ReadValueOf("<V><C><![CDATA[zz]]><![CDATA[0aFf]]></C></V>", dtBlob, back));
  EXPECT_EQ(back, QByteArray("\x0a\xff", 2));
  EXPECT_FALSE(ReadValueOf("<V><D><![CDATA[00]]></D></V>", dtBlob, back));
}

// Raw data must be one CDATA section of an even number of hex digits. No section, text outside a
// section, an odd count, a non-hex character or a space each raise 713.
TEST(XMLStorage, MalformedRawDataRaises713) {
  for (const char* xml : {"<V><C/></V>", "<V><C>0011</C></V>", "<V><C><![CDATA[001]]></C></V>",
                          "<V><C><![CDATA[00G1]]></C></V>", "<V><C><![CDATA[00 11]]></C></V>"}) {
    QByteArray back;
    EXPECT_EQ(KdTest_ErrorOf([&] { ReadValueOf(xml, dtBlob, back); }),
              "[KxData][Std]-713. Cannot read RAW data of [C] object")
        << xml;
  }
  // A wide value needs an even number of bytes.
  QByteArray back;
  EXPECT_EQ(
      KdTest_ErrorOf([&] { ReadValueOf("<V><C><![CDATA[616263]]></C></V>", dtWideMemo, back); }),
      "[KxData][Std]-713. Cannot read RAW data of [C] object");
}

// A number or date text that does not convert fails with the conversion error; a GUID or an
// interval of the wrong form with 716.
TEST(XMLStorage, InvalidValueTextsRaiseConversionErrors) {
  // Each narrower integer type has its own range, so 128 fails for SByte, -1 for Byte and 65536
  // for UInt16. BCD takes no exponent, and year 0 and hour 24 are invalid.
  const struct {
    TKdDataType Type;
    const char* Text;
    const char* Kind;
  } cases[] = {
      {dtInt32, "x", "integer value"},
      {dtInt32, "2147483648", "integer value"},
      {dtSByte, "128", "integer value"},
      {dtByte, "-1", "integer value"},
      {dtUInt16, "65536", "integer value"},
      {dtDouble, "", "floating point value"},
      {dtDouble, "1.2.3", "floating point value"},
      {dtCurrency, "1.2.3", "floating point value"},
      {dtBCD, "1e5", "floating point value"},
      {dtDateTime, "2012", "date and time"},
      {dtDateTime, "20120230000000", "date and time"},
      {dtDateTimeStamp, "2012023000000x", "date and time"},
      {dtDate, "00000101", "date"},
      {dtTime, "240000", "time"},
      {dtGUID, "{1234}", nullptr},
      {dtTimeIntervalDS, "X", nullptr},
      {dtGUID, "{12345678-1234-5678-0102-03040506070G}", nullptr},
  };
  // A null Kind selects the 716 message, which quotes the text.
  for (const auto& c : cases) {
    QByteArray back;
    const QString expected =
        c.Kind ? QStringLiteral("'%1' is not a valid %2").arg(c.Text, c.Kind)
               : QStringLiteral("[KxData][Std]-716. Unknown storage format [%1]").arg(c.Text);
    EXPECT_EQ(
        KdTest_ErrorOf([&] { ReadValueOf(QByteArray("<V C=\"") + c.Text + "\"/>", c.Type, back); }),
        expected)
        << c.Text;
  }
  QByteArray back;
  // Unlike the narrower types, UInt32 keeps the low 32 bits, so 4294967296 (2^32) gives 0 and -1
  // gives 4294967295. "yes" is a false Boolean, and a dtRowRef attribute is not read.
  EXPECT_TRUE(ReadValueOf("<V C=\"4294967296\"/>", dtUInt32, back));  // low 32 bits kept
  EXPECT_EQ(back, BytesOf<quint32>(0));
  EXPECT_TRUE(ReadValueOf("<V C=\"-1\"/>", dtUInt32, back));
  EXPECT_EQ(back, BytesOf<quint32>(4294967295u));
  EXPECT_TRUE(ReadValueOf("<V C=\"yes\"/>", dtBoolean, back));
  EXPECT_EQ(back, BytesOf<qint16>(0));
  EXPECT_FALSE(ReadValueOf("<V C=\"1\"/>", dtRowRef, back));
}

// Values with no text fail the save. Day 0 lies before 0001-01-01, NaN has no date, and 86400000
// ms is 24:00. A digit nibble of A is not decimal, kind 14 lies past the thirteen kinds, and
// U+0001 cannot appear in XML.
TEST(XMLStorage, UnwritableValuesFailTheSave) {
  EXPECT_THROW(ValueXml(dtDateTime, BytesOf(0.0)), EKdXMLError);  // year 0
  EXPECT_THROW(ValueXml(dtDateTime, BytesOf(std::nan(""))), EKdXMLError);
  EXPECT_THROW(ValueXml(dtTime, BytesOf<qint32>(86400000)), EKdXMLError);
  EXPECT_THROW(ValueXml(dtBCD, Bcd(5, 2, false, "12:45")), EKdXMLError);
  EXPECT_THROW(ValueXml(dtTimeIntervalFull, Interval(1, 14, {1})), EKdXMLError);
  EXPECT_THROW(ValueXml(dtWideString, QByteArray("\x01\x00", 2), 1), EKdXMLError);
}

// Parts map by position. For year-month kinds part 0 is years and part 1 months; for day-time
// kinds parts 0 to 4 are days, hours, minutes, seconds and the fraction, written with "F". The
// kind picks which parts appear, so kind 6 prints parts 3 and 4 as "PT8S9F".
TEST(XMLStorage, IntervalsOfEveryKind) {
  const struct {
    quint32 Kind;
    std::initializer_list<quint32> Parts;
    const char* Text;
  } cases[] = {
      {1, {3}, "P3Y"},
      {2, {0, 4}, "P4M"},
      {3, {5}, "P5D"},
      {4, {0, 6}, "PT6H"},
      {5, {0, 0, 7}, "PT7M"},
      {6, {0, 0, 0, 8, 9}, "PT8S9F"},
      {7, {1, 2}, "P1Y2M"},
      {8, {1, 2}, "P1DT2H"},
      {9, {1, 2, 3}, "P1DT2H3M"},
      {10, {1, 2, 3, 4, 5}, "P1DT2H3M4S5F"},
      {11, {2, 2, 3}, "PT2H3M"},
      {12, {0, 2, 3, 4, 5}, "PT2H3M4S5F"},
      {13, {0, 0, 3, 4, 4294967295u}, "PT3M4S4294967295F"},
  };
  for (const auto& c : cases) {
    // Kind 11 ignores the first part it was given.
    QByteArray value = Interval(1, c.Kind, c.Parts);
    const QByteArray xml = ValueXml(dtTimeIntervalFull, value);
    EXPECT_EQ(xml, QByteArray("<V C=\"") + c.Text + "\"/>");
    QByteArray back;
    ASSERT_TRUE(ReadValueOf(xml, dtTimeIntervalFull, back));
    // Kind 11 starts at hours, so the read-back value has part 0 cleared.
    if (c.Kind == 11) std::memset(value.data() + 5, 0, 4);
    EXPECT_EQ(back, value) << c.Text;
    // Negative: a leading "-", sign byte -1.
    QByteArray negative = value;
    // 0x80 counts as negative when writing, but the reader stores 0xFF, so the expected value is
    // patched before comparing.
    negative[0] = char(0x80);
    // dtTimeIntervalDS writes the same texts as the full type, year-month kinds included.
    const QByteArray negXml = ValueXml(dtTimeIntervalDS, negative);
    EXPECT_EQ(negXml, QByteArray("<V C=\"-") + c.Text + "\"/>");
    ASSERT_TRUE(ReadValueOf(negXml, dtTimeIntervalDS, back));
    negative[0] = char(0xFF);
    EXPECT_EQ(back, negative);
  }
  QByteArray back;
  ASSERT_TRUE(
      ReadValueOf("<V C=\"P+1DT-2H\"/>", dtTimeIntervalDS, back));  // a "-" anywhere negates
  EXPECT_EQ(back, Interval(-1, 8, {1, 2}));
  ASSERT_TRUE(
      ReadValueOf("<V C=\"PT1S\"/>", dtTimeIntervalDS, back));  // the fraction may be left out
  EXPECT_EQ(back, Interval(1, 6, {0, 0, 0, 1, 0}));
  // Rejected texts: no designator after P or T, no P, and designators out of order or in
  // combinations that form no kind. So are a repeated designator, a fraction without seconds, a
  // part over 32 bits, a sign without a number and a lone "-". Each raises 716 quoting the text.
  for (const char* bad : {"P", "PT", "1Y", "P1Y2D", "P1M3D", "PT1H2S", "P1D2H", "P1Y1Y", "PT1F",
                          "P4294967296Y", "P-Y", "-"}) {
    EXPECT_EQ(KdTest_ErrorOf([&] {
                ReadValueOf(QByteArray("<V C=\"") + bad + "\"/>", dtTimeIntervalYM, back);
              }),
              QStringLiteral("[KxData][Std]-716. Unknown storage format [%1]").arg(bad))
        << bad;
  }
}
