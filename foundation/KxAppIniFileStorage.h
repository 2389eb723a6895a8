#pragma once
// The INI file storage: a file name template resolved to a full name by location, the file's
// contents held in memory between reading and writing, values addressed by storage paths
// "Section\Key" and kept as text.
//
// TKxBaseAppIniFileStorage is the general storage; TKxAppIniFileStorage is the application's: its
// file is "<user data>/<group>/<sub-path>/<executable>_<w>x<h>.ini".
#include <QObject>
#include <QPointer>
#include <QString>

#include "KxEvent.h"
#include "KxIniFile.h"

class TKxTranslateString;

enum TFileLocation { flCustom, flWindows, flTemp, flExeFile, flUserFolder, flAllUserFolder };

struct TKxStorageOptions {
  // Comma-separated words; the first of each list is written, any of them is read (without
  // regard to case).
  QString BooleanStringTrueValues = QStringLiteral("TRUE, YES, Y");
  QString BooleanStringFalseValues = QStringLiteral("FALSE, NO, N");
};

// Lets a custom-location storage change its full file name (Sender, var FileName).
using TKxGetFileNameEvent = TKxEvent<QObject*, QString&>;

class TKxBaseAppIniFileStorage : public QObject {
  Q_OBJECT
 public:
  explicit TKxBaseAppIniFileStorage(QObject* AOwner = nullptr);
  // Writes the contents (Flush) unless a derived storage already did.
  ~TKxBaseAppIniFileStorage() override;

  // Setting either to a new value resolves the full name again and reads that file.
  QString FileName() const { return FFileName; }
  void SetFileName(const QString& fileName);
  TFileLocation Location() const { return FLocation; }
  void SetLocation(TFileLocation location);

  // The full name as last resolved.
  QString FullFileName() const { return FFullFileName; }
  // Resolves the full name from FileName and Location with the module texts as they stand now,
  // keeps it as FullFileName and returns it; does not read. A location whose folder is unknown
  // gives an empty name.
  QString ResolveFullFileName();

  bool ReadOnly = false;
  TKxStorageOptions StorageOptions;
  TKxGetFileNameEvent OnGetFileName;
  TKxTranslateString* Translator() const { return FTranslator; }

  // Resolves the full name and reads that file into memory. A missing file gives empty contents.
  // A file that exists but cannot be read also gives empty contents; the storage then refuses
  // to write until a later read works, so the file is never replaced by empty settings.
  void Reload();
  bool ReadFailed() const { return FReadFailed; }

  // Writes the contents to FullFileName, whole or not at all (the old file stays on failure).
  // Nothing is written when the storage is read-only or the name is empty, nor when nothing
  // changed since the file of that name was read or written. A failure is logged and gives false;
  // it never throws.
  virtual bool Flush();

  // Values. The path is "Section\Key" (the last backslash separates them; leading backslashes
  // are ignored). A value that is missing or does not parse as the type gives def. Writing a
  // number or boolean that the stored text already reads as ("yes" for true, " 42") keeps the
  // text: a line changes only when its value does.
  QString ReadString(const QString& path, const QString& def = QString()) const;
  void WriteString(const QString& path, const QString& value);
  int ReadInteger(const QString& path, int def) const;
  void WriteInteger(const QString& path, int value);
  bool ReadBoolean(const QString& path, bool def) const;
  void WriteBoolean(const QString& path, bool value);
  double ReadFloat(const QString& path, double def) const;
  void WriteFloat(const QString& path, double value);
  bool ValueStored(const QString& path) const;
  void DeleteValue(const QString& path);
  // Removes the section named by the path.
  void DeleteSubTree(const QString& path);

  const TKxIniFile& Contents() const { return FContents; }

 protected:
  // Logs a line through the global system helper with this storage as component.
  void Log(const QString& msg) const;
  bool FDestroyFlushed = false;

 private:
  TKxTranslateString* FTranslator;
  QString FFileName;
  TFileLocation FLocation = flCustom;
  QString FFullFileName;
  TKxIniFile FContents;
  QString FContentsFileName;  // the file whose text FContents holds unless modified
  bool FReadFailed = false;
};

class TKxAppIniFileStorage : public TKxBaseAppIniFileStorage {
  Q_OBJECT
 public:
  static constexpr const char* DefaultFileName =
      "%FULLDIREXE%%SUBPATH%%APPPATH%%FILENAME%_%SCREENSIZE%.ini";

  // Location flUserFolder, the sub-path set to the executable's base name (when the global system
  // helper exists), then the template, which reads the file; the full name is registered with the
  // global helper as the base of the log file's name.
  explicit TKxAppIniFileStorage(QObject* AOwner = nullptr);
  ~TKxAppIniFileStorage() override;

  // Resolves the full name again, creates its folder, writes.
  bool Flush() override;

  // True when the file exists in the user folder. Otherwise a file of the same name in the
  // executable's folder is copied there; the result is whether that worked. Location is
  // flUserFolder afterwards and the contents are read again.
  bool IsIniFileExists();
};
