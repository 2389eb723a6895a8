/*
 * Checks day-count date-times against calendar dates, Qt date-times and format text. Whole days
 * count from 1899-12-30 as day 0, and the fraction is the time of day, also for negative values:
 * -1.25 is day -1 at 06:00, not a point before day -1. The tests trace encoding and decoding
 * around day 0, combining a date with a time, and the linear time line that orders negative values
 * by real time. They also cover rounding to whole milliseconds (which can carry into the next
 * day), the range check, the format letters, the clock that can be fixed, and locale short dates
 * widened to four-digit years.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <limits>

#include "KxClock.h"
#include "KxDateTime.h"

// Each case is traced both ways. 2000-01-01 is 36526 days after 1899-12-30, and 1000-01-01, which
// KxDate_Low returns, lies 328716 days before it.
TEST(DateTime, EncodeDecodeAroundDayZero) {
  struct Case {
    int y, m, d;
    double dt;
  } cases[] = {{1899, 12, 30, 0},    {1899, 12, 31, 1},   {1900, 1, 1, 2},
               {1899, 12, 29, -1},   {2000, 1, 1, 36526}, {9999, 12, 31, 2958465},
               {1000, 1, 1, -328716}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(KxDate_Encode(c.y, c.m, c.d), c.dt) << c.y << "-" << c.m << "-" << c.d;
    int y = 0, m = 0, d = 0;
    KxDate_Decode(c.dt, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
  EXPECT_DOUBLE_EQ(KxDate_Low(), KxDate_Encode(1000, 1, 1));
  EXPECT_DOUBLE_EQ(KxDate_High(), KxDate_Encode(9999, 12, 31));
  // out starts at 5 so the two failing calls can be seen to leave it untouched: 2026 has no 29
  // February, and hour 24 is out of range.
  TDateTime out = 5;
  EXPECT_FALSE(KxDate_TryEncode(2026, 2, 29, out));
  EXPECT_FALSE(KxTime_TryEncode(24, 0, 0, 0, out));
  EXPECT_DOUBLE_EQ(out, 5);
}

TEST(DateTime, NegativeValuesKeepTimeOfDayInTheFraction) {
  // -1.25 is 1899-12-29 06:00.
  const QDateTime q = KxDateTime_ToQt(-1.25);
  EXPECT_EQ(q.date(), QDate(1899, 12, 29));
  EXPECT_EQ(q.time(), QTime(6, 0));
  EXPECT_DOUBLE_EQ(KxDateTime_FromQt(q), -1.25);
  // The date part keeps the sign (-1) while the time part is the positive 0.25; adding them as
  // plain numbers would give -0.75, a different instant.
  EXPECT_DOUBLE_EQ(KxDate_Of(-1.25), -1);
  EXPECT_DOUBLE_EQ(KxTime_Of(-1.25), 0.25);
}

// A date with a time of day, on both sides of day 0: the result decodes to that date and time,
// and on the straight time line the later time is the larger value.
TEST(DateTime, ComposedDateAndTimeOfDayAroundDayZero) {
  const QDate dates[] = {QDate(100, 1, 1), QDate(1899, 12, 29), QDate(1899, 12, 30),
                         QDate(1899, 12, 31), QDate(2026, 3, 14)};
  const QTime times[] = {QTime(0, 0, 0), QTime(14, 5, 9), QTime(23, 59, 59)};
  double lastLinear = -1e300;
  for (const QDate& d : dates) {
    for (const QTime& t : times) {
      SCOPED_TRACE(QDateTime(d, t).toString(Qt::ISODate).toStdString());
      const TDateTime dt = KxDateTime_Compose(KxDateTime_FromQDate(d),
                                              KxTime_Encode(t.hour(), t.minute(), t.second(), 0));
      EXPECT_EQ(KxDateTime_ToQt(dt), QDateTime(d, t));
      EXPECT_DOUBLE_EQ(dt, KxDateTime_FromQt(QDateTime(d, t)));
      // Linear values run straight through day 0: -1.25 maps to day -1 plus 0.25, which is -0.75.
      // In these loops each later time therefore gives a larger value, and the EXPECT_GT below
      // checks this across the day-0 boundary.
      const double linear = KxDateTime_ToLinear(dt);
      EXPECT_GT(linear, lastLinear);
      EXPECT_NEAR(KxDateTime_FromLinear(linear), dt, 1e-9);
      lastLinear = linear;
    }
  }
  EXPECT_DOUBLE_EQ(KxDateTime_Compose(-1, 0.25), -1.25);
  EXPECT_DOUBLE_EQ(KxDateTime_Compose(2, 0.25), 2.25);
  EXPECT_DOUBLE_EQ(KxDateTime_ToLinear(-1.25), -0.75);
  EXPECT_DOUBLE_EQ(KxDateTime_FromLinear(-0.75), -1.25);
  EXPECT_DOUBLE_EQ(KxDateTime_ToLinear(36526.5), 36526.5);
  // Compare orders by real time, not by raw value: -1.25 (06:00) is numerically larger than -1.5
  // (12:00), yet earlier.
  EXPECT_LT(KxDateTime_Compare(-1.25, -1.5), 0);  // 06:00 before 12:00 of 1899-12-29
  EXPECT_GT(KxDateTime_Compare(0.25, -1.75), 0);
  EXPECT_EQ(KxDateTime_Compare(-2.0, -2.0), 0);
}

// A fraction within a rounding step of 1 becomes 00:00 of the following calendar day; for
// -1.99999999999, day -1 (1899-12-29) rounds up to day 0, 1899-12-30.
TEST(DateTime, TimeRoundingToMidnightGivesTheNextCalendarDay) {
  struct Case {
    double dt;
    QDate date;
  } cases[] = {{0.99999999999, QDate(1899, 12, 31)},    // end of day 0
               {-1.99999999999, QDate(1899, 12, 30)},   // end of day -1 (1899-12-29)
               {-0.99999999999, QDate(1899, 12, 31)}};  // end of day 0 written negative
  for (const Case& c : cases) {
    const QDateTime q = KxDateTime_ToQt(c.dt);
    EXPECT_EQ(q.date(), c.date) << c.dt;
    EXPECT_EQ(q.time(), QTime(0, 0)) << c.dt;
  }
}

TEST(DateTime, RoundsToWholeMilliseconds) {
  int h = 0, n = 0, s = 0, ms = 0;
  KxTime_Decode(KxTime_Encode(23, 59, 59, 999), h, n, s, ms);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(n, 59);
  EXPECT_EQ(s, 59);
  EXPECT_EQ(ms, 999);
  // A hair below midnight rounds to the next day at 00:00.
  const QDateTime q = KxDateTime_ToQt(1.0 - 1e-12);
  EXPECT_EQ(q.date(), QDate(1899, 12, 31));
  EXPECT_EQ(q.time(), QTime(0, 0));
}

// mm means minutes right after an hour, carried across any non-letter such as _ or +, and month
// otherwise. A letter such as d ends that hour context, and hh+mm|m shows that a minute use ends
// it too, so the last m is the month. Text in either kind of quote is written as is.
TEST(DateTime, FormatsLikeTheLogAndExport) {
  // The one- and two-digit fields in 2026-12-09 14:05:07.045 make each token's zero padding
  // visible.
  const TDateTime dt = KxDate_Encode(2026, 12, 9) + KxTime_Encode(14, 5, 7, 45);
  struct Case {
    const char* fmt;
    const char* out;
  } cases[] = {{"yy.mm.dd hh.nn", "26.12.09 14.05"},
               {"yyyy-mm-dd hh:nn:ss.zzz", "2026-12-09 14:05:07.045"},
               {"d.m.yyyy h:mm", "9.12.2026 14:05"},
               {"'mm' \"dd\" yy", "mm dd 26"},
               {"hh:mm:ss", "14:05:07"},
               {"hh_mm", "14_05"},  // any non-letter keeps the hour context
               {"hh+mm|m", "14+05|12"},
               {"hh d mm", "14 9 12"}};  // a letter ends it
  for (const Case& c : cases) EXPECT_EQ(KxDateTime_Format(c.fmt, dt), c.out) << c.fmt;
}

TEST(Clock, CanBeFixedAndRestored) {
  // The function given replaces the current time for KxClock_Now and KxClock_NowDT until nullptr
  // restores the system clock.
  KxClock_Set([] { return QDateTime(QDate(2026, 12, 9), QTime(14, 5)); });
  EXPECT_EQ(KxClock_Now(), QDateTime(QDate(2026, 12, 9), QTime(14, 5)));
  EXPECT_DOUBLE_EQ(KxClock_NowDT(), KxDate_Encode(2026, 12, 9) + KxTime_Encode(14, 5, 0, 0));
  KxClock_Set(nullptr);
  // The five-second margin lets the restored clock be compared with system time however slowly the
  // test runs.
  EXPECT_LE(std::abs(KxClock_Now().secsTo(QDateTime::currentDateTime())), 5);
}

// The dates the program can show and store: the years 1 to 9999, the time of day rounded to
// milliseconds. A damaged file's NaN, an infinity or 1e300 days is no date.
TEST(DateTime, ValidDatesLieInTheYearsOneTo9999) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // first is negative, so first - 0.999 is still 0001-01-01 with a time of about 23:58, while
  // first - 1 is a day before the range.
  const TDateTime first = KxDate_Encode(1, 1, 1), last = KxDate_Encode(9999, 12, 31);
  const struct {
    const char* what;
    TDateTime dt;
    bool valid;
  } cases[] = {
      {"day 0", 0, true},
      {"before day 0 with a time of day", -1.25, true},
      {"0001-01-01", first, true},
      {"0001-01-01 23:58", first - 0.999, true},
      {"the day before", first - 1, false},
      {"9999-12-31 12:00", last + 0.5, true},
      {"9999-12-31 23:59:59.999", last + 86399999.0 / 86400000.0, true},
      {"rounds to 10000-01-01", last + 0.9999999999, false},
      {"the editors' empty date", KxDate_Null, false},
      {"1e300", 1e300, false},
      {"-1e300", -1e300, false},
      {"NaN", nan, false},
      {"infinity", inf, false},
      {"minus infinity", -inf, false},
  };
  for (const auto& c : cases) EXPECT_EQ(KxDateTime_IsValid(c.dt), c.valid) << c.what;
}

// Short dates keep the locale's order and separators with the year in four digits: a two-digit
// 50 is read as 1950 by spreadsheets.
TEST(DateTime, ShortDateFormatsWriteTheYearInFull) {
  // German keeps dd.MM and the dots, US keeps M/d and the slashes; only the year run becomes yyyy.
  EXPECT_EQ(KxDate_ShortFormat(QLocale(QLocale::German, QLocale::Germany)), "dd.MM.yyyy");
  EXPECT_EQ(KxDate_ShortFormat(QLocale(QLocale::English, QLocale::UnitedStates)), "M/d/yyyy");
  const QDate day(2050, 3, 4);
  // For every locale Qt knows, deleting the y letters from both formats must leave the same text,
  // so only the year run may differ.
  for (const QLocale& locale :
       QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const QString wide = KxDate_ShortFormat(locale);
    QString a = format, b = wide;
    a.remove(QLatin1Char('y'));
    b.remove(QLatin1Char('y'));
    EXPECT_EQ(a, b) << locale.name().toStdString() << ": order and separators stay";
    // A format without a year has nothing to widen.
    if (!format.contains(QLatin1Char('y'))) continue;
    QLocale digits = locale;
    // The year is looked for in the locale's own digits, with grouping turned off so that 2050
    // cannot show up as 2,050 or 2.050.
    digits.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_TRUE(locale.toString(day, wide).contains(digits.toString(2050)))
        << locale.name().toStdString() << " " << wide.toStdString() << " "
        << locale.toString(day, wide).toStdString();
  }
}
