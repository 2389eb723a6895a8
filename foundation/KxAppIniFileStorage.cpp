/*
 * Turns a file name template and a location into a full settings file name, reads that file into
 * memory with Reload, serves typed values addressed by "Section\Key" paths from the in-memory
 * contents, and writes them back with Flush. SetFileName and SetLocation each call Reload, which
 * replaces the contents and records which file they came from. Flush compares that file and the
 * modified flag against the current full name to decide whether to write. A read failure blocks
 * every write until a later Reload succeeds. The application subclass fixes the location and
 * template in its constructor, creates the folder before writing, and can copy a settings file
 * from the executable's folder.
 */
#include "KxAppIniFileStorage.h"

#include "KxGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "KxAppEnv.h"
#include "KxGuard.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "KxTranslateString.h"

namespace {
// A settings file is a few kilobytes; anything this large is not one.
constexpr qint64 kMaxIniBytes = 16 * 1024 * 1024;

// "\Main\Form\Left" skips the leading backslash and gives section "Main\Form" and key "Left".
// "Left" or "\Left" has no separator after start, so the section is empty.
void splitPath(const QString& path, QString& section, QString& key) {
  qsizetype start = 0;
  while (start < path.size() && path.at(start) == QLatin1Char('\\')) ++start;
  const qsizetype sep = path.lastIndexOf(QLatin1Char('\\'));
  if (sep < start) {
    section.clear();
    key = path.mid(start);
  } else {
    section = path.mid(start, sep - start);
    key = path.mid(sep + 1);
  }
}

// "TRUE, YES, Y" gives three trimmed words. Empty pieces from ",," or a trailing comma are
// dropped, so an empty option string gives an empty list.
QStringList words(const QString& list) {
  QStringList out;
  for (const QString& w : list.split(QLatin1Char(',')))
    if (!w.trimmed().isEmpty()) out.append(w.trimmed());
  return out;
}

// An empty folder stays empty so that inFolder can recognise an unknown folder.
QString folderWithSlash(const QString& folder) {
  if (folder.isEmpty()) return folder;
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The part of a translated keyword without its leading "/": "/Vantaro/" gives "Vantaro/".
QString levelPart(TKxTranslateString* tr, const QString& fileName, const QString& keyword) {
  // A keyword absent from the template contributes nothing, so only the levels the template names
  // appear in the path.
  if (!fileName.contains(keyword)) return QString();
  QString part = tr->TranslateString(keyword);
  if (part.startsWith(QLatin1Char('/'))) part.remove(0, 1);
  return part;
}
}  // namespace

TKxBaseAppIniFileStorage::TKxBaseAppIniFileStorage(QObject* AOwner)
    : QObject(AOwner), FTranslator(new TKxTranslateString(this)) {}

TKxBaseAppIniFileStorage::~TKxBaseAppIniFileStorage() {
  // The derived destructor sets this flag after its own flush, so the file is not written a second
  // time.
  if (FDestroyFlushed) return;
  // Destruction logs what fails and never throws.
  KxGuard(
      QStringLiteral("Settings"), [this] { TKxBaseAppIniFileStorage::Flush(); },
      [this](const QString& msg) { Log(QStringLiteral("Settings not saved: %1").arg(msg)); });
}

void TKxBaseAppIniFileStorage::Log(const QString& msg) const {
  // Without the global helper, messages are dropped.
  if (KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Add(this, QString(), msg);
}

void TKxBaseAppIniFileStorage::SetFileName(const QString& fileName) {
  // Setting the same name does not reload, so unsaved changes survive. A different name reloads
  // and discards unsaved changes without writing them.
  if (fileName == FFileName) return;
  FFileName = fileName;
  Reload();
}

void TKxBaseAppIniFileStorage::SetLocation(TFileLocation location) {
  if (location == FLocation) return;
  FLocation = location;
  Reload();
}

QString TKxBaseAppIniFileStorage::ResolveFullFileName() {
  const QString& f = FFileName;
  // An empty name at a fixed location has no file. A custom location still goes on, because
  // OnGetFileName may supply a name.
  if (f.isEmpty() && FLocation != flCustom) {
    FFullFileName.clear();
    return FFullFileName;
  }
  const QString t = FTranslator->TranslateString(f);
  // n is the last '/' component of the translated name. r is n when the translation is absolute,
  // otherwise the whole relative translation.
  const QString n = t.mid(t.lastIndexOf(QLatin1Char('/')) + 1);
  const QString g = levelPart(FTranslator, f, QStringLiteral("%SUBPATH%"));
  const QString a = levelPart(FTranslator, f, QStringLiteral("%APPPATH%"));
  const QString r = t.startsWith(QLatin1Char('/')) ? n : t;

  // An unknown folder gives no name at all rather than a path below the root folder.
  auto inFolder = [](const QString& folder, const QString& rest) {
    const QString base = folderWithSlash(folder);
    return base.isEmpty() ? QString() : base + rest;
  };
  QString full;
  switch (FLocation) {
    case flCustom:
      full = t;
      // The handler may replace the name through its reference argument.
      OnGetFileName(this, full);
      break;
    case flWindows:
      // Locations outside the user folders use only the last name component.
      full = inFolder(KxSys_ShellFolderPath(CSIDL_WINDOWS), n);
      break;
    case flTemp:
      full = inFolder(QDir::tempPath(), n);
      break;
    case flExeFile:
      full = inFolder(KxSys_ExePath(), n);
      break;
    case flUserFolder:
      full = inFolder(KxSys_ShellFolderPath(CSIDL_APPDATA), g + a + r);
      break;
    case flAllUserFolder:
      full = inFolder(KxSys_ShellFolderPath(CSIDL_COMMON_APPDATA), g + a + r);
      break;
  }
  FFullFileName = full;
  return FFullFileName;
}

void TKxBaseAppIniFileStorage::Reload() {
  ResolveFullFileName();
  // The contents are reset before any read, so a missing or unreadable file leaves empty settings.
  // The file name is recorded even when no file exists, so an untouched empty storage writes
  // nothing.
  FContents = TKxIniFile();
  FContentsFileName = FFullFileName;
  FReadFailed = false;
  if (FFullFileName.isEmpty()) return;
  const QFileInfo fi(FFullFileName);
  if (!fi.exists()) return;
  QByteArray bytes;
  // The size limit is passed to the read helper.
  if (!KxSys_ReadSmallFile(FFullFileName, kMaxIniBytes, bytes)) {
    FReadFailed = true;
    Log(QStringLiteral("Settings file \"%1\" cannot be read; it will not be written")
            .arg(FFullFileName));
    return;
  }
  FContents = TKxIniFile::Parse(bytes);
}

bool TKxBaseAppIniFileStorage::Flush() {
  // Having nothing to write counts as success.
  if (ReadOnly || FFullFileName.isEmpty()) return true;
  if (FReadFailed) {
    Log(QStringLiteral("Settings not saved: \"%1\" could not be read").arg(FFullFileName));
    return false;
  }
  // The file already holds these contents: a run that changed nothing leaves it alone.
  if (!FContents.Modified() && FFullFileName == FContentsFileName) return true;
  bool saved = false;
  KxGuard(
      QStringLiteral("Settings"),
      [&] {
        QString error;
        saved = KxSys_SaveFileAtomic(FFullFileName, FContents.ToBytes(), &error);
        // The clean flag and file name are updated only on success, so the next Flush retries a
        // failed save.
        if (saved) {
          FContents.SetModified(false);
          FContentsFileName = FFullFileName;
        } else {
          Log(QStringLiteral("Settings not saved to \"%1\": %2").arg(FFullFileName, error));
        }
      },
      [this](const QString& msg) {
        Log(QStringLiteral("Settings not saved to \"%1\": %2").arg(FFullFileName, msg));
      });
  return saved;
}

QString TKxBaseAppIniFileStorage::ReadString(const QString& path, const QString& def) const {
  QString section, key;
  splitPath(path, section, key);
  return FContents.ReadString(section, key, def);
}

void TKxBaseAppIniFileStorage::WriteString(const QString& path, const QString& value) {
  QString section, key;
  splitPath(path, section, key);
  FContents.WriteString(section, key, value);
}

int TKxBaseAppIniFileStorage::ReadInteger(const QString& path, int def) const {
  bool ok = false;
  // A missing value reads as an empty string, which does not parse, so def is returned.
  const int v = ReadString(path).trimmed().toInt(&ok);
  return ok ? v : def;
}

void TKxBaseAppIniFileStorage::WriteInteger(const QString& path, int value) {
  // A value that is already stored, however it is spelt (" 42", "+42"), keeps its line.
  bool ok = false;
  // ok is tested because text like "abc" converts to 0 with ok false. Writing 0 over it still
  // writes.
  if (ReadString(path).trimmed().toInt(&ok) == value && ok) return;
  WriteString(path, QString::number(value));
}

bool TKxBaseAppIniFileStorage::ReadBoolean(const QString& path, bool def) const {
  const QString v = ReadString(path).trimmed();
  if (v.isEmpty()) return def;
  // The true words are checked first, so a word in both lists reads as true.
  for (const QString& w : words(StorageOptions.BooleanStringTrueValues))
    if (v.compare(w, Qt::CaseInsensitive) == 0) return true;
  for (const QString& w : words(StorageOptions.BooleanStringFalseValues))
    if (v.compare(w, Qt::CaseInsensitive) == 0) return false;
  return def;
}

void TKxBaseAppIniFileStorage::WriteBoolean(const QString& path, bool value) {
  const QStringList list = words(value ? StorageOptions.BooleanStringTrueValues
                                       : StorageOptions.BooleanStringFalseValues);
  // Any word of the list ("yes", "Y") already stored keeps its line.
  const QString stored = ReadString(path).trimmed();
  for (const QString& w : list)
    if (stored.compare(w, Qt::CaseInsensitive) == 0) return;
  // With an empty word list, "TRUE" or "FALSE" is written.
  WriteString(path, list.isEmpty() ? QString::fromLatin1(value ? "TRUE" : "FALSE") : list.first());
}

double TKxBaseAppIniFileStorage::ReadFloat(const QString& path, double def) const {
  bool ok = false;
  // The C locale makes "1.5" parse whatever the user's locale is, while "1,5" gives def.
  const double v = QLocale::c().toDouble(ReadString(path).trimmed(), &ok);
  return ok ? v : def;
}

void TKxBaseAppIniFileStorage::WriteFloat(const QString& path, double value) {
  bool ok = false;
  // A stored NaN never compares equal, so writing NaN always rewrites the line.
  if (QLocale::c().toDouble(ReadString(path).trimmed(), &ok) == value && ok) return;
  // This is the shortest text that reads back as the same double: 0.1 is written as "0.1".
  WriteString(path, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

bool TKxBaseAppIniFileStorage::ValueStored(const QString& path) const {
  QString section, key;
  splitPath(path, section, key);
  return FContents.ValueExists(section, key);
}

void TKxBaseAppIniFileStorage::DeleteValue(const QString& path) {
  QString section, key;
  splitPath(path, section, key);
  FContents.DeleteKey(section, key);
}

void TKxBaseAppIniFileStorage::DeleteSubTree(const QString& path) {
  // Unlike splitPath, the whole path names one section: "\Form\" erases "Form", and inner
  // backslashes are kept.
  QString p = path;
  while (p.endsWith(QLatin1Char('\\'))) p.chop(1);
  while (p.startsWith(QLatin1Char('\\'))) p.remove(0, 1);
  FContents.EraseSection(p);
}

TKxAppIniFileStorage::TKxAppIniFileStorage(QObject* AOwner) : TKxBaseAppIniFileStorage(AOwner) {
  // The name is still empty here, so this Reload resolves no file and reads nothing.
  SetLocation(flUserFolder);
  if (KxTranslateString_SubPath.isEmpty())
    KxTranslateString_SubPath = QString::fromLatin1(KxTranslateString_SubPathDefault);
  if (KxTranslateString_AppPath.isEmpty())
    KxTranslateString_AppPath = QString::fromLatin1(KxTranslateString_AppPathDefault);
  // The sub-path is settled before the first read, so the file read is the file written.
  if (KxSys_GlobalHelper)
    KxTranslateString_AppPath = QFileInfo(KxApp_ExeFileName()).completeBaseName();
  // This Reload resolves and reads the application's file.
  SetFileName(QString::fromLatin1(DefaultFileName));
  if (KxSys_GlobalHelper) {
    // Only the two user-data locations are registered with the helper.
    if (Location() == flUserFolder) KxSys_GlobalHelper->SysFile_AppStorage_Set(FullFileName());
    if (Location() == flAllUserFolder)
      KxSys_GlobalHelper->SysFile_AppStorageAll_Set(FullFileName());
  }
}

TKxAppIniFileStorage::~TKxAppIniFileStorage() {
  // Destruction logs what fails and never throws.
  KxGuard(
      QStringLiteral("Settings"), [this] { Flush(); },
      [this](const QString& msg) { Log(QStringLiteral("Settings not saved: %1").arg(msg)); });
  // This is set after the flush so that the base destructor skips its own.
  FDestroyFlushed = true;
}

bool TKxAppIniFileStorage::Flush() {
  bool folderReady = false;
  KxGuard(
      QStringLiteral("Settings"),
      [&] {
        // Resolving again picks up module texts changed since the last Reload.
        const QString full = ResolveFullFileName();
        const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
        // A name with no folder part (slash -1) or only a root slash (0) needs no folder, and a
        // read-only storage writes nothing.
        folderReady = ReadOnly || slash <= 0 || QDir().mkpath(full.left(slash));
        if (!folderReady)
          Log(QStringLiteral("Settings not saved: folder of \"%1\" cannot be created").arg(full));
      },
      [this](const QString& msg) { Log(QStringLiteral("Settings not saved: %1").arg(msg)); });
  // The base Flush runs only when the folder exists.
  return folderReady && TKxBaseAppIniFileStorage::Flush();
}

bool TKxAppIniFileStorage::IsIniFileExists() {
  const QString userName = ResolveFullFileName();
  if (!userName.isEmpty() && QFileInfo::exists(userName)) return true;
  // This Reload reads the executable-folder file into the contents and discards unsaved changes.
  SetLocation(flExeFile);
  const QString exeName = FullFileName();
  bool result = false;
  // isFile rejects a directory of that name. Without a user file name there is nowhere to copy to.
  if (!exeName.isEmpty() && QFileInfo(exeName).isFile() && !userName.isEmpty()) {
    QFile src(exeName);
    const qsizetype slash = userName.lastIndexOf(QLatin1Char('/'));
    if (src.open(QIODevice::ReadOnly) && (slash <= 0 || QDir().mkpath(userName.left(slash)))) {
      const QByteArray bytes = src.readAll();
      // The copy is saved only when the whole read succeeded.
      result = src.error() == QFileDevice::NoError && KxSys_SaveFileAtomic(userName, bytes);
    }
  }
  // Reloading the user location reads the copied file, if one was written.
  SetLocation(flUserFolder);
  return result;
}
