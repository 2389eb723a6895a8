// The data set's table and fields: the table it builds, stored and calculated values, texts,
// and the errors of misuse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "KdDataSetTestFixture.h"
#include "KdDsTestFixture.h"

namespace {

QString ErrorOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EKdDataSetError& e) {
    return e.Message();
  }
  return QString();
}

TDateTime At(int AHour, int AMinute, int ASecond) {
  return KxDate_Encode(2012, 10, 11) + KxTime_Encode(AHour, AMinute, ASecond, 0);
}

}  // namespace

TEST(DataSetFields, CreateDataSetBuildsTheRecordedTree) {
  auto t = KdTest_MakeRecordedMemTable();
  t->CreateDataSet();
  ASSERT_TRUE(t->Active());
  ASSERT_TRUE(t->Table());
  EXPECT_EQ(t->Table()->Name(), "KdMemTable");
  EXPECT_EQ(t->Table()->Columns()->Count(), 8);  // the calculated fields are no columns

  // Readings appended through the fields store the same tree as the data model built by hand.
  TKdDsRecordedTable reference = KdDsTest_MakeRecordedTable();
  for (int i = 0; i < 3; ++i) {
    KdTest_AddReading(*t, At(14, 30, i), 23.4 + i, 1, 1, 21.5, 45.2, 0);
    t->MergeChangeLog();
    KdDsTest_AppendReading(reference.Table, At(14, 30, i), 23.4 + i, 1, 1, 21.5, 45.2, 0);
  }
  EXPECT_EQ(KdDsTest_Record(*t->DsManager()), KdDsTest_Record(*reference.Manager));
  EXPECT_EQ(KdDsTest_SaveBin(*t->DsManager()), KdDsTest_SaveBin(*reference.Manager));
}

TEST(DataSetFields, ValuesAndCalculatedFields) {
  auto t = KdTest_MakeRecordedMemTable();
  t->CreateDataSet();
  const struct {
    int ModeS, Unit, ModeT;
    const char *Mode, *UnitText, *Tamb;
  } cases[] = {
      {1, 1, 0, "Speed", "m/s", ""},  {1, 6, 1, "Speed", "knots", "DP"},
      {2, 3, 2, "Flow", "CFM", "WB"}, {2, 5, 0, "Flow", "", ""},
      {3, 1, 7, "", "", ""},
  };
  int second = 0;
  for (const auto& c : cases) {
    KdTest_AddReading(*t, At(10, 0, second++), 1.5, c.ModeS, c.Unit, 20, 50, c.ModeT);
    EXPECT_EQ(t->FieldByName("UMode")->AsString(), c.Mode);
    EXPECT_EQ(t->FieldByName("UUnit")->AsString(), c.UnitText);
    EXPECT_EQ(t->FieldByName("UTamb")->AsString(), c.Tamb);
  }
  t->First();
  EXPECT_EQ(t->FieldByName("RecId")->AsInteger(), 1);
  EXPECT_EQ(t->FieldByName("DT")->AsDateTime(), At(10, 0, 0));
  EXPECT_EQ(t->FieldByName("Y")->AsFloat(), 1.5);
  t->Last();
  EXPECT_EQ(t->FieldByName("RecId")->AsInteger(), 5);
  EXPECT_EQ(t->FieldByName("UMode")->AsString(), "");

  // A NULL value: the field is null, its text empty.
  t->Append();
  t->FieldByName("DT")->SetAsDateTime(At(11, 0, 0));
  t->Post();
  EXPECT_TRUE(t->FieldByName("Y")->IsNull());
  EXPECT_EQ(t->FieldByName("Y")->AsString(), "");
  EXPECT_EQ(t->FieldByName("UMode")->AsString(), "");
}

// The handler's values belong to one record: what it leaves unset is null, also after a record
// where it was set, and a value it has not given yet reads as null while it runs.
TEST(DataSetFields, CalculatedValuesNeverCarryOverFromAnotherRecord) {
  TKdMemTable t;
  t.AddField("N", ftInteger, 0, fkData);
  t.AddField("Text", ftString, 10, fkCalculated);
  t.AddField("Twice", ftInteger, 0, fkCalculated);
  QStringList seenBeforeSet;
  t.OnCalcFields = [&seenBeforeSet](TKdDataSet* ds) {
    seenBeforeSet << (ds->FieldByName("Text")->IsNull() ? "null" : "stale");
    const int n = ds->FieldByName("N")->AsInteger();
    if (n % 2) ds->FieldByName("Text")->SetAsString(QString("odd %1").arg(n));
    if (n % 3) ds->FieldByName("Twice")->SetAsInteger(2 * n);
  };
  t.CreateDataSet();
  for (int n = 1; n <= 6; ++n) {
    t.Append();
    t.FieldByName("N")->SetAsInteger(n);
    t.Post();
  }
  QStringList texts, twice;
  for (t.First(); !t.Eof(); t.Next()) {
    texts << (t.FieldByName("Text")->IsNull() ? "-" : t.FieldByName("Text")->AsString());
    twice << (t.FieldByName("Twice")->IsNull() ? "-" : t.FieldByName("Twice")->AsString());
  }
  texts.sort();
  EXPECT_EQ(texts, QStringList({"-", "-", "-", "odd 1", "odd 3", "odd 5"}));
  twice.sort();
  EXPECT_EQ(twice, QStringList({"-", "-", "10", "2", "4", "8"}));
  EXPECT_FALSE(seenBeforeSet.contains("stale"));
}

TEST(DataSetFields, TextsFollowTheLocale) {
  auto t = KdTest_MakeRecordedMemTable();
  t->SetLocale(QLocale(QLocale::German, QLocale::Germany));
  t->CreateDataSet();
  KdTest_AddReading(*t, At(14, 5, 9), 1234.5, 1, 2, -3.25, 45, 0);
  EXPECT_EQ(t->FieldByName("Y")->AsString(), "1234,5");
  EXPECT_EQ(t->FieldByName("Tamb")->AsString(), "-3,25");
  EXPECT_EQ(t->FieldByName("iUnit")->AsString(), "2");
  // The locale's short date, with the year in full.
  EXPECT_EQ(t->FieldByName("DT")->AsString(), "11.10.2012 14:05:09");
  t->SetLocale(QLocale::c());
  EXPECT_EQ(t->FieldByName("Y")->AsString(), "1234.5");
}

// A date outside the years 1 to 9999, or no number at all, is no date: the field holds none,
// as a loaded file's would. The calendar's ends are dates.
TEST(DataSetFields, ImpossibleDatesAreStoredAsNull) {
  auto t = KdTest_MakeRecordedMemTable();
  t->CreateDataSet();
  const double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {1e300, -1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                           KxDate_Encode(1, 1, 1) - 1, KxDate_Null}) {
    KdTest_AddReading(*t, bad, 1.5, 1, 1, 20, 50, 0);
    EXPECT_TRUE(t->FieldByName("DT")->IsNull()) << bad;
    EXPECT_DOUBLE_EQ(t->FieldByName("Y")->AsFloat(), 1.5);
  }
  for (const double good : {KxDate_Encode(1, 1, 1), KxDate_Encode(9999, 12, 31) + 0.75}) {
    KdTest_AddReading(*t, good, 1.5, 1, 1, 20, 50, 0);
    EXPECT_EQ(t->FieldByName("DT")->AsDateTime(), good);
  }
}

TEST(DataSetFields, FieldDefinitionsAndLabels) {
  auto t = KdTest_MakeRecordedMemTable();
  ASSERT_EQ(t->FieldCount(), 11);
  const char* names[] = {"RecId", "DT",   "Y",  "ModeS", "UMode", "iUnit",
                         "UUnit", "Tamb", "RH", "ModeT", "UTamb"};
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(t->Field(i)->FieldName(), names[i]);
    EXPECT_EQ(t->Field(i)->Index(), i);
  }
  EXPECT_EQ(t->FieldByName("dt")->DisplayLabel(), "Date Time");
  EXPECT_EQ(t->FieldByName("RH")->DisplayLabel(), "RH");
  EXPECT_EQ(t->FieldByName("RecId")->DataType(), ftAutoInc);
  EXPECT_EQ(t->FieldByName("RecId")->DsDataType(), dtInt32);
  EXPECT_TRUE(t->FieldByName("UTamb")->Calculated());
  EXPECT_EQ(t->FieldByName("UTamb")->Size(), 4);
  EXPECT_EQ(t->FieldByName("Y")->DataSize(), 8);
  EXPECT_EQ(t->FieldByName("UMode")->DataSize(), 9);
  EXPECT_EQ(t->IndexDefCount(), 2);
  EXPECT_EQ(t->IndexDef(0).Name, "KdMemTableIndex_DT_ASC");
  EXPECT_EQ(t->IndexName(), "KdMemTableIndex_DT_ASC");
  for (TKdFieldType type : {ftString, ftWideString, ftInteger, ftAutoInc, ftFloat, ftDateTime,
                            ftBlob, ftWideMemo, ftGuid})
    EXPECT_EQ(KdField_TypeOfData(KdField_DataTypeOf(type), type == ftAutoInc), type);
}

TEST(DataSetFields, MisuseRaisesClearErrors) {
  auto t = KdTest_MakeRecordedMemTable();
  EXPECT_EQ(ErrorOf([&] { t->Append(); }),
            "KdMemTable: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(ErrorOf([&] { t->FieldByName("Nope"); }), "KdMemTable: Field 'Nope' not found");
  EXPECT_EQ(ErrorOf([&] { t->SetIndexName("Nope"); }), "KdMemTable: Index 'Nope' not found");
  EXPECT_EQ(ErrorOf([&] { t->AddField("dt", ftInteger); }),
            "KdMemTable: Duplicate field name 'dt'");
  EXPECT_TRUE(t->FieldByName("Y")->Value().isNull());  // closed: no values
  t->CreateDataSet();
  EXPECT_EQ(ErrorOf([&] { t->AddField("X", ftInteger); }),
            "KdMemTable: Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { t->FieldByName("Y")->SetAsFloat(1); }),
            "KdMemTable: Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorOf([&] { t->Edit(); }),
            "KdMemTable: Cannot perform this operation on an empty dataset");
  EXPECT_EQ(ErrorOf([&] { t->Delete(); }),
            "KdMemTable: Cannot perform this operation on an empty dataset");
  EXPECT_EQ(ErrorOf([&] { t->Post(); }), "KdMemTable: Dataset not in edit or insert mode");
  t->Append();
  EXPECT_EQ(ErrorOf([&] { t->FieldByName("UMode")->SetAsString("x"); }),
            "KdMemTable: Field 'UMode' cannot be modified");
  t->Cancel();

  TKdMemTable empty;
  EXPECT_EQ(ErrorOf([&] { empty.CreateDataSet(); }), "No fields defined");
  EXPECT_FALSE(empty.Active());
}

TEST(DataSetFields, RequiredFieldsWhenChecked) {
  TKdMemTable t;
  t.setObjectName("T");
  t.AddField("A", ftInteger)->SetRequired(true);
  t.AddField("B", ftWideString, 20);
  t.CreateDataSet();
  EXPECT_TRUE(t.Table()->CheckNotNull());
  t.Append();
  t.FieldByName("B")->SetAsString("x");
  EXPECT_EQ(ErrorOf([&] { t.Post(); }), "T: Field 'A' must have a value");
  EXPECT_EQ(t.State(), dsInsert);
  t.FieldByName("A")->SetAsInteger(3);
  t.Post();
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.Table()->Columns()->Column(1)->Size(), 20u);
  // The field's required flag reaches the column's options through the metadata hook.
  EXPECT_FALSE(t.Table()->Columns()->Column(0)->ActualOptions().Contains(coAllowNull));
  EXPECT_TRUE(t.Table()->Columns()->Column(1)->ActualOptions().Contains(coAllowNull));
}

// RecordFloats reads the numbers RecordValue gives, without a variant per value: every numeric
// type, texts that are numbers, NULL and other texts as NaN, the pending values of the record being
// edited, records and fields that do not exist as NaN; several fields at once as each alone.
TEST(DataSetFields, RecordFloatsReadWhatRecordValueGives) {
  TKdMemTable t;
  t.setObjectName("Numbers");
  const TKdFieldType types[] = {
      ftBoolean, ftShortint, ftSmallint, ftInteger,  ftLargeint, ftByte, ftWord,     ftLongWord,
      ftSingle,  ftFloat,    ftExtended, ftCurrency, ftDate,     ftTime, ftDateTime, ftString};
  for (TKdFieldType type : types)
    t.AddField(QStringLiteral("F%1").arg(int(type)), type, type == ftString ? 8 : 0);
  t.AddField("Calc", ftString, 8, fkCalculated);
  t.OnCalcFields = [](TKdDataSet* ds) { ds->FieldByName("Calc")->SetAsString("7"); };
  t.SetCheckRequired(false);
  t.CreateDataSet();
  const QList<QVariant> rows[] = {
      {true, -5, -300, -70000, qint64(1) << 40, 200, 60000, 4000000000u, 1.5f, -2.25, 1e300,
       12.3456, 41000.0, 0.75, 41000.5, "12"},
      {false, 127, 32767, 1, -1, 0, 0, 0u, -0.0f, 1e-300, -1.0, -0.0001, 2.0, 0.0, -1.25, "x"},
      {}};  // all NULL
  for (const QList<QVariant>& row : rows) {
    t.Append();
    for (qsizetype f = 0; f < row.size(); ++f) t.Field(int(f))->SetValue(row[f]);
    t.Post();
  }
  // The second record being edited shows its pending values.
  t.SetRecNo(2);
  t.Edit();
  t.FieldByName(QStringLiteral("F%1").arg(int(ftFloat)))->SetAsFloat(99.5);
  const int n = t.RecordCount();
  for (int f = 0; f < t.FieldCount(); ++f) {
    SCOPED_TRACE(t.Field(f)->FieldName().toStdString());
    std::vector<double> got(size_t(n) + 2, 0.0);
    t.RecordFloats(-1, n + 2, f, got.data());
    EXPECT_TRUE(std::isnan(got.front()));
    EXPECT_TRUE(std::isnan(got.back()));
    for (int r = 0; r < n; ++r) {
      const QVariant v = t.RecordValue(r, f);
      bool number = false;
      const double expected = v.toDouble(&number);
      if (v.isNull() || !number)
        EXPECT_TRUE(std::isnan(got[size_t(r) + 1])) << "record " << r;
      else
        EXPECT_EQ(got[size_t(r) + 1], expected) << "record " << r;
    }
  }
  // All fields in one pass, with a field that does not exist: the same numbers, field by field.
  std::vector<int> fields;
  for (int f = 0; f < t.FieldCount(); ++f) fields.push_back(f);
  fields.push_back(t.FieldCount());
  const int m = int(fields.size());
  std::vector<double> all(size_t(m) * size_t(n + 1), 0.0);
  t.RecordFloats(0, n + 1, fields.data(), m, all.data());
  for (int k = 0; k < m; ++k) {
    std::vector<double> one(size_t(n) + 1, 0.0);
    t.RecordFloats(0, n + 1, fields[size_t(k)], one.data());
    for (int r = 0; r <= n; ++r) {
      const double a = all[size_t(k) * size_t(n + 1) + size_t(r)], b = one[size_t(r)];
      EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << "field " << k << " record " << r;
    }
    if (k == m - 1) {
      EXPECT_TRUE(std::isnan(one[0]));
    }
  }
  double pending = 0;
  t.RecordFloats(1, 1, t.FieldByName(QStringLiteral("F%1").arg(int(ftFloat)))->Index(), &pending);
  EXPECT_EQ(pending, 99.5);
  // A closed data set has no records.
  t.Close();
  double none = 0;
  t.RecordFloats(0, 1, 0, &none);
  EXPECT_TRUE(std::isnan(none));
}
