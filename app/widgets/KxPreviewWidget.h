#pragma once
// A print preview that draws only the pages it shows. The pages come from a page source on
// request and the last few drawn are kept, so a report of many thousand pages opens as fast as
// one of a single page and holds no more memory.
#include <QAbstractScrollArea>
#include <QImage>
#include <QSize>
#include <list>

#include "KxEvent.h"

// What a preview shows: pages of one size, each drawn when asked for.
class IKxPreviewPages {
 public:
  virtual ~IKxPreviewPages() = default;
  virtual int PageCount() const = 0;
  // A page's size in pixels of Resolution() dots per inch.
  virtual QSize PageSizePixels() const = 0;
  virtual int Resolution() const = 0;
  // Draws page APage (from 0). The painter's coordinates are the page's pixels and its device
  // has Resolution() dots per inch, so point sizes come out as on paper.
  virtual void PaintPage(QPainter& APainter, int APage) = 0;
};

class TKxPreviewWidget : public QAbstractScrollArea {
  Q_OBJECT
 public:
  enum TZoomMode { zmCustom, zmFitToWidth, zmFitInView };
  static constexpr double MinZoom = 0.05, MaxZoom = 10.0;

  explicit TKxPreviewWidget(QWidget* AParent = nullptr);
  ~TKxPreviewWidget() override;

  // The pages shown (not owned; nullptr shows none). Pages drawn before are dropped.
  void SetPages(IKxPreviewPages* APages);
  IKxPreviewPages* Pages() const { return FPages; }
  // The pages changed (their number, size or content): they are drawn anew when shown.
  void UpdatePages();
  int PageCount() const;

  // Pages count from 1. The current page is the one in the middle of the view.
  int CurrentPage() const { return FCurrentPage; }
  void SetCurrentPage(int APage);
  void FirstPage() { SetCurrentPage(1); }
  void PreviousPage() { SetCurrentPage(FCurrentPage - 1); }
  void NextPage() { SetCurrentPage(FCurrentPage + 1); }
  void LastPage() { SetCurrentPage(PageCount()); }

  TZoomMode ZoomMode() const { return FZoomMode; }
  void SetZoomMode(TZoomMode AMode);
  // 1: a page as large as on paper. Setting a factor chooses the custom zoom.
  double ZoomFactor() const { return FZoom; }
  void SetZoomFactor(double AFactor);
  void ZoomIn(double AStep = 1.25) { SetZoomFactor(FZoom * AStep); }
  void ZoomOut(double AStep = 1.25) { SetZoomFactor(FZoom / AStep); }
  void FitToWidth() { SetZoomMode(zmFitToWidth); }
  void FitInView() { SetZoomMode(zmFitInView); }

  // Pages drawn since the pages were set (drawing from the source, not from the kept ones), and
  // pages kept now.
  int PagesDrawn() const { return FPagesDrawn; }
  int PagesKept() const { return int(FCache.size()); }
  // The rectangle of page APage (from 1) in the viewport's coordinates.
  QRect PageRect(int APage) const;

  // Raised with the new current page.
  TKxEvent<int> OnCurrentPageChanged;
  // Raised when the zoom factor or mode changed.
  TNotifyEvent OnZoomChanged;

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void scrollContentsBy(int ADx, int ADy) override;
  void wheelEvent(QWheelEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void showEvent(QShowEvent* AEvent) override;

 private:
  struct TKeptPage {
    int Page;
    QSize Size;  // device pixels
    QImage Image;
  };
  // The page's size on screen (device-independent pixels) at the zoom in force.
  QSizeF PageSizeOnScreen() const;
  double FitZoom(TZoomMode AMode) const;
  void ApplyFitZoom();
  void UpdateScrollBars();
  void UpdateCurrentPage();
  qint64 PageTop(int AIndex) const;  // in the content, page from 0
  const QImage& PageImage(int AIndex, const QSize& ADeviceSize);
  QImage DrawPage(int AIndex, const QSize& ADeviceSize);
  void TrimKept(int AFirstVisible, int ALastVisible, const QSize& ASize);
  // Scrolls to the current page's top left corner.
  void ShowPageTop();
  // Keeps the point at the view's middle where it is in the document across a change of size.
  void ZoomAround(double AFactor, TZoomMode AMode);

  IKxPreviewPages* FPages = nullptr;
  TZoomMode FZoomMode = zmFitToWidth;
  double FZoom = 1.0;
  int FCurrentPage = 0;
  int FPagesDrawn = 0;
  bool FNavigating = false;     // a page chosen by number stays current while the view moves to it
  std::list<TKeptPage> FCache;  // most recently used first
};
