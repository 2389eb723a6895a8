#include "KxScreen.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <mutex>
#include <optional>

#include "KxGeometry.h"
#include "KxScreen_X11.h"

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
std::function<QMargins(const QWidget*)>& frameProviderFn() {
  static std::function<QMargins(const QWidget*)> fn;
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

QSize grownBy(const QSize& size, const QMargins& m) {
  return QSize(size.width() + m.left() + m.right(), size.height() + m.top() + m.bottom());
}

// Created by the window system, so that it can be asked about its frame.
const QWindow* createdHandle(const QWidget* w) {
  const QWindow* h = w->windowHandle();
  return h && h->handle() ? h : nullptr;
}

// A title bar and borders as most window managers draw them, in the screen's pixels; for a window
// manager that does not say what it will draw.
constexpr QMargins kEstimatedFrame(4, 32, 4, 4);

// Windows the window manager draws no frame around.
bool frameless(const QWidget* w) {
  const Qt::WindowFlags flags = w->windowFlags();
  if (flags & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) return true;
  // A customized window without a title bar gets none, nor a border (Qt's hints).
  if ((flags & Qt::CustomizeWindowHint) && !(flags & Qt::WindowTitleHint)) return true;
  switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
      return true;
    default:
      return false;
  }
}

// Keeps a window that is not framed yet at its frame's place as it maps: before mapping a shown
// window, Qt gives the window the widget's geometry again wherever their sizes differ (a resize
// while hidden), which puts the inside of the window at the frame's place.
class TKxFramePlacer : public QObject {
 public:
  TKxFramePlacer(QWindow* handle, QWidget* window) : QObject(handle), FWindow(window) {
    handle->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window's show event comes last before it maps.
    if (event->type() == QEvent::Show && FWindow && FWindow->testAttribute(Qt::WA_Moved)) {
      auto* h = static_cast<QWindow*>(watched);
      if (h->frameMargins().isNull()) h->setFramePosition(FWindow->pos());
    }
    return false;
  }

 private:
  QPointer<QWidget> FWindow;
};

QMargins toLogical(const QMargins& native, qreal ratio) {
  if (ratio <= 0 || ratio == 1) return native;
  // Rounded up: a fit must leave room for the whole frame.
  const auto logical = [ratio](int v) { return int(std::ceil(v / ratio)); };
  return QMargins(logical(native.left()), logical(native.top()), logical(native.right()),
                  logical(native.bottom()));
}
}  // namespace

QMargins KxScreen_FrameMargins(const QWidget* window) {
  if (!window || !window->isWindow() || frameless(window)) return QMargins();
  std::function<QMargins(const QWidget*)> provider;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    provider = frameProviderFn();
  }
  if (provider) return provider(window);
  const QWindow* h = createdHandle(window);
  // Framed: as the window system says.
  if (h && !h->frameMargins().isNull()) return h->frameMargins();
  if (!h || QGuiApplication::platformName() != QLatin1String("xcb")) return QMargins();
  const std::optional<QMargins> extents = KxScreen_X11FrameExtents(h->winId());
  return toLogical(extents ? *extents : kEstimatedFrame, window->devicePixelRatioF());
}

void KxScreen_SetFrameProvider(std::function<QMargins(const QWidget*)> provider) {
  std::lock_guard<std::mutex> lock(gMutex);
  frameProviderFn() = std::move(provider);
}

QRect KxScreen_FrameGeometry(const QWidget* window) {
  if (!window) return QRect();
  // The window system's own account once the window shows framed; the widget's place may still be
  // the one it had before. Until then the place it was put at.
  bool provided = false;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    provided = bool(frameProviderFn());
  }
  if (const QWindow* h = createdHandle(window);
      !provided && window->isWindow() && window->isVisible() &&
      window->testAttribute(Qt::WA_Mapped) && h && !h->frameMargins().isNull())
    return h->frameGeometry();
  return QRect(window->pos(), grownBy(window->size(), KxScreen_FrameMargins(window)));
}

void KxScreen_MoveFrame(QWidget* window, const QPoint& place) {
  if (!window) return;
  // Not created yet, the widget keeps the place as its frame's when it creates the window.
  window->move(place);
  QWindow* h = window->isWindow() ? window->windowHandle() : nullptr;
  if (!h || !h->handle()) return;
  // Once the window exists, the widget puts the inside of the window at the place until the
  // window system has told it the frame; the window itself can place its frame there.
  if (h->frameMargins().isNull()) h->setFramePosition(place);
  if (!h->findChild<TKxFramePlacer*>(QString(), Qt::FindDirectChildrenOnly))
    new TKxFramePlacer(h, window);
}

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
    return KxGeometry_AreaFor(KxScreen_FrameGeometry(window), areas);
  // Not placed yet: a dialog shows over the window it belongs to, any other on the primary
  // screen.
  if (const QWidget* parent = window->parentWidget(); parent && parent->window()->isVisible())
    return KxGeometry_AreaFor(KxScreen_FrameGeometry(parent->window()), areas);
  return areas.first();
}

QSize KxScreen_WindowRoom(const QWidget* window) {
  const QRect area = KxScreen_WindowArea(window);
  if (!window || area.isEmpty()) return area.size();
  const QMargins m = KxScreen_FrameMargins(window);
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
  // Created, the window can be asked about its frame before the first showing.
  if (!window->testAttribute(Qt::WA_WState_Created)) window->winId();
  // The layout's minimum is set on the window when the layout is next activated; measured
  // before that, a fitted size would grow again afterwards.
  if (QLayout* l = window->layout()) {
    KxScreen_MinimumSize(window);
    l->activate();
  }
  const QRect area = KxScreen_WindowArea(window);
  if (area.isEmpty()) return false;
  const QMargins m = KxScreen_FrameMargins(window);
  const QRect frame = KxScreen_FrameGeometry(window);
  const QRect fitted = KxGeometry_FitInto(frame, grownBy(window->minimumSize(), m), area);
  bool changed = false;
  if (fitted.size() != frame.size()) {
    window->resize(fitted.width() - m.left() - m.right(), fitted.height() - m.top() - m.bottom());
    changed = true;
  }
  if (window->testAttribute(Qt::WA_Moved)) {
    changed |= fitted.topLeft() != frame.topLeft();
    // Put again where it stays: a resize before the window is framed (this one, or one of the
    // layout since it was placed) puts the inside of the window where its frame was to be.
    KxScreen_MoveFrame(window, fitted.topLeft());
  }
  return changed;
}
