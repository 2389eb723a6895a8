/*
 * Supplies runtime class names, enum name/value lookups and case-insensitive text helpers that
 * fold only ASCII A–Z. TKdObject::ClassName demangles the dynamic type's name once per type and
 * caches it under a mutex. The enum functions read a TKdEnumTypeInfo whose Names array is indexed
 * by enum value, like the TKdDataType table built at the end.
 */
#include "uKdStdTypes.h"

#include <cxxabi.h>

#include <QHash>
#include <QMutex>
#include <cstdlib>
#include <typeindex>
#include <typeinfo>

namespace {

QString DemangledClassName(const std::type_info& AType) {
  int status = 0;
  char* raw = abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status);
  // If demangling fails or returns null, the mangled name is kept; freeing a null pointer does
  // nothing.
  QString name = QString::fromLatin1(status == 0 && raw ? raw : AType.name());
  std::free(raw);
  // Drop namespace qualifiers ("(anonymous namespace)::TFoo" -> "TFoo"); template names stay.
  if (!name.contains(QLatin1Char('<'))) {
    const qsizetype p = name.lastIndexOf(QLatin1String("::"));
    if (p >= 0) name = name.mid(p + 2);
  }
  return name;
}

// Only A–Z is lowered, so 'Q' (0x51) becomes 'q' (0x71), while non-ASCII letters compare exactly.
inline char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

}  // namespace

QString TKdObject::ClassName() const {
  // Demangling is slow; rows and other many-instance classes ask for it often.
  static QMutex mutex;
  static QHash<std::type_index, QString> cache;
  const std::type_index key(typeid(*this));
  // The lock covers both lookup and insert, so two threads can't demangle and insert the same type
  // at once.
  QMutexLocker lock(&mutex);
  auto it = cache.constFind(key);
  if (it != cache.constEnd()) return *it;
  return *cache.insert(key, DemangledClassName(typeid(*this)));
}

QString KdEnum_GetName(const TKdEnumTypeInfo& ATypeInfo, int AValue) {
  // Negative or too-large values give an empty string instead of reading past Names.
  if (AValue < 0 || AValue >= ATypeInfo.Count) return QString();
  return QString::fromLatin1(ATypeInfo.Names[AValue]);
}

int KdEnum_GetValue(const TKdEnumTypeInfo& ATypeInfo, const QString& AName) {
  for (int i = 0; i < ATypeInfo.Count; ++i) {
    const char* n = ATypeInfo.Names[i];
    qsizetype k = 0;
    // Name bytes go through uchar so bytes above 127 aren't sign-extended; a match needs both
    // strings to end together, so "dtInt" never matches "dtInt16".
    for (; n[k] && k < AName.size(); ++k)
      if (FoldAscii(char16_t(uchar(n[k]))) != FoldAscii(AName[k].unicode())) break;
    if (!n[k] && k == AName.size()) return i;
  }
  // With duplicate names the lowest index wins.
  return -1;
}

bool KdStd_SameText(const QString& A, const QString& B) {
  const qsizetype n = A.size();
  if (n != B.size()) return false;
  const char16_t* a = reinterpret_cast<const char16_t*>(A.constData());
  const char16_t* b = reinterpret_cast<const char16_t*>(B.constData());
  // Strings sharing one buffer are equal without scanning.
  if (a == b) return true;
  for (qsizetype i = 0; i < n; ++i)
    if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

QString KdStd_FoldName(const QString& AName) {
  QString r = AName;
  const qsizetype n = r.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = AName[i].unicode();
    if (c >= u'A' && c <= u'Z') r[i] = QChar(char16_t(c + 32));
  }
  return r;
}

namespace {
constexpr const char* KdDataTypeNames[] = {
    "dtUnknown",        "dtBoolean",        "dtSByte",
    "dtInt16",          "dtInt32",          "dtInt64",
    "dtByte",           "dtUInt16",         "dtUInt32",
    "dtUInt64",         "dtSingle",         "dtDouble",
    "dtExtended",       "dtCurrency",       "dtBCD",
    "dtFmtBCD",         "dtDateTime",       "dtTime",
    "dtDate",           "dtDateTimeStamp",  "dtTimeIntervalFull",
    "dtTimeIntervalYM", "dtTimeIntervalDS", "dtAnsiString",
    "dtWideString",     "dtByteString",     "dtBlob",
    "dtMemo",           "dtWideMemo",       "dtXML",
    "dtHBlob",          "dtHMemo",          "dtWideHMemo",
    "dtHBFile",         "dtRowSetRef",      "dtCursorRef",
    "dtRowRef",         "dtArrayRef",       "dtParentRowRef",
    "dtGUID",           "dtObject"};
// Entries must stay in enum order, since a value is its index here.
static_assert(sizeof(KdDataTypeNames) / sizeof(KdDataTypeNames[0]) == KdDataType_Count);
}  // namespace

const TKdEnumTypeInfo TypeInfo_TKdDataType = KdEnumTypeInfo("TKdDataType", KdDataTypeNames);
