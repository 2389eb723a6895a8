// A line chart nobody sees: it keeps its points up to date while readings come, lays out its axes
// and curves only when it is shown or laid out for print, and then shows the newest data.
#include <gtest/gtest.h>

#include <QChart>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPainter>
#include <QTabWidget>
#include <QValueAxis>
#include <memory>

#include "KdDataSetTestFixture.h"
#include "KxDateTime.h"
#include "KxGuiFixture.h"
#include "UDxChart.h"

namespace {

constexpr double Sec = 1.0 / 86400;
const TDateTime T0 = 46000.5;

// Counts the layouts of a chart's scene (its axes and legend placed anew).
struct TLayoutCounter : QObject {
  int Layouts = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::LayoutRequest) ++Layouts;
    return false;
  }
};

class HiddenChartTest : public KxGuiTest {
 protected:
  void SetUp() override {
    KxGuiTest::SetUp();
    FTable = KdTest_MakeRecordedMemTable();
    FTable->Open();
  }
  void TearDown() override {
    FrmDxChart = nullptr;
    delete FChart;
    FTable.reset();
    KxGuiTest::TearDown();
  }
  // The chart window in the second page of tabs, the first one shown.
  void MakeInTab() {
    auto* tabs = new QTabWidget(AddContainer(QStringLiteral("Tabs")));
    tabs->resize(900, 650);
    tabs->addTab(new QWidget, QStringLiteral("Device display"));
    FChart = new TFrmDxChart();
    FChart->SetDataSet(FTable.get());
    FrmDxChart = FChart;
    tabs->addTab(FChart, QStringLiteral("Line chart"));
    FTabs = tabs;
    Window()->resize(920, 700);
    ASSERT_TRUE(ShowWindow());
    PumpEvents();
  }
  // Readings as the display timer records them: each appended, then the chart rescaled.
  void Record(int AFrom, int ACount) {
    for (int i = AFrom; i < AFrom + ACount; ++i) {
      KdTest_AddReading(*FTable, T0 + i * Sec, 10 + i, 1, 1, 20 + i % 5, 40 + i % 7, 0);
      FChart->cxButtonShowAxisFullClick(Window());
      PumpEvents();
    }
  }
  QDateTimeAxis* Bottom() const {
    return qobject_cast<QDateTimeAxis*>(FChart->DBChart()->chart()->axes(Qt::Horizontal).value(0));
  }
  QValueAxis* Left() const {
    return qobject_cast<QValueAxis*>(FChart->DBChart()->chart()->axes(Qt::Vertical).value(0));
  }
  // The axes show the ranges the chart holds for them, and the air curve ends at the newest
  // reading.
  void ExpectUpToDate(int ARows) {
    TKxDBChart* chart = FChart->DBChart();
    const auto left = chart->AxisRange(TKxDBChart::axLeft);
    EXPECT_DOUBLE_EQ(Left()->min(), left.Min);
    EXPECT_DOUBLE_EQ(Left()->max(), left.Max);
    EXPECT_DOUBLE_EQ(left.Max, 10 + ARows - 1);
    const auto bottom = chart->AxisRange(TKxDBChart::axBottom);
    EXPECT_NEAR(KxDateTime_FromQt(Bottom()->max()), bottom.Max, 1e-6);
    EXPECT_NEAR(bottom.Max, T0 + (ARows - 1) * Sec, 1e-9);
    const QList<QPointF> points = chart->Series(0)->points();
    ASSERT_FALSE(points.isEmpty());
    EXPECT_DOUBLE_EQ(points.back().y(), 10 + ARows - 1);
  }

  std::unique_ptr<TKdMemTable> FTable;
  TFrmDxChart* FChart = nullptr;
  QTabWidget* FTabs = nullptr;
};

TEST_F(HiddenChartTest, KeepsItsPointsAndLaysOutWhenShown) {
  MakeInTab();
  TKxDBChart* chart = FChart->DBChart();
  ASSERT_FALSE(chart->isVisible());
  TLayoutCounter counter;
  chart->chart()->installEventFilter(&counter);
  const QDateTime bottomMax = Bottom()->max();
  Record(0, 30);
  // The points are kept, nothing is laid out.
  EXPECT_EQ(chart->SeriesData(0).Count(), 30u);
  EXPECT_DOUBLE_EQ(chart->AxisRange(TKxDBChart::axLeft).Max, 39);
  EXPECT_EQ(counter.Layouts, 0);
  EXPECT_EQ(Bottom()->max(), bottomMax);
  EXPECT_FALSE(chart->UpdatePending());
  // Shown: the axes and curves of the newest data, at once.
  FTabs->setCurrentIndex(1);
  ExpectUpToDate(30);
  PumpEvents();
  EXPECT_GT(counter.Layouts, 0);
  // Hidden again, and more readings: as before.
  FTabs->setCurrentIndex(0);
  PumpEvents();
  counter.Layouts = 0;
  Record(30, 10);
  EXPECT_EQ(counter.Layouts, 0);
  EXPECT_EQ(chart->SeriesData(0).Count(), 40u);
  chart->chart()->removeEventFilter(&counter);
}

// The printing module lays the chart out before it draws it (LayOutNow): a hidden chart prints
// the newest data.
TEST_F(HiddenChartTest, LaidOutForPrintWithTheNewestData) {
  MakeInTab();
  Record(0, 25);
  FChart->DBChart()->LayOutNow();
  ExpectUpToDate(25);
  QImage page(800, 600, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter p(&page);
  FChart->DBChart()->RenderAt(p, QRectF(0, 0, 800, 600), QSizeF(800, 600));
  p.end();
  ExpectUpToDate(25);
  EXPECT_FALSE(FChart->DBChart()->isVisible());
}

}  // namespace
