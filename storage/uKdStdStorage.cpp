/*
 * Resolves storage file names, runs a storage from opening to commit, and loads and saves objects
 * through a process-wide registry of classes. GetStorage picks a storage class by extension or
 * format. Open attaches a borrowed stream or a file, and writes to a ".~~~" file when backups are
 * on. Close commits that file and MoveBackupFiles swaps it into place. LoadObject and SaveObject
 * find a class entry by name and use its loader or saver or the object's own methods. Actions
 * deferred while loading run when the outermost LoadFromStorage ends. GlobalStorageManager builds
 * the registry on first use by running queued registrars in stage order.
 */
#include "uKdStdStorage.h"

#include <QFileDevice>
#include <QFileInfo>

#include <algorithm>
#include <exception>

// ---------------------------------------------------------------------------------------------
// File names

QString KdFile_ExtractExt(const QString& AFileName) {
  // Only '/' counts as a separator, and the extension keeps its dot: "a/b.xml" gives ".xml", while
  // "v1.0/data" gives an empty result because the dot lies before the last slash.
  const qsizetype slash = AFileName.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot < slash) return QString();
  return AFileName.mid(dot);
}

QString KdFile_ChangeExt(const QString& AFileName, const QString& AExt) {
  const qsizetype slash = AFileName.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
  // A name without an extension gets AExt appended: "data" with ".KDB" becomes "data.KDB".
  if (dot < 0 || dot < slash) return AFileName + AExt;
  return AFileName.left(dot) + AExt;
}

// Replaces each "$(NAME)" with the value of that environment variable. An unset variable, an empty
// name or an unclosed "$(" is left as written. Example: "$(D)/x" with D set to "/data" gives
// "/data/x".
QString KdFile_ExpandVars(const QString& AText) {
  if (!AText.contains(QLatin1String("$("))) return AText;
  QString r;
  qsizetype i = 0;
  while (i < AText.size()) {
    const qsizetype open = AText.indexOf(QLatin1String("$("), i);
    const qsizetype close = open < 0 ? -1 : AText.indexOf(QLatin1Char(')'), open + 2);
    if (open < 0 || close < 0) {
      r += AText.mid(i);
      break;
    }
    r += AText.mid(i, open - i);
    const QString name = AText.mid(open + 2, close - open - 2);
    if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
      r += qEnvironmentVariable(name.toLocal8Bit().constData());
    else
      r += AText.mid(open, close - open + 1);
    i = close + 1;
  }
  return r;
}

namespace {

QString WithTrailingSlash(const QString& AFolder) {
  if (AFolder.isEmpty() || AFolder.endsWith(QLatin1Char('/'))) return AFolder;
  return AFolder + QLatin1Char('/');
}

QString FileNamePart(const QString& AFileName) {
  return AFileName.mid(AFileName.lastIndexOf(QLatin1Char('/')) + 1);
}

const TKdResourceOptions& DefaultResourceOptions() {
  static const TKdResourceOptions defaults;
  return defaults;
}

}  // namespace

// Expands the name, falls back to the persistent name, then adds an extension and a folder.
// Example: "report" with no default extension, binary format and folder "$(D)", where D is
// "/data", gives "/data/report.KDB". If both names are empty, the result is empty.
QString TKdResourceOptions::ResolveFileName(const QString& AFileName) const {
  QString r = KdFile_ExpandVars(AFileName);
  if (r.isEmpty()) r = KdFile_ExpandVars(FPersistentFileName);
  if (r.isEmpty()) return r;
  if (KdFile_ExtractExt(r).isEmpty()) {
    if (!FDefaultStoreExt.isEmpty())
      r = KdFile_ChangeExt(r, FDefaultStoreExt);
    else
      r += FDefaultStoreFormat == sfBinary ? QStringLiteral(".KDB") : QStringLiteral(".XML");
  }
  // Only a name with no '/' at all gets the default folder; "sub/x.xml" stays relative.
  if (!r.contains(QLatin1Char('/')))
    r = WithTrailingSlash(KdFile_ExpandVars(FDefaultStoreFolder)) + r;
  return r;
}

// ---------------------------------------------------------------------------------------------
// TKdStorage

TKdStorage::TKdStorage(const TKdResourceOptions* AResOpts) : FResOpts(AResOpts) {}

// Calls Abandon, not Close, so destruction never throws and an uncommitted written file is
// dropped. Written data is kept only by calling Close.
TKdStorage::~TKdStorage() { Abandon(); }

void TKdStorage::RaiseStorageError(int ACode, const QStringList& AArgs) {
  KdStd_RaiseError(ACode, AArgs);
}

void TKdStorage::Open(const QString& AFileName, QIODevice* AStream, TKdStorageMode AMode) {
  Q_ASSERT_X(
      AStream || !AFileName.isEmpty() || (FResOpts && !FResOpts->PersistentFileName().isEmpty()),
      "TKdStorage::Open", "neither a stream nor a file name");
  Abandon();
  FMode = AMode;
  FStreamVersion = (AMode == smWrite && FResOpts && FResOpts->StoreVersion() != -1)
                       ? FResOpts->StoreVersion()
                       : 7;
  FOriginalFileExt.clear();
  // A borrowed stream leaves the work file name empty, and that later stops Close from moving
  // backup files.
  if (AStream) {
    FWorkFileName.clear();
    FStream = AStream;
    FOwnStream = false;
    return;
  }
  FWorkFileName = FResOpts ? FResOpts->ResolveFileName(AFileName) : AFileName;
  std::unique_ptr<TKdFileStream> file;
  if (AMode == smWrite) {
    if (FResOpts && FResOpts->Backup()) {
      // The target is only moved aside later, but a special file is never a data file's place.
      if (const QString notRegular = KdFile_NotRegularReason(FWorkFileName); !notRegular.isEmpty())
        throw EKdFileError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(FWorkFileName, notRegular));
      // With backups on, "/data/x.KDB" is written as "/data/x.~~~", and ".KDB" is kept for
      // MoveBackupFiles.
      FOriginalFileExt = KdFile_ExtractExt(FWorkFileName);
      FWorkFileName = KdFile_ChangeExt(FWorkFileName, QStringLiteral(".~~~"));
    }
    file = std::make_unique<TKdFileStream>(FWorkFileName, TKdFileStream::fmCreate);
  } else {
    file = std::make_unique<TKdFileStream>(FWorkFileName, TKdFileStream::fmOpenRead);
  }
  FStream = file->Device();
  FFileStream = std::move(file);
  FOwnStream = true;
}

void TKdStorage::Close() {
  FActions.clear();
  // FStream is cleared before the commit or flush, so after a failure the storage counts as closed
  // and a second Close does nothing.
  if (!FStream) return;
  QIODevice* stream = FStream;
  FStream = nullptr;
  const bool own = FOwnStream;
  FOwnStream = false;
  if (FFileStream) {
    std::unique_ptr<TKdFileStream> file = std::move(FFileStream);
    file->Commit();  // throws when the data cannot be put in place; the earlier file stays then
  } else {
    // A borrowed file keeps its own buffer: a failed final write shows up here.
    auto* file = qobject_cast<QFileDevice*>(stream);
    // Only writing to an open QFileDevice is flushed; any other device counts as flushed.
    const bool flushed = FMode != smWrite || !file || !file->isOpen() || file->flush();
    const QString reason = flushed ? QString() : file->errorString();
    // The owned stream is deleted before the error is thrown, so a failure does not keep it alive.
    if (own) delete stream;
    if (!flushed) throw EKdFileError(QStringLiteral("Stream write error. %1").arg(reason));
  }
  // This is reached only when the commit or flush did not throw, so a failed write never replaces
  // the existing file.
  if (FMode == smWrite && FResOpts && FResOpts->Backup() && !FWorkFileName.isEmpty())
    MoveBackupFiles();
}

void TKdStorage::Abandon() noexcept {
  FActions.clear();
  if (FFileStream)
    FFileStream.reset();  // an uncommitted written file is discarded here
  else if (FStream && FOwnStream)
    delete FStream;  // a borrowed stream handed over with SetOwnStream(true)
  FStream = nullptr;
  FOwnStream = false;
}

// Example: work file "/data/x.~~~", original extension ".KDB", backup extension ".BAK" and no
// backup folder. The old "/data/x.KDB" moves to "/data/x.BAK", then "/data/x.~~~" moves to
// "/data/x.KDB". A failed move raises 717 with both names and the reason.
void TKdStorage::MoveBackupFiles() {
  const QString target = KdFile_ChangeExt(FWorkFileName, FOriginalFileExt);
  auto move = [](const QString& from, const QString& to) {
    const QString err = KdFile_Move(from, to);
    if (!err.isEmpty()) RaiseStorageError(er_KD_StdCannotMoveFile, {from, to, err});
  };
  if (QFileInfo::exists(target)) {
    QString backup = FWorkFileName;
    if (!FResOpts->BackupFolder().isEmpty())
      backup =
          WithTrailingSlash(KdFile_ExpandVars(FResOpts->BackupFolder())) + FileNamePart(backup);
    // Without a backup extension the backup name equals the work file's name, so the check below
    // skips moving the old target aside.
    if (!FResOpts->BackupExt().isEmpty()) backup = KdFile_ChangeExt(backup, FResOpts->BackupExt());
    const QString absTarget = QFileInfo(target).absoluteFilePath();
    const QString absBackup = QFileInfo(backup).absoluteFilePath();
    // A backup name equal to the new file's own name would overwrite what was just written.
    if (!backup.isEmpty() && absTarget != absBackup &&
        absBackup != QFileInfo(FWorkFileName).absoluteFilePath())
      move(target, backup);
  }
  if (QFileInfo::exists(FWorkFileName)) move(FWorkFileName, target);
}

// The buffer only grows, to at least 256 bytes; a pointer from an earlier call may be invalid
// after a larger request.
char* TKdStorage::AcquireBuffer(qsizetype ASize) {
  if (FBuff.size() < ASize) FBuff.resize(std::max<qsizetype>(ASize, 256));
  return FBuff.data();
}

void TKdStorage::DeferAction(const QString& APropName, const QString& AValue,
                             TKdStorageDeferredAction AAction) {
  // Entries without a name, a value or an action are dropped without notice.
  if (APropName.isEmpty() || AValue.isEmpty() || !AAction) return;
  FActions.push_back({APropName, AValue, std::move(AAction)});
}

void TKdStorage::ClearDeferredActions() { FActions.clear(); }

void TKdStorage::RunDeferredActions() {
  // The list is moved out first, so actions that defer more work add to a fresh list, not the one
  // being walked. Every action runs, and the first exception is rethrown after all of them.
  std::vector<TDeferredAction> actions = std::move(FActions);
  FActions.clear();
  std::exception_ptr first;
  for (TDeferredAction& a : actions) {
    try {
      a.FAction(a.FPropName, a.FValue);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

bool TKdStorage::IsStored(TKdStoreItem AItem) const {
  return !FResOpts || FResOpts->StoreItems().Contains(AItem);
}

int TKdStorage::LookupClass(const QString& AName) {
  // A one-entry cache of the last name looked up. The null check stops the first call from
  // matching an empty name against the unset cache.
  if (!FPrevName.isNull() && AName == FPrevName) return FPrevIndex;
  const int index = GlobalStorageManager()->IndexOfClass(AName);
  if (index < 0) RaiseStorageError(er_KD_StdClassNotRegistered, {AName});
  FPrevName = AName;
  FPrevIndex = index;
  return index;
}

std::unique_ptr<TKdObject> TKdStorage::LoadObject() {
  const QString name = ReadObjectBegin(QString());
  std::unique_ptr<TKdObject> result;
  const size_t actionMark = FActions.size();
  try {
    const TKdStorageManager::TEntry& entry = GlobalStorageManager()->ClassEntry(LookupClass(name));
    // A loader entry takes precedence. A class entry is created and filled through LoadContents,
    // without LoadFromStorage's level count and deferred run.
    if (entry.Loader) {
      result = entry.Loader(*this);
    } else if (entry.Class.Create) {
      std::unique_ptr<TKdStorableObject> object = entry.Class.Create();
      object->LoadContents(*this);
      result = std::move(object);
    } else {
      RaiseStorageError(er_KD_StdClassNotRegistered, {name});
    }
  } catch (...) {
    // The object is gone: actions it or its children recorded must not run on it.
    if (FActions.size() > actionMark) FActions.resize(actionMark);
    try {
      ReadObjectEnd(name);
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  ReadObjectEnd(name);
  return result;
}

void TKdStorage::SaveObject(TKdObject& AObject) {
  TKdStorableObject* storable = AObject.AsStorable();
  // Storable objects are looked up by streaming name, others by ClassName. A saver entry takes
  // precedence; otherwise a storable object writes its own frame through SaveToStorage.
  const QString name = storable ? storable->StreamingName(this) : AObject.ClassName();
  const TKdStorageManager::TEntry& entry = GlobalStorageManager()->ClassEntry(LookupClass(name));
  if (entry.Saver)
    entry.Saver(AObject, *this);
  else if (storable)
    storable->SaveToStorage(*this);
  else
    RaiseStorageError(er_KD_StdClassNotRegistered, {name});
}

// ---------------------------------------------------------------------------------------------
// TKdStorableObject

QString TKdStorableObject::StreamingName(const TKdStorage* AStorage) const {
  // Drops as many leading characters as ClassPrefix() has: a prefix of "T" turns "TFoo" into
  // "Foo".
  return ClassName().mid(ClassPrefix().size());
}

void TKdStorableObject::SaveToStorage(TKdStorage& AStorage) {
  const QString name = StreamingName(&AStorage);
  AStorage.WriteObjectBegin(name);
  try {
    SaveContents(AStorage);
  } catch (...) {
    try {
      AStorage.WriteObjectEnd(name);
    } catch (...) {
    }
    throw;
  }
  AStorage.WriteObjectEnd(name);
}

void TKdStorableObject::LoadFromStorage(TKdStorage& AStorage) {
  const QString name = StreamingName(&AStorage);
  AStorage.ReadObjectBegin(name);
  // FLevel counts nested LoadFromStorage calls. The outermost call drops stale deferred actions on
  // entry and runs the rest on exit, even when loading failed.
  if (++AStorage.FLevel == 1) AStorage.ClearDeferredActions();
  std::exception_ptr error;
  try {
    LoadContents(AStorage);
  } catch (...) {
    error = std::current_exception();
  }
  if (--AStorage.FLevel == 0) {
    try {
      AStorage.RunDeferredActions();
    } catch (...) {
      // A loading error wins over one from the deferred actions.
      if (!error) error = std::current_exception();
    }
  }
  if (!error) {
    AStorage.ReadObjectEnd(name);
    return;
  }
  try {
    AStorage.ReadObjectEnd(name);
  } catch (...) {
  }
  std::rethrow_exception(error);
}

// ---------------------------------------------------------------------------------------------
// TKdStorageManager

TKdStorageManager::TKdStorageManager() = default;
TKdStorageManager::~TKdStorageManager() = default;

void TKdStorageManager::AddEntry(TEntry AEntry) {
  // Names are matched after KdStd_FoldName, and the stored index is the entry's position in
  // FClasses.
  const QString key = KdStd_FoldName(AEntry.StreamingName);
  // A later entry of the same name is kept but never found: the first one wins.
  if (!FClassIndex.contains(key)) FClassIndex.insert(key, int(FClasses.size()));
  FClasses.push_back(std::move(AEntry));
}

void TKdStorageManager::RegisterClass(const TKdStorableObjectClass& AClass) {
  Q_ASSERT(AClass.Create);
  // A sample instance supplies both names; StreamingName gets no storage here.
  std::unique_ptr<TKdStorableObject> sample = AClass.Create();
  AddEntry({sample->StreamingName(nullptr), sample->ClassName(), AClass, {}, {}});
}

void TKdStorageManager::RegisterClassAlias(const QString& AName,
                                           const TKdStorableObjectClass& AClass) {
  Q_ASSERT(AClass.Create);
  std::unique_ptr<TKdStorableObject> sample = AClass.Create();
  AddEntry({AName, sample->ClassName(), AClass, {}, {}});
}

void TKdStorageManager::RegisterClass(const QString& AClassName, const QString& AStreamingName,
                                      TKdStorageLoaderProc ALoader, TKdStorageSaverProc ASaver) {
  AddEntry({AStreamingName, AClassName, {}, std::move(ALoader), std::move(ASaver)});
}

void TKdStorageManager::RegisterStorage(const TKdStorageClass& AClass) {
  FStorages.push_back(AClass);
}

int TKdStorageManager::IndexOfClass(const QString& AName) const {
  return FClassIndex.value(KdStd_FoldName(AName), -1);
}

std::unique_ptr<TKdStorage> TKdStorageManager::GetStorage(
    const QString& AFileName, TKdStorageFormat AFormat, const TKdResourceOptions* AResOpts) const {
  const TKdResourceOptions& opts = AResOpts ? *AResOpts : DefaultResourceOptions();
  const TKdStorageClass* chosen = nullptr;
  QString ext;
  TKdStorageFormat format = AFormat;
  // With sfAuto, the first storage class that accepts the file's extension, or else the options'
  // default extension, is taken. Failing that, the first class of the requested or default format
  // is taken. Example: "x" with no default extension is chosen by DefaultStoreFormat.
  if (format == sfAuto) {
    ext = KdFile_ExtractExt(AFileName);
    if (ext.isEmpty()) ext = opts.DefaultStoreExt();
    if (!ext.isEmpty())
      for (const TKdStorageClass& c : FStorages)
        if (c.AcceptsExtension(ext)) {
          chosen = &c;
          break;
        }
  }
  if (!chosen) {
    if (format == sfAuto) format = opts.DefaultStoreFormat();
    for (const TKdStorageClass& c : FStorages)
      if (c.StorageFormat() == format) {
        chosen = &c;
        break;
      }
  }
  if (!chosen) KdStd_RaiseError(er_KD_StdUnknownStorageFormat, {ext});
  // The caller's options go to the storage, possibly null, not the defaults used for the choice.
  return chosen->Create(AResOpts);
}

// ---------------------------------------------------------------------------------------------
// Registration and the global manager

namespace {

struct TRegistrarEntry {
  int Stage;
  TKdStorageRegistrar Registrar;
  bool Ran;
};

std::vector<TRegistrarEntry>& Registrars() {
  // A function-local static is built on its first call, so registrars can be added from other
  // files' static initializers.
  static std::vector<TRegistrarEntry> list;
  return list;
}

std::unique_ptr<TKdStorageManager>& ManagerHolder() {
  static std::unique_ptr<TKdStorageManager> holder;
  return holder;
}

// This is set while GlobalStorageManager runs the registrars. KdStorage_AddRegistrar then only
// queues, and the loop picks the new entry up.
bool g_Creating = false;

void RegisterBinStorage(TKdStorageManager& AManager) { AManager.RegisterStorage<TKdBinStorage>(); }

bool AddToList(TKdRegistrarStage AStage, TKdStorageRegistrar ARegistrar) {
  // The same function is added only once; a second add keeps the first stage.
  for (const TRegistrarEntry& e : Registrars())
    if (e.Registrar == ARegistrar) return false;
  Registrars().push_back({int(AStage), ARegistrar, false});
  return true;
}

}  // namespace

void KdStorage_AddRegistrar(TKdRegistrarStage AStage, TKdStorageRegistrar ARegistrar) {
  if (!ARegistrar || !AddToList(AStage, ARegistrar)) return;
  // After creation, a new registrar runs at once, whatever its stage.
  if (ManagerHolder() && !g_Creating) {
    Registrars().back().Ran = true;
    ARegistrar(*ManagerHolder());
  }
}

TKdStorageManager* GlobalStorageManager() {
  std::unique_ptr<TKdStorageManager>& holder = ManagerHolder();
  if (holder) return holder.get();
  // The holder is set before any registrar runs, so a registrar that calls GlobalStorageManager
  // gets this manager and does not start another creation.
  holder = std::make_unique<TKdStorageManager>();
  g_Creating = true;
  AddToList(rsBinStorage, &RegisterBinStorage);
  AddToList(rsErrors, &KdStdError_RegisterClasses);
  // Lowest stage first, in order of addition within a stage; registrars added by a registrar
  // are picked up as well.
  for (;;) {
    TRegistrarEntry* next = nullptr;
    for (TRegistrarEntry& e : Registrars())
      if (!e.Ran && (!next || e.Stage < next->Stage)) next = &e;
    if (!next) break;
    // Ran is set and the function copied before the call. A registrar that adds another can grow
    // the vector and leave next dangling.
    next->Ran = true;
    TKdStorageRegistrar registrar = next->Registrar;
    registrar(*holder);
  }
  g_Creating = false;
  return holder.get();
}
