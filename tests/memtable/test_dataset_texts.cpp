// The texts of many records (TKdFieldTextWriter) against the fields' own texts: the same bytes for
// every field type, NULLs, calculated fields, locales, a pending edit and a changed locale; and
// the whole numbers read without a QVariant against Value().toInt().
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>
#include <string>

#include "KdCompClient.h"

namespace {

struct TValues {
  QVariant Text, Wide, SByte, Int16, Int32, Int64, Byte, Word, LongWord, Bool, Single, Float,
      Extended, Currency, Date, Time, DateTime, Memo, WideMemo, Bytes, Guid;
};

// A table of every type the fields offer, with calculated fields of text, numbers and dates.
std::unique_ptr<TKdMemTable> MakeTable() {
  auto t = std::make_unique<TKdMemTable>();
  t->setObjectName("Texts");
  t->AddField("Text", ftString, 40);
  t->AddField("Wide", ftWideString, 40);
  t->AddField("SByte", ftShortint);
  t->AddField("Int16", ftSmallint);
  t->AddField("Int32", ftInteger);
  t->AddField("Int64", ftLargeint);
  t->AddField("Byte", ftByte);
  t->AddField("Word", ftWord);
  t->AddField("LongWord", ftLongWord);
  t->AddField("Bool", ftBoolean);
  t->AddField("Single", ftSingle);
  t->AddField("Float", ftFloat);
  t->AddField("Extended", ftExtended);
  t->AddField("Currency", ftCurrency);
  t->AddField("Date", ftDate);
  t->AddField("Time", ftTime);
  t->AddField("DateTime", ftDateTime);
  t->AddField("Memo", ftMemo);
  t->AddField("WideMemo", ftWideMemo);
  t->AddField("Bytes", ftBytes);
  t->AddField("Guid", ftGuid);
  t->AddField("RecId", ftAutoInc);
  t->AddField("CText", ftString, 20, fkCalculated);
  t->AddField("CWide", ftWideString, 20, fkCalculated);
  t->AddField("CInt", ftInteger, 0, fkCalculated);
  t->AddField("CFloat", ftFloat, 0, fkCalculated);
  t->AddField("CDateTime", ftDateTime, 0, fkCalculated);
  t->SetCheckRequired(false);
  t->OnCalcFields = [](TKdDataSet* ds) {
    const QVariant text = ds->FieldByName("Wide")->Value();
    if (!text.isNull()) {
      ds->FieldByName("CText")->SetAsString("<" + text.toString() + ">");
      ds->FieldByName("CWide")->SetAsString(text.toString() + "\u00b3");
    }
    if (!ds->FieldByName("Int32")->IsNull())
      ds->FieldByName("CInt")->SetAsInteger(ds->FieldByName("Int32")->AsInteger() / 3);
    if (!ds->FieldByName("Float")->IsNull())
      ds->FieldByName("CFloat")->SetAsFloat(ds->FieldByName("Float")->AsFloat() * 3);
    if (!ds->FieldByName("DateTime")->IsNull())
      ds->FieldByName("CDateTime")->SetAsDateTime(ds->FieldByName("DateTime")->AsDateTime() + 0.5);
  };
  t->CreateDataSet();
  return t;
}

void Add(TKdDataSet& ADataSet, const TValues& AValues) {
  ADataSet.Append();
  const QVariant* v = &AValues.Text;
  for (int i = 0; i < 21; ++i)
    if (!v[i].isNull()) ADataSet.Field(i)->SetValue(v[i]);
  ADataSet.Post();
}

TDateTime At(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec) {
  return KxDate_Encode(AYear, AMonth, ADay) + KxTime_Encode(AHour, AMin, ASec, AMSec);
}

void Fill(TKdDataSet& ADataSet) {
  const double inf = std::numeric_limits<double>::infinity();
  Add(ADataSet, {});  // every value NULL
  Add(ADataSet, {QByteArray("plain; \"quoted\""),
                 QString("m/s"),
                 -128,
                 -32768,
                 std::numeric_limits<qint32>::min(),
                 std::numeric_limits<qint64>::min(),
                 255,
                 65535,
                 4294967295u,
                 true,
                 0.1f,
                 1234.5,
                 1.0 / 3,
                 12.3456,
                 At(2026, 3, 3, 0, 0, 0, 0),
                 At(1899, 12, 30, 23, 59, 59, 0),
                 At(2026, 3, 3, 14, 5, 9, 0),
                 QByteArray("memo\r\nline;2"),
                 QString("wide\tmemo"),
                 QByteArray("\x01\xff", 2),
                 QByteArray(16, '\xab')});
  Add(ADataSet, {QByteArray("Gr\xc3\xbc\xc3\x9f"
                            "e \xc2\xb0"
                            "C"),
                 QString("m\u00b3/h \u20ac"),
                 127,
                 32767,
                 std::numeric_limits<qint32>::max(),
                 std::numeric_limits<qint64>::max(),
                 0,
                 0,
                 0u,
                 false,
                 -2.5e-7f,
                 -0.0,
                 1e300,
                 -0.0001,
                 At(1, 1, 1, 0, 0, 0, 0),
                 At(1899, 12, 30, 12, 0, 0, 1),
                 At(1970, 1, 1, 0, 0, 0, 999),
                 QByteArray("bad \xff\xfe utf-8"),
                 QString::fromUtf16(u"\U0001F600 pair"),
                 QByteArray(),
                 QByteArray(16, '\0')});
  Add(ADataSet, {QByteArray("nul\0inside", 10),
                 QString(QChar(0xD800)) + "lone",
                 0,
                 0,
                 0,
                 0,
                 1,
                 1,
                 1u,
                 true,
                 3.4e38f,
                 1e21,
                 -inf,
                 0.0,
                 At(9999, 12, 31, 0, 0, 0, 0),
                 At(1899, 12, 30, 9, 8, 7, 654),
                 At(2000, 2, 29, 23, 59, 59, 0),
                 QByteArray(""),
                 QString(""),
                 QByteArray("x"),
                 QVariant()});
  Add(ADataSet, {QVariant(),
                 QString("\uffff\u0080\u07ff\u0800"),
                 QVariant(),
                 QVariant(),
                 7,
                 QVariant(),
                 QVariant(),
                 QVariant(),
                 QVariant(),
                 QVariant(),
                 std::nanf(""),
                 std::nan(""),
                 123456789012345678.0,
                 922337203685477.5807,
                 QVariant(),
                 At(1850, 6, 15, 10, 20, 30, 400),
                 At(2026, 12, 31, 12, 30, 0, 0),
                 QVariant(),
                 QVariant(),
                 QVariant(),
                 QVariant()});
}

// Every field of every record: the writer's bytes equal AsString().toUtf8().
void ExpectSameTexts(TKdDataSet& ADataSet, TKdFieldTextWriter& AWriter, const char* ALocale) {
  for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next())
    for (int f = 0; f < ADataSet.FieldCount(); ++f) {
      std::string bytes = "prefix";
      AWriter.Append(*ADataSet.Field(f), bytes);
      const QByteArray expected = "prefix" + ADataSet.Field(f)->AsString().toUtf8();
      EXPECT_EQ(QByteArray::fromStdString(bytes), expected)
          << ALocale << ", record " << ADataSet.RecNo() << ", field "
          << ADataSet.Field(f)->FieldName().toStdString();
      // Whole numbers are read straight from the row too.
      EXPECT_EQ(ADataSet.Field(f)->AsInteger(), ADataSet.Field(f)->Value().toInt())
          << ADataSet.Field(f)->FieldName().toStdString();
    }
}

}  // namespace

TEST(DataSetTexts, WriterGivesTheFieldsTextsInEveryLocale) {
  const QLocale locales[] = {QLocale::c(),
                             QLocale(QLocale::German, QLocale::Germany),
                             QLocale(QLocale::English, QLocale::UnitedStates),
                             QLocale(QLocale::French, QLocale::Switzerland),
                             QLocale(QLocale::Arabic, QLocale::Egypt),
                             QLocale(QLocale::Chinese, QLocale::China)};
  for (const QLocale& locale : locales) {
    auto t = MakeTable();
    t->SetLocale(locale);
    Fill(*t);
    TKdFieldTextWriter writer(*t);
    // Twice: the second time from the kept texts.
    ExpectSameTexts(*t, writer, locale.name().toUtf8().constData());
    ExpectSameTexts(*t, writer, locale.name().toUtf8().constData());
  }
}

TEST(DataSetTexts, WriterFollowsEditsAndLocaleChanges) {
  auto t = MakeTable();
  Fill(*t);
  TKdFieldTextWriter writer(*t);
  ExpectSameTexts(*t, writer, "C");
  // A changed locale: numbers, dates and times kept so far no longer hold.
  t->SetLocale(QLocale(QLocale::German, QLocale::Germany));
  ExpectSameTexts(*t, writer, "de");

  // A pending edit shows its values.
  t->SetRecNo(2);
  t->Edit();
  t->FieldByName("Float")->SetAsFloat(98.75);
  t->FieldByName("Wide")->SetAsString("edited");
  t->FieldByName("DateTime")->SetAsDateTime(At(2030, 1, 2, 3, 4, 5, 0));
  for (int f = 0; f < t->FieldCount(); ++f) {
    std::string bytes;
    writer.Append(*t->Field(f), bytes);
    EXPECT_EQ(QByteArray::fromStdString(bytes), t->Field(f)->AsString().toUtf8())
        << t->Field(f)->FieldName().toStdString();
  }
  std::string bytes;
  writer.Append(*t->FieldByName("CFloat"), bytes);
  EXPECT_EQ(bytes, "296,25");
  t->Cancel();

  // A closed data set has no texts.
  t->Close();
  bytes.clear();
  writer.Append(*t->FieldByName("Wide"), bytes);
  EXPECT_EQ(bytes, "");
}

TEST(DataSetTexts, WriterKeepsTimesOfDayExact) {
  // Every whole second of a day, and numbers beyond what the writer keeps at once; Tamil's times
  // of day are longer (33 bytes of UTF-8) than the writer keeps.
  for (const QLocale& locale :
       {QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Tamil, QLocale::India)}) {
    auto t = MakeTable();
    t->SetLocale(locale);
    for (int s = 0; s < 86400; s += 7)
      Add(*t, {QVariant(),
               QVariant(),
               QVariant(),
               QVariant(),
               QVariant(),
               QVariant(),
               QVariant(),
               QVariant(),
               QVariant(),
               QVariant(),
               QVariant(),
               0.001 * s,
               QVariant(),
               QVariant(),
               QVariant(),
               double(s) / 86400,
               KxDate_Encode(2026, 1, 1) + s / 3600.0,
               QVariant(),
               QVariant(),
               QVariant(),
               QVariant()});
    TKdFieldTextWriter writer(*t);
    const TKdField* fields[] = {t->FieldByName("Float"), t->FieldByName("Time"),
                                t->FieldByName("DateTime")};
    for (int pass = 0; pass < 2; ++pass)
      for (t->First(); !t->Eof(); t->Next())
        for (const TKdField* f : fields) {
          std::string bytes;
          writer.Append(*f, bytes);
          ASSERT_EQ(QByteArray::fromStdString(bytes), f->AsString().toUtf8())
              << locale.name().toStdString() << " " << f->FieldName().toStdString() << " "
              << t->RecNo();
        }
  }
}

TEST(DataSetTexts, TimesOfDayAsQtWritesThemInEveryLocale) {
  // The times of day are filled in without Qt's formatting where the format allows; every
  // locale's long time format (its time zone left out) gives what Qt gives. Every second of the
  // day for a few, a spread of seconds for all.
  auto t = std::make_unique<TKdMemTable>();
  t->setObjectName("Times");
  t->AddField("Time", ftTime);
  t->CreateDataSet();
  t->Append();
  t->FieldByName("Time")->SetAsDateTime(0);
  t->Post();
  TKdField* time = t->FieldByName("Time");
  const auto check = [&](const QLocale& ALocale, int AStep) {
    t->SetLocale(ALocale);
    QString format = ALocale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    format = format.trimmed();
    t->Edit();
    for (int s = 0; s < 86400; s += AStep) {
      time->SetAsDateTime(double(s) / 86400);
      int h, n, sec, ms;
      KxTime_Decode(time->AsDateTime(), h, n, sec, ms);
      ASSERT_EQ(time->AsString(), ALocale.toString(QTime(h, n, sec, ms), format))
          << ALocale.name().toStdString() << " " << format.toStdString() << " " << s;
    }
    t->Cancel();
  };
  for (const QLocale& locale :
       {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Korean, QLocale::SouthKorea),
        QLocale(QLocale::Chinese, QLocale::Taiwan)})
    check(locale, 1);
  for (const QLocale& locale :
       QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory))
    check(locale, 997);
}

namespace {

// The line of the record at the cursor made the plain way: each field's AsString in UTF-8 after
// its bytes before, then the bytes after the last and the end, unless the line has no bytes.
std::string PlainLine(const std::vector<TKdFieldTextWriter::TLineColumn>& AColumns,
                      const std::string& AAfter, const std::string& AEnd) {
  std::string line;
  for (const auto& c : AColumns) line += c.Before + c.Field->AsString().toStdString();
  line += AAfter;
  return line.empty() ? line : line + AEnd;
}

// Every record's line, read by position, against the plain one at the cursor; the cursor stays.
void ExpectSameLines(TKdDataSet& ADataSet, TKdFieldTextWriter& AWriter,
                     const std::vector<TKdFieldTextWriter::TLineColumn>& AColumns,
                     const std::string& AAfter, const std::string& AEnd, const char* ATrace) {
  const int recNo = ADataSet.RecNo();
  std::vector<std::string> expected;
  for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next())
    expected.push_back(PlainLine(AColumns, AAfter, AEnd));
  ADataSet.SetRecNo(recNo);
  TKdTextBuffer buffer;
  buffer.Append("prefix", 6);
  std::string all = "prefix";
  for (int r = 0; r < ADataSet.RecordCount(); ++r) {
    ASSERT_TRUE(AWriter.AppendLine(r, buffer)) << ATrace << ", record " << r;
    all += expected[size_t(r)];
    ASSERT_EQ(std::string(buffer.Data(), buffer.Size()), all) << ATrace << ", record " << r;
    EXPECT_EQ(ADataSet.RecNo(), recNo) << "the cursor stays";
  }
}

}  // namespace

// Lines of every field between bytes of every length (none, short, longer than the writer keeps
// inline), in every locale, twice (the second time from the kept texts): the fields' own texts.
// The calculated fields here are made from a text too, so they are computed for every record.
TEST(DataSetTexts, LinesGiveTheFieldsTextsBetweenTheirBytes) {
  for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                                QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::Arabic, QLocale::Egypt)}) {
    SCOPED_TRACE(locale.name().toStdString());
    auto t = MakeTable();
    t->SetLocale(locale);
    Fill(*t);
    std::vector<TKdFieldTextWriter::TLineColumn> columns;
    for (int f = 0; f < t->FieldCount(); ++f)
      columns.push_back({t->Field(f), f % 3 == 0   ? std::string()
                                      : f % 3 == 1 ? std::string(";\"")
                                                   : std::string(40, char('a' + f))});
    TKdFieldTextWriter writer(*t);
    writer.SetLine(columns, "\"", "\r\n");
    t->SetRecNo(2);
    ExpectSameLines(*t, writer, columns, "\"", "\r\n", "first");
    ExpectSameLines(*t, writer, columns, "\"", "\r\n", "kept");

    // A pending edit shows its values in its record's line.
    t->Edit();
    t->FieldByName("Float")->SetAsFloat(98.75);
    t->FieldByName("Wide")->SetAsString("edited");
    t->FieldByName("DateTime")->SetAsDateTime(At(2030, 1, 2, 3, 4, 5, 0));
    TKdTextBuffer buffer;
    ASSERT_TRUE(writer.AppendLine(t->RecNo() - 1, buffer));
    EXPECT_EQ(std::string(buffer.Data(), buffer.Size()), PlainLine(columns, "\"", "\r\n"));
    EXPECT_NE(std::string(buffer.Data(), buffer.Size()).find("edited"), std::string::npos);
    t->Cancel();
  }
}

TEST(DataSetTexts, LinesOutsideTheRecordsOrOfNoBytes) {
  auto t = MakeTable();
  Fill(*t);
  TKdFieldTextWriter writer(*t);
  writer.SetLine({{t->FieldByName("Int32"), ""}}, "", "\r\n");
  TKdTextBuffer buffer;
  EXPECT_FALSE(writer.AppendLine(-1, buffer));
  EXPECT_FALSE(writer.AppendLine(t->RecordCount(), buffer));
  EXPECT_EQ(buffer.Size(), 0u);
  // The record of NULLs makes no bytes, so no line end either.
  ASSERT_TRUE(writer.AppendLine(0, buffer));
  EXPECT_EQ(buffer.Size(), 0u);
  ASSERT_TRUE(writer.AppendLine(3, buffer));
  EXPECT_EQ(std::string(buffer.Data(), buffer.Size()), "0\r\n");
  // A closed data set has no records.
  t->Close();
  EXPECT_FALSE(writer.AppendLine(0, buffer));
  EXPECT_EQ(buffer.Size(), 3u);
}

// Calculated fields whose data set names the fields they are made from: their texts are made
// once per combination of those values (NULL apart from 0), and a changed locale makes them
// anew. Without the names, or with one of variable length, the handler runs for every record.
TEST(DataSetTexts, CalculatedTextsAreMadeOncePerCombinationOfTheFieldsTheyAreMadeFrom) {
  auto t = std::make_unique<TKdMemTable>();
  t->setObjectName("Calc");
  TKdField* mode = t->AddField("Mode", ftInteger);
  TKdField* unit = t->AddField("Unit", ftSmallint);
  TKdField* value = t->AddField("Value", ftFloat);
  TKdField* name = t->AddField("Name", ftWideString, 10);
  t->AddField("CMode", ftWideString, 10, fkCalculated);
  t->AddField("CFloat", ftFloat, 0, fkCalculated);
  t->SetCheckRequired(false);
  int calls = 0;
  t->OnCalcFields = [&calls](TKdDataSet* ds) {
    ++calls;
    const TKdField* m = ds->FieldByName("Mode");
    ds->FieldByName("CMode")->SetAsString(m->IsNull() ? QString("none")
                                                      : QString("mode %1").arg(m->AsInteger()));
    if (!ds->FieldByName("Unit")->IsNull())
      ds->FieldByName("CFloat")->SetAsFloat(ds->FieldByName("Unit")->AsInteger() / 4.0);
  };
  t->CreateDataSet();
  int rows = 0;
  for (int i = 0; i < 300; ++i) {
    t->Append();
    if (i % 7 != 0) mode->SetAsInteger(i % 3);  // NULL now and then, 0 else
    if (i % 11 != 0) unit->SetAsInteger(i % 2);
    value->SetAsFloat(i * 0.5);
    name->SetAsString(QString("n%1").arg(i));
    t->Post();
    ++rows;
  }
  const int combinations = 4 * 3;  // mode NULL, 0, 1, 2 by unit NULL, 0, 1
  std::vector<TKdFieldTextWriter::TLineColumn> columns;
  for (int f = 0; f < t->FieldCount(); ++f) columns.push_back({t->Field(f), ";"});
  const struct {
    const char* Name;
    std::vector<TKdField*> Inputs;
    int Calls;
  } cases[] = {
      {"mode and unit", {mode, unit}, combinations},
      {"none", {}, rows},
      {"one of variable length", {mode, unit, name}, rows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int f = 0; f < t->FieldCount(); ++f) t->Field(f)->SetCalcInput(false);
    for (TKdField* f : c.Inputs) f->SetCalcInput(true);
    t->SetLocale(QLocale::c());
    TKdFieldTextWriter writer(*t);
    writer.SetLine(columns, "", "\n");
    TKdTextBuffer buffer;
    calls = 0;
    for (int r = 0; r < t->RecordCount(); ++r) writer.AppendLine(r, buffer);
    EXPECT_EQ(calls, c.Calls);
    ExpectSameLines(*t, writer, columns, "", "\n", "C");
    t->SetLocale(QLocale(QLocale::German, QLocale::Germany));
    ExpectSameLines(*t, writer, columns, "", "\n", "de");
  }
}
