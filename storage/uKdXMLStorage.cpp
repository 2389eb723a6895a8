// The XML storage format on pugixml.
#include "uKdXMLStorage.h"

#include <QDate>
#include <QStringDecoder>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

// The dtExtended cases copy exactly 10 bytes between a long double and the row buffer, which
// matches the stored value only when long double is the x87 80-bit type with a 64-bit mantissa;
// any other build stops here.
static_assert(LDBL_MANT_DIG == 64, "dtExtended values are kept in the x87 80-bit format");
// Load and Store copy numbers, GUID groups and interval parts straight between row buffers and
// host integers, so the host byte order must be the stored one.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "row values are kept in their in-memory form");

// The message is kept twice: as the std::runtime_error text, converted with toStdString, and as
// the QString in FMessage.
EKdXMLError::EKdXMLError(const QString& AMessage)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage) {}

namespace {

// SaveDocument writes this ahead of the tree, because printing the root element with format_raw
// emits only the element itself and no declaration.
constexpr const char* KdXMLDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
// Objects nest this deep at most on reading; a damaged file could otherwise exhaust the stack.
constexpr int KdXMLMaxDepth = 256;
// The work buffer of a value is at least this large.
constexpr qsizetype KdXMLValueBuffer = 134;
// 24 * 60 * 60 * 1000, the milliseconds of one day, used both for TDateTime fractions and for the
// data model's millisecond counts.
constexpr double KdMSecsPerDay = 86400000.0;
// Julian day numbers: TDateTime 0 is 1899-12-30; the data model's day 1 is 0001-01-01.
constexpr qint64 KdJulianDayOfDate0 = 2415019;
// Adding this to a data model day number gives the QDate Julian day: day 1 becomes 1721426, which
// QDate reads as 0001-01-01.
constexpr qint64 KdJulianDayBeforeDay1 = 1721425;
// Two header bytes (precision, then sign and places) followed by 32 bytes that hold 64 digit
// nibbles.
constexpr int KdBcdSize = 34;
// One sign byte, the 32-bit kind and five 32-bit parts: 1 + 4 + 20 bytes.
constexpr int KdIntervalSize = 25;

// Raised for interval and GUID texts that do not have their fixed form. The view is not
// NUL-terminated, so its size is passed explicitly.
[[noreturn]] void RaiseBadText(std::string_view AText) {
  KdStd_RaiseError(er_KD_StdUnknownStorageFormat,
                   {QString::fromUtf8(AText.data(), qsizetype(AText.size()))});
}

// The conversion errors of number and date texts.
enum TKdTextKind { tkInteger, tkFloat, tkDateTime, tkDate, tkTime };

// The message is built from the forms table, indexed by TKdTextKind, so the table must list its
// entries in the enumeration's order: for example "'12a' is not a valid integer value".
[[noreturn]] void RaiseNotConvertible(std::string_view AText, TKdTextKind AKind) {
  static const char* const forms[] = {"integer value", "floating point value", "date and time",
                                      "date", "time"};
  throw EKdConvertError(QStringLiteral("'%1' is not a valid %2")
                            .arg(QString::fromUtf8(AText.data(), qsizetype(AText.size())),
                                 QLatin1String(forms[AKind])));
}

// Raised for values that exist in memory but have no XML text, naming the property in the message.
[[noreturn]] void RaiseUnwritable(const QString& AName, const QString& AWhy) {
  throw EKdXMLError(QStringLiteral("Cannot write [%1] as XML: %2").arg(AName, AWhy));
}

// For these types ALen counts UTF-16 code units, not bytes, so raw sizes are doubled when writing
// and halved when reading.
bool IsWideType(TKdDataType AType) {
  return AType == dtWideString || AType == dtWideMemo || AType == dtXML || AType == dtWideHMemo;
}

// Values written as a child element with hexadecimal CDATA.
bool IsRawType(TKdDataType AType) { return AType >= dtByteString && AType <= dtHBFile; }

// Only an ASCII subset of the XML name characters is let through. Everything else, including
// non-ASCII letters and a digit in first place, is escaped by EscapeXMLName.
bool IsNameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':';
}
bool IsNameChar(char16_t c) {
  return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

// Returns -1 for a character that is not a hexadecimal digit, and every caller takes that as a
// rejection. Both letter cases are accepted.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// "_0x" or "_0X", four hexadecimal digits and "_" at AText[i]; the code in ACode.
bool IsEscapeAt(const QString& AText, qsizetype i, char16_t& ACode) {
  // Eight characters in all, and the size check comes first so that AText[i + 7] stays inside the
  // string. For example, "_0x0020_" yields 0x20, a space.
  if (i + 8 > AText.size() || AText[i] != u'_' || AText[i + 1] != u'0' ||
      (AText[i + 2] != u'x' && AText[i + 2] != u'X') || AText[i + 7] != u'_')
    return false;
  int code = 0;
  for (int k = 3; k < 7; ++k) {
    const int h = HexValue(AText[i + k].unicode());
    if (h < 0) return false;
    code = code * 16 + h;
  }
  ACode = char16_t(code);
  return true;
}

// The first character XML 1.0 cannot carry (a lone surrogate counts), or -1.
qsizetype FirstBadXMLChar(const QString& AText) {
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = AText[i].unicode();
    // This fast path covers most printable BMP characters below the surrogate range. Control
    // characters other than tab, LF and CR fail every test and are returned.
    if (c >= 0x20 && c < 0xD800) continue;
    if (c == 0x09 || c == 0x0A || c == 0x0D) continue;
    if (c >= 0xE000 && c <= 0xFFFD) continue;
    // A high surrogate followed by a low one is a valid supplementary character, and both units
    // are skipped. A low surrogate on its own, or a high one at the end, falls through to the
    // return.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && AText[i + 1].unicode() >= 0xDC00 &&
        AText[i + 1].unicode() <= 0xDFFF) {
      ++i;
      continue;
    }
    return i;
  }
  return -1;
}

// Raises on the first unit XML cannot hold, giving it as four upper-case hex digits such as
// U+0001. Otherwise it returns the UTF-8 bytes that pugixml stores.
QByteArray CheckedUtf8(const QString& APropName, const QString& AText) {
  const qsizetype bad = FirstBadXMLChar(AText);
  if (bad >= 0)
    RaiseUnwritable(
        APropName,
        QStringLiteral("the text holds the character U+%1, which XML 1.0 cannot carry")
            .arg(
                QStringLiteral("%1").arg(AText[bad].unicode(), 4, 16, QLatin1Char('0')).toUpper()));
  return AText.toUtf8();
}

// 8-bit text is in the system's code page, UTF-8 here.
QString AnsiToText(const QString& APropName, const QByteArray& ABytes) {
  // A stateless decoder whose error flag reflects only this text. Invalid sequences therefore
  // raise rather than being silently replaced.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(ABytes);
  if (decoder.hasError())
    RaiseUnwritable(APropName, QStringLiteral("the 8-bit text is not valid UTF-8"));
  return text;
}

// A null pointer counts as an empty text. Only space, tab, LF and CR are removed, which are the
// whitespace characters XML itself uses.
std::string_view Trimmed(const char* AText) {
  std::string_view t(AText ? AText : "");
  while (!t.empty() &&
         (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
    t.remove_prefix(1);
  while (!t.empty() &&
         (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  return t;
}

// Decimal integer with an optional sign.
bool ParseInt64(std::string_view AText, qint64& AOut) {
  // std::from_chars accepts a leading '-' but not '+', so '+' is stripped here. "+-5" is rejected
  // explicitly, because from_chars would otherwise accept what remains.
  if (!AText.empty() && AText.front() == '+') {
    AText.remove_prefix(1);
    if (!AText.empty() && AText.front() == '-') return false;
  }
  if (AText.empty()) return false;
  const auto [end, ec] = std::from_chars(AText.data(), AText.data() + AText.size(), AOut);
  // The whole text must be consumed, so "12x" fails. An overflow of qint64 shows up as an error
  // code.
  return ec == std::errc() && end == AText.data() + AText.size();
}

// The range check follows the parse, so "300" with the range 0 to 255 raises. The message shows
// the trimmed text.
qint64 IntegerOf(const char* AText, qint64 AMin, qint64 AMax) {
  const std::string_view t = Trimmed(AText);
  qint64 v = 0;
  if (!ParseInt64(t, v) || v < AMin || v > AMax) RaiseNotConvertible(t, tkInteger);
  return v;
}

bool IsDigits(std::string_view AText) {
  if (AText.empty()) return false;
  for (char c : AText)
    if (c < '0' || c > '9') return false;
  return true;
}

// Compares with ASCII letters folded to lower case, against the NUL-terminated B. The lengths must
// be equal, so "Truex" does not match "True".
bool SameAscii(std::string_view A, const char* B) {
  const size_t n = std::strlen(B);
  if (A.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = A[i];
    if (a >= 'A' && a <= 'Z') a = char(a + 32);
    char b = B[i];
    if (b >= 'A' && b <= 'Z') b = char(b + 32);
    if (a != b) return false;
  }
  return true;
}

// A floating text: decimal with "." and an optional exponent, or NAN/INF. Parsed straight into
// the type asked for; a value beyond its range counts as invalid.
template <class F>
bool ParseFloat(std::string_view AText, F& AOut) {
  // The sign is taken off here and applied after the parse. "NAN" is accepted with no sign or with
  // '+', but not with '-'.
  bool negative = false;
  std::string_view t = AText;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (SameAscii(t, "nan") && !negative) {
    AOut = std::numeric_limits<F>::quiet_NaN();
    return true;
  }
  if (SameAscii(t, "inf")) {
    AOut = negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    return true;
  }
  // Digits, an optional fraction and an optional exponent; nothing else.
  size_t i = 0, digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  // An exponent marker must be followed by at least one digit after its optional sign, so "1e" and
  // "1e+" fail.
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == start) return false;
  }
  // Anything left over fails the pre-scan, which also rules out forms that from_chars would take,
  // such as "infinity".
  if (i != t.size()) return false;
  F v = 0;
  // from_chars reports a value beyond the type's range as an error, so "1e400" fails for double
  // and "1e39" fails for float, instead of becoming infinity.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  // Because the sign is applied after the parse, "-0" gives negative zero.
  AOut = negative ? -v : v;
  return true;
}

// Trims the attribute text, then raises the floating point conversion error for anything
// ParseFloat rejects.
template <class F>
F FloatOf(const char* AText) {
  const std::string_view t = Trimmed(AText);
  F v = 0;
  if (!ParseFloat(t, v)) RaiseNotConvertible(t, tkFloat);
  return v;
}

// ---------------------------------------------------------------------------------------------
// Dates

struct TDateParts {
  // All parts start at zero, so date-only and time-only conversions leave the unused parts at
  // zero.
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// Each caller passes milliseconds from 0 to just under one day. The years are limited to 1 through
// 9999 because DateChars writes exactly four year digits.
bool PartsOfDay(qint64 AJulianDay, qint64 AMSecs, TDateParts& AParts) {
  const QDate date = QDate::fromJulianDay(AJulianDay);
  if (!date.isValid() || date.year() < 1 || date.year() > 9999) return false;
  // The seconds are truncated, not rounded: 45296789 ms gives 12:34:56.
  AParts = {date.year(),
            date.month(),
            date.day(),
            int(AMSecs / 3600000),
            int(AMSecs / 60000 % 60),
            int(AMSecs / 1000 % 60)};
  return true;
}

// A TDateTime's parts, milliseconds dropped after rounding to whole milliseconds.
bool PartsOfDateTime(TDateTime ADate, TDateParts& AParts) {
  // The bound of 10 million days lies far beyond year 9999 and keeps the qint64 conversion in
  // range. PartsOfDay rejects the rest.
  if (!std::isfinite(ADate) || std::fabs(ADate) > 1.0e7) return false;
  double days = std::trunc(ADate);
  // For a negative TDateTime the integer part is the day and the magnitude of the fraction is the
  // time. For example, -1.25 gives days -1 and 21600000 ms, which is 1899-12-29 06:00.
  double msecs = std::round(std::fabs(ADate - days) * KdMSecsPerDay);
  // Rounding can reach a full day: 0.9999999999 rounds to 86400000 ms and becomes 00:00 on day 1.
  if (msecs >= KdMSecsPerDay) {
    msecs -= KdMSecsPerDay;
    days += 1;  // the next calendar day, for negative dates too
  }
  return PartsOfDay(KdJulianDayOfDate0 + qint64(days), qint64(msecs), AParts);
}

// The data model's date-time: milliseconds counted from 0001-01-01 as day 1.
bool PartsOfMSecs(double AMSecs, TDateParts& AParts) {
  // The bound of 1e15 ms (about 31,700 years) keeps the qint64 conversion in range. floor, rather
  // than trunc, puts a negative count on the earlier day with a non-negative time.
  if (!std::isfinite(AMSecs) || std::fabs(AMSecs) > 1.0e15) return false;
  const double msecs = std::round(AMSecs);
  // 86400000 ms gives day 1, which is 0001-01-01 00:00:00. A count of 0 falls on the day before,
  // in year 0, which PartsOfDay rejects.
  const double days = std::floor(msecs / KdMSecsPerDay);
  return PartsOfDay(KdJulianDayBeforeDay1 + qint64(days), qint64(msecs - days * KdMSecsPerDay),
                    AParts);
}

// Fixed-width digits ("%.4d%.2d%.2d%.2d%.2d%.2d" and its parts) into AOut, NUL-terminated.
void DateChars(char* AOut, const TDateParts& P, bool AWithDate, bool AWithTime) {
  // Writes digits right to left into a fixed width, so a value wider than ADigits loses its high
  // digits. The callers keep their parts within these widths.
  auto put = [&AOut](int AValue, int ADigits) {
    for (int k = ADigits - 1; k >= 0; --k, AValue /= 10) AOut[k] = char('0' + AValue % 10);
    AOut += ADigits;
  };
  // For example, year 12, month 3, day 4 and 5:06:07 gives "00120304050607".
  if (AWithDate) put(P.Year, 4), put(P.Month, 2), put(P.Day, 2);
  if (AWithTime) put(P.Hour, 2), put(P.Minute, 2), put(P.Second, 2);
  *AOut = 0;
}

// Fixed-width digit groups ("yyyymmddhhnnss", "yyyymmdd", "hhnnss").
TDateParts DateTextParts(std::string_view AText, bool AWithDate, bool AWithTime) {
  // Accepts only 14, 8 or 6 plain digits: no separators and no sign. Only the shape is checked
  // here; the ranges are checked by JulianDayOf and MSecsOfTime.
  const size_t len = (AWithDate ? 8 : 0) + (AWithTime ? 6 : 0);
  if (AText.size() != len || !IsDigits(AText))
    RaiseNotConvertible(AText, AWithDate ? (AWithTime ? tkDateTime : tkDate) : tkTime);
  auto num = [&](size_t pos, size_t count) {
    int v = 0;
    for (size_t k = pos; k < pos + count; ++k) v = v * 10 + (AText[k] - '0');
    return v;
  };
  TDateParts p;
  size_t pos = 0;
  if (AWithDate) {
    p.Year = num(0, 4), p.Month = num(4, 2), p.Day = num(6, 2);
    pos = 8;
  }
  if (AWithTime) p.Hour = num(pos, 2), p.Minute = num(pos + 2, 2), p.Second = num(pos + 4, 2);
  return p;
}

// The Julian day of a valid date, and the milliseconds of a valid time; the conversion error of
// the text's kind otherwise.
qint64 JulianDayOf(const TDateParts& P, std::string_view AText, TKdTextKind AKind) {
  // An impossible month or day gives an invalid QDate and the error for the text's kind. A year
  // below 1, as in "00001231", is refused explicitly.
  const QDate date(P.Year, P.Month, P.Day);
  if (P.Year < 1 || !date.isValid()) RaiseNotConvertible(AText, AKind);
  return date.toJulianDay();
}

qint64 MSecsOfTime(const TDateParts& P, std::string_view AText, TKdTextKind AKind) {
  // A leap second of 60 is refused, as is any hour above 23.
  if (P.Hour > 23 || P.Minute > 59 || P.Second > 59) RaiseNotConvertible(AText, AKind);
  return ((qint64(P.Hour) * 60 + P.Minute) * 60 + P.Second) * 1000;
}

// Parses the 14-digit form that WriteDate writes back into a TDateTime.
TDateTime DateTimeOfText(std::string_view AText) {
  const TDateParts p = DateTextParts(AText, true, true);
  const double days = double(JulianDayOf(p, AText, tkDateTime) - KdJulianDayOfDate0);
  const double time = double(MSecsOfTime(p, AText, tkDateTime)) / KdMSecsPerDay;
  // For dates before day 0 the time is subtracted, so the fraction keeps its magnitude, as
  // PartsOfDateTime expects. "18991229060000" gives -1.25.
  return days < 0 ? days - time : days + time;
}

// ---------------------------------------------------------------------------------------------
// Intervals: sign byte (bit 7: negative), kind (32-bit), five 32-bit parts (years or days,
// months or hours, minutes, seconds, fraction).

enum : unsigned { ipY = 1, ipMo = 2, ipD = 4, ipH = 8, ipMi = 16, ipS = 32 };
// By kind 1 to 13.
constexpr unsigned KdIntervalParts[14] = {0,
                                          ipY,
                                          ipMo,
                                          ipD,
                                          ipH,
                                          ipMi,
                                          ipS,
                                          ipY | ipMo,
                                          ipD | ipH,
                                          ipD | ipH | ipMi,
                                          ipD | ipH | ipMi | ipS,
                                          ipH | ipMi,
                                          ipH | ipMi | ipS,
                                          ipMi | ipS};

// The layout is the sign byte at offset 0, the kind at 1 and the parts at 5 to 24. For example,
// kind 10 with parts {3, 4, 5, 6, 7} and sign 0x01 gives "P3DT4H5M6S7F".
QByteArray IntervalText(const QString& AName, const uchar* AValue) {
  quint32 kind, part[5];
  std::memcpy(&kind, AValue + 1, 4);
  std::memcpy(part, AValue + 5, 20);
  // Only kinds 1 to 13 have entries in the table.
  if (kind < 1 || kind > 13)
    RaiseUnwritable(AName, QStringLiteral("unknown interval kind %1").arg(kind));
  const unsigned p = KdIntervalParts[kind];
  QByteArray t;
  if (AValue[0] & 0x80) t += '-';
  t += 'P';
  // Years and days use the first part, months and hours the second.
  if (p & ipY) t += QByteArray::number(part[0]) + 'Y';
  if (p & ipMo) t += QByteArray::number(part[1]) + 'M';
  if (p & ipD) t += QByteArray::number(part[0]) + 'D';
  // The 'T' divides the date parts from the time parts, as in ISO 8601 durations. Kind 7 with
  // parts {1, 2} gives "P1Y2M" with no 'T'.
  if (p & (ipH | ipMi | ipS)) t += 'T';
  if (p & ipH) t += QByteArray::number(part[1]) + 'H';
  if (p & ipMi) t += QByteArray::number(part[2]) + 'M';
  if (p & ipS) t += QByteArray::number(part[3]) + 'S' + QByteArray::number(part[4]) + 'F';
  return t;
}

// Reads back the form that IntervalText writes and takes the kind from the exact set of
// designators found. For example, "-P1Y2M" gives sign 0xFF, kind 7 and parts {1, 2, 0, 0, 0}.
void IntervalOfText(std::string_view AText, uchar* AOut) {
  size_t i = 0;
  bool negative = false;
  if (i < AText.size() && AText[i] == '-') negative = true, ++i;
  if (i >= AText.size() || AText[i] != 'P') RaiseBadText(AText);
  ++i;
  quint32 part[5] = {};
  unsigned present = 0;
  // A number (optional sign) and its designator, when one follows at i.
  auto numberThen = [&](char ADesignator, quint32& AValue) -> bool {
    size_t k = i;
    bool minus = false;
    // A sign on any single number makes the whole interval negative, while the part itself is
    // stored without a sign.
    if (k < AText.size() && (AText[k] == '+' || AText[k] == '-')) minus = AText[k] == '-', ++k;
    const size_t start = k;
    quint64 v = 0;
    while (k < AText.size() && AText[k] >= '0' && AText[k] <= '9') {
      v = v * 10 + quint64(AText[k] - '0');
      // The check is made after each digit, so a part can never exceed 32 bits.
      if (v > 0xFFFFFFFFu) RaiseBadText(AText);
      ++k;
    }
    // Without its designator the lambda leaves i unchanged, so the next designator can be tried.
    // In "P5D", the 'Y' and 'M' attempts fail and 'D' then takes the 5.
    if (k == start || k >= AText.size() || AText[k] != ADesignator) return false;
    AValue = quint32(v);
    negative = negative || minus;
    i = k + 1;
    return true;
  };
  if (i < AText.size() && AText[i] != 'T') {
    if (numberThen('Y', part[0])) present |= ipY;
    if (numberThen('M', part[1])) present |= ipMo;
    // Days are accepted only when neither years nor months came before, because years and days
    // share part[0].
    if (!(present & (ipY | ipMo)) && numberThen('D', part[0])) present |= ipD;
  }
  if (i < AText.size() && AText[i] == 'T') {
    ++i;
    if (numberThen('H', part[1])) present |= ipH;
    if (numberThen('M', part[2])) present |= ipMi;
    if (numberThen('S', part[3])) {
      present |= ipS;
      // A fraction is only looked for after seconds, matching IntervalText, which writes it only
      // there.
      numberThen('F', part[4]);
    }
  }
  quint32 kind = 0;
  // The kind is the one whose part set equals exactly the parts found; all 14 table entries
  // differ. Hours and minutes give 11. "P" and "PT" find nothing and raise.
  for (quint32 k = 1; k <= 13; ++k)
    if (KdIntervalParts[k] == present) kind = k;
  if (i != AText.size() || kind == 0) RaiseBadText(AText);
  // 0xFF sets bit 7, which is the bit IntervalText tests; 0x01 means positive.
  AOut[0] = negative ? 0xFF : 0x01;
  std::memcpy(AOut + 1, &kind, 4);
  std::memcpy(AOut + 5, part, 20);
}

// ---------------------------------------------------------------------------------------------
// Currency (64-bit fixed point, 4 decimals) and BCD (precision, sign and places, 32 bytes of
// digit nibbles).

QByteArray CurrencyText(qint64 AValue) {
  // The value is counted in ten-thousandths. For example, -12345 gives "-1.2345", 15000 gives
  // "1.5" and 20000 gives "2".
  const bool negative = AValue < 0;
  // The negation is done in unsigned arithmetic, so the magnitude of INT64_MIN
  // (9223372036854775808) can be represented.
  const quint64 mag = negative ? quint64(0) - quint64(AValue) : quint64(AValue);
  QByteArray t = QByteArray::number(mag / 10000);
  quint64 frac = mag % 10000;
  if (frac) {
    char digits[5];
    // %04u keeps the leading zeros of the fraction: 5 becomes "0005", and after trailing zeros are
    // dropped, ".0005".
    std::snprintf(digits, sizeof digits, "%04u", unsigned(frac));
    QByteArray f(digits);
    while (f.endsWith('0')) f.chop(1);
    t += '.' + f;
  }
  return negative ? '-' + t : t;
}

// Reads the text WriteValue writes for dtCurrency back as a count of ten-thousandths. The caller
// passes the trimmed text.
qint64 CurrencyOfText(std::string_view AText) {
  // Exactly from the digits; an exponent form goes through the floating parser.
  if (AText.find_first_of("eE") != std::string_view::npos) {
    long double v = 0;
    // The exponent form is checked against 2^63 after scaling. llround then rounds halves away
    // from zero, so "1.5e2" gives 1500000.
    if (!ParseFloat(AText, v) || !std::isfinite(v) ||
        std::fabs(v) * 10000.0L > 9.2233720368547758e18L)
      RaiseNotConvertible(AText, tkFloat);
    return qint64(std::llround(v * 10000.0L));
  }
  std::string_view t = AText;
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-'))
    negative = t.front() == '-', t.remove_prefix(1);
  const size_t dot = t.find('.');
  const std::string_view whole = t.substr(0, dot);
  const std::string_view frac =
      dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  // Rejects a text with no digits, or with anything but digits around one point. A second point
  // makes the fraction fail IsDigits.
  if ((whole.empty() && frac.empty()) || (!whole.empty() && !IsDigits(whole)) ||
      (!frac.empty() && !IsDigits(frac)))
    RaiseNotConvertible(AText, tkFloat);
  // A 128-bit accumulator lets the whole part grow past 64 bits before the range check. The stop
  // at 2^64 keeps the later multiplication by 10000 within 128 bits.
  unsigned __int128 v = 0;
  for (char c : whole) {
    v = v * 10 + unsigned(c - '0');
    if (v > (unsigned __int128)(1) << 64) RaiseNotConvertible(AText, tkFloat);
  }
  // Uses the first four fraction digits, padded with zeros: "1.5" gives 15000.
  for (size_t k = 0; k < 4; ++k) v = v * 10 + (k < frac.size() ? unsigned(frac[k] - '0') : 0);
  // Only the fifth fraction digit decides the rounding: "0.00005" gives 1 while "0.000049" gives
  // 0. The magnitude is rounded and the sign applied afterwards.
  if (frac.size() > 4 && frac[4] >= '5') v += 1;  // half away from zero
  // The negative limit is one larger, so -922337203685477.5808 fits while the largest positive
  // value ends in 5807.
  const unsigned __int128 limit =
      negative ? (unsigned __int128)(1) << 63 : ((unsigned __int128)(1) << 63) - 1;
  if (v > limit) RaiseNotConvertible(AText, tkFloat);
  // Negating in unsigned arithmetic and converting gives the two's complement value, so a
  // magnitude of 2^63 becomes INT64_MIN.
  return negative ? qint64(quint64(0) - quint64(v)) : qint64(quint64(v));
}

// Byte 0 holds the digit count, the low six bits of byte 1 the decimal places and bit 7 of byte 1
// the sign. Digits are packed high nibble first from byte 2. Precision 3, places 1 and bytes 0x12
// 0x30 give "12.3".
QByteArray BcdText(const QString& AName, const uchar* AValue) {
  const int precision = AValue[0];
  const int places = AValue[1] & 0x3F;
  // 64 digits fill all 32 bytes. More places than digits cannot be laid out.
  if (precision > 64 || places > precision)
    RaiseUnwritable(AName, QStringLiteral("invalid BCD value"));
  QByteArray digits;
  for (int i = 0; i < precision; ++i) {
    const uchar b = AValue[2 + i / 2];
    const int d = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
    if (d > 9) RaiseUnwritable(AName, QStringLiteral("invalid BCD value"));
    digits += char('0' + d);
  }
  QByteArray whole = digits.left(precision - places);
  QByteArray frac = digits.mid(precision - places);
  while (whole.size() > 1 && whole.startsWith('0')) whole.remove(0, 1);
  if (whole.isEmpty()) whole = "0";
  while (frac.endsWith('0')) frac.chop(1);
  QByteArray t = whole;
  if (!frac.isEmpty()) t += '.' + frac;
  // A negative zero is written "0" without a sign.
  if ((AValue[1] & 0x80) && t != "0") t.prepend('-');
  return t;
}

// Fills the 34-byte layout that BcdText reads, keeping only significant digits. "007.50" gives
// digits "75", precision 2 and one place.
void BcdOfText(std::string_view AText, uchar* AOut) {
  std::string_view t = AText;
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-'))
    negative = t.front() == '-', t.remove_prefix(1);
  const size_t dot = t.find('.');
  std::string_view whole = t.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  if ((whole.empty() && frac.empty()) || (!whole.empty() && !IsDigits(whole)) ||
      (!frac.empty() && !IsDigits(frac)))
    RaiseNotConvertible(AText, tkFloat);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
  std::string digits(whole);
  digits += frac;
  // A text that is all zeros becomes the single digit 0 with no places.
  if (digits.empty()) digits.push_back('0');
  // More than 64 significant digits cannot fit the 32 digit bytes.
  if (digits.size() > 64) RaiseNotConvertible(AText, tkFloat);
  // The buffer is cleared first because the digit loop ORs nibbles into place.
  std::memset(AOut, 0, KdBcdSize);
  AOut[0] = uchar(digits.size());
  // A negative zero is stored without the sign bit, matching what BcdText writes.
  AOut[1] = uchar(frac.size()) | ((negative && digits != "0") ? 0x80 : 0);
  for (size_t i = 0; i < digits.size(); ++i) {
    const uchar d = uchar(digits[i] - '0');
    // Even positions take the high nibble and odd ones the low nibble, the order in which BcdText
    // reads them.
    AOut[2 + i / 2] |= (i % 2 == 0) ? uchar(d << 4) : d;
  }
}

// ---------------------------------------------------------------------------------------------
// GUIDs in the registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}

QByteArray GuidText(const uchar* AValue) {
  // The first three groups are read as host integers from bytes 0 to 7, while the last eight bytes
  // are printed in memory order.
  quint32 d1;
  quint16 d2, d3;
  std::memcpy(&d1, AValue, 4);
  std::memcpy(&d2, AValue + 4, 2);
  std::memcpy(&d3, AValue + 6, 2);
  const uchar* d4 = AValue + 8;
  // The 38 characters and the terminating NUL fit in 40 bytes.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", d1, d2, d3,
                d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]);
  return QByteArray(buf);
}

void GuidOfText(std::string_view AText, uchar* AOut) {
  // The form is fixed: 38 characters, with braces at 0 and 37 and dashes at 9, 14, 19 and 24. Hex
  // digits of either case are accepted.
  if (AText.size() != 38 || AText[0] != '{' || AText[9] != '-' || AText[14] != '-' ||
      AText[19] != '-' || AText[24] != '-' || AText[37] != '}')
    RaiseBadText(AText);
  auto hex = [&](size_t pos, size_t count) {
    quint64 v = 0;
    for (size_t k = pos; k < pos + count; ++k) {
      const int h = HexValue(char16_t(uchar(AText[k])));
      if (h < 0) RaiseBadText(AText);
      v = v * 16 + quint64(h);
    }
    return v;
  };
  // The first three groups go back as integers in host order, the reverse of GuidText's memcpy.
  const quint32 d1 = quint32(hex(1, 8));
  const quint16 d2 = quint16(hex(10, 4));
  const quint16 d3 = quint16(hex(15, 4));
  std::memcpy(AOut, &d1, 4);
  std::memcpy(AOut + 4, &d2, 2);
  std::memcpy(AOut + 6, &d3, 2);
  AOut[8] = uchar(hex(20, 2));
  AOut[9] = uchar(hex(22, 2));
  // The last group of 12 hex digits starts at offset 25 and fills bytes 10 to 15.
  for (int k = 0; k < 6; ++k) AOut[10 + k] = uchar(hex(25 + size_t(k) * 2, 2));
}

// memcpy lets values be read from row buffers at any address without alignment or aliasing
// problems.
template <class T>
T Load(const void* AData) {
  T v;
  std::memcpy(&v, AData, sizeof(T));
  return v;
}

// The writing counterpart of Load, with the same memcpy for buffers at any address.
template <class T>
void Store(char* ABuff, T AValue) {
  std::memcpy(ABuff, &AValue, sizeof(T));
}

// Decimal digits into AOut (at least 24 bytes), NUL-terminated.
template <class T>
void IntChars(char* AOut, T AValue) {
  *std::to_chars(AOut, AOut + 23, AValue).ptr = 0;
}

// Writes the output of the serialiser to the storage's stream, remembering the first failure.
class TKdXMLDeviceWriter : public pugi::xml_writer {
 public:
  // pugixml calls write repeatedly while printing and gets nothing back, so the outcome is kept
  // here for SaveDocument to check afterwards.
  explicit TKdXMLDeviceWriter(QIODevice* ADevice) : FDevice(ADevice) {}
  void write(const void* AData, size_t ASize) override {
    // After the first failure, later chunks are dropped, so FError keeps the cause of that first
    // failure.
    if (FFailed || ASize == 0) return;
    // A short write counts as a failure. The device's error text is taken at that moment.
    if (FDevice->write(static_cast<const char*>(AData), qint64(ASize)) != qint64(ASize)) {
      FFailed = true;
      FError = FDevice->errorString();
    }
  }
  bool FFailed = false;
  QString FError;

 private:
  QIODevice* FDevice;
};

}  // namespace

namespace {

// The floating text into AOut (at least 40 bytes), NUL-terminated. A double is converted as the
// double it is (widening it to extended precision changes no digit).
template <class F>
void FloatChars(char* AOut, F AValue) {
  // "NAN", "INF" and "-INF" are exactly the forms ParseFloat accepts when reading.
  if (std::isnan(AValue)) return void(std::strcpy(AOut, "NAN"));
  if (std::isinf(AValue)) return void(std::strcpy(AOut, AValue < 0 ? "-INF" : "INF"));
  // Zero, including negative zero, is written "0".
  if (AValue == 0) return void(std::strcpy(AOut, "0"));
  // 18 significant digits, correctly rounded: [-]d.ddddddddddddddddde[+-]XX
  char sci[64];
  // Scientific notation with 17 digits after the point gives 18 significant digits. The 64-byte
  // buffer holds any exponent.
  const char* end =
      std::to_chars(sci, sci + sizeof sci, AValue, std::chars_format::scientific, 17).ptr;
  const char* p = sci;
  char* out = AOut;
  if (*p == '-') *out++ = *p++;
  char digits[20];
  int count = 0;
  // Collects at most 18 mantissa digits without the point into digits[20].
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  int exponent = 0;
  // Reads the exponent after 'e', skipping a '+' because from_chars does not accept one.
  std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
  while (count > 1 && digits[count - 1] == '0') --count;
  // Exponents from -5 to 17 are written positionally and all others in scientific form with 'E'.
  // 1234.5 gives "1234.5", 1e20 gives "1E20" and 1.5e-6 gives "1.5E-6".
  if (exponent >= -5 && exponent < 18) {
    if (exponent >= 0) {
      // When the exponent passes the digits, zeros fill the gap, so 1e17 is written with 18 digits
      // and no point.
      for (int k = 0; k <= exponent; ++k) *out++ = k < count ? digits[k] : '0';
      if (count > exponent + 1) {
        *out++ = '.';
        for (int k = exponent + 1; k < count; ++k) *out++ = digits[k];
      }
    } else {
      *out++ = '0';
      *out++ = '.';
      // An exponent of -4 puts three zeros after the point: 0.00012 gives "0.00012".
      for (int k = 0; k < -exponent - 1; ++k) *out++ = '0';
      for (int k = 0; k < count; ++k) *out++ = digits[k];
    }
  } else {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      for (int k = 1; k < count; ++k) *out++ = digits[k];
    }
    *out++ = 'E';
    out = std::to_chars(out, out + 8, exponent).ptr;
  }
  *out = 0;
}

}  // namespace

// Converts through the long double instantiation. The text is pure ASCII, so the Latin-1
// conversion is exact.
QString KdXML_FloatText(long double AValue) {
  char text[48];
  FloatChars(text, AValue);
  return QString::fromLatin1(text);
}

// ---------------------------------------------------------------------------------------------
// TKdXMLStorage

struct TKdXMLStorage::TImpl {
  // Escaped UTF-8 names of the names last asked for, keyed by where their text lives.
  struct TNameEntry {
    // The property or object name as last asked for, which also holds its character data alive for
    // the address comparison.
    QString Name;
    // The escaped name in UTF-8, as pugixml receives it.
    QByteArray Escaped;
  };
  // A direct-mapped cache of 128 entries. A name whose slot is taken replaces the entry that was
  // there.
  TNameEntry Names[128];
  // Picks a slot from bits 3 to 9 of the address of a string's character data.
  static size_t Slot(const void* APtr) { return (reinterpret_cast<quintptr>(APtr) >> 3) & 127; }
};

// The extension includes its dot and is compared with ASCII case ignored, so ".xml" and ".Xml"
// both match.
bool TKdXMLStorage::AcceptsExtension(const QString& AExt) {
  return KdStd_SameText(AExt, QStringLiteral(".XML"));
}

TKdXMLStorage::TKdXMLStorage(const TKdResourceOptions* AResOpts)
    : TKdStorage(AResOpts), FImpl(std::make_unique<TImpl>()) {
  // Adds this storage's registrar, the same call the file-level initializer at the end makes.
  KdXMLStorage_Register();
}

// Only the document is released. A document being written reaches the stream through Close alone.
TKdXMLStorage::~TKdXMLStorage() { ReleaseDocument(); }

// Each character not allowed at its position becomes "_0x" followed by four upper-case hex digits
// of its UTF-16 unit and "_". "1st Name" gives "_0x0031_st_0x0020_Name". An empty name stays
// empty.
QString TKdXMLStorage::EscapeXMLName(const QString& AName) {
  QString r;
  r.reserve(AName.size());
  for (qsizetype i = 0; i < AName.size(); ++i) {
    const char16_t c = AName[i].unicode();
    if (i == 0 ? IsNameStart(c) : IsNameChar(c))
      r += QChar(c);
    else
      r += QLatin1String("_0x") +
           QStringLiteral("%1").arg(unsigned(c), 4, 16, QLatin1Char('0')).toUpper() +
           QLatin1Char('_');
  }
  return r;
}

// Reverses EscapeXMLName. A malformed escape such as "_0xZZ" is kept literally.
QString TKdXMLStorage::UnescapeXMLName(const QString& AName) {
  // A name without "_0" cannot hold an escape and is returned as it is.
  if (!AName.contains(QLatin1String("_0"))) return AName;
  QString r;
  r.reserve(AName.size());
  for (qsizetype i = 0; i < AName.size();) {
    char16_t code;
    if (IsEscapeAt(AName, i, code)) {
      r += QChar(code);
      i += 8;
    } else {
      r += AName[i++];
    }
  }
  return r;
}

// The returned reference lives in a cache slot and changes when a later call lands on that slot,
// so each caller uses it before calling EscapedName again.
const QByteArray& TKdXMLStorage::EscapedName(const QString& AName) {
  TImpl::TNameEntry& e = FImpl->Names[TImpl::Slot(AName.constData())];
  // A hit needs the same character data address and the same text; a null name never hits. A
  // different string later placed at the same address is caught by the text comparison.
  if (e.Name.constData() == AName.constData() && !AName.isNull() && e.Name == AName)
    return e.Escaped;
  e.Name = AName;
  e.Escaped = EscapeXMLName(AName).toUtf8();
  return e.Escaped;
}

// Compares an element's name with AName, with ASCII case ignored and escapes decoded, and never
// matches a non-element node.
bool TKdXMLStorage::ElementIs(pugi::xml_node AElement, const QString& AName) const {
  if (AElement.type() != pugi::node_element) return false;
  const char* s = AElement.name();
  // Plain ASCII names without escapes compare at once.
  const qsizetype n = AName.size();
  qsizetype i = 0;
  for (; s[i]; ++i) {
    const uchar c = uchar(s[i]);
    // A non-ASCII byte, or a "_0" that may begin an escape, leaves the fast path. Reading s[i + 1]
    // is safe because s[i] is not the terminator.
    if (c >= 0x80 || (c == '_' && s[i + 1] == '0')) break;
    // The element name is longer than AName.
    if (i >= n) return false;
    const char16_t q = AName[i].unicode();
    const char16_t a = (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : char16_t(c);
    const char16_t b = (q >= u'A' && q <= u'Z') ? char16_t(q + 32) : q;
    if (a != b) return false;
  }
  // The whole name matched on the fast path. It is equal only if AName has no characters left.
  if (!s[i]) return i == n;
  // The slow path decodes escapes and compares with KdStd_SameText, so "_0x0031_st" matches "1st".
  return KdStd_SameText(UnescapeXMLName(QString::fromUtf8(s)), AName);
}

void TKdXMLStorage::ReleaseDocument() {
  // The positions are handles into the document, so they are cleared before the document goes.
  FCurrentElement = pugi::xml_node();
  FCurrentChildElement = pugi::xml_node();
  FDepth = 0;
  // The document is reset before FSource is cleared, because the in-place parse leaves the
  // document pointing into FSource's bytes.
  FParser.reset();
  FSource.clear();
}

void TKdXMLStorage::Open(const QString& AFileName, QIODevice* AStream, TKdStorageMode AMode) {
  // Drops any document from an earlier Open before the base class opens the new stream.
  ReleaseDocument();
  TKdStorage::Open(AFileName, AStream, AMode);
  // XML keeps no version: what is written is always read back as the current version.
  FStreamVersion = 7;
  // Writing starts from an empty document, and reading from the parsed stream.
  FParser = std::make_unique<pugi::xml_document>();
  if (AMode == smWrite) return;
  FSource = FStream->readAll();
  // load_buffer_inplace parses inside FSource's bytes and keeps pointers into them. FSource must
  // therefore stay alive and unchanged for as long as the document exists. encoding_auto lets
  // pugixml detect the encoding.
  const pugi::xml_parse_result result = FParser->load_buffer_inplace(
      FSource.data(), size_t(FSource.size()), pugi::parse_default, pugi::encoding_auto);
  if (!result) {
    const QString message = QStringLiteral("Invalid XML document: %1 at offset %2")
                                .arg(QString::fromUtf8(result.description()))
                                .arg(result.offset);
    // The message is built first, since ReleaseDocument frees the parse result's source. It
    // carries pugixml's description and the byte offset.
    ReleaseDocument();
    throw EKdXMLError(message);
  }
}

// A document with no root element writes only the declaration. The tree is printed raw in UTF-8,
// with no indentation or line breaks.
void TKdXMLStorage::SaveDocument() {
  TKdXMLDeviceWriter writer(FStream);
  writer.write(KdXMLDeclaration, std::strlen(KdXMLDeclaration));
  if (pugi::xml_node root = FParser->document_element())
    root.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  // The message names the work file when there is one, and otherwise reports a stream error.
  if (writer.FFailed)
    throw EKdFileError(
        FWorkFileName.isEmpty()
            ? QStringLiteral("Stream write error. %1").arg(writer.FError)
            : QStringLiteral("Cannot write file \"%1\". %2").arg(FWorkFileName, writer.FError));
}

void TKdXMLStorage::Close() {
  if (IsOpen() && FMode == smWrite && FParser) {
    // Only a storage open for writing with a document saves. When saving fails, the document is
    // released and Abandon runs before the error is rethrown, so TKdStorage::Close is not reached.
    try {
      SaveDocument();
    } catch (...) {
      ReleaseDocument();
      Abandon();
      throw;
    }
  }
  ReleaseDocument();
  TKdStorage::Close();
}

// ---------------------------------------------------------------------------------------------
// Positions

pugi::xml_node TKdXMLStorage::CurrentElement() const {
  // Before any object is begun, the root element stands in as the current element.
  if (FCurrentElement) return FCurrentElement;
  return FParser ? FParser->document_element() : pugi::xml_node();
}

// FCurrentElement is the object being read, and FCurrentChildElement is its last child closed by
// ReadObjectEnd. The next element is the following element sibling, or the first element child
// when no child has been closed yet.
pugi::xml_node TKdXMLStorage::NextElement() const {
  if (!FParser) return pugi::xml_node();
  // With no current element the root is next, so the first ReadObjectBegin enters the root.
  if (!FCurrentElement) return FParser->document_element();
  // Only elements count: text, comments and the like between them are passed over.
  pugi::xml_node n =
      FCurrentChildElement ? FCurrentChildElement.next_sibling() : FCurrentElement.first_child();
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  return n;
}

// Appends to the current element, or to the document node itself when nothing has been written
// yet, which is how the root is created.
pugi::xml_node TKdXMLStorage::AppendElement(const QString& AName) {
  if (!FParser) RaiseUnwritable(AName, QStringLiteral("the storage is not open"));
  const QByteArray& name = EscapedName(AName);
  if (name.isEmpty()) RaiseUnwritable(AName, QStringLiteral("an element needs a name"));
  pugi::xml_node parent = CurrentElement();
  if (!parent) parent = *FParser;
  pugi::xml_node e = parent.append_child(pugi::node_element);
  e.set_name(name.constData());
  return e;
}

// ---------------------------------------------------------------------------------------------
// Attributes

pugi::xml_attribute TKdXMLStorage::FindAttribute(const QString& APropName) {
  const pugi::xml_node e = CurrentElement();
  if (!e) return pugi::xml_attribute();
  return e.attribute(EscapedName(APropName).constData());
}

// An existing attribute is overwritten, so writing a property twice leaves one attribute with the
// last value.
void TKdXMLStorage::SetAttributeText(const QString& APropName, const char* AText) {
  pugi::xml_node e = CurrentElement();
  if (!e) RaiseUnwritable(APropName, QStringLiteral("a property needs an object"));
  const QByteArray& name = EscapedName(APropName);
  if (name.isEmpty()) RaiseUnwritable(APropName, QStringLiteral("an attribute needs a name"));
  pugi::xml_attribute a = e.attribute(name.constData());
  if (!a) a = e.append_attribute(name.constData());
  a.set_value(AText);
}

// Checks the characters first, so text XML 1.0 cannot carry raises rather than being stored.
void TKdXMLStorage::SetAttributeText(const QString& APropName, const QString& AText) {
  SetAttributeText(APropName, CheckedUtf8(APropName, AText).constData());
}

// The pointer goes into the document and stays valid while the document lives.
const char* TKdXMLStorage::GetAttributeText(const QString& APropName) {
  const pugi::xml_attribute a = FindAttribute(APropName);
  if (!a) RaiseStorageError(er_KD_StdCannotReadProp, {APropName});
  return a.value();
}

// Reports whether the attribute is there, without reading its value.
bool TKdXMLStorage::TestProperty(const QString& APropName) {
  return bool(FindAttribute(APropName));
}

// ---------------------------------------------------------------------------------------------
// Writing

void TKdXMLStorage::WriteObjectBegin(const QString& AObjectName) {
  // The new element becomes current, so the properties that follow become its attributes and
  // nested objects its children.
  FCurrentElement = AppendElement(AObjectName);
}

// The name is not checked. Ending a top-level object leaves no current element, because its parent
// is the document node.
void TKdXMLStorage::WriteObjectEnd(const QString&) {
  if (!FCurrentElement) return;
  const pugi::xml_node parent = FCurrentElement.parent();
  FCurrentElement = parent.type() == pugi::node_element ? parent : pugi::xml_node();
}

// A value equal to the default is not written. On reading, a missing attribute gives back the
// default.
void TKdXMLStorage::WriteBoolean(const QString& APropName, bool AValue, bool ADefValue) {
  if (AValue != ADefValue) SetAttributeText(APropName, AValue ? "True" : "False");
}

// Written as "yyyymmddhhnnss"; milliseconds are lost.
void TKdXMLStorage::WriteDate(const QString& APropName, TDateTime AValue, TDateTime ADefValue) {
  if (AValue == ADefValue) return;
  TDateParts p;
  if (!PartsOfDateTime(AValue, p))
    RaiseUnwritable(APropName, QStringLiteral("the date lies outside the years 1 to 9999"));
  char text[16];
  DateChars(text, p, true, true);
  SetAttributeText(APropName, text);
}

void TKdXMLStorage::WriteFloat(const QString& APropName, double AValue, double ADefValue) {
  // Within 1E-14 of the default counts as the default; NaN differs from every number.
  if (AValue == ADefValue || std::fabs(AValue - ADefValue) < 1e-14) return;
  // 48 bytes cover FloatChars' 40.
  char text[48];
  FloatChars(text, AValue);
  SetAttributeText(APropName, text);
}

// Shared by the three integer widths. 24 bytes hold the longest qint64 text, 20 characters, plus
// the NUL.
template <class T>
void TKdXMLStorage::WriteDecimal(const QString& APropName, T AValue, T ADefValue) {
  if (AValue == ADefValue) return;
  char text[24];
  IntChars(text, AValue);
  SetAttributeText(APropName, text);
}

void TKdXMLStorage::WriteInteger(const QString& APropName, qint32 AValue, qint32 ADefValue) {
  WriteDecimal(APropName, AValue, ADefValue);
}

void TKdXMLStorage::WriteLongWord(const QString& APropName, quint32 AValue, quint32 ADefValue) {
  WriteDecimal(APropName, AValue, ADefValue);
}

void TKdXMLStorage::WriteInt64(const QString& APropName, qint64 AValue, qint64 ADefValue) {
  WriteDecimal(APropName, AValue, ADefValue);
}

void TKdXMLStorage::WriteAnsiString(const QString& APropName, const QByteArray& AValue,
                                    const QByteArray& ADefValue) {
  // The bytes must be valid UTF-8, or the write raises.
  if (AValue != ADefValue) SetAttributeText(APropName, AnsiToText(APropName, AValue));
}

void TKdXMLStorage::WriteWideString(const QString& APropName, const QString& AValue,
                                    const QString& ADefValue) {
  if (AValue != ADefValue) SetAttributeText(APropName, AValue);
}

void TKdXMLStorage::WriteEnum(const QString& APropName, const TKdEnumTypeInfo& ATypeInfo,
                              int AValue, int ADefValue) {
  // Checked only in debug builds. In release builds an out-of-range ordinal writes an empty text
  // when it differs from the default's.
  Q_ASSERT_X(AValue >= 0 && AValue < ATypeInfo.Count, "TKdXMLStorage::WriteEnum", ATypeInfo.Name);
  // The value names are ASCII: compared and written without their two-letter prefix.
  auto text = [&ATypeInfo](int AOrdinal) -> const char* {
    // An ordinal outside the enumeration, or a name shorter than two characters, gives an empty
    // text. dtInt32 gives "Int32".
    if (AOrdinal < 0 || AOrdinal >= ATypeInfo.Count) return "";
    const char* name = ATypeInfo.Names[AOrdinal];
    return std::strlen(name) >= 2 ? name + 2 : "";
  };
  // Values are compared by their texts, so the attribute is left out when the text equals the
  // default's.
  if (std::strcmp(text(AValue), text(ADefValue)) != 0) SetAttributeText(APropName, text(AValue));
}

// Each byte becomes two upper-case hex digits, high nibble first, in a CDATA child of the current
// element: bytes 0x0A 0xFF give "0AFF".
void TKdXMLStorage::WriteRawData(const void* ABuffer, qsizetype ASize) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex(size_t(ASize) * 2, '0');
  const uchar* b = static_cast<const uchar*>(ABuffer);
  for (qsizetype i = 0; i < ASize; ++i) {
    hex[size_t(i) * 2] = digits[b[i] >> 4];
    hex[size_t(i) * 2 + 1] = digits[b[i] & 15];
  }
  CurrentElement().append_child(pugi::node_cdata).set_value(hex.c_str());
}

void TKdXMLStorage::WriteValue(const QString& APropName, quint16, TKdDataType ADataType,
                               const void* ABuff, quint32 ALen) {
  // A null buffer writes nothing, so ReadValue later finds neither an attribute nor an element and
  // returns false.
  if (!ABuff) return;
  const uchar* b = static_cast<const uchar*>(ABuff);
  // Raw types become a child element named after the property, holding the hex CDATA.
  if (IsRawType(ADataType)) {
    WriteObjectBegin(APropName);
    try {
      // For wide raw types ALen counts UTF-16 units, so the byte count is doubled.
      WriteRawData(ABuff, IsWideType(ADataType) ? qsizetype(ALen) * 2 : qsizetype(ALen));
    } catch (...) {
      WriteObjectEnd(APropName);
      throw;
    }
    WriteObjectEnd(APropName);
    return;
  }
  // 64 bytes cover FloatChars (40), IntChars (24) and DateChars (15).
  char buf[64];
  const char* text = buf;
  // text points into held, so held must live until the SetAttributeText call at the end.
  QByteArray held;  // the text of the rarer types
  switch (ADataType) {
    case dtBoolean:
      // A 16-bit value where any nonzero value is True. ReadValue stores -1 for True.
      text = Load<qint16>(b) ? "True" : "False";
      break;
    case dtSByte:
      IntChars(buf, Load<qint8>(b));
      break;
    case dtInt16:
      IntChars(buf, Load<qint16>(b));
      break;
    case dtInt32:
      IntChars(buf, Load<qint32>(b));
      break;
    case dtInt64:
      IntChars(buf, Load<qint64>(b));
      break;
    case dtByte:
      IntChars(buf, Load<quint8>(b));
      break;
    case dtUInt16:
      IntChars(buf, Load<quint16>(b));
      break;
    case dtUInt32:
      IntChars(buf, Load<quint32>(b));
      break;
    case dtUInt64:
      IntChars(buf, Load<qint64>(b));
      break;  // the 64 bits read as signed
    case dtSingle:
      // The float is widened and printed with 18 digits, so 0.1f is written
      // "0.100000001490116119".
      FloatChars(buf, double(Load<float>(b)));
      break;
    case dtDouble:
      FloatChars(buf, Load<double>(b));
      break;
    case dtExtended: {
      long double v = 0;
      // Only the 10 bytes of the 80-bit value are taken. The rest of v stays zero.
      std::memcpy(&v, b, 10);
      FloatChars(buf, v);
      break;
    }
    case dtCurrency:
      held = CurrencyText(Load<qint64>(b)), text = held.constData();
      break;
    case dtBCD:
    case dtFmtBCD:
      held = BcdText(APropName, b), text = held.constData();
      break;
    case dtDateTime: {
      TDateParts p;
      // A millisecond count from day 1, which PartsOfMSecs turns into calendar parts.
      if (!PartsOfMSecs(Load<double>(b), p))
        RaiseUnwritable(APropName, QStringLiteral("the date lies outside the years 1 to 9999"));
      DateChars(buf, p, true, true);
      break;
    }
    case dtTime: {
      // Milliseconds since midnight, written "hhnnss" with the milliseconds dropped.
      const qint32 ms = Load<qint32>(b);
      if (ms < 0 || ms >= 86400000)
        RaiseUnwritable(APropName, QStringLiteral("the time lies outside the day"));
      TDateParts p;
      p.Hour = ms / 3600000, p.Minute = ms / 60000 % 60, p.Second = ms / 1000 % 60;
      DateChars(buf, p, false, true);
      break;
    }
    case dtDate: {
      TDateParts p;
      // Day 1 becomes 0001-01-01.
      if (!PartsOfDay(KdJulianDayBeforeDay1 + Load<qint32>(b), 0, p))
        RaiseUnwritable(APropName, QStringLiteral("the date lies outside the years 1 to 9999"));
      DateChars(buf, p, true, false);
      break;
    }
    case dtDateTimeStamp: {
      // The year is a 16-bit signed value at offset 0, followed by five 16-bit parts at offsets 2
      // to 10. The four bytes at offset 12 are not written, and ReadValue sets them to zero.
      const qint16 year = Load<qint16>(b);
      TDateParts p{year,
                   Load<quint16>(b + 2),
                   Load<quint16>(b + 4),
                   Load<quint16>(b + 6),
                   Load<quint16>(b + 8),
                   Load<quint16>(b + 10)};
      // Only the digit widths are checked, not calendar validity, and ReadValue checks none
      // either, so a month of 13 is written and read back unchanged.
      if (year < 0 || year > 9999 || p.Month > 99 || p.Day > 99 || p.Hour > 99 || p.Minute > 99 ||
          p.Second > 99)
        RaiseUnwritable(APropName,
                        QStringLiteral("the time stamp does not fit its fourteen digits"));
      DateChars(buf, p, true, true);
      break;
    }
    case dtTimeIntervalFull:
    case dtTimeIntervalYM:
    case dtTimeIntervalDS:
      held = IntervalText(APropName, b), text = held.constData();
      break;
    case dtAnsiString:
      // ALen bytes, wrapped without copying. They must be valid UTF-8.
      SetAttributeText(
          APropName,
          AnsiToText(APropName, QByteArray::fromRawData(static_cast<const char*>(ABuff), ALen)));
      return;
    case dtWideString: {
      // Row buffers may hold text at odd addresses: copy, never read it in place.
      QString wide(qsizetype(ALen), Qt::Uninitialized);
      std::memcpy(wide.data(), ABuff, size_t(ALen) * 2);
      SetAttributeText(APropName, wide);
      return;
    }
    case dtGUID:
      held = GuidText(b), text = held.constData();
      break;
    default:
      // These types report nothing written, and ReadValue returns false for the same types.
      return;  // references, objects and unknown types are not stored
  }
  SetAttributeText(APropName, text);
}

// ---------------------------------------------------------------------------------------------
// Reading objects

bool TKdXMLStorage::TestObject(const QString& AObjectName) {
  // Looks at the next element without moving the cursor.
  const pugi::xml_node next = NextElement();
  return next && ElementIs(next, AObjectName);
}

QString TKdXMLStorage::ReadObjectBegin(const QString& AObjectName) {
  const pugi::xml_node next = NextElement();
  QString name = AObjectName;
  // An empty name accepts whatever element comes next and returns its decoded name.
  if (AObjectName.isEmpty()) {
    if (!next) RaiseStorageError(er_KD_StdCannotReadObj, {QStringLiteral("<unknown>")});
    name = UnescapeXMLName(QString::fromUtf8(next.name()));
  } else if (!next || !ElementIs(next, AObjectName)) {
    RaiseStorageError(er_KD_StdCannotReadObj, {AObjectName});
  }
  // The check comes after the name test, so the error names the element that would exceed the
  // depth.
  if (FDepth >= KdXMLMaxDepth) RaiseStorageError(er_KD_StdCannotReadObj, {name});
  FCurrentElement = next;
  // No child of the new object has been closed yet, so NextElement starts at its first child
  // element.
  FCurrentChildElement = pugi::xml_node();
  ++FDepth;
  return name;
}

// The object being read must be AObjectName. The result is true once no element child is left
// after the last closed one.
bool TKdXMLStorage::IsObjectEnd(const QString& AObjectName) {
  if (!FCurrentElement || !ElementIs(FCurrentElement, AObjectName))
    RaiseStorageError(er_KD_StdCannotReadObj, {AObjectName});
  return !NextElement();
}

void TKdXMLStorage::ReadObjectEnd(const QString& AObjectName) {
  if (!FCurrentElement || !ElementIs(FCurrentElement, AObjectName))
    RaiseStorageError(er_KD_StdCannotReadObj, {AObjectName});
  // The closed element becomes the finished child of its parent, so the parent's next element is
  // the one after it.
  FCurrentChildElement = FCurrentElement;
  FCurrentElement = FCurrentElement.parent();
  // Guarded, so that the depth never goes below zero.
  if (FDepth > 0) --FDepth;
}

std::unique_ptr<TKdStorageBookmark> TKdXMLStorage::GetBookmark() {
  // Captures the whole reading cursor. The handles point into the current document and mean
  // nothing after ReleaseDocument.
  return std::make_unique<TKdXMLStorageBmk>(FCurrentChildElement, FCurrentElement, FDepth);
}

void TKdXMLStorage::SetBookmark(const TKdStorageBookmark& AValue) {
  const auto* bookmark = dynamic_cast<const TKdXMLStorageBmk*>(&AValue);
  Q_ASSERT_X(bookmark, "TKdXMLStorage::SetBookmark", "a bookmark of another storage");
  // In release builds a bookmark of another storage is ignored and the cursor stays where it is.
  if (!bookmark) return;
  FCurrentChildElement = bookmark->FCurrentChildElement;
  FCurrentElement = bookmark->FCurrentElement;
  FDepth = bookmark->FDepth;
}

// ---------------------------------------------------------------------------------------------
// Reading properties

bool TKdXMLStorage::ReadBoolean(const QString& APropName, bool ADefValue) {
  // When TestAndReadProperty reports nothing to read, the default is returned without looking at
  // the attribute.
  if (!TestAndReadProperty(APropName)) return ADefValue;
  // Any text other than "True", with ASCII case ignored and no trimming, reads as false.
  return SameAscii(GetAttributeText(APropName), "True");
}

qint32 TKdXMLStorage::ReadInteger(const QString& APropName, qint32 ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  const char* text = GetAttributeText(APropName);
  // An empty attribute gives the default. Whitespace alone is not empty and raises the conversion
  // error.
  return *text ? qint32(IntegerOf(text, INT32_MIN, INT32_MAX)) : ADefValue;
}

quint32 TKdXMLStorage::ReadLongWord(const QString& APropName, quint32 ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  const char* text = GetAttributeText(APropName);
  // The range is 0 to 4294967295, so "-1" raises.
  return *text ? quint32(IntegerOf(text, 0, UINT32_MAX)) : ADefValue;
}

qint64 TKdXMLStorage::ReadInt64(const QString& APropName, qint64 ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  const char* text = GetAttributeText(APropName);
  // The full qint64 range. Surrounding whitespace is trimmed by IntegerOf.
  return *text ? IntegerOf(text, INT64_MIN, INT64_MAX) : ADefValue;
}

double TKdXMLStorage::ReadFloat(const QString& APropName, double ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  const char* text = GetAttributeText(APropName);
  // Accepts the forms FloatChars writes, including "NAN", "INF" and exponents.
  return *text ? FloatOf<double>(text) : ADefValue;
}

TDateTime TKdXMLStorage::ReadDate(const QString& APropName, TDateTime ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  const char* text = GetAttributeText(APropName);
  // Only the 14-digit form is accepted after trimming.
  return *text ? DateTimeOfText(Trimmed(text)) : ADefValue;
}

QByteArray TKdXMLStorage::ReadAnsiString(const QString& APropName, const QByteArray& ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  // The UTF-8 bytes exactly as stored, without conversion or trimming.
  return QByteArray(GetAttributeText(APropName));
}

QString TKdXMLStorage::ReadWideString(const QString& APropName, const QString& ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  // Decodes the UTF-8 attribute text to UTF-16.
  return QString::fromUtf8(GetAttributeText(APropName));
}

int TKdXMLStorage::ReadEnum(const QString& APropName, const TKdEnumTypeInfo& ATypeInfo,
                            int ADefValue) {
  // The prefix is taken from the default's name, or from the first value's when the default is out
  // of range. A value matches when its first two letters equal the prefix's and the rest equals
  // the text, with ASCII case ignored.
  if (!TestAndReadProperty(APropName)) return ADefValue;
  // Every value of an enumeration carries the same two-letter prefix; the text is the rest of a
  // value's name (ASCII case ignored).
  const char* prefix = ADefValue >= 0 && ADefValue < ATypeInfo.Count
                           ? ATypeInfo.Names[ADefValue]
                           : (ATypeInfo.Count > 0 ? ATypeInfo.Names[0] : "");
  const std::string_view text(GetAttributeText(APropName));
  // With TypeInfo_TKdDataType, the text "int32" matches "dtInt32" and gives 4.
  for (int i = 0; i < ATypeInfo.Count; ++i) {
    const char* name = ATypeInfo.Names[i];
    if (std::strlen(name) >= 2 && std::strlen(prefix) >= 2 &&
        SameAscii(std::string_view(name, 2), std::string(prefix, 2).c_str()) &&
        SameAscii(text, name + 2))
      return i;
  }
  // A text that names no value raises instead of falling back to the default.
  RaiseStorageError(er_KD_StdCannotReadProp, {APropName});
}

// ---------------------------------------------------------------------------------------------
// Reading row values

qsizetype TKdXMLStorage::ReadRawData() {
  // The last CDATA child of the current element is used, and text or comments around it are passed
  // over.
  const pugi::xml_node e = CurrentElement();
  pugi::xml_node cdata;
  for (pugi::xml_node n = e.last_child(); n; n = n.previous_sibling())
    if (n.type() == pugi::node_cdata) {
      cdata = n;
      break;
    }
  // The decoded name is used only in the error messages.
  const QString name = UnescapeXMLName(QString::fromUtf8(e.name()));
  if (!cdata) RaiseStorageError(er_KD_StdCannotReadRAW, {name});
  const char* hex = cdata.value();
  const size_t len = std::strlen(hex);
  // Two hex digits per byte, so an odd length cannot be decoded.
  if (len % 2) RaiseStorageError(er_KD_StdCannotReadRAW, {name});
  // Decodes straight into the storage's work buffer, sized to half the hex length.
  uchar* out = reinterpret_cast<uchar*>(AcquireBuffer(qsizetype(len / 2)));
  for (size_t i = 0; i < len; i += 2) {
    const int hi = HexValue(char16_t(uchar(hex[i])));
    const int lo = HexValue(char16_t(uchar(hex[i + 1])));
    if (hi < 0 || lo < 0) RaiseStorageError(er_KD_StdCannotReadRAW, {name});
    out[i / 2] = uchar(hi * 16 + lo);
  }
  return qsizetype(len / 2);
}

bool TKdXMLStorage::ReadValue(const QString& APropName, quint16, TKdDataType ADataType,
                              const void*& ABuff, quint32& ALen) {
  // Cleared first, so that every false return leaves no buffer and a length of zero.
  ABuff = nullptr;
  ALen = 0;
  if (IsRawType(ADataType)) {
    // A raw value that is missing reads as absent, not as an error.
    if (!TestObject(APropName)) return false;
    ReadObjectBegin(APropName);
    qsizetype size = 0;
    try {
      size = ReadRawData();
      // Wide raw types need whole UTF-16 units, so the byte count must be even.
      if (IsWideType(ADataType) && size % 2) {
        RaiseStorageError(er_KD_StdCannotReadRAW, {APropName});
      }
    } catch (...) {
      try {
        ReadObjectEnd(APropName);
      } catch (...) {
      }
      throw;
    }
    ReadObjectEnd(APropName);
    ABuff = AcquireBuffer(size);
    // For wide types the length is given in UTF-16 units, as WriteValue took it.
    ALen = quint32(IsWideType(ADataType) ? size / 2 : size);
    return true;
  }
  // WriteValue writes none of these types, so they always read as absent.
  if (ADataType == dtUnknown || (ADataType >= dtRowSetRef && ADataType <= dtParentRowRef) ||
      ADataType == dtObject)
    return false;
  const pugi::xml_attribute a = FindAttribute(APropName);
  if (!a) return false;
  const char* raw = a.value();
  const std::string_view text = Trimmed(raw);
  // At least 134 bytes, which covers every fixed-size layout below: BCD 34, interval 25, time
  // stamp 16.
  char* buf = AcquireBuffer(KdXMLValueBuffer);
  quint32 len = 0;
  switch (ADataType) {
    case dtBoolean:
      // True is stored as -1, all bits set, and any other text as 0; there is no conversion error.
      Store<qint16>(buf, SameAscii(text, "True") ? qint16(-1) : qint16(0)), len = 2;
      break;
    case dtSByte:
      // Receives the untrimmed text because IntegerOf trims for itself.
      Store<qint8>(buf, qint8(IntegerOf(raw, -128, 127))), len = 1;
      break;
    case dtInt16:
      Store<qint16>(buf, qint16(IntegerOf(raw, -32768, 32767))), len = 2;
      break;
    case dtInt32:
      Store<qint32>(buf, qint32(IntegerOf(raw, INT32_MIN, INT32_MAX))), len = 4;
      break;
    case dtInt64:
    // dtUInt64 reads the signed range, matching WriteValue, which writes its 64 bits as a signed
    // number.
    case dtUInt64:
      Store<qint64>(buf, IntegerOf(raw, INT64_MIN, INT64_MAX)), len = 8;
      break;
    case dtByte:
      Store<quint8>(buf, quint8(IntegerOf(raw, 0, 255))), len = 1;
      break;
    case dtUInt16:
      Store<quint16>(buf, quint16(IntegerOf(raw, 0, 65535))), len = 2;
      break;
    case dtUInt32:
      Store<quint32>(buf, quint32(quint64(IntegerOf(raw, INT64_MIN, INT64_MAX)))), len = 4;
      break;
    case dtSingle:
      // A value beyond the float range raises rather than becoming infinity.
      Store<float>(buf, FloatOf<float>(raw)), len = 4;
      break;
    case dtDouble:
      Store<double>(buf, FloatOf<double>(raw)), len = 8;
      break;
    case dtExtended: {
      const long double v = FloatOf<long double>(raw);
      // Only the 10 bytes of the x87 format are stored.
      std::memcpy(buf, &v, 10);
      len = 10;
      break;
    }
    case dtCurrency:
      // Uses the exact decimal parser on the trimmed text, so "1.2345" gives 12345.
      Store<qint64>(buf, CurrencyOfText(text)), len = 8;
      break;
    case dtBCD:
    case dtFmtBCD:
      BcdOfText(text, reinterpret_cast<uchar*>(buf)), len = KdBcdSize;
      break;
    case dtDateTime: {
      const TDateParts p = DateTextParts(text, true, true);
      // "00010101000000" gives Julian day 1721426, which is day 1, and 86400000 ms, the value
      // PartsOfMSecs reads back as the same moment.
      const qint64 days = JulianDayOf(p, text, tkDateTime) - KdJulianDayBeforeDay1;
      Store<double>(buf, double(days) * KdMSecsPerDay + double(MSecsOfTime(p, text, tkDateTime)));
      len = 8;
      break;
    }
    case dtTime:
      // "hhnnss" becomes milliseconds since midnight: "010000" gives 3600000.
      Store<qint32>(buf, qint32(MSecsOfTime(DateTextParts(text, false, true), text, tkTime))),
          len = 4;
      break;
    case dtDate:
      // The day number counted from 0001-01-01 as day 1.
      Store<qint32>(buf, qint32(JulianDayOf(DateTextParts(text, true, false), text, tkDate) -
                                KdJulianDayBeforeDay1));
      len = 4;
      break;
    case dtDateTimeStamp: {
      // Each part is taken as written: only the digit shape is checked, not whether the date
      // exists.
      const TDateParts p = DateTextParts(text, true, true);
      Store<qint16>(buf, qint16(p.Year));
      Store<quint16>(buf + 2, quint16(p.Month));
      Store<quint16>(buf + 4, quint16(p.Day));
      Store<quint16>(buf + 6, quint16(p.Hour));
      Store<quint16>(buf + 8, quint16(p.Minute));
      Store<quint16>(buf + 10, quint16(p.Second));
      Store<quint32>(buf + 12, 0);
      len = 16;
      break;
    }
    case dtTimeIntervalFull:
    case dtTimeIntervalYM:
    case dtTimeIntervalDS:
      IntervalOfText(text, reinterpret_cast<uchar*>(buf)), len = KdIntervalSize;
      break;
    case dtAnsiString: {
      // The whole untrimmed attribute, copied into a buffer acquired at its exact length. An empty
      // text gives a length of zero.
      const qsizetype n = qsizetype(std::strlen(raw));
      buf = AcquireBuffer(n);
      std::memcpy(buf, raw, size_t(n));
      len = quint32(n);
      break;
    }
    case dtWideString: {
      // Converted to UTF-16, with the length given in units as WriteValue expects.
      const QString s = QString::fromUtf8(raw);
      buf = AcquireBuffer(s.size() * 2);
      std::memcpy(buf, s.constData(), size_t(s.size()) * 2);
      len = quint32(s.size());
      break;
    }
    case dtGUID:
      // The fixed form is parsed from the trimmed text into 16 bytes.
      GuidOfText(text, reinterpret_cast<uchar*>(buf)), len = 16;
      break;
    default:
      return false;
  }
  // ABuff points into the storage's work buffer.
  ABuff = buf;
  ALen = len;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Registration

namespace {
// The registrar that hands this storage class to the manager.
void RegisterXMLStorage(TKdStorageManager& AManager) { AManager.RegisterStorage<TKdXMLStorage>(); }
// Any program that links this storage has it registered before its first load or save.
[[maybe_unused]] const bool g_XMLStorageRegistered = (KdXMLStorage_Register(), true);
}  // namespace

// Called both by the constructor and by the file-level initializer, each time passing
// RegisterXMLStorage under rsXMLStorage to KdStorage_AddRegistrar.
void KdXMLStorage_Register() { KdStorage_AddRegistrar(rsXMLStorage, &RegisterXMLStorage); }
