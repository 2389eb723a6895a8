// The grid's parts that keep a recording cheap: the row header's width, the scroll bars that draw a
// kept picture, and the cells drawn from kept texts, each against what Qt's own would show.
#include <gtest/gtest.h>

#include <QImage>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyleFactory>
#include <QTableView>
#include <iterator>
#include <map>
#include <memory>

#include "KxGridView.h"
#include "KxGuiFixture.h"

namespace {

class GridViewTest : public KxGuiTest {};

// The widest record number of the count's digits fits, as in Qt's own header; the width changes
// only when the count gains a digit.
TEST_F(GridViewTest, RowHeaderWidthFollowsTheDigitsOfTheCount) {
  QStringListModel model;
  QTableView grid(Window());
  auto* header = new TKxGridRowHeader(&grid);
  grid.setVerticalHeader(header);
  grid.setModel(&model);
  QTableView plain(Window());
  plain.setModel(&model);
  const struct {
    int Rows;
    int SameWidthAs;  // a count of as many digits, or 0
  } cases[] = {{1, 0}, {9, 1}, {10, 0}, {99, 10}, {100, 0}, {999, 100}, {1000, 0}, {12345, 0}};
  std::map<int, int> widths;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rows);
    model.setStringList(QStringList(c.Rows, QStringLiteral("x")));
    const int width = header->sizeHint().width();
    widths[c.Rows] = width;
    EXPECT_GE(width, plain.verticalHeader()->sizeHint().width());
    if (c.SameWidthAs) {
      EXPECT_EQ(width, widths[c.SameWidthAs]);
    } else if (c.Rows > 1) {
      EXPECT_GT(width,
                widths.rbegin() == widths.rend() ? 0 : std::prev(widths.find(c.Rows))->second);
    }
  }
  model.setStringList({});
  EXPECT_EQ(header->sizeHint(), QSize(0, 0));
}

// A bar draws what a plain scroll bar draws, in every state; one whose look did not change (a row
// more among a million) is not drawn by the style again, one whose handle moved is.
TEST_F(GridViewTest, ScrollBarsDrawAsQtsAndKeepTheirPicture) {
  for (const Qt::Orientation o : {Qt::Vertical, Qt::Horizontal}) {
    SCOPED_TRACE(o == Qt::Vertical ? "vertical" : "horizontal");
    auto* bar = new TKxGridScrollBar(o, Window());
    auto* plain = new QScrollBar(o, Window());
    const QSize size = o == Qt::Vertical ? QSize(14, 300) : QSize(300, 14);
    bar->resize(size);
    plain->resize(size);
    const struct {
      int Max, Value;
      bool Enabled;
    } states[] = {
        {0, 0, true},       {10, 0, true},           {10, 5, true},           {10, 10, true},
        {1000000, 0, true}, {1000000, 500000, true}, {1000000, 500000, false}};
    for (const auto& s : states) {
      SCOPED_TRACE(s.Max);
      for (QScrollBar* b : {static_cast<QScrollBar*>(bar), plain}) {
        b->setRange(0, s.Max);
        b->setValue(s.Value);
        b->setEnabled(s.Enabled);
      }
      EXPECT_EQ(bar->grab().toImage(), plain->grab().toImage());
    }
    bar->setEnabled(true);
    bar->setRange(0, 1000000);
    bar->setValue(0);
    (void)bar->grab();
    const int drawn = bar->DrawCount();
    bar->setRange(0, 1000001);
    const QImage same = bar->grab().toImage();
    EXPECT_EQ(bar->DrawCount(), drawn);
    plain->setRange(0, 1000001);
    plain->setValue(0);
    plain->setEnabled(true);
    EXPECT_EQ(same, plain->grab().toImage());
    bar->setRange(0, 10);
    (void)bar->grab();
    EXPECT_EQ(bar->DrawCount(), drawn + 1);
    // Another style draws it anew.
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_TRUE(windows);
    bar->setStyle(windows.get());
    plain->setStyle(windows.get());
    plain->setRange(0, 10);
    EXPECT_EQ(bar->grab().toImage(), plain->grab().toImage());
    EXPECT_EQ(bar->DrawCount(), drawn + 2);
    bar->setStyle(nullptr);
    plain->setStyle(nullptr);
  }
}

// Cells drawn from kept texts look as the style draws them: alignments, selection, a text too
// long for its cell (elided by the style), an empty cell, and the same cells again.
TEST_F(GridViewTest, CellsLookAsTheStyleDrawsThem) {
  QStandardItemModel model(4, 3);
  const Qt::Alignment aligns[] = {Qt::AlignLeft | Qt::AlignVCenter,
                                  Qt::AlignRight | Qt::AlignVCenter, Qt::AlignCenter};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) {
      auto* item = new QStandardItem(
          r == 3 && c == 0   ? QString()
          : r == 2 && c == 1 ? QStringLiteral("a text far too long for its cell, elided")
                             : QStringLiteral("%1.%2 \u00b0C").arg(r * 17).arg(c));
      item->setTextAlignment(aligns[c]);
      model.setItem(r, c, item);
    }
  QPointer<TKdDataSet> none;
  const auto make = [&](QAbstractItemDelegate* ADelegate) {
    auto* view = new QTableView(Window());
    view->setModel(&model);
    if (ADelegate) view->setItemDelegate(ADelegate);
    view->resize(360, 160);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setFocusPolicy(Qt::NoFocus);  // neither draws a focused cell
    view->selectRow(1);
    return view;
  };
  QTableView* plain = make(nullptr);
  QTableView* grid = make(new TKxGridDelegate(&none, Window()));
  ASSERT_TRUE(ShowWindow());
  const QImage expected = plain->viewport()->grab().toImage();
  EXPECT_EQ(grid->viewport()->grab().toImage(), expected);
  EXPECT_EQ(grid->viewport()->grab().toImage(), expected);  // from the kept texts
}

}  // namespace
