#include "KxAppEnv.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <atomic>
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
}  // namespace

QString KxApp_ExeFileName() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!overrideName().isEmpty()) return overrideName();
  }
  QString path = QCoreApplication::applicationFilePath();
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
