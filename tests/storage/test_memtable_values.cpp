// Values in row buffers: every data type, NULL, variable-length values side by side, and the
// conversions of dates, extended floats and BCD numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "KdDsTestFixture.h"

// Adds one column per data type from dtBoolean through dtObject, each named by its enum name, so
// the loop takes every ordinal between those two as a type; the col lambda below finds a column
// again by that name.
TEST(DsValues, EveryTypeKeepsItsValueAndNull) {
  TKdDsTable t;
  for (int ty = dtBoolean; ty <= dtObject; ++ty)
    t.Columns()->AddColumn(KdEnum_GetName(TypeInfo_TKdDataType, ty), TKdDataType(ty));
  // A new row starts with every column NULL; dtMemo and dtFmtBCD are never set here, and the
  // IsNull checks further down rely on that.
  std::unique_ptr<TKdDsRow> row(t.NewRow());
  auto col = [&t](TKdDataType ty) {
    return t.Columns()->FindColumn(KdEnum_GetName(TypeInfo_TKdDataType, ty))->Index();
  };

  // The GUID gets exactly 16 bytes and the day-second interval 25, the fixed sizes those types
  // require, as the throws at the end show.
  const QByteArray guid(16, '\x5A');
  const QByteArray interval(25, '\x07');
  row->SetValue(col(dtBoolean), true);
  row->SetValue(col(dtSByte), -5);
  row->SetValue(col(dtInt16), -30000);
  row->SetValue(col(dtInt32), -2000000000);
  row->SetValue(col(dtInt64), qint64(-9000000000000000000LL));
  row->SetValue(col(dtByte), 250);
  row->SetValue(col(dtUInt16), 65000);
  row->SetValue(col(dtUInt32), 4000000000u);
  row->SetValue(col(dtUInt64), quint64(18000000000000000000ULL));
  // 1.5, 3.25 and -2.75 are exact in binary, so exact equality holds even through single precision
  // and the 10-byte extended form.
  row->SetValue(col(dtSingle), 1.5);
  row->SetValue(col(dtDouble), 3.25);
  row->SetValue(col(dtExtended), -2.75);
  row->SetValue(col(dtCurrency), 12.3456);
  row->SetValue(col(dtBCD), 1234567);
  row->SetValue(col(dtDateTime), 41193.5);
  row->SetValue(col(dtTime), 0.75);
  row->SetValue(col(dtDate), 41193.0);
  row->SetValue(col(dtGUID), guid);
  row->SetValue(col(dtTimeIntervalDS), interval);
  row->SetValue(col(dtAnsiString), QByteArray("ansi"));
  row->SetValue(col(dtWideString), QStringLiteral("wide \u00e9\u4e2d"));
  row->SetValue(col(dtBlob), QByteArray("\x00\x01\x02", 3));
  row->SetValue(col(dtWideMemo), QString());   // empty, not NULL
  row->SetValue(col(dtRowRef), QByteArray());  // a reference: present, no bytes

  EXPECT_EQ(row->GetValue(col(dtBoolean)).toBool(), true);
  EXPECT_EQ(row->GetValue(col(dtSByte)).toInt(), -5);
  EXPECT_EQ(row->GetValue(col(dtInt16)).toInt(), -30000);
  EXPECT_EQ(row->GetValue(col(dtInt32)).toInt(), -2000000000);
  EXPECT_EQ(row->GetValue(col(dtInt64)).toLongLong(), -9000000000000000000LL);
  EXPECT_EQ(row->GetValue(col(dtByte)).toInt(), 250);
  EXPECT_EQ(row->GetValue(col(dtUInt16)).toInt(), 65000);
  EXPECT_EQ(row->GetValue(col(dtUInt32)).toUInt(), 4000000000u);
  EXPECT_EQ(row->GetValue(col(dtUInt64)).toULongLong(), 18000000000000000000ULL);
  EXPECT_EQ(row->GetValue(col(dtSingle)).toDouble(), 1.5);
  EXPECT_EQ(row->GetValue(col(dtDouble)).toDouble(), 3.25);
  EXPECT_EQ(row->GetValue(col(dtExtended)).toDouble(), -2.75);
  EXPECT_EQ(row->GetValue(col(dtCurrency)).toDouble(), 12.3456);
  EXPECT_EQ(row->GetValue(col(dtDateTime)).toDouble(), 41193.5);
  EXPECT_EQ(row->GetValue(col(dtTime)).toDouble(), 0.75);
  EXPECT_EQ(row->GetValue(col(dtDate)).toDouble(), 41193.0);
  EXPECT_EQ(row->GetValue(col(dtGUID)).toByteArray(), guid);
  EXPECT_EQ(row->GetValue(col(dtTimeIntervalDS)).toByteArray(), interval);
  EXPECT_EQ(row->GetValue(col(dtAnsiString)).toByteArray(), "ansi");
  EXPECT_EQ(row->GetValue(col(dtWideString)).toString(), QStringLiteral("wide \u00e9\u4e2d"));
  EXPECT_EQ(row->GetValue(col(dtBlob)).toByteArray(), QByteArray("\x00\x01\x02", 3));
  EXPECT_FALSE(row->IsNull(col(dtWideMemo)));
  EXPECT_EQ(row->GetValue(col(dtWideMemo)).toString(), "");
  EXPECT_FALSE(row->IsNull(col(dtRowRef)));
  // Never set, so this column is still NULL as the new row left it.
  EXPECT_TRUE(row->IsNull(col(dtMemo)));
  EXPECT_TRUE(row->IsNull(col(dtFmtBCD)));

  // Lengths as the storage sees them: characters for wide text, bytes otherwise.
  const void* p;
  quint32 len;
  ASSERT_TRUE(row->GetData(col(dtWideString), rvDefault, p, len));
  // "wide é中" is 7 UTF-16 units: four letters, a space, é and 中.
  EXPECT_EQ(len, 7u);
  ASSERT_TRUE(row->GetData(col(dtExtended), rvDefault, p, len));
  // Extended values are held in their 10-byte form, and BCD in a 34-byte buffer whatever its
  // precision, so these lengths are buffer sizes rather than digit counts.
  EXPECT_EQ(len, 10u);
  ASSERT_TRUE(row->GetData(col(dtBCD), rvDefault, p, len));
  EXPECT_EQ(len, 34u);

  // Replacing and clearing variable-length values leaves the others alone.
  row->SetValue(col(dtAnsiString), QByteArray(300, 'x'));
  // A null QVariant clears the value, and the column reads as NULL again.
  row->SetValue(col(dtBlob), QVariant());
  EXPECT_EQ(row->GetValue(col(dtWideString)).toString(), QStringLiteral("wide \u00e9\u4e2d"));
  EXPECT_EQ(row->GetValue(col(dtAnsiString)).toByteArray(), QByteArray(300, 'x'));
  EXPECT_TRUE(row->IsNull(col(dtBlob)));
  EXPECT_EQ(row->GetValue(col(dtDouble)).toDouble(), 3.25);
  row->SetValue(col(dtDouble), QVariant());
  EXPECT_TRUE(row->IsNull(col(dtDouble)));

  // A fixed-size type takes exactly its size.
  const qint32 four = 4;
  // Int64 needs 8 bytes, so a 4-byte buffer throws instead of being widened; the GUID below
  // likewise needs 16 bytes, not 15.
  EXPECT_THROW(row->SetData(col(dtInt64), &four, 4), std::invalid_argument);
  EXPECT_THROW(row->SetValue(col(dtGUID), QByteArray(15, 'x')), std::invalid_argument);
  // Column 99 lies beyond the columns added above.
  EXPECT_THROW(row->SetValue(99, 1), std::out_of_range);
}

TEST(DsValues, DateTimesAreMillisecondsFromYearOne) {
  // 2012-10-11 12:00:00 is day 734787.
  const TDateTime dt = KxDate_Encode(2012, 10, 11) + 0.5;
  // Milliseconds are days times 86400000 plus the time of day: 734787 × 86400000 = 63485596800000,
  // and adding 43200000 for noon gives 63485640000000.
  const double ms = KdDs_DateTimeToMSecs(dt);
  EXPECT_EQ(ms, 63485640000000.0);
  // These are the raw bytes of the double in memory order.
  EXPECT_EQ(KdDsTest_Bytes(ms).toHex(' '), "00 00 a1 82 b3 de cc 42");
  EXPECT_EQ(KdDs_MSecsToDateTime(ms), dt);
  // Days from year one and TDateTime differ by 693594: 734787 − 693594 = 41193, the whole part of
  // dt.
  EXPECT_EQ(KdDs_DateTimeToDays(dt), 734787);
  EXPECT_EQ(KdDs_DateTimeToTimeMSecs(dt), 43200000);
  // Before 1899-12-30 the fraction is still the time of day.
  EXPECT_EQ(KdDs_MSecsToDateTime(KdDs_DateTimeToMSecs(-1.25)), -1.25);
  // Day 1 gives 1 − 693594.
  EXPECT_EQ(KdDs_DaysToDateTime(1), -693593.0);  // 0001-01-01
}

TEST(DsValues, ExtendedFloatsAndBcdNumbers) {
  unsigned char ext[10];
  // The 10-byte extended form is an 8-byte little-endian mantissa with an explicit leading 1 bit
  // (0x80 in its top byte), then the sign and a 15-bit exponent, where 0x3fff is the biased
  // exponent of 2^0.
  KdDs_DoubleToExtended(1.0, ext);
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(ext), 10).toHex(' '),
            "00 00 00 00 00 00 00 80 ff 3f");
  // Signed zero, a huge value and the smallest subnormal double must all survive unchanged;
  // signbit is checked separately because -0.0 == 0.0.
  for (double v : {0.0, -0.0, 1.0, -3.5, 1e300, 4.9406564584124654e-324, 123456.789}) {
    KdDs_DoubleToExtended(v, ext);
    EXPECT_EQ(KdDs_ExtendedToDouble(ext), v);
    EXPECT_EQ(std::signbit(KdDs_ExtendedToDouble(ext)), std::signbit(v));
  }
  KdDs_DoubleToExtended(INFINITY, ext);
  EXPECT_TRUE(std::isinf(KdDs_ExtendedToDouble(ext)));
  KdDs_DoubleToExtended(NAN, ext);
  EXPECT_TRUE(std::isnan(KdDs_ExtendedToDouble(ext)));

  unsigned char bcd[KdDs_BcdSize];
  KdDs_Int64ToBcd(-12345, bcd);
  // Precision 5 is in the first byte and 0x80 in the second marks the sign with no places; the
  // digits then follow two per byte with a zero pad nibble. Only these five bytes are compared.
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(bcd), 5).toHex(' '), "05 80 12 34 50");
  qint64 v = 0;
  // The qint64 extremes need 19 digits and must come back without overflow.
  for (qint64 x : {qint64(0), qint64(7), qint64(-12345), std::numeric_limits<qint64>::max(),
                   std::numeric_limits<qint64>::min()}) {
    KdDs_Int64ToBcd(x, bcd);
    ASSERT_TRUE(KdDs_BcdToInt64(bcd, v));
    EXPECT_EQ(v, x);
  }
  // Places drop the fraction; a malformed value is refused.
  bcd[0] = 4;
  bcd[1] = 2;  // 12.34
  bcd[2] = 0x12;
  bcd[3] = 0x34;
  ASSERT_TRUE(KdDs_BcdToInt64(bcd, v));
  EXPECT_EQ(v, 12);
  // A precision of 65 is refused.
  bcd[0] = 65;
  EXPECT_FALSE(KdDs_BcdToInt64(bcd, v));
  bcd[0] = 2;
  bcd[1] = 0;
  // The nibble F is not a decimal digit, so the value is refused.
  bcd[2] = 0x1F;
  EXPECT_FALSE(KdDs_BcdToInt64(bcd, v));
}
