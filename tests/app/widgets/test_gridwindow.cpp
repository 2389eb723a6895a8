// The grid's window of rows: what it shows of a long model through rows added, removed, reset and
// reordered, and the grid view that scrolls it over all rows, keeps its current record and draws
// only the rows that move into view when a row comes at the top.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QStringListModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "KxGridView.h"
#include "KxGridWindow.h"
#include "KxGuiFixture.h"

namespace {

QStringList Rows(int n, int from = 0) {
  QStringList l;
  for (int i = 0; i < n; ++i) l << QStringLiteral("r%1").arg(from + i);
  return l;
}

// The window shows the source's rows from First() on, as many as fit, full where it can be.
void ExpectShowsSource(const TKxGridWindow& w, const QAbstractItemModel& source) {
  const int rows = source.rowCount();
  EXPECT_EQ(w.rowCount(), std::min(w.Capacity(), rows - w.First()));
  EXPECT_LE(w.First(), std::max(0, rows - w.Capacity()));
  for (int r = 0; r < w.rowCount(); ++r) {
    ASSERT_EQ(w.index(r, 0).data(), source.index(w.First() + r, 0).data()) << "row " << r;
    EXPECT_EQ(w.headerData(r, Qt::Vertical), source.headerData(w.First() + r, Qt::Vertical));
  }
}

struct TWindowCase {
  const char* Name;
  int Rows, First;
  std::function<void(QStringListModel&)> Change;
  int WantFirst;
  // A record in the window before the change: whether it still is (its persistent index follows).
  int Watched;
  bool WatchedStays;
};

class GridWindowTest : public KxGuiTest {};

TEST_F(GridWindowTest, FollowsRowsAddedAndRemovedBeforeInAndAfterIt) {
  const auto insert = [](int at, int n) {
    return [at, n](QStringListModel& m) {
      m.insertRows(at, n);
      for (int i = 0; i < n; ++i) m.setData(m.index(at + i), QStringLiteral("new%1").arg(i));
    };
  };
  const auto remove = [](int at, int n) {
    return [at, n](QStringListModel& m) { m.removeRows(at, n); };
  };
  const TWindowCase cases[] = {
      {"added at the top of a window at the top", 100, 0, insert(0, 1), 0, 15, false},
      {"added in the window", 100, 0, insert(10, 3), 0, 5, true},
      {"added before the window", 100, 40, insert(10, 2), 42, 45, true},
      {"added where the window starts", 100, 40, insert(40, 2), 42, 45, true},
      {"added after a full window", 100, 40, insert(60, 2), 40, 45, true},
      {"added to a window short of capacity", 10, 0, insert(10, 2), 0, 5, true},
      {"more added in the window than it holds", 100, 0, insert(4, 40), 0, 3, true},
      {"removed before the window", 100, 40, remove(10, 5), 35, 45, true},
      {"removed across the window's start", 100, 40, remove(38, 5), 38, 45, true},
      {"removed in the window", 100, 40, remove(50, 3), 40, 50, false},
      {"removed at the source's end", 50, 34, remove(45, 5), 29, 40, true},
      {"all removed", 50, 10, remove(0, 50), 0, 20, false},
  };
  for (const TWindowCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QStringListModel source(Rows(c.Rows));
    TKxGridWindow w;
    w.SetCapacity(16);
    w.setSourceModel(&source);
    w.SetFirst(c.First);
    ASSERT_EQ(w.First(), c.First);
    const QString watchedText = source.index(c.Watched).data().toString();
    const QPersistentModelIndex watched = w.mapFromSource(source.index(c.Watched));
    ASSERT_TRUE(watched.isValid());
    c.Change(source);
    EXPECT_EQ(w.First(), c.WantFirst);
    ExpectShowsSource(w, source);
    EXPECT_EQ(watched.isValid(), c.WatchedStays);
    if (watched.isValid()) {
      EXPECT_EQ(watched.data().toString(), watchedText);
    }
  }
}

TEST_F(GridWindowTest, MovesRevealsAndFollowsResetsAndNewOrders) {
  QStringListModel source(Rows(100));
  TKxGridWindow w;
  w.SetCapacity(16);
  w.setSourceModel(&source);
  int adjusted = 0;
  QObject::connect(&w, &TKxGridWindow::Adjusted, [&] { ++adjusted; });

  // A row near the end comes into the window with rows around it; a start beyond the end stops
  // at the last full window.
  w.Reveal(90, 2);
  EXPECT_LE(w.First(), 88);
  EXPECT_GE(w.First() + w.rowCount(), 93);
  ExpectShowsSource(w, source);
  EXPECT_EQ(adjusted, 1);
  w.SetFirst(1000);
  EXPECT_EQ(w.First(), 84);
  w.Reveal(90, 2);  // already in it
  EXPECT_EQ(adjusted, 2);

  // A move keeps the persistent indexes of the rows that stay.
  w.SetFirst(50);
  const QPersistentModelIndex stays = w.index(10, 0), leaves = w.index(0, 0);
  w.SetFirst(55);
  ASSERT_TRUE(stays.isValid());
  EXPECT_EQ(stays.data().toString(), QStringLiteral("r60"));
  EXPECT_FALSE(leaves.isValid());

  // A new order keeps the window's place; a record that stays in it keeps its index.
  const QPersistentModelIndex record = w.index(3, 0);
  const QString text = record.data().toString();
  source.sort(0, Qt::DescendingOrder);
  ExpectShowsSource(w, source);
  if (record.isValid()) {
    EXPECT_EQ(record.data().toString(), text);
  }

  // A reset with fewer rows than the window's place starts it where the rows are.
  source.setStringList(Rows(20));
  EXPECT_EQ(w.First(), 4);
  ExpectShowsSource(w, source);
  source.setStringList(Rows(5));
  EXPECT_EQ(w.First(), 0);
  ExpectShowsSource(w, source);
}

// ---- the grid view ----

class GridViewWindowTest : public KxGuiTest {
 protected:
  void Make(int ARows) {
    Source.setStringList(Rows(ARows));
    auto* box = AddContainer(QStringLiteral("Grid"));
    auto* layout = new QVBoxLayout(box);
    View = new TKxGridView;
    auto* header = new TKxGridRowHeader(View);
    View->setVerticalHeader(header);
    View->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setModel(&Source);
    layout->addWidget(View->Framed(box));
    Window()->resize(500, 600);
    ASSERT_TRUE(ShowWindow());
    PumpEvents();
  }
  int SourceRowAt(int y) const { return View->ToSource(View->indexAt(QPoint(5, y))).row(); }

  QStringListModel Source;
  TKxGridView* View = nullptr;
};

TEST_F(GridViewWindowTest, ScrollsAllRowsThroughAWindowAndKeepsTheCurrentRecord) {
  Make(5000);
  // The view and its row header hold the window's rows, not the model's.
  EXPECT_EQ(View->model()->rowCount(), View->Window()->Capacity());
  EXPECT_EQ(View->verticalHeader()->count(), View->Window()->Capacity());
  // The row header is as wide as the model's row numbers, not the window's.
  QTableView plain;
  auto* plainHeader = new TKxGridRowHeader(&plain);
  plain.setVerticalHeader(plainHeader);
  plain.setModel(&Source);
  EXPECT_EQ(View->verticalHeader()->sizeHint(), plainHeader->sizeHint());
  // The row bar spans all rows; at its end the last rows are in view.
  QScrollBar* bar = View->RowScrollBar();
  ASSERT_TRUE(bar->isVisible());
  const int page = View->verticalScrollBar()->pageStep();
  EXPECT_EQ(bar->maximum(),
            5000 - (View->model()->rowCount() - View->verticalScrollBar()->maximum()));
  bar->setValue(bar->maximum());
  PumpEvents();
  EXPECT_EQ(SourceRowAt(View->viewport()->height() - 2), 4999);
  EXPECT_EQ(View->verticalHeader()->model()->headerData(View->rowAt(View->viewport()->height() - 2),
                                                        Qt::Vertical),
            Source.headerData(4999, Qt::Vertical));

  // The current record stays current when the rows in view lie elsewhere, and the keys go on
  // from it.
  View->SetCurrentSource(Source.index(4990, 0), QItemSelectionModel::ClearAndSelect);
  bar->setValue(0);
  PumpEvents();
  EXPECT_EQ(SourceRowAt(2), 0);
  EXPECT_EQ(View->CurrentSource().row(), 4990);
  ASSERT_TRUE(Focus(View));
  QTest::keyClick(View, Qt::Key_Up);
  EXPECT_EQ(View->CurrentSource().row(), 4989);
  EXPECT_GE(bar->value(), 4989 - page);
  QTest::keyClick(View, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(View->CurrentSource().row(), 0);
  EXPECT_EQ(bar->value(), 0);
  QTest::keyClick(View, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(View->CurrentSource().row(), 4999);
  EXPECT_EQ(bar->value(), bar->maximum());
  // Paging down through the window's edge.
  View->SetCurrentSource(Source.index(0, 0), QItemSelectionModel::ClearAndSelect);
  for (int i = 0; i < 1000 && View->CurrentSource().row() <= View->Window()->Capacity(); ++i)
    QTest::keyClick(View, Qt::Key_PageDown);
  EXPECT_GT(View->CurrentSource().row(), View->Window()->Capacity());
  EXPECT_EQ(View->ToSource(View->currentIndex()), View->CurrentSource());
}

// The pixels of the grid on the screen are what drawing it whole gives.
void ExpectScreenShowsGrid(TKxGridView* AView) {
  // The view's layout runs on a timer, and draws on the next turn.
  for (int i = 0; i < 3; ++i) KxGuiTest::PumpEvents();
  QWidget* cells = AView->viewport();
  QWidget* top = cells->window();
  const QPoint at = cells->mapTo(top, QPoint());
  const QImage screen =
      top->screen()
          ->grabWindow(top->winId())
          .toImage()
          .copy(QRect(at * top->devicePixelRatio(), cells->size() * top->devicePixelRatio()))
          .convertToFormat(QImage::Format_RGB32);
  const QImage whole = cells->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(screen, whole);
}

// The area of the viewport's paint events while AChange runs and its updates are drawn.
int PaintedArea(QWidget* AWidget, const std::function<void()>& AChange) {
  struct TCounter : QObject {
    QWidget* W;
    int Area = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (o == W && e->type() == QEvent::Paint)
        for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
          Area += r.width() * r.height();
      return false;
    }
  } counter;
  counter.W = AWidget;
  AWidget->installEventFilter(&counter);
  AChange();
  KxGuiTest::PumpEvents();
  AWidget->removeEventFilter(&counter);
  return counter.Area;
}

TEST_F(GridViewWindowTest, ARowAddedAtTheTopDrawsTheRowsThatComeIntoViewOnly) {
  for (const int rows : {40, 3000}) {  // a window short of capacity, and a full one
    SCOPED_TRACE(rows);
    Make(rows);
    View->SetCurrentSource(Source.index(0, 0),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ExpectScreenShowsGrid(View);
    const int rowHeight = View->verticalHeader()->defaultSectionSize();
    const int full = View->viewport()->width() * View->viewport()->height();
    for (int i = 0; i < 3; ++i) {
      const int area = PaintedArea(View->viewport(), [&] {
        Source.insertRows(0, 1);
        Source.setData(Source.index(0), QStringLiteral("new%1").arg(i));
        View->SetCurrentSource(Source.index(0, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      });
      // The new row and the row that was current before it.
      EXPECT_LE(area, 2 * rowHeight * View->viewport()->width());
      EXPECT_LT(area, full / 4);
      ExpectScreenShowsGrid(View);
    }
    // Scrolled down a little, rows added above the view still show right.
    View->RowScrollBar()->setValue(5);
    PumpEvents();
    Source.insertRows(0, 2);
    ExpectScreenShowsGrid(View);
    delete View->parentWidget();
  }
}

}  // namespace
