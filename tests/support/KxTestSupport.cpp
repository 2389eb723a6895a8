/*
 * Helpers for the test programs. They point HOME and the XDG variables into one temporary root and
 * pump the Qt event loop for a time or until a condition holds. They also read and write whole
 * files, and set PATH for a scope so the code under test finds a chosen xdg-open or none. The root
 * is kept in a file-local string so tests can build paths under it later.
 */
#include "KxTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace {
QString gHome;
}

void KxTest_SetHome(const QString& root) {
  gHome = root;
  const QString dirs[] = {QStringLiteral("/.config"),   QStringLiteral("/.local/share"),
                          QStringLiteral("/.cache"),    QStringLiteral("/runtime"),
                          QStringLiteral("/Documents"), QStringLiteral("/xdg-data")};
  for (const QString& d : dirs) QDir().mkpath(root + d);
  // The runtime folder is made owner-only, as the XDG runtime folder is expected to be.
  QFile::setPermissions(root + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("HOME", root.toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toLocal8Bit());
  qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toLocal8Bit());
  qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toLocal8Bit());
  qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/xdg-data")).toLocal8Bit());
  qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/.config")).toLocal8Bit());
  qputenv("XDG_DOCUMENTS_DIR", (root + QStringLiteral("/Documents")).toLocal8Bit());
}

QString KxTest_Home() { return gHome; }

bool KxTest_WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!pred()) {
    // The condition is checked once more at the deadline, so one that came true during the last
    // pass still counts as success.
    if (deadline.hasExpired()) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

void KxTest_Process(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

bool KxTest_WriteFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // A short write counts as failure.
  return f.write(data) == data.size();
}

QByteArray KxTest_ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

KxTestOpener::KxTestOpener(const QString& folder, const QByteArray& scriptBody)
    : FPath(qgetenv("PATH")) {
  QDir().mkpath(folder);
  const QString opener = folder + "/xdg-open";
  QFile::remove(opener);
  // The old opener was removed above, so with PATH holding only this folder no xdg-open can be
  // found at all.
  if (scriptBody.isEmpty()) {
    qputenv("PATH", QFile::encodeName(folder));
    return;
  }
  KxTest_WriteFile(opener, "#!/bin/sh\n" + scriptBody + "\n");
  QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The folder goes first, so its script shadows any system opener; FPath keeps the old PATH for
  // the destructor.
  qputenv("PATH", QFile::encodeName(folder) + ":" + FPath);
}

KxTestOpener::~KxTestOpener() { qputenv("PATH", FPath); }
