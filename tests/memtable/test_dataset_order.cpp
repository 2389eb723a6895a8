// The records' index order on a field of each type: NULL first, then the value, equal values by
// RowID, a descending index the exact reverse; rows read in the version they show, deleted rows
// left out; odd stored values: NaN after every number, booleans other than -1 as true.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "KdCompClient.h"

namespace {

std::unique_ptr<TKdMemTable> NewOrdered(TKdFieldType AType) {
  auto t = std::make_unique<TKdMemTable>();
  t->setObjectName("Ordered");
  t->AddField("Id", ftAutoInc);
  t->AddField("V", AType, AType == ftString ? 8 : 0);
  t->AddIndex("ByV", "V");
  t->AddIndex("ByVDesc", "V", ixDescending);
  t->SetIndexName("ByV");
  t->SetCheckRequired(false);
  t->CreateDataSet();
  return t;
}

void Add(TKdDataSet& ADataSet, const QVariant& AValue) {
  ADataSet.Append();
  ADataSet.FieldByName("V")->SetValue(AValue);
  ADataSet.Post();
}

// Id of every record in cursor order.
QList<int> Walk(TKdDataSet& ADataSet) {
  QList<int> ids;
  for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next())
    ids << ADataSet.FieldByName("Id")->AsInteger();
  return ids;
}

QList<int> Reversed(QList<int> AList) {
  std::reverse(AList.begin(), AList.end());
  return AList;
}

struct TOrderCase {
  const char* Name;
  TKdFieldType Type;
  QList<QVariant> Ascending;  // distinct values, in the order the index puts them
};

const double Inf = std::numeric_limits<double>::infinity();

const TOrderCase OrderCases[] = {
    {"Boolean", ftBoolean, {false, true}},
    {"Shortint", ftShortint, {-128, -1, 0, 1, 127}},
    {"Smallint", ftSmallint, {-32768, -300, 0, 255, 256, 32767}},
    {"Integer",
     ftInteger,
     {std::numeric_limits<qint32>::min(), -65536, -1, 0, 65535, 65536,
      std::numeric_limits<qint32>::max()}},
    {"Largeint",
     ftLargeint,
     {std::numeric_limits<qint64>::min(), qint64(-1) << 40, -1, 0, (qint64(1) << 53) + 1,
      std::numeric_limits<qint64>::max()}},
    {"Byte", ftByte, {0, 1, 127, 128, 255}},
    {"Word", ftWord, {0, 255, 256, 32767, 32768, 65535}},
    {"LongWord", ftLongWord, {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}},
    {"Single", ftSingle, {-Inf, -1e30, -1.5, 0.0, 1e-30, 2.5, 1e30, Inf}},
    {"Float",
     ftFloat,
     {-Inf, -1e300, -2.25, -1e-300, 0.0, 5e-324, 1.0, 1.0000000000000002, 1e300, Inf}},
    {"Currency", ftCurrency, {-922337203685.0, -0.0001, 0.0, 0.0001, 12.5, 922337203685.0}},
    {"Date", ftDate, {2.0, 41000.0, 41001.0, 73000.0}},
    {"Time", ftTime, {0.0, 0.25, 0.5, 0.999}},
    {"DateTime", ftDateTime, {2.0, 41000.25, 41000.5, 41000.5 + 1.0 / 86400000.0, 73000.0}},
    // Orders that read their values the general way.
    {"Extended", ftExtended, {-1e300, -1.0, 0.0, 1.0, 1e300}},
    {"String", ftString, {"", "A", "AB", "B", "a"}},
};

class DataSetOrder : public ::testing::TestWithParam<TOrderCase> {};

}  // namespace

TEST_P(DataSetOrder, NullsFirstThenValuesThenRowID) {
  const TOrderCase& c = GetParam();
  const int k = int(c.Ascending.size());
  // Each value's rank (-1: NULL) for a mixed-up sequence of rows with repeats.
  QList<int> ranks;
  for (int i = 0; i < 3 * k + 4; ++i) ranks << (i * 7 + 3) % (k + 1) - 1;
  QList<int> expected;  // ids by (rank, id)
  for (int r = -1; r < k; ++r)
    for (int i = 0; i < ranks.size(); ++i)
      if (ranks[i] == r) expected << i + 1;

  auto t = NewOrdered(c.Type);
  for (int r : ranks) Add(*t, r < 0 ? QVariant() : c.Ascending[r]);
  EXPECT_EQ(Walk(*t), expected);  // each one took its place as it was posted
  t->Refresh();
  EXPECT_EQ(Walk(*t), expected);  // sorted as a whole
  t->SetIndexName("ByVDesc");
  EXPECT_EQ(Walk(*t), Reversed(expected));
  t->SetIndexName("");
  EXPECT_EQ(t->RecordCount(), ranks.size());

  // Rows that come in order already.
  auto sorted = NewOrdered(c.Type);
  QList<int> inOrder;
  for (int i : expected) {
    Add(*sorted, ranks[i - 1] < 0 ? QVariant() : c.Ascending[ranks[i - 1]]);
    inOrder << inOrder.size() + 1;
  }
  sorted->Refresh();
  EXPECT_EQ(Walk(*sorted), inOrder);
  sorted->SetIndexName("ByVDesc");
  EXPECT_EQ(Walk(*sorted), Reversed(inOrder));
}

INSTANTIATE_TEST_SUITE_P(Types, DataSetOrder, ::testing::ValuesIn(OrderCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(DataSetOrderRows, ChangedRowsOrderByTheirShownValuesAndDeletedOnesLeave) {
  auto t = NewOrdered(ftInteger);
  for (int v : {10, 20, 30, 40, 50}) Add(*t, v);
  t->MergeChangeLog();
  // Modified (original and current values), inserted (current only) and deleted rows.
  t->SetRecNo(2);
  t->Edit();
  t->FieldByName("V")->SetAsInteger(60);
  t->Post();
  Add(*t, 25);
  t->SetRecNo(4);  // 40
  t->Delete();
  EXPECT_EQ(t->ChangeCount(), 3);
  const QList<int> expected{1, 6, 3, 5, 2};
  EXPECT_EQ(Walk(*t), expected);
  t->Refresh();
  EXPECT_EQ(Walk(*t), expected);
  t->SetIndexName("ByVDesc");
  EXPECT_EQ(Walk(*t), Reversed(expected));

  // A posted edit moves its record within the order.
  t->SetIndexName("ByV");
  t->First();
  t->Edit();
  t->FieldByName("V")->SetAsInteger(35);
  t->Post();
  EXPECT_EQ(t->RecNo(), 3);
  EXPECT_EQ(Walk(*t), (QList<int>{6, 3, 1, 5, 2}));
}

TEST(DataSetOrderRows, OddStoredValuesHaveAPlace) {
  // NaN goes after every number, NaNs among themselves by RowID; -0.0 equals 0.0.
  auto t = NewOrdered(ftFloat);
  const double nan = std::nan("");
  for (double v : {1.0, nan, 0.5}) Add(*t, v);
  t->Refresh();
  EXPECT_EQ(Walk(*t), (QList<int>{3, 1, 2}));
  t->SetIndexName("ByVDesc");
  EXPECT_EQ(Walk(*t), (QList<int>{2, 1, 3}));
  t->SetIndexName("ByV");
  for (double v : {-0.0, 0.0, -1.0, nan, 2.0}) Add(*t, v);
  EXPECT_EQ(Walk(*t), (QList<int>{6, 4, 5, 3, 1, 8, 2, 7}));  // each took its place when posted
  t->Refresh();
  EXPECT_EQ(Walk(*t), (QList<int>{6, 4, 5, 3, 1, 8, 2, 7}));

  // Many NaNs among many numbers: still one order, whether posted one by one or sorted whole.
  auto many = NewOrdered(ftFloat);
  QList<std::pair<double, int>> expected;
  for (int i = 1; i <= 400; ++i) {
    const double v = i % 3 == 0 ? nan : double((i * 7919) % 101);
    Add(*many, v);
    expected << std::make_pair(std::isnan(v) ? 1e9 : v, i);
  }
  std::sort(expected.begin(), expected.end());
  QList<int> ids;
  for (const auto& e : expected) ids << e.second;
  EXPECT_EQ(Walk(*many), ids);
  many->Refresh();
  EXPECT_EQ(Walk(*many), ids);

  // A boolean stored as 1 is as true as -1.
  auto b = NewOrdered(ftBoolean);
  for (bool v : {true, false, true}) Add(*b, v);
  const qint16 one = 1;
  b->Table()->Row(0)->SetData(1, &one, sizeof(one));
  b->Refresh();
  EXPECT_EQ(Walk(*b), (QList<int>{2, 1, 3}));
  EXPECT_TRUE(b->FieldByName("V")->AsBoolean());
}
