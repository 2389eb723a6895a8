/*
 * Holds the name tables of the data model's enumerations and the stateless value helpers the
 * header declares. One group gives each data type's fixed in-memory size and the predicates built
 * on that size or on the declared order of TKdDataType. Another converts between TDateTime and the
 * millisecond and day counts used by dtDateTime, dtDate and dtTime. The rest convert double to and
 * from the 10-byte x87 extended form, and qint64 to and from the 34-byte BCD form.
 */
#include "KdDsTypes.h"

#include <cmath>
#include <cstring>
#include <limits>

// Each name sits at its enumerator's index, so the order must follow the enum declaration; a
// mismatch would write and read the wrong member names.
const char* const KdDataAttribute_Names[KdDataAttribute_Count] = {
    "caSearchable", "caAllowNull", "caFixedLen", "caBlobData",   "caReadOnly",
    "caAutoInc",    "caROWID",     "caDefault",  "caRowVersion", "caInternal",
    "caCalculated", "caVolatile",  "caUnnamed",  "caVirtualBase"};

const char* const KdDataOption_Names[KdDataOption_Count] = {
    "coAllowNull", "coUnique", "coReadOnly",        "coInUpdate",
    "coInWhere",   "coInKey",  "coAfterInsChanged", "coAfterUpdChanged"};

const char* const KdDsRowState_Names[KdDsRowState_Count] = {
    "rsInitializing",      "rsDetached",         "rsInserted",   "rsDeleted",
    "rsModified",          "rsUnchanged",        "rsEditing",    "rsCalculating",
    "rsChecking",          "rsDestroying",       "rsForceWrite", "rsImportingCurent",
    "rsImportingOriginal", "rsImportingProposed"};

const TKdEnumTypeInfo TypeInfo_TKdDsRowState = KdEnumTypeInfo("TKdDsRowState", KdDsRowState_Names);

int KdDataType_FixedSize(TKdDataType t) {
  switch (t) {
    case dtSByte:
    case dtByte:
      return 1;
    case dtBoolean:
    case dtInt16:
    case dtUInt16:
      return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle:
    case dtTime:
    case dtDate:
      return 4;
    case dtInt64:
    case dtUInt64:
    case dtDouble:
    case dtCurrency:
    case dtDateTime:
      return 8;
    case dtExtended:
      return 10;
    case dtDateTimeStamp:
    case dtGUID:
      return 16;
    case dtTimeIntervalFull:
    case dtTimeIntervalYM:
    case dtTimeIntervalDS:
      return 25;
    case dtBCD:
    case dtFmtBCD:
      return KdDs_BcdSize;
    case dtAnsiString:
    case dtWideString:
    case dtByteString:
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtXML:
    case dtHBlob:
    case dtHMemo:
    case dtWideHMemo:
    case dtHBFile:
      return -1;
    case dtUnknown:
    case dtRowSetRef:
    case dtCursorRef:
    case dtRowRef:
    case dtArrayRef:
    case dtParentRowRef:
    case dtObject:
      return 0;
  }
  // Reached only for a value outside the listed enumerators, which then counts as size 0 like the
  // reference types.
  return 0;
}

// Only the -1 sizes count, so reference types and dtUnknown (size 0) are not variable.
bool KdDataType_IsVariable(TKdDataType t) { return KdDataType_FixedSize(t) < 0; }

bool KdDataType_IsWide(TKdDataType t) {
  return t == dtWideString || t == dtWideMemo || t == dtXML || t == dtWideHMemo;
}

// Relies on TKdDataType's declared order: every type from dtByteString to dtHBFile inclusive is
// long data.
bool KdDataType_IsLongData(TKdDataType t) { return t >= dtByteString && t <= dtHBFile; }

bool KdDataType_IsAutoIncType(TKdDataType t) {
  return (t >= dtSByte && t <= dtExtended) || t == dtBCD || t == dtFmtBCD;
}

bool KdDataType_IsBCD(TKdDataType t) { return t == dtBCD || t == dtFmtBCD; }

// A negative TDateTime keeps its time of day as a positive fraction, so that fraction is always
// added after the day. Example: -1.25 gives days -1 and time 21600000, then (-1 + KdDs_DateDelta)
// * KxMSecsPerDay + 21600000.
double KdDs_DateTimeToMSecs(TDateTime dt) {
  const double days = std::trunc(dt);
  const double time = std::round(std::fabs(dt - days) * KxMSecsPerDay);
  return (days + KdDs_DateDelta) * KxMSecsPerDay + time;
}

// floor keeps the time remainder non-negative, and a negative day subtracts it. Example: the count
// from -1.25 gives days - KdDs_DateDelta = -1, then -1 - 0.25 = -1.25 again.
TDateTime KdDs_MSecsToDateTime(double msecs) {
  const double days = std::floor(msecs / KxMSecsPerDay);
  const double time = msecs - days * KxMSecsPerDay;
  const double d = days - KdDs_DateDelta;
  return d < 0 ? d - time / KxMSecsPerDay : d + time / KxMSecsPerDay;
}

// trunc rounds toward zero, so -1.25 maps to day -1 + KdDs_DateDelta, matching the day part used
// for milliseconds.
qint32 KdDs_DateTimeToDays(TDateTime dt) { return qint32(std::trunc(dt) + KdDs_DateDelta); }

TDateTime KdDs_DaysToDateTime(qint32 days) { return double(days) - KdDs_DateDelta; }

qint32 KdDs_DateTimeToTimeMSecs(TDateTime dt) {
  return qint32(std::round(std::fabs(dt - std::trunc(dt)) * KxMSecsPerDay));
}

// Builds the x87 form: a 64-bit mantissa with an explicit integer bit at bit 63, a 15-bit exponent
// biased by 16383, and the sign in the top bit, all stored little-endian.
void KdDs_DoubleToExtended(double v, unsigned char out[10]) {
  quint64 bits;
  std::memcpy(&bits, &v, 8);
  const quint16 sign = (bits >> 63) ? 0x8000 : 0;
  const int exp11 = int((bits >> 52) & 0x7FF);
  quint64 frac = bits & ((quint64(1) << 52) - 1);
  quint64 mant = 0;
  quint16 exp15 = 0;
  // Infinity and NaN keep all-ones exponents; the fraction moves into the top bits, so a NaN's
  // payload stays non-zero.
  if (exp11 == 0x7FF) {
    exp15 = 0x7FFF;
    mant = (quint64(1) << 63) | (frac << 11);
  } else if (exp11 == 0) {
    // A zero exponent with a zero fraction leaves mant and exp15 at 0, so a signed zero keeps only
    // its sign. For a subnormal, e.g. frac = 1, there are 52 shifts, giving e = -1074 and exp15 =
    // 15309.
    if (frac != 0) {  // subnormal double: normalise, the extended range holds it
      int e = -1022;
      while (!(frac & (quint64(1) << 52))) {
        frac <<= 1;
        --e;
      }
      exp15 = quint16(e + 16383);
      mant = frac << 11;
    }
  } else {
    // Rebiasing maps the double exponent 1023 (for 1.0) to 16383.
    exp15 = quint16(exp11 - 1023 + 16383);
    mant = (quint64(1) << 63) | (frac << 11);
  }
  exp15 |= sign;
  for (int i = 0; i < 8; ++i) out[i] = (unsigned char)(mant >> (8 * i));
  out[8] = (unsigned char)(exp15 & 0xFF);
  out[9] = (unsigned char)(exp15 >> 8);
}

double KdDs_ExtendedToDouble(const unsigned char in[10]) {
  quint64 mant = 0;
  for (int i = 0; i < 8; ++i) mant |= quint64(in[i]) << (8 * i);
  const int se = in[8] | (in[9] << 8);
  const bool neg = se & 0x8000;
  const int exp15 = se & 0x7FFF;
  double r;
  // Shifting out the integer bit leaves only fraction bits: any set bit means NaN, none means
  // infinity.
  if (exp15 == 0x7FFF) {
    r = (mant << 1) ? std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::infinity();
  } else if (exp15 == 0 && mant == 0) {
    r = 0.0;
  } else {
    // The mantissa is an integer with its top bit worth 2^0, hence the extra -63; a zero exponent
    // is read as 1. Example: 1.0 gives 2^63 * 2^(16383-16383-63) = 1.
    r = std::ldexp(double(mant), (exp15 == 0 ? 1 : exp15) - 16383 - 63);
  }
  return neg ? -r : r;
}

// Digits are packed most significant first, two per byte with the high nibble first. Byte 1 holds
// only the sign, so there are zero places. Example: -123 gives out[0]=3, out[1]=0x80, out[2]=0x12,
// out[3]=0x30.
void KdDs_Int64ToBcd(qint64 v, unsigned char out[KdDs_BcdSize]) {
  std::memset(out, 0, KdDs_BcdSize);
  // The unsigned negation also covers the qint64 minimum, whose magnitude does not fit in qint64.
  quint64 mag = v < 0 ? quint64(0) - quint64(v) : quint64(v);
  unsigned char digits[20];
  int n = 0;
  // The do-while gives zero one digit, so its precision is 1.
  do {
    digits[n++] = (unsigned char)(mag % 10);
    mag /= 10;
  } while (mag);
  out[0] = (unsigned char)n;
  out[1] = v < 0 ? 0x80 : 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char d = digits[n - 1 - i];
    if (i % 2 == 0)
      out[2 + i / 2] = (unsigned char)(d << 4);
    else
      out[2 + i / 2] |= d;
  }
}

// Only the prec - places integral digits are read. Example: prec 3, places 1, digits 1 2 3 give
// 12.
bool KdDs_BcdToInt64(const unsigned char in[KdDs_BcdSize], qint64& out) {
  const int prec = in[0];
  const int places = in[1] & 0x3F;
  // 32 digit bytes hold 64 nibbles, and places above prec would make the digit count negative.
  if (prec > 64 || places > prec) return false;
  const bool neg = in[1] & 0x80;
  quint64 mag = 0;
  bool over = false;
  for (int i = 0; i < prec - places; ++i) {
    const unsigned char b = in[2 + i / 2];
    const unsigned d = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
    if (d > 9) return false;
    // Overflow is tested before the multiply; after it, later digits are still checked for being
    // above 9.
    if (mag > (std::numeric_limits<quint64>::max() - d) / 10)
      over = true;
    else
      mag = mag * 10 + d;
  }
  // The negative side allows a magnitude one larger, 2^63, which the unsigned negation below turns
  // into the qint64 minimum.
  const quint64 lim = neg ? quint64(std::numeric_limits<qint64>::max()) + 1
                          : quint64(std::numeric_limits<qint64>::max());
  if (over || mag > lim) mag = lim;
  out = neg ? qint64(quint64(0) - mag) : qint64(mag);
  return true;
}
