// The preview widget: pages drawn when they come into view and a few kept, zoom and page
// navigation, and a page that cannot be drawn.
#include <gtest/gtest.h>

#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <set>
#include <stdexcept>

#include "KxGuiFixture.h"
#include "KxPreviewWidget.h"
#include "KxScriptedDialogs.h"

namespace {

// Pages of A4 at 300 dots per inch, each with its number; notes the pages drawn.
class TPages final : public IKxPreviewPages {
 public:
  explicit TPages(int ACount) : FCount(ACount) {}
  std::multiset<int> Drawn;
  int Failing = -1;  // this page throws when drawn
  int PageCount() const override { return FCount; }
  QSize PageSizePixels() const override { return QSize(2480, 3508); }
  int Resolution() const override { return 300; }
  void PaintPage(QPainter& p, int APage) override {
    Drawn.insert(APage);
    if (APage == Failing) throw std::runtime_error("no such page");
    p.fillRect(QRect(200, 200, 2080, 3108), QColor(0, 0, 255));
    p.setFont(QFont(QStringLiteral("Tahoma"), 20));
    p.drawText(QRect(0, 0, 2480, 200), Qt::AlignCenter, QString::number(APage + 1));
  }

 private:
  int FCount;
};

class PreviewWidgetTest : public KxGuiTest {
 protected:
  TKxPreviewWidget* Make(TPages& pages, QSize size = QSize(600, 800)) {
    auto* w = new TKxPreviewWidget(Window());
    Window()->layout()->addWidget(w);
    Window()->resize(size);
    w->SetPages(&pages);
    EXPECT_TRUE(ShowWindow());
    return w;
  }
  static void Paint(TKxPreviewWidget* w) { w->viewport()->grab(); }
};

TEST_F(PreviewWidgetTest, DrawsThePagesInViewOnly) {
  TPages pages(10000);
  TKxPreviewWidget* w = Make(pages);
  QList<int> changes;
  w->OnCurrentPageChanged = [&](int APage) { changes << APage; };
  Paint(w);
  EXPECT_EQ(w->PageCount(), 10000);
  EXPECT_EQ(w->CurrentPage(), 1);
  ASSERT_FALSE(pages.Drawn.empty());
  EXPECT_LE(*pages.Drawn.rbegin(), 1) << "the first page (and the top of the next) only";

  pages.Drawn.clear();
  w->LastPage();
  Paint(w);
  EXPECT_EQ(w->CurrentPage(), 10000);
  EXPECT_EQ(changes, QList<int>{10000});
  ASSERT_FALSE(pages.Drawn.empty());
  EXPECT_EQ(*pages.Drawn.rbegin(), 9999);
  EXPECT_GE(*pages.Drawn.begin(), 9998);

  // Scrolling on shows the next pages; the current page follows the view's middle.
  pages.Drawn.clear();
  w->SetCurrentPage(5000);
  w->verticalScrollBar()->setValue(w->verticalScrollBar()->value() + w->PageRect(1).height());
  Paint(w);
  EXPECT_EQ(w->CurrentPage(), 5001);
  EXPECT_GE(*pages.Drawn.begin(), 4999);
  EXPECT_LE(*pages.Drawn.rbegin(), 5001);
  // A page shown again comes from the kept ones.
  pages.Drawn.clear();
  Paint(w);
  EXPECT_TRUE(pages.Drawn.empty());
}

TEST_F(PreviewWidgetTest, KeepsAFewPagesHoweverOftenZoomedAndPaged) {
  TPages pages(200);
  TKxPreviewWidget* w = Make(pages);
  for (int i = 0; i < 12; ++i) {
    w->ZoomIn(1.1);
    Paint(w);
  }
  for (int page = 1; page <= 60; page += 3) {
    w->SetCurrentPage(page);
    Paint(w);
  }
  for (int i = 0; i < 30; ++i) {
    w->ZoomOut(1.1);
    Paint(w);
  }
  // Zoomed out far, a view holds many pages at once: they are all drawn, and only they stay
  // beyond the few kept.
  const QRect page = w->PageRect(w->CurrentPage());
  const int inView = w->viewport()->height() / std::max(1, page.height()) + 2;
  EXPECT_LE(w->PagesKept(), 16 + inView);
}

TEST_F(PreviewWidgetTest, AZoomChosenBeforeItIsShownOpensAtTheFirstPagesCorner) {
  TPages pages(5);
  auto* w = new TKxPreviewWidget(Window());
  Window()->layout()->addWidget(w);
  Window()->resize(600, 800);
  w->SetPages(&pages);
  w->SetZoomFactor(2.0);  // as a preview's stored settings are applied before it shows
  EXPECT_EQ(w->ZoomMode(), TKxPreviewWidget::zmCustom);
  ASSERT_TRUE(ShowWindow());
  EXPECT_EQ(w->CurrentPage(), 1);
  const QRect r = w->PageRect(1);
  EXPECT_GT(r.width(), w->viewport()->width()) << "zoomed beyond the view";
  EXPECT_GT(r.left(), 0);
  EXPECT_GT(r.top(), 0);
  EXPECT_LT(r.top(), 20);

  // Back to the page width: the whole width shows.
  w->FitToWidth();
  EXPECT_LE(w->PageRect(1).width(), w->viewport()->width());
  EXPECT_GE(w->PageRect(1).width(), w->viewport()->width() - 40);
  w->FitInView();
  EXPECT_LE(w->PageRect(1).height(), w->viewport()->height());
  EXPECT_EQ(w->CurrentPage(), 1);
}

TEST_F(PreviewWidgetTest, APageThatCannotBeDrawnSaysSoOnThePage) {
  TKxScriptedDialogs dialogs;  // no error box may come from a paint
  TPages pages(3);
  pages.Failing = 1;
  TKxPreviewWidget* w = Make(pages, QSize(900, 500));
  w->SetZoomFactor(0.15);  // all three pages in view
  const QImage view = w->viewport()->grab().toImage();
  EXPECT_EQ(pages.Drawn.count(1), 1u);
  EXPECT_EQ(pages.Drawn.count(2), 1u) << "the page after it is drawn too";
  const QRect failing = w->PageRect(2), fine = w->PageRect(3);
  ASSERT_TRUE(view.rect().contains(fine.center()));
  EXPECT_EQ(view.pixelColor(fine.center()), QColor(0, 0, 255));
  EXPECT_NE(view.pixelColor(failing.center()), QColor(0, 0, 255));
  // Shown again, it is not drawn again.
  w->viewport()->grab();
  EXPECT_EQ(pages.Drawn.count(1), 1u);
  EXPECT_TRUE(dialogs.Messages().isEmpty());
}

}  // namespace
