// The data set's fields, cursor, editing, indexes and filter. Loading and saving live with the
// storages (storage/uKdCompDataSet.cpp).
#include "KdCompDataSet.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <limits>
#include <type_traits>
#include <cmath>
#include <cstring>

#include "uKdDsManager.h"
#include "uKdXMLStorage.h"

// The message is kept as the QString and, converted to std::string, as the runtime_error's what().
EKdDataSetError::EKdDataSetError(const QString& AMessage)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage) {}

// ---------------------------------------------------------------------------------------------
// Field types

TKdDataType KdField_DataTypeOf(TKdFieldType AType) {
  // ftInteger and ftAutoInc share dtInt32: auto-increment is a column attribute that CreateTable
  // sets, not a storage type. ftUnknown falls out to dtUnknown, which AddField rejects.
  switch (AType) {
    case ftString: return dtAnsiString;
    case ftWideString: return dtWideString;
    case ftShortint: return dtSByte;
    case ftSmallint: return dtInt16;
    case ftInteger:
    case ftAutoInc: return dtInt32;
    case ftLargeint: return dtInt64;
    case ftByte: return dtByte;
    case ftWord: return dtUInt16;
    case ftLongWord: return dtUInt32;
    case ftBoolean: return dtBoolean;
    case ftSingle: return dtSingle;
    case ftFloat: return dtDouble;
    case ftExtended: return dtExtended;
    case ftCurrency: return dtCurrency;
    case ftBCD: return dtBCD;
    case ftFMTBcd: return dtFmtBCD;
    case ftDate: return dtDate;
    case ftTime: return dtTime;
    case ftDateTime: return dtDateTime;
    case ftTimeStamp: return dtDateTimeStamp;
    case ftInterval: return dtTimeIntervalFull;
    case ftBytes: return dtByteString;
    case ftBlob: return dtBlob;
    case ftMemo: return dtMemo;
    case ftWideMemo: return dtWideMemo;
    case ftGuid: return dtGUID;
    case ftUnknown: break;
  }
  return dtUnknown;
}

TKdFieldType KdField_TypeOfData(TKdDataType AType, bool AAutoIncrement) {
  // Many storage types share one field type. dtUInt64 becomes ftLargeint, which KdField_DataTypeOf
  // would map back to dtInt64; BindFields therefore gives each dynamic field the column's own data
  // type beside this field type.
  switch (AType) {
    case dtBoolean: return ftBoolean;
    case dtSByte: return ftShortint;
    case dtInt16: return ftSmallint;
    case dtInt32: return AAutoIncrement ? ftAutoInc : ftInteger;
    case dtInt64:
    case dtUInt64: return ftLargeint;
    case dtByte: return ftByte;
    case dtUInt16: return ftWord;
    case dtUInt32: return ftLongWord;
    case dtSingle: return ftSingle;
    case dtDouble: return ftFloat;
    case dtExtended: return ftExtended;
    case dtCurrency: return ftCurrency;
    case dtBCD: return ftBCD;
    case dtFmtBCD: return ftFMTBcd;
    case dtDateTime: return ftDateTime;
    case dtTime: return ftTime;
    case dtDate: return ftDate;
    case dtDateTimeStamp: return ftTimeStamp;
    case dtTimeIntervalFull:
    case dtTimeIntervalYM:
    case dtTimeIntervalDS: return ftInterval;
    case dtAnsiString: return ftString;
    case dtWideString: return ftWideString;
    case dtByteString: return ftBytes;
    case dtBlob:
    case dtHBlob:
    case dtHBFile: return ftBlob;
    case dtMemo:
    case dtHMemo: return ftMemo;
    case dtWideMemo:
    case dtXML:
    case dtWideHMemo: return ftWideMemo;
    case dtGUID: return ftGuid;
    // BindFields skips columns whose type lands here.
    default: return ftUnknown;
  }
}

// ---------------------------------------------------------------------------------------------
// TKdField

TKdField::TKdField(TKdDataSet* ADataSet, const QString& AName, TKdFieldType AType, TKdDataType ADsType, int ASize,
                   TKdFieldKind AKind)
    : FDataSet(ADataSet), FFieldName(AName), FDataType(AType), FDsDataType(ADsType), FFieldKind(AKind), FSize(ASize) {}

// A linear search over the data set's fields, compared by address; -1 when the field is not among
// them.
int TKdField::Index() const {
  for (int i = 0; i < FDataSet->FieldCount(); ++i)
    if (FDataSet->Field(i) == this) return i;
  return -1;
}

// Strings get room for a terminator: ftString of size 20 needs 21 bytes, ftWideString of size 20
// needs (20+1)*2 = 42. Other types take their storage type's fixed size, and types without a
// positive fixed size report 0.
int TKdField::DataSize() const {
  switch (FDataType) {
    case ftString: return FSize + 1;
    case ftWideString: return (FSize + 1) * 2;
    default: {
      const int fixed = KdDataType_FixedSize(FDsDataType);
      return fixed > 0 ? fixed : 0;
    }
  }
}

// Field access goes through the data set, which picks the row: a record context, the pending edit
// row, or the cursor's record (see ActiveRow).
QVariant TKdField::Value() const { return FDataSet->FieldValue(*this); }

QString TKdField::AsString() const { return FDataSet->FieldText(*this, Value()); }

void TKdField::SetValue(const QVariant& AValue) { FDataSet->SetFieldValue(*this, AValue); }

// ---------------------------------------------------------------------------------------------
// Record contexts and ordering

// A record whose fields are being read: its row and its calculated values.
struct TKdDataSet::TContext {
  // The row being read; null means no record.
  TKdDsRow* Row = nullptr;
  // Values of calculated fields, indexed by each field's FCalcIndex.
  std::vector<QVariant> Calc;
  bool CalcValid = false;
  // Set while OnCalcFields runs, so that the handler's own reads of calculated fields do not start
  // another computation.
  bool Computing = false;
};

namespace {

template <class T>
T Load(const void* AData) {
  // Copied with memcpy because the row buffers need not be aligned for T.
  T v;
  std::memcpy(&v, AData, sizeof(T));
  return v;
}

template <class T>
int Cmp(T A, T B) {
  if constexpr (std::is_floating_point_v<T>) {
    // A NaN (from a damaged file, say) is placed after every number: sorting needs a true order,
    // and one that a NaN could break may even read outside the records.
    const bool nanA = A != A, nanB = B != B;
    // For example, Cmp(NaN, 1.0) is 1, Cmp(1.0, NaN) is -1, and two NaNs compare equal.
    if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? 1 : -1);
  }
  return A < B ? -1 : (B < A ? 1 : 0);
}

// Orders two present values of one data type.
int CompareData(TKdDataType AType, const void* A, quint32 ALenA, const void* B, quint32 ALenB) {
  switch (AType) {
    // Booleans are stored in 16 bits and any non-zero value is true, so stored 1 and -1 compare
    // equal.
    case dtBoolean: return Cmp(Load<qint16>(A) != 0, Load<qint16>(B) != 0);
    case dtSByte: return Cmp(Load<qint8>(A), Load<qint8>(B));
    case dtInt16: return Cmp(Load<qint16>(A), Load<qint16>(B));
    case dtInt32:
    case dtTime:
    // Times and dates are stored as 32-bit integers and ordered as such.
    case dtDate: return Cmp(Load<qint32>(A), Load<qint32>(B));
    case dtInt64:
    case dtCurrency: return Cmp(Load<qint64>(A), Load<qint64>(B));
    case dtByte: return Cmp(Load<quint8>(A), Load<quint8>(B));
    case dtUInt16: return Cmp(Load<quint16>(A), Load<quint16>(B));
    case dtUInt32: return Cmp(Load<quint32>(A), Load<quint32>(B));
    case dtUInt64: return Cmp(Load<quint64>(A), Load<quint64>(B));
    case dtSingle: return Cmp(Load<float>(A), Load<float>(B));
    case dtDouble:
    case dtDateTime: return Cmp(Load<double>(A), Load<double>(B));
    case dtExtended: {
      long double a = 0, b = 0;
      // Only the 10 stored bytes are copied; the rest of each zero-initialised long double stays
      // zero.
      std::memcpy(&a, A, 10);
      std::memcpy(&b, B, 10);
      return Cmp(a, b);
    }
    case dtWideString:
    case dtWideMemo:
    case dtXML:
    case dtWideHMemo: {
      // Here the lengths count 16-bit units. Text is ordered by code unit and then by length: "ab"
      // against "abc" matches for 2 units, then Cmp(2, 3) gives -1.
      for (quint32 i = 0; i < std::min(ALenA, ALenB); ++i) {
        const int c = Cmp(Load<char16_t>(static_cast<const char*>(A) + 2 * i),
                          Load<char16_t>(static_cast<const char*>(B) + 2 * i));
        if (c) return c;
      }
      return Cmp(ALenA, ALenB);
    }
    // Fixed-size types compare bytewise over their fixed size; variable ones compare over the
    // shorter length and then by length. For example, bytes "ab" (2) against "abc" (3): memcmp
    // over 2 bytes is 0, then Cmp(2, 3) gives -1.
    default: {
      const quint32 fixed = quint32(std::max(KdDataType_FixedSize(AType), 0));
      const quint32 la = KdDataType_IsVariable(AType) ? ALenA : fixed;
      const quint32 lb = KdDataType_IsVariable(AType) ? ALenB : fixed;
      const int c = std::memcmp(A, B, std::min(la, lb));
      return c ? (c < 0 ? -1 : 1) : Cmp(la, lb);
    }
  }
}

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
  // Exactly the types that CompareData orders through Cmp on one loaded number, with the same
  // stored and compared types, so the fast path orders records as the general one does; dtExtended
  // and the text and byte types are left to the general path.
  switch (AType) {
    case dtBoolean: AWork(TFixedType<qint16, bool>()); return true;
    case dtSByte: AWork(TFixedType<qint8, qint8>()); return true;
    case dtInt16: AWork(TFixedType<qint16, qint16>()); return true;
    case dtInt32:
    case dtTime:
    case dtDate: AWork(TFixedType<qint32, qint32>()); return true;
    case dtInt64:
    case dtCurrency: AWork(TFixedType<qint64, qint64>()); return true;
    case dtByte: AWork(TFixedType<quint8, quint8>()); return true;
    case dtUInt16: AWork(TFixedType<quint16, quint16>()); return true;
    case dtUInt32: AWork(TFixedType<quint32, quint32>()); return true;
    case dtUInt64: AWork(TFixedType<quint64, quint64>()); return true;
    case dtSingle: AWork(TFixedType<float, float>()); return true;
    case dtDouble:
    case dtDateTime: AWork(TFixedType<double, double>()); return true;
    default: return false;
  }
}

// A row's place in an order on one such column: its value (when present) and its RowID.
template <class TKey>
struct TFixedEntry {
  // Meaningful only when Present.
  TKey Value;
  bool Present;
  quint32 RowID;
  // Kept so that sorted entries can be written back into the view as rows.
  TKdDsRow* Row;
};

// The comparison TViewOrder makes, for one segment (inline: it runs for every row, and more
// often while sorting).
template <class TKey>
[[gnu::always_inline]] inline int CompareEntries(const TFixedEntry<TKey>& A, const TFixedEntry<TKey>& B) {
  // NULL comes before any value, then values are compared, and last the RowID, so rows with equal
  // values keep a fixed order by RowID; this is the same rule as TViewOrder::Compare's general
  // path.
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
  // Without an index name, or with no matching definition, there are no segments and the view
  // keeps the table's order.
  TViewOrder(const TKdDataSet& ADataSet) {
    const TKdIndexDef* def = nullptr;
    for (const TKdIndexDef& d : ADataSet.FIndexDefs)
      if (!ADataSet.FIndexName.isEmpty() && KdStd_SameText(d.Name, ADataSet.FIndexName)) def = &d;
    if (!def) return;
    FDescending = def->Options & ixDescending;
    // Field names are split on ';', empty parts skipped and trimmed: "Time; Id" gives two
    // segments. An unknown name makes FieldByName throw, and a calculated or unbound field throws
    // here, so constructing the order fails before RebuildView touches the view.
    for (const QString& name : def->Fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const TKdField* f = ADataSet.FieldByName(name.trimmed());
      if (f->Calculated() || f->FColumn < 0) ADataSet.Error(QStringLiteral("Field '%1' cannot be indexed").arg(f->FieldName()));
      FSegments.push_back({f->FColumn, f->DsDataType()});
    }
    // One column of plain numbers (the usual time order): values read straight from the row
    // buffers through the table's layout.
    if (FSegments.size() != 1 || !ADataSet.FTable) return;
    const TKdDsRowLayout& layout = ADataSet.FTable->Layout();
    const TSegment& s = FSegments[0];
    // The layout slot must exist and hold the same data type as the field, otherwise the general
    // path is used.
    if (size_t(s.Column) >= layout.Slots.size() || layout.Slots[size_t(s.Column)].DataType != s.Type) return;
    // The lambda receives a TFixedType and picks the matching instantiations; FFixedLayout is only
    // set when WithFixedType accepted the type, so whenever it is set both member pointers are set
    // too.
    if (WithFixedType(s.Type, [&](auto AType) {
          FCompareFixed = &TViewOrder::CompareFixed<decltype(AType)>;
          FCollectFixed = &TViewOrder::CollectFixed<decltype(AType)>;
        }))
      FFixedLayout = &layout;
  }
  bool Sorted() const { return !FSegments.empty(); }
  // Ascending comparison.
  int Compare(const TKdDsRow* A, const TKdDsRow* B) const {
    // In the general path each segment is compared in turn: an absent value (GetData false) comes
    // before a present one, present values go through CompareData, and full ties fall to the
    // RowID.
    if (FFixedLayout) return (this->*FCompareFixed)(A, B);
    for (const TSegment& s : FSegments) {
      const void *pa = nullptr, *pb = nullptr;
      quint32 la = 0, lb = 0;
      const bool ha = A->GetData(s.Column, rvDefault, pa, la);
      const bool hb = B->GetData(s.Column, rvDefault, pb, lb);
      if (ha != hb) return ha ? 1 : -1;
      if (ha) {
        const int c = CompareData(s.Type, pa, la, pb, lb);
        if (c) return c;
      }
    }
    return Cmp(A->RowID(), B->RowID());
  }
  // Whether A comes before B in this order.
  bool Before(const TKdDsRow* A, const TKdDsRow* B) const {
    const int c = Compare(A, B);
    // A descending index flips the whole result, including the NULL placement and the RowID
    // tie-break, so NULLs come last there.
    return FDescending ? c > 0 : c < 0;
  }
  bool Descending() const { return FDescending; }

  // The table's rows that the data set accepts, in this order.
  void Collect(const TKdDataSet& ADataSet, std::deque<TKdDsRow*>& AView) const {
    // With the fast layout the work goes to CollectFixed, which reads each row's value once.
    if (FFixedLayout) return (this->*FCollectFixed)(ADataSet, AView);
    const TKdDsTableRowList* rows = ADataSet.FTable->Rows();
    // Rows are mostly kept in the order they came in: note while collecting them whether they
    // are in ascending order already.
    bool ascending = true;
    for (int i = 0, n = rows->Count(); i < n; ++i) {
      TKdDsRow* row = rows->Row(i);
      if (!ADataSet.Accepts(row)) continue;
      // Each accepted row is compared only with the one before it: rows with times 1, 2, 2, 3 need
      // no sort, but a single step backwards anywhere forces the full sort.
      if (ascending && Sorted() && !AView.empty() && Compare(row, AView.back()) < 0) ascending = false;
      AView.push_back(row);
    }
    if (!Sorted()) return;
    if (ascending) {
      if (FDescending) std::reverse(AView.begin(), AView.end());
    } else {
      // std::sort needs a strict order; the RowID tie-break gives every pair of rows with
      // different RowIDs a fixed relation.
      std::sort(AView.begin(), AView.end(), [&](const TKdDsRow* a, const TKdDsRow* b) { return Before(a, b); });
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
    // The const_cast only lets the entry carry the row pointer that the view is rebuilt from.
    auto* row = const_cast<TKdDsRow*>(ARow);
    // The version and the presence exactly as GetData finds them.
    const unsigned char* buf = ARow->ReadBuffer(rvDefault);
    const void* data = nullptr;
    quint32 bytes = 0;
    // No buffer, or a slot the layout reports as empty, counts as NULL.
    if (!buf || !FFixedLayout->Get(buf, FSegments[0].Column, data, bytes)) return {TKey(), false, ARow->RowID(), row};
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
    // Only compared once the view holds a row, so its initial value is never used.
    TEntry last{};
    for (int i = 0, n = rows->Count(); i < n; ++i) {
      TKdDsRow* row = rows->Row(i);
      if (!ADataSet.Accepts(row)) continue;
      const TEntry entry = FixedEntry<TType>(row);
      if (ascending && !AView.empty() && CompareEntries(entry, last) < 0) ascending = false;
      AView.push_back(row);
      last = entry;
    }
    // A descending index over rows already in ascending order is just reversed, with no
    // comparisons.
    if (ascending) {
      if (FDescending) std::reverse(AView.begin(), AView.end());
      return;
    }
    // Sorted with their values beside them.
    std::vector<TEntry> entries;
    // Values are read once per row into the entries and the entries are sorted, so no comparison
    // has to read a row buffer again.
    entries.reserve(AView.size());
    for (TKdDsRow* row : AView) entries.push_back(FixedEntry<TType>(row));
    // Sorting by CompareEntries > 0 gives the reverse of the ascending order, which is what Before
    // gives for a descending index.
    if (FDescending)
      std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return CompareEntries(a, b) > 0; });
    else
      std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return CompareEntries(a, b) < 0; });
    // The sorted rows are written back over the view in their new order.
    for (size_t i = 0; i < entries.size(); ++i) AView[i] = entries[i].Row;
  }

  std::vector<TSegment> FSegments;
  bool FDescending = false;
  // Set with the two functions below when the order is one column of plain numbers.
  const TKdDsRowLayout* FFixedLayout = nullptr;
  int (TViewOrder::*FCompareFixed)(const TKdDsRow*, const TKdDsRow*) const = nullptr;
  void (TViewOrder::*FCollectFixed)(const TKdDataSet&, std::deque<TKdDsRow*>&) const = nullptr;
};

// ---------------------------------------------------------------------------------------------
// TKdDataSet: construction, fields, indexes

struct TKdDataSet::TTextCache {
  // The locale is copied with group separators turned off, so 1234.5 is shown as "1234.5" and not
  // as "1,234.5".
  explicit TTextCache(const QLocale& ALocale)
      : Locale(ALocale), TimeFormat(WithoutTimeZone(ALocale.timeFormat(QLocale::LongFormat))) {
    Locale.setNumberOptions(Locale.numberOptions() | QLocale::OmitGroupSeparator);
  }
  QLocale Locale;
  QString TimeFormat;
  // The lowest value never equals a real Julian day, so the first date always fills DayText.
  qint64 Day = std::numeric_limits<qint64>::min();
  QString DayText;
  // 86400 slots, one per second of the day, formatted the first time each is needed.
  std::vector<QString> Times;  // by second of the day, for whole seconds
};

// Every data set registers the XML storage when it is constructed.
TKdDataSet::TKdDataSet(QObject* AParent)
    : QObject(AParent), FManager(std::make_unique<TKdDsManager>()), FCursorContext(std::make_unique<TContext>()) {
  KdXMLStorage_Register();
  FManager->SetUpdatesRegistry(true);
}

TKdDataSet::~TKdDataSet() {
  // The edit row is owned by the data set until Post hands an insert to the table, so a pending
  // one is deleted here.
  delete FEditRow;  // a pending insert or edit
  FEditRow = nullptr;
}

// Always throws; the message is prefixed with the object name when there is one, for example
// "Orders: Field 'Id' not found".
void TKdDataSet::Error(const QString& AText) const {
  const QString name = objectName();
  throw EKdDataSetError(name.isEmpty() ? AText : name + QStringLiteral(": ") + AText);
}

void TKdDataSet::CheckActive() const {
  if (!Active()) Error(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Fields can only be added while the data set is closed. An empty name, or one that FindField
// already finds (compared without case), is rejected. Calculated fields are numbered 0, 1, 2... in
// FCalcIndex, which indexes the Calc vectors.
TKdField* TKdDataSet::AddField(const QString& AName, TKdFieldType AType, int ASize, TKdFieldKind AKind) {
  if (Active()) Error(QStringLiteral("Cannot perform this operation on an open dataset"));
  if (AName.isEmpty() || FindField(AName)) Error(QStringLiteral("Duplicate field name '%1'").arg(AName));
  const TKdDataType dsType = KdField_DataTypeOf(AType);
  if (dsType == dtUnknown) Error(QStringLiteral("Field '%1' has no data type").arg(AName));
  BeginReset();
  FFields.push_back(std::unique_ptr<TKdField>(new TKdField(this, AName, AType, dsType, ASize, AKind)));
  if (AKind == fkCalculated) FFields.back()->FCalcIndex = FCalcCount++;
  EndReset();
  return FFields.back().get();
}

// Two passes: an exact match first, then a case-insensitive one, so "id" finds a field named "ID".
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

void TKdDataSet::ClearFields() {
  if (Active()) Error(QStringLiteral("Cannot perform this operation on an open dataset"));
  BeginReset();
  // FCalcCount goes back to zero so that new calculated fields are numbered from 0 again.
  FFields.clear();
  FCalcCount = 0;
  EndReset();
}

// Index names are unique under KdStd_SameText; the field list is not checked until a TViewOrder is
// built from it.
void TKdDataSet::AddIndex(const QString& AName, const QString& AFields, int AOptions) {
  for (const TKdIndexDef& d : FIndexDefs)
    if (KdStd_SameText(d.Name, AName)) Error(QStringLiteral("Duplicate index name '%1'").arg(AName));
  FIndexDefs.push_back({AName, AFields, AOptions});
}

void TKdDataSet::SetIndexName(const QString& AName) {
  if (!AName.isEmpty() && std::none_of(FIndexDefs.begin(), FIndexDefs.end(),
                                       [&](const TKdIndexDef& d) { return KdStd_SameText(d.Name, AName); }))
    Error(QStringLiteral("Index '%1' not found").arg(AName));
  // A pending insert or edit is posted before the records are ordered anew.
  if (Active()) CheckBrowseMode();
  const QString previous = FIndexName;
  FIndexName = AName;
  if (!Active()) return;
  // If the new index cannot order the records, the previous name is restored and the view rebuilt
  // with it before the error goes on to the caller.
  try {
    RebuildView();
  } catch (...) {
    // An index on a field that cannot order the records: keep the order there was.
    FIndexName = previous;
    RebuildView();
    throw;
  }
}

void TKdDataSet::SetFiltered(bool AValue) {
  if (AValue == FFiltered) return;
  if (Active()) CheckBrowseMode();
  // A pending edit is posted before the records are collected again under the new filter setting.
  FFiltered = AValue;
  if (Active()) RebuildView();
}

void TKdDataSet::Refresh() {
  CheckActive();
  CheckBrowseMode();
  RebuildView();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TKdDataSet::Open() {
  if (Active()) return;
  // Without a storage and with loading at open set, the data set is loaded from its file instead,
  // and DoOpen is not called from here.
  if (!FStorage && LoadFromFileAtOpen()) {
    LoadFromStorageFile(FResourceOptions.ResolveFileName(QString()), nullptr, FResourceOptions.DefaultStoreFormat());
    return;
  }
  DoOpen();
}

// Controls stay disabled throughout, so views hear of the whole opening as one reset once
// EnableControls closes it.
void TKdDataSet::DoOpen() {
  DisableControls();
  try {
    if (FStorage)
      ReadFromStorage();
    else if (!FTable)
      CreateTable();
    // If reading, creating or binding fails, the fields are unbound again (which removes dynamic
    // fields) and the error goes on.
    BindFields();
  } catch (...) {
    UnbindFields();
    EnableControls();
    throw;
  }
  BeginReset();
  // The state is browse before the view is built and goes back to inactive if building fails, so a
  // failed open leaves the data set closed with its fields unbound.
  FState = dsBrowse;
  try {
    RebuildView();
  } catch (...) {
    FState = dsInactive;
    FView.clear();
    UnbindFields();
    EndReset();
    EnableControls();
    throw;
  }
  EndReset();
  EnableControls();
  // The cursor goes to the first record only after the reset has ended, and AfterOpen runs last.
  First();
  AfterOpen(this);
}

void TKdDataSet::Close() {
  if (!Active()) return;
  BeforeClose(this);
  // A pending insert or edit is cancelled, not posted, on close.
  if (FState == dsInsert || FState == dsEdit) Cancel();
  if (SaveToFileAtClose())
    SaveToStorageFile(FResourceOptions.ResolveFileName(QString()), nullptr, FResourceOptions.DefaultStoreFormat());
  BeginReset();
  FState = dsInactive;
  FView.clear();
  FRecNo = -1;
  FBof = FEof = true;
  InvalidateCalc();
  UnbindFields();
  EndReset();
}

void TKdDataSet::CreateDataSet() {
  // Dropping the tables makes DoOpen create a new, empty table from the field definitions when no
  // storage is set.
  Close();
  DropTables();
  DoOpen();
}

void TKdDataSet::DropTables() {
  // FTable is cleared first; the table itself is owned by the manager's list, which is then
  // emptied.
  FTable = nullptr;
  FManager->Relations()->Clear();
  FManager->Tables()->Clear();
}

void TKdDataSet::CreateTable() {
  // At least one data field is needed: calculated fields have no column.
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
  // Columns follow the field order with calculated fields left out, so a column's index can differ
  // from its field's index; BindFields matches fields to columns by name.
  for (const auto& f : FFields) {
    if (f->Calculated()) continue;
    TKdDsColumn* c = table->Columns()->AddColumn(f->FFieldName, f->FDsDataType);
    // Field types carry no precision of their own.
    if (f->FDsDataType == dtSingle || f->FDsDataType == dtDouble || f->FDsDataType == dtExtended) {
      c->SetPrecision(0);
      c->SetScale(0);
    }
    // A size is set only for string and byte fields with a positive size.
    if (f->FDataType == ftString || f->FDataType == ftWideString || f->FDataType == ftBytes)
      if (f->FSize > 0) c->SetSize(quint32(f->FSize));
    TKdDataAttributes attrs{caSearchable, caAllowNull};
    if (f->FDataType == ftAutoInc) {
      attrs.Include(caAutoInc);
      c->SetAutoIncrement(true);
    }
    c->SetAttributes(attrs);
    // Source IDs are 1, 2, 3... in column order.
    c->SetSourceID(++number);
  }
  FTable = table;
}

void TKdDataSet::RowsRejected(const TKdDsTable* ATable) {
  // Reached through the callback that BindFields installs; calls for another table, or while
  // closed, are ignored.
  if (!Active() || ATable != FTable) return;
  // Rows that the records listed may be gone and others back: the records are listed anew, and
  // an edit of a record, whose row may be gone, ends.
  BeginReset();
  // A pending edit's row may have gone, so its values are discarded and the data set returns to
  // browse; a pending insert is kept.
  if (FState == dsEdit) {
    delete std::exchange(FEditRow, nullptr);
    FEditPos = -1;
    FState = dsBrowse;
  }
  FView.clear();
  // Clearing FRecNo keeps RebuildView from taking the old cursor row, which may be gone, as the
  // record to stay on; the cursor lands on the first record, or on none.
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
  // The noted tops are taken out, so they serve this one binding only.
  const std::vector<TKdDsTable::TInt32Top> loadedTops = std::exchange(FLoadedInt32Tops, {});
  // With no field that is not dynamic, every column whose type has a field type and whose name is
  // not already used becomes a field; the column size is capped at the int maximum.
  if (std::none_of(FFields.begin(), FFields.end(), [](const auto& f) { return !f->FDynamic; })) {
    // No field definitions: the table's columns become the fields.
    BeginReset();
    for (int i = 0; i < columns->Count(); ++i) {
      const TKdDsColumn* c = columns->Column(i);
      const TKdFieldType type = KdField_TypeOfData(c->DataType(), c->AutoIncrement());
      if (type == ftUnknown || FindField(c->Name())) continue;
      auto* f = new TKdField(this, c->Name(), type, c->DataType(), int(std::min<quint32>(c->Size(), 0x7FFFFFFF)), fkData);
      f->FDynamic = true;
      if (c->Caption() != c->Name()) f->FDisplayLabel = c->Caption();
      FFields.push_back(std::unique_ptr<TKdField>(f));
    }
    EndReset();
  }
  // Every data field must then find a column of its name with exactly its data type, otherwise
  // Error throws, and DoOpen unbinds.
  for (const auto& f : FFields) {
    if (f->Calculated()) continue;
    const int index = columns->IndexOfName(f->FFieldName);
    if (index < 0) Error(QStringLiteral("Field '%1' not found").arg(f->FFieldName));
    TKdDsColumn* c = columns->Column(index);
    if (c->DataType() != f->FDsDataType)
      Error(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                .arg(f->FFieldName, KdEnum_GetName(TypeInfo_TKdDataType, f->FDsDataType).mid(2),
                     KdEnum_GetName(TypeInfo_TKdDataType, c->DataType()).mid(2)));
    // The counter is bumped past the rows already there, using the top noted at load time for this
    // column when there is one, else a scan with MaxInt32; for loaded ids 1 to 7 it is bumped with
    // 7. An empty column bumps nothing.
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
  // The cursor's calculated values get one slot per calculated field.
  FCursorContext->Calc.assign(size_t(FCalcCount), QVariant());
  FTable->SetMetadataCallback(MakeMetadataCallback());
  // The captured table lets RowsRejected ignore calls from a table the data set no longer uses.
  FTable->SetRowsRejectedCallback([this, table = FTable] { RowsRejected(table); });
}

void TKdDataSet::UnbindFields() {
  bool dynamic = false;
  for (const auto& f : FFields) {
    // Every field loses its column, and dynamic fields are removed; a reset is only signalled when
    // there were dynamic fields.
    f->FColumn = -1;
    dynamic = dynamic || f->FDynamic;
  }
  if (!dynamic) return;
  BeginReset();
  FFields.erase(std::remove_if(FFields.begin(), FFields.end(), [](const auto& f) { return f->FDynamic; }),
                FFields.end());
  EndReset();
}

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

TKdDataSet::TContext& TKdDataSet::ActiveContext() const { return FContext ? *FContext : *FCursorContext; }

TKdDsRow* TKdDataSet::ActiveRow() const {
  // A record context (per-record reads) comes first, then the pending edit row, then the cursor's
  // record; an out-of-range cursor gives null.
  if (FContext) return FContext->Row;
  if (FEditRow) return FEditRow;
  return FRecNo >= 0 && FRecNo < int(FView.size()) ? FView[size_t(FRecNo)] : nullptr;
}

void TKdDataSet::InvalidateCalc() { FCursorContext->CalcValid = false; }

void TKdDataSet::ComputeCalcFields(TContext& AContext) const {
  auto* self = const_cast<TKdDataSet*>(this);
  // The values are cleared and marked valid before the handler runs, so reads of calculated fields
  // from inside the handler return the values set so far.
  AContext.Calc.assign(size_t(FCalcCount), QVariant());
  AContext.CalcValid = true;
  if (!OnCalcFields || !ActiveRow()) return;
  const TKdDataSetState saved = FState;
  AContext.Computing = true;
  // dsCalcFields is the only state in which SetFieldValue writes calculated fields; the previous
  // state is restored even when the handler throws.
  self->FState = dsCalcFields;
  try {
    OnCalcFields(self);
  } catch (...) {
    self->FState = saved;
    AContext.Computing = false;
    throw;
  }
  self->FState = saved;
  AContext.Computing = false;
}

QVariant TKdDataSet::FieldValue(const TKdField& AField) const {
  if (!Active()) return QVariant();
  if (AField.Calculated()) {
    TContext& ctx = ActiveContext();
    // Calculated values are computed the first time a calculated field of the record is read and
    // reused until InvalidateCalc.
    if (!ctx.CalcValid && !ctx.Computing) ComputeCalcFields(ctx);
    return size_t(AField.FCalcIndex) < ctx.Calc.size() ? ctx.Calc[size_t(AField.FCalcIndex)] : QVariant();
  }
  TKdDsRow* row = ActiveRow();
  if (!row || AField.FColumn < 0) return QVariant();
  return row->GetValue(AField.FColumn);
}

void TKdDataSet::SetFieldValue(TKdField& AField, const QVariant& AValue) {
  CheckActive();
  // Calculated fields can only be written from OnCalcFields, into the context being computed.
  if (AField.Calculated()) {
    if (FState != dsCalcFields) Error(QStringLiteral("Field '%1' cannot be modified").arg(AField.FFieldName));
    ActiveContext().Calc[size_t(AField.FCalcIndex)] = AValue;
    return;
  }
  if (FState != dsInsert && FState != dsEdit) Error(QStringLiteral("Dataset not in edit or insert mode"));
  if (AField.FReadOnly) Error(QStringLiteral("Field '%1' cannot be modified").arg(AField.FFieldName));
  QVariant v = AValue;
  // QDateTime and QDate values are converted to the KxDateTime form before they are stored.
  if (v.typeId() == QMetaType::QDateTime) v = KxDateTime_FromQt(v.toDateTime());
  if (v.typeId() == QMetaType::QDate) v = KxDateTime_FromQDate(v.toDate());
  FEditRow->SetValue(AField.FColumn, v);
  // The calculated values may depend on the changed field, so they are computed again on the next
  // read.
  InvalidateCalc();
  // Only an edit has a position in the view; a pending insert does not.
  if (FState == dsEdit && FEditPos >= 0) {
    NotifyChanged(FEditPos);
  }
}

void TKdDataSet::SetLocale(const QLocale& AValue) {
  FLocale = AValue;
  // Dropping the cache makes the next FieldText build the formats for the new locale.
  FTextCache.reset();
}

QString TKdDataSet::FieldText(const TKdField& AField, const QVariant& AValue) const {
  if (AValue.isNull()) return QString();
  if (!FTextCache) FTextCache = std::make_unique<TTextCache>(FLocale);
  TTextCache& cache = *FTextCache;
  const QLocale& locale = cache.Locale;
  switch (AField.FDsDataType) {
    case dtBoolean: return AValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case dtSingle:
    case dtDouble:
    case dtExtended:
    // Up to 15 significant digits: 0.1 is shown as "0.1".
    case dtCurrency: return locale.toString(AValue.toDouble(), 'g', 15);
    case dtDateTime:
    case dtDate:
    case dtTime: {
      const TDateTime dt = AValue.toDouble();
      int h, n, s, ms;
      KxTime_Decode(dt, h, n, s, ms);
      QString time;
      if (AField.FDsDataType != dtDate) {
        // Whole-second times are cached by second of the day: 13:05:09 goes to slot (13*60+5)*60+9
        // = 47109. Times with milliseconds are formatted each time, and the milliseconds are
        // dropped.
        if (ms == 0) {
          if (cache.Times.empty()) cache.Times.resize(86400);
          QString& t = cache.Times[size_t((h * 60 + n) * 60 + s)];
          if (t.isNull()) t = locale.toString(QTime(h, n, s), cache.TimeFormat);
          time = t;
        } else {
          time = locale.toString(QTime(h, n, s), cache.TimeFormat);
        }
        if (AField.FDsDataType == dtTime) return time;
      }
      const QDate date = KxDateTime_ToQDate(dt);
      // Only the last day's text is kept, so runs of records on one date format it once.
      if (date.toJulianDay() != cache.Day) {
        cache.DayText = locale.toString(date, QLocale::ShortFormat);
        cache.Day = date.toJulianDay();
      }
      if (AField.FDsDataType == dtDate) return cache.DayText;
      return cache.DayText + QLatin1Char(' ') + time;
    }
    case dtAnsiString:
    case dtMemo:
    case dtHMemo: return QString::fromUtf8(AValue.toByteArray());
    default:
      // Byte arrays are shown as uppercase hex: bytes 0x0A, 0xFF give "0AFF".
      if (AValue.typeId() == QMetaType::QByteArray) return QString::fromLatin1(AValue.toByteArray().toHex().toUpper());
      return AValue.toString();
  }
}

QVariant TKdDataSet::ValueOfRecord(TKdDsRow* ARow, int AField) const {
  // A context of its own makes calculated fields be computed for this row into ctx.Calc, leaving
  // the cursor's cached values alone; the previous context is restored even on an error, so such
  // reads can nest.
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
  if (!Active() || ARecord < 0 || ARecord >= RecordCount() || AField < 0 || AField >= FieldCount()) return QVariant();
  // The record being edited shows its pending values.
  if (FState == dsEdit && ARecord == FEditPos) return ValueOfRecord(FEditRow, AField);
  return ValueOfRecord(FView[size_t(ARecord)], AField);
}

QString TKdDataSet::RecordText(int ARecord, int AField) const {
  if (AField < 0 || AField >= FieldCount()) return QString();
  return FieldText(*Field(AField), RecordValue(ARecord, AField));
}

// ---------------------------------------------------------------------------------------------
// The records

bool TKdDataSet::FilterAccepts(TKdDsRow* ARow) const {
  auto* self = const_cast<TKdDataSet*>(this);
  // The handler reads the record through this context in state dsFilter; accept starts as true,
  // and the previous context and state are restored even when the handler throws.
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
  // Taken before the view is cleared, so the cursor can find its record again afterwards.
  TKdDsRow* current = ActiveRow();
  FView.clear();
  try {
    if (FTable) {
      order.Collect(*this, FView);
    }
  } catch (...) {
    // A filter handler failed: no records rather than some, and the reset still ends.
    FView.clear();
    FRecNo = -1;
    FBof = FEof = true;
    InvalidateCalc();
    EndReset();
    throw;
  }
  // Stay on the same record when it is still there.
  int pos = FView.empty() ? -1 : 0;
  if (current)
    if (auto it = std::find(FView.begin(), FView.end(), current); it != FView.end()) pos = int(it - FView.begin());
  FRecNo = pos;
  FBof = FView.empty() || pos == 0;
  FEof = FView.empty();
  InvalidateCalc();
  EndReset();
}

int TKdDataSet::InsertPosition(TKdDsRow* ARow) const {
  const TViewOrder order(*this);
  // Without an order a new record goes to the end of the view.
  if (!order.Sorted()) return int(FView.size());
  // upper_bound places the row after every row it does not come before; with the RowID tie-break
  // this is the row's exact place in the order.
  auto it = std::upper_bound(FView.begin(), FView.end(), ARow,
                             [&](const TKdDsRow* a, const TKdDsRow* b) { return order.Before(a, b); });
  return int(it - FView.begin());
}

void TKdDataSet::InsertIntoView(TKdDsRow* ARow) {
  const int pos = InsertPosition(ARow);
  const bool fine = Fine();
  // When fine-grained signals cannot be sent, a reset is opened instead and closed later through
  // CloseReset.
  if (fine)
    emit recordAboutToBeInserted(pos);
  else
    HoldChange();
  FView.insert(FView.begin() + pos, ARow);
  // The cursor moves to the inserted record.
  FRecNo = pos;
  if (fine) emit recordInserted();
}

void TKdDataSet::RemoveFromView(int APos) {
  const bool fine = Fine();
  if (fine)
    emit recordAboutToBeRemoved(APos);
  else
    HoldChange();
  FView.erase(FView.begin() + APos);
  if (fine) emit recordRemoved();
}

void TKdDataSet::BeginReset() {
  // Resets nest: the depth counts them, and HoldChange sends recordsAboutToBeReset at most once
  // until the reset is closed.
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

void TKdDataSet::CloseReset() {
  // recordsReset goes out only when no reset is still open and Notifying() allows it; otherwise
  // the reset stays open until the outermost EndReset or EnableControls.
  if (!FResetOpen || FResetDepth > 0 || !Notifying()) return;
  FResetOpen = false;
  emit recordsReset();
}

void TKdDataSet::NotifyChanged(int APos) {
  if (Fine())
    emit recordChanged(APos);
  else
    HoldChange();
}

void TKdDataSet::DisableControls() { ++FDisableCount; }

void TKdDataSet::EnableControls() {
  // Extra calls are ignored; the call that lowers the count may close a reset that was held open.
  if (FDisableCount == 0) return;
  --FDisableCount;
  CloseReset();
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TKdDataSet::SetCursor(int APos) {
  // The position is clamped: with 10 records, 12 gives 9 and -1 gives 0; an empty view gives -1.
  FRecNo = FView.empty() ? -1 : std::clamp(APos, 0, int(FView.size()) - 1);
  InvalidateCalc();
}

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
  FEof = true;
  FBof = FView.empty();
}

void TKdDataSet::Next() {
  CheckActive();
  CheckBrowseMode();
  // At the last record only Eof is set, and the cursor stays put.
  if (FRecNo + 1 < int(FView.size())) {
    SetCursor(FRecNo + 1);
    FBof = FEof = false;
  } else {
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
  // Record numbers start at 1: SetRecNo(3) sets FRecNo to 2, and out-of-range numbers are clamped.
  SetCursor(AValue - 1);
  FBof = FRecNo <= 0;
  FEof = FView.empty();
}

// ---------------------------------------------------------------------------------------------
// Editing

void TKdDataSet::Append() {
  CheckActive();
  CheckBrowseMode();
  // The new row is not yet in the table or the view; FEditPos is -1 because it has no position
  // until Post, and the cursor stays where it was.
  FEditRow = FTable->NewRow(true);
  FEditPos = -1;
  FState = dsInsert;
  InvalidateCalc();
}

// A row's shown values copied into another row's writable version (NULLs included).
static void CopyValues(const TKdDsRow* AFrom, TKdDsRow* ATo, int AColumns) {
  for (int i = 0; i < AColumns; ++i) {
    const void* buf = nullptr;
    quint32 len = 0;
    static const char kEmpty = 0;
    // A present but empty value (null data, length 0) is written through a zero byte, so an empty
    // string stays empty and does not become NULL.
    if (AFrom->GetData(i, rvDefault, buf, len))
      ATo->SetData(i, buf ? buf : &kEmpty, len);
    else
      ATo->SetData(i, nullptr, 0);
  }
}

void TKdDataSet::Edit() {
  CheckActive();
  // A second call while editing or inserting changes nothing.
  if (FState == dsEdit || FState == dsInsert) return;
  if (FView.empty()) Error(QStringLiteral("Cannot perform this operation on an empty dataset"));
  // The edit is kept apart from the table until it is posted, so that nothing done to the table
  // meanwhile (a merge of the change log) takes it in.
  FEditRow = FTable->NewRow(false);
  // The edit row starts as a copy of the cursor's record.
  CopyValues(FView[size_t(FRecNo)], FEditRow, FTable->Columns()->Count());
  FEditPos = FRecNo;
  FState = dsEdit;
  InvalidateCalc();
}

void TKdDataSet::CheckRequiredFields() {
  if (!FCheckRequired) return;
  // Only data fields marked required are checked, and only when FCheckRequired is set.
  for (const auto& f : FFields)
    if (!f->Calculated() && f->FRequired && FEditRow->IsNull(f->FColumn))
      Error(QStringLiteral("Field '%1' must have a value").arg(f->FFieldName));
}

void TKdDataSet::Post() {
  CheckActive();
  if (FState != dsInsert && FState != dsEdit) Error(QStringLiteral("Dataset not in edit or insert mode"));
  CheckRequiredFields();
  TKdDsRow* row = FEditRow;
  if (FState == dsInsert) {
    // The table takes the row, and it joins the view only when the data set accepts it; otherwise
    // the cursor stays where it was.
    FTable->AddRow(row);
    FEditRow = nullptr;
    FState = dsBrowse;
    if (Accepts(row)) InsertIntoView(row);
  } else {
    TKdDsRow* edited = row;
    row = FView[size_t(FEditPos)];
    // The values go into the table's row inside BeginEdit and EndEdit; if copying fails the row's
    // edit is cancelled, and the edit row and the edit state stay so that the caller can retry or
    // cancel.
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
    FView.erase(FView.begin() + old);
    const int pos = keep ? InsertPosition(row) : -1;
    FView.insert(FView.begin() + old, row);
    // A record that keeps its place only announces a change.
    if (pos == old) {
      NotifyChanged(old);
    } else {
      RemoveFromView(old);
      if (keep) InsertIntoView(row);
    }
    // A record that the filter no longer accepts leaves the view, and the cursor stays on its
    // position, now the next record or the last one.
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
  if (edit) NotifyChanged(pos);
}

void TKdDataSet::Delete() {
  CheckActive();
  // Deleting a pending insert just discards it; a pending edit is discarded and then the current
  // record is deleted.
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  if (FState == dsEdit) Cancel();
  if (FView.empty()) Error(QStringLiteral("Cannot perform this operation on an empty dataset"));
  const int pos = FRecNo;
  TKdDsRow* row = FView[size_t(pos)];
  // The view signals go out while the row is still in the table; the cursor then moves to the
  // record after it, or to the last one when it was last.
  RemoveFromView(pos);
  FTable->DeleteRow(row);
  SetCursor(pos);
  FBof = FRecNo <= 0;
  FEof = FView.empty();
  AfterDelete(this);
}

void TKdDataSet::CheckBrowseMode() {
  CheckActive();
  // Navigation and other browse operations post a pending insert or edit first.
  if (FState == dsInsert || FState == dsEdit) Post();
}

// Without a table there are no changes.
int TKdDataSet::ChangeCount() const { return FTable ? FTable->ChangeCount() : 0; }

void TKdDataSet::MergeChangeLog() {
  if (FTable) FTable->AcceptChanges();
}
