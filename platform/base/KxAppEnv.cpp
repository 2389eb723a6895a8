/*
 * Keeps process-wide application settings: an overridable executable name, a title, a
 * close-granted flag, and an instance slot. The slot is claimed by locking one of kInstanceSlots
 * lock files in a folder. The mutex guards the strings and the slot, while the close flag is a
 * lock-free atomic.
 */
#include "KxAppEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <atomic>
#include <memory>
#include <mutex>

namespace {
std::mutex gMutex;
std::atomic<bool> gCloseGranted{false};
QString& overrideName() {
  static QString name;
  return name;
}
QString& appTitle() {
  static QString title;
  return title;
}
// Enough for every program a user runs at once.
constexpr int kInstanceSlots = 16;
std::unique_ptr<QLockFile>& instanceLock() {
  static std::unique_ptr<QLockFile> lock;
  return lock;
}
int gInstanceSlot = 0;
}  // namespace

QString KxApp_ExeFileName() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!overrideName().isEmpty()) return overrideName();
  }
  QString path = QCoreApplication::applicationFilePath();
  // Falls back to the resolved /proc link when Qt gives no path.
  if (path.isEmpty()) path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return path;
}

void KxApp_SetExeFileName(const QString& fileName) {
  std::lock_guard<std::mutex> lock(gMutex);
  overrideName() = fileName;
}

QString KxApp_Title() {
  std::lock_guard<std::mutex> lock(gMutex);
  return appTitle();
}

void KxApp_SetTitle(const QString& title) {
  std::lock_guard<std::mutex> lock(gMutex);
  appTitle() = title;
}

bool KxApp_CloseGranted() { return gCloseGranted.load(); }

void KxApp_SetCloseGranted(bool granted) { gCloseGranted.store(granted); }

int KxApp_InstanceSlot() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gInstanceSlot;
}

int KxApp_TakeInstanceSlot(const QString& folder) {
  // Drops any slot already held, so the process owns at most one lock file.
  KxApp_ReleaseInstanceSlot();
  if (folder.isEmpty() || !QDir(folder).exists()) return 0;
  for (int slot = 0; slot < kInstanceSlots; ++slot) {
    auto file = std::make_unique<QLockFile>(
        QDir(folder).filePath(QStringLiteral("instance%1.lock").arg(slot)));
    // Only a lock whose program no longer runs is stale, however old.
    file->setStaleLockTime(0);
    // A zero wait skips a slot locked by a running program at once; 0 is returned when the folder
    // is missing or every slot is taken.
    if (!file->tryLock(0)) continue;
    std::lock_guard<std::mutex> lock(gMutex);
    // The lock lasts as long as this QLockFile is kept here.
    instanceLock() = std::move(file);
    gInstanceSlot = slot;
    return slot;
  }
  return 0;
}

void KxApp_ReleaseInstanceSlot() {
  std::lock_guard<std::mutex> lock(gMutex);
  // Destroying the QLockFile releases its lock.
  instanceLock().reset();
  gInstanceSlot = 0;
}
