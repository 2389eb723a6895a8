/*
 * Converts between the program's day-count doubles and calendar dates, times and Qt types. Most
 * readers go through split, which clamps a value, truncates it to a whole day and rounds its
 * fraction to milliseconds, so the decodes, the date and time parts, the validity check and the Qt
 * conversions agree on rounding. Dates map through Julian day numbers offset so that day 0 is the
 * epoch. Compose, ToLinear and FromLinear deal with negative days, whose fraction still counts
 * forward. Format and ShortFormat turn values and locale patterns into text.
 */
#include "KxDateTime.h"

#include <QLocale>
#include <cmath>
#include <cstdint>

namespace {
// Julian day number of 1899-12-30, day 0.
constexpr qint64 kJulianDay0 = 2415019;
constexpr qint64 kMSecsPerDay = 86400000;

// Splits into the day (the whole part, towards zero) and the milliseconds of the time of day
// (the fraction's magnitude, also for negative values). A time that rounds to 24:00 is 00:00 of
// the next calendar day, which is day + 1 on either side of day 0: 0.99999999 is day 1 and
// -1.99999999 (the end of day -1) is day 0.
void split(TDateTime dt, qint64& days, qint64& msecs) {
  // A NaN or infinity is read as day 0 at 00:00, so every decode yields a real date.
  if (!std::isfinite(dt)) dt = 0;
  // Clamp far outside any calendar the program uses, so the conversions cannot overflow.
  if (dt > 1.0e8) dt = 1.0e8;
  if (dt < -1.0e8) dt = -1.0e8;
  const double whole = std::trunc(dt);
  days = static_cast<qint64>(whole);
  // The fraction's magnitude is rounded to the millisecond: -1.25 gives day -1 and 21600000 ms,
  // which is 06:00.
  msecs = std::llround(std::fabs(dt - whole) * KxMSecsPerDay);
  // Rounding can reach a full day. 0.9999999999 gives 86399999.99 ms, which rounds to 86400000, so
  // it becomes day 1 at 00:00.
  if (msecs >= kMSecsPerDay) {
    msecs = 0;
    days += 1;
  }
}
}  // namespace

void KxDateTime_Split(TDateTime dt, qint64& days, qint64& msecsOfDay) {
  split(dt, days, msecsOfDay);
}

TDateTime KxDate_Low() { return KxDate_Encode(1000, 1, 1); }
TDateTime KxDate_High() { return KxDate_Encode(9999, 12, 31); }

bool KxDate_TryEncode(int year, int month, int day, TDateTime& out) {
  // QDate accepts years outside 1 to 9999, so the range is checked first, and year 0 is refused.
  if (year < 1 || year > 9999) return false;
  const QDate d(year, month, day);
  if (!d.isValid()) return false;
  // The Julian day minus the epoch's Julian day: 1899-12-30 gives 0 and 1900-01-01 gives 2.
  out = static_cast<double>(d.toJulianDay() - kJulianDay0);
  return true;
}

TDateTime KxDate_Encode(int year, int month, int day) {
  TDateTime r = 0;
  // 0, the epoch itself, doubles as the failure value. Callers that must tell a bad date from day
  // 0 use the Try form.
  return KxDate_TryEncode(year, month, day, r) ? r : 0;
}

bool KxTime_TryEncode(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
    return false;
  // Computed in doubles, so 12:00:00.000 gives 43200000 / 86400000 = 0.5.
  out = ((hour * 3600000.0) + (min * 60000.0) + (sec * 1000.0) + msec) / KxMSecsPerDay;
  return true;
}

TDateTime KxTime_Encode(int hour, int min, int sec, int msec) {
  TDateTime r = 0;
  return KxTime_TryEncode(hour, min, sec, msec, r) ? r : 0;
}

void KxDate_Decode(TDateTime dt, int& year, int& month, int& day) {
  const QDate d = KxDateTime_ToQDate(dt);
  year = d.year();
  month = d.month();
  day = d.day();
}

void KxTime_Decode(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  qint64 days = 0, ms = 0;
  split(dt, days, ms);
  // Works from split's milliseconds: 0.75 gives 64800000 ms, which is hour 18 with every other
  // field 0.
  hour = static_cast<int>(ms / 3600000);
  min = static_cast<int>(ms / 60000 % 60);
  sec = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

bool KxDateTime_IsValid(TDateTime dt) {
  if (!std::isfinite(dt)) return false;
  qint64 days = 0, ms = 0;
  split(dt, days, ms);
  // 0001-01-01 and 9999-12-31 as days since 1899-12-30.
  return days >= -693593 && days <= 2958465;
}

TDateTime KxDate_Of(TDateTime dt) {
  qint64 days = 0, ms = 0;
  split(dt, days, ms);
  // The whole day is cut towards zero, so -1.25 gives -1.
  return static_cast<double>(days);
}

TDateTime KxTime_Of(TDateTime dt) {
  qint64 days = 0, ms = 0;
  split(dt, days, ms);
  // The time part is never negative: -1.25 gives 0.25.
  return static_cast<double>(ms) / KxMSecsPerDay;
}

TDateTime KxDateTime_Compose(TDateTime date, TDateTime time) {
  // Non-finite input passes through as a sum, so a NaN or infinity stays one.
  if (!std::isfinite(date) || !std::isfinite(time)) return date + time;
  const double day = std::trunc(date);
  // Only the time's fraction counts and its sign is dropped: Compose(3, 1.25) and Compose(3,
  // -0.25) both give 3.25.
  const double t = std::fabs(time - std::trunc(time));
  return day < 0 ? day - t : day + t;
}

double KxDateTime_ToLinear(TDateTime dt) {
  if (!std::isfinite(dt) || dt >= 0) return dt;
  const double day = std::trunc(dt);
  // Mirrors the fraction inside the day: -1.25 gives -1 + (-1 + 1.25) = -0.75.
  return day + (day - dt);
}

TDateTime KxDateTime_FromLinear(double days) {
  if (!std::isfinite(days) || days >= 0) return days;
  // The floor is taken so that the remainder is the forward time of day: -0.75 gives day -1 and
  // 0.25, which compose back to -1.25.
  const double day = std::floor(days);
  return KxDateTime_Compose(day, days - day);
}

int KxDateTime_Compare(TDateTime a, TDateTime b) {
  // Comparing linear values orders times within a negative day. -1.25 (06:00) is earlier than
  // -1.75 (18:00) even though -1.25 > -1.75.
  const double la = KxDateTime_ToLinear(a), lb = KxDateTime_ToLinear(b);
  return la < lb ? -1 : (lb < la ? 1 : 0);
}

TDateTime KxDateTime_FromQDate(const QDate& d) {
  if (!d.isValid()) return 0;
  return static_cast<double>(d.toJulianDay() - kJulianDay0);
}

TDateTime KxDateTime_FromQt(const QDateTime& dt) {
  if (!dt.isValid()) return 0;
  // Other time specs are converted first, so the stored value holds the local wall-clock fields.
  const QDateTime local = dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
  const double days = KxDateTime_FromQDate(local.date());
  return KxDateTime_Compose(days, local.time().msecsSinceStartOfDay() / KxMSecsPerDay);
}

QDate KxDateTime_DayToQDate(qint64 days) { return QDate::fromJulianDay(days + kJulianDay0); }

QDate KxDateTime_ToQDate(TDateTime dt) {
  qint64 days = 0, ms = 0;
  split(dt, days, ms);
  return QDate::fromJulianDay(days + kJulianDay0);
}

QDateTime KxDateTime_ToQt(TDateTime dt) {
  qint64 days = 0, ms = 0;
  split(dt, days, ms);
  // split keeps the milliseconds below one day, so the int cast and the QTime stay in range.
  return QDateTime(QDate::fromJulianDay(days + kJulianDay0),
                   QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::LocalTime);
}

QString KxDateTime_Format(const QString& format, TDateTime dt) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  // Every field is decoded once, and each pattern letter below reads from these values.
  KxDate_Decode(dt, y, mo, d);
  KxTime_Decode(dt, h, mi, s, ms);
  const QLocale loc;
  const QDate date = KxDateTime_ToQDate(dt);
  QString out;
  const int n = format.size();
  bool lastWasHour = false;
  auto run = [&](int i, QChar c) {
    int k = i;
    while (k < n && format.at(k).toLower() == c) ++k;
    return k - i;
  };
  for (int i = 0; i < n;) {
    const QChar c = format.at(i);
    const QChar lc = c.toLower();
    if (c == '\'' || c == '"') {
      const int end = format.indexOf(c, i + 1);
      const int stop = end < 0 ? n : end;
      out += format.mid(i + 1, stop - i - 1);
      // An unclosed quote makes the rest of the format literal text.
      i = end < 0 ? n : end + 1;
      continue;
    }
    // Tried before ampm because both start with 'a'. am/pm always writes lowercase am or pm, while
    // ampm writes the locale's texts; an 'a' that matches neither is copied by the default case.
    if (lc == 'a' && format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
      out += h < 12 ? QStringLiteral("am") : QStringLiteral("pm");
      i += 5;
      continue;
    }
    if (lc == 'a' && format.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
      out += h < 12 ? loc.amText() : loc.pmText();
      i += 4;
      continue;
    }
    const int len =
        (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 'n' || lc == 's' || lc == 'z')
            ? run(i, lc)
            : 1;
    switch (lc.unicode()) {
      case 'y':
        // Three y's give the four-digit year, as four do; one or two give the last two digits, so
        // year 5 prints as "05".
        out += len <= 2 ? QString::asprintf("%02d", y % 100) : QString::asprintf("%04d", y);
        break;
      case 'm':
        // Right after an hour, m or mm mean minutes: "hh:mm" shows the minutes, while "hh mmm"
        // still shows a month name.
        if (lastWasHour && len <= 2) {
          out += len == 1 ? QString::number(mi) : QString::asprintf("%02d", mi);
        } else if (len == 1) {
          out += QString::number(mo);
        } else if (len == 2) {
          out += QString::asprintf("%02d", mo);
        } else if (len == 3) {
          out += loc.monthName(mo, QLocale::ShortFormat);
        } else {
          out += loc.monthName(mo, QLocale::LongFormat);
        }
        break;
      case 'd':
        if (len == 1)
          out += QString::number(d);
        else if (len == 2)
          out += QString::asprintf("%02d", d);
        else if (len == 3)
          out += loc.dayName(date.dayOfWeek(), QLocale::ShortFormat);
        else
          out += loc.dayName(date.dayOfWeek(), QLocale::LongFormat);
        break;
      case 'h':
        out += len == 1 ? QString::number(h) : QString::asprintf("%02d", h);
        break;
      case 'n':
        out += len == 1 ? QString::number(mi) : QString::asprintf("%02d", mi);
        break;
      case 's':
        out += len == 1 ? QString::number(s) : QString::asprintf("%02d", s);
        break;
      case 'z':
        // One or two z's print the milliseconds unpadded; three or more pad them to three digits.
        out += len < 3 ? QString::number(ms) : QString::asprintf("%03d", ms);
        break;
      default:
        // Any other character, including letters outside the pattern alphabet, is copied one at a
        // time.
        out += c;
        break;
    }
    if (lc == 'h')
      lastWasHour = true;
    else if (c.isLetter())
      lastWasHour = false;  // separators of any kind keep "mm" the minutes
    i += len;
  }
  return out;
}

QString KxDate_ShortFormat(const QLocale& locale) {
  const QString format = locale.dateFormat(QLocale::ShortFormat);
  QString out;
  out.reserve(format.size() + 2);
  bool quoted = false;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format.at(i);
    if (c == QLatin1Char('\'')) {
      // Single quotes toggle literal text so that a y inside quotes is left alone; the quotes
      // themselves are copied.
      quoted = !quoted;
      out += c;
      ++i;
      continue;
    }
    if (quoted || c != QLatin1Char('y')) {
      out += c;
      ++i;
      continue;
    }
    qsizetype k = i;
    while (k < format.size() && format.at(k) == QLatin1Char('y')) ++k;
    // "yyyy" stays; "yy" (and a lone "y") become the full year.
    out += k - i >= 4 ? format.mid(i, k - i) : QStringLiteral("yyyy");
    i = k;
  }
  return out;
}
