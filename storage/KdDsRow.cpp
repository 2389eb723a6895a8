// Rows, their value buffers, the row lists and the updates journal.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "KdDsManager.h"
#include "KdDsPool.h"

namespace {

// Reads a 4-byte value in host byte order through memcpy, because slot offsets follow the bitmap
// byte by byte and are not aligned.
quint32 LoadU32(const unsigned char* p) {
  quint32 v;
  std::memcpy(&v, p, 4);
  return v;
}

void StoreU32(unsigned char* p, quint32 v) { std::memcpy(p, &v, 4); }

// Same unaligned read for any type: slots are packed at byte offsets, so casting the pointer could
// read a misaligned value.
template <class T>
T LoadAs(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// The integral value of a counting type, floored or ceiled for the float types; false when
// the bytes hold no number (a malformed BCD, NaN).
bool AutoIncValue(TKdDataType type, const void* p, bool floorIt, qint64& out) {
  // NaN yields no number; otherwise the value is floored or ceiled, and anything at or beyond
  // ±2^63 saturates, since converting it to qint64 would be out of range. Example: 7.9 with
  // floorIt gives 7; -2.5 ceiled gives -2.
  auto fromDouble = [&](double d) {
    if (std::isnan(d)) return false;
    d = floorIt ? std::floor(d) : std::ceil(d);
    if (d >= 9.2233720368547758e18)
      out = std::numeric_limits<qint64>::max();
    else if (d <= -9.2233720368547758e18)
      out = std::numeric_limits<qint64>::min();
    else
      out = qint64(d);
    return true;
  };
  switch (type) {
    case dtSByte:
      out = LoadAs<qint8>(p);
      return true;
    case dtInt16:
      out = LoadAs<qint16>(p);
      return true;
    case dtInt32:
      out = LoadAs<qint32>(p);
      return true;
    case dtInt64:
      out = LoadAs<qint64>(p);
      return true;
    case dtByte:
      out = LoadAs<quint8>(p);
      return true;
    case dtUInt16:
      out = LoadAs<quint16>(p);
      return true;
    case dtUInt32:
      out = LoadAs<quint32>(p);
      return true;
    case dtUInt64: {
      const quint64 v = LoadAs<quint64>(p);
      // Unsigned values above the qint64 maximum saturate at that maximum rather than wrapping
      // negative.
      out = v > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                            : qint64(v);
      return true;
    }
    case dtSingle:
      return fromDouble(LoadAs<float>(p));
    case dtDouble:
      return fromDouble(LoadAs<double>(p));
    case dtExtended:
      return fromDouble(KdDs_ExtendedToDouble(static_cast<const unsigned char*>(p)));
    case dtBCD:
    case dtFmtBCD:
      return KdDs_BcdToInt64(static_cast<const unsigned char*>(p), out);
    // Types that are not counting types yield false, so the caller bumps no counter for them.
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Layout

void TKdDsRowLayout::Build(const TKdDsColumnList* columns) {
  // Every list is cleared so that a rebuild starts empty.
  Slots.clear();
  VarSlots.clear();
  StoreOrder.clear();
  StoreIndexes.clear();
  StoreTypes.clear();
  const int n = columns ? columns->Count() : 0;
  // One NULL bit per column at the buffer start, rounded up: 9 columns take 2 bytes.
  BitmapBytes = quint32((n + 7) / 8);
  quint32 offset = BitmapBytes;
  for (int i = 0; i < n; ++i) {
    const TKdDsColumn* c = columns->Column(i);
    const qint32 size = KdDataType_FixedSize(c->DataType());
    Slots.push_back({c, c->DataType(), size, offset, KdDataType_IsWide(c->DataType())});
    // A negative fixed size marks a variable-length column. Its slot holds 8 bytes (a u32 offset
    // into the buffer, then a u32 byte length), and the value itself lives in the tail after
    // FixedSize.
    if (size < 0) {
      VarSlots.push_back(i);
      offset += 8;
    } else {
      offset += quint32(size);
    }
  }
  // Example: columns of fixed sizes 4, variable and 2 give slots at 1, 5 and 13 and FixedSize 15.
  FixedSize = offset;
  // Two passes put the columns that are not long data first and the long-data columns last,
  // skipping dtUnknown. The three store lists stay parallel. Example: memo, int, blob with memo
  // and blob long gives order 1, 0, 2.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < n; ++i) {
      const TKdDataType type = Slots[size_t(i)].DataType;
      if (type != dtUnknown && KdDataType_IsLongData(type) == (pass == 1)) {
        StoreOrder.push_back(i);
        StoreIndexes.push_back(quint16(i));
        StoreTypes.push_back(type);
      }
    }
}

// The exact allocated size, rebuilt from the buffer itself: FixedSize plus each variable value's
// stored length. The pool frees by exact size, so this must match what was allocated.
quint32 TKdDsRowLayout::BufferSize(const unsigned char* buf) const {
  quint32 size = FixedSize;
  for (int i : VarSlots) size += LoadU32(buf + Slots[size_t(i)].Offset + 4);
  return size;
}

// Zero-filled: every NULL bit is clear, and every variable slot has offset 0 and length 0, so
// BufferSize returns FixedSize.
unsigned char* TKdDsRowLayout::Alloc() const {
  auto* buf = static_cast<unsigned char*>(KdDs_PoolAlloc(FixedSize));
  std::memset(buf, 0, FixedSize);
  return buf;
}

void TKdDsRowLayout::Free(unsigned char* buf) const {
  if (buf) KdDs_PoolFree(buf, BufferSize(buf));
}

// Offsets in variable slots are relative to the buffer start, so a byte copy stays valid as it is.
unsigned char* TKdDsRowLayout::Clone(const unsigned char* buf) const {
  if (!buf) return nullptr;
  const quint32 size = BufferSize(buf);
  auto* copy = static_cast<unsigned char*>(KdDs_PoolAlloc(size));
  std::memcpy(copy, buf, size);
  return copy;
}

// Slot n's NULL bit is bit n&7 of byte n>>3: slot 10 uses bit 2 of byte 1. Fixed slots change in
// place; a variable slot forces a new buffer, so buf is passed by reference.
void TKdDsRowLayout::Set(unsigned char*& buf, int slot, const void* data, quint32 bytes) const {
  const TSlot& s = Slots[size_t(slot)];
  const unsigned char bit = (unsigned char)(1u << (slot & 7));
  if (s.Size >= 0) {
    if (data) {
      // memmove lets data overlap the slot it is written to.
      if (s.Size > 0) std::memmove(buf + s.Offset, data, size_t(s.Size));
      buf[slot >> 3] |= bit;
    } else {
      // A NULL fixed slot is zeroed as well as unmarked, so its bytes read as zeros.
      if (s.Size > 0) std::memset(buf + s.Offset, 0, size_t(s.Size));
      buf[slot >> 3] &= (unsigned char)~bit;
    }
    return;
  }
  // Variable length: lay the tail out anew with this value replaced.
  if (!data) bytes = 0;
  const quint32 oldBytes = LoadU32(buf + s.Offset + 4);
  const quint32 oldSize = BufferSize(buf);
  // Computed in 64 bits to catch overflow before the 32-bit cast. Example: a 100-byte buffer whose
  // old value has 20 bytes and whose new value has 50 becomes 130 bytes.
  const quint64 newSize64 = quint64(oldSize) - oldBytes + bytes;
  if (newSize64 > 0xFFFFFFF0u) throw std::length_error("TKdDsRow: value too long");
  const quint32 newSize = quint32(newSize64);
  // The new buffer is built before the old one is freed, so data may still point into the old
  // buffer, and a failed allocation leaves buf unchanged.
  auto* nb = static_cast<unsigned char*>(KdDs_PoolAlloc(newSize));
  // Copies the bitmap and every fixed slot, including the variable slot headers, which the loop
  // below rewrites.
  std::memcpy(nb, buf, FixedSize);
  quint32 at = FixedSize;
  // The tail is rebuilt in VarSlots order with the values packed back to back, so no gap is left
  // where a value shrank.
  for (int v : VarSlots) {
    const quint32 off = Slots[size_t(v)].Offset;
    const unsigned char* src;
    quint32 len;
    if (v == slot) {
      src = static_cast<const unsigned char*>(data);
      len = bytes;
    } else {
      src = buf + LoadU32(buf + off);
      len = LoadU32(buf + off + 4);
    }
    if (len) std::memcpy(nb + at, src, len);
    StoreU32(nb + off, at);
    StoreU32(nb + off + 4, len);
    at += len;
  }
  if (data)
    nb[slot >> 3] |= bit;
  else
    nb[slot >> 3] &= (unsigned char)~bit;
  // The old buffer is freed with its own size, computed before anything was replaced.
  KdDs_PoolFree(buf, oldSize);
  buf = nb;
}

namespace {
// Moves a buffer from one layout to another: values of columns present in both with the same
// type are kept, the rest are NULL.
unsigned char* ConvertBuffer(const TKdDsRowLayout& from, const std::vector<int>& map,
                             const TKdDsRowLayout& to, unsigned char* buf) {
  // A missing version stays missing.
  if (!buf) return nullptr;
  unsigned char* nb = to.Alloc();
  try {
    for (size_t i = 0; i < to.Slots.size(); ++i) {
      const void* data;
      quint32 bytes;
      // map[i] is the old slot of the same column and type, or -1. Values that Get reports as NULL
      // are skipped and stay NULL in the all-NULL new buffer. Set may reallocate nb.
      if (map[i] >= 0 && from.Get(buf, map[i], data, bytes)) to.Set(nb, int(i), data, bytes);
    }
  } catch (...) {
    to.Free(nb);
    throw;
  }
  // The old buffer is freed only once conversion has succeeded.
  from.Free(buf);
  return nb;
}
}  // namespace

// Each new slot is matched to the old slot holding the same column pointer and data type. The
// buffers are kept as they are only when the counts agree and every slot maps to its own index;
// inserting a column at the front, for example, shifts every index and forces conversion.
void TKdDsTable::ColumnsChanged() {
  TKdDsRowLayout layout;
  layout.Build(FColumns);
  std::vector<int> map(layout.Slots.size(), -1);
  bool same = layout.Slots.size() == FLayout.Slots.size();
  for (size_t i = 0; i < layout.Slots.size(); ++i) {
    for (size_t j = 0; j < FLayout.Slots.size(); ++j)
      if (FLayout.Slots[j].Column == layout.Slots[i].Column &&
          FLayout.Slots[j].DataType == layout.Slots[i].DataType) {
        map[i] = int(j);
        break;
      }
    if (map[i] != int(i)) same = false;
  }
  // Converts all three versions of every listed row and every detached row, reading each with the
  // old FLayout.
  if (!same) {
    auto convert = [&](TKdDsRow* row) {
      row->FpOriginal = ConvertBuffer(FLayout, map, layout, row->FpOriginal);
      row->FpCurrent = ConvertBuffer(FLayout, map, layout, row->FpCurrent);
      row->FpProposed = ConvertBuffer(FLayout, map, layout, row->FpProposed);
    };
    for (int i = 0, n = RowCount(); i < n; ++i) convert(Row(i));
    for (TKdDsRow* row : std::as_const(FDetachedRows)) convert(row);
  }
  // The new layout is installed last, because ConvertBuffer still needs the old one to read the
  // buffers.
  FLayout = std::move(layout);
}

// ---------------------------------------------------------------------------------------------
// Rows

void* TKdDsRow::operator new(std::size_t size) { return KdDs_PoolAlloc(size); }
// Sized delete hands back the same size that operator new passed to the pool, which frees by exact
// size.
void TKdDsRow::operator delete(void* p, std::size_t size) { KdDs_PoolFree(p, size); }

TKdDsRow::TKdDsRow(TKdDsTable* table) { FOwner = table; }

// Order matters: the row leaves the journal, then its buffers are freed through the table's
// layout, then it is dropped from the detached set and the error map. A row with no table skips
// all of this.
TKdDsRow::~TKdDsRow() {
  TKdDsTable* t = Table();
  if (!t) return;
  if (InJournal()) t->RowUnlinked(this);
  FreeBuffers();
  if (!InList()) t->FDetachedRows.remove(this);
  if (FFlags & fHasError) t->FRowErrors.remove(this);
}

// Keeps the state being replaced as the prior state.
void TKdDsRow::ChangeState(TKdDsRowState v) {
  FRowPriorState = FRowState;
  FRowState = v;
}

// Buffers can be freed only through the owning table's layout; the pointers are cleared in either
// case.
void TKdDsRow::FreeBuffers() {
  if (TKdDsTable* t = Table()) {
    t->FLayout.Free(FpOriginal);
    t->FLayout.Free(FpCurrent);
    t->FLayout.Free(FpProposed);
  }
  FpOriginal = FpCurrent = FpProposed = nullptr;
}

// True when the version the request resolves to for reading has a buffer.
bool TKdDsRow::HasVersion(TKdDsRowVersion v) const {
  return Buffer(ResolveVersion(v, false)) != nullptr;
}

// Resets the version to all-NULL. The new buffer is allocated before the old one is freed, so a
// failed allocation keeps the old one.
void TKdDsRow::ClearVersion(TKdDsRowVersion v) {
  TKdDsTable* t = Table();
  if (!t) throw std::logic_error("TKdDsRow: the row belongs to no table");
  unsigned char*& buf = Buffer(ResolveVersion(v, true));
  unsigned char* fresh = t->FLayout.Alloc();
  t->FLayout.Free(buf);
  buf = fresh;
}

// Drops the version entirely, after which HasVersion reports it absent.
void TKdDsRow::ReleaseVersion(TKdDsRowVersion v) {
  unsigned char*& buf = Buffer(ResolveVersion(v, true));
  if (TKdDsTable* t = Table()) t->FLayout.Free(buf);
  buf = nullptr;
}

// Cloning comes before freeing the destination, so a failed allocation leaves it intact. A missing
// source clones to null, which makes the destination absent too.
void TKdDsRow::CopyVersion(TKdDsRowVersion from, TKdDsRowVersion to) {
  TKdDsTable* t = Table();
  if (!t) throw std::logic_error("TKdDsRow: the row belongs to no table");
  const TKdDsRowVersion f = ResolveVersion(from, false);
  const TKdDsRowVersion d = ResolveVersion(to, true);
  if (f == d) return;
  unsigned char* copy = t->FLayout.Clone(Buffer(f));
  unsigned char*& dst = Buffer(d);
  t->FLayout.Free(dst);
  dst = copy;
}

void TKdDsRow::RaiseColumnIndex() { throw std::out_of_range("TKdDsRow::GetData: column"); }

// NULL exactly when GetData yields no value.
bool TKdDsRow::IsNull(int col, TKdDsRowVersion ver) const {
  const void* buf;
  quint32 len;
  return !GetData(col, ver, buf, len);
}

// A fixed slot requires len to equal its size. For wide types len counts UTF-16 units and becomes
// bytes = len*2 (5 characters give 10 bytes); the limit keeps the doubled length within 32 bits. A
// null buf skips these checks and stores NULL.
void TKdDsRow::SetData(int col, TKdDsRowVersion ver, const void* buf, quint32 len) {
  TKdDsTable* t = Table();
  if (!t) throw std::logic_error("TKdDsRow: the row belongs to no table");
  const TKdDsRowLayout& layout = t->FLayout;
  if (col < 0 || size_t(col) >= layout.Slots.size())
    throw std::out_of_range("TKdDsRow::SetData: column");
  const TKdDsRowLayout::TSlot& slot = layout.Slots[size_t(col)];
  quint32 bytes = len;
  if (buf) {
    if (slot.Size >= 0) {
      if (len != quint32(slot.Size))
        throw std::invalid_argument("TKdDsRow::SetData: the length does not fit the column's type");
    } else if (slot.Wide) {
      if (len > 0x7FFFFFF0u) throw std::length_error("TKdDsRow: value too long");
      bytes = len * 2;
    }
  }
  const TKdDsRowVersion v = ResolveVersion(ver, true);
  unsigned char*& b = Buffer(v);
  // Creating the version from the values the row shows keeps one SetData from turning every other
  // column NULL.
  if (!b) {
    // A new current or proposed version starts from the values the row shows.
    if (v == rvCurrent && FpOriginal)
      b = layout.Clone(FpOriginal);
    else if (v == rvProposed && (FpCurrent || FpOriginal))
      b = layout.Clone(FpCurrent ? FpCurrent : FpOriginal);
    else
      b = layout.Alloc();
  }
  layout.Set(b, col, buf, bytes);
}

// The proposed version starts as a copy of the shown values, or all NULL when there are none. The
// state is saved so that EndEdit and CancelEdit can restore it; a second call while editing does
// nothing.
void TKdDsRow::BeginEdit() {
  TKdDsTable* t = Table();
  if (!t) throw std::logic_error("TKdDsRow: the row belongs to no table");
  if (IsEditing()) return;
  if (FRowState == rsDeleted) throw std::logic_error("TKdDsRow: a deleted row cannot be edited");
  unsigned char* shown = FpCurrent ? FpCurrent : FpOriginal;
  unsigned char* proposed = shown ? t->FLayout.Clone(shown) : t->FLayout.Alloc();
  t->FLayout.Free(FpProposed);
  FpProposed = proposed;
  FEditSavedState = FRowState;
  FRowState = rsEditing;
}

// The proposed buffer becomes current and the old current one is freed. This needs a table, so
// callers reach it only for rows that have one.
void TKdDsRow::EndEditInternal() {
  TKdDsTable* t = Table();
  if (FpProposed) {
    t->FLayout.Free(FpCurrent);
    FpCurrent = FpProposed;
    FpProposed = nullptr;
  }
  FRowState = FEditSavedState;
}

// Only rows in a list are reported to the table; an unchanged row becomes modified, and any other
// restored state is kept.
void TKdDsRow::EndEdit() {
  if (!IsEditing()) return;
  EndEditInternal();
  if (!InList()) return;
  if (FRowState == rsUnchanged) ChangeState(rsModified);
  Table()->RowChanged(this);
}

// The proposed values are discarded, leaving current and original as they were.
void TKdDsRow::CancelEdit() {
  if (!IsEditing()) return;
  if (TKdDsTable* t = Table()) t->FLayout.Free(FpProposed);
  FpProposed = nullptr;
  FRowState = FEditSavedState;
}

// MergeRow gathers the rows to free, and they are freed only after the merge is done.
void TKdDsRow::AcceptChanges() {
  TKdDsTable* t = Table();
  if (!t || !InList()) return;
  std::vector<TKdDsRow*> toFree;
  t->MergeRow(this, toFree);
  t->FreeRows(toFree);
}

// The callback runs after the rejected rows have been freed.
void TKdDsRow::RejectChanges() {
  TKdDsTable* t = Table();
  if (!t || !InList()) return;
  std::vector<TKdDsRow*> toFree;
  t->RejectRow(this, toFree);
  t->FreeRows(toFree);
  if (t->FRowsRejectedCallback) t->FRowsRejectedCallback();
}

// The flag is checked first, so rows without an error skip the table's map lookup.
EKdException* TKdDsRow::RowError() const {
  if (!(FFlags & fHasError)) return nullptr;
  TKdDsTable* t = Table();
  return t ? t->FRowErrors.value(this).get() : nullptr;
}

// The error lives in the table's map keyed by row, and fHasError mirrors its presence, which lets
// the destructor skip the lookup. A null error clears both.
void TKdDsRow::SetRowError(std::unique_ptr<EKdException> error) {
  TKdDsTable* t = Table();
  if (!t) throw std::logic_error("TKdDsRow: the row belongs to no table");
  if (error) {
    t->FRowErrors.insert(this, std::shared_ptr<EKdException>(std::move(error)));
    FFlags |= fHasError;
  } else {
    t->FRowErrors.remove(this);
    FFlags &= quint8(~fHasError);
  }
}

// ---------------------------------------------------------------------------------------------
// Values as QVariant

QVariant TKdDsRow::GetValue(int col, TKdDsRowVersion ver) const {
  const void* p;
  quint32 len;
  if (!GetData(col, ver, p, len)) return QVariant();
  const TKdDataType type = Table()->FLayout.Slots[size_t(col)].DataType;
  switch (type) {
    case dtBoolean:
      // Booleans are stored as qint16, and any nonzero value reads as true; SetValue writes -1 for
      // true.
      return QVariant(LoadAs<qint16>(p) != 0);
    case dtSByte:
      return QVariant(int(LoadAs<qint8>(p)));
    case dtInt16:
      return QVariant(int(LoadAs<qint16>(p)));
    case dtInt32:
      return QVariant(LoadAs<qint32>(p));
    case dtInt64:
      return QVariant(LoadAs<qint64>(p));
    case dtByte:
      return QVariant(int(LoadAs<quint8>(p)));
    case dtUInt16:
      return QVariant(int(LoadAs<quint16>(p)));
    case dtUInt32:
      return QVariant(LoadAs<quint32>(p));
    case dtUInt64:
      return QVariant(LoadAs<quint64>(p));
    case dtSingle:
      return QVariant(LoadAs<float>(p));
    case dtDouble:
      return QVariant(LoadAs<double>(p));
    case dtExtended:
      return QVariant(KdDs_ExtendedToDouble(static_cast<const unsigned char*>(p)));
    case dtCurrency:
      // Currency is a qint64 scaled by 10000: 123456 reads as 12.3456.
      return QVariant(double(LoadAs<qint64>(p)) / 10000.0);
    case dtDateTime:
      return QVariant(KdDs_MSecsToDateTime(LoadAs<double>(p)));
    case dtDate:
      return QVariant(KdDs_DaysToDateTime(LoadAs<qint32>(p)));
    case dtTime:
      return QVariant(double(LoadAs<qint32>(p)) / KxMSecsPerDay);
    case dtWideString:
    case dtWideMemo:
    case dtXML:
    case dtWideHMemo: {
      // For wide types len counts UTF-16 units, so the copy takes len*2 bytes.
      QString s(qsizetype(len), Qt::Uninitialized);
      if (len) std::memcpy(s.data(), p, size_t(len) * 2);
      return QVariant(s);
    }
    default: {
      const int fixed = KdDataType_FixedSize(type);
      // Other types come back as raw bytes: the fixed size, or the stored length for variable
      // columns.
      return QVariant(QByteArray(static_cast<const char*>(p), fixed < 0 ? qsizetype(len) : fixed));
    }
  }
}

void TKdDsRow::SetValue(int col, const QVariant& v, TKdDsRowVersion ver) {
  TKdDsTable* t = Table();
  if (!t) throw std::logic_error("TKdDsRow: the row belongs to no table");
  if (col < 0 || size_t(col) >= t->FLayout.Slots.size())
    throw std::out_of_range("TKdDsRow::SetValue: column");
  // A null variant stores NULL for the resolved version.
  if (v.isNull()) {
    SetData(col, ver, nullptr, 0);
    return;
  }
  const TKdDataType type = t->FLayout.Slots[size_t(col)].DataType;
  // Stores the value's own bytes with its sizeof, which SetData checks against the column's fixed
  // size.
  auto put = [&](auto value) { SetData(col, ver, &value, sizeof(value)); };
  switch (type) {
    case dtBoolean:
      put(qint16(v.toBool() ? -1 : 0));
      return;
    case dtSByte:
      // Narrowing truncates: 300 stored as dtSByte becomes 44.
      put(qint8(v.toLongLong()));
      return;
    case dtInt16:
      put(qint16(v.toLongLong()));
      return;
    case dtInt32:
      put(qint32(v.toLongLong()));
      return;
    case dtInt64:
      put(qint64(v.toLongLong()));
      return;
    case dtByte:
      put(quint8(v.toULongLong()));
      return;
    case dtUInt16:
      put(quint16(v.toULongLong()));
      return;
    case dtUInt32:
      put(quint32(v.toULongLong()));
      return;
    case dtUInt64:
      put(quint64(v.toULongLong()));
      return;
    case dtSingle:
      put(float(v.toDouble()));
      return;
    case dtDouble:
      put(double(v.toDouble()));
      return;
    case dtExtended: {
      unsigned char ext[10];
      KdDs_DoubleToExtended(v.toDouble(), ext);
      SetData(col, ver, ext, 10);
      return;
    }
    case dtCurrency:
      // Rounded to the nearest unit of the 10000 scale: 12.34567 becomes 123457.
      put(qint64(std::llround(v.toDouble() * 10000.0)));
      return;
    case dtDateTime:
      put(double(KdDs_DateTimeToMSecs(v.toDouble())));
      return;
    case dtDate:
      put(qint32(KdDs_DateTimeToDays(v.toDouble())));
      return;
    case dtTime:
      put(qint32(KdDs_DateTimeToTimeMSecs(v.toDouble())));
      return;
    case dtBCD:
    case dtFmtBCD:
      // A byte array is stored as raw BCD bytes through the fallback below; any other variant goes
      // through its integer value.
      if (v.typeId() != QMetaType::QByteArray) {
        unsigned char bcd[KdDs_BcdSize];
        KdDs_Int64ToBcd(v.toLongLong(), bcd);
        SetData(col, ver, bcd, KdDs_BcdSize);
        return;
      }
      break;
    case dtWideString:
    case dtWideMemo:
    case dtXML:
    case dtWideHMemo: {
      const QString s = v.toString();
      // Passes the count of UTF-16 units; SetData doubles it into bytes.
      SetData(col, ver, s.utf16(), quint32(s.size()));
      return;
    }
    default:
      break;
  }
  // The fallback for every remaining type stores the variant's byte array.
  const QByteArray b = v.toByteArray();
  SetData(col, ver, b.constData(), quint32(b.size()));
}

// ---------------------------------------------------------------------------------------------
// Row lists

bool TKdDsRowListBase::AcceptsItem(const TKdDsObject* item) const {
  return dynamic_cast<const TKdDsRow*>(item) != nullptr;
}

void TKdDsRowListBase::ItemInserted(TKdDsObject*) {}
void TKdDsRowListBase::ItemRemoved(TKdDsObject*, bool) {}

TKdDsTable* TKdDsTableRowList::Table() const { return static_cast<TKdDsTable*>(FOwner); }

bool TKdDsTableRowList::AcceptsItem(const TKdDsObject* item) const {
  auto* row = dynamic_cast<const TKdDsRow*>(item);
  // A row is accepted only if it belongs to this list's table and is not already in a list.
  return row && Table() && row->Table() == Table() && !row->InList();
}

void TKdDsTableRowList::AppendRow(TKdDsRow* row) {
  if (!row || !Table() || row->Table() != Table() || row->InList())
    throw std::invalid_argument("TKdDsList: the object cannot be an item of this list");
  FArray.append(row);
  ItemInserted(row);
  Changed();
}

// Only the first or the last item can be removed this way; any other row returns false and stays
// in place. ItemRemoved runs before the delete.
bool TKdDsTableRowList::RemoveEndRow(TKdDsRow* row) {
  if (FArray.isEmpty()) return false;
  if (FArray.constFirst() == row)
    FArray.removeFirst();
  else if (FArray.constLast() == row)
    FArray.removeLast();
  else
    return false;
  ItemRemoved(row, FOwnObjects);
  if (FOwnObjects) delete row;
  Changed();
  return true;
}

void TKdDsTableRowList::ItemInserted(TKdDsObject* item) {
  auto* row = static_cast<TKdDsRow*>(item);
  // Being in a list and being detached exclude each other, so the row leaves the detached set
  // here.
  row->FFlags |= TKdDsRow::fInList;
  Table()->FDetachedRows.remove(row);
}

void TKdDsTableRowList::ItemRemoved(TKdDsObject* item, bool freeing) {
  auto* row = static_cast<TKdDsRow*>(item);
  row->FFlags &= quint8(~TKdDsRow::fInList);
  // A row being freed leaves the journal and its buffers to its destructor. Any other removed row
  // leaves the journal and joins the detached set, so that ColumnsChanged still converts it.
  if (freeing) return;  // the row's destructor cleans up
  TKdDsTable* t = Table();
  if (row->InJournal()) t->RowUnlinked(row);
  t->FDetachedRows.insert(row);
}

bool TKdDsColumnList::HasAutoIncrement() const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (Column(i)->AutoIncrement()) return true;
  return false;
}

// Only rows reached through FRows are scanned; detached rows are not. Every version of each row
// counts, while missing versions and NULL values are skipped. top is written only when some value
// was found.
bool TKdDsTable::MaxInt32(int col, qint32& top) const {
  if (col < 0 || size_t(col) >= FLayout.Slots.size() ||
      FLayout.Slots[size_t(col)].DataType != dtInt32)
    throw std::out_of_range("TKdDsTable::MaxInt32: column");
  // Straight over the buffers: a table just loaded has a million rows to look at.
  const quint32 offset = FLayout.Slots[size_t(col)].Offset;
  const unsigned char bit = (unsigned char)(1u << (col & 7));
  const int byte = col >> 3;
  bool any = false;
  qint32 best = std::numeric_limits<qint32>::min();
  auto take = [&](const unsigned char* buf) {
    if (!buf || !(buf[byte] & bit)) return;
    best = std::max(best, LoadAs<qint32>(buf + offset));
    any = true;
  };
  for (int r = 0, n = RowCount(); r < n; ++r) {
    const TKdDsRow* row = FRows->Row(r);
    take(row->FpOriginal);
    take(row->FpCurrent);
    take(row->FpProposed);
  }
  if (any) top = best;
  return any;
}

void TKdDsColumnList::UpdateAutoIncCounters(const TKdDsRow* row) {
  for (int i = 0, n = Count(); i < n; ++i) {
    TKdDsColumn* c = Column(i);
    if (!c->AutoIncrement()) continue;
    // A positive step floors float values and any other step ceils them; with step 1, 7.9 bumps
    // the counter with 7.
    const bool floorIt = c->AutoIncrementStep() > 0;
    for (TKdDsRowVersion v : {rvOriginal, rvCurrent, rvProposed}) {
      const void* p;
      quint32 len;
      qint64 value;
      if (row->GetData(i, v, p, len) && AutoIncValue(c->DataType(), p, floorIt, value))
        c->BumpAutoIncrementCounter(value);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Journal

TKdDsUpdatesJournal::~TKdDsUpdatesJournal() { Clear(); }

// Null when the owner is not a manager.
TKdDsManager* TKdDsUpdatesJournal::OwnerManager() const {
  return dynamic_cast<TKdDsManager*>(FOwner);
}

TKdDsTable* TKdDsUpdatesJournal::OwnerTable() const { return dynamic_cast<TKdDsTable*>(FOwner); }

// Live rows in the order of their last change, skipping the holes left by removals.
std::vector<TKdDsRow*> TKdDsUpdatesJournal::Rows() const {
  std::vector<TKdDsRow*> rows;
  rows.reserve(size_t(FLive));
  for (TKdDsRow* row : FChain)
    if (row) rows.push_back(row);
  return rows;
}

void TKdDsUpdatesJournal::RegisterChange(TKdDsRow* row) {
  ++FChangeNumber;
  // NoChange is reserved for rows outside the journal, so the counter skips it by wrapping to 0.
  if (FChangeNumber == TKdDsRow::NoChange) FChangeNumber = 0;
  Append(row, FChangeNumber);
}

void TKdDsUpdatesJournal::Append(TKdDsRow* row, quint32 changeNumber) {
  // A row already listed leaves a hole at its old place and moves to the end, which keeps the
  // chain ordered by last change. Only a newly listed row raises the live count and its table's
  // change count.
  if (row->InJournal()) {
    FChain[row->FJournalPos] = nullptr;
  } else {
    row->FFlags |= TKdDsRow::fInJournal;
    ++FLive;
    if (TKdDsTable* t = row->Table()) ++t->FChangeCount;
  }
  row->FChangeNumber = changeNumber;
  row->FJournalPos = quint32(FChain.size());
  FChain.push_back(row);
  Compact();
}

void TKdDsUpdatesJournal::Remove(TKdDsRow* row) {
  if (!row->InJournal()) return;
  FChain[row->FJournalPos] = nullptr;
  row->FFlags &= quint8(~TKdDsRow::fInJournal);
  --FLive;
  if (TKdDsTable* t = row->Table()) --t->FChangeCount;
  while (!FChain.empty() && !FChain.back()) FChain.pop_back();
  Compact();
}

// Every live row loses its journal flag and change number, and its table's count drops by one per
// row.
void TKdDsUpdatesJournal::Clear() {
  for (TKdDsRow* row : FChain) {
    if (!row) continue;
    row->FFlags &= quint8(~TKdDsRow::fInJournal);
    row->FChangeNumber = TKdDsRow::NoChange;
    if (TKdDsTable* t = row->Table()) --t->FChangeCount;
  }
  FChain.clear();
  FLive = 0;
}

void TKdDsUpdatesJournal::Compact() {
  // Compacts only chains of at least 64 entries that are under half live. Example: 100 entries
  // with 40 live shrink to 40, in the same order, with each row's position rewritten.
  if (FChain.size() < 64 || size_t(FLive) * 2 >= FChain.size()) return;
  size_t out = 0;
  for (TKdDsRow* row : FChain)
    if (row) {
      row->FJournalPos = quint32(out);
      FChain[out++] = row;
    }
  FChain.resize(out);
}
