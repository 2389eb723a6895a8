#pragma once
// The one date-time type of the program: days since 1899-12-30 as a double, the fraction being the
// time of day. Negative values count days backwards; their fraction is still the time of day.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

class QLocale;

using TDateTime = double;

constexpr double KxMSecsPerDay = 86400000.0;
// The editors' empty date.
constexpr TDateTime KxDate_Null = -700000.0;

TDateTime KxDate_Low();   // 1000-01-01
TDateTime KxDate_High();  // 9999-12-31

// Encode/decode; the Try forms return false on an invalid date or time.
bool KxDate_TryEncode(int year, int month, int day, TDateTime& out);
TDateTime KxDate_Encode(int year, int month, int day);  // invalid -> 0
bool KxTime_TryEncode(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime KxTime_Encode(int hour, int min, int sec, int msec);  // invalid -> 0
void KxDate_Decode(TDateTime dt, int& year, int& month, int& day);
void KxTime_Decode(TDateTime dt, int& hour, int& min, int& sec, int& msec);
// The day (whole part, towards zero) and the milliseconds of the time of day, as both decodes
// see them; for callers that need date and time of many values.
void KxDateTime_Split(TDateTime dt, qint64& days, qint64& msecsOfDay);
// The calendar date of a day as KxDateTime_Split gives it.
QDate KxDateTime_DayToQDate(qint64 days);

// A date and time of the years 1 to 9999: finite, and its day, with the time of day rounded to
// milliseconds, inside that calendar. Anything else is no date the program can show or store.
bool KxDateTime_IsValid(TDateTime dt);

TDateTime KxDate_Of(TDateTime dt);  // date part only
TDateTime KxTime_Of(TDateTime dt);  // time-of-day part only
// A date (its whole part) with a time of day (its fraction). Before day 0 the time of day is
// subtracted, since the fraction counts forward from the day's midnight whatever the sign:
// 1899-12-29 06:00 is -1.25, not -1 + 0.25 (which is 1899-12-30 18:00 written negative).
TDateTime KxDateTime_Compose(TDateTime date, TDateTime time);
// Days since 1899-12-30 on a straight line, the time of day always counting forward: later
// times give larger values also before day 0 (-1.25 gives -0.75). For ordering and for axes;
// the values themselves stay in the stored form. Not finite values are returned as they are.
double KxDateTime_ToLinear(TDateTime dt);
TDateTime KxDateTime_FromLinear(double days);
// -1, 0 or 1 as a is earlier than, the same time as, or later than b.
int KxDateTime_Compare(TDateTime a, TDateTime b);

TDateTime KxDateTime_FromQDate(const QDate& d);
TDateTime KxDateTime_FromQt(const QDateTime& dt);  // the local wall-clock fields
QDate KxDateTime_ToQDate(TDateTime dt);
QDateTime KxDateTime_ToQt(TDateTime dt);  // local time

// Date-time format patterns: y yy yyyy, m mm mmm mmmm (minutes after h/hh), d dd ddd dddd,
// h hh, n nn, s ss, z zzz, am/pm, ampm, text in '...' or "..." kept as it is.
QString KxDateTime_Format(const QString& format, TDateTime dt);

// The locale's short date format (Qt's pattern letters) with its year in four digits: a
// two-digit year cannot tell 1950 from 2050. Order and separators stay the locale's.
QString KxDate_ShortFormat(const QLocale& locale);
