/*
 * Lays out the pages one above another with Gap pixels around and between them, and works out the
 * scroll bars, page rectangles and current page from the zoom and the scroll values. Content
 * positions are computed in 64-bit and clamped to int for the scroll bars. Each paint draws only
 * the pages that cross the view. Page images are kept in a most-recently-used list keyed by page
 * and device size, and trimmed after every paint. FNavigating stops scrolling from replacing a
 * page chosen by number with the one in the view's middle.
 */
#include "KxPreviewWidget.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "KxGuard.h"

namespace {

constexpr int Gap = 12;  // pixels around and between the pages
// Pages kept beyond the ones in view: a few to page back and forth, never more than this memory.
constexpr size_t KeptPages = 16;
constexpr qint64 KeptBytes = 96LL * 1024 * 1024;

// A negative range (content shorter than the view) becomes 0, and content longer than int can hold
// is cut to int's maximum.
int ClampToInt(qint64 v) { return int(std::clamp<qint64>(v, 0, std::numeric_limits<int>::max())); }

}  // namespace

TKxPreviewWidget::TKxPreviewWidget(QWidget* AParent) : QAbstractScrollArea(AParent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  verticalScrollBar()->setSingleStep(40);
  horizontalScrollBar()->setSingleStep(40);
}

TKxPreviewWidget::~TKxPreviewWidget() = default;

void TKxPreviewWidget::SetPages(IKxPreviewPages* APages) {
  FPages = APages;
  FPagesDrawn = 0;
  FCurrentPage = 0;
  UpdatePages();
  SetCurrentPage(1);
}

void TKxPreviewWidget::UpdatePages() {
  FCache.clear();
  ApplyFitZoom();
  UpdateScrollBars();
  if (FCurrentPage < 1 || FCurrentPage > PageCount()) SetCurrentPage(FCurrentPage);
  viewport()->update();
}

int TKxPreviewWidget::PageCount() const {
  // A missing source, a page with no area or a resolution of zero all count as no pages, so the
  // divisions by size and resolution elsewhere never see zero.
  if (!FPages) return 0;
  const QSize size = FPages->PageSizePixels();
  if (size.width() <= 0 || size.height() <= 0 || FPages->Resolution() <= 0) return 0;
  return std::max(0, FPages->PageCount());
}

QSizeF TKxPreviewWidget::PageSizeOnScreen() const {
  if (PageCount() == 0) return QSizeF();
  const QSize px = FPages->PageSizePixels();
  const double res = FPages->Resolution();
  // For example, 2480 x 3508 pixels at 300 dpi on a 96 dpi screen at zoom 1 gives about 793.6 x
  // 1122.6.
  return QSizeF(px.width() / res * logicalDpiX() * FZoom,
                px.height() / res * logicalDpiY() * FZoom);
}

double TKxPreviewWidget::FitZoom(TZoomMode AMode) const {
  if (PageCount() == 0) return FZoom;
  const QSize px = FPages->PageSizePixels();
  const double res = FPages->Resolution();
  const double w = px.width() / res * logicalDpiX(), h = px.height() / res * logicalDpiY();
  // The 16-pixel floor keeps the zoom positive for a tiny viewport. For example, a 800-pixel-wide
  // viewport gives 776 / 793.6, about 0.978.
  const double byWidth = std::max(16, viewport()->width() - 2 * Gap) / w;
  const double byHeight = std::max(16, viewport()->height() - 2 * Gap) / h;
  const double zoom = AMode == zmFitInView ? std::min(byWidth, byHeight) : byWidth;
  return std::clamp(zoom, MinZoom, MaxZoom);
}

void TKxPreviewWidget::ApplyFitZoom() {
  if (FZoomMode != zmCustom) FZoom = FitZoom(FZoomMode);
}

qint64 TKxPreviewWidget::PageTop(int AIndex) const {
  const double h = PageSizeOnScreen().height();
  // For example, with a height of 1122.6, page index 2 starts at 12 + round(2 * 1134.6) = 2281.
  return Gap + qint64(std::llround(AIndex * (h + Gap)));
}

void TKxPreviewWidget::UpdateScrollBars() {
  const int n = PageCount();
  const QSizeF page = PageSizeOnScreen();
  // The content runs from the top gap to the bottom of the last page, plus one more gap.
  const qint64 contentH = n == 0 ? 0 : PageTop(n - 1) + qint64(std::ceil(page.height())) + Gap;
  const qint64 contentW = n == 0 ? 0 : qint64(std::ceil(page.width())) + 2 * Gap;
  QScrollBar* v = verticalScrollBar();
  QScrollBar* h = horizontalScrollBar();
  v->setPageStep(viewport()->height());
  v->setRange(0, ClampToInt(contentH - viewport()->height()));
  h->setPageStep(viewport()->width());
  h->setRange(0, ClampToInt(contentW - viewport()->width()));
}

QRect TKxPreviewWidget::PageRect(int APage) const {
  if (APage < 1 || APage > PageCount()) return QRect();
  const QSizeF page = PageSizeOnScreen();
  const int w = int(std::lround(page.width())), h = int(std::lround(page.height()));
  const int vw = viewport()->width();
  // The page is centred when it fits with both gaps; otherwise it starts one gap in and follows
  // the horizontal bar.
  const int x = w + 2 * Gap > vw ? Gap - horizontalScrollBar()->value() : (vw - w) / 2;
  const qint64 y = PageTop(APage - 1) - verticalScrollBar()->value();
  // Clamping keeps far pages inside int while leaving room for the height to be added.
  return QRect(x, int(std::clamp<qint64>(y, -(1LL << 30), 1LL << 30)), w, h);
}

void TKxPreviewWidget::UpdateCurrentPage() {
  if (FNavigating) return;
  const int n = PageCount();
  int current = 0;
  if (n > 0) {
    const double step = PageSizeOnScreen().height() + Gap;
    const double middle = verticalScrollBar()->value() + viewport()->height() / 2.0;
    // Subtracting half a gap counts each gap half to the page above and half to the page below.
    // For example, with a step of 1134.6, a scroll value of 0 and a view 600 pixels high: (300 -
    // 6) / 1134.6 is about 0.26, which gives page 1.
    current = std::clamp(int(std::floor((middle - Gap / 2.0) / step)), 0, n - 1) + 1;
  }
  if (current == FCurrentPage) return;
  FCurrentPage = current;
  OnCurrentPageChanged(current);
}

void TKxPreviewWidget::SetCurrentPage(int APage) {
  const int n = PageCount();
  APage = n == 0 ? 0 : std::clamp(APage, 1, n);
  if (APage > 0) {
    // The page's top at the top of the view; the last pages may not reach it, and still count
    // as the page asked for.
    FNavigating = true;
    verticalScrollBar()->setValue(ClampToInt(PageTop(APage - 1) - Gap));
    FNavigating = false;
    viewport()->update();
  }
  if (APage == FCurrentPage) return;
  FCurrentPage = APage;
  OnCurrentPageChanged(APage);
}

void TKxPreviewWidget::ZoomAround(double AFactor, TZoomMode AMode) {
  QScrollBar* v = verticalScrollBar();
  QScrollBar* h = horizontalScrollBar();
  // maximum plus pageStep is the content's length, so fy and fx are the view's middle as a
  // fraction of the content. They are applied again once the range changes.
  const double oldH = std::max(1.0, double(v->maximum()) + v->pageStep());
  const double oldW = std::max(1.0, double(h->maximum()) + h->pageStep());
  const double fy = (v->value() + v->pageStep() / 2.0) / oldH;
  const double fx = (h->value() + h->pageStep() / 2.0) / oldW;
  const int page = FCurrentPage;
  const double oldZoom = FZoom;
  const TZoomMode oldMode = FZoomMode;
  FZoomMode = AMode;
  FZoom = AMode == zmCustom ? std::clamp(AFactor, MinZoom, MaxZoom) : FitZoom(AMode);
  UpdateScrollBars();
  if (!isVisible()) {
    // Not laid out yet: the view has no middle to keep; it opens at the current page's top.
    ShowPageTop();
    if (FZoom != oldZoom || FZoomMode != oldMode) OnZoomChanged(this);
    return;
  }
  // The page in view stays the current one.
  FNavigating = page > 0;
  v->setValue(int(std::lround(fy * (double(v->maximum()) + v->pageStep()) - v->pageStep() / 2.0)));
  h->setValue(int(std::lround(fx * (double(h->maximum()) + h->pageStep()) - h->pageStep() / 2.0)));
  FNavigating = false;
  if (page == 0) UpdateCurrentPage();
  viewport()->update();
  if (FZoom != oldZoom || FZoomMode != oldMode) OnZoomChanged(this);
}

void TKxPreviewWidget::SetZoomMode(TZoomMode AMode) { ZoomAround(FZoom, AMode); }

void TKxPreviewWidget::SetZoomFactor(double AFactor) {
  // NaN would pass through std::clamp, so non-finite factors are rejected before they reach it.
  if (!std::isfinite(AFactor)) return;
  ZoomAround(AFactor, zmCustom);
}

QImage TKxPreviewWidget::DrawPage(int AIndex, const QSize& ADeviceSize) {
  QImage image(ADeviceSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  // The image as fine as the page's pixels, so that fonts get their paper size before the
  // painter scales them down.
  const int dpm = int(std::lround(FPages->Resolution() / 0.0254));
  image.setDotsPerMeterX(dpm);
  image.setDotsPerMeterY(dpm);
  QString failure;
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize page = FPages->PageSizePixels();
    p.scale(double(ADeviceSize.width()) / page.width(),
            double(ADeviceSize.height()) / page.height());
    KxGuard(
        QStringLiteral("PreviewPaintPage"), [&] { FPages->PaintPage(p, AIndex); },
        [&](const QString& AMsg) {
          failure = AMsg;
          KxGuard_Log(QStringLiteral("PreviewPaintPage"), AMsg);
        });
  }
  if (!failure.isEmpty()) {
    // A message box from a paint event would come back with every repaint: the page says it.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::darkRed);
    p.drawText(image.rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("The page could not be drawn: ") + failure);
  }
  ++FPagesDrawn;
  return image;
}

const QImage& TKxPreviewWidget::PageImage(int AIndex, const QSize& ADeviceSize) {
  // A hit is moved to the front with splice, which leaves the image where it is in memory. A miss
  // draws the page and puts it at the front.
  for (auto it = FCache.begin(); it != FCache.end(); ++it)
    if (it->Page == AIndex && it->Size == ADeviceSize) {
      FCache.splice(FCache.begin(), FCache, it);
      return FCache.front().Image;
    }
  FCache.push_front({AIndex, ADeviceSize, DrawPage(AIndex, ADeviceSize)});
  return FCache.front().Image;
}

void TKxPreviewWidget::TrimKept(int AFirstVisible, int ALastVisible, const QSize& ASize) {
  // The pages in view at their size now stay; of the others (pages drawn at an earlier zoom
  // too) the least recently shown go first.
  qint64 bytes = 0;
  size_t count = 0;
  // The walk runs from most to least recently used. Pages in view are never erased but still count
  // towards the limits, so the list can hold more than KeptPages when that many are in view.
  for (auto it = FCache.begin(); it != FCache.end();) {
    const bool visible = it->Page >= AFirstVisible && it->Page <= ALastVisible && it->Size == ASize;
    const qint64 size = it->Image.sizeInBytes();
    if (!visible && (count >= KeptPages || bytes + size > KeptBytes)) {
      it = FCache.erase(it);
      continue;
    }
    bytes += size;
    ++count;
    ++it;
  }
}

void TKxPreviewWidget::paintEvent(QPaintEvent* AEvent) {
  KxGuard(
      QStringLiteral("PreviewPaint"),
      [&] {
        QPainter p(viewport());
        p.fillRect(AEvent->rect(), palette().color(QPalette::Dark));
        const int n = PageCount();
        if (n == 0) return;
        const double step = PageSizeOnScreen().height() + Gap;
        const int top = verticalScrollBar()->value();
        // first and last take in pages that only partly show. Both are clamped so they stay valid
        // pages with last at least first.
        const int first = std::clamp(int(std::floor((top - Gap) / step)), 0, n - 1);
        const int last =
            std::clamp(int(std::floor((top + viewport()->height()) / step)), first, n - 1);
        const double dpr = viewport()->devicePixelRatioF();
        // All pages share one size, so the device size worked out from the first page's rectangle
        // is used as the cache key for every page.
        const QSize size = PageRect(first + 1).size();
        const QSize device(std::max(1, int(std::lround(size.width() * dpr))),
                           std::max(1, int(std::lround(size.height() * dpr))));
        for (int k = first; k <= last; ++k) {
          const QRect r = PageRect(k + 1);
          if (!r.intersects(AEvent->rect()) || r.isEmpty()) continue;
          // A translucent shadow drawn 3 pixels down and to the right, under the page.
          p.fillRect(r.translated(3, 3), QColor(0, 0, 0, 70));
          p.drawImage(r, PageImage(k, device));
          p.setPen(QColor(0x60, 0x60, 0x60));
          p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        // Trimming runs after drawing, so the images just used, and referenced by PageImage, are
        // kept.
        TrimKept(first, last, device);
      },
      KxGuard_LogOnly(QStringLiteral("PreviewPaint")));
}

void TKxPreviewWidget::resizeEvent(QResizeEvent* AEvent) {
  QAbstractScrollArea::resizeEvent(AEvent);
  KxGuard(QStringLiteral("PreviewResize"), [this] {
    // A fit mode works out its zoom again for the new size, keeping the view's middle. A custom
    // zoom needs only new scroll ranges.
    if (FZoomMode != zmCustom)
      ZoomAround(FZoom, FZoomMode);
    else
      UpdateScrollBars();
    UpdateCurrentPage();
  });
}

void TKxPreviewWidget::showEvent(QShowEvent* AEvent) {
  QAbstractScrollArea::showEvent(AEvent);
  KxGuard(QStringLiteral("PreviewShow"), [this] {
    ApplyFitZoom();
    UpdateScrollBars();
    // On showing, the view opens at the current page's top, whatever the scroll values were.
    ShowPageTop();
  });
}

void TKxPreviewWidget::ShowPageTop() {
  FNavigating = true;
  horizontalScrollBar()->setValue(0);
  if (FCurrentPage > 0) verticalScrollBar()->setValue(ClampToInt(PageTop(FCurrentPage - 1) - Gap));
  FNavigating = false;
  viewport()->update();
}

void TKxPreviewWidget::scrollContentsBy(int, int) {
  KxGuard(QStringLiteral("PreviewScroll"), [this] {
    // Nothing is scrolled pixel by pixel: the whole viewport is repainted, because the page
    // rectangles come from the scroll values.
    UpdateCurrentPage();
    viewport()->update();
  });
}

void TKxPreviewWidget::wheelEvent(QWheelEvent* AEvent) {
  if (AEvent->modifiers() & Qt::ControlModifier) {
    KxGuard(QStringLiteral("PreviewWheelZoom"), [&] {
      // Each wheel event zooms by one 1.1 step in the direction of its delta, and is accepted so
      // it does not scroll as well.
      if (AEvent->angleDelta().y() > 0) ZoomIn(1.1);
      if (AEvent->angleDelta().y() < 0) ZoomOut(1.1);
    });
    AEvent->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(AEvent);
}

void TKxPreviewWidget::keyPressEvent(QKeyEvent* AEvent) {
  bool handled = true;
  KxGuard(QStringLiteral("PreviewKey"), [&] {
    const bool ctrl = AEvent->modifiers() & Qt::ControlModifier;
    switch (AEvent->key()) {
      case Qt::Key_Home:
        FirstPage();
        break;
      case Qt::Key_End:
        LastPage();
        break;
      case Qt::Key_Plus:
        if (ctrl) ZoomIn();
        // Plus and Minus without Ctrl go on to the scroll area's own handling.
        handled = ctrl;
        break;
      case Qt::Key_Minus:
        if (ctrl) ZoomOut();
        handled = ctrl;
        break;
      default:
        handled = false;
    }
  });
  if (handled)
    AEvent->accept();
  else
    QAbstractScrollArea::keyPressEvent(AEvent);
}
