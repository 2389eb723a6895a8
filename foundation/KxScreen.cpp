#include "KxScreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <cmath>
#include <mutex>

namespace {
std::mutex gMutex;
std::function<TKxScreenSizes()>& providerFn() {
  static std::function<TKxScreenSizes()> fn;
  return fn;
}

QSize physical(const QSize& logical, qreal ratio) {
  return QSize(static_cast<int>(std::lround(logical.width() * ratio)),
               static_cast<int>(std::lround(logical.height() * ratio)));
}

TKxScreenSizes systemSizes() {
  TKxScreenSizes sizes{QSize(0, 0), QSize(0, 0)};
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || app->thread() != QThread::currentThread()) return sizes;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return sizes;
  const qreal ratio = primary->devicePixelRatio();
  sizes.Screen = physical(primary->size(), ratio);
  sizes.Desktop = physical(primary->virtualSize(), ratio);
  return sizes;
}
}  // namespace

TKxScreenSizes KxScreen_Sizes() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (providerFn()) return providerFn()();
  }
  return systemSizes();
}

void KxScreen_SetProvider(std::function<TKxScreenSizes()> provider) {
  std::lock_guard<std::mutex> lock(gMutex);
  providerFn() = std::move(provider);
}
