/*
 * Keeps the program's system log and the wait-cursor count, and reads and writes small files
 * whole. Each TKxSys_Helper collects its own log lines and mirrors each one to the top of the
 * shared view list. Saving always takes the global helper's lines, names the file after its
 * registered INI file or the executable, and writes it with KxSys_SaveFileAtomic.
 * KxSys_Helper_Initialization must run before any helper is used: it creates the view list and the
 * global helper and routes guard messages into that helper's log. KxSys_Helper_Finalization
 * removes all of these again.
 */
#include "KxSys_Helper.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QThread>

#include "KxAppEnv.h"
#include "KxClock.h"
#include "KxComponent.h"
#include "KxDateTime.h"
#include "KxGuard.h"

TKxSys_Helper* KxSys_GlobalHelper = nullptr;
QStringList* KxSys_LogViewList = nullptr;
QString KxSys_FolderMismatch;
bool KxSys_FolderMismatch_Recorded = false;
bool KxSys_FolderMismatch_UseCSIDL = false;

namespace {
// The override cursor belongs to the GUI thread of a GUI application; elsewhere the stack only
// counts.
bool haveGuiCursor() {
  // qobject_cast gives null when only a QCoreApplication exists, so a console run never touches
  // the override cursor.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  return app && app->thread() == QThread::currentThread();
}
}  // namespace

TKxSys_Helper::TKxSys_Helper(QObject* AOwner) : QObject(AOwner), FSysLog(new QStringList) {}

TKxSys_Helper::~TKxSys_Helper() {
  // The log goes first, so SysLog_Add on a dying helper stores nothing in its own list but still
  // reaches the view list.
  FSysLog.reset();
  // Removes every override cursor, including ones pushed by other code, and sets the count back to
  // zero.
  Cursor_SetDefault();
}

void TKxSys_Helper::SysLog_Add(const QObject* cmp, const QString& pre, const QString& msg) {
  const QString line = KxDateTime_Format(QStringLiteral("yy.mm.dd hh.nn"), KxClock_NowDT()) +
                       QLatin1Char(' ') + pre + KxComponent_Path(cmp) + QLatin1Char(' ') + msg;
  if (FSysLog) FSysLog->append(line);
  if (KxSys_LogViewList) {
    // Newest line first; the oldest lines fall off the bottom once the list holds more than
    // KxSys_LogViewList_Max (1000) lines.
    KxSys_LogViewList->prepend(line);
    while (KxSys_LogViewList->size() > KxSys_LogViewList_Max) KxSys_LogViewList->removeLast();
  }
}

int TKxSys_Helper::SysLog_Count() const { return FSysLog ? static_cast<int>(FSysLog->size()) : 0; }

const QStringList& TKxSys_Helper::SysLog_Get() const {
  // Stands in for a log that has already been destroyed, so callers always get a list they can
  // read.
  static const QStringList empty;
  return FSysLog ? *FSysLog : empty;
}

void TKxSys_Helper::SysLog_Clear() {
  if (FSysLog) FSysLog->clear();
}

QString KxSys_SysLogFile_Get() {
  return KxSys_GlobalHelper ? KxSys_GlobalHelper->SysFile_AppStorage() : QString();
}

QString KxSys_SysLogFile_Name() {
  QString base = KxSys_SysLogFile_Get();
  if (base.isEmpty()) base = KxApp_ExeFileName();
  if (base.isEmpty()) return QString();
  const QFileInfo fi(base);
  const QString name = fi.fileName();
  // dot > 0 keeps a name that only starts with a dot whole: "/home/u/.cfg/app.ini" gives
  // "/home/u/.cfg/app.log", while ".app" gives ".app.log".
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? name.left(dot) : name;
  const int slash = base.lastIndexOf(QLatin1Char('/'));
  // A name without any "/" has slash = -1, so no folder is prefixed and SysLog_Save then writes
  // nothing.
  return base.left(slash + 1) + stem + QStringLiteral(".log");
}

bool TKxSys_Helper::SysLog_Save() {
  const QString fileName = KxSys_SysLogFile_Name();
  const int slash = fileName.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return true;  // no folder part: nothing is written
  const QStringList& lines = KxSys_GlobalHelper ? KxSys_GlobalHelper->SysLog_Get() : QStringList();
  // An empty log never replaces an earlier file.
  if (lines.isEmpty()) return true;
  // The folder and its parents are created on demand; when that fails, false keeps the lines for a
  // later try.
  if (!QDir().mkpath(fileName.left(slash))) return false;
  QByteArray bytes;
  for (const QString& l : lines) {
    bytes += l.toUtf8();
    bytes += "\r\n";
  }
  // Written whole or not at all: an interrupted write keeps the previous log.
  return KxSys_SaveFileAtomic(fileName, bytes);
}

bool KxSys_ReadSmallFile(const QString& fileName, qint64 maxBytes, QByteArray& bytes,
                         QString* error) {
  bytes.clear();
  const QFileInfo info(fileName);
  const auto fail = [error](const QString& AWhy) {
    if (error) *error = AWhy;
    return false;
  };
  if (!info.exists()) return fail(QStringLiteral("No such file or directory"));
  // Checked before the file is opened, so a FIFO or device is never opened at all.
  if (!info.isFile()) return fail(QStringLiteral("Not a regular file"));
  if (info.size() > maxBytes) return fail(QStringLiteral("File too large"));
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  // One byte more than allowed is asked for, which catches a file that grew after the size check
  // above.
  QByteArray read = file.read(maxBytes + 1);
  if (file.error() != QFileDevice::NoError) return fail(file.errorString());
  if (read.size() > maxBytes) return fail(QStringLiteral("File too large"));
  bytes = std::move(read);
  return true;
}

bool KxSys_SaveFileAtomic(const QString& fileName, const QByteArray& bytes, QString* error) {
  QSaveFile file(fileName);
  // Unbuffered, so that a failing write is seen by the file itself and stops the commit; a
  // buffered one could fail at the final flush and still be committed short.
  bool ok =
      file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size();
  ok = ok && file.commit();
  if (!ok) {
    if (error) *error = file.errorString();
    // Drops the temporary file, so the existing file stays exactly as it was.
    file.cancelWriting();
  }
  return ok;
}

bool TKxSys_Helper::SysLog_Flush() {
  if (!FSysLog || FSysLog->isEmpty()) return true;
  if (!SysLog_Save()) return false;
  SysLog_Clear();
  return true;
}

void TKxSys_Helper::cursorPush(int shape) {
  // Only the outermost push sets a shape. Nested pushes only raise the count, so the first push's
  // cursor stays until the last release.
  if (FCursorLevel == 0 && haveGuiCursor())
    QGuiApplication::setOverrideCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
  ++FCursorLevel;
}

void TKxSys_Helper::Cursor_AddWait() { cursorPush(Qt::WaitCursor); }
void TKxSys_Helper::Cursor_AddWaitSQL() { cursorPush(Qt::BusyCursor); }
void TKxSys_Helper::Cursor_AddHand() { cursorPush(Qt::PointingHandCursor); }

void TKxSys_Helper::Cursor_ReleaseOne() {
  // A release without a matching push is ignored, so the count never goes below zero.
  if (FCursorLevel <= 0) return;
  --FCursorLevel;
  if (FCursorLevel == 0) Cursor_SetDefault();
}

void TKxSys_Helper::Cursor_SetDefault() {
  if (haveGuiCursor()) {
    // The screen cursor becomes the default one, whoever pushed an override.
    int guard = 0;
    // The guard stops the loop after 1000 restores in case the override never clears.
    while (QGuiApplication::overrideCursor() && guard++ < 1000)
      QGuiApplication::restoreOverrideCursor();
  }
  FCursorLevel = 0;
}

void KxSys_Helper_Initialization() {
  // The list and the helper are created only once, so a second call keeps the existing log.
  if (!KxSys_LogViewList) KxSys_LogViewList = new QStringList;
  KxSys_FolderMismatch_Recorded = false;
  KxSys_FolderMismatch_UseCSIDL = false;
  if (!KxSys_GlobalHelper) KxSys_GlobalHelper = new TKxSys_Helper(nullptr);
  // Guard messages go to the global helper with no component, e.g. "yy.mm.dd hh.nn Exception
  // where: msg".
  KxGuard_SetLogSink([](const QString& where, const QString& msg) {
    if (KxSys_GlobalHelper)
      KxSys_GlobalHelper->SysLog_Add(nullptr, QStringLiteral("Exception "),
                                     where + QStringLiteral(": ") + msg);
  });
}

void KxSys_Helper_Finalization() {
  // The sink is removed first, so no guard message can reach the helper while it is being deleted.
  KxGuard_SetLogSink(nullptr);
  QStringList* list = KxSys_LogViewList;
  // Globals are set to null before deletion, so code that runs during the delete sees no list or
  // helper.
  KxSys_LogViewList = nullptr;
  delete list;
  TKxSys_Helper* helper = KxSys_GlobalHelper;
  KxSys_GlobalHelper = nullptr;
  delete helper;
  KxSys_FolderMismatch.clear();
}
