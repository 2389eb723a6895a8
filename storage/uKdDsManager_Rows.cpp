// Stored rows and the updates journal.
#include <QSet>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <unordered_map>

#include "uKdDsManager.h"

namespace {

// One stored version of a row: which of the row's buffers it is, and the name of the object that
// frames its values in the storage.
struct TVersionObject {
  TKdDsRowVersion Version;
  QString Name;
};

// The three versions in the order they are written and read; positions 0, 1 and 2 also index
// TKdPlainRowShape::VersionNames, TKdPlainRow::HasVersion and the blocks of TKdPlainRow::Values,
// so SetPlainContents and SaveItems rely on this order.
const std::array<TVersionObject, 3>& VersionObjects() {
  static const std::array<TVersionObject, 3> list{{
      {rvOriginal, QStringLiteral("Original")},
      {rvCurrent, QStringLiteral("Current")},
      {rvProposed, QStringLiteral("Proposed")},
  }};
  return list;
}

// Name of the object that frames a row error, shared by SaveContents, LoadContents and the
// plain-row shape.
const QString kException = QStringLiteral("Exception");

// What a row list needs to have its rows read or written whole (see TKdPlainRowShape).
struct TPlainRows {
  // Values holds three pointer slots per stored column, one block of StoreOrder.size() per
  // version: with 5 stored columns, version 1's values start at Values[5]. Shape and Plain point
  // into this object's own vectors and into the layout, so it is used in place and only while the
  // layout lives.
  TPlainRows(const TKdDsRowLayout& ALayout, const TKdStorage& AStorage)
      : Sizes(ALayout.StoreOrder.size()), Values(3 * ALayout.StoreOrder.size()) {
    Shape.RowName = TKdDsRow::RowStreamingName(&AStorage);
    Shape.IDName = QStringLiteral("RowID");
    Shape.StateName = QStringLiteral("RowState");
    Shape.PriorStateName = QStringLiteral("RowPriorState");
    Shape.StateType = &TypeInfo_TKdDsRowState;
    Shape.ErrorName = kException;
    // Version names follow VersionObjects' order.
    for (int v = 0; v < 3; ++v) Shape.VersionNames[v] = VersionObjects()[size_t(v)].Name;
    // Sizes[k] is the slot size of the k-th stored column, so Sizes lines up with the layout's
    // StoreIndexes and StoreTypes.
    for (size_t k = 0; k < Sizes.size(); ++k)
      Sizes[k] = ALayout.Slots[size_t(ALayout.StoreOrder[k])].Size;
    Shape.Indexes = ALayout.StoreIndexes.data();
    Shape.Types = ALayout.StoreTypes.data();
    Shape.Sizes = Sizes.data();
    Shape.Count = int(Sizes.size());
    Plain.Values = Values.data();
  }
  TKdPlainRowShape Shape;
  std::vector<qint32> Sizes;
  std::vector<const void*> Values;
  TKdPlainRow Plain;
};

// Copies four bytes out rather than casting, so a value at any offset in a row buffer can be read.
qint32 Int32At(const void* p) {
  qint32 v;
  std::memcpy(&v, p, 4);
  return v;
}
// A non-null one-byte source handed to SetData when a variable-length value arrives without a
// buffer, as with a length of 0.
const char kEmpty = 0;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rows

QString TKdDsRow::StreamingName(const TKdStorage* AStorage) const {
  return RowStreamingName(AStorage);
}

// Static so that TPlainRows can name rows before any row exists; stream versions 3 and 4 use
// "DsRow", any other version and a null storage use "Row".
QString TKdDsRow::RowStreamingName(const TKdStorage* AStorage) {
  if (AStorage && (AStorage->StreamVersion() == 3 || AStorage->StreamVersion() == 4))
    return QStringLiteral("DsRow");
  return QStringLiteral("Row");
}

// Each property equal to its default (NoRowID, rsDetached) is left out of the stream; after the
// states come an optional error and one object per version the row has.
void TKdDsRow::SaveContents(TKdStorage& AStorage) {
  AStorage.WriteLongWord(QStringLiteral("RowID"), FRowID, NoRowID);
  AStorage.WriteEnum(QStringLiteral("RowState"), TypeInfo_TKdDsRowState, FRowState, rsDetached);
  AStorage.WriteEnum(QStringLiteral("RowPriorState"), TypeInfo_TKdDsRowState, FRowPriorState,
                     rsDetached);
  if (EKdException* error = RowError()) {
    // The error is framed as an object of its registered class inside "Exception", which is
    // how LoadObject reads it back.
    AStorage.WriteObjectBegin(kException);
    // Only two class names are written, DBEngineException for that subclass and Exception for
    // every other error, and only KdCode and Message are kept.
    const QString cls = dynamic_cast<EKdDBEngineException*>(error)
                            ? QStringLiteral("DBEngineException")
                            : QStringLiteral("Exception");
    AStorage.WriteObjectBegin(cls);
    AStorage.WriteInteger(QStringLiteral("KdCode"), error->KdCode(), 0);
    AStorage.WriteString(QStringLiteral("Message"), error->Message(), QString());
    AStorage.WriteObjectEnd(cls);
    AStorage.WriteObjectEnd(kException);
  }
  TKdDsTable* table = Table();
  // A row without a table has no layout, so only its ID, states and error are written.
  if (!table) return;
  const TKdDsRowLayout& layout = table->Layout();
  for (const TVersionObject& vo : VersionObjects()) {
    const unsigned char* values = Buffer(vo.Version);
    // A version without a buffer writes no object; LoadContents then releases that version.
    if (!values) continue;
    AStorage.WriteObjectBegin(vo.Name);
    // Short values first, long data after them.
    for (const int i : layout.StoreOrder) {
      const TKdDsRowLayout::TSlot& slot = layout.Slots[size_t(i)];
      const void* buf;
      quint32 len;
      // When Get returns false the column is skipped, so a missing value is stored as no property
      // at all.
      if (!layout.Get(values, i, buf, len)) continue;
      // A wide slot's length goes out in characters: 10 bytes are written as 5.
      if (slot.Wide) len /= 2;
      AStorage.WriteValue(slot.Column->Name(), quint16(i), slot.DataType, buf, len);
    }
    AStorage.WriteObjectEnd(vo.Name);
  }
}

// Reads in the order SaveContents writes: ID, states, optional error, then each version.
void TKdDsRow::LoadContents(TKdStorage& AStorage) {
  FRowID = AStorage.ReadLongWord(QStringLiteral("RowID"), NoRowID);
  FRowState = TKdDsRowState(
      KdDs_ReadEnum(AStorage, QStringLiteral("RowState"), TypeInfo_TKdDsRowState, rsDetached));
  FRowPriorState = TKdDsRowState(
      KdDs_ReadEnum(AStorage, QStringLiteral("RowPriorState"), TypeInfo_TKdDsRowState, rsDetached));
  if (AStorage.TestObject(kException)) {
    AStorage.ReadObjectBegin(kException);
    try {
      // Without a table the loaded error is not kept; the unique_ptr frees it at the end of the
      // block.
      std::unique_ptr<TKdObject> object = AStorage.LoadObject();
      auto* error = dynamic_cast<EKdException*>(object.get());
      // Anything loaded that is not an EKdException fails the read, naming "Exception".
      if (!error) TKdStorage::RaiseStorageError(er_KD_StdCannotReadObj, {kException});
      if (Table()) {
        // The row takes ownership only after release, so the object is freed once.
        object.release();
        SetRowError(std::unique_ptr<EKdException>(error));
      }
    } catch (...) {
      try {
        AStorage.ReadObjectEnd(kException);
      } catch (...) {
      }
      throw;
    }
    AStorage.ReadObjectEnd(kException);
  }
  TKdDsTable* table = Table();
  for (const TVersionObject& vo : VersionObjects()) {
    if (!AStorage.TestObject(vo.Name)) {
      // A version the stream does not hold is dropped if the row had one.
      if (Buffer(vo.Version)) ReleaseVersion(vo.Version);  // a new row has none
      continue;
    }
    AStorage.ReadObjectBegin(vo.Name);
    // Without a table only the version's frame is opened and closed here.
    if (table) {
      ClearVersion(vo.Version);
      const TKdDsRowLayout& layout = table->Layout();
      unsigned char* values = Buffer(vo.Version);
      // A fixed slot (Size >= 0) is copied into the buffer in place, and a null buf leaves it
      // unset; a variable-length slot goes through SetData, which may replace the buffer, so
      // values is fetched again.
      auto store = [&](int i, const void* buf, quint32 len) {
        const TKdDsRowLayout::TSlot& slot = layout.Slots[size_t(i)];
        if (slot.Size >= 0) {
          // A value whose length does not fit its column is a damaged file.
          if (len != quint32(slot.Size))
            TKdStorage::RaiseStorageError(er_KD_StdCannotReadProp, {slot.Column->Name()});
          if (buf) layout.SetFixed(values, i, buf);
        } else {
          SetData(i, vo.Version, buf ? buf : &kEmpty, len);
          values = Buffer(vo.Version);  // a variable-length value makes a new buffer
        }
      };
      // Runs of short values come from the storage at once; the rest one by one.
      const int n = int(layout.StoreOrder.size());
      for (int k = 0; k < n;) {
        constexpr int kRun = 32;
        const void* bufs[kRun];
        quint32 lens[kRun];
        const int got =
            AStorage.ReadFixedValues(layout.StoreIndexes.data() + k, layout.StoreTypes.data() + k,
                                     std::min(n - k, kRun), bufs, lens);
        for (int j = 0; j < got; ++j)
          if (bufs[j]) store(layout.StoreOrder[size_t(k + j)], bufs[j], lens[j]);
        k += got;
        // After a full run of 32 the next values may still be short ones, so the batch read is
        // tried again before falling back; a run of 0 still moves on by one column.
        if (k >= n || got == kRun) continue;
        const int i = layout.StoreOrder[size_t(k++)];
        const TKdDsRowLayout::TSlot& slot = layout.Slots[size_t(i)];
        const void* buf = nullptr;
        quint32 len = 0;
        // ReadValue returning false means the column is absent and stays unset.
        if (AStorage.ReadValue(slot.Column->Name(), quint16(i), slot.DataType, buf, len))
          store(i, buf, len);
      }
    }
    AStorage.ReadObjectEnd(vo.Name);
  }
  // The pending edit is settled from the versions now present.
  SettleStoredEdit();
}

// Only rows in rsEditing change: with current and original versions the saved state becomes
// rsModified, with only a current one rsInserted, with no current one rsUnchanged; FRowState
// itself stays as read.
void TKdDsRow::SettleStoredEdit() {
  // A row stored while being edited ends or cancels its edit into the state its versions show.
  if (FRowState == rsEditing)
    FEditSavedState = FpCurrent ? (FpOriginal ? rsModified : rsInserted) : rsUnchanged;
}

// Fills a row read whole: ARow.Values holds, per present version, one pointer per stored column in
// store order, null for no value; the version buffers are taken from ABuffers.
void TKdDsRow::SetPlainContents(const TKdPlainRow& ARow, const TKdDsRowLayout& ALayout,
                                TKdDsBlockRun& ABuffers) {
  FRowID = ARow.HasRowID ? ARow.RowID : NoRowID;
  // A negative ordinal stands for rsDetached, as SaveItems writes it.
  FRowState = ARow.State < 0 ? rsDetached : TKdDsRowState(ARow.State);
  FRowPriorState = ARow.PriorState < 0 ? rsDetached : TKdDsRowState(ARow.PriorState);
  const int n = int(ALayout.StoreOrder.size());
  for (int v = 0; v < 3; ++v) {
    if (!ARow.HasVersion[v]) continue;
    unsigned char*& buf = Buffer(VersionObjects()[size_t(v)].Version);
    // Frees any buffer the version had before putting a pooled one in its place.
    ALayout.Free(buf);  // a new row has none
    buf = static_cast<unsigned char*>(ABuffers.Take());
    // Zeroing clears every value and the presence bitmap, which starts the buffer, before values
    // are set.
    std::memset(buf, 0, ALayout.FixedSize);
    const void* const* values = ARow.Values + v * n;
    // A bitmap wider than 8 bytes does not fit the 64-bit register below, so such layouts set each
    // value through SetFixed.
    if (ALayout.BitmapBytes > 8) {
      for (int k = 0; k < n; ++k)
        if (values[k]) ALayout.SetFixed(buf, ALayout.StoreOrder[size_t(k)], values[k]);
      continue;
    }
    // The presence bits gather in a register: one store per bitmap byte, not one per value.
    quint64 bits = 0;
    for (int k = 0; k < n; ++k) {
      const void* value = values[k];
      if (!value) continue;
      const int i = ALayout.StoreOrder[size_t(k)];
      const TKdDsRowLayout::TSlot& slot = ALayout.Slots[size_t(i)];
      // Cases 8 and 4 give memcpy a constant length; other sizes copy slot.Size bytes.
      switch (slot.Size) {
        case 8:
          std::memcpy(buf + slot.Offset, value, 8);
          break;
        case 4:
          std::memcpy(buf + slot.Offset, value, 4);
          break;
        default:
          std::memcpy(buf + slot.Offset, value, size_t(slot.Size));
          break;
      }
      // Slot i's presence is bit i: slot 10 sets bit 2 of byte 1.
      bits |= quint64(1) << i;
    }
    for (quint32 b = 0; b < ALayout.BitmapBytes; ++b) buf[b] |= (unsigned char)(bits >> (8 * b));
  }
  SettleStoredEdit();
}

// Rows of a table are written through WritePlainRow whenever the storage takes them; a list
// without a table is saved by the base class.
void TKdDsTableRowList::SaveItems(TKdStorage& AStorage) {
  TKdDsTable* table = Table();
  if (!table) {
    TKdDsRowListBase::SaveItems(AStorage);
    return;
  }
  const TKdDsRowLayout& layout = table->Layout();
  const int n = int(layout.StoreOrder.size());
  TPlainRows plainRows(layout, AStorage);
  TKdPlainRow& plain = plainRows.Plain;
  for (int r = 0, count = Count(); r < count; ++r) {
    TKdDsRow* row = Row(r);
    // The first row goes item by item, which also checks that rows are a registered class.
    bool whole = r > 0 && !row->RowError();
    if (whole) {
      plain.HasRowID = row->FRowID != TKdDsRow::NoRowID;
      plain.RowID = row->FRowID;
      // rsDetached goes as -1, which SetPlainContents reads back as rsDetached.
      plain.State = row->FRowState == rsDetached ? -1 : int(row->FRowState);
      plain.PriorState = row->FRowPriorState == rsDetached ? -1 : int(row->FRowPriorState);
      for (int v = 0; v < 3; ++v) {
        const unsigned char* buf = row->Buffer(VersionObjects()[size_t(v)].Version);
        plain.HasVersion[v] = buf != nullptr;
        if (!buf) continue;
        const void** values = plain.Values + v * n;
        for (int k = 0; k < n; ++k) {
          const void* data;
          quint32 len;
          // The pointers point into the row's own buffers and are used only by the WritePlainRow
          // call below.
          values[k] = layout.Get(buf, layout.StoreOrder[size_t(k)], data, len) ? data : nullptr;
        }
      }
      // When WritePlainRow returns false the row is saved as an object instead.
      whole = AStorage.WritePlainRow(plainRows.Shape, plain);
    }
    if (!whole) AStorage.SaveObject(*row);
  }
}

// Reads rows until the list's end, each through ReadPlainRow when possible and otherwise as an
// object, checking RowIDs, updating auto-increment counters and noting 32-bit tops on the way.
void TKdDsTableRowList::LoadContents(TKdStorage& AStorage) {
  TKdDsTable* table = Table();
  const QString name = StreamingName(&AStorage);
  // A row list with no table cannot be read.
  if (!table) TKdStorage::RaiseStorageError(er_KD_StdCannotReadObj, {name});
  // RowIDs below the table's counter may be taken; such a file is checked against a set of the
  // RowIDs in use, made on the first need.
  std::optional<QSet<quint32>> used;
  // Rows do not change the columns: look for counters once.
  const bool counting = table->Columns()->HasAutoIncrement();
  // Most rows have one shape that the storage can read whole; the others go item by item.
  const TKdDsRowLayout& layout = table->Layout();
  const int n = int(layout.StoreOrder.size());
  TPlainRows plainRows(layout, AStorage);
  const TKdPlainRowShape& shape = plainRows.Shape;
  TKdPlainRow& plain = plainRows.Plain;
  // The largest value of each 32-bit integer column, noted on the way when the table starts
  // empty, so that nobody has to look at every row again for it.
  table->FLoadedInt32Tops.clear();
  // Tops are noted only when the list was empty before the load, since rows already there are not
  // looked at.
  const bool noting = Count() == 0;
  // Indexed by slot; Noted marks the 32-bit integer columns, Top starts at the least qint32 so any
  // value replaces it, and Any stays false for a column with no value seen.
  std::vector<TKdDsTable::TInt32Top> tops(layout.Slots.size());
  struct TInt32Stored {
    int Position;  // in StoreOrder
    TKdDsTable::TInt32Top* Top;
  };
  std::vector<TInt32Stored> int32Stored;
  for (size_t i = 0; i < tops.size(); ++i) {
    tops[i].Noted = layout.Slots[i].DataType == dtInt32;
    tops[i].Top = std::numeric_limits<qint32>::min();
  }
  // The 32-bit columns' positions in StoreOrder, so the whole-row path finds their values in
  // Plain.Values directly.
  for (int k = 0; k < n; ++k) {
    const int i = layout.StoreOrder[size_t(k)];
    if (layout.Slots[size_t(i)].DataType == dtInt32) int32Stored.push_back({k, &tops[size_t(i)]});
  }
  auto note = [](TKdDsTable::TInt32Top& t, const void* p) {
    const qint32 value = Int32At(p);
    if (value > t.Top) t.Top = value;
    t.Any = true;
  };
  // Rows and their value buffers are taken from the pools a run at a time.
  TKdDsBlockRun rowBlocks(sizeof(TKdDsRow));
  TKdDsBlockRun valueBlocks(layout.FixedSize);
  for (;;) {
    // A row read whole is no list end; anything else is looked at item by item.
    const bool whole = AStorage.ReadPlainRow(shape, plain);
    if (!whole && AStorage.IsObjectEnd(name)) break;
    // The row is built in a pooled block and appended before its contents are read.
    auto* row = ::new (rowBlocks.Take()) TKdDsRow(table);
    AppendRow(row);
    if (whole) {
      row->SetPlainContents(plain, layout, valueBlocks);
      if (noting)
        for (int v = 0; v < 3; ++v)
          if (plain.HasVersion[v]) {
            const void* const* stored = plain.Values + v * n;
            for (const TInt32Stored& e : int32Stored)
              if (stored[e.Position]) note(*e.Top, stored[e.Position]);
          }
    } else {
      // A row read as an object has its three version buffers scanned for each 32-bit column.
      row->LoadFromStorage(AStorage);
      if (noting)
        for (const TInt32Stored& e : int32Stored) {
          const int col = layout.StoreOrder[size_t(e.Position)];
          for (const unsigned char* buf : {row->FpOriginal, row->FpCurrent, row->FpProposed}) {
            const void* p;
            quint32 len;
            if (buf && layout.Get(buf, col, p, len)) note(*e.Top, p);
          }
        }
    }
    const quint32 id = row->RowID();
    if (id != TKdDsRow::NoRowID) {
      // Only IDs below the table's next RowID are checked against earlier rows.
      if (quint64(id) < table->NextRowID()) {
        // The set is built on first need from every row before the new one (last excludes it) and
        // then kept up to date with each later ID.
        if (!used) {
          used.emplace();
          used->reserve(Count());
          for (int i = 0, last = Count() - 1; i < last; ++i) used->insert(Row(i)->RowID());
        }
        if (used->contains(id)) {
          // A duplicate RowID removes the new row and fails the read, naming RowID.
          Delete(Count() - 1);
          TKdStorage::RaiseStorageError(er_KD_StdCannotReadProp, {QStringLiteral("RowID")});
        }
      }
      table->NoteRowID(id);
      if (used) used->insert(id);
    }
    if (counting) table->Columns()->UpdateAutoIncCounters(row);
  }
  // When not noting, FLoadedInt32Tops stays cleared.
  if (noting) table->FLoadedInt32Tops = std::move(tops);
}

// ---------------------------------------------------------------------------------------------
// Journal

void TKdDsUpdatesJournal::SaveContents(TKdStorage& AStorage) {
  // The journal is stored only when the storage includes siDelta; a SavePoint of 0 is not written.
  if (!AStorage.IsStored(siDelta)) return;
  AStorage.WriteLongWord(QStringLiteral("SavePoint"), FChangeNumber, 0);
  // TabID, the index of the row's table, is written only for a journal of a manager; a table's
  // journal names no table.
  const bool ofManager = OwnerManager() != nullptr;
  for (TKdDsRow* row : Rows()) {
    const QString change = QStringLiteral("Change");
    AStorage.WriteObjectBegin(change);
    if (ofManager) AStorage.WriteInteger(QStringLiteral("TabID"), row->Table()->Index(), -1);
    AStorage.WriteLongWord(QStringLiteral("RowID"), row->RowID(), TKdDsRow::NoRowID);
    AStorage.WriteLongWord(QStringLiteral("ChangeNumber"), row->ChangeNumber(), TKdDsRow::NoChange);
    AStorage.WriteObjectEnd(change);
  }
}

// Changes are matched to rows by table and RowID; a change whose row is not found is skipped.
void TKdDsUpdatesJournal::LoadContents(TKdStorage& AStorage) {
  if (!AStorage.IsStored(siDelta)) return;
  FChangeNumber = AStorage.ReadLongWord(QStringLiteral("SavePoint"), 0);
  TKdDsManager* manager = OwnerManager();
  TKdDsTable* ownTable = OwnerTable();
  // Rows by RowID, per table, made when a table is first named.
  std::unordered_map<TKdDsTable*, std::vector<std::pair<quint32, TKdDsRow*>>> byID;
  // On a table's first mention its rows are put in a vector of (RowID, row) sorted by RowID, then
  // each lookup is a binary search. stable_sort keeps table order among equal IDs, so a duplicated
  // ID finds its first row in table order.
  auto find = [&byID](TKdDsTable* t, quint32 id) -> TKdDsRow* {
    auto it = byID.find(t);
    if (it == byID.end()) {
      std::vector<std::pair<quint32, TKdDsRow*>> index;
      index.reserve(size_t(t->RowCount()));
      for (int i = 0, n = t->RowCount(); i < n; ++i)
        index.emplace_back(t->Row(i)->RowID(), t->Row(i));
      std::stable_sort(index.begin(), index.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      it = byID.emplace(t, std::move(index)).first;
    }
    auto lb = std::lower_bound(it->second.begin(), it->second.end(), id,
                               [](const auto& e, quint32 v) { return e.first < v; });
    return (lb != it->second.end() && lb->first == id) ? lb->second : nullptr;
  };
  const QString change = QStringLiteral("Change");
  const QString journal = StreamingName(&AStorage);
  // Reads Change objects until the journal's end.
  while (!AStorage.IsObjectEnd(journal)) {
    AStorage.ReadObjectBegin(change);
    // A table's journal uses its owner table; a manager's journal takes the table from TabID.
    TKdDsTable* table = ownTable;
    if (manager) {
      const qint32 tabID = AStorage.ReadInteger(QStringLiteral("TabID"), -1);
      // A change of no table of the manager (a damaged file) is skipped.
      table = (tabID >= 0 && tabID < manager->Tables()->Count()) ? manager->Tables()->Table(tabID)
                                                                 : nullptr;
    }
    const quint32 rowID = AStorage.ReadLongWord(QStringLiteral("RowID"), TKdDsRow::NoRowID);
    const quint32 number =
        AStorage.ReadLongWord(QStringLiteral("ChangeNumber"), TKdDsRow::NoChange);
    // A change without a RowID is read but not appended.
    if (table && rowID != TKdDsRow::NoRowID)
      if (TKdDsRow* row = find(table, rowID)) Append(row, number);
    AStorage.ReadObjectEnd(change);
  }
}
