#pragma once
// Types shared by the storages and the data model: the root of every object a storage can create
// or write, enumeration type descriptions (the names that files carry), the column data types and
// the ASCII case folding that every name comparison of the stored formats uses.
#include <QString>
#include <QtGlobal>

// The root of every object that LoadObject may return or SaveObject may be given (the class
// library's TObject). ClassName is the C++ class name without namespace qualifiers
// ("TKdDsTable"); classes may override it.
class TKdStorableObject;

class TKdObject {
 public:
  virtual ~TKdObject() = default;
  virtual QString ClassName() const;
  // The object as a storable one, or nullptr (a cheap dynamic_cast for the storages, which
  // save objects by the million).
  virtual TKdStorableObject* AsStorable() { return nullptr; }
};

// The type description of an enumeration: its name and the names of its values by ordinal, as the
// enumeration declares them ("dtInt32"). Constant-initialized, so usable at any time.
struct TKdEnumTypeInfo {
  const char* Name;
  const char* const* Names;
  int Count;
};

template <int N>
constexpr TKdEnumTypeInfo KdEnumTypeInfo(const char* AName, const char* const (&ANames)[N]) {
  return TKdEnumTypeInfo{AName, ANames, N};
}

// The value's declared name; empty for an ordinal outside the enumeration.
QString KdEnum_GetName(const TKdEnumTypeInfo& ATypeInfo, int AValue);
// The ordinal of the value named AName (ASCII case ignored), or -1 when no value has that name.
int KdEnum_GetValue(const TKdEnumTypeInfo& ATypeInfo, const QString& AName);

// Name comparison of the stored formats: equal when equal after folding ASCII letters to lower
// case (other characters compare exactly).
bool KdStd_SameText(const QString& A, const QString& B);
// The key under which KdStd_SameText-equal names meet: ASCII letters folded to lower case.
QString KdStd_FoldName(const QString& AName);

// The column data types of the data model. The ordinals are part of the binary format (stream
// versions 1 and 2 write them), the names from stream version 5 on.
enum TKdDataType : quint8 {
  dtUnknown = 0,
  dtBoolean,
  dtSByte,
  dtInt16,
  dtInt32,
  dtInt64,
  dtByte,
  dtUInt16,
  dtUInt32,
  dtUInt64,
  dtSingle,
  dtDouble,
  dtExtended,
  dtCurrency,
  dtBCD,
  dtFmtBCD,
  dtDateTime,
  dtTime,
  dtDate,
  dtDateTimeStamp,
  dtTimeIntervalFull,
  dtTimeIntervalYM,
  dtTimeIntervalDS,
  dtAnsiString,
  dtWideString,
  dtByteString,
  dtBlob,
  dtMemo,
  dtWideMemo,
  dtXML,
  dtHBlob,
  dtHMemo,
  dtWideHMemo,
  dtHBFile,
  dtRowSetRef,
  dtCursorRef,
  dtRowRef,
  dtArrayRef,
  dtParentRowRef,
  dtGUID,
  dtObject
};
constexpr int KdDataType_Count = 41;
extern const TKdEnumTypeInfo TypeInfo_TKdDataType;
