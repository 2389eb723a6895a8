#pragma once
// The memory table's data model: a manager owns tables and relations and the journal of unsaved
// changes; a table owns its columns, constraints, views and rows. Rows keep their values in
// compact buffers, one per value version.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include "KdDsPool.h"
#include "KdDsTypes.h"
#include "uKdStdStorage.h"

class TKdDsObject;
class TKdDsNamedObject;
class TKdDsList;
class TKdDsNamedList;
class TKdDsManager;
class TKdDsTable;
class TKdDsTableList;
class TKdDsColumn;
class TKdDsColumnList;
class TKdDsRow;
class TKdDsTableRowList;
class TKdDsUpdatesJournal;

// Gives a class its declared name cheaply (the storage derives the streaming name from it); a
// descendant that does not declare its own falls back to the general lookup.
#define KD_DS_CLASS(Name)                                                                  \
 public:                                                                                   \
  static constexpr const char* StaticClassName = #Name;                                    \
  QString ClassName() const override {                                                     \
    return typeid(*this) == typeid(Name) ? QStringLiteral(#Name) : TKdObject::ClassName(); \
  }                                                                                        \
                                                                                           \
 private:

// The data model's errors: "[KxData][Ds]-<code>. <text>".
constexpr int er_KD_DsNameDuplicated = 1;  // "Name [%s] is duplicated in the list"
constexpr int er_KD_DsObjectNotFound = 2;  // "Object [%s] is not found"
constexpr int er_KD_DsCantChangeUpdReg =
    29;  // "Cannot change updates registry for Ds manager [%s]"
constexpr int er_KD_DsCantChangeColType = 35;  // "Cannot change column [%s] data type"
QString KdDs_ErrorText(int code);
[[noreturn]] void KdDs_RaiseError(int code, const QStringList& args = {});

// ---------------------------------------------------------------------------------------------
// Base classes

// Tells a deferred action whether its object still exists when it runs (a failed load may have
// freed it).
class TKdDsAliveToken {
 public:
  std::weak_ptr<char> Get() const {
    if (!FToken) FToken = std::make_shared<char>(0);
    return FToken;
  }

 private:
  mutable std::shared_ptr<char> FToken;
};

class TKdDsObject : public TKdStorableObject {
  KD_DS_CLASS(TKdDsObject)
 public:
  // The first data-model object registers the model's storable classes.
  TKdDsObject();
  ~TKdDsObject() override = default;
  TKdDsObject(const TKdDsObject&) = delete;
  TKdDsObject& operator=(const TKdDsObject&) = delete;

  QString ClassPrefix() const override { return QStringLiteral("TKdDs"); }
  // The owning list or object (a row's owner is its table).
  TKdDsObject* Owner() const { return FOwner; }
  void SetOwner(TKdDsObject* owner) { FOwner = owner; }

 protected:
  TKdDsObject* FOwner = nullptr;
};

class TKdDsNamedObject : public TKdDsObject {
  KD_DS_CLASS(TKdDsNamedObject)
 public:
  TKdDsNamedObject() : TKdDsNamedObject(QStringLiteral("TKdDsNamedObject")) {}

  // The class name from its sixth character on when it begins with "TKdDs" and is longer than
  // 7 characters (ASCII case ignored), else the whole class name.
  static QString DefaultNameOf(const QString& className);
  QString DefaultName() const { return DefaultNameOf(ClassName()); }

  const QString& Name() const { return FName; }
  // Refused with code 1 when another item of the owning named list bears the name.
  void SetName(const QString& name);
  const QString& PrevName() const { return FPrevName; }
  // The named list this object is in, or nullptr.
  TKdDsNamedList* NamedList() const;
  std::weak_ptr<char> AliveToken() const { return FAlive.Get(); }

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 protected:
  explicit TKdDsNamedObject(const QString& className);
  // Called after the name changed (old name in FPrevName).
  virtual void NameChanged() {}

  QString FName;
  QString FPrevName;
  TKdDsAliveToken FAlive;
};

class TKdDsBindedObject : public TKdDsNamedObject {
 public:
  const QString& SourceName() const { return FSourceName; }
  void SetSourceName(const QString& v) { FSourceName = v; }
  qint32 SourceID() const { return FSourceID; }
  void SetSourceID(qint32 v) { FSourceID = v; }

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 protected:
  explicit TKdDsBindedObject(const QString& className);

  QString FSourceName;
  qint32 FSourceID = 0;
};

// An ordered list of objects, owned when OwnObjects.
class TKdDsList : public TKdDsObject {
  KD_DS_CLASS(TKdDsList)
 public:
  TKdDsList() = default;
  ~TKdDsList() override;

  int Count() const { return int(FArray.size()); }
  TKdDsObject* Item(int index) const { return FArray.at(index); }
  int IndexOf(const TKdDsObject* item) const;
  // Whether an object may be an item (a list of columns takes only columns, ...).
  virtual bool AcceptsItem(const TKdDsObject* item) const;
  int Add(TKdDsObject* item);
  void Insert(int index, TKdDsObject* item);
  // Removes and frees (when owned) the item.
  void Delete(int index);
  // Removes the item without freeing it; the caller owns it then.
  TKdDsObject* Extract(int index);
  void Move(int from, int to);
  void Clear();

  bool OwnObjects() const { return FOwnObjects; }
  void SetOwnObjects(bool v) { FOwnObjects = v; }
  qint32 MinimumCapacity() const { return FMinimumCapacity; }
  // Reserves room for that many items (a stored hint: at most 65536 are reserved ahead).
  void SetMinimumCapacity(qint32 v);
  std::weak_ptr<char> AliveToken() const { return FAlive.Get(); }

  // The items through SaveObject; reading appends every object up to the list's end.
  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 protected:
  // Writes the items (after the list's own properties).
  virtual void SaveItems(TKdStorage& AStorage);
  // Throws when the item may not join the list.
  void CheckItem(TKdDsObject* item);
  virtual void ItemInserted(TKdDsObject* item);
  // freeing: the list frees the item right after.
  virtual void ItemRemoved(TKdDsObject* item, bool freeing);
  // After items were added, removed or moved.
  virtual void Changed() {}

  QList<TKdDsObject*> FArray;
  bool FOwnObjects = true;
  qint32 FMinimumCapacity = 0;
  TKdDsAliveToken FAlive;
};

// A list of named objects with a case-insensitive name index. Items may share a name (an object
// that kept its class-derived name is added, not merged); renaming onto a taken name is refused.
class TKdDsNamedList : public TKdDsList {
  KD_DS_CLASS(TKdDsNamedList)
 public:
  TKdDsNamedObject* NamedItem(int index) const {
    return static_cast<TKdDsNamedObject*>(FArray.at(index));
  }
  // The first item of that name (case ignored), or nullptr.
  TKdDsNamedObject* FindObject(const QString& name) const;
  // As FindObject, failing with code 2 "Object [%s] is not found".
  TKdDsNamedObject* ObjectByName(const QString& name) const;
  int IndexOfName(const QString& name) const;

  // Throws code 1 when an item other than item bears newName.
  void CheckRename(const TKdDsNamedObject* item, const QString& newName) const;
  void ItemRenamed(TKdDsNamedObject* item, const QString& oldName);

  static QString NameKey(const QString& name) { return name.toCaseFolded(); }
  bool AcceptsItem(const TKdDsObject* item) const override;

  // Reading merges by name: an object whose name and streaming name match an item is read over
  // that item, any other is appended.
  void LoadContents(TKdStorage& AStorage) override;

 protected:
  void ItemInserted(TKdDsObject* item) override;
  void ItemRemoved(TKdDsObject* item, bool freeing) override;

  std::multimap<QString, TKdDsNamedObject*> FNamesIndex;
};

class TKdDsBindedList : public TKdDsNamedList {};

// ---------------------------------------------------------------------------------------------
// Columns

class TKdDsColumn : public TKdDsBindedObject {
  KD_DS_CLASS(TKdDsColumn)
 public:
  TKdDsColumn();

  TKdDsColumnList* ColumnList() const;
  TKdDsTable* Table() const;
  int Index() const;  // position in the column list, -1 when in none

  TKdDataType DataType() const { return FDataType; }
  // Resets auto-increment, size, precision and the blob attributes, and carries the source
  // values along; refused with code 35 while the table holds rows.
  void SetDataType(TKdDataType v);
  qint32 Precision() const { return FPrecision; }
  void SetPrecision(qint32 v);
  qint32 Scale() const { return FScale; }
  void SetScale(qint32 v);
  quint32 Size() const { return FSize; }
  void SetSize(quint32 v);

  TKdDataAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TKdDataAttributes v) { FAttributes = v; }
  TKdDataOptions Options() const { return FOptions; }
  void SetOptions(TKdDataOptions v) { FOptions = v; }

  bool AutoIncrement() const { return FAutoIncrement; }
  // Switching it on for a type that cannot count makes the column dtUInt32.
  void SetAutoIncrement(bool v);
  qint32 AutoIncrementSeed() const { return FAutoIncrementSeed; }
  void SetAutoIncrementSeed(qint32 v);
  qint32 AutoIncrementStep() const { return FAutoIncrementStep; }
  void SetAutoIncrementStep(qint32 v);
  // The last value given (seed - step before the first one).
  qint64 AutoIncrementCounter() const { return FAutoIncCounter; }
  void SetAutoIncrementCounter(qint64 v) { FAutoIncCounter = v; }
  // Moves the counter past a value the column holds.
  void BumpAutoIncrementCounter(qint64 value);
  qint64 NextAutoIncrementValue();

  // FCaption, or the name when that is empty.
  QString Caption() const { return FCaption.isEmpty() ? FName : FCaption; }
  const QString& RawCaption() const { return FCaption; }
  void SetCaption(const QString& v) { FCaption = v; }
  const QString& Expression() const { return FExpression; }
  void SetExpression(const QString& v) { FExpression = v; }

  TKdDataType SourceDataType() const { return FSourceDataType; }
  void SetSourceDataType(TKdDataType v) { FSourceDataType = v; }
  qint32 SourcePrecision() const { return FSourcePrecision; }
  void SetSourcePrecision(qint32 v) { FSourcePrecision = v; }
  qint32 SourceScale() const { return FSourceScale; }
  void SetSourceScale(qint32 v) { FSourceScale = v; }
  quint32 SourceSize() const { return FSourceSize; }
  void SetSourceSize(quint32 v) { FSourceSize = v; }
  const QString& SourceDataTypeName() const { return FSourceDataTypeName; }
  void SetSourceDataTypeName(const QString& v) { FSourceDataTypeName = v; }
  const QString& OriginTabName() const { return FOriginTabName; }
  void SetOriginTabName(const QString& v) { FOriginTabName = v; }
  const QString& OriginColName() const { return FOriginColName; }
  void SetOriginColName(const QString& v) { FOriginColName = v; }
  const QString& SourceGenerator() const { return FSourceGenerator; }
  void SetSourceGenerator(const QString& v) { FSourceGenerator = v; }

  // The values as the table's metadata hook presents them.
  TKdDataAttributes ActualAttributes() const;
  TKdDataOptions ActualOptions() const;
  QString ActualCaption() const;
  QString ActualOriginColName() const;
  QString ActualGenerator() const;

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 protected:
  void NameChanged() override;

 private:
  void StructureChanged();

  TKdDataAttributes FAttributes{caAllowNull};
  bool FAutoIncrement = false;
  qint32 FAutoIncrementSeed = 1;
  qint32 FAutoIncrementStep = 1;
  qint64 FAutoIncCounter = 0;
  QString FCaption;
  TKdDataType FDataType = dtUnknown;
  QString FExpression;
  TKdDataOptions FOptions{coAllowNull, coInUpdate, coInWhere};
  qint32 FPrecision = 0;
  quint32 FSize = 0;
  qint32 FScale = 0;
  TKdDataType FSourceDataType = dtUnknown;
  qint32 FSourcePrecision = 0;
  qint32 FSourceScale = 0;
  quint32 FSourceSize = 0;
  QString FSourceDataTypeName;
  QString FOriginTabName;
  QString FOriginColName;
  QString FSourceGenerator;
};

class TKdDsColumnList : public TKdDsBindedList {
  KD_DS_CLASS(TKdDsColumnList)
 public:
  TKdDsColumnList() = default;

  TKdDsColumn* Column(int index) const { return static_cast<TKdDsColumn*>(FArray.at(index)); }
  TKdDsColumn* FindColumn(const QString& name) const {
    return static_cast<TKdDsColumn*>(FindObject(name));
  }
  // Fails with code 2 when absent.
  TKdDsColumn* ColumnByName(const QString& name) const {
    return static_cast<TKdDsColumn*>(ObjectByName(name));
  }
  // Creates a column of that name and type and appends it.
  TKdDsColumn* AddColumn(const QString& name, TKdDataType type);
  TKdDsTable* Table() const;

  quint16 InlineDataSize() const { return FInlineDataSize; }
  void SetInlineDataSize(quint16 v) { FInlineDataSize = v; }
  // The size a text column of this list gets with its type.
  quint32 TextSize() const { return FInlineDataSize == 0 ? 2147483647u : FInlineDataSize; }

  // Moves every auto-increment counter past the row's values (any version).
  void UpdateAutoIncCounters(const TKdDsRow* row);
  bool HasAutoIncrement() const;
  bool AcceptsItem(const TKdDsObject* item) const override;

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 protected:
  void Changed() override;

 private:
  friend class TKdDsColumn;
  quint16 FInlineDataSize = 1000;
};

// ---------------------------------------------------------------------------------------------
// Constraint, view and relation lists (their items are stored classes of their own)

class TKdDsConstraintList : public TKdDsNamedList {
  KD_DS_CLASS(TKdDsConstraintList)
 public:
  TKdDsConstraintList() = default;
  bool Enforce() const { return FEnforce; }
  void SetEnforce(bool v) { FEnforce = v; }
  // The deferred action that switches enforcement on once a whole tree is read.
  void EnforceAction(const QString& propName, const QString& value);

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 private:
  bool FEnforce = true;
};

// Who made a view: only the user's views are stored.
enum TKdDsViewCreator : quint8 { vcUser, vcDataSet, vcSystem };

// Base of the views kept in a table's view list.
class TKdDsViewBase : public TKdDsNamedObject {
 public:
  TKdDsViewCreator Creator() const { return FCreator; }
  void SetCreator(TKdDsViewCreator v) { FCreator = v; }
  TKdDsTable* Table() const;

 protected:
  explicit TKdDsViewBase(const QString& className) : TKdDsNamedObject(className) {}
  TKdDsViewCreator FCreator = vcUser;
};

class TKdDsViewList : public TKdDsNamedList {
  KD_DS_CLASS(TKdDsViewList)
 public:
  TKdDsViewList() = default;
  TKdDsTable* Table() const;

 protected:
  // Only the user's views.
  void SaveItems(TKdStorage& AStorage) override;
};

class TKdDsRelationList : public TKdDsNamedList {
  KD_DS_CLASS(TKdDsRelationList)
 public:
  TKdDsRelationList() = default;
  TKdDsManager* Manager() const;
};

// ---------------------------------------------------------------------------------------------
// Rows

// Where each column's value sits in a row buffer. A buffer starts with a bitmap (bit set: the
// value is present), then one slot per column: fixed-size values inline, variable-length values
// as (offset, byte length) of their bytes in the buffer's tail.
struct TKdDsRowLayout {
  struct TSlot {
    const TKdDsColumn* Column;
    TKdDataType DataType;
    qint32 Size;  // bytes of a fixed value, -1 for variable length
    quint32 Offset;
    bool Wide;  // a text of 16-bit characters (lengths count characters)
  };
  std::vector<TSlot> Slots;
  std::vector<int> VarSlots;
  // The slots in the order rows are stored: short values first, long data after them; columns
  // of no type are left out.
  std::vector<int> StoreOrder;
  // Per StoreOrder entry: the value's stored index and type.
  std::vector<quint16> StoreIndexes;
  std::vector<TKdDataType> StoreTypes;
  quint32 BitmapBytes = 0;
  quint32 FixedSize = 0;

  void Build(const TKdDsColumnList* columns);
  quint32 BufferSize(const unsigned char* buf) const;
  // A buffer with every value NULL.
  unsigned char* Alloc() const;
  void Free(unsigned char* buf) const;
  unsigned char* Clone(const unsigned char* buf) const;
  // The value's bytes; false for NULL.
  bool Get(const unsigned char* buf, int slot, const void*& data, quint32& bytes) const {
    if (!(buf[slot >> 3] & (1u << (slot & 7)))) return false;
    const TSlot& s = Slots[size_t(slot)];
    if (s.Size < 0) {
      std::memcpy(&bytes, buf + s.Offset + 4, 4);
      quint32 at;
      std::memcpy(&at, buf + s.Offset, 4);
      data = buf + at;
    } else {
      data = buf + s.Offset;
      bytes = quint32(s.Size);
    }
    return true;
  }
  // Stores a fixed-size value (exactly the slot's size).
  void SetFixed(unsigned char* buf, int slot, const void* data) const {
    const TSlot& s = Slots[size_t(slot)];
    // The common sizes as fixed copies (a load stores every value of every row here).
    switch (s.Size) {
      case 8:
        std::memmove(buf + s.Offset, data, 8);
        break;
      case 4:
        std::memmove(buf + s.Offset, data, 4);
        break;
      default:
        if (s.Size > 0) std::memmove(buf + s.Offset, data, size_t(s.Size));
        break;
    }
    buf[slot >> 3] |= (unsigned char)(1u << (slot & 7));
  }
  // Stores a value (data nullptr: NULL); a variable-length value makes a new buffer.
  void Set(unsigned char*& buf, int slot, const void* data, quint32 bytes) const;
};

class TKdDsRow final : public TKdDsObject {
  KD_DS_CLASS(TKdDsRow)
 public:
  static constexpr quint32 NoRowID = 0xFFFFFFFFu;
  static constexpr quint32 NoChange = 0xFFFFFFFFu;

  // A row of no table (as a stray "Row" object of a file is read); tables make theirs with
  // NewRow.
  TKdDsRow() = default;
  ~TKdDsRow() override;
  // Rows live in the data model's block pools.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size);

  TKdDsTable* Table() const;
  quint32 RowID() const { return FRowID; }
  void SetRowID(quint32 v) { FRowID = v; }
  TKdDsRowState RowState() const { return FRowState; }
  TKdDsRowState RowPriorState() const { return FRowPriorState; }
  // Sets the state, keeping the old one as the prior state.
  void ChangeState(TKdDsRowState v);
  // Sets both states as they are (loading).
  void SetStates(TKdDsRowState state, TKdDsRowState prior) {
    FRowState = state;
    FRowPriorState = prior;
  }
  // A passing state for addressing a version (importing, checking): the prior state is kept.
  void SetTempState(TKdDsRowState v) { FRowState = v; }
  quint32 ChangeNumber() const { return FChangeNumber; }
  void SetChangeNumber(quint32 v) { FChangeNumber = v; }
  bool InList() const { return FFlags & fInList; }
  bool InJournal() const { return FFlags & fInJournal; }

  // Value buffers.
  bool HasVersion(TKdDsRowVersion v) const;
  // The version rvDefault stands for in the row's state.
  TKdDsRowVersion ResolveVersion(TKdDsRowVersion v, bool forWrite) const {
    if (v != rvDefault) return v;
    switch (FRowState) {
      case rsImportingOriginal:
        return rvOriginal;
      case rsImportingCurent:
        return rvCurrent;
      case rsImportingProposed:
      case rsEditing:
        return rvProposed;
      case rsDeleted:
        return rvOriginal;
      default:
        return (forWrite || FpCurrent) ? rvCurrent : rvOriginal;
    }
  }
  // Makes the version exist with every value NULL (clears it when it exists).
  void ClearVersion(TKdDsRowVersion v);
  void ReleaseVersion(TKdDsRowVersion v);
  // Copies one version over another (the target is made when absent).
  void CopyVersion(TKdDsRowVersion from, TKdDsRowVersion to);

  // A value's bytes and length (characters for the wide text types); false for NULL or an
  // absent version. The pointer stays valid until the row's values change.
  inline bool GetData(int col, TKdDsRowVersion ver, const void*& buf, quint32& len) const;
  // The buffer GetData reads for that version (nullptr when the row has none): for reading one
  // column of many rows straight through the table's layout.
  const unsigned char* ReadBuffer(TKdDsRowVersion ver) const {
    return Buffer(ResolveVersion(ver, false));
  }
  bool IsNull(int col, TKdDsRowVersion ver = rvDefault) const;
  // Stores a value (buf nullptr: NULL) into the version the row's state addresses, or the given
  // one; the version is made when absent. A fixed-size type takes exactly its size.
  void SetData(int col, const void* buf, quint32 len) { SetData(col, rvDefault, buf, len); }
  void SetData(int col, TKdDsRowVersion ver, const void* buf, quint32 len);

  // Values as QVariant: integers, bool, float/double (dtExtended and dtCurrency as double),
  // TDateTime as double for dtDateTime, dtDate and dtTime, QString for wide text, QByteArray
  // for 8-bit text, blobs and raw types (BCD, GUID, time stamps, intervals). Null: NULL.
  QVariant GetValue(int col, TKdDsRowVersion ver = rvDefault) const;
  void SetValue(int col, const QVariant& v, TKdDsRowVersion ver = rvDefault);

  // Editing: the proposed version holds the edit until it is ended or cancelled.
  bool IsEditing() const { return FRowState == rsEditing; }
  void BeginEdit();
  void EndEdit();
  void CancelEdit();

  // Change handling of one row (the table's forms act on every changed row).
  void AcceptChanges();
  void RejectChanges();

  // The row's error, or nullptr; kept by the table (rows rarely carry one).
  EKdException* RowError() const;
  void SetRowError(std::unique_ptr<EKdException> error);

  // "Row", or "DsRow" for a storage of stream version 3 or 4.
  QString StreamingName(const TKdStorage* AStorage) const override;
  static QString RowStreamingName(const TKdStorage* AStorage);
  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 private:
  friend class TKdDsTable;
  friend class TKdDsTableRowList;
  friend class TKdDsRowListBase;
  friend class TKdDsUpdatesJournal;
  explicit TKdDsRow(TKdDsTable* table);
  // A new row's contents as the storage read them whole (see TKdPlainRowShape).
  // Value buffers come from ABuffers (blocks of the layout's fixed size).
  void SetPlainContents(const TKdPlainRow& ARow, const TKdDsRowLayout& ALayout,
                        TKdDsBlockRun& ABuffers);
  // After a load: the state an edit the row was stored in ends or cancels into.
  void SettleStoredEdit();

  enum : quint8 { fInList = 1, fInJournal = 2, fHasError = 4 };
  unsigned char*& Buffer(TKdDsRowVersion v) {
    switch (v) {
      case rvOriginal:
        return FpOriginal;
      case rvProposed:
        return FpProposed;
      default:
        return FpCurrent;
    }
  }
  unsigned char* Buffer(TKdDsRowVersion v) const { return const_cast<TKdDsRow*>(this)->Buffer(v); }
  void FreeBuffers();
  void EndEditInternal();
  [[noreturn]] static void RaiseColumnIndex();

  unsigned char* FpOriginal = nullptr;
  unsigned char* FpCurrent = nullptr;
  unsigned char* FpProposed = nullptr;
  quint32 FRowID = NoRowID;
  quint32 FChangeNumber = NoChange;
  quint32 FJournalPos = 0;
  TKdDsRowState FRowState = rsDetached;
  TKdDsRowState FRowPriorState = rsDetached;
  TKdDsRowState FEditSavedState = rsDetached;
  quint8 FFlags = 0;
};

class TKdDsRowListBase : public TKdDsList {
  KD_DS_CLASS(TKdDsRowListBase)
 public:
  TKdDsRowListBase() = default;
  TKdDsRow* Row(int index) const { return static_cast<TKdDsRow*>(FArray.at(index)); }
  bool AcceptsItem(const TKdDsObject* item) const override;

 protected:
  // A row's owner stays its table.
  void ItemInserted(TKdDsObject* item) override;
  void ItemRemoved(TKdDsObject* item, bool freeing) override;
};

class TKdDsNestedRowList : public TKdDsRowListBase {
  KD_DS_CLASS(TKdDsNestedRowList)
 public:
  TKdDsNestedRowList() { FOwnObjects = false; }
};

class TKdDsViewRowList : public TKdDsRowListBase {
  KD_DS_CLASS(TKdDsViewRowList)
 public:
  TKdDsViewRowList() { FOwnObjects = false; }
};

class TKdDsTableRowList : public TKdDsRowListBase {
  KD_DS_CLASS(TKdDsTableRowList)
 public:
  TKdDsTableRowList() = default;
  TKdDsTable* Table() const;
  // Removes the rows for which pred is true (freeing them), keeping the others' order.
  template <class Pred>
  void RemoveRowsIf(Pred pred);
  // Removes (freeing) the row when it is the first or the last; false when it is neither.
  bool RemoveEndRow(TKdDsRow* row);

  // Appends a row of the list's table that is in no list (as Add does, without the general
  // checks; rows are read by the million).
  void AppendRow(TKdDsRow* row);
  // Reads rows up to the list's end, appending them after the rows already there.
  void LoadContents(TKdStorage& AStorage) override;
  bool AcceptsItem(const TKdDsObject* item) const override;

 protected:
  // Rows of the common shape are written whole when the storage can.
  void SaveItems(TKdStorage& AStorage) override;
  void ItemInserted(TKdDsObject* item) override;
  void ItemRemoved(TKdDsObject* item, bool freeing) override;
};

// The journal of unsaved changes: a change counter and the chain of changed rows in the order
// of their last change. A row is in the chain at most once.
class TKdDsUpdatesJournal : public TKdStorableObject {
  KD_DS_CLASS(TKdDsUpdatesJournal)
 public:
  explicit TKdDsUpdatesJournal(TKdDsObject* owner) : FOwner(owner) {}
  ~TKdDsUpdatesJournal() override;
  TKdDsUpdatesJournal(const TKdDsUpdatesJournal&) = delete;
  TKdDsUpdatesJournal& operator=(const TKdDsUpdatesJournal&) = delete;
  QString ClassPrefix() const override { return QStringLiteral("TKdDs"); }

  // "SavePoint" and one "Change" per row of the chain.
  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

  TKdDsObject* Owner() const { return FOwner; }
  TKdDsManager* OwnerManager() const;
  TKdDsTable* OwnerTable() const;

  // The journal's own change number: it grows with every change and is never reset.
  quint32 ChangeNumber() const { return FChangeNumber; }
  void SetChangeNumber(quint32 v) { FChangeNumber = v; }
  // Rows in the chain.
  int Count() const { return FLive; }
  // The chain in order.
  std::vector<TKdDsRow*> Rows() const;
  // Gives the row the next change number and puts it at the end of the chain.
  void RegisterChange(TKdDsRow* row);
  // Puts the row at the end of the chain with the given change number (loading).
  void Append(TKdDsRow* row, quint32 changeNumber);
  void Remove(TKdDsRow* row);
  // Takes every row out of the chain.
  void Clear();

 private:
  void Compact();

  TKdDsObject* FOwner;
  quint32 FChangeNumber = 0;
  std::vector<TKdDsRow*> FChain;  // removed entries are nullptr until compacted
  int FLive = 0;
};

// ---------------------------------------------------------------------------------------------
// Tables and the manager

// What the data set's field objects say about a column (for the Actual* values).
struct TKdDsFieldMetadata {
  QString FieldName;
  QString DisplayLabel;
  QString Origin;
  bool Required = false;
  bool ReadOnly = false;
  bool InUpdate = true;
  bool InWhere = true;
  bool InKey = false;
  bool AutoGenerateValue = false;  // asks for an automatically generated value
  bool AutoIncValue = false;       // asks for an automatically incremented value
  bool DefaultValue = false;       // asks for a default value
  QString AutoIncGenerator;        // generator name of the auto-increment field class
  QString UpdateGenerator;         // generator name of the update options
};

// The table's metadata hook: adjusts a column's actual values.
class IKdDsTableMetadataCallback {
 public:
  virtual ~IKdDsTableMetadataCallback() = default;
  virtual void AdjustAttributes(const TKdDsColumn& col, TKdDataAttributes& v) const = 0;
  virtual void AdjustOptions(const TKdDsColumn& col, TKdDataOptions& v) const = 0;
  virtual void AdjustCaption(const TKdDsColumn& col, QString& v) const = 0;
  virtual void AdjustOriginColName(const TKdDsColumn& col, QString& v) const = 0;
  virtual void AdjustGenerator(const TKdDsColumn& col, QString& v) const = 0;
};

// The hook as the data set installs it: the adjustments come from the field object bound to
// the column, when there is one.
class TKdDsTableMetadataCallback : public IKdDsTableMetadataCallback {
 public:
  using TLookup = std::function<const TKdDsFieldMetadata*(const TKdDsColumn&)>;
  explicit TKdDsTableMetadataCallback(TLookup lookup) : FLookup(std::move(lookup)) {}
  void AdjustAttributes(const TKdDsColumn& col, TKdDataAttributes& v) const override;
  void AdjustOptions(const TKdDsColumn& col, TKdDataOptions& v) const override;
  void AdjustCaption(const TKdDsColumn& col, QString& v) const override;
  void AdjustOriginColName(const TKdDsColumn& col, QString& v) const override;
  void AdjustGenerator(const TKdDsColumn& col, QString& v) const override;

 private:
  TLookup FLookup;
};

class TKdDsTable : public TKdDsBindedObject {
  KD_DS_CLASS(TKdDsTable)
 public:
  TKdDsTable();
  ~TKdDsTable() override;

  TKdDsManager* Manager() const { return FManager; }
  TKdDsTableList* TableList() const;
  int Index() const;  // position in the table list, -1 when in none
  TKdDsColumnList* Columns() const { return FColumns; }
  TKdDsConstraintList* Constraints() const { return FConstraints; }
  TKdDsViewList* Views() const { return FViews; }
  TKdDsTableRowList* Rows() const { return FRows; }
  int RowCount() const;
  TKdDsRow* Row(int index) const;

  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool v) { FCaseSensitive = v; }
  bool EnforceConstraints() const;
  void SetEnforceConstraints(bool v);
  quint32 Locale() const { return FLocale; }
  void SetLocale(quint32 v) { FLocale = v; }
  qint32 MinimumCapacity() const;
  void SetMinimumCapacity(qint32 v);
  bool Nested() const { return FNested; }
  void SetNested(bool v) { FNested = v; }
  bool Round2Scale() const { return FRound2Scale; }
  void SetRound2Scale(bool v) { FRound2Scale = v; }
  bool StrsTrim2Len() const { return FStrsTrim2Len; }
  void SetStrsTrim2Len(bool v) { FStrsTrim2Len = v; }
  bool CheckNotNull() const { return FCheckNotNull; }
  void SetCheckNotNull(bool v) { FCheckNotNull = v; }
  bool CheckReadOnly() const { return FCheckReadOnly; }
  void SetCheckReadOnly(bool v) { FCheckReadOnly = v; }

  // Whether the table keeps its own journal (a table in a manager takes the opposite of the
  // manager's setting).
  bool UpdatesRegistry() const { return FUpdatesRegistry; }
  void SetUpdatesRegistry(bool v);
  // The table's own journal.
  TKdDsUpdatesJournal* OwnUpdates() const { return FUpdates; }
  // The journal that records this table's changes: its own, the manager's, or none.
  TKdDsUpdatesJournal* Updates() const;
  // Rows of this table in the journal's chain.
  int ChangeCount() const { return FChangeCount; }
  // Whether a row is inserted, deleted or modified.
  bool HasPendingRows() const;

  const std::shared_ptr<IKdDsTableMetadataCallback>& MetadataCallback() const {
    return FMetadataCallback;
  }
  void SetMetadataCallback(std::shared_ptr<IKdDsTableMetadataCallback> v) {
    FMetadataCallback = std::move(v);
  }

  // A new detached row owned by the caller until it is added. With defaults, auto-increment
  // columns get their next values.
  TKdDsRow* NewRow(bool withDefaults = true);
  // Appends a detached row as inserted (a pending edit is ended first); it gets a RowID when it
  // has none.
  void AddRow(TKdDsRow* row);
  // Deletes a row: an inserted or detached one is freed at once, another is marked deleted.
  void DeleteRow(TKdDsRow* row);
  // Merges every change: inserted and modified rows keep their current values as original and
  // become unchanged, deleted rows are freed.
  void AcceptChanges();
  // Undoes every change: inserted rows are freed, the others get their original values back.
  void RejectChanges();
  // Called after a rejection of this table's changes (the table's or one row's), so that a holder
  // of row pointers can list the rows anew.
  void SetRowsRejectedCallback(std::function<void()> v) { FRowsRejectedCallback = std::move(v); }
  // Removes and frees every row.
  void ClearRows();

  // The row with that RowID (a search over the rows).
  TKdDsRow* FindRowByID(quint32 rowID) const;
  // The largest value of a dtInt32 column over every version of the rows in the list; false
  // when every one is NULL.
  bool MaxInt32(int col, qint32& top) const;
  // MaxInt32 of every dtInt32 column as the row list noted it while it loaded the rows into an
  // empty table; empty when no such load happened. Taking it clears the note, which would go
  // stale with the next change.
  struct TInt32Top {
    bool Any = false;
    qint32 Top = 0;
    bool Noted = false;
  };
  std::vector<TInt32Top> TakeLoadedInt32Tops() { return std::exchange(FLoadedInt32Tops, {}); }
  // The next RowID to give, and moving it past a loaded one.
  quint32 AllocRowID();
  quint64 NextRowID() const { return FNextRowID; }
  void NoteRowID(quint32 rowID);

  // Loading state: enforcement and views suspended until the outermost end.
  void BeginBulkLoad();
  void EndBulkLoad();
  bool InBulkLoad() const { return FBulkLoad > 0; }

  const TKdDsRowLayout& Layout() const { return FLayout; }
  // Rebuilds the row layout after the columns changed, converting every row's buffers.
  void ColumnsChanged();

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 private:
  friend class TKdDsRow;
  friend class TKdDsTableRowList;
  friend class TKdDsTableList;
  friend class TKdDsManager;
  friend class TKdDsUpdatesJournal;

  void RowChanged(TKdDsRow* row);
  void RowUnlinked(TKdDsRow* row);
  void MergeRow(TKdDsRow* row, std::vector<TKdDsRow*>& toFree);
  void RejectRow(TKdDsRow* row, std::vector<TKdDsRow*>& toFree);
  void FreeRows(std::vector<TKdDsRow*>& rows);
  std::vector<TKdDsRow*> PendingRows() const;

  TKdDsColumnList* FColumns;
  TKdDsConstraintList* FConstraints;
  TKdDsTableRowList* FRows;
  TKdDsViewList* FViews;
  TKdDsUpdatesJournal* FUpdates;
  bool FUpdatesRegistry = true;
  TKdDsManager* FManager = nullptr;
  quint32 FLocale = 1024;
  bool FCaseSensitive = true;
  bool FNested = false;
  bool FRound2Scale = false;
  bool FStrsTrim2Len = false;
  bool FCheckNotNull = true;
  bool FCheckReadOnly = true;
  std::shared_ptr<IKdDsTableMetadataCallback> FMetadataCallback;
  std::function<void()> FRowsRejectedCallback;

  TKdDsRowLayout FLayout;
  std::vector<TInt32Top> FLoadedInt32Tops;
  QSet<TKdDsRow*> FDetachedRows;
  QHash<const TKdDsRow*, std::shared_ptr<EKdException>> FRowErrors;
  quint64 FNextRowID = 1;
  int FChangeCount = 0;
  int FBulkLoad = 0;
  bool FBulkSavedEnforce = true;
};

class TKdDsTableList : public TKdDsBindedList {
  KD_DS_CLASS(TKdDsTableList)
 public:
  TKdDsTableList() = default;
  TKdDsTable* Table(int index) const { return static_cast<TKdDsTable*>(FArray.at(index)); }
  TKdDsTable* FindTable(const QString& name) const {
    return static_cast<TKdDsTable*>(FindObject(name));
  }
  TKdDsManager* Manager() const;
  // Creates a table of that name and appends it.
  TKdDsTable* AddTable(const QString& name);
  bool AcceptsItem(const TKdDsObject* item) const override;

 protected:
  void ItemInserted(TKdDsObject* item) override;
  void ItemRemoved(TKdDsObject* item, bool freeing) override;
};

class TKdDsManager : public TKdDsNamedObject {
  KD_DS_CLASS(TKdDsManager)
 public:
  TKdDsManager();
  ~TKdDsManager() override;

  TKdDsTableList* Tables() const { return FTables; }
  TKdDsRelationList* Relations() const { return FRelations; }
  TKdDsUpdatesJournal* Updates() const { return FUpdates; }

  // Each setter applies a changed value to every table of the manager.
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool v);
  bool EnforceConstraints() const { return FEnforceConstraints; }
  void SetEnforceConstraints(bool v);
  quint32 Locale() const { return FLocale; }
  void SetLocale(quint32 v);
  // The tables take the opposite value; refused with code 29 while a table holds pending rows.
  bool UpdatesRegistry() const { return FUpdatesRegistry; }
  void SetUpdatesRegistry(bool v);
  bool Round2Scale() const { return FRound2Scale; }
  void SetRound2Scale(bool v);
  bool StrsTrim2Len() const { return FStrsTrim2Len; }
  void SetStrsTrim2Len(bool v);
  bool CheckNotNull() const { return FCheckNotNull; }
  void SetCheckNotNull(bool v);
  bool CheckReadOnly() const { return FCheckReadOnly; }
  void SetCheckReadOnly(bool v);

  // Changes over all tables.
  int ChangeCount() const;
  void AcceptChanges();
  void RejectChanges();

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 private:
  bool FEnforceConstraints = true;
  TKdDsRelationList* FRelations;
  TKdDsTableList* FTables;
  TKdDsUpdatesJournal* FUpdates;
  bool FUpdatesRegistry = false;
  bool FCaseSensitive = true;
  quint32 FLocale = 1024;
  bool FRound2Scale = false;
  bool FStrsTrim2Len = false;
  bool FCheckNotNull = true;
  bool FCheckReadOnly = true;
};

inline TKdDsTable* TKdDsRow::Table() const { return static_cast<TKdDsTable*>(FOwner); }

// Inline: sorting and filtering read values of every row.
inline bool TKdDsRow::GetData(int col, TKdDsRowVersion ver, const void*& buf, quint32& len) const {
  const TKdDsTable* t = Table();
  if (!t) return false;
  const TKdDsRowLayout& layout = t->Layout();
  if (col < 0 || size_t(col) >= layout.Slots.size()) RaiseColumnIndex();
  const unsigned char* b = Buffer(ResolveVersion(ver, false));
  if (!b || !layout.Get(b, col, buf, len)) return false;
  if (layout.Slots[size_t(col)].Wide) len /= 2;
  return true;
}

template <class Pred>
void TKdDsTableRowList::RemoveRowsIf(Pred pred) {
  std::vector<TKdDsRow*> removed;
  qsizetype out = 0;
  for (qsizetype i = 0; i < FArray.size(); ++i) {
    auto* row = static_cast<TKdDsRow*>(FArray[i]);
    if (pred(row))
      removed.push_back(row);
    else
      FArray[out++] = row;
  }
  FArray.resize(out);
  for (TKdDsRow* row : removed) {
    ItemRemoved(row, FOwnObjects);
    if (FOwnObjects) delete row;
  }
  if (!removed.empty()) Changed();
}
