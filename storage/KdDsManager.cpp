/*
 * Keeps an in-memory data store. A manager owns a relation list and a named table list, and each
 * table owns its columns, constraints, rows, views and an updates journal. Lists set an item's
 * owner on insert and clear it on removal. Named lists keep a NameKey multimap in step with item
 * names through CheckRename and ItemRenamed. A row is created detached by NewRow, enters as
 * inserted through AddRow, and DeleteRow, AcceptChanges and RejectChanges move it between states.
 * A journal records changed rows per table or per manager, depending on the UpdatesRegistry flags.
 */
#include "KdDsManager.h"

#include "uKdDsManager.h"

#include <algorithm>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------
// Errors

QString KdDs_ErrorText(int code) {
  // Codes without a text give an empty message. The %s in each text stands for the first entry of
  // args.
  switch (code) {
    case er_KD_DsNameDuplicated:
      return QStringLiteral("Name [%s] is duplicated in the list");
    case er_KD_DsObjectNotFound:
      return QStringLiteral("Object [%s] is not found");
    case er_KD_DsCantChangeUpdReg:
      return QStringLiteral("Cannot change updates registry for Ds manager [%s]");
    case er_KD_DsCantChangeColType:
      return QStringLiteral("Cannot change column [%s] data type");
    default:
      return QString();
  }
}

void KdDs_RaiseError(int code, const QStringList& args) {
  // Always throws, so code after a call to this function runs only when no error is raised.
  throw EKdException::Create(QStringLiteral("Ds"), code, KdDs_ErrorText(code), args);
}

// Every object construction calls KdDsManager_RegisterClasses.
TKdDsObject::TKdDsObject() { KdDsManager_RegisterClasses(); }

// ---------------------------------------------------------------------------------------------
// Named and bound objects

QString TKdDsNamedObject::DefaultNameOf(const QString& className) {
  // The prefix is dropped only from names longer than seven characters. "TKdDsColumn" becomes
  // "Column", while "TKdDsAb" (seven characters) is kept whole.
  if (className.size() > 7 && KdStd_SameText(className.left(5), QStringLiteral("TKdDs")))
    return className.mid(5);
  return className;
}

TKdDsNamedObject::TKdDsNamedObject(const QString& className) : FName(DefaultNameOf(className)) {}

TKdDsNamedList* TKdDsNamedObject::NamedList() const {
  // Non-null only while the owner is a named list. Any other owner means renames are not checked
  // against siblings.
  return dynamic_cast<TKdDsNamedList*>(FOwner);
}

void TKdDsNamedObject::SetName(const QString& name) {
  if (name == FName) return;
  TKdDsNamedList* list = NamedList();
  // CheckRename throws before anything changes, so a duplicate name leaves both FName and
  // FPrevName as they were.
  if (list) list->CheckRename(this, name);
  const QString old = FName;
  // FPrevName lets NameChanged tell which dependent names still followed the old name.
  FPrevName = old;
  FName = name;
  // Re-keying runs after FName is set, because ItemRenamed reads the new key from item->Name().
  if (list) list->ItemRenamed(this, old);
  NameChanged();
}

// The base part is built first, so FSourceName starts equal to the default name, for example
// "Column".
TKdDsBindedObject::TKdDsBindedObject(const QString& className)
    : TKdDsNamedObject(className), FSourceName(FName) {}

// ---------------------------------------------------------------------------------------------
// Lists

TKdDsList::~TKdDsList() {
  // Descendants empty themselves while their hooks still work; whatever is left is freed here.
  const QList<TKdDsObject*> items = std::move(FArray);
  // Items are freed only when the list owns them. No ItemRemoved hook runs here.
  if (FOwnObjects)
    for (TKdDsObject* item : items) delete item;
}

int TKdDsList::IndexOf(const TKdDsObject* item) const {
  // Linear search. Returns -1 when the item is absent.
  return int(FArray.indexOf(const_cast<TKdDsObject*>(item)));
}

int TKdDsList::Add(TKdDsObject* item) {
  // Goes through Insert, so every check and hook applies. The result is the new last index.
  Insert(Count(), item);
  return Count() - 1;
}

void TKdDsList::Insert(int index, TKdDsObject* item) {
  // CheckItem runs before the index test, so a rejected item throws invalid_argument even when the
  // index is also out of range.
  CheckItem(item);
  if (index < 0 || index > Count()) throw std::out_of_range("TKdDsList::Insert: index");
  FArray.insert(index, item);
  // The hook runs before Changed, so Changed already sees the item's owner set.
  ItemInserted(item);
  Changed();
}

void TKdDsList::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TKdDsList::Delete: index");
  TKdDsObject* item = FArray.takeAt(index);
  // The hook and Changed run while the item is still alive. The freeing flag tells the hook that
  // the item is deleted next.
  ItemRemoved(item, FOwnObjects);
  Changed();
  if (FOwnObjects) delete item;
}

TKdDsObject* TKdDsList::Extract(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TKdDsList::Extract: index");
  TKdDsObject* item = FArray.takeAt(index);
  // Passes false because the caller takes the item, which is returned with its owner cleared.
  ItemRemoved(item, false);
  Changed();
  return item;
}

void TKdDsList::Move(int from, int to) {
  // Both indexes must name existing items, so to == Count() is rejected. An equal pair raises no
  // Changed.
  if (from < 0 || from >= Count() || to < 0 || to >= Count())
    throw std::out_of_range("TKdDsList::Move: index");
  if (from == to) return;
  FArray.move(from, to);
  Changed();
}

void TKdDsList::Clear() {
  if (FArray.isEmpty()) return;
  // After the move the list is left in a valid but unspecified state, and clear() makes it empty.
  // The hooks then run with the list already empty.
  const QList<TKdDsObject*> items = std::move(FArray);
  FArray.clear();
  for (TKdDsObject* item : items) ItemRemoved(item, FOwnObjects);
  Changed();
  // Items are deleted only after every hook and Changed have run.
  if (FOwnObjects)
    for (TKdDsObject* item : items) delete item;
}

void TKdDsList::SetMinimumCapacity(qint32 v) {
  FMinimumCapacity = v;
  // The stored value is kept in full, but at most 65536 slots are reserved. 100000 is stored while
  // 65536 is reserved; zero or a negative value reserves nothing.
  if (v > 0) FArray.reserve(std::min<qint32>(v, 65536));
}

bool TKdDsList::AcceptsItem(const TKdDsObject* item) const {
  // Rows belong in row lists, which keep their table as owner.
  return item && !dynamic_cast<const TKdDsRow*>(item);
}

void TKdDsList::CheckItem(TKdDsObject* item) {
  // An item passes three checks in order: it is accepted by this list, it is not held by another
  // list, and it is not already here. An owner that is not a list does not block it.
  if (!AcceptsItem(item))
    throw std::invalid_argument("TKdDsList: the object cannot be an item of this list");
  if (auto* other = dynamic_cast<TKdDsList*>(item->Owner()); other && other != this)
    throw std::logic_error("TKdDsList: the item belongs to another list");
  if (item->Owner() == this && IndexOf(item) >= 0)
    throw std::logic_error("TKdDsList: the item is already in the list");
}

void TKdDsList::ItemInserted(TKdDsObject* item) { item->SetOwner(this); }

void TKdDsList::ItemRemoved(TKdDsObject* item, bool) {
  // The owner is cleared only while it is still this list, so an item already taken by another
  // owner keeps that owner.
  if (item->Owner() == this) item->SetOwner(nullptr);
}

TKdDsNamedObject* TKdDsNamedList::FindObject(const QString& name) const {
  // The index is a multimap, so with several entries under one key find returns one of them.
  auto it = FNamesIndex.find(NameKey(name));
  return it == FNamesIndex.end() ? nullptr : it->second;
}

TKdDsNamedObject* TKdDsNamedList::ObjectByName(const QString& name) const {
  TKdDsNamedObject* o = FindObject(name);
  // Throws in place of returning null.
  if (!o) KdDs_RaiseError(er_KD_DsObjectNotFound, {name});
  return o;
}

int TKdDsNamedList::IndexOfName(const QString& name) const {
  TKdDsNamedObject* o = FindObject(name);
  return o ? IndexOf(o) : -1;
}

void TKdDsNamedList::CheckRename(const TKdDsNamedObject* item, const QString& newName) const {
  // Any entry under the new key that belongs to another item raises an error. A new name whose key
  // only maps back to the item itself passes.
  auto [from, to] = FNamesIndex.equal_range(NameKey(newName));
  for (auto it = from; it != to; ++it)
    if (it->second != item) KdDs_RaiseError(er_KD_DsNameDuplicated, {newName});
}

void TKdDsNamedList::ItemRenamed(TKdDsNamedObject* item, const QString& oldName) {
  // Erases only this item's entry under the old key. Other items sharing that key keep theirs.
  auto [from, to] = FNamesIndex.equal_range(NameKey(oldName));
  for (auto it = from; it != to; ++it)
    if (it->second == item) {
      FNamesIndex.erase(it);
      break;
    }
  FNamesIndex.emplace(NameKey(item->Name()), item);
}

bool TKdDsNamedList::AcceptsItem(const TKdDsObject* item) const {
  // Replaces the base test rather than adding to it.
  return dynamic_cast<const TKdDsNamedObject*>(item) != nullptr;
}

void TKdDsNamedList::ItemInserted(TKdDsObject* item) {
  TKdDsList::ItemInserted(item);
  // The static_cast relies on AcceptsItem having admitted only named objects.
  auto* named = static_cast<TKdDsNamedObject*>(item);
  FNamesIndex.emplace(NameKey(named->Name()), named);
}

void TKdDsNamedList::ItemRemoved(TKdDsObject* item, bool freeing) {
  auto* named = static_cast<TKdDsNamedObject*>(item);
  // Looks up by the current name. This needs every rename to have gone through ItemRenamed.
  auto [from, to] = FNamesIndex.equal_range(NameKey(named->Name()));
  for (auto it = from; it != to; ++it)
    if (it->second == named) {
      FNamesIndex.erase(it);
      break;
    }
  // The base hook runs last, so the owner is cleared after the index entry is gone.
  TKdDsList::ItemRemoved(item, freeing);
}

// ---------------------------------------------------------------------------------------------
// Columns

TKdDsColumn::TKdDsColumn() : TKdDsBindedObject(QStringLiteral("TKdDsColumn")) {
  // The counter starts one step before the seed, so the first NextAutoIncrementValue returns the
  // seed. With seed 1 and step 1 the counter is 0 and the first value is 1.
  FAutoIncCounter = qint64(FAutoIncrementSeed) - FAutoIncrementStep;
}

// Null while the column is outside a column list.
TKdDsColumnList* TKdDsColumn::ColumnList() const { return dynamic_cast<TKdDsColumnList*>(FOwner); }

TKdDsTable* TKdDsColumn::Table() const {
  TKdDsColumnList* list = ColumnList();
  return list ? list->Table() : nullptr;
}

int TKdDsColumn::Index() const {
  TKdDsColumnList* list = ColumnList();
  return list ? list->IndexOf(this) : -1;
}

void TKdDsColumn::SetDataType(TKdDataType v) {
  if (v == FDataType) return;
  TKdDsTable* table = Table();
  // The type is fixed once the table has rows.
  if (table && table->RowCount() > 0) KdDs_RaiseError(er_KD_DsCantChangeColType, {FName});
  // The old values are kept so that Source fields still equal to them can follow the new ones
  // below.
  const TKdDataType oldType = FDataType;
  const quint32 oldSize = FSize;
  const qint32 oldPrecision = FPrecision;
  FDataType = v;
  // Auto increment is switched off when the new type cannot carry it.
  if (!KdDataType_IsAutoIncType(v)) FAutoIncrement = false;
  if (v == dtAnsiString || v == dtWideString || v == dtByteString) {
    TKdDsColumnList* list = ColumnList();
    // String types take the list's TextSize, or 50 outside a list. Every other type has size 0.
    FSize = list ? list->TextSize() : 50;
  } else {
    FSize = 0;
  }
  // These tests rely on the enum order. The range dtBlob..dtParentRowRef loses caSearchable, and
  // only dtBlob..dtHBFile are marked as blob data.
  if (v >= dtBlob && v <= dtParentRowRef) FAttributes.Exclude(caSearchable);
  FAttributes.Set(caBlobData, v >= dtBlob && v <= dtHBFile);
  switch (v) {
    case dtSingle:
      FPrecision = 8;
      break;
    case dtDouble:
      FPrecision = 16;
      break;
    case dtExtended:
    case dtCurrency:
      FPrecision = 20;
      break;
    case dtBCD:
    case dtFmtBCD:
      FPrecision = 64;
      break;
    default:
      FPrecision = 0;
      break;
  }
  // A Source value follows only while it equals the old live value. With source size 50 and old
  // size 50 it takes the new size; a source size of 30 stays 30.
  if (FSourceDataType == oldType) FSourceDataType = v;
  if (FSourceSize == oldSize) FSourceSize = FSize;
  if (FSourcePrecision == oldPrecision) FSourcePrecision = FPrecision;
  StructureChanged();
}

void TKdDsColumn::SetPrecision(qint32 v) {
  // The same follow rule as in SetDataType applies to precision, scale and size.
  if (FSourcePrecision == FPrecision) FSourcePrecision = v;
  FPrecision = v;
}

void TKdDsColumn::SetScale(qint32 v) {
  if (FSourceScale == FScale) FSourceScale = v;
  FScale = v;
}

void TKdDsColumn::SetSize(quint32 v) {
  if (FSourceSize == FSize) FSourceSize = v;
  FSize = v;
}

void TKdDsColumn::SetAutoIncrement(bool v) {
  // For a type that cannot carry auto increment the column switches to dtUInt32. This throws when
  // the table has rows, and FAutoIncrement is then left unchanged.
  if (v && !KdDataType_IsAutoIncType(FDataType)) SetDataType(dtUInt32);
  FAutoIncrement = v;
  // Every change to these settings resets the counter, so the next value starts again at the seed.
  FAutoIncCounter = qint64(FAutoIncrementSeed) - FAutoIncrementStep;
}

void TKdDsColumn::SetAutoIncrementSeed(qint32 v) {
  FAutoIncrementSeed = v;
  FAutoIncCounter = qint64(FAutoIncrementSeed) - FAutoIncrementStep;
}

void TKdDsColumn::SetAutoIncrementStep(qint32 v) {
  FAutoIncrementStep = v;
  FAutoIncCounter = qint64(FAutoIncrementSeed) - FAutoIncrementStep;
}

void TKdDsColumn::BumpAutoIncrementCounter(qint64 value) {
  // The counter only moves in the direction of the step. A positive step keeps the larger value; a
  // zero or negative step keeps the smaller. With step -1, counter 10 and value 5, the counter
  // becomes 5 and the next value is 4.
  if (FAutoIncrementStep > 0) {
    if (value > FAutoIncCounter) FAutoIncCounter = value;
  } else if (value < FAutoIncCounter) {
    FAutoIncCounter = value;
  }
}

qint64 TKdDsColumn::NextAutoIncrementValue() {
  FAutoIncCounter += FAutoIncrementStep;
  return FAutoIncCounter;
}

TKdDataAttributes TKdDsColumn::ActualAttributes() const {
  // The callback changes only this copy, never the column's own set.
  TKdDataAttributes v = FAttributes;
  if (TKdDsTable* t = Table(); t && t->MetadataCallback())
    t->MetadataCallback()->AdjustAttributes(*this, v);
  return v;
}

TKdDataOptions TKdDsColumn::ActualOptions() const {
  TKdDataOptions v = FOptions;
  if (TKdDsTable* t = Table(); t && t->MetadataCallback())
    t->MetadataCallback()->AdjustOptions(*this, v);
  return v;
}

QString TKdDsColumn::ActualCaption() const {
  QString v = Caption();
  if (TKdDsTable* t = Table(); t && t->MetadataCallback())
    t->MetadataCallback()->AdjustCaption(*this, v);
  return v;
}

QString TKdDsColumn::ActualOriginColName() const {
  // An empty origin name falls back to the source name.
  QString v = FOriginColName.isEmpty() ? FSourceName : FOriginColName;
  if (TKdDsTable* t = Table(); t && t->MetadataCallback())
    t->MetadataCallback()->AdjustOriginColName(*this, v);
  return v;
}

QString TKdDsColumn::ActualGenerator() const {
  QString v = FSourceGenerator;
  if (TKdDsTable* t = Table(); t && t->MetadataCallback())
    t->MetadataCallback()->AdjustGenerator(*this, v);
  return v;
}

void TKdDsColumn::NameChanged() {
  // The source and origin names follow a rename only while they still equal the previous name.
  if (FSourceName == FPrevName) FSourceName = FName;
  if (FOriginColName == FPrevName) FOriginColName = FName;
}

void TKdDsColumn::StructureChanged() {
  if (TKdDsTable* t = Table()) t->ColumnsChanged();
}

TKdDsColumn* TKdDsColumnList::AddColumn(const QString& name, TKdDataType type) {
  // Duplicates are checked before anything is created. Add can still throw, hence the try block
  // below.
  if (FindObject(name)) KdDs_RaiseError(er_KD_DsNameDuplicated, {name});
  auto* c = new TKdDsColumn;
  c->SetName(name);
  c->SetDataType(type);
  // Sized as a column of this list (the type is set first: the table may hold rows).
  if (type == dtAnsiString || type == dtWideString || type == dtByteString) c->SetSize(TextSize());
  try {
    Add(c);
  } catch (...) {
    // On failure the column is freed and the exception passed on.
    delete c;
    throw;
  }
  return c;
}

TKdDsTable* TKdDsColumnList::Table() const { return dynamic_cast<TKdDsTable*>(FOwner); }

bool TKdDsColumnList::AcceptsItem(const TKdDsObject* item) const {
  return dynamic_cast<const TKdDsColumn*>(item) != nullptr;
}

void TKdDsColumnList::Changed() {
  // Any insert, removal or move of a column is reported to the table.
  if (TKdDsTable* t = Table()) t->ColumnsChanged();
}

// ---------------------------------------------------------------------------------------------
// Constraint, view and relation lists

void TKdDsConstraintList::EnforceAction(const QString& propName, const QString& value) {
  // Only a value of "True" changes the setting, and only to on; nothing here switches enforcement
  // off.
  if (KdStd_SameText(propName, QStringLiteral("Enforce")) &&
      KdStd_SameText(value, QStringLiteral("True")))
    FEnforce = true;
}

TKdDsTable* TKdDsViewBase::Table() const {
  auto* list = dynamic_cast<TKdDsViewList*>(FOwner);
  return list ? list->Table() : nullptr;
}

TKdDsTable* TKdDsViewList::Table() const { return dynamic_cast<TKdDsTable*>(FOwner); }

TKdDsManager* TKdDsRelationList::Manager() const { return dynamic_cast<TKdDsManager*>(FOwner); }

// ---------------------------------------------------------------------------------------------
// Metadata hook

void TKdDsTableMetadataCallback::AdjustAttributes(const TKdDsColumn& col,
                                                  TKdDataAttributes& v) const {
  // When there is no lookup or no metadata, v is left unchanged.
  const TKdDsFieldMetadata* f = FLookup ? FLookup(col) : nullptr;
  if (!f) return;
  // Set flags are only added. Both flags are removed only when neither is set, so with
  // AutoIncValue set and DefaultValue not, caDefault keeps whatever it had.
  if (f->AutoIncValue) v.Include(caAutoInc);
  if (f->DefaultValue) v.Include(caDefault);
  if (!f->AutoIncValue && !f->DefaultValue) {
    v.Exclude(caAutoInc);
    v.Exclude(caDefault);
  }
}

void TKdDsTableMetadataCallback::AdjustOptions(const TKdDsColumn& col, TKdDataOptions& v) const {
  const TKdDsFieldMetadata* f = FLookup ? FLookup(col) : nullptr;
  if (!f) {
    // Without metadata, NULL is allowed.
    v.Include(coAllowNull);
    return;
  }
  v.Set(coAllowNull, !f->Required);
  v.Set(coReadOnly, f->ReadOnly);
  v.Set(coInUpdate, f->InUpdate);
  v.Set(coInWhere, f->InWhere);
  v.Set(coInKey, f->InKey);
  v.Set(coAfterInsChanged, f->AutoGenerateValue);
}

void TKdDsTableMetadataCallback::AdjustCaption(const TKdDsColumn& col, QString& v) const {
  const TKdDsFieldMetadata* f = FLookup ? FLookup(col) : nullptr;
  // The label is used only when it is non-empty and differs from the field name.
  if (f && !f->DisplayLabel.isEmpty() && f->DisplayLabel != f->FieldName) v = f->DisplayLabel;
}

void TKdDsTableMetadataCallback::AdjustOriginColName(const TKdDsColumn& col, QString& v) const {
  const TKdDsFieldMetadata* f = FLookup ? FLookup(col) : nullptr;
  if (f && !f->Origin.isEmpty()) v = f->Origin;
}

void TKdDsTableMetadataCallback::AdjustGenerator(const TKdDsColumn& col, QString& v) const {
  const TKdDsFieldMetadata* f = FLookup ? FLookup(col) : nullptr;
  if (!f) return;
  // AutoIncGenerator wins over UpdateGenerator. When both are empty, v is kept.
  if (!f->AutoIncGenerator.isEmpty())
    v = f->AutoIncGenerator;
  else if (!f->UpdateGenerator.isEmpty())
    v = f->UpdateGenerator;
}

// ---------------------------------------------------------------------------------------------
// Tables

TKdDsTable::TKdDsTable()
    : TKdDsBindedObject(QStringLiteral("TKdDsTable")),
      FColumns(new TKdDsColumnList),
      FConstraints(new TKdDsConstraintList),
      FRows(new TKdDsTableRowList),
      FViews(new TKdDsViewList),
      FUpdates(new TKdDsUpdatesJournal(this)) {
  // Owning the sub-lists lets their Table() lookups resolve back to this table.
  FColumns->SetOwner(this);
  FConstraints->SetOwner(this);
  FRows->SetOwner(this);
  FViews->SetOwner(this);
  FLayout.Build(FColumns);
}

TKdDsTable::~TKdDsTable() {
  // Rows are cleared first, while the columns and the journal still exist.
  ClearRows();
  // Rows that were never added lose their values; their owners may still free them.
  for (TKdDsRow* row : std::as_const(FDetachedRows)) {
    row->FreeBuffers();
    row->SetOwner(nullptr);
  }
  FDetachedRows.clear();
  FRowErrors.clear();
  // The journal is deleted last, after all the lists.
  delete FViews;
  delete FConstraints;
  delete FRows;
  delete FColumns;
  delete FUpdates;
}

TKdDsTableList* TKdDsTable::TableList() const { return dynamic_cast<TKdDsTableList*>(FOwner); }

int TKdDsTable::Index() const {
  TKdDsTableList* list = TableList();
  return list ? list->IndexOf(this) : -1;
}

int TKdDsTable::RowCount() const { return FRows->Count(); }
TKdDsRow* TKdDsTable::Row(int index) const { return FRows->Row(index); }

bool TKdDsTable::EnforceConstraints() const { return FConstraints->Enforce(); }
void TKdDsTable::SetEnforceConstraints(bool v) { FConstraints->SetEnforce(v); }
qint32 TKdDsTable::MinimumCapacity() const { return FRows->MinimumCapacity(); }
void TKdDsTable::SetMinimumCapacity(qint32 v) { FRows->SetMinimumCapacity(v); }

TKdDsUpdatesJournal* TKdDsTable::Updates() const {
  // Uses the table's own journal when its flag is set, else the manager's when the manager's flag
  // is set, else none.
  if (FUpdatesRegistry) return FUpdates;
  if (FManager && FManager->UpdatesRegistry()) return FManager->Updates();
  return nullptr;
}

namespace {
// A table's entries of a journal, taken out so that they can move to another journal.
using TJournalEntries = std::vector<std::pair<TKdDsRow*, quint32>>;

// Only rows of this table are taken out, with their change numbers. A shared manager journal keeps
// other tables' rows.
TJournalEntries TakeJournalEntries(TKdDsTable* table) {
  TJournalEntries out;
  if (TKdDsUpdatesJournal* j = table->Updates()) {
    for (TKdDsRow* row : j->Rows())
      if (row->Table() == table) {
        out.emplace_back(row, row->ChangeNumber());
        j->Remove(row);
      }
  }
  return out;
}

void PutJournalEntries(TKdDsTable* table, const TJournalEntries& entries) {
  // Uses Updates() as it is at call time, so callers change the flags between taking and putting.
  // Without a journal, the change number is reset.
  TKdDsUpdatesJournal* j = table->Updates();
  for (const auto& [row, number] : entries) {
    if (j)
      j->Append(row, number);
    else
      row->SetChangeNumber(TKdDsRow::NoChange);
  }
}
}  // namespace

void TKdDsTable::SetUpdatesRegistry(bool v) {
  if (v == FUpdatesRegistry) return;
  // Taking before the flag flips and putting after moves the entries between the table's own
  // journal and the manager's.
  const TJournalEntries entries = TakeJournalEntries(this);
  FUpdatesRegistry = v;
  PutJournalEntries(this, entries);
}

bool TKdDsTable::HasPendingRows() const {
  for (int i = 0, n = RowCount(); i < n; ++i) {
    const TKdDsRow* row = Row(i);
    TKdDsRowState s = row->RowState();
    // A row being edited is judged by the state it had before the edit began.
    if (s == rsEditing) s = row->FEditSavedState;
    if (s == rsInserted || s == rsDeleted || s == rsModified) return true;
  }
  return false;
}

TKdDsRow* TKdDsTable::NewRow(bool withDefaults) {
  auto* row = new TKdDsRow(this);
  // The row stays detached: it is tracked here, but it is not in the row list until AddRow.
  FDetachedRows.insert(row);
  if (withDefaults) {
    for (int i = 0, n = FColumns->Count(); i < n; ++i) {
      TKdDsColumn* c = FColumns->Column(i);
      // Auto increment values are drawn now, so the counters advance even for a row that is never
      // added.
      if (c->AutoIncrement()) row->SetValue(i, QVariant(c->NextAutoIncrementValue()), rvCurrent);
    }
  }
  return row;
}

void TKdDsTable::AddRow(TKdDsRow* row) {
  if (!row || row->Table() != this)
    throw std::invalid_argument("TKdDsTable::AddRow: not a row of this table");
  if (row->InList()) throw std::logic_error("TKdDsTable::AddRow: the row is in the table already");
  // Any open edit is closed before the row is added.
  if (row->IsEditing()) row->EndEditInternal();
  // An inserted row keeps its values in the current version, even when all are NULL.
  if (!row->FpCurrent) row->ClearVersion(rvCurrent);
  // A row without an ID gets a fresh one. A row that already has an ID keeps it, and the ID is
  // noted so later allocations stay above it.
  if (row->FRowID == TKdDsRow::NoRowID)
    row->FRowID = AllocRowID();
  else
    NoteRowID(row->FRowID);
  FRows->Add(row);
  // The auto increment counters are updated from the row once it is in the list.
  FColumns->UpdateAutoIncCounters(row);
  row->ChangeState(rsInserted);
  RowChanged(row);
}

void TKdDsTable::RowChanged(TKdDsRow* row) {
  // Without a journal, nothing is recorded.
  if (TKdDsUpdatesJournal* j = Updates()) j->RegisterChange(row);
}

void TKdDsTable::RowUnlinked(TKdDsRow* row) {
  // The journal entry is removed only when the row is in one, but the change number is always
  // cleared.
  if (row->InJournal())
    if (TKdDsUpdatesJournal* j = Updates()) j->Remove(row);
  row->FChangeNumber = TKdDsRow::NoChange;
}

void TKdDsTable::DeleteRow(TKdDsRow* row) {
  if (!row || row->Table() != this)
    throw std::invalid_argument("TKdDsTable::DeleteRow: not a row of this table");
  // A row that was never added is deleted outright.
  if (!row->InList()) {
    delete row;
    return;
  }
  if (row->IsEditing()) row->CancelEdit();
  switch (row->RowState()) {
    // An inserted row leaves the table entirely, without being marked deleted.
    case rsInserted: {
      RowUnlinked(row);
      std::vector<TKdDsRow*> rows{row};
      FreeRows(rows);
      return;
    }
    // Deleting an already deleted row does nothing.
    case rsDeleted:
      return;
    default:
      // One version is kept as the original: an existing original wins and the current version is
      // released. Otherwise the current version becomes the original.
      if (row->FpOriginal) {
        row->ReleaseVersion(rvCurrent);
      } else {
        row->FpOriginal = row->FpCurrent;
        row->FpCurrent = nullptr;
      }
      row->ChangeState(rsDeleted);
      RowChanged(row);
  }
}

std::vector<TKdDsRow*> TKdDsTable::PendingRows() const {
  // With a journal, only its rows of this table are returned; otherwise the rows are scanned by
  // state. Returning a copy lets Merge and Reject change the journal while callers loop over it.
  std::vector<TKdDsRow*> rows;
  if (TKdDsUpdatesJournal* j = Updates()) {
    for (TKdDsRow* row : j->Rows())
      if (row->Table() == this) rows.push_back(row);
  } else {
    for (int i = 0, n = RowCount(); i < n; ++i) {
      TKdDsRow* row = Row(i);
      TKdDsRowState s = row->RowState() == rsEditing ? row->FEditSavedState : row->RowState();
      if (s == rsInserted || s == rsDeleted || s == rsModified) rows.push_back(row);
    }
  }
  return rows;
}

void TKdDsTable::MergeRow(TKdDsRow* row, std::vector<TKdDsRow*>& toFree) {
  if (row->IsEditing()) row->EndEditInternal();
  // The row leaves the journal before its state changes.
  RowUnlinked(row);
  switch (row->RowState()) {
    case rsInserted:
    case rsModified:
      // The current version replaces the original. A row without a current version keeps its
      // original.
      if (row->FpCurrent) {
        FLayout.Free(row->FpOriginal);
        row->FpOriginal = row->FpCurrent;
        row->FpCurrent = nullptr;
      }
      row->ChangeState(rsUnchanged);
      break;
    case rsDeleted:
      toFree.push_back(row);
      break;
    default:
      break;
  }
}

void TKdDsTable::RejectRow(TKdDsRow* row, std::vector<TKdDsRow*>& toFree) {
  if (row->IsEditing()) row->CancelEdit();
  // An inserted row is freed. A modified row drops back to its original when it has one. A deleted
  // row becomes unchanged again.
  RowUnlinked(row);
  switch (row->RowState()) {
    case rsInserted:
      toFree.push_back(row);
      break;
    case rsModified:
      if (row->FpOriginal) row->ReleaseVersion(rvCurrent);
      row->ChangeState(rsUnchanged);
      break;
    case rsDeleted:
      row->ChangeState(rsUnchanged);
      break;
    default:
      break;
  }
}

void TKdDsTable::FreeRows(std::vector<TKdDsRow*>& rows) {
  // One row tries the fast end removal first; several rows are removed in a single pass using a
  // set.
  if (rows.empty()) return;
  if (rows.size() == 1) {
    TKdDsRow* only = rows.front();
    // A table cleared row by row loses its first or last row each time: no walk over the rest.
    if (!FRows->RemoveEndRow(only)) FRows->RemoveRowsIf([only](TKdDsRow* r) { return r == only; });
  } else {
    const QSet<TKdDsRow*> set(rows.begin(), rows.end());
    FRows->RemoveRowsIf([&set](TKdDsRow* r) { return set.contains(r); });
  }
  // The vector is emptied for the caller.
  rows.clear();
}

void TKdDsTable::AcceptChanges() {
  std::vector<TKdDsRow*> toFree;
  // Rows are freed in one pass after every row has been merged.
  for (TKdDsRow* row : PendingRows()) MergeRow(row, toFree);
  FreeRows(toFree);
}

void TKdDsTable::RejectChanges() {
  std::vector<TKdDsRow*> toFree;
  for (TKdDsRow* row : PendingRows()) RejectRow(row, toFree);
  FreeRows(toFree);
  // The callback runs after the rejected rows are freed.
  if (FRowsRejectedCallback) FRowsRejectedCallback();
}

void TKdDsTable::ClearRows() { FRows->Clear(); }

TKdDsRow* TKdDsTable::FindRowByID(quint32 rowID) const {
  // Linear search by RowID.
  for (int i = 0, n = RowCount(); i < n; ++i)
    if (Row(i)->RowID() == rowID) return Row(i);
  return nullptr;
}

quint32 TKdDsTable::AllocRowID() {
  // IDs are handed out in order up to NoRowID - 1. After that the smallest free ID is taken: with
  // IDs 0, 1 and 3 in use the candidate goes 0, 1, 2, and 3 stops the scan, so 2 is returned.
  if (FNextRowID < TKdDsRow::NoRowID) return quint32(FNextRowID++);
  // The counter ran out: take the smallest RowID no row has.
  std::vector<quint32> used;
  used.reserve(size_t(RowCount()));
  for (int i = 0, n = RowCount(); i < n; ++i) used.push_back(Row(i)->RowID());
  std::sort(used.begin(), used.end());
  quint32 candidate = 0;
  for (quint32 id : used) {
    if (id == candidate)
      ++candidate;
    else if (id > candidate)
      break;
  }
  // The scan reaches NoRowID only when every lower ID is taken.
  if (candidate == TKdDsRow::NoRowID) throw std::overflow_error("TKdDsTable: no RowID left");
  return candidate;
}

void TKdDsTable::NoteRowID(quint32 rowID) {
  // Keeps the counter above every noted ID: noting 41 while the counter is 10 raises it to 42.
  // NoRowID is ignored.
  if (rowID != TKdDsRow::NoRowID && quint64(rowID) >= FNextRowID) FNextRowID = quint64(rowID) + 1;
}

void TKdDsTable::BeginBulkLoad() {
  // Calls nest. Only the outermost call saves the enforce setting and switches it off, and only
  // the matching last End restores it. An End without a Begin is ignored.
  if (FBulkLoad++ == 0) {
    FBulkSavedEnforce = FConstraints->Enforce();
    FConstraints->SetEnforce(false);
  }
}

void TKdDsTable::EndBulkLoad() {
  if (FBulkLoad > 0 && --FBulkLoad == 0) FConstraints->SetEnforce(FBulkSavedEnforce);
}

// ---------------------------------------------------------------------------------------------
// Table list and manager

TKdDsManager* TKdDsTableList::Manager() const { return dynamic_cast<TKdDsManager*>(FOwner); }

TKdDsTable* TKdDsTableList::AddTable(const QString& name) {
  // Same pattern as AddColumn: the duplicate check first, then the table is freed if Add fails.
  if (FindObject(name)) KdDs_RaiseError(er_KD_DsNameDuplicated, {name});
  auto* t = new TKdDsTable;
  t->SetName(name);
  try {
    Add(t);
  } catch (...) {
    delete t;
    throw;
  }
  return t;
}

bool TKdDsTableList::AcceptsItem(const TKdDsObject* item) const {
  return dynamic_cast<const TKdDsTable*>(item) != nullptr;
}

void TKdDsTableList::ItemInserted(TKdDsObject* item) {
  TKdDsNamedList::ItemInserted(item);
  auto* t = static_cast<TKdDsTable*>(item);
  // The entries move from the old journal to the new one. The table's flag is set opposite to the
  // manager's, so with a manager registry the manager's journal is used, and without one the
  // table's own journal is.
  const TJournalEntries entries = TakeJournalEntries(t);
  t->FManager = Manager();
  if (t->FManager) t->FUpdatesRegistry = !t->FManager->UpdatesRegistry();
  PutJournalEntries(t, entries);
}

void TKdDsTableList::ItemRemoved(TKdDsObject* item, bool freeing) {
  auto* t = static_cast<TKdDsTable*>(item);
  // Once detached, the table keeps its last flag. Its entries go to its own journal when that flag
  // is set; otherwise their change numbers are reset.
  const TJournalEntries entries = TakeJournalEntries(t);
  t->FManager = nullptr;
  PutJournalEntries(t, entries);
  TKdDsNamedList::ItemRemoved(item, freeing);
}

TKdDsManager::TKdDsManager()
    : TKdDsNamedObject(QStringLiteral("TKdDsManager")),
      FRelations(new TKdDsRelationList),
      FTables(new TKdDsTableList),
      FUpdates(new TKdDsUpdatesJournal(this)) {
  FRelations->SetOwner(this);
  FTables->SetOwner(this);
}

TKdDsManager::~TKdDsManager() {
  // Relations are cleared before the tables.
  FRelations->Clear();
  FTables->Clear();
  delete FRelations;
  delete FTables;
  delete FUpdates;
}

void TKdDsManager::SetCaseSensitive(bool v) {
  if (v == FCaseSensitive) return;
  FCaseSensitive = v;
  // The new value reaches only tables in the list now. An unchanged value returns before any table
  // is touched.
  for (int i = 0; i < FTables->Count(); ++i) FTables->Table(i)->SetCaseSensitive(v);
}

void TKdDsManager::SetEnforceConstraints(bool v) {
  if (v == FEnforceConstraints) return;
  FEnforceConstraints = v;
  for (int i = 0; i < FTables->Count(); ++i) FTables->Table(i)->SetEnforceConstraints(v);
}

void TKdDsManager::SetLocale(quint32 v) {
  if (v == FLocale) return;
  FLocale = v;
  for (int i = 0; i < FTables->Count(); ++i) FTables->Table(i)->SetLocale(v);
}

void TKdDsManager::SetUpdatesRegistry(bool v) {
  if (v == FUpdatesRegistry) return;
  // The switch is refused while any table has pending rows, and this is checked before anything
  // changes.
  for (int i = 0; i < FTables->Count(); ++i)
    if (FTables->Table(i)->HasPendingRows()) KdDs_RaiseError(er_KD_DsCantChangeUpdReg, {FName});
  // Entries are taken for every table, by index, before the flag flips.
  std::vector<TJournalEntries> entries;
  for (int i = 0; i < FTables->Count(); ++i)
    entries.push_back(TakeJournalEntries(FTables->Table(i)));
  FUpdatesRegistry = v;
  for (int i = 0; i < FTables->Count(); ++i) {
    // Each table's flag is set opposite to the manager's, so exactly one of the two journals
    // serves the table.
    FTables->Table(i)->FUpdatesRegistry = !v;
    PutJournalEntries(FTables->Table(i), entries[size_t(i)]);
  }
}

void TKdDsManager::SetRound2Scale(bool v) {
  if (v == FRound2Scale) return;
  FRound2Scale = v;
  for (int i = 0; i < FTables->Count(); ++i) FTables->Table(i)->SetRound2Scale(v);
}

void TKdDsManager::SetStrsTrim2Len(bool v) {
  if (v == FStrsTrim2Len) return;
  FStrsTrim2Len = v;
  for (int i = 0; i < FTables->Count(); ++i) FTables->Table(i)->SetStrsTrim2Len(v);
}

void TKdDsManager::SetCheckNotNull(bool v) {
  if (v == FCheckNotNull) return;
  FCheckNotNull = v;
  for (int i = 0; i < FTables->Count(); ++i) FTables->Table(i)->SetCheckNotNull(v);
}

void TKdDsManager::SetCheckReadOnly(bool v) {
  if (v == FCheckReadOnly) return;
  FCheckReadOnly = v;
  for (int i = 0; i < FTables->Count(); ++i) FTables->Table(i)->SetCheckReadOnly(v);
}

int TKdDsManager::ChangeCount() const {
  int n = 0;
  // The sum of every table's ChangeCount.
  for (int i = 0; i < FTables->Count(); ++i) n += FTables->Table(i)->ChangeCount();
  return n;
}

void TKdDsManager::AcceptChanges() {
  // Each table accepts its own changes, in list order.
  for (int i = 0; i < FTables->Count(); ++i) FTables->Table(i)->AcceptChanges();
}

void TKdDsManager::RejectChanges() {
  for (int i = 0; i < FTables->Count(); ++i) FTables->Table(i)->RejectChanges();
}
