#pragma once
// The storage framework: a storage writes and reads a tree of named objects, each with named,
// typed properties and child objects. TKdStorage is the abstract storage, TKdStorableObject the
// base of every object that stores itself, TKdStorageManager the one registry of storable classes
// and storage classes. TKdBinStorage is the binary format of the ".dat" data files.
//
// Life of a storage (GetStorage, Open, the object calls, Close, destruction):
//   auto st = GlobalStorageManager()->GetStorage(name, sfBinary, &opts);
//   st->Open(name, nullptr, smWrite);
//   manager.SaveToStorage(*st);
//   st->Close();          // completes the file; throws when it cannot be completed
// Close after writing is what makes the file: the binary storage writes its dictionary and header
// there, and a named file is only then put in place of the earlier file (written to a temporary
// file beside it until then). A storage destroyed without Close after writing abandons the save
// and leaves the earlier file untouched; so call Close only when the save went well, and let an
// error propagate past it. Reading storages may simply be destroyed.
//
// Registration: see KdStorage_AddRegistrar below.
#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "KdFileStream.h"
#include "KxDateTime.h"
#include "uKdStdError.h"
#include "uKdStdTypes.h"

enum TKdStorageFormat { sfAuto = 0, sfXML = 1, sfBinary = 2 };
enum TKdStorageMode { smRead = 0, smWrite = 1 };
enum TKdStoreItem { siData = 0, siDelta = 1, siMeta = 2 };

class TKdStoreItems {
 public:
  constexpr TKdStoreItems() = default;
  constexpr TKdStoreItems(std::initializer_list<TKdStoreItem> AItems) {
    for (TKdStoreItem i : AItems) FBits |= quint8(1u << i);
  }
  constexpr bool Contains(TKdStoreItem AItem) const { return FBits & (1u << AItem); }
  constexpr void Include(TKdStoreItem AItem) { FBits |= quint8(1u << AItem); }
  constexpr void Exclude(TKdStoreItem AItem) { FBits &= quint8(~(1u << AItem)); }
  constexpr bool operator==(const TKdStoreItems&) const = default;

 private:
  quint8 FBits = 0;
};

class TKdStorage;
class TKdStorableObject;

// The resource options that steer a load or save (the memory table's option object). The
// initial values are the process-wide defaults.
class TKdResourceOptions {
 public:
  const QString& PersistentFileName() const { return FPersistentFileName; }
  void SetPersistentFileName(const QString& AValue) { FPersistentFileName = AValue; }
  bool Persistent() const { return FPersistent; }
  void SetPersistent(bool AValue) { FPersistent = AValue; }
  bool Backup() const { return FBackup; }
  void SetBackup(bool AValue) { FBackup = AValue; }
  const QString& BackupFolder() const { return FBackupFolder; }
  void SetBackupFolder(const QString& AValue) { FBackupFolder = AValue; }
  const QString& BackupExt() const { return FBackupExt; }
  void SetBackupExt(const QString& AValue) { FBackupExt = AValue; }
  int StoreVersion() const { return FStoreVersion; }
  void SetStoreVersion(int AValue) { FStoreVersion = AValue; }
  TKdStoreItems StoreItems() const { return FStoreItems; }
  void SetStoreItems(TKdStoreItems AValue) { FStoreItems = AValue; }
  const QString& DefaultStoreFolder() const { return FDefaultStoreFolder; }
  void SetDefaultStoreFolder(const QString& AValue) { FDefaultStoreFolder = AValue; }
  const QString& DefaultStoreExt() const { return FDefaultStoreExt; }
  void SetDefaultStoreExt(const QString& AValue) { FDefaultStoreExt = AValue; }
  TKdStorageFormat DefaultStoreFormat() const { return FDefaultStoreFormat; }
  void SetDefaultStoreFormat(TKdStorageFormat AValue) { FDefaultStoreFormat = AValue; }
  bool SilentMode() const { return FSilentMode; }
  void SetSilentMode(bool AValue) { FSilentMode = AValue; }

  // The file a load or save uses: AFileName (or PersistentFileName when empty) with its "$(NAME)"
  // references expanded, given the default extension when it has none and the default folder
  // when it has no folder. Empty when both names are empty.
  QString ResolveFileName(const QString& AFileName) const;

 private:
  QString FPersistentFileName;
  bool FPersistent = false;
  bool FBackup = false;
  QString FBackupFolder;
  QString FBackupExt = QStringLiteral(".BAK");
  int FStoreVersion = -1;
  TKdStoreItems FStoreItems{siData, siDelta, siMeta};
  QString FDefaultStoreFolder;
  QString FDefaultStoreExt;
  TKdStorageFormat FDefaultStoreFormat = sfBinary;
  bool FSilentMode = false;
};

// File-name helpers of the framework ("/" separates folders).
// The extension from the last dot of the file-name part, dot included; empty without one.
QString KdFile_ExtractExt(const QString& AFileName);
// AFileName with its extension replaced by AExt (AExt includes the dot; empty removes it).
QString KdFile_ChangeExt(const QString& AFileName, const QString& AExt);
// "$(NAME)" references replaced by the environment variable NAME; unknown names stay as written.
QString KdFile_ExpandVars(const QString& AText);

// A remembered read position (GetBookmark); owned by the caller.
class TKdStorageBookmark {
 public:
  virtual ~TKdStorageBookmark() = default;
};

// Recorded with DeferAction, run when the outermost LoadFromStorage ends.
using TKdStorageDeferredAction =
    std::function<void(const QString& APropName, const QString& AValue)>;

// A stored row as most rows are: the row's object holding a 32-bit RowID, two enumerated state
// properties (each left out when it has its default) and up to three value-version objects whose
// values all have fixed sizes. A row list makes one per load or save; the same shape is passed
// for every row, so the storage may keep its notes in it.
struct TKdPlainRowShape {
  QString RowName;
  QString IDName;
  QString StateName;
  QString PriorStateName;
  const TKdEnumTypeInfo* StateType = nullptr;
  QString ErrorName;  // an object of this name at the versions' place: not a plain row
  QString VersionNames[3];
  // The values of a version in stored order: index, type and the size the row expects.
  const quint16* Indexes = nullptr;
  const TKdDataType* Types = nullptr;
  const qint32* Sizes = nullptr;
  int Count = 0;
  // The storage's own notes (dictionary indexes found for the names above), -1 while unknown.
  mutable int Notes[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// A row as ReadPlainRow gives it and WritePlainRow takes it.
struct TKdPlainRow {
  bool HasRowID = false;
  quint32 RowID = 0;
  int State = -1;       // -1: left out
  int PriorState = -1;  // -1: left out
  bool HasVersion[3] = {false, false, false};
  // 3 x Count pointers (version by version) to each value's bytes, null for NULL; when read,
  // valid until the storage reads on.
  const void** Values = nullptr;
};

class TKdStorage {
 public:
  // Class functions; every storage class declares its own with these signatures (see
  // KdStorageClassOf).
  static bool AcceptsExtension(const QString& AExt) { return false; }
  static TKdStorageFormat StorageFormat() { return sfAuto; }

  // AResOpts may be null; it is not owned and must outlive the storage.
  explicit TKdStorage(const TKdResourceOptions* AResOpts);
  // Closes a reading storage; abandons an unclosed save (see the top of this file).
  virtual ~TKdStorage();
  TKdStorage(const TKdStorage&) = delete;
  TKdStorage& operator=(const TKdStorage&) = delete;

  // The operations in their fixed order; every storage implements all of them.
  // With AStream the storage reads or writes it from its current position (not owned unless
  // SetOwnStream(true)); otherwise it opens the resolved AFileName. Fails with EKdFileError when
  // the file cannot be created or opened.
  virtual void Open(const QString& AFileName, QIODevice* AStream, TKdStorageMode AMode);
  virtual bool IsOpen() const { return FStream != nullptr; }
  // Completes and closes the storage; throws when the file cannot be completed (disk full, a
  // failed backup move). Closing a closed storage does nothing.
  virtual void Close();
  virtual bool IsObjectEnd(const QString& AObjectName) = 0;
  virtual bool ReadBoolean(const QString& APropName, bool ADefValue) = 0;
  virtual TDateTime ReadDate(const QString& APropName, TDateTime ADefValue) = 0;
  virtual double ReadFloat(const QString& APropName, double ADefValue) = 0;
  virtual qint32 ReadInteger(const QString& APropName, qint32 ADefValue) = 0;
  virtual quint32 ReadLongWord(const QString& APropName, quint32 ADefValue) = 0;
  virtual qint64 ReadInt64(const QString& APropName, qint64 ADefValue) = 0;
  // Begins the next object, which must be named AObjectName (any object when empty); returns its
  // name. Fails with 712.
  virtual QString ReadObjectBegin(const QString& AObjectName) = 0;
  virtual void ReadObjectEnd(const QString& AObjectName) = 0;
  virtual QByteArray ReadAnsiString(const QString& APropName, const QByteArray& ADefValue) = 0;
  virtual QString ReadWideString(const QString& APropName, const QString& ADefValue) = 0;
  // A row value: false for NULL. ABuff points into the storage's buffers, valid until the
  // storage reads on; ALen counts bytes, characters for the wide types.
  virtual bool ReadValue(const QString& APropName, quint16 APropIndex, TKdDataType ADataType,
                         const void*& ABuff, quint32& ALen) = 0;
  // Reads the leading values of a run of row values at once, each as ReadValue would, and stops
  // at the first one it leaves to ReadValue; returns how many it took. AIndexes and ATypes name
  // the values in order; ABuffs gets each value's bytes (null for NULL) and ALens their lengths,
  // valid until the storage reads on.
  virtual int ReadFixedValues(const quint16* AIndexes, const TKdDataType* ATypes, int ACount,
                              const void** ABuffs, quint32* ALens) {
    return 0;
  }
  // Reads a whole row of the common shape in one step (see TKdPlainRowShape); false, with nothing
  // consumed, when the storage cannot or the row has any other shape: the caller then reads it
  // item by item, which also raises whatever error the row holds.
  virtual bool ReadPlainRow(const TKdPlainRowShape& AShape, TKdPlainRow& ARow) { return false; }
  // Writes a row of that shape in one step, exactly as its items would be written one by one;
  // false, with nothing written, when the storage cannot (a name it has not written yet, say).
  virtual bool WritePlainRow(const TKdPlainRowShape& AShape, const TKdPlainRow& ARow) {
    return false;
  }
  virtual int ReadEnum(const QString& APropName, const TKdEnumTypeInfo& ATypeInfo,
                       int ADefValue) = 0;
  virtual bool TestObject(const QString& AObjectName) = 0;
  virtual bool TestProperty(const QString& APropName) = 0;
  virtual bool TestAndReadProperty(const QString& APropName) { return TestProperty(APropName); }
  virtual void WriteBoolean(const QString& APropName, bool AValue, bool ADefValue) = 0;
  virtual void WriteDate(const QString& APropName, TDateTime AValue, TDateTime ADefValue) = 0;
  virtual void WriteFloat(const QString& APropName, double AValue, double ADefValue) = 0;
  virtual void WriteInteger(const QString& APropName, qint32 AValue, qint32 ADefValue) = 0;
  virtual void WriteLongWord(const QString& APropName, quint32 AValue, quint32 ADefValue) = 0;
  virtual void WriteInt64(const QString& APropName, qint64 AValue, qint64 ADefValue) = 0;
  virtual void WriteObjectBegin(const QString& AObjectName) = 0;
  virtual void WriteObjectEnd(const QString& AObjectName) = 0;
  virtual void WriteAnsiString(const QString& APropName, const QByteArray& AValue,
                               const QByteArray& ADefValue) = 0;
  virtual void WriteWideString(const QString& APropName, const QString& AValue,
                               const QString& ADefValue) = 0;
  // A row value; ABuff null writes nothing (NULL). For fixed-size types ABuff holds the value's
  // in-memory bytes (ALen is not needed); for the wide types ALen counts characters.
  virtual void WriteValue(const QString& APropName, quint16 APropIndex, TKdDataType ADataType,
                          const void* ABuff, quint32 ALen) = 0;
  virtual void WriteEnum(const QString& APropName, const TKdEnumTypeInfo& ATypeInfo, int AValue,
                         int ADefValue) = 0;
  virtual std::unique_ptr<TKdStorageBookmark> GetBookmark() = 0;
  virtual void SetBookmark(const TKdStorageBookmark& AValue) = 0;

  QString ReadString(const QString& APropName, const QString& ADefValue) {
    return ReadWideString(APropName, ADefValue);
  }
  void WriteString(const QString& APropName, const QString& AValue, const QString& ADefValue) {
    WriteWideString(APropName, AValue, ADefValue);
  }

  // Records an action for the end of the outermost LoadFromStorage; ignored unless both texts
  // are non-empty and the action is set. The actions run also when the load fails; those
  // recorded while LoadObject read an object that then failed are dropped with that object. An
  // action must not outlive what it captures: code that discards a loaded object itself must
  // not leave actions on it behind.
  void DeferAction(const QString& APropName, const QString& AValue,
                   TKdStorageDeferredAction AAction);
  bool IsStored(TKdStoreItem AItem) const;
  // Reads one object of any registered class (owned by the caller). Fails with 715 for an
  // unregistered name.
  std::unique_ptr<TKdObject> LoadObject();
  // Writes one object under its class's streaming name (a non-storable object: its class name).
  void SaveObject(TKdObject& AObject);

  TKdStorageMode Mode() const { return FMode; }
  int StreamVersion() const { return FStreamVersion; }
  bool OwnStream() const { return FOwnStream; }
  void SetOwnStream(bool AValue) { FOwnStream = AValue; }
  const TKdResourceOptions* ResOpts() const { return FResOpts; }
  // The resolved name of the file being written or read; empty for a stream.
  const QString& WorkFileName() const { return FWorkFileName; }

  // EKdException of the component "Std" with the code's text filled from AArgs.
  [[noreturn]] static void RaiseStorageError(int ACode, const QStringList& AArgs = {});

 protected:
  // The work buffer of the value readers, at least ASize bytes.
  char* AcquireBuffer(qsizetype ASize);
  void ClearDeferredActions();
  // Runs every recorded action in order and empties the list; the first failure propagates
  // after all actions ran.
  void RunDeferredActions();
  // Drops the stream without completing anything: an owned written file is discarded.
  void Abandon() noexcept;
  // How many objects are being loaded through TKdStorableObject::LoadFromStorage.
  int LoadLevel() const { return FLevel; }

  TKdStorageMode FMode = smRead;
  int FStreamVersion = 7;
  QIODevice* FStream = nullptr;
  bool FOwnStream = false;
  const TKdResourceOptions* FResOpts;
  QString FWorkFileName;
  QString FOriginalFileExt;

 private:
  friend class TKdStorableObject;
  struct TDeferredAction {
    QString FPropName;
    QString FValue;
    TKdStorageDeferredAction FAction;
  };
  void MoveBackupFiles();
  int LookupClass(const QString& AName);

  QString FPrevName;
  int FPrevIndex = 0;
  std::vector<TDeferredAction> FActions;
  int FLevel = 0;
  std::unique_ptr<TKdFileStream> FFileStream;
  QByteArray FBuff;
};

// The base of every object that stores itself: its contents framed by an object begin and end
// under its streaming name. The argument-less constructor is what LoadObject creates it with.
class TKdStorableObject : public TKdObject {
 public:
  TKdStorableObject* AsStorable() final { return this; }
  // The prefix the streaming name drops from the class name ("TAD" in the base).
  virtual QString ClassPrefix() const { return QStringLiteral("TAD"); }
  // The class name less as many characters as ClassPrefix has. AStorage may be null.
  virtual QString StreamingName(const TKdStorage* AStorage) const;
  virtual void SaveContents(TKdStorage& AStorage) {}
  virtual void LoadContents(TKdStorage& AStorage) {}

  void SaveToStorage(TKdStorage& AStorage);
  void LoadFromStorage(TKdStorage& AStorage);
};

// A class reference of a storable class: how LoadObject creates an instance.
struct TKdStorableObjectClass {
  std::unique_ptr<TKdStorableObject> (*Create)() = nullptr;
};
template <class T>
TKdStorableObjectClass KdClassOf() {
  return {[]() -> std::unique_ptr<TKdStorableObject> { return std::make_unique<T>(); }};
}

// A class reference of a storage class.
struct TKdStorageClass {
  bool (*AcceptsExtension)(const QString& AExt) = nullptr;
  TKdStorageFormat (*StorageFormat)() = nullptr;
  std::unique_ptr<TKdStorage> (*Create)(const TKdResourceOptions* AResOpts) = nullptr;
};
template <class T>
TKdStorageClass KdStorageClassOf() {
  return {&T::AcceptsExtension, &T::StorageFormat,
          [](const TKdResourceOptions* o) -> std::unique_ptr<TKdStorage> {
            return std::make_unique<T>(o);
          }};
}

// Creates and reads an object of a class registered with a loader.
using TKdStorageLoaderProc = std::function<std::unique_ptr<TKdObject>(TKdStorage& AStorage)>;
// Writes an object's properties (no object begin or end around them).
using TKdStorageSaverProc = std::function<void(TKdObject& AObject, TKdStorage& AStorage)>;

class TKdStorageManager {
 public:
  struct TEntry {
    QString StreamingName;
    QString ClassName;
    TKdStorableObjectClass Class;
    TKdStorageLoaderProc Loader;
    TKdStorageSaverProc Saver;
  };

  TKdStorageManager();
  ~TKdStorageManager();
  TKdStorageManager(const TKdStorageManager&) = delete;
  TKdStorageManager& operator=(const TKdStorageManager&) = delete;

  // Registers a storable class under its StreamingName taken without a storage.
  void RegisterClass(const TKdStorableObjectClass& AClass);
  template <class T>
  void RegisterClass() {
    RegisterClass(KdClassOf<T>());
  }
  // A second name for a storable class.
  void RegisterClassAlias(const QString& AName, const TKdStorableObjectClass& AClass);
  // Any class (AClassName stands for the class reference) under a given name with the procedures
  // that read and write it.
  void RegisterClass(const QString& AClassName, const QString& AStreamingName,
                     TKdStorageLoaderProc ALoader, TKdStorageSaverProc ASaver);
  void RegisterStorage(const TKdStorageClass& AClass);
  template <class T>
  void RegisterStorage() {
    RegisterStorage(KdStorageClassOf<T>());
  }

  // A new storage for AFileName: by extension when AFormat is sfAuto, else (or when no class
  // accepts the extension) by format. Fails with 716. AResOpts may be null (the defaults apply
  // to the choice; the storage gets null).
  std::unique_ptr<TKdStorage> GetStorage(const QString& AFileName, TKdStorageFormat AFormat,
                                         const TKdResourceOptions* AResOpts) const;

  // The first entry of that name (ASCII case ignored), or -1.
  int IndexOfClass(const QString& AName) const;
  const TEntry& ClassEntry(int AIndex) const { return FClasses[AIndex]; }
  int ClassCount() const { return int(FClasses.size()); }
  int StorageCount() const { return int(FStorages.size()); }
  const TKdStorageClass& StorageClass(int AIndex) const { return FStorages[AIndex]; }

 private:
  void AddEntry(TEntry AEntry);

  std::vector<TEntry> FClasses;
  QHash<QString, int> FClassIndex;  // folded name -> first entry
  std::vector<TKdStorageClass> FStorages;
};

// Registration. A library that brings storable classes or storages hands a registrar to
// KdStorage_AddRegistrar once, before it loads or saves anything (call it from the library's own
// registration function, e.g. KdDsManager_RegisterClasses(); adding the same registrar again is
// ignored). The first call of GlobalStorageManager creates the manager and runs the registrars
// in stage order, and within a stage in the order they were added; a registrar added after that
// runs at once. So the registration order is fixed by the stages, whatever order libraries start
// in. The binary storage and the error classes are registered by this library itself. A
// registrar gets the manager as argument and must not call GlobalStorageManager.
using TKdStorageRegistrar = void (*)(TKdStorageManager& AManager);
enum TKdRegistrarStage {
  rsXMLStorage = 10,  // TKdXMLStorage
  rsBinStorage = 20,  // TKdBinStorage (built in)
  rsErrors = 30,      // EKdException, EKdDBEngineException (built in)
  rsDataModel = 40,   // TKdDsObject ... TKdDsManager, in their fixed order
  rsOther = 50
};
void KdStorage_AddRegistrar(TKdRegistrarStage AStage, TKdStorageRegistrar ARegistrar);

// The one process-wide manager, created (and filled) on the first call.
TKdStorageManager* GlobalStorageManager();

// The binary storage: a 12-byte header ("KDBS", version, reserved, dictionary offset), the body
// of items and a name dictionary at the end.
class TKdBinStorageBmk : public TKdStorageBookmark {
 public:
  explicit TKdBinStorageBmk(qint64 APos) : FPos(APos) {}
  qint64 FPos;
};

class TKdBinStorage : public TKdStorage {
 public:
  static bool AcceptsExtension(const QString& AExt);
  static TKdStorageFormat StorageFormat() { return sfBinary; }

  explicit TKdBinStorage(const TKdResourceOptions* AResOpts);
  ~TKdBinStorage() override;

  void Open(const QString& AFileName, QIODevice* AStream, TKdStorageMode AMode) override;
  void Close() override;
  bool IsObjectEnd(const QString& AObjectName) override;
  bool ReadBoolean(const QString& APropName, bool ADefValue) override;
  TDateTime ReadDate(const QString& APropName, TDateTime ADefValue) override;
  double ReadFloat(const QString& APropName, double ADefValue) override;
  qint32 ReadInteger(const QString& APropName, qint32 ADefValue) override;
  quint32 ReadLongWord(const QString& APropName, quint32 ADefValue) override;
  qint64 ReadInt64(const QString& APropName, qint64 ADefValue) override;
  QString ReadObjectBegin(const QString& AObjectName) override;
  void ReadObjectEnd(const QString& AObjectName) override;
  QByteArray ReadAnsiString(const QString& APropName, const QByteArray& ADefValue) override;
  QString ReadWideString(const QString& APropName, const QString& ADefValue) override;
  bool ReadValue(const QString& APropName, quint16 APropIndex, TKdDataType ADataType,
                 const void*& ABuff, quint32& ALen) override;
  int ReadFixedValues(const quint16* AIndexes, const TKdDataType* ATypes, int ACount,
                      const void** ABuffs, quint32* ALens) override;
  bool ReadPlainRow(const TKdPlainRowShape& AShape, TKdPlainRow& ARow) override;
  bool WritePlainRow(const TKdPlainRowShape& AShape, const TKdPlainRow& ARow) override;
  int ReadEnum(const QString& APropName, const TKdEnumTypeInfo& ATypeInfo, int ADefValue) override;
  bool TestObject(const QString& AObjectName) override;
  bool TestProperty(const QString& APropName) override;
  bool TestAndReadProperty(const QString& APropName) override;
  void WriteBoolean(const QString& APropName, bool AValue, bool ADefValue) override;
  void WriteDate(const QString& APropName, TDateTime AValue, TDateTime ADefValue) override;
  void WriteFloat(const QString& APropName, double AValue, double ADefValue) override;
  void WriteInteger(const QString& APropName, qint32 AValue, qint32 ADefValue) override;
  void WriteLongWord(const QString& APropName, quint32 AValue, quint32 ADefValue) override;
  void WriteInt64(const QString& APropName, qint64 AValue, qint64 ADefValue) override;
  void WriteObjectBegin(const QString& AObjectName) override;
  void WriteObjectEnd(const QString& AObjectName) override;
  void WriteAnsiString(const QString& APropName, const QByteArray& AValue,
                       const QByteArray& ADefValue) override;
  void WriteWideString(const QString& APropName, const QString& AValue,
                       const QString& ADefValue) override;
  void WriteValue(const QString& APropName, quint16 APropIndex, TKdDataType ADataType,
                  const void* ABuff, quint32 ALen) override;
  void WriteEnum(const QString& APropName, const TKdEnumTypeInfo& ATypeInfo, int AValue,
                 int ADefValue) override;
  std::unique_ptr<TKdStorageBookmark> GetBookmark() override;
  void SetBookmark(const TKdStorageBookmark& AValue) override;

  // The dictionary index of AName (ASCII case ignored), assigning the next index at first use.
  // Fails with 714 when no index is left.
  quint16 LookupName(const QString& AName);
  // The dictionary: while writing in index order (placeholders included), while reading as read.
  const QStringList& Dictionary() const { return FDictionary; }

 private:
  struct TImpl;
  void AddPlaceholders();
  // The index of a name already in the dictionary, or -1.
  int FindName(const QString& AName);
  // The dictionary index of an enumeration value's name; AAssign: as LookupName, else as FindName.
  int EnumNameIndex(const TKdEnumTypeInfo& ATypeInfo, int AValue, bool AAssign);
  void WriteNamedValue(const QString& AName, const void* AData, quint32 ALen);
  QString ReadPropertyName();
  bool ReadObjectMarker(QString& AName);
  int ReadObjectMarkerIndex();  // -1 when no object begins
  bool ReadEndMarker();
  // ReadValue past its common case: long data, a value split by the read buffer, old versions.
  bool ReadValueSlow(const QString& APropName, quint16 APropIndex, TKdDataType ADataType,
                     const void*& ABuff, quint32& ALen);

  QStringList FDictionary;
  int FDictionaryIndex = 0;
  std::unique_ptr<TImpl> FImpl;
};
