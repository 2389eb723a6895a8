#include "KxScreen.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <mutex>

#include "KxGeometry.h"

namespace {
std::mutex gMutex;
std::function<TKxScreenSizes()>& providerFn() {
  static std::function<TKxScreenSizes()> fn;
  return fn;
}
std::function<QList<QRect>()>& areaProviderFn() {
  static std::function<QList<QRect>()> fn;
  return fn;
}

QSize physical(const QSize& logical, qreal ratio) {
  return QSize(static_cast<int>(std::lround(logical.width() * ratio)),
               static_cast<int>(std::lround(logical.height() * ratio)));
}

bool onGuiThread() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  return app && app->thread() == QThread::currentThread();
}

TKxScreenSizes systemSizes() {
  TKxScreenSizes sizes{QSize(0, 0), QSize(0, 0)};
  if (!onGuiThread()) return sizes;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return sizes;
  const qreal ratio = primary->devicePixelRatio();
  sizes.Screen = physical(primary->size(), ratio);
  sizes.Desktop = physical(primary->virtualSize(), ratio);
  return sizes;
}

QList<QRect> systemAreas() {
  QList<QRect> areas;
  if (!onGuiThread()) return areas;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) areas << primary->availableGeometry();
  for (const QScreen* s : QGuiApplication::screens())
    if (s != primary) areas << s->availableGeometry();
  return areas;
}

// The frame around the client area; known once the window system has framed the window.
QMargins frameMargins(const QWidget* w) {
  const QWindow* handle = w->windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

QSize grownBy(const QSize& size, const QMargins& m) {
  return QSize(size.width() + m.left() + m.right(), size.height() + m.top() + m.bottom());
}

QRect frameOf(const QWidget* w) { return QRect(w->pos(), grownBy(w->size(), frameMargins(w))); }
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

QList<QRect> KxScreen_AvailableAreas() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (areaProviderFn()) return areaProviderFn()();
  }
  return systemAreas();
}

void KxScreen_SetAreaProvider(std::function<QList<QRect>()> provider) {
  std::lock_guard<std::mutex> lock(gMutex);
  areaProviderFn() = std::move(provider);
}

QRect KxScreen_WindowArea(const QWidget* window) {
  const QList<QRect> areas = KxScreen_AvailableAreas();
  if (!window || areas.isEmpty()) return areas.isEmpty() ? QRect() : areas.first();
  if (window->testAttribute(Qt::WA_Moved) || window->isVisible())
    return KxGeometry_AreaFor(frameOf(window), areas);
  // Not placed yet: a dialog shows over the window it belongs to, any other on the primary
  // screen.
  if (const QWidget* parent = window->parentWidget(); parent && parent->window()->isVisible())
    return KxGeometry_AreaFor(frameOf(parent->window()), areas);
  return areas.first();
}

QSize KxScreen_WindowRoom(const QWidget* window) {
  const QRect area = KxScreen_WindowArea(window);
  if (!window || area.isEmpty()) return area.size();
  const QMargins m = frameMargins(window);
  return QSize(area.width() - m.left() - m.right(), area.height() - m.top() - m.bottom());
}

QSize KxScreen_MinimumSize(QWidget* window) {
  if (!window) return QSize();
  for (QWidget* w : window->findChildren<QWidget*>()) w->updateGeometry();
  for (QLayout* l : window->findChildren<QLayout*>()) l->invalidate();
  if (QLayout* l = window->layout()) l->invalidate();
  return window->minimumSizeHint();
}

bool KxScreen_FitWindow(QWidget* window) {
  if (!window || !window->isWindow()) return false;
  // Created, the window can tell its frame where the window system knows it before the first
  // showing.
  if (!window->testAttribute(Qt::WA_WState_Created)) window->winId();
  // The layout's minimum is set on the window when the layout is next activated; measured
  // before that, a fitted size would grow again afterwards.
  if (QLayout* l = window->layout()) {
    KxScreen_MinimumSize(window);
    l->activate();
  }
  const QRect area = KxScreen_WindowArea(window);
  if (area.isEmpty()) return false;
  const QMargins m = frameMargins(window);
  const QRect frame = frameOf(window);
  const QRect fitted = KxGeometry_FitInto(frame, grownBy(window->minimumSize(), m), area);
  bool changed = false;
  if (fitted.size() != frame.size()) {
    window->resize(fitted.width() - m.left() - m.right(), fitted.height() - m.top() - m.bottom());
    changed = true;
  }
  if (window->testAttribute(Qt::WA_Moved) && fitted.topLeft() != frame.topLeft()) {
    window->move(fitted.topLeft());
    changed = true;
  }
  return changed;
}
