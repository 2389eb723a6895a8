#pragma once
// The system log and the wait-cursor stack. One global helper, KxSys_GlobalHelper, collects the
// program's trace lines and is the only one whose lines reach the log file; every helper's lines
// also go to the top of KxSys_LogViewList, which the About window shows.
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class TKxSys_Helper : public QObject {
  Q_OBJECT
 public:
  explicit TKxSys_Helper(QObject* AOwner = nullptr);
  ~TKxSys_Helper() override;

  // Appends "yy.mm.dd hh.nn " + pre + the component path of cmp + " " + msg.
  void SysLog_Add(const QObject* cmp, const QString& pre, const QString& msg);
  int SysLog_Count() const;
  const QStringList& SysLog_Get() const;
  void SysLog_Clear();
  // Writes the global helper's lines to the log file, whichever helper it is called on. Returns
  // false when the file could not be written; the lines are kept then. An existing log file is
  // never replaced by an empty one.
  bool SysLog_Save();
  // With lines of its own: SysLog_Save, then SysLog_Clear when the save worked. Without lines it
  // does nothing and returns true.
  bool SysLog_Flush();

  void SysFile_AppStorage_Set(const QString& filename) { FSysFile_AppStorage = filename; }
  void SysFile_AppStorageAll_Set(const QString& filename) { FSysFile_AppStorageAll = filename; }
  QString SysFile_AppStorage() const { return FSysFile_AppStorage; }
  QString SysFile_AppStorageAll() const { return FSysFile_AppStorageAll; }

  void Cursor_AddWait();
  void Cursor_AddWaitSQL();
  void Cursor_AddHand();
  void Cursor_ReleaseOne();
  void Cursor_SetDefault();
  int CursorLevel() const { return FCursorLevel; }

 private:
  void cursorPush(int shape);

  int FCursorLevel = 0;
  std::unique_ptr<QStringList> FSysLog;
  QString FSysFile_AppStorageAll;
  QString FSysFile_AppStorage;
};

// Module state.
extern TKxSys_Helper* KxSys_GlobalHelper;
extern QStringList* KxSys_LogViewList;
constexpr int KxSys_LogViewList_Max = 1000;
// The folder cross-check's first disagreement and its two flags (recorded; use the system path).
extern QString KxSys_FolderMismatch;
extern bool KxSys_FolderMismatch_Recorded;
extern bool KxSys_FolderMismatch_UseCSIDL;

// The module's start-up and finalization; the program calls them before creating its
// application object and after all windows and modules are gone.
void KxSys_Helper_Initialization();
void KxSys_Helper_Finalization();

// The registered INI file name of the global helper, empty without a global helper.
QString KxSys_SysLogFile_Get();
// The log file's full name: the INI file name (or the executable's) with the extension ".log".
QString KxSys_SysLogFile_Name();

// Reads a settings-sized file whole. Only a regular file (or a link to one) of at most maxBytes
// is read: a FIFO or device in its place would block or never end. On failure error says why.
bool KxSys_ReadSmallFile(const QString& fileName, qint64 maxBytes, QByteArray& bytes,
                         QString* error = nullptr);
// Writes a file whole or not at all: an existing file is replaced only once every byte of the
// new one is on disk. False with the reason in error (when given) on any failure.
bool KxSys_SaveFileAtomic(const QString& fileName, const QByteArray& bytes,
                          QString* error = nullptr);
