// The data set's fields, cursor, editing, indexes and filter. Loading and saving live with the
// storages (storage/uKdCompDataSet.cpp).
#include "KdCompDataSet.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "uKdDsManager.h"
#include "uKdXMLStorage.h"

// The message is kept twice: converted for std::runtime_error's what(), and as the QString
// FMessage.
EKdDataSetError::EKdDataSetError(const QString& AMessage)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage) {}

// ---------------------------------------------------------------------------------------------
// Field types

TKdDataType KdField_DataTypeOf(TKdFieldType AType) {
  // Maps a field type to the data type its column is stored as. ftInteger and ftAutoInc both map
  // to dtInt32; auto-increment is a column attribute that CreateTable sets, not a type of its own.
  switch (AType) {
    case ftString:
      return dtAnsiString;
    case ftWideString:
      return dtWideString;
    case ftShortint:
      return dtSByte;
    case ftSmallint:
      return dtInt16;
    case ftInteger:
    case ftAutoInc:
      return dtInt32;
    case ftLargeint:
      return dtInt64;
    case ftByte:
      return dtByte;
    case ftWord:
      return dtUInt16;
    case ftLongWord:
      return dtUInt32;
    case ftBoolean:
      return dtBoolean;
    case ftSingle:
      return dtSingle;
    case ftFloat:
      return dtDouble;
    case ftExtended:
      return dtExtended;
    case ftCurrency:
      return dtCurrency;
    case ftBCD:
      return dtBCD;
    case ftFMTBcd:
      return dtFmtBCD;
    case ftDate:
      return dtDate;
    case ftTime:
      return dtTime;
    case ftDateTime:
      return dtDateTime;
    case ftTimeStamp:
      return dtDateTimeStamp;
    case ftInterval:
      return dtTimeIntervalFull;
    case ftBytes:
      return dtByteString;
    case ftBlob:
      return dtBlob;
    case ftMemo:
      return dtMemo;
    case ftWideMemo:
      return dtWideMemo;
    case ftGuid:
      return dtGUID;
    // ftUnknown, and any value the switch does not name, end at dtUnknown, which AddField rejects
    // with an error.
    case ftUnknown:
      break;
  }
  return dtUnknown;
}

// ftAutoInc counts as a whole number; ftBoolean does not.
bool KdField_IsWholeNumber(TKdFieldType AType) {
  switch (AType) {
    case ftShortint:
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
    case ftByte:
    case ftWord:
    case ftLongWord:
    case ftAutoInc:
      return true;
    default:
      return false;
  }
}

// Currency and the BCD types count as fractional, although currency is stored as a scaled integer
// (see StoredNumber).
bool KdField_IsFractional(TKdFieldType AType) {
  switch (AType) {
    case ftSingle:
    case ftFloat:
    case ftExtended:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return true;
    default:
      return false;
  }
}

// Roughly the inverse of KdField_DataTypeOf, used by BindFields to turn a table's columns into
// fields. Several data types fold into one field type (dtUInt64 into ftLargeint, the memo and blob
// variants into ftMemo, ftWideMemo and ftBlob). ftUnknown means the column gets no field.
TKdFieldType KdField_TypeOfData(TKdDataType AType, bool AAutoIncrement) {
  switch (AType) {
    case dtBoolean:
      return ftBoolean;
    case dtSByte:
      return ftShortint;
    case dtInt16:
      return ftSmallint;
    case dtInt32:
      // Only a 32-bit integer column becomes ftAutoInc.
      return AAutoIncrement ? ftAutoInc : ftInteger;
    case dtInt64:
    case dtUInt64:
      return ftLargeint;
    case dtByte:
      return ftByte;
    case dtUInt16:
      return ftWord;
    case dtUInt32:
      return ftLongWord;
    case dtSingle:
      return ftSingle;
    case dtDouble:
      return ftFloat;
    case dtExtended:
      return ftExtended;
    case dtCurrency:
      return ftCurrency;
    case dtBCD:
      return ftBCD;
    case dtFmtBCD:
      return ftFMTBcd;
    case dtDateTime:
      return ftDateTime;
    case dtTime:
      return ftTime;
    case dtDate:
      return ftDate;
    case dtDateTimeStamp:
      return ftTimeStamp;
    case dtTimeIntervalFull:
    case dtTimeIntervalYM:
    case dtTimeIntervalDS:
      return ftInterval;
    case dtAnsiString:
      return ftString;
    case dtWideString:
      return ftWideString;
    case dtByteString:
      return ftBytes;
    case dtBlob:
    case dtHBlob:
    case dtHBFile:
      return ftBlob;
    case dtMemo:
    case dtHMemo:
      return ftMemo;
    case dtWideMemo:
    case dtXML:
    case dtWideHMemo:
      return ftWideMemo;
    case dtGUID:
      return ftGuid;
    default:
      return ftUnknown;
  }
}

// ---------------------------------------------------------------------------------------------
// TKdField

TKdField::TKdField(TKdDataSet* ADataSet, const QString& AName, TKdFieldType AType,
                   TKdDataType ADsType, int ASize, TKdFieldKind AKind)
    : FDataSet(ADataSet),
      FFieldName(AName),
      FDataType(AType),
      FDsDataType(ADsType),
      FFieldKind(AKind),
      FSize(ASize) {}

// Found by a linear search for this very object; -1 once the data set no longer holds it, as
// happens to dynamic fields after UnbindFields.
int TKdField::Index() const {
  for (int i = 0; i < FDataSet->FieldCount(); ++i)
    if (FDataSet->Field(i) == this) return i;
  return -1;
}

// Strings reserve room for a terminator: a ftWideString of size 20 takes (20 + 1) * 2 = 42 bytes.
// Other types take their data type's fixed size, or 0 when the helper gives no positive size, as
// for variable-length types.
int TKdField::DataSize() const {
  switch (FDataType) {
    case ftString:
      return FSize + 1;
    case ftWideString:
      return (FSize + 1) * 2;
    default: {
      const int fixed = KdDataType_FixedSize(FDsDataType);
      return fixed > 0 ? fixed : 0;
    }
  }
}

// Every accessor goes through the data set, so the value is the active record's: the context
// record, the pending edit, or the cursor's record, in that order (see ActiveRow).
QVariant TKdField::Value() const { return FDataSet->FieldValue(*this); }

QString TKdField::AsString() const { return FDataSet->FieldText(*this, Value()); }

qint32 TKdField::AsInteger() const { return FDataSet->FieldInteger(*this); }

void TKdField::SetValue(QVariant AValue) { FDataSet->SetFieldValue(*this, std::move(AValue)); }

// A calculated field's text goes to SetCalcText, which can overwrite the slot's string in place;
// stored fields take the text as a plain QVariant.
void TKdField::SetAsString(const QString& AValue) {
  if (Calculated())
    FDataSet->SetCalcText(*this, AValue);
  else
    SetValue(AValue);
}

// ---------------------------------------------------------------------------------------------
// Record contexts and ordering

// A record whose fields are being read: its row and its calculated values.
struct TKdDataSet::TContext {
  // The record being read; null when there is none, so calculated fields come out null.
  TKdDsRow* Row = nullptr;
  // By FCalcIndex. The values stay from one record to the next until ComputeCalcFields clears
  // those the handler did not give.
  std::vector<QVariant> Calc;
  std::vector<char> CalcSet;  // which values the running OnCalcFields gave
  // Cleared by InvalidateCalc whenever the record or its values change; FieldValue recomputes when
  // it is false.
  bool CalcValid = false;
  // Set while OnCalcFields runs, so that a field the handler reads does not start the handler
  // again.
  bool Computing = false;
};

namespace {

// Copied with memcpy, so values at unaligned places in row buffers can be read.
template <class T>
T Load(const void* AData) {
  T v;
  std::memcpy(&v, AData, sizeof(T));
  return v;
}

// Three-way comparison: -1, 0 or 1.
template <class T>
int Cmp(T A, T B) {
  if constexpr (std::is_floating_point_v<T>) {
    // A NaN (from a damaged file, say) is placed after every number: sorting needs a true order,
    // and one that a NaN could break may even read outside the records.
    const bool nanA = A != A, nanB = B != B;
    // Two NaNs compare equal and a NaN comes after every number: Cmp(NaN, 1.0) is 1 and Cmp(1.0,
    // NaN) is -1.
    if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? 1 : -1);
  }
  return A < B ? -1 : (B < A ? 1 : 0);
}

// Orders two present values of one data type.
int CompareData(TKdDataType AType, const void* A, quint32 ALenA, const void* B, quint32 ALenB) {
  // The storage widths below match what StoredNumber and PutStored read: booleans as qint16, dates
  // and times as qint32, currency as qint64. The types not named here are compared byte by byte.
  switch (AType) {
    case dtBoolean:
      // Any nonzero value is true, so two different nonzero values compare equal.
      return Cmp(Load<qint16>(A) != 0, Load<qint16>(B) != 0);
    case dtSByte:
      return Cmp(Load<qint8>(A), Load<qint8>(B));
    case dtInt16:
      return Cmp(Load<qint16>(A), Load<qint16>(B));
    case dtInt32:
    case dtTime:
    case dtDate:
      return Cmp(Load<qint32>(A), Load<qint32>(B));
    case dtInt64:
    case dtCurrency:
      return Cmp(Load<qint64>(A), Load<qint64>(B));
    case dtByte:
      return Cmp(Load<quint8>(A), Load<quint8>(B));
    case dtUInt16:
      return Cmp(Load<quint16>(A), Load<quint16>(B));
    case dtUInt32:
      return Cmp(Load<quint32>(A), Load<quint32>(B));
    case dtUInt64:
      return Cmp(Load<quint64>(A), Load<quint64>(B));
    case dtSingle:
      return Cmp(Load<float>(A), Load<float>(B));
    case dtDouble:
    case dtDateTime:
      return Cmp(Load<double>(A), Load<double>(B));
    case dtExtended: {
      long double a = 0, b = 0;
      std::memcpy(&a, A, 10);
      std::memcpy(&b, B, 10);
      return Cmp(a, b);
    }
    // Wide texts are compared character by character over the shorter length; on a common prefix
    // the shorter text comes first.
    case dtWideString:
    case dtWideMemo:
    case dtXML:
    case dtWideHMemo: {
      for (quint32 i = 0; i < std::min(ALenA, ALenB); ++i) {
        const int c = Cmp(Load<char16_t>(static_cast<const char*>(A) + 2 * i),
                          Load<char16_t>(static_cast<const char*>(B) + 2 * i));
        if (c) return c;
      }
      return Cmp(ALenA, ALenB);
    }
    // Variable-length types compare over their own lengths, fixed ones over the type's size. The
    // memcmp result is reduced to -1 or 1, and an equal prefix puts the shorter value first.
    default: {
      const quint32 fixed = quint32(std::max(KdDataType_FixedSize(AType), 0));
      const quint32 la = KdDataType_IsVariable(AType) ? ALenA : fixed;
      const quint32 lb = KdDataType_IsVariable(AType) ? ALenB : fixed;
      const int c = std::memcmp(A, B, std::min(la, lb));
      return c ? (c < 0 ? -1 : 1) : Cmp(la, lb);
    }
  }
}

// Every 't' is removed and the ends trimmed: "HH:mm:ss t" becomes "HH:mm:ss".
QString WithoutTimeZone(QString AFormat) {
  // The long time format may name the time zone ("t"); record times have none.
  AFormat.remove(QLatin1Char('t'));
  return AFormat.trimmed();
}

// The stored and the compared type of a column whose values CompareData orders as plain
// numbers.
template <class TStored, class TKey>
struct TFixedType {
  using Stored = TStored;
  using Key = TKey;
};

// Calls AWork with a TFixedType for such a column; false for the other types.
template <class F>
bool WithFixedType(TKdDataType AType, F&& AWork) {
  // The same grouping of types as CompareData, so the fast order of TViewOrder agrees with the
  // general one. Extended, text, BCD and the other byte-compared types return false and keep the
  // general path.
  switch (AType) {
    case dtBoolean:
      // The key is bool, so any nonzero stored value counts as true, as it does in CompareData.
      AWork(TFixedType<qint16, bool>());
      return true;
    case dtSByte:
      AWork(TFixedType<qint8, qint8>());
      return true;
    case dtInt16:
      AWork(TFixedType<qint16, qint16>());
      return true;
    case dtInt32:
    case dtTime:
    case dtDate:
      AWork(TFixedType<qint32, qint32>());
      return true;
    case dtInt64:
    case dtCurrency:
      AWork(TFixedType<qint64, qint64>());
      return true;
    case dtByte:
      AWork(TFixedType<quint8, quint8>());
      return true;
    case dtUInt16:
      AWork(TFixedType<quint16, quint16>());
      return true;
    case dtUInt32:
      AWork(TFixedType<quint32, quint32>());
      return true;
    case dtUInt64:
      AWork(TFixedType<quint64, quint64>());
      return true;
    case dtSingle:
      AWork(TFixedType<float, float>());
      return true;
    case dtDouble:
    case dtDateTime:
      AWork(TFixedType<double, double>());
      return true;
    default:
      return false;
  }
}

// A row's place in an order on one such column: its value (when present) and its RowID.
template <class TKey>
struct TFixedEntry {
  // Meaningful only when Present is true.
  TKey Value;
  bool Present;
  quint32 RowID;
  // Kept so that CollectFixed can write the sorted entries back into the view.
  TKdDsRow* Row;
};

// The comparison TViewOrder makes, for one segment (inline: it runs for every row, and more
// often while sorting).
template <class TKey>
[[gnu::always_inline]] inline int CompareEntries(const TFixedEntry<TKey>& A,
                                                 const TFixedEntry<TKey>& B) {
  // A NULL comes before any value. Present values compare by value, and ties go by RowID, so no
  // two rows ever compare equal, exactly as in TViewOrder::Compare.
  if (A.Present != B.Present) return A.Present ? 1 : -1;
  if (A.Present) {
    const int c = Cmp(A.Value, B.Value);
    if (c) return c;
  }
  return Cmp(A.RowID, B.RowID);
}

}  // namespace

// The order of the current index: its fields' values, NULL first, ties by RowID; a descending
// index is the exact reverse.
class TKdDataSet::TViewOrder {
 public:
  // The data set's current index.
  TViewOrder(const TKdDataSet& ADataSet) : TViewOrder(ADataSet, ADataSet.FIndexName) {}
  // An empty or unknown name leaves FSegments empty: the order is the table's row order and
  // Sorted() is false.
  TViewOrder(const TKdDataSet& ADataSet, const QString& AIndexName) {
    const TKdIndexDef* def = nullptr;
    for (const TKdIndexDef& d : ADataSet.FIndexDefs)
      if (!AIndexName.isEmpty() && KdStd_SameText(d.Name, AIndexName)) def = &d;
    if (!def) return;
    FDescending = def->Options & ixDescending;
    // Fields are separated by ';'. Empty pieces are skipped and names trimmed; FieldByName throws
    // for a name it does not find.
    for (const QString& name : def->Fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const TKdField* f = ADataSet.FieldByName(name.trimmed());
      // Error throws, which is why RebuildView and ReorderView build their order before they
      // change anything.
      if (f->Calculated() || f->FColumn < 0)
        ADataSet.Error(QStringLiteral("Field '%1' cannot be indexed").arg(f->FieldName()));
      FSegments.push_back({f->FColumn, f->DsDataType()});
    }
    // One column of plain numbers (the usual time order): values read straight from the row
    // buffers through the table's layout.
    if (FSegments.size() != 1 || !ADataSet.FTable) return;
    const TKdDsRowLayout& layout = ADataSet.FTable->Layout();
    const TSegment& s = FSegments[0];
    // A column whose stored type differs from the field's keeps the general comparison.
    if (size_t(s.Column) >= layout.Slots.size() ||
        layout.Slots[size_t(s.Column)].DataType != s.Type)
      return;
    // The lambda sets both member pointers together, and FFixedLayout is set only when
    // WithFixedType accepted the type, so a non-null FFixedLayout means both pointers are set.
    if (WithFixedType(s.Type, [&](auto AType) {
          FCompareFixed = &TViewOrder::CompareFixed<decltype(AType)>;
          FCollectFixed = &TViewOrder::CollectFixed<decltype(AType)>;
        }))
      FFixedLayout = &layout;
  }
  // Without fields the order is the table's row order.
  bool Sorted() const { return !FSegments.empty(); }
  // Ascending comparison.
  int Compare(const TKdDsRow* A, const TKdDsRow* B) const {
    // One plain-number column: the values are read straight from the row buffers.
    if (FFixedLayout) return (this->*FCompareFixed)(A, B);
    for (const TSegment& s : FSegments) {
      const void *pa = nullptr, *pb = nullptr;
      quint32 la = 0, lb = 0;
      // GetData's result tells a present value from NULL; a NULL comes first.
      const bool ha = A->GetData(s.Column, rvDefault, pa, la);
      const bool hb = B->GetData(s.Column, rvDefault, pb, lb);
      if (ha != hb) return ha ? 1 : -1;
      if (ha) {
        const int c = CompareData(s.Type, pa, la, pb, lb);
        if (c) return c;
      }
    }
    // Equal values fall back to RowID, so the order is total and two distinct rows never tie.
    return Cmp(A->RowID(), B->RowID());
  }
  // Whether A comes before B in this order.
  bool Before(const TKdDsRow* A, const TKdDsRow* B) const {
    const int c = Compare(A, B);
    // A descending index flips the whole comparison, the RowID tie included, so its order is
    // exactly the ascending one reversed.
    return FDescending ? c > 0 : c < 0;
  }
  bool Descending() const { return FDescending; }
  // The exact reverse of AOther: the same fields, the other direction.
  bool ReverseOf(const TViewOrder& AOther) const {
    // Only two sorted orders with the same columns and types, in opposite directions, qualify.
    // Because both orders are total, reversing a view in one of them gives exactly the other.
    if (!Sorted() || FDescending == AOther.FDescending ||
        FSegments.size() != AOther.FSegments.size())
      return false;
    for (size_t i = 0; i < FSegments.size(); ++i)
      if (FSegments[i].Column != AOther.FSegments[i].Column ||
          FSegments[i].Type != AOther.FSegments[i].Type)
        return false;
    return true;
  }
  // Puts records that are the table's in another order into this one: in one pass it finds
  // them in order already, or in the exact reverse; else they are sorted.
  void Sort(std::deque<TKdDsRow*>& AView) const {
    // With no ties, a view is in this order when Before holds for each neighbouring pair, and in
    // its reverse when Before fails for each pair. Example: rows with keys 3, 2, 1 under an
    // ascending index fail Before at each pair and are simply reversed.
    if (AView.size() < 2) return;
    bool ascending = true, descending = true;
    // The scan stops as soon as the rows are neither ascending nor descending.
    for (size_t i = 1; i < AView.size() && (ascending || descending); ++i) {
      const bool before = Before(AView[i - 1], AView[i]);
      ascending = ascending && before;
      descending = descending && !before;
    }
    if (ascending) return;
    if (descending) {
      std::reverse(AView.begin(), AView.end());
      return;
    }
    // Before is a strict weak order (RowID breaks ties), which std::sort requires.
    std::sort(AView.begin(), AView.end(),
              [&](const TKdDsRow* a, const TKdDsRow* b) { return Before(a, b); });
  }

  // The table's rows that the data set accepts, in this order.
  void Collect(const TKdDataSet& ADataSet, std::deque<TKdDsRow*>& AView) const {
    // The fast path reads each row's value once instead of at every comparison.
    if (FFixedLayout) return (this->*FCollectFixed)(ADataSet, AView);
    const TKdDsTableRowList* rows = ADataSet.FTable->Rows();
    // Rows are mostly kept in the order they came in: note while collecting them whether they
    // are in ascending order already.
    bool ascending = true;
    // Rows come in table order, and those the data set does not accept (the filter) are skipped.
    for (int i = 0, n = rows->Count(); i < n; ++i) {
      TKdDsRow* row = rows->Row(i);
      if (!ADataSet.Accepts(row)) continue;
      // The check uses the ascending Compare in both directions: rows that arrive ascending only
      // need reversing for a descending index.
      if (ascending && Sorted() && !AView.empty() && Compare(row, AView.back()) < 0)
        ascending = false;
      AView.push_back(row);
    }
    // Without an index the view stays in table order.
    if (!Sorted()) return;
    if (ascending) {
      if (FDescending) std::reverse(AView.begin(), AView.end());
    } else {
      std::sort(AView.begin(), AView.end(),
                [&](const TKdDsRow* a, const TKdDsRow* b) { return Before(a, b); });
    }
  }

 private:
  struct TSegment {
    int Column;
    TKdDataType Type;
  };

  template <class TType>
  TFixedEntry<typename TType::Key> FixedEntry(const TKdDsRow* ARow) const {
    using TKey = typename TType::Key;
    // The const_cast only lets the entry hold the row for writing back; the row is not changed
    // through it.
    auto* row = const_cast<TKdDsRow*>(ARow);
    // The version and the presence exactly as GetData finds them.
    const unsigned char* buf = ARow->ReadBuffer(rvDefault);
    const void* data = nullptr;
    quint32 bytes = 0;
    if (!buf || !FFixedLayout->Get(buf, FSegments[0].Column, data, bytes))
      return {TKey(), false, ARow->RowID(), row};
    return {TKey(Load<typename TType::Stored>(data)), true, ARow->RowID(), row};
  }

  template <class TType>
  int CompareFixed(const TKdDsRow* A, const TKdDsRow* B) const {
    return CompareEntries(FixedEntry<TType>(A), FixedEntry<TType>(B));
  }

  // Collect for one column of plain numbers: the same comparisons, each row's value read once.
  template <class TType>
  void CollectFixed(const TKdDataSet& ADataSet, std::deque<TKdDsRow*>& AView) const {
    using TEntry = TFixedEntry<typename TType::Key>;
    const TKdDsTableRowList* rows = ADataSet.FTable->Rows();
    bool ascending = true;
    // Read only once the view holds a row, so its initial value never matters.
    TEntry last{};
    for (int i = 0, n = rows->Count(); i < n; ++i) {
      TKdDsRow* row = rows->Row(i);
      if (!ADataSet.Accepts(row)) continue;
      const TEntry entry = FixedEntry<TType>(row);
      // The same in-order check as Collect, on the entry values read once.
      if (ascending && !AView.empty() && CompareEntries(entry, last) < 0) ascending = false;
      AView.push_back(row);
      last = entry;
    }
    if (ascending) {
      if (FDescending) std::reverse(AView.begin(), AView.end());
      return;
    }
    // Sorted with their values beside them.
    std::vector<TEntry> entries;
    entries.reserve(AView.size());
    for (TKdDsRow* row : AView) entries.push_back(FixedEntry<TType>(row));
    // Greater-than on a total order gives the exact reverse, the same as Before with FDescending.
    if (FDescending)
      std::sort(entries.begin(), entries.end(),
                [](const TEntry& a, const TEntry& b) { return CompareEntries(a, b) > 0; });
    else
      std::sort(entries.begin(), entries.end(),
                [](const TEntry& a, const TEntry& b) { return CompareEntries(a, b) < 0; });
    // The rows are written back in the sorted order of their entries.
    for (size_t i = 0; i < entries.size(); ++i) AView[i] = entries[i].Row;
  }

  std::vector<TSegment> FSegments;
  bool FDescending = false;
  // Set with the two functions below when the order is one column of plain numbers.
  const TKdDsRowLayout* FFixedLayout = nullptr;
  // Called only when FFixedLayout is set, with the type chosen in the constructor.
  int (TViewOrder::*FCompareFixed)(const TKdDsRow*, const TKdDsRow*) const = nullptr;
  void (TViewOrder::*FCollectFixed)(const TKdDataSet&, std::deque<TKdDsRow*>&) const = nullptr;
};

// ---------------------------------------------------------------------------------------------
// TKdDataSet: construction, fields, indexes

// The times of day of a format that has only hours, minutes, seconds, an AM/PM mark and
// characters other than letters and quotes, in a locale that writes plain digits: filled in
// here, many times faster than Qt's formatting, with what Qt writes.
class TKdTimeTexts {
 public:
  // Only for locales whose zero digit is '0'. Otherwise Ready() stays false and TTextCache formats
  // through QLocale.
  TKdTimeTexts(const QLocale& ALocale, const QString& AFormat) {
    if (ALocale.zeroDigit() != QLatin1String("0")) return;
    bool amPm = false;
    // The format is read in runs of one repeated character; n is the run's length.
    for (qsizetype i = 0; i < AFormat.size();) {
      const char16_t c = AFormat[i].unicode();
      qsizetype n = 1;
      while (i + n < AFormat.size() && AFormat[i + n] == AFormat[i]) ++n;
      TPiece piece;
      switch (c) {
        case 'h':
        case 'H':
        case 'm':
        case 's':
          // A run longer than two is cut to two, and the rest starts the next piece: "hhh" becomes
          // "hh" and then "h". The probes below decide whether the result matches Qt.
          n = std::min<qsizetype>(n, 2);
          piece.Kind = c == 'h' ? pkHour12 : c == 'H' ? pkHour24 : c == 'm' ? pkMinute : pkSecond;
          piece.Padded = n == 2;
          break;
        case 'a':
        case 'A':
          // "ap" or "AP" takes two characters, a lone 'a' or 'A' one. The letter's case chooses
          // upper- or lower-case marks.
          n = i + 1 < AFormat.size() &&
                      (AFormat[i + 1] == QLatin1Char('p') || AFormat[i + 1] == QLatin1Char('P'))
                  ? 2
                  : 1;
          piece.Kind = pkAmPm;
          piece.Am = c == 'A' ? ALocale.amText().toUpper() : ALocale.amText().toLower();
          piece.Pm = c == 'A' ? ALocale.pmText().toUpper() : ALocale.pmText().toLower();
          amPm = true;
          break;
        default:
          // Any other letter, or a quote, is a format this class does not handle: it returns
          // without Ready.
          if (AFormat[i].isLetter() || c == '\'') return;
          piece.Kind = pkText;
          // Literal characters are kept as they are, in Am.
          piece.Am = QString(n, AFormat[i]);
          break;
      }
      FPieces.push_back(piece);
      i += n;
    }
    // Without an AM/PM mark, 'h' gives the hour of the day, 0 to 23.
    if (!amPm)
      for (TPiece& p : FPieces)
        if (p.Kind == pkHour12) p.Kind = pkHour24;  // "h" is the hour of the day without a mark
    // Each piece writes at most max(2, its texts' lengths) characters, since hours, minutes and
    // seconds have at most two digits; Text sizes its string with this sum.
    for (const TPiece& p : FPieces) FLongest += std::max<qsizetype>({2, p.Am.size(), p.Pm.size()});
    // Ten times of day, including midnight, noon, single digits and the last second, are compared
    // with Qt's own text for them. Any difference clears the pieces and leaves Ready() false.
    static const int probes[][3] = {{0, 0, 0},    {1, 2, 3},   {9, 9, 9},    {10, 10, 10},
                                    {11, 59, 59}, {12, 0, 0},  {12, 34, 56}, {13, 5, 9},
                                    {21, 43, 7},  {23, 59, 59}};
    for (const auto& t : probes)
      if (Text(t[0], t[1], t[2]) != ALocale.toString(QTime(t[0], t[1], t[2]), AFormat)) {
        FPieces.clear();
        return;
      }
    FReady = true;
  }
  bool Ready() const { return FReady; }
  // Expects a time of day: hour 0 to 23, minute and second 0 to 59.
  QString Text(int AHour, int AMin, int ASec) const {
    // Written in place: a text is made for every second of the day.
    QString r(FLongest, Qt::Uninitialized);
    char16_t* const start = reinterpret_cast<char16_t*>(r.data());
    char16_t* d = start;
    const auto number = [&d](int AValue, bool APadded) {
      // Two digits when padded or when the value is 10 or more: 7 gives "07" padded and "7"
      // unpadded.
      if (APadded || AValue >= 10) *d++ = char16_t('0' + AValue / 10);
      *d++ = char16_t('0' + AValue % 10);
    };
    const auto text = [&d](const QString& AText) {
      std::memcpy(d, AText.utf16(), size_t(AText.size()) * 2);
      d += AText.size();
    };
    for (const TPiece& p : FPieces) switch (p.Kind) {
        case pkText:
          text(p.Am);
          break;
        case pkHour12:
          // 12-hour clock: hour 0 gives 12, 13 gives 1, 12 stays 12.
          number(AHour % 12 == 0 ? 12 : AHour % 12, p.Padded);
          break;
        case pkHour24:
          number(AHour, p.Padded);
          break;
        case pkMinute:
          number(AMin, p.Padded);
          break;
        case pkSecond:
          number(ASec, p.Padded);
          break;
        case pkAmPm:
          // Hours before 12 take the AM text.
          text(AHour < 12 ? p.Am : p.Pm);
          break;
      }
    // The string was made FLongest characters long; only what was written is kept.
    r.truncate(d - start);
    return r;
  }

 private:
  enum TPieceKind { pkText, pkHour12, pkHour24, pkMinute, pkSecond, pkAmPm };
  struct TPiece {
    TPieceKind Kind = pkText;
    bool Padded = false;
    QString Am, Pm;  // the text; the marks
  };
  std::vector<TPiece> FPieces;
  qsizetype FLongest = 0;  // characters of the longest text
  bool FReady = false;
};

struct TKdDataSet::TTextCache {
  // The members are initialized in their declared order, and Times12 is declared after Locale and
  // TimeFormat, which it reads. No group separators: 1234.5 is written without a thousands mark.
  explicit TTextCache(const QLocale& ALocale)
      : Locale(WithoutGroups(ALocale)),
        TimeFormat(WithoutTimeZone(ALocale.timeFormat(QLocale::LongFormat))),
        DateFormat(KxDate_ShortFormat(ALocale)),
        Times12(Locale, TimeFormat) {}
  static QLocale WithoutGroups(QLocale ALocale) {
    ALocale.setNumberOptions(ALocale.numberOptions() | QLocale::OmitGroupSeparator);
    return ALocale;
  }
  // Tells the texts kept elsewhere (TKdFieldTextWriter) from those of an earlier locale.
  const quint64 Serial = NextSerial();
  static quint64 NextSerial() {
    // Atomic, so caches made on different threads still get distinct numbers.
    static std::atomic<quint64> next{1};
    return next++;
  }
  QLocale Locale;
  QString TimeFormat;
  // The short date with a four-digit year: exported and printed dates are read back by
  // spreadsheets, which take a two-digit 50 for 1950.
  QString DateFormat;
  TKdTimeTexts Times12;
  // No Julian day equals this, so the first DayTextOf call always formats.
  qint64 Day = std::numeric_limits<qint64>::min();
  QString DayText;
  std::vector<QString> Times;  // by second of the day, for whole seconds

  // Up to 15 significant digits, in the form 'g' chooses, with the locale's decimal mark and no
  // group separators.
  QString NumberText(double AValue) const { return Locale.toString(AValue, 'g', 15); }
  // The time of day; kept for whole seconds.
  QString TimeText(int AHour, int AMin, int ASec, int AMSec) {
    const auto make = [&] {
      return Times12.Ready() ? Times12.Text(AHour, AMin, ASec)
                             : Locale.toString(QTime(AHour, AMin, ASec), TimeFormat);
    };
    if (AMSec != 0) return make();
    // One slot per second of the day, made on first use.
    if (Times.empty()) Times.resize(86400);
    // Slot (h * 60 + m) * 60 + s: 13:05:09 is slot 47109.
    QString& t = Times[size_t((AHour * 60 + AMin) * 60 + ASec)];
    // A null string marks a slot not yet made.
    if (t.isNull()) t = make();
    return t;
  }
  // Only the last day is kept; the reference stays valid until a call for another day replaces the
  // text.
  const QString& DayTextOf(const QDate& ADate) {
    if (ADate.toJulianDay() != Day) {
      DayText = Locale.toString(ADate, DateFormat);
      Day = ADate.toJulianDay();
    }
    return DayText;
  }
};

TKdDataSet::TKdDataSet(QObject* AParent)
    : QObject(AParent),
      FManager(std::make_unique<TKdDsManager>()),
      FCursorContext(std::make_unique<TContext>()) {
  // The XML storage is registered before anything can load or save.
  KdXMLStorage_Register();
  FManager->SetUpdatesRegistry(true);
}

TKdDataSet::~TKdDataSet() {
  // An insert's or edit's row belongs to the data set until Post hands it to the table or deletes
  // it.
  delete FEditRow;  // a pending insert or edit
  FEditRow = nullptr;
}

// Always throws. The object name, when set, prefixes the text: "Readings: Field 'X' not found".
void TKdDataSet::Error(const QString& AText) const {
  const QString name = objectName();
  throw EKdDataSetError(name.isEmpty() ? AText : name + QStringLiteral(": ") + AText);
}

void TKdDataSet::CheckActive() const {
  if (!Active()) Error(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Fields are added only while closed. Names are unique as FindField compares them, so a name that
// differs only in case is rejected. Calculated fields get consecutive slots from FCalcCount.
TKdField* TKdDataSet::AddField(const QString& AName, TKdFieldType AType, int ASize,
                               TKdFieldKind AKind) {
  if (Active()) Error(QStringLiteral("Cannot perform this operation on an open dataset"));
  if (AName.isEmpty() || FindField(AName))
    Error(QStringLiteral("Duplicate field name '%1'").arg(AName));
  const TKdDataType dsType = KdField_DataTypeOf(AType);
  if (dsType == dtUnknown) Error(QStringLiteral("Field '%1' has no data type").arg(AName));
  // The field list changes inside a reset, so views hear of it as one change.
  BeginReset();
  FFields.push_back(
      std::unique_ptr<TKdField>(new TKdField(this, AName, AType, dsType, ASize, AKind)));
  if (AKind == fkCalculated) FFields.back()->FCalcIndex = FCalcCount++;
  EndReset();
  return FFields.back().get();
}

// An exact spelling wins even over an earlier field whose name differs only in case.
TKdField* TKdDataSet::FindField(const QString& AName) const {
  // Names are mostly asked for as they are spelt: the quick comparison first.
  for (const auto& f : FFields)
    if (f->FFieldName == AName) return f.get();
  for (const auto& f : FFields)
    if (f->FFieldName.compare(AName, Qt::CaseInsensitive) == 0) return f.get();
  return nullptr;
}

TKdField* TKdDataSet::FieldByName(const QString& AName) const {
  TKdField* f = FindField(AName);
  if (!f) Error(QStringLiteral("Field '%1' not found").arg(AName));
  return f;
}

// FCalcCount starts again at 0, so calculated fields added afterwards number their slots from the
// start.
void TKdDataSet::ClearFields() {
  if (Active()) Error(QStringLiteral("Cannot perform this operation on an open dataset"));
  BeginReset();
  FFields.clear();
  FCalcCount = 0;
  EndReset();
}

// The fields are not checked here; a field that cannot be indexed fails when a TViewOrder is built
// for the index.
void TKdDataSet::AddIndex(const QString& AName, const QString& AFields, int AOptions) {
  for (const TKdIndexDef& d : FIndexDefs)
    if (KdStd_SameText(d.Name, AName))
      Error(QStringLiteral("Duplicate index name '%1'").arg(AName));
  FIndexDefs.push_back({AName, AFields, AOptions});
}

// An empty name means row order. An unknown name fails before anything changes. An open data set
// posts a pending edit first.
void TKdDataSet::SetIndexName(const QString& AName) {
  if (!AName.isEmpty() &&
      std::none_of(FIndexDefs.begin(), FIndexDefs.end(),
                   [&](const TKdIndexDef& d) { return KdStd_SameText(d.Name, AName); }))
    Error(QStringLiteral("Index '%1' not found").arg(AName));
  if (Active()) CheckBrowseMode();
  const QString previous = FIndexName;
  FIndexName = AName;
  if (!Active()) return;
  // ReorderView can throw while building its order, before the view changes. The old name comes
  // back and the view is rebuilt.
  try {
    ReorderView(previous);
  } catch (...) {
    // An index on a field that cannot order the records: keep the order there was.
    FIndexName = previous;
    RebuildView();
    throw;
  }
}

void TKdDataSet::SetFiltered(bool AValue) {
  // Setting the same value does nothing, not even a rebuild.
  if (AValue == FFiltered) return;
  if (Active()) CheckBrowseMode();
  FFiltered = AValue;
  if (Active()) RebuildView();
}

// Posts a pending edit, then collects and orders the records afresh.
void TKdDataSet::Refresh() {
  CheckActive();
  CheckBrowseMode();
  RebuildView();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TKdDataSet::Open() {
  if (Active()) return;
  // With no storage and loading at open requested, the load from the resolved file is done here
  // and Open returns without calling DoOpen.
  if (!FStorage && LoadFromFileAtOpen()) {
    LoadFromStorageFile(FResourceOptions.ResolveFileName(QString()), nullptr,
                        FResourceOptions.DefaultStoreFormat());
    return;
  }
  DoOpen();
}

// Controls are disabled across the whole open, so views hear of it once they are enabled again. A
// table that already exists and has no storage is reused as it is.
void TKdDataSet::DoOpen() {
  DisableControls();
  try {
    if (FStorage)
      ReadFromStorage();
    else if (!FTable)
      CreateTable();
    // BindFields may throw for a missing column or a type mismatch; fields bound so far are
    // unbound again.
    BindFields();
  } catch (...) {
    UnbindFields();
    EnableControls();
    throw;
  }
  BeginReset();
  FState = dsBrowse;
  try {
    // RebuildView can throw from an index or a filter handler; the data set then returns to
    // inactive with no records.
    RebuildView();
  } catch (...) {
    FState = dsInactive;
    FView.clear();
    RecordsChanged();
    UnbindFields();
    EndReset();
    EnableControls();
    throw;
  }
  EndReset();
  EnableControls();
  // The cursor goes to the first record before AfterOpen runs.
  First();
  AfterOpen(this);
}

void TKdDataSet::Close() {
  if (!Active()) return;
  BeforeClose(this);
  // A pending insert or edit is cancelled, not posted.
  if (FState == dsInsert || FState == dsEdit) Cancel();
  // The save uses the resource options' default file name and store format.
  if (SaveToFileAtClose())
    SaveToStorageFile(FResourceOptions.ResolveFileName(QString()), nullptr,
                      FResourceOptions.DefaultStoreFormat());
  BeginReset();
  FState = dsInactive;
  FView.clear();
  RecordsChanged();
  FRecNo = -1;
  FBof = FEof = true;
  InvalidateCalc();
  // The table stays in FTable, so a later Open reuses its rows. Dynamic fields are dropped here.
  UnbindFields();
  EndReset();
}

// The table is dropped, so the data set opens a new, empty one built from the field definitions.
void TKdDataSet::CreateDataSet() {
  Close();
  DropTables();
  DoOpen();
}

void TKdDataSet::DropTables() {
  FTable = nullptr;
  // Relations are cleared before the tables they join.
  FManager->Relations()->Clear();
  FManager->Tables()->Clear();
}

// At least one stored (non-calculated) field is needed. Any earlier table is dropped, and the new
// one is named after the object.
void TKdDataSet::CreateTable() {
  if (std::none_of(FFields.begin(), FFields.end(), [](const auto& f) { return !f->Calculated(); }))
    Error(QStringLiteral("No fields defined"));
  DropTables();
  TKdDsTable* table = FManager->Tables()->AddTable(objectName());
  table->SetMinimumCapacity(FRowsetSize);
  table->Columns()->SetInlineDataSize(1000);
  table->SetLocale(1024);
  table->SetRound2Scale(false);
  table->SetStrsTrim2Len(false);
  table->SetCheckNotNull(FCheckRequired);
  table->SetCheckReadOnly(true);
  // The data set checks nothing against constraints.
  table->SetEnforceConstraints(false);
  int number = 0;
  for (const auto& f : FFields) {
    if (f->Calculated()) continue;
    TKdDsColumn* c = table->Columns()->AddColumn(f->FFieldName, f->FDsDataType);
    // Field types carry no precision of their own.
    if (f->FDsDataType == dtSingle || f->FDsDataType == dtDouble || f->FDsDataType == dtExtended) {
      c->SetPrecision(0);
      c->SetScale(0);
    }
    // A size is set only for string and byte fields, and only when it is positive.
    if (f->FDataType == ftString || f->FDataType == ftWideString || f->FDataType == ftBytes)
      if (f->FSize > 0) c->SetSize(quint32(f->FSize));
    TKdDataAttributes attrs{caSearchable, caAllowNull};
    if (f->FDataType == ftAutoInc) {
      attrs.Include(caAutoInc);
      c->SetAutoIncrement(true);
    }
    c->SetAttributes(attrs);
    // Source IDs number the stored columns from 1 in field order; calculated fields are skipped.
    c->SetSourceID(++number);
  }
  FTable = table;
}

void TKdDataSet::RowsRejected(const TKdDsTable* ATable) {
  // Ignored while closed, and for a table that is no longer this data set's.
  if (!Active() || ATable != FTable) return;
  // Rows that the records listed may be gone and others back: the records are listed anew, and
  // an edit of a record, whose row may be gone, ends.
  BeginReset();
  // Only an edit ends here; an insert's row is not in the table yet and stays pending.
  if (FState == dsEdit) {
    delete std::exchange(FEditRow, nullptr);
    FEditPos = -1;
    FState = dsBrowse;
  }
  FView.clear();
  // With the cursor at -1 and no edit row, RebuildView finds no current row, so it does not look
  // for a row that may be gone and starts at the first record.
  FRecNo = -1;
  try {
    RebuildView();
  } catch (...) {
    EndReset();
    throw;
  }
  EndReset();
}

void TKdDataSet::BindFields() {
  TKdDsColumnList* columns = FTable->Columns();
  // Taken and cleared, so the maxima noted by one load serve one bind only.
  const std::vector<TKdDsTable::TInt32Top> loadedTops = std::exchange(FLoadedInt32Tops, {});
  // When every field is dynamic, or there are none, the table's columns become the fields. Columns
  // of unknown type, and names already used, are skipped.
  if (std::none_of(FFields.begin(), FFields.end(), [](const auto& f) { return !f->FDynamic; })) {
    // No field definitions: the table's columns become the fields.
    BeginReset();
    for (int i = 0; i < columns->Count(); ++i) {
      const TKdDsColumn* c = columns->Column(i);
      const TKdFieldType type = KdField_TypeOfData(c->DataType(), c->AutoIncrement());
      if (type == ftUnknown || FindField(c->Name())) continue;
      auto* f = new TKdField(this, c->Name(), type, c->DataType(),
                             int(std::min<quint32>(c->Size(), 0x7FFFFFFF)), fkData);
      f->FDynamic = true;
      if (c->Caption() != c->Name()) f->FDisplayLabel = c->Caption();
      FFields.push_back(std::unique_ptr<TKdField>(f));
    }
    EndReset();
  }
  for (const auto& f : FFields) {
    if (f->Calculated()) continue;
    const int index = columns->IndexOfName(f->FFieldName);
    // Each stored field must find its column by name, with the same data type.
    if (index < 0) Error(QStringLiteral("Field '%1' not found").arg(f->FFieldName));
    TKdDsColumn* c = columns->Column(index);
    // The names in the message lose their first two characters, so "dtInt32" shows as "Int32".
    if (c->DataType() != f->FDsDataType)
      Error(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                .arg(f->FFieldName, KdEnum_GetName(TypeInfo_TKdDataType, f->FDsDataType).mid(2),
                     KdEnum_GetName(TypeInfo_TKdDataType, c->DataType()).mid(2)));
    // The counter is bumped with the highest value present, taken from the load's notes when it
    // made them and otherwise from a scan of the column. Without any value nothing is bumped.
    if (f->FDataType == ftAutoInc && !c->AutoIncrement()) {
      // Files keep no auto-increment: numbering goes on after the loaded rows.
      c->SetAttributes([&] {
        TKdDataAttributes a = c->Attributes();
        a.Include(caAutoInc);
        return a;
      }());
      c->SetAutoIncrement(true);
      qint32 top = 0;
      const bool noted = size_t(index) < loadedTops.size() && loadedTops[size_t(index)].Noted;
      const bool any = noted ? loadedTops[size_t(index)].Any : FTable->MaxInt32(index, top);
      if (noted) top = loadedTops[size_t(index)].Top;
      if (any) c->BumpAutoIncrementCounter(top);
    }
    f->FColumn = index;
  }
  // One calculated slot per calculated field for the cursor's record.
  FCursorContext->Calc.assign(size_t(FCalcCount), QVariant());
  FTable->SetMetadataCallback(MakeMetadataCallback());
  FTable->SetRowsRejectedCallback([this, table = FTable] { RowsRejected(table); });
}

// Every field loses its column. Dynamic fields are destroyed, so pointers to them become invalid
// after Close, and the next open builds them afresh from the table's columns.
void TKdDataSet::UnbindFields() {
  bool dynamic = false;
  for (const auto& f : FFields) {
    f->FColumn = -1;
    dynamic = dynamic || f->FDynamic;
  }
  if (!dynamic) return;
  BeginReset();
  FFields.erase(
      std::remove_if(FFields.begin(), FFields.end(), [](const auto& f) { return f->FDynamic; }),
      FFields.end());
  EndReset();
}

// One metadata record is shared by every call and overwritten by each, so a returned pointer holds
// only until the next call. Unknown and calculated fields give nullptr.
std::shared_ptr<IKdDsTableMetadataCallback> TKdDataSet::MakeMetadataCallback() const {
  // Read from the fields as they are when asked (the table lives no longer than the data set).
  auto metadata = std::make_shared<TKdDsFieldMetadata>();
  return std::make_shared<TKdDsTableMetadataCallback>(
      [this, metadata](const TKdDsColumn& c) -> const TKdDsFieldMetadata* {
        const TKdField* f = FindField(c.Name());
        if (!f || f->Calculated()) return nullptr;
        TKdDsFieldMetadata& m = *metadata;
        m = TKdDsFieldMetadata();
        m.FieldName = f->FFieldName;
        m.DisplayLabel = f->FDisplayLabel;
        m.Required = f->FRequired;
        m.ReadOnly = f->FReadOnly;
        m.InUpdate = f->FProviderFlags & pfInUpdate;
        m.InWhere = f->FProviderFlags & pfInWhere;
        m.InKey = f->FProviderFlags & pfInKey;
        m.AutoGenerateValue = f->FAutoGenerateValue;
        return &m;
      });
}

// ---------------------------------------------------------------------------------------------
// Values

TKdDataSet::TContext& TKdDataSet::ActiveContext() const {
  // FContext is set only while a record other than the cursor's is read: ValueOfRecord,
  // FilterAccepts and CalcTextsOf.
  return FContext ? *FContext : *FCursorContext;
}

// The context's row comes first, then a pending insert or edit, then the cursor's record.
TKdDsRow* TKdDataSet::ActiveRow() const {
  if (FContext) return FContext->Row;
  if (FEditRow) return FEditRow;
  // Kept: calculated fields and texts ask for it many times per record.
  if (FCursorRowNo != FRecNo || FCursorRowStamp != FViewStamp) {
    FCursorRow = FRecNo >= 0 && FRecNo < int(FView.size()) ? FView[size_t(FRecNo)] : nullptr;
    FCursorRowNo = FRecNo;
    FCursorRowStamp = FViewStamp;
  }
  return FCursorRow;
}

void TKdDataSet::InvalidateCalc() { FCursorContext->CalcValid = false; }

// The data set is const here, but the handler runs with the state set to dsCalcFields, which lets
// SetFieldValue and SetCalcText write the calculated slots.
void TKdDataSet::ComputeCalcFields(TContext& AContext) const {
  auto* self = const_cast<TKdDataSet*>(this);
  // The values of the previous record stay until the handler has run, so that a text it gives
  // again is assigned in place; what it did not give is null afterwards.
  if (AContext.Calc.size() != size_t(FCalcCount))
    AContext.Calc.assign(size_t(FCalcCount), QVariant());
  // No slot counts as given until the handler sets it.
  AContext.CalcSet.assign(size_t(FCalcCount), 0);
  // Marked valid before the handler runs, so reading a calculated field inside it does not
  // recompute.
  AContext.CalcValid = true;
  const auto clearUnset = [&AContext] {
    for (size_t i = 0; i < AContext.Calc.size(); ++i)
      if (!AContext.CalcSet[i]) AContext.Calc[i] = QVariant();
  };
  // With no handler, or no record, every calculated value becomes null.
  if (!OnCalcFields || !ActiveRow()) {
    clearUnset();
    return;
  }
  const TKdDataSetState saved = FState;
  AContext.Computing = true;
  self->FState = dsCalcFields;
  try {
    OnCalcFields(self);
  } catch (...) {
    self->FState = saved;
    AContext.Computing = false;
    clearUnset();
    throw;
  }
  self->FState = saved;
  AContext.Computing = false;
  clearUnset();
}

// Types whose every value fits an int are read straight from the buffer. A NULL gives 0, the same
// as QVariant().toInt(). Unsigned 32-bit, 64-bit, calculated and unbound fields go through
// FieldValue.
qint32 TKdDataSet::FieldInteger(const TKdField& AField) const {
  // Whole numbers that an int holds, read without a QVariant; the rest as Value().toInt().
  if (Active() && !AField.Calculated() && AField.FColumn >= 0) {
    const TKdDsRow* row = ActiveRow();
    const TKdDsTable* table = row ? row->Table() : nullptr;
    if (table && size_t(AField.FColumn) < table->Layout().Slots.size()) {
      const TKdDsRowLayout& layout = table->Layout();
      const TKdDataType type = layout.Slots[size_t(AField.FColumn)].DataType;
      if (type == dtSByte || type == dtInt16 || type == dtInt32 || type == dtByte ||
          type == dtUInt16) {
        const unsigned char* buffer = row->ReadBuffer(rvDefault);
        const void* p;
        quint32 len;
        if (!buffer || !layout.Get(buffer, AField.FColumn, p, len)) return 0;  // NULL
        switch (type) {
          case dtSByte:
            return Load<qint8>(p);
          case dtInt16:
            return Load<qint16>(p);
          case dtByte:
            return Load<quint8>(p);
          case dtUInt16:
            return Load<quint16>(p);
          default:
            return Load<qint32>(p);
        }
      }
    }
  }
  return FieldValue(AField).toInt();
}

// A closed data set gives null for every field.
QVariant TKdDataSet::FieldValue(const TKdField& AField) const {
  if (!Active()) return QVariant();
  if (AField.Calculated()) {
    TContext& ctx = ActiveContext();
    // Calculated values are computed lazily, once per record.
    if (!ctx.CalcValid && !ctx.Computing) ComputeCalcFields(ctx);
    const size_t i = size_t(AField.FCalcIndex);
    if (i >= ctx.Calc.size()) return QVariant();
    // While the handler runs, a value it has not given yet is still the previous record's.
    if (ctx.Computing && (i >= ctx.CalcSet.size() || !ctx.CalcSet[i])) return QVariant();
    return ctx.Calc[i];
  }
  TKdDsRow* row = ActiveRow();
  if (!row || AField.FColumn < 0) return QVariant();
  return row->GetValue(AField.FColumn);
}

// Calculated fields are written only while OnCalcFields runs. Stored fields are written only in
// insert or edit mode, and never when read-only.
void TKdDataSet::SetFieldValue(TKdField& AField, QVariant AValue) {
  CheckActive();
  if (AField.Calculated()) {
    if (FState != dsCalcFields)
      Error(QStringLiteral("Field '%1' cannot be modified").arg(AField.FFieldName));
    TContext& ctx = ActiveContext();
    ctx.Calc[size_t(AField.FCalcIndex)] = std::move(AValue);
    if (size_t(AField.FCalcIndex) < ctx.CalcSet.size()) ctx.CalcSet[size_t(AField.FCalcIndex)] = 1;
    return;
  }
  if (FState != dsInsert && FState != dsEdit)
    Error(QStringLiteral("Dataset not in edit or insert mode"));
  if (AField.FReadOnly)
    Error(QStringLiteral("Field '%1' cannot be modified").arg(AField.FFieldName));
  QVariant v = AValue;
  // Qt dates and date-times become the TDateTime number the columns store.
  if (v.typeId() == QMetaType::QDateTime) v = KxDateTime_FromQt(v.toDateTime());
  if (v.typeId() == QMetaType::QDate) v = KxDateTime_FromQDate(v.toDate());
  if ((AField.FDsDataType == dtDateTime || AField.FDsDataType == dtDate) && !v.isNull()) {
    // No date of the years 1 to 9999: the field holds none, as a loaded file's would.
    bool number = false;
    const double dt = v.toDouble(&number);
    // A number outside the years 1 to 9999 becomes NULL.
    if (number && !KxDateTime_IsValid(dt)) v = QVariant();
  }
  // The value goes into the pending row, and the record in the view is unchanged until Post.
  FEditRow->SetValue(AField.FColumn, v);
  InvalidateCalc();
  // Only an edit has a place in the view to announce; an insert has none yet.
  if (FState == dsEdit && FEditPos >= 0) {
    NotifyChanged(FEditPos);
  }
}

void TKdDataSet::SetCalcText(TKdField& AField, const QString& AValue) {
  CheckActive();
  if (FState != dsCalcFields)
    Error(QStringLiteral("Field '%1' cannot be modified").arg(AField.FFieldName));
  TContext& ctx = ActiveContext();
  // Reusing the slot's own string keeps its buffer from one record to the next.
  QVariant& slot = ctx.Calc[size_t(AField.FCalcIndex)];
  // Per record and per export row: a text in place costs no variant of its own (a variant keeps
  // a text inside itself, unshared).
  if (slot.typeId() == QMetaType::QString && slot.isDetached())
    *const_cast<QString*>(static_cast<const QString*>(slot.constData())) = AValue;
  else
    slot = QVariant(AValue);
  if (size_t(AField.FCalcIndex) < ctx.CalcSet.size()) ctx.CalcSet[size_t(AField.FCalcIndex)] = 1;
}

// The text cache is rebuilt on next use with a new Serial, which makes writers drop their kept
// texts.
void TKdDataSet::SetLocale(const QLocale& AValue) {
  FLocale = AValue;
  FTextCache.reset();
}

TKdDataSet::TTextCache& TKdDataSet::TextCache() const {
  if (!FTextCache) FTextCache = std::make_unique<TTextCache>(FLocale);
  return *FTextCache;
}

// A NULL gives an empty string.
QString TKdDataSet::FieldText(const TKdField& AField, const QVariant& AValue) const {
  if (AValue.isNull()) return QString();
  TTextCache& cache = TextCache();
  switch (AField.FDsDataType) {
    case dtBoolean:
      // Booleans are "True" and "False" in every locale.
      return AValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case dtSingle:
    case dtDouble:
    case dtExtended:
    case dtCurrency:
      return cache.NumberText(AValue.toDouble());
    case dtDateTime:
    case dtDate:
    case dtTime: {
      const TDateTime dt = AValue.toDouble();
      int h, n, s, ms;
      // The stored number is split into hour, minute, second and millisecond. A time field shows
      // only the time, a date field only the day, a date-time both, separated by a blank.
      KxTime_Decode(dt, h, n, s, ms);
      QString time;
      if (AField.FDsDataType != dtDate) {
        time = cache.TimeText(h, n, s, ms);
        if (AField.FDsDataType == dtTime) return time;
      }
      const QString& day = cache.DayTextOf(KxDateTime_ToQDate(dt));
      if (AField.FDsDataType == dtDate) return day;
      return day + QLatin1Char(' ') + time;
    }
    case dtAnsiString:
    case dtMemo:
    case dtHMemo:
      // The bytes are read as UTF-8.
      return QString::fromUtf8(AValue.toByteArray());
    default:
      if (AValue.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(AValue.toByteArray().toHex().toUpper());
      return AValue.toString();
  }
}

// A context of its own gives the record its own calculated values without touching the cursor's.
// The previous context comes back even on a throw, so calls can nest.
QVariant TKdDataSet::ValueOfRecord(TKdDsRow* ARow, int AField) const {
  TContext ctx;
  ctx.Row = ARow;
  auto* self = const_cast<TKdDataSet*>(this);
  TContext* saved = FContext;
  self->FContext = &ctx;
  QVariant v;
  try {
    v = FieldValue(*Field(AField));
  } catch (...) {
    self->FContext = saved;
    throw;
  }
  self->FContext = saved;
  return v;
}

QVariant TKdDataSet::RecordValue(int ARecord, int AField) const {
  if (!Active() || ARecord < 0 || ARecord >= RecordCount() || AField < 0 || AField >= FieldCount())
    return QVariant();
  // The record being edited shows its pending values.
  if (FState == dsEdit && ARecord == FEditPos) return ValueOfRecord(FEditRow, AField);
  return ValueOfRecord(FView[size_t(ARecord)], AField);
}

QString TKdDataSet::RecordText(int ARecord, int AField) const {
  if (AField < 0 || AField >= FieldCount()) return QString();
  return FieldText(*Field(AField), RecordValue(ARecord, AField));
}

namespace {

// A stored value as the number its QVariant from TKdDsRow::GetValue gives; false for the types
// that hold no number.
bool StoredNumber(TKdDataType AType, const void* AData, double& AValue) {
  // Currency is stored scaled by 10000, so a stored 12345 gives 1.2345. Date-time, date and time
  // values are converted from their stored units by the storage helpers.
  switch (AType) {
    case dtBoolean:
      AValue = Load<qint16>(AData) != 0 ? 1 : 0;
      return true;
    case dtSByte:
      AValue = Load<qint8>(AData);
      return true;
    case dtInt16:
      AValue = Load<qint16>(AData);
      return true;
    case dtInt32:
      AValue = Load<qint32>(AData);
      return true;
    case dtInt64:
      AValue = double(Load<qint64>(AData));
      return true;
    case dtByte:
      AValue = Load<quint8>(AData);
      return true;
    case dtUInt16:
      AValue = Load<quint16>(AData);
      return true;
    case dtUInt32:
      AValue = Load<quint32>(AData);
      return true;
    case dtUInt64:
      AValue = double(Load<quint64>(AData));
      return true;
    case dtSingle:
      AValue = Load<float>(AData);
      return true;
    case dtDouble:
      AValue = Load<double>(AData);
      return true;
    case dtExtended:
      AValue = KdDs_ExtendedToDouble(static_cast<const unsigned char*>(AData));
      return true;
    case dtCurrency:
      AValue = double(Load<qint64>(AData)) / 10000.0;
      return true;
    case dtDateTime:
      AValue = KdDs_MSecsToDateTime(Load<double>(AData));
      return true;
    case dtDate:
      AValue = KdDs_DaysToDateTime(Load<qint32>(AData));
      return true;
    case dtTime:
      AValue = double(Load<qint32>(AData)) / KxMSecsPerDay;
      return true;
    default:
      return false;
  }
}

}  // namespace

void TKdDataSet::RecordFloats(int AFirst, int ACount, int AField, double* AOut) const {
  RecordFloats(AFirst, ACount, &AField, 1, AOut);
}

// Out is laid out field by field: the value of field k for record i is at AOut[k * ACount + i].
// With 2 fields and 100 records, field 1 of record 3 is at 103. Missing records, unknown fields,
// NULLs and values that are not numbers give NaN.
void TKdDataSet::RecordFloats(int AFirst, int ACount, const int* AFields, int AFieldCount,
                              double* AOut) const {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  if (ACount <= 0 || AFieldCount <= 0) return;
  // Per field: read straight from the stored column, or through RecordValue.
  struct TSource {
    const TKdField* Field = nullptr;
    bool Direct = false;
  };
  std::vector<TSource> sources(static_cast<size_t>(AFieldCount));
  for (int k = 0; k < AFieldCount; ++k) {
    const int f = AFields[k];
    TSource& src = sources[size_t(k)];
    src.Field = f >= 0 && f < FieldCount() ? Field(f) : nullptr;
    // Direct only for a bound stored field whose column still has the field's type in the table's
    // layout.
    src.Direct =
        Active() && FTable && src.Field && !src.Field->Calculated() && src.Field->FColumn >= 0 &&
        size_t(src.Field->FColumn) < FTable->Layout().Slots.size() &&
        FTable->Layout().Slots[size_t(src.Field->FColumn)].DataType == src.Field->FDsDataType;
  }
  const auto slow = [&](int ARecord, int AField) {
    bool ok = false;
    const double v = RecordValue(ARecord, AField).toDouble(&ok);
    return ok ? v : kNone;
  };
  for (int i = 0; i < ACount; ++i) {
    const int record = AFirst + i;
    // Records outside the view give NaN for every field.
    const bool exists = Active() && record >= 0 && record < int(FView.size());
    // The record being edited shows its pending values.
    const TKdDsRow* row = !exists                                  ? nullptr
                          : FState == dsEdit && record == FEditPos ? FEditRow
                                                                   : FView[size_t(record)];
    // A row of another table (none here) is read through RecordValue.
    const bool own = row && row->Table() == FTable;
    const unsigned char* buffer = own ? row->ReadBuffer(rvDefault) : nullptr;
    for (int k = 0; k < AFieldCount; ++k) {
      const TSource& src = sources[size_t(k)];
      double& out = AOut[size_t(k) * size_t(ACount) + size_t(i)];
      out = kNone;
      if (!src.Field || !row) continue;
      // Calculated fields, mismatched columns and rows of another table go through RecordValue,
      // whose QVariant may still convert to a number.
      if (!src.Direct || !own) {
        out = slow(record, AFields[k]);
        continue;
      }
      const void* p;
      quint32 len;
      if (!buffer || !FTable->Layout().Get(buffer, src.Field->FColumn, p, len)) continue;  // NULL
      // Types that hold no number, such as texts, take the QVariant path as well.
      if (!StoredNumber(src.Field->FDsDataType, p, out)) out = slow(record, AFields[k]);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Texts of many records

void TKdTextBuffer::Grow(size_t ABytes) {
  const size_t used = Size();
  const size_t capacity = size_t(FEnd - FData.get());
  // The capacity grows at least by half: with capacity 100 and 90 used, a request for 20 more
  // gives max(110, 150) = 150.
  const size_t wanted = std::max(used + ABytes, capacity + capacity / 2);
  auto data = std::make_unique<char[]>(wanted);
  if (used > 0) std::memcpy(data.get(), FData.get(), used);
  FData = std::move(data);
  // The write position keeps its offset in the new block.
  FPos = FData.get() + used;
  FEnd = FData.get() + wanted;
}

namespace {

// UTF-16 to UTF-8 as QString::toUtf8 makes it. A text with a surrogate is left to Qt: false,
// with nothing appended. AText need not be aligned (row buffers).
bool PutUtf8(const void* AText, qsizetype ALength, TKdTextBuffer& AOut) {
  const auto* p = static_cast<const unsigned char*>(AText);
  // Up to three bytes per UTF-16 unit, the most a unit outside the surrogate range needs.
  char* const start = AOut.Room(3 * size_t(ALength));
  char* d = start;
  for (qsizetype i = 0; i < ALength; ++i) {
    char16_t c;
    std::memcpy(&c, p + 2 * i, 2);
    // One byte below 0x80 and two below 0x800: U+00E9 gives C3 A9. Every other non-surrogate takes
    // three.
    if (c < 0x80) {
      *d++ = char(c);
    } else if (c < 0x800) {
      *d++ = char(0xC0 | (c >> 6));
      *d++ = char(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c < 0xE000) {
      // Nothing is counted, because Advance has not been called yet, so the bytes written so far
      // are dropped.
      return false;
    } else {
      *d++ = char(0xE0 | (c >> 12));
      *d++ = char(0x80 | ((c >> 6) & 0x3F));
      *d++ = char(0x80 | (c & 0x3F));
    }
  }
  AOut.Advance(size_t(d - start));
  return true;
}

template <class T>
void PutInteger(T AValue, TKdTextBuffer& AOut) {
  // 24 bytes hold any 64-bit integer with its sign.
  char* d = AOut.Room(24);
  if (AValue >= 0 && AValue < 10) {  // modes, units: one digit
    *d = char('0' + int(AValue));
    AOut.Advance(1);
    return;
  }
  const auto r = std::to_chars(d, d + 24, AValue);
  AOut.Advance(size_t(r.ptr - d));
}

void PutBytes(const QByteArray& ABytes, TKdTextBuffer& AOut) {
  AOut.Append(ABytes.constData(), size_t(ABytes.size()));
}

// A short text kept in place and copied whole, without a call: the texts a line repeats.
struct TShortText {
  // 0xFF marks no text kept; a kept text is 0 to 31 bytes.
  quint8 Length = 0xFF;  // none
  char Text[31] = {};
  bool Kept() const { return Length != 0xFF; }
  bool Keep(const char* AData, size_t ALength) {
    if (ALength > sizeof Text) return false;
    std::memcpy(Text, AData, ALength);
    Length = quint8(ALength);
    return true;
  }
  void Put(TKdTextBuffer& AOut) const {
    // All 31 bytes are copied whatever the length, with no call, and only Length of them are
    // counted.
    std::memcpy(AOut.Room(sizeof Text), Text, sizeof Text);
    AOut.Advance(Length);
  }
};

// A text kept short where it fits.
struct TKeptText {
  TShortText Short;
  std::string Long;
  void Keep(const char* AData, size_t ALength) {
    // Texts longer than 31 bytes go to the heap string.
    if (!Short.Keep(AData, ALength)) Long.assign(AData, ALength);
  }
  // A text never kept writes nothing.
  void Put(TKdTextBuffer& AOut) const {
    if (Short.Kept())
      Short.Put(AOut);
    else
      AOut.Append(Long.data(), Long.size());
  }
};

// The day and time of day of a stored date-time (milliseconds from the storage's epoch) as
// KxDateTime_Split gives them for KdDs_MSecsToDateTime, in whole numbers instead of the floating
// round trip (which costs library calls per value). False for what is no whole number of
// milliseconds within ten million days; those take the round trip.
bool SplitStoredMSecs(double AStored, qint64& ADays, qint64& AMSecs) {
  constexpr qint64 kDay = 86400000;
  // Values of 1e15 ms or more, and NaN, fail this test and take the floating round trip.
  if (!(std::fabs(AStored) < 1.0e15)) return false;  // NaN too
  const qint64 ms = qint64(AStored);
  // Only whole milliseconds.
  if (double(ms) != AStored) return false;
  // Rounded down for negatives: -1 ms gives day -1 and time 86399999.
  qint64 days = ms / kDay, time = ms % kDay;
  if (time < 0) {
    time += kDay;
    --days;
  }
  // From the storage's epoch to the day numbering that KxDateTime_Split gives.
  days -= qint64(KdDs_DateDelta);
  if (days <= -10000000 || days >= 10000000) return false;
  ADays = days;
  AMSecs = time;
  return true;
}

bool IsTextType(TKdDataType AType) {
  switch (AType) {
    case dtAnsiString:
    case dtMemo:
    case dtHMemo:
    case dtWideString:
    case dtWideMemo:
    case dtXML:
    case dtWideHMemo:
      return true;
    default:
      return false;
  }
}

// The values the calculated fields are made from, as a key: at most this many fields of at most
// 8 bytes each.
constexpr int kCalcInputsMax = 8;
// Bit k of Present is set when input k is not NULL, which keeps a NULL apart from a stored zero.
// Unused bytes stay zero.
struct TCalcKey {
  quint64 Values[kCalcInputsMax] = {};
  quint32 Present = 0;
};

}  // namespace

// The calculated fields' texts for one combination of the values they are made from.
struct TKdFieldTextWriter::TCalcTexts {
  TCalcKey Key;
  bool Used = false;
  std::vector<TKeptText> Texts;  // by the fields' calculated slots
};

struct TKdFieldTextWriter::TLinePart {
  const TKdField* Field = nullptr;
  TKeptText Before;
  // kOther is read through ValueOfRecord.
  enum { kStored, kOther, kCalc } Kind = kOther;
  // kStored: the slot read straight from the row; a fixed-size value's place in it.
  int Column = -1;
  TKdDataType Type = dtUnknown;
  bool Wide = false;
  // Negative for values of varying length, whose place and length AppendLine asks the layout for.
  qint32 Size = -1;
  quint32 Offset = 0;
  int FieldIndex = -1;
  int CalcIndex = -1;
};

struct TKdFieldTextWriter::TCaches {
  // Texts of numbers by their bits, in an open-addressed table that starts over when half full:
  // a recording's numbers repeat.
  struct TNumber {
    quint64 Bits = 0;
    quint8 Length = 0xFF;  // none
    char Text[39] = {};
  };
  static constexpr int kNumberBits = 14;
  static constexpr int kNumberMax = 1 << (kNumberBits - 1);
  // 16384 slots, emptied once 8192 are used, so a probe always reaches a free slot.
  std::vector<TNumber> Numbers = std::vector<TNumber>(size_t(1) << kNumberBits);
  int NumberCount = 0;
  // Texts of the whole seconds of the day, side by side: a long recording reads them in order,
  // day after day, and texts of their own on the heap would cost a cache miss each.
  std::vector<TShortText> Times;
  qint64 Day = std::numeric_limits<qint64>::min();
  TKeptText DayText, DayTextSpace;  // the day's text, and with the blank before a time
  // The calculated fields' texts by the values they are made from, open-addressed as the
  // numbers; only when the data set names those fields.
  static constexpr int kCalcBits = 8;
  static constexpr int kCalcMax = 1 << (kCalcBits - 1);
  std::vector<TCalcTexts> Calc;
  int CalcCount = 0;
  // Where the calculated fields of a record are computed without moving the cursor, and their
  // texts when they are not kept.
  TKdDataSet::TContext Context;
  // The texts of one record when they are not kept by key; overwritten by the next such record.
  TCalcTexts Once;
};

TKdFieldTextWriter::TKdFieldTextWriter(const TKdDataSet& ADataSet) : FDataSet(ADataSet) {}

TKdFieldTextWriter::~TKdFieldTextWriter() = default;

// The fast path needs the data set's text cache to exist with the serial these caches were made
// for. Otherwise NewCaches creates the text cache and starts the caches anew when its serial
// differs.
inline TKdFieldTextWriter::TCaches& TKdFieldTextWriter::Caches() {
  const TKdDataSet::TTextCache* texts = FDataSet.FTextCache.get();
  if (texts && FCaches && texts->Serial == FSeenSerial) [[likely]]
    return *FCaches;
  return NewCaches();
}

TKdFieldTextWriter::TCaches& TKdFieldTextWriter::NewCaches() {
  const quint64 serial = FDataSet.TextCache().Serial;
  if (!FCaches || serial != FSeenSerial) {
    FCaches = std::make_unique<TCaches>();
    FSeenSerial = serial;
  }
  return *FCaches;
}

void TKdFieldTextWriter::PutGeneral(const TKdField& AField, const QVariant& AValue,
                                    TKdTextBuffer& AOut) {
  PutBytes(FDataSet.FieldText(AField, AValue).toUtf8(), AOut);
}

void TKdFieldTextWriter::PutNumber(double AValue, TKdTextBuffer& AOut) {
  TCaches& c = Caches();
  quint64 bits;
  std::memcpy(&bits, &AValue, sizeof bits);
  const size_t mask = c.Numbers.size() - 1;
  // A multiplicative hash of the bit pattern, keeping its top 14 bits. Values are told apart by
  // their bits, so 0.0 and -0.0 get entries of their own.
  size_t i = size_t((bits * 0x9E3779B97F4A7C15ull) >> (64 - TCaches::kNumberBits));
  // Linear probing until a slot with no text; a match copies its 39 bytes and counts its length.
  for (; c.Numbers[i].Length != 0xFF; i = (i + 1) & mask) {
    const TCaches::TNumber& slot = c.Numbers[i];
    if (slot.Bits == bits) {
      std::memcpy(AOut.Room(sizeof slot.Text), slot.Text, sizeof slot.Text);
      AOut.Advance(slot.Length);
      return;
    }
  }
  const QByteArray text = FDataSet.TextCache().NumberText(AValue).toUtf8();
  PutBytes(text, AOut);
  // Texts longer than 39 bytes are written but not kept.
  if (size_t(text.size()) > sizeof c.Numbers[i].Text) return;  // not kept
  // At half full the table empties, and the slot is found again in the empty table.
  if (c.NumberCount >= TCaches::kNumberMax) {
    std::fill(c.Numbers.begin(), c.Numbers.end(), TCaches::TNumber());
    c.NumberCount = 0;
    i = size_t((bits * 0x9E3779B97F4A7C15ull) >> (64 - TCaches::kNumberBits));
  }
  TCaches::TNumber& slot = c.Numbers[i];
  slot.Bits = bits;
  slot.Length = quint8(text.size());
  std::memcpy(slot.Text, text.constData(), size_t(text.size()));
  ++c.NumberCount;
}

void TKdFieldTextWriter::PutDateTime(TKdDataType AType, TDateTime AValue, TKdTextBuffer& AOut) {
  qint64 days, msecs;
  KxDateTime_Split(AValue, days, msecs);
  PutDayTime(AType, days, msecs, AOut);
}

// Expects AMSecs within one day, 0 to 86399999, because it indexes the table of seconds.
void TKdFieldTextWriter::PutDayTime(TKdDataType AType, qint64 ADays, qint64 AMSecs,
                                    TKdTextBuffer& AOut) {
  TCaches& c = Caches();
  QByteArray timeOnce;  // a time not kept
  const TShortText* time = nullptr;
  if (AType != dtDate) {
    const qint64 second = AMSecs / 1000;
    const int ms = int(AMSecs - second * 1000);
    TShortText* kept = nullptr;
    // Only whole seconds are kept; a time with milliseconds is formatted each time.
    if (ms == 0) {
      if (c.Times.empty()) c.Times.resize(86400);
      kept = &c.Times[size_t(second)];
    }
    if (kept && kept->Kept()) {
      time = kept;
    } else {
      const int h = int(second / 3600), n = int(second / 60 % 60), s = int(second % 60);
      timeOnce = FDataSet.TextCache().TimeText(h, n, s, ms).toUtf8();
      // A time text longer than 31 bytes is written from timeOnce and not kept.
      if (kept && kept->Keep(timeOnce.constData(), size_t(timeOnce.size()))) time = kept;
    }
    if (AType == dtTime) {
      time ? time->Put(AOut) : PutBytes(timeOnce, AOut);
      return;
    }
  }
  // Only one day is kept, both alone and followed by a blank, so a date-time is written as two
  // copies with no call.
  if (ADays != c.Day) {
    QByteArray day = FDataSet.TextCache().DayTextOf(KxDateTime_DayToQDate(ADays)).toUtf8();
    c.DayText = TKeptText();
    c.DayText.Keep(day.constData(), size_t(day.size()));
    day += ' ';
    c.DayTextSpace = TKeptText();
    c.DayTextSpace.Keep(day.constData(), size_t(day.size()));
    c.Day = ADays;
  }
  if (AType == dtDate) {
    c.DayText.Put(AOut);
    return;
  }
  c.DayTextSpace.Put(AOut);
  time ? time->Put(AOut) : PutBytes(timeOnce, AOut);
}

// False for types this cannot write, for a wide text with a surrogate, and for an ANSI text with
// non-ASCII bytes. Callers then format the field's QVariant through FieldText.
bool TKdFieldTextWriter::PutStored(TKdDataType AType, const void* p, quint32 ALength,
                                   TKdTextBuffer& AOut) {
  switch (AType) {
    case dtBoolean:
      if (Load<qint16>(p) != 0)
        AOut.Append("True", 4);
      else
        AOut.Append("False", 5);
      return true;
    case dtSByte:
      PutInteger(int(Load<qint8>(p)), AOut);
      return true;
    case dtInt16:
      PutInteger(int(Load<qint16>(p)), AOut);
      return true;
    case dtInt32:
      PutInteger(Load<qint32>(p), AOut);
      return true;
    case dtInt64:
      PutInteger(Load<qint64>(p), AOut);
      return true;
    case dtByte:
      PutInteger(int(Load<quint8>(p)), AOut);
      return true;
    case dtUInt16:
      PutInteger(int(Load<quint16>(p)), AOut);
      return true;
    case dtUInt32:
      PutInteger(Load<quint32>(p), AOut);
      return true;
    case dtUInt64:
      PutInteger(Load<quint64>(p), AOut);
      return true;
    case dtSingle:
      PutNumber(double(Load<float>(p)), AOut);
      return true;
    case dtDouble:
      PutNumber(Load<double>(p), AOut);
      return true;
    case dtExtended:
      PutNumber(KdDs_ExtendedToDouble(static_cast<const unsigned char*>(p)), AOut);
      return true;
    case dtCurrency:
      PutNumber(double(Load<qint64>(p)) / 10000.0, AOut);
      return true;
    case dtDateTime: {
      const double stored = Load<double>(p);
      qint64 days, msecs;
      if (SplitStoredMSecs(stored, days, msecs))
        PutDayTime(AType, days, msecs, AOut);
      else
        PutDateTime(AType, KdDs_MSecsToDateTime(stored), AOut);
      return true;
    }
    case dtDate:
      PutDateTime(AType, KdDs_DaysToDateTime(Load<qint32>(p)), AOut);
      return true;
    case dtTime:
      PutDateTime(AType, double(Load<qint32>(p)) / KxMSecsPerDay, AOut);
      return true;
    case dtWideString:
    case dtWideMemo:
    case dtXML:
    case dtWideHMemo:
      return PutUtf8(p, qsizetype(ALength), AOut);
    case dtAnsiString:
    case dtMemo:
    case dtHMemo: {
      // Plain ASCII is its own UTF-8; other bytes are checked by Qt's decoding.
      const auto* b = static_cast<const unsigned char*>(p);
      // Non-ASCII bytes go to FieldText, whose fromUtf8 handles invalid sequences as Qt does.
      if (!std::all_of(b, b + ALength, [](unsigned char ch) { return ch < 0x80; })) return false;
      AOut.Append(reinterpret_cast<const char*>(b), ALength);
      return true;
    }
    default:
      return false;
  }
}

void TKdFieldTextWriter::PutCalc(const TKdField& AField, const QVariant& AValue,
                                 TKdTextBuffer& AOut) {
  // A text first: the type is asked for once (a variant holding a text is never null).
  if (AValue.typeId() == QMetaType::QString && IsTextType(AField.FDsDataType)) {
    const QString& text = *static_cast<const QString*>(AValue.constData());
    if (PutUtf8(text.constData(), text.size(), AOut)) return;
  }
  // A NULL writes nothing.
  if (AValue.isNull()) return;
  PutGeneral(AField, AValue, AOut);
}

// Appends the active record's text for one field, as FieldText would give it, built in FScratch
// first. A closed data set, a missing row and a NULL append nothing.
void TKdFieldTextWriter::Append(const TKdField& AField, std::string& AOut) {
  if (!FDataSet.Active()) return;
  FScratch.Clear();
  if (AField.Calculated()) {
    // As FieldValue, without copying the value.
    TKdDataSet::TContext& ctx = FDataSet.ActiveContext();
    if (!ctx.CalcValid && !ctx.Computing) FDataSet.ComputeCalcFields(ctx);
    if (size_t(AField.FCalcIndex) >= ctx.Calc.size()) return;
    PutCalc(AField, ctx.Calc[size_t(AField.FCalcIndex)], FScratch);
  } else {
    const TKdDsRow* row = FDataSet.ActiveRow();
    if (!row || AField.FColumn < 0) return;
    const TKdDsTable* table = row->Table();
    if (!table) return;  // a row of no table has no values
    // A column outside the layout takes FieldValue's path, with the same result FieldValue gives.
    if (size_t(AField.FColumn) >= table->Layout().Slots.size()) {
      PutGeneral(AField, FDataSet.FieldValue(AField), FScratch);  // fails as the field does
    } else {
      const TKdDsRowLayout& layout = table->Layout();
      const unsigned char* buffer = row->ReadBuffer(rvDefault);
      const void* p;
      quint32 len;
      if (!buffer || !layout.Get(buffer, AField.FColumn, p, len)) return;  // NULL
      const TKdDsRowLayout::TSlot& slot = layout.Slots[size_t(AField.FColumn)];
      // Wide slots report bytes; PutStored expects characters.
      if (slot.Wide) len /= 2;
      // A slot whose type differs from the field's, or a value PutStored refuses, goes through
      // GetValue and FieldText.
      if (slot.DataType != AField.FDsDataType || !PutStored(slot.DataType, p, len, FScratch))
        PutGeneral(AField, row->GetValue(AField.FColumn), FScratch);
    }
  }
  AOut.append(FScratch.Data(), FScratch.Size());
}

void TKdFieldTextWriter::SetLine(std::vector<TLineColumn> AColumns, std::string AAfter,
                                 std::string AEnd) {
  FLineColumns = std::move(AColumns);
  FLineAfter = std::move(AAfter);
  FLineEnd = std::move(AEnd);
  // An empty plan makes the next AppendLine plan anew.
  FLine.clear();
  FLineTable = nullptr;
}

void TKdFieldTextWriter::PlanLine() {
  FLine.clear();
  FLineTable = FDataSet.FTable;
  const TKdDsRowLayout* layout = FLineTable ? &FLineTable->Layout() : nullptr;
  for (const TLineColumn& c : FLineColumns) {
    TLinePart part;
    part.Field = c.Field;
    part.Before.Keep(c.Before.data(), c.Before.size());
    // FieldIndex stays -1 when the field is not the data set's, and such a column then writes
    // nothing but its Before text.
    for (int i = 0; i < FDataSet.FieldCount(); ++i)
      if (FDataSet.Field(i) == c.Field) part.FieldIndex = i;
    // A stored field counts as kStored only when the layout has its column with the field's type;
    // the rest are kOther.
    if (c.Field->Calculated()) {
      part.Kind = TLinePart::kCalc;
      part.CalcIndex = c.Field->FCalcIndex;
    } else if (layout && c.Field->FColumn >= 0 && size_t(c.Field->FColumn) < layout->Slots.size() &&
               layout->Slots[size_t(c.Field->FColumn)].DataType == c.Field->FDsDataType) {
      part.Kind = TLinePart::kStored;
      part.Column = c.Field->FColumn;
      const TKdDsRowLayout::TSlot& slot = layout->Slots[size_t(c.Field->FColumn)];
      part.Type = slot.DataType;
      part.Wide = slot.Wide;
      part.Size = slot.Size;
      part.Offset = slot.Offset;
    }
    FLine.push_back(std::move(part));
  }
  // The fields the calculated ones are made from, when the data set names them and each can be
  // read from the row as a key.
  FCalcInputs.clear();
  FCalcKeyed = layout != nullptr;
  for (int i = 0; FCalcKeyed && i < FDataSet.FieldCount(); ++i) {
    const TKdField* f = FDataSet.Field(i);
    if (!f->FCalcInput) continue;
    const TKdDsRowLayout::TSlot* slot =
        !f->Calculated() && f->FColumn >= 0 && size_t(f->FColumn) < layout->Slots.size()
            ? &layout->Slots[size_t(f->FColumn)]
            : nullptr;
    // Each marked input must be a stored column of 1 to 8 bytes, and there may be at most 8 of
    // them. One that fails disables keying altogether, and the loop stops there: 9 marked fields
    // give no key.
    FCalcKeyed =
        slot && slot->Size > 0 && slot->Size <= 8 && FCalcInputs.size() < size_t(kCalcInputsMax);
    if (FCalcKeyed) FCalcInputs.push_back({f->FColumn, slot->Size, slot->Offset});
  }
  // Without marked fields nothing is keyed, and every record computes its calculated fields.
  FCalcKeyed = FCalcKeyed && !FCalcInputs.empty();
  // Texts kept for marks and columns that may have changed are dropped.
  TCaches& caches = Caches();
  // Texts kept for the previous plan are dropped.
  caches.Calc.clear();
  caches.CalcCount = 0;
}

const TKdFieldTextWriter::TCalcTexts& TKdFieldTextWriter::CalcTextsOf(
    const TKdDsRow* ARow, const unsigned char* ABuffer) {
  TCaches& c = Caches();
  const auto compute = [&] {
    TKdDataSet::TContext& ctx = c.Context;
    ctx.Row = const_cast<TKdDsRow*>(ARow);
    ctx.CalcValid = false;
    auto* dataSet = const_cast<TKdDataSet*>(&FDataSet);
    // The writer's context is swapped in and the previous one restored, even when the handler
    // throws.
    TKdDataSet::TContext* saved = std::exchange(dataSet->FContext, &ctx);
    try {
      FDataSet.ComputeCalcFields(ctx);
    } catch (...) {
      dataSet->FContext = saved;
      throw;
    }
    dataSet->FContext = saved;
  };
  // The key: the marked fields' values.
  TCalcKey key;
  // A key needs the row's buffer and the table the plan was made for.
  const bool keyed = FCalcKeyed && ABuffer && ARow->Table() == FLineTable;
  const int inputs = int(FCalcInputs.size());
  if (keyed)
    for (int k = 0; k < inputs; ++k) {
      const TCalcInput& in = FCalcInputs[size_t(k)];
      // The buffer begins with one bit per column, set when the value is present: column 10 is bit
      // 2 of byte 1.
      if (!(ABuffer[in.Column >> 3] & (1u << (in.Column & 7)))) continue;  // NULL
      const unsigned char* p = ABuffer + in.Offset;
      switch (in.Size) {
        case 4:
          std::memcpy(&key.Values[k], p, 4);
          break;
        case 8:
          std::memcpy(&key.Values[k], p, 8);
          break;
        default:
          std::memcpy(&key.Values[k], p, size_t(in.Size));
          break;
      }
      key.Present |= 1u << k;
    }
  // Computes the record's calculated fields and keeps each one's text in its slot.
  const auto fill = [&](TCalcTexts& ATexts) {
    compute();
    ATexts.Texts.resize(c.Context.Calc.size());
    for (const auto& f : FDataSet.FFields) {
      if (!f->Calculated() || size_t(f->FCalcIndex) >= c.Context.Calc.size()) continue;
      FScratch.Clear();
      PutCalc(*f, c.Context.Calc[size_t(f->FCalcIndex)], FScratch);
      ATexts.Texts[size_t(f->FCalcIndex)] = TKeptText();
      ATexts.Texts[size_t(f->FCalcIndex)].Keep(FScratch.Data(), FScratch.Size());
    }
  };
  // Unkeyed texts live in Once, which the next record overwrites.
  if (!keyed) {
    fill(c.Once);
    return c.Once;
  }
  if (c.Calc.empty()) c.Calc.resize(size_t(1) << TCaches::kCalcBits);
  // The hash starts from the presence bits and folds in each value with a multiply.
  quint64 hash = key.Present;
  for (int k = 0; k < inputs; ++k) hash = (hash ^ key.Values[k]) * 0x9E3779B97F4A7C15ull;
  const size_t mask = c.Calc.size() - 1;
  size_t i = size_t(hash >> (64 - TCaches::kCalcBits));
  // Linear probing; an entry matches only on the whole key.
  for (; c.Calc[i].Used; i = (i + 1) & mask) {
    const TCalcTexts& e = c.Calc[i];
    bool same = e.Key.Present == key.Present;
    for (int k = 0; same && k < inputs; ++k) same = e.Key.Values[k] == key.Values[k];
    if (same) return e;
  }
  // At 128 of 256 entries the table empties, and the slot is found again in the empty table.
  if (c.CalcCount >= TCaches::kCalcMax) {
    std::fill(c.Calc.begin(), c.Calc.end(), TCalcTexts());
    c.CalcCount = 0;
    i = size_t(hash >> (64 - TCaches::kCalcBits));
  }
  // The reference holds until the table next empties; AppendLine asks once per line and uses it
  // only within that line.
  TCalcTexts& e = c.Calc[i];
  fill(e);
  e.Key = key;
  e.Used = true;
  ++c.CalcCount;
  return e;
}

bool TKdFieldTextWriter::AppendLine(int ARecord, TKdTextBuffer& AOut) {
  // False, with nothing written, when closed or for a record outside the view.
  if (!FDataSet.Active() || ARecord < 0 || ARecord >= FDataSet.RecordCount()) return false;
  // The record being edited shows its pending values.
  const TKdDsRow* row = FDataSet.FState == dsEdit && ARecord == FDataSet.FEditPos
                            ? FDataSet.FEditRow
                            : FDataSet.FView[size_t(ARecord)];
  // A line is planned on first use and again whenever the data set's table changes.
  if (FLineTable != FDataSet.FTable || !FLineTable) PlanLine();
  // A row of another table (none here) is read through the fields.
  const bool own = FLineTable && row->Table() == FLineTable;
  const unsigned char* buffer = own ? row->ReadBuffer(rvDefault) : nullptr;
  const size_t start = AOut.Size();
  const TCalcTexts* calc = nullptr;
  for (const TLinePart& part : FLine) {
    part.Before.Put(AOut);
    // The fast path also needs the field still bound to the column it was planned with.
    if (part.Kind == TLinePart::kStored && own && part.Field->FColumn == part.Column) {
      // A NULL writes nothing after the column's Before text.
      if (!buffer || !(buffer[part.Column >> 3] & (1u << (part.Column & 7)))) continue;  // NULL
      const void* p = buffer + part.Offset;
      quint32 len = quint32(part.Size);
      // Values of varying length ask the layout for their place and length, halved to characters
      // for wide texts.
      if (part.Size < 0) {
        FLineTable->Layout().Get(buffer, part.Column, p, len);
        if (part.Wide) len /= 2;
      }
      // The types of a recording first, without the call.
      switch (part.Type) {
        case dtDouble:
          PutNumber(Load<double>(p), AOut);
          continue;
        case dtInt32:
          PutInteger(Load<qint32>(p), AOut);
          continue;
        case dtDateTime: {
          qint64 days, msecs;
          // A date-time the split does not accept falls to PutStored, which takes the floating
          // round trip.
          if (!SplitStoredMSecs(Load<double>(p), days, msecs)) break;
          PutDayTime(dtDateTime, days, msecs, AOut);
          continue;
        }
        default:
          break;
      }
      if (!PutStored(part.Type, p, len, AOut))
        PutGeneral(*part.Field, row->GetValue(part.Column), AOut);
    } else if (part.Kind == TLinePart::kCalc) {
      // The calculated texts are fetched once per line, on the first calculated column.
      if (!calc) calc = &CalcTextsOf(row, buffer);
      if (size_t(part.CalcIndex) < calc->Texts.size())
        calc->Texts[size_t(part.CalcIndex)].Put(AOut);
    } else if (part.FieldIndex >= 0) {
      PutGeneral(*part.Field, FDataSet.ValueOfRecord(const_cast<TKdDsRow*>(row), part.FieldIndex),
                 AOut);
    }
  }
  AOut.Append(FLineAfter.data(), FLineAfter.size());
  // The line end follows only when the line wrote something, so a record whose columns, Before
  // texts and After text are all empty adds nothing.
  if (AOut.Size() > start) AOut.Append(FLineEnd.data(), FLineEnd.size());
  return true;
}

// ---------------------------------------------------------------------------------------------
// The records

bool TKdDataSet::FilterAccepts(TKdDsRow* ARow) const {
  // The handler sees the row through a context of its own and the state dsFilter. A record is
  // accepted unless the handler clears the flag. Context and state come back even on a throw.
  auto* self = const_cast<TKdDataSet*>(this);
  TContext ctx;
  ctx.Row = ARow;
  TContext* savedContext = FContext;
  const TKdDataSetState savedState = FState;
  self->FContext = &ctx;
  self->FState = dsFilter;
  bool accept = true;
  try {
    OnFilterRecord(self, accept);
  } catch (...) {
    self->FContext = savedContext;
    self->FState = savedState;
    throw;
  }
  self->FContext = savedContext;
  self->FState = savedState;
  return accept;
}

void TKdDataSet::RebuildView() {
  // An index that cannot order the records fails here, before anything changed.
  const TViewOrder order(*this);
  BeginReset();
  // The current row is taken before the view is cleared, so the cursor can stay on it.
  TKdDsRow* current = ActiveRow();
  FView.clear();
  RecordsChanged();
  try {
    if (FTable) {
      order.Collect(*this, FView);
      RecordsChanged();
    }
  } catch (...) {
    // A filter handler failed: no records rather than some, and the reset still ends.
    FView.clear();
    RecordsChanged();
    FRecNo = -1;
    FBof = FEof = true;
    InvalidateCalc();
    EndReset();
    throw;
  }
  // Stay on the same record when it is still there.
  int pos = FView.empty() ? -1 : 0;
  if (current)
    if (auto it = std::find(FView.begin(), FView.end(), current); it != FView.end())
      pos = int(it - FView.begin());
  FRecNo = pos;
  // Bof is true at the first record; Eof only when there are no records.
  FBof = FView.empty() || pos == 0;
  FEof = FView.empty();
  InvalidateCalc();
  EndReset();
}

// Reorders the records already in the view, without running the filter again.
void TKdDataSet::ReorderView(const QString& APreviousIndex) {
  // An index that cannot order the records fails here, before anything changed.
  const TViewOrder order(*this);
  // Row order: collected from the table.
  if (!order.Sorted()) {
    RebuildView();
    return;
  }
  const TViewOrder before(*this, APreviousIndex);
  TKdDsRow* current = ActiveRow();
  const int currentPos = FRecNo;
  const bool fine = Fine();
  // Views that can follow fine-grained changes hear of a reorder; otherwise the change is held as
  // a reset.
  if (fine)
    emit recordsAboutToBeReordered();
  else
    HoldChange();
  // The exact reverse of the previous index is reversed in place; any other order goes to Sort,
  // which also notices an order already in place.
  const bool reversed = order.ReverseOf(before);
  if (reversed)
    std::reverse(FView.begin(), FView.end());
  else
    order.Sort(FView);
  // Changes the stamp, so ActiveRow looks its row up again.
  ++FViewStamp;
  // Stay on the same record.
  int pos = FView.empty() ? -1 : 0;
  if (current && currentPos >= 0 && currentPos < int(FView.size()))
    pos = reversed ? int(FView.size()) - 1 - currentPos : std::max(RecordOfRow(current), 0);
  FRecNo = pos;
  FBof = FView.empty() || pos == 0;
  FEof = FView.empty();
  InvalidateCalc();
  if (fine) emit recordsReordered();
}

const TKdDsRow* TKdDataSet::RecordRow(int ARecord) const {
  if (!Active() || ARecord < 0 || ARecord >= int(FView.size())) return nullptr;
  return FView[size_t(ARecord)];
}

// In a sorted view the row is found by binary search, since the order is total. When that search
// misses, or the view is in row order, a linear search follows.
int TKdDataSet::RecordOfRow(const TKdDsRow* ARow) const {
  if (!ARow || !Active() || FView.empty()) return -1;
  auto* row = const_cast<TKdDsRow*>(ARow);
  const TViewOrder order(*this);
  if (order.Sorted()) {
    // The records are in the index order: found by halving.
    auto it =
        std::lower_bound(FView.begin(), FView.end(), row,
                         [&](const TKdDsRow* a, const TKdDsRow* b) { return order.Before(a, b); });
    if (it != FView.end() && *it == row) return int(it - FView.begin());
  }
  auto it = std::find(FView.begin(), FView.end(), row);
  return it == FView.end() ? -1 : int(it - FView.begin());
}

// upper_bound gives the place after every record that comes before the row or ties with it. Row
// order puts the row at the end.
int TKdDataSet::InsertPosition(TKdDsRow* ARow) const {
  const TViewOrder order(*this);
  if (!order.Sorted()) return int(FView.size());
  auto it =
      std::upper_bound(FView.begin(), FView.end(), ARow,
                       [&](const TKdDsRow* a, const TKdDsRow* b) { return order.Before(a, b); });
  return int(it - FView.begin());
}

// The cursor moves to the inserted record.
void TKdDataSet::InsertIntoView(TKdDsRow* ARow) {
  const int pos = InsertPosition(ARow);
  const bool fine = Fine();
  if (fine)
    emit recordAboutToBeInserted(pos);
  else
    HoldChange();
  FView.insert(FView.begin() + pos, ARow);
  RecordsChanged();
  FRecNo = pos;
  if (fine) emit recordInserted();
}

// The cursor is not moved; callers set it.
void TKdDataSet::RemoveFromView(int APos) {
  const bool fine = Fine();
  if (fine)
    emit recordAboutToBeRemoved(APos);
  else
    HoldChange();
  FView.erase(FView.begin() + APos);
  RecordsChanged();
  if (fine) emit recordRemoved();
}

// Resets nest. HoldChange announces only the first, and recordsReset follows only once the depth
// is back at zero and Notifying() allows it.
void TKdDataSet::BeginReset() {
  ++FResetDepth;
  HoldChange();
}

void TKdDataSet::EndReset() {
  --FResetDepth;
  CloseReset();
}

void TKdDataSet::HoldChange() {
  if (FResetOpen) return;
  FResetOpen = true;
  emit recordsAboutToBeReset();
}

// While notifications are held back, the reset stays open; EnableControls tries again to close it.
void TKdDataSet::CloseReset() {
  if (!FResetOpen || FResetDepth > 0 || !Notifying()) return;
  FResetOpen = false;
  emit recordsReset();
}

void TKdDataSet::NotifyChanged(int APos) {
  // The stamp counts every change, whether or not it is announced.
  ++FRecordsStamp;
  if (Fine())
    emit recordChanged(APos);
  else
    HoldChange();
}

void TKdDataSet::DisableControls() { ++FDisableCount; }

void TKdDataSet::EnableControls() {
  // Extra calls are ignored, so the count never goes below zero.
  if (FDisableCount == 0) return;
  --FDisableCount;
  CloseReset();
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TKdDataSet::SetCursor(int APos) {
  // Clamped to the view: with 5 records, 7 gives 4 and -1 gives 0; with none, -1.
  FRecNo = FView.empty() ? -1 : std::clamp(APos, 0, int(FView.size()) - 1);
  InvalidateCalc();
}

// Each navigation posts a pending edit first; a failing Post stops the move.
void TKdDataSet::First() {
  CheckActive();
  CheckBrowseMode();
  SetCursor(0);
  FBof = true;
  FEof = FView.empty();
}

void TKdDataSet::Last() {
  CheckActive();
  CheckBrowseMode();
  SetCursor(int(FView.size()) - 1);
  // Eof is set even on a record; Bof only when there are none.
  FEof = true;
  FBof = FView.empty();
}

void TKdDataSet::Next() {
  CheckActive();
  CheckBrowseMode();
  if (FRecNo + 1 < int(FView.size())) {
    SetCursor(FRecNo + 1);
    FBof = FEof = false;
  } else {
    // At the last record the cursor stays and only Eof is set.
    FEof = true;
  }
}

void TKdDataSet::Prior() {
  CheckActive();
  CheckBrowseMode();
  if (FRecNo > 0) {
    SetCursor(FRecNo - 1);
    FBof = FEof = false;
  } else {
    FBof = true;
  }
}

void TKdDataSet::SetRecNo(int AValue) {
  CheckActive();
  CheckBrowseMode();
  // One-based: SetRecNo(1) goes to record 0.
  SetCursor(AValue - 1);
  FBof = FRecNo <= 0;
  FEof = FView.empty();
}

// ---------------------------------------------------------------------------------------------
// Editing

void TKdDataSet::Append() {
  CheckActive();
  CheckBrowseMode();
  // The new row is outside the table until Post adds it.
  FEditRow = FTable->NewRow(true);
  FEditPos = -1;
  FState = dsInsert;
  InvalidateCalc();
}

// A row's shown values copied into another row's writable version (NULLs included).
static void CopyValues(const TKdDsRow* AFrom, TKdDsRow* ATo, int AColumns) {
  // A present value of zero length is given a non-null pointer, so SetData keeps it apart from
  // NULL, which is passed as a null pointer.
  for (int i = 0; i < AColumns; ++i) {
    const void* buf = nullptr;
    quint32 len = 0;
    static const char kEmpty = 0;
    if (AFrom->GetData(i, rvDefault, buf, len))
      ATo->SetData(i, buf ? buf : &kEmpty, len);
    else
      ATo->SetData(i, nullptr, 0);
  }
}

// Whether two rows show the same values (NULLs included), byte for byte.
static bool SameValues(const TKdDsRow* A, const TKdDsRow* B, int AColumns) {
  for (int i = 0; i < AColumns; ++i) {
    const void* a = nullptr;
    const void* b = nullptr;
    quint32 la = 0, lb = 0;
    const bool hasA = A->GetData(i, rvDefault, a, la);
    if (hasA != B->GetData(i, rvDefault, b, lb)) return false;
    // Values are compared byte for byte, and present against NULL counts as different.
    if (hasA && (la != lb || (la > 0 && std::memcmp(a, b, la) != 0))) return false;
  }
  return true;
}

void TKdDataSet::Edit() {
  CheckActive();
  // A second Edit, or an Edit during an insert, does nothing.
  if (FState == dsEdit || FState == dsInsert) return;
  if (FView.empty()) Error(QStringLiteral("Cannot perform this operation on an empty dataset"));
  // The edit is kept apart from the table until it is posted, so that nothing done to the table
  // meanwhile (a merge of the change log) takes it in.
  FEditRow = FTable->NewRow(false);
  CopyValues(FView[size_t(FRecNo)], FEditRow, FTable->Columns()->Count());
  FEditPos = FRecNo;
  FState = dsEdit;
  InvalidateCalc();
}

void TKdDataSet::CheckRequiredFields() {
  // Only the first missing required field is reported.
  if (!FCheckRequired) return;
  for (const auto& f : FFields)
    if (!f->Calculated() && f->FRequired && FEditRow->IsNull(f->FColumn))
      Error(QStringLiteral("Field '%1' must have a value").arg(f->FFieldName));
}

void TKdDataSet::Post() {
  CheckActive();
  if (FState != dsInsert && FState != dsEdit)
    Error(QStringLiteral("Dataset not in edit or insert mode"));
  // A missing required field throws here, and the insert or edit stays pending.
  CheckRequiredFields();
  TKdDsRow* row = FEditRow;
  if (FState == dsInsert) {
    // The table takes ownership of the inserted row; it appears in the view only if the filter
    // accepts it, and InsertIntoView moves the cursor to it.
    FTable->AddRow(row);
    FEditRow = nullptr;
    FState = dsBrowse;
    if (Accepts(row)) InsertIntoView(row);
  } else {
    TKdDsRow* edited = row;
    row = FView[size_t(FEditPos)];
    // The values are copied inside an edit of the table's row, which is cancelled when the copy
    // throws.
    row->BeginEdit();
    try {
      CopyValues(edited, row, FTable->Columns()->Count());
    } catch (...) {
      row->CancelEdit();
      throw;
    }
    row->EndEdit();
    delete edited;
    FEditRow = nullptr;
    FState = dsBrowse;
    const int old = FEditPos;
    FEditPos = -1;
    // Where the record belongs among the others now.
    const bool keep = Accepts(row);
    // The row is taken out so that its new place is found among the others, then put back for the
    // signals below. Example: keys A, B, C with B changed to sort after C: without B, the new
    // place is 2, not 1, so B is removed and inserted, giving A, C, B with the cursor on B.
    FView.erase(FView.begin() + old);
    RecordsChanged();
    const int pos = keep ? InsertPosition(row) : -1;
    FView.insert(FView.begin() + old, row);
    RecordsChanged();
    // When the place is unchanged, views hear of a changed record only.
    if (pos == old) {
      NotifyChanged(old);
    } else {
      RemoveFromView(old);
      if (keep) InsertIntoView(row);
    }
    // A record the filter no longer accepts leaves the view, and the cursor stays at its old
    // position, clamped.
    if (!keep) SetCursor(old);
  }
  FBof = FEof = false;
  if (FView.empty()) FBof = FEof = true;
  InvalidateCalc();
  AfterPost(this);
}

void TKdDataSet::Cancel() {
  if (FState != dsInsert && FState != dsEdit) return;
  // Settled before the views hear of it: a view reads the record at once.
  const bool edit = FState == dsEdit;
  const int pos = FEditPos;
  delete std::exchange(FEditRow, nullptr);
  FEditPos = -1;
  FState = dsBrowse;
  InvalidateCalc();
  // An insert was never in the view and is announced to no one; an edited record is announced so
  // views show its stored values again.
  if (edit) NotifyChanged(pos);
}

void TKdDataSet::Delete() {
  CheckActive();
  // Deleting during an insert only drops the pending row.
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  // A pending edit is cancelled, not posted, before its record is deleted.
  if (FState == dsEdit) Cancel();
  if (FView.empty()) Error(QStringLiteral("Cannot perform this operation on an empty dataset"));
  const int pos = FRecNo;
  TKdDsRow* row = FView[size_t(pos)];
  RemoveFromView(pos);
  FTable->DeleteRow(row);
  // The cursor keeps its position, clamped: deleting the last of 5 records, at position 4, leaves
  // it at 3.
  SetCursor(pos);
  FBof = FRecNo <= 0;
  FEof = FView.empty();
  AfterDelete(this);
}

void TKdDataSet::CheckBrowseMode() {
  CheckActive();
  // Post may throw for a missing required field, which stops the caller's operation.
  if (FState == dsInsert || FState == dsEdit) Post();
}

bool TKdDataSet::EditChanged() const {
  // An insert always counts as changed; an edit counts as changed only when its values differ from
  // the record's stored ones, byte for byte.
  if (FState == dsInsert) return true;
  if (FState != dsEdit) return false;
  if (FEditPos < 0 || size_t(FEditPos) >= FView.size()) return true;
  return !SameValues(FEditRow, FView[size_t(FEditPos)], FTable->Columns()->Count());
}

int TKdDataSet::ChangeCount() const { return FTable ? FTable->ChangeCount() : 0; }

void TKdDataSet::MergeChangeLog() {
  // The table's log of changes is accepted, so ChangeCount reports the changes made since.
  if (FTable) FTable->AcceptChanges();
}
