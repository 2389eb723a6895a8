#pragma once
// Enumerations, sets and value helpers of the memory table's data model.
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <initializer_list>

#include "KxDateTime.h"
#include "uKdStdTypes.h"  // TKdDataType, TKdEnumTypeInfo

enum TKdDataAttribute : quint8 {
  caSearchable,
  caAllowNull,
  caFixedLen,
  caBlobData,
  caReadOnly,
  caAutoInc,
  caROWID,
  caDefault,
  caRowVersion,
  caInternal,
  caCalculated,
  caVolatile,
  caUnnamed,
  caVirtualBase
};
constexpr int KdDataAttribute_Count = 14;

enum TKdDataOption : quint8 {
  coAllowNull,
  coUnique,
  coReadOnly,
  coInUpdate,
  coInWhere,
  coInKey,
  coAfterInsChanged,
  coAfterUpdChanged
};
constexpr int KdDataOption_Count = 8;

// "rsImportingCurent" is the declared spelling; files carry it.
enum TKdDsRowState : quint8 {
  rsInitializing,
  rsDetached,
  rsInserted,
  rsDeleted,
  rsModified,
  rsUnchanged,
  rsEditing,
  rsCalculating,
  rsChecking,
  rsDestroying,
  rsForceWrite,
  rsImportingCurent,
  rsImportingOriginal,
  rsImportingProposed
};
constexpr int KdDsRowState_Count = 14;

// Which value buffer of a row an access addresses; rvDefault follows the row's state.
enum TKdDsRowVersion : quint8 { rvDefault, rvOriginal, rvCurrent, rvProposed };

// Value names as declared (the binary format stores them from stream version 5 on).
extern const char* const KdDataAttribute_Names[KdDataAttribute_Count];
extern const char* const KdDataOption_Names[KdDataOption_Count];
extern const char* const KdDsRowState_Names[KdDsRowState_Count];
extern const TKdEnumTypeInfo TypeInfo_TKdDsRowState;

// A set of up to Bits members of an enumeration, stored in Storage.
template <class E, class Storage>
class TKdSet {
 public:
  constexpr TKdSet() = default;
  constexpr TKdSet(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }
  static constexpr TKdSet FromBits(Storage bits) {
    TKdSet s;
    s.FBits = bits;
    return s;
  }
  constexpr Storage Bits() const { return FBits; }
  constexpr bool Contains(E m) const { return (FBits >> int(m)) & 1u; }
  constexpr void Include(E m) { FBits = Storage(FBits | (Storage(1) << int(m))); }
  constexpr void Exclude(E m) { FBits = Storage(FBits & ~(Storage(1) << int(m))); }
  constexpr void Set(E m, bool on) { on ? Include(m) : Exclude(m); }
  constexpr bool IsEmpty() const { return FBits == 0; }
  constexpr bool operator==(const TKdSet&) const = default;

 private:
  Storage FBits = 0;
};
using TKdDataAttributes = TKdSet<TKdDataAttribute, quint16>;
using TKdDataOptions = TKdSet<TKdDataOption, quint8>;

// Size in bytes of a value's in-memory form: 0 for the reference types and dtUnknown (presence
// only), -1 for the types of variable length.
int KdDataType_FixedSize(TKdDataType t);
bool KdDataType_IsVariable(TKdDataType t);
// Text types whose length counts UTF-16 characters.
bool KdDataType_IsWide(TKdDataType t);
// Types written in the second pass of a value object (long data).
bool KdDataType_IsLongData(TKdDataType t);
// Types that can count by themselves (dtSByte to dtExtended, dtBCD, dtFmtBCD).
bool KdDataType_IsAutoIncType(TKdDataType t);
bool KdDataType_IsBCD(TKdDataType t);

// dtDateTime holds milliseconds counted from 0001-01-01 (that day being day 1), dtDate the day
// number on the same count, dtTime the milliseconds since midnight.
constexpr double KdDs_DateDelta = 693594.0;  // the day number of 1899-12-30
double KdDs_DateTimeToMSecs(TDateTime dt);
TDateTime KdDs_MSecsToDateTime(double msecs);
qint32 KdDs_DateTimeToDays(TDateTime dt);
TDateTime KdDs_DaysToDateTime(qint32 days);
qint32 KdDs_DateTimeToTimeMSecs(TDateTime dt);

// 80-bit extended floats in their 10-byte memory form.
void KdDs_DoubleToExtended(double v, unsigned char out[10]);
double KdDs_ExtendedToDouble(const unsigned char in[10]);

// 34-byte BCD values: precision, sign and places byte, 32 bytes of digit nibbles.
constexpr int KdDs_BcdSize = 34;
void KdDs_Int64ToBcd(qint64 v, unsigned char out[KdDs_BcdSize]);
// The integral part, saturated to the qint64 range; false for a malformed value.
bool KdDs_BcdToInt64(const unsigned char in[KdDs_BcdSize], qint64& out);
