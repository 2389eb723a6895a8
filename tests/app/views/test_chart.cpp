// The line chart view: series, autoscale and interval rules, moving average, settings, and the
// point reduction that keeps long recordings fast.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeAxis>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTimeEdit>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "KdDataSetTestFixture.h"
#include "KxAppIniFileStorage.h"
#include "KxChartSeriesData.h"
#include "KxComponent.h"
#include "KxFormStorage.h"
#include "KxGuiFixture.h"
#include "KxSys_Helper.h"
#include "UDxChart.h"

namespace {

constexpr double Sec = 1.0 / 86400;
const TDateTime T0 = 46000.5;  // a day at noon

struct Row {
  double t;  // seconds after T0
  double y, tamb, rh;
};

class ChartTest : public KxGuiTest {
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
  // The chart window as the user sees it, or (AShown false) as start-up keeps one: never shown.
  TFrmDxChart* MakeChart(QObject* owner = nullptr, bool AShown = true) {
    FChart = new TFrmDxChart(owner);
    if (AShown) FChart->show();
    FChart->SetDataSet(FTable.get());
    FrmDxChart = FChart;
    return FChart;
  }
  void Add(const Row& r) { KdTest_AddReading(*FTable, T0 + r.t * Sec, r.y, 1, 1, r.tamb, r.rh, 0); }
  template <class T>
  T* Find(const char* name) {
    T* w = FChart->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  TKxDBChart::Range AxisRange(TKxDBChart::TKxAxis a) { return FChart->DBChart()->AxisRange(a); }
  void ExpectRange(TKxDBChart::TKxAxis a, double lo, double hi, double tol = 1e-9) {
    const auto r = AxisRange(a);
    EXPECT_NEAR(r.Min, lo, tol) << "axis " << a;
    EXPECT_NEAR(r.Max, hi, tol) << "axis " << a;
  }
  void Screenshot(const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    FChart->DBChart()->UpdateSeriesNow();
    EXPECT_TRUE(FChart->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
  }

  std::unique_ptr<TKdMemTable> FTable;
  TFrmDxChart* FChart = nullptr;
};

TEST_F(ChartTest, ComponentsSeriesAndAxes) {
  MakeChart();
  TKxDBChart* chart = FChart->DBChart();
  EXPECT_EQ(FChart->objectName(), QStringLiteral("FrmDxChart"));
  // 875 x 625 at 120 pixels per inch, borderless.
  const double scale = FChart->screen()->logicalDotsPerInch() / 120.0;
  EXPECT_EQ(FChart->size(), QSize(qRound(875 * scale), qRound(625 * scale)));
  EXPECT_TRUE(FChart->windowFlags() & Qt::FramelessWindowHint);
  const char* titles[] = {"Air", "Humidity", "Tamb", "Average 1"};
  const char* names[] = {"Series1", "Series2", "Series3", "Series4"};
  for (int i = 0; i < TKxDBChart::SeriesCount; ++i) {
    EXPECT_EQ(chart->SeriesTitle(i), QString::fromLatin1(titles[i]));
    EXPECT_EQ(chart->Series(i)->objectName(), QString::fromLatin1(names[i]));
  }
  EXPECT_EQ(chart->Series(1)->color(), QColor(255, 128, 64));
  EXPECT_EQ(chart->Series(2)->color(), QColor(0, 128, 64));
  EXPECT_TRUE(chart->SeriesActive(0) && chart->SeriesActive(1) && chart->SeriesActive(2));
  EXPECT_FALSE(chart->SeriesActive(3)) << "the average is hidden at the default span 1";
  auto* spin = Find<QSpinBox>("cxSpinEditAverage");
  EXPECT_EQ(spin->minimum(), 1);
  EXPECT_EQ(spin->maximum(), 100);
  EXPECT_EQ(spin->value(), 1);
  EXPECT_EQ(Find<QTimeEdit>("cxTimeEditInterval")->time(), QTime(0, 0, 30));
  EXPECT_TRUE(Find<QRadioButton>("cxRadioButtonRange")->isChecked());
  EXPECT_EQ(Find<QPushButton>("cxButtonShowAxisFull")->text(), QStringLiteral("Autoscale"));
  EXPECT_EQ(Find<QCheckBox>("cxCheckBoxSeries3")->text(), QStringLiteral("Temp."));
  // The main window renames the first series while recording.
  chart->SetSeriesTitle(0, QStringLiteral("Speed m/s"));
  EXPECT_EQ(chart->Series(0)->name(), QStringLiteral("Speed m/s"));

  // A second instance of the same owner gets a name of its own.
  QObject owner;
  auto* first = new TFrmDxChart(&owner);
  auto* second = new TFrmDxChart(&owner);
  EXPECT_EQ(first->objectName(), QStringLiteral("FrmDxChart"));
  EXPECT_EQ(second->objectName(), QStringLiteral("FrmDxChart_1"));
  delete second;
  delete first;
}

// Readings: air 2..9, humidity 40..55, temperature 18..25 over 60 s.
const Row Readings[] = {
    {0, 2, 18, 40}, {10, 5, 20, 45}, {20, 9, 25, 55}, {30, 3, 21, 50}, {60, 4, 19, 42}};

TEST_F(ChartTest, AutoscaleRangeAndInterval) {
  MakeChart();
  for (const Row& r : Readings) Add(r);
  auto* button = Find<QPushButton>("cxButtonShowAxisFull");
  auto* interval = Find<QRadioButton>("cxRadioButtonInterval");
  auto* time = Find<QTimeEdit>("cxTimeEditInterval");

  button->click();  // Range
  ExpectRange(TKxDBChart::axBottom, T0, T0 + 60 * Sec);
  ExpectRange(TKxDBChart::axLeft, 2, 9);
  ExpectRange(TKxDBChart::axRight, 18 - 1, 55 + 1);

  struct Case {
    QTime edit;
    double seconds;
  } cases[] = {{QTime(0, 0, 3), 5},
               {QTime(0, 0, 0), 5},
               {QTime(0, 0, 5), 5},
               {QTime(0, 1, 0), 60},
               {QTime(0, 0, 12, 900), 12}};
  interval->click();
  for (const Case& c : cases) {
    time->setTime(c.edit);  // the change clicks Autoscale
    ExpectRange(TKxDBChart::axBottom, T0 + (60 - c.seconds) * Sec, T0 + 60 * Sec, 1e-9);
    ExpectRange(TKxDBChart::axLeft, 2, 9);
  }
  // The display timer's call (a sender) with "Interval" chosen, and a call without sender.
  time->setTime(QTime(0, 0, 30));
  FChart->cxButtonShowAxisFullClick(nullptr);
  ExpectRange(TKxDBChart::axBottom, T0 + 30 * Sec, T0 + 60 * Sec);
  Add({90, 7, 20, 44});
  FChart->cxButtonShowAxisFullClick(FChart);
  ExpectRange(TKxDBChart::axBottom, T0 + 60 * Sec, T0 + 90 * Sec);
  Screenshot(QStringLiteral("chart_interval"));
}

TEST_F(ChartTest, RightAxisFollowsTheChosenSeries) {
  MakeChart();
  for (const Row& r : Readings) Add(r);
  auto* hum = Find<QCheckBox>("cxCheckBoxSeries2");
  auto* temp = Find<QCheckBox>("cxCheckBoxSeries3");
  struct Case {
    bool hum, temp;
    double lo, hi;
  } cases[] = {{false, true, 18 - 1, 25 + 1},
               {true, false, 40 - 1, 55 + 1},
               {false, false, 18 - 1, 55 + 1},
               {true, true, 18 - 1, 55 + 1}};
  for (const Case& c : cases) {
    hum->setChecked(c.hum);
    temp->setChecked(c.temp);
    Find<QPushButton>("cxButtonShowAxisFull")->click();
    ExpectRange(TKxDBChart::axRight, c.lo, c.hi);
    EXPECT_EQ(FChart->DBChart()->SeriesActive(1), c.hum);
    EXPECT_EQ(FChart->DBChart()->SeriesActive(2), c.temp);
  }
}

TEST_F(ChartTest, UncheckingAirWithRangeAppliesIntervalScaling) {
  MakeChart();
  for (const Row& r : Readings) Add(r);
  Find<QPushButton>("cxButtonShowAxisFull")->click();
  ExpectRange(TKxDBChart::axBottom, T0, T0 + 60 * Sec);
  Find<QCheckBox>("cxCheckBoxSeries1")->setChecked(false);
  EXPECT_FALSE(FChart->DBChart()->SeriesActive(0));
  ExpectRange(TKxDBChart::axBottom, T0 + 30 * Sec, T0 + 60 * Sec);
}

TEST_F(ChartTest, FlatSingleAndEmptySeriesKeepVisibleAxes) {
  MakeChart();
  auto* button = Find<QPushButton>("cxButtonShowAxisFull");
  FChart->DBChart()->SetAxisRange(TKxDBChart::axLeft, 3, 8);
  const auto bottom = AxisRange(TKxDBChart::axBottom);
  button->click();  // empty: the ranges stay
  ExpectRange(TKxDBChart::axLeft, 3, 8);
  ExpectRange(TKxDBChart::axBottom, bottom.Min, bottom.Max);

  Add({0, 0.0, 20, 40});  // an instrument at rest, one reading
  button->click();
  ExpectRange(TKxDBChart::axLeft, -1, 1);
  ExpectRange(TKxDBChart::axBottom, T0 - Sec, T0 + Sec);
  ExpectRange(TKxDBChart::axRight, 19, 41);
  Add({10, 0.0, 20, 40});
  button->click();
  ExpectRange(TKxDBChart::axLeft, -1, 1);
  ExpectRange(TKxDBChart::axBottom, T0, T0 + 10 * Sec);
  Screenshot(QStringLiteral("chart_flat"));
}

// A loaded file may hold values that are no numbers (NaN, infinite) or a time beyond any
// calendar: such a point cannot be placed, so it is left out like a null value, whether the
// rows were there when the chart bound the table or arrived afterwards. The points kept, the
// autoscaled ranges and the moving average are those of the finite readings alone.
TEST_F(ChartTest, ValuesThatAreNoNumbersAreNotPainted) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Reading {
    double dt, y, tamb, rh;
  };
  // Out of time order, so that the series are sorted; every fourth reading has a bad value.
  std::vector<Reading> rows;
  for (int i = 0; i < 40; ++i) {
    const double t = T0 + double((i * 7) % 40) * Sec;
    const double y = 2 + (i % 5), tamb = 20 + (i % 3), rh = 40 + (i % 4);
    switch (i % 8) {
      case 1:
        rows.push_back({nan, y, tamb, rh});
        break;
      case 3:
        rows.push_back({t, nan, -inf, inf});
        break;
      case 5:
        rows.push_back({t, inf, nan, -inf});
        break;
      case 7:
        rows.push_back({i < 20 ? inf : 1e300, y, tamb, rh});
        break;
      default:
        rows.push_back({t, y, tamb, rh});
    }
  }
  std::vector<Reading> good;
  for (const Reading& r : rows)
    if (std::isfinite(r.dt) && std::abs(r.dt) < 1e6 && std::isfinite(r.y)) good.push_back(r);
  std::sort(good.begin(), good.end(), [](auto& a, auto& b) { return a.dt < b.dt; });
  ASSERT_EQ(good.size(), 20u);

  for (const bool bindFirst : {false, true}) {
    SCOPED_TRACE(bindFirst ? "appended after binding" : "present when bound");
    FTable = KdTest_MakeRecordedMemTable();
    FTable->Open();
    if (bindFirst) MakeChart();
    for (const Reading& r : rows) KdTest_AddReading(*FTable, r.dt, r.y, 1, 1, r.tamb, r.rh, 0);
    if (!bindFirst) MakeChart();
    FChart->show();
    Find<QSpinBox>("cxSpinEditAverage")->setValue(3);
    Find<QPushButton>("cxButtonShowAxisFull")->click();
    TKxDBChart* chart = FChart->DBChart();
    chart->UpdateSeriesNow();
    ASSERT_EQ(chart->SeriesData(0).Count(), good.size());
    EXPECT_EQ(chart->SeriesData(1).Count(), good.size());
    EXPECT_EQ(chart->SeriesData(2).Count(), good.size());
    for (size_t i = 0; i < good.size(); ++i) {
      EXPECT_DOUBLE_EQ(chart->SeriesData(0).X(i), good[i].dt) << i;
      EXPECT_DOUBLE_EQ(chart->SeriesData(0).Y(i), good[i].y) << i;
    }
    ExpectRange(TKxDBChart::axBottom, good.front().dt, good.back().dt);
    ExpectRange(TKxDBChart::axLeft, 2, 6);
    ExpectRange(TKxDBChart::axRight, 20 - 1, 42 + 1);
    ASSERT_EQ(chart->SeriesData(3).Count(), good.size() - 2);
    for (size_t i = 2; i < good.size(); ++i)
      EXPECT_NEAR(chart->SeriesData(3).Y(i - 2), (good[i].y + good[i - 1].y + good[i - 2].y) / 3,
                  1e-9)
          << i;
    for (int s = 0; s < TKxDBChart::SeriesCount; ++s)
      for (const QPointF& p : chart->Series(s)->points())
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y())) << "series " << s;
    EXPECT_FALSE(FChart->grab().isNull());
    FrmDxChart = nullptr;
    delete FChart;
    FChart = nullptr;
  }
}

// The texts the chart shows (axis labels and titles, legend entries) as drawn now.
QStringList ChartTexts(TKxDBChart* AChart) {
  AChart->UpdateSeriesNow();
  QCoreApplication::processEvents();
  QStringList texts;
  for (QGraphicsItem* item : AChart->scene()->items())
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
      texts << text->toPlainText();
  return texts;
}

// The value axes write their numbers as the table beside them does: its locale's decimal
// separator, no group separator. A value far from 1 (1e20) gets labels short enough to be shown
// whole, in the exponent form the table writes too, instead of digits cut off at the chart's
// edge.
TEST_F(ChartTest, AxisNumbersFollowTheTablesLocaleAndFitBesideThePlot) {
  const struct {
    QLocale Locale;
    double Humidity;  // of the last reading
    QStringList Shown, NotShown;
  } cases[] = {
      {QLocale::c(), 50, {"1234567.50", "1234568.50"}, {"1234567,50", "1,234,567.50"}},
      {QLocale(QLocale::German, QLocale::Germany),
       50,
       {"1234567,50", "1234568,50"},
       {"1234567.50", "1.234.567,50"}},
      {QLocale(QLocale::German, QLocale::Germany),
       1e20,
       {"1E+20", "5E+19", "2,5E+19", "7,5E+19", "19"},
       {"100000000000000000000,0"}},
      {QLocale(QLocale::English, QLocale::UnitedStates), 1e20, {"1E+20", "2.5E+19"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Locale.name().toStdString() + " " + std::to_string(c.Humidity));
    FTable = KdTest_MakeRecordedMemTable();
    FTable->SetLocale(c.Locale);
    FTable->Open();
    Add({0, 1234567.5, 20, 40});
    Add({10, 1234568.5, 21, c.Humidity});
    MakeChart();
    FChart->resize(875, 625);
    FChart->show();
    Find<QPushButton>("cxButtonShowAxisFull")->click();
    const QStringList texts = ChartTexts(FChart->DBChart());
    for (const QString& t : c.Shown) EXPECT_TRUE(texts.contains(t)) << t.toStdString();
    for (const QString& t : c.NotShown) EXPECT_FALSE(texts.contains(t)) << t.toStdString();
    for (const QString& t : texts)
      EXPECT_FALSE(t.endsWith("...") || t.endsWith(QChar(0x2026))) << "cut: " << t.toStdString();
    Screenshot(QStringLiteral("chart_axis_") + c.Locale.name() +
               (c.Humidity > 100 ? QStringLiteral("_1e20") : QString()));
    FrmDxChart = nullptr;
    delete FChart;
    FChart = nullptr;
  }
}

// The time labels show whole at every size of the chart: turned where its height holds them, as
// at the window's design size; lying flat on a low chart (a small or scaled screen), as many as
// fit side by side, but at least the first and the last.
TEST_F(ChartTest, TimeLabelsShowWholeAtEverySize) {
  const struct {
    QSize Window;
    bool Turned;
  } cases[] = {
      {{875, 625}, true},   // the design size
      {{800, 420}, false},  // a 1024x600 screen
      {{470, 420}, false},  // 1280x1024 at a scale factor of 2
      {{330, 300}, false},
  };
  Add({0, 3, 20, 40});
  Add({3600, 5, 21, 45});
  static const QRegularExpression whole(
      QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
  MakeChart();
  FChart->show();
  Find<QPushButton>("cxButtonShowAxisFull")->click();
  auto* time =
      qobject_cast<QDateTimeAxis*>(FChart->DBChart()->chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(time, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Window.width()) + "x" + std::to_string(c.Window.height()));
    FChart->resize(c.Window);
    KxGuiTest::PumpEvents();
    const QStringList texts = ChartTexts(FChart->DBChart());
    for (const QString& t : texts)
      EXPECT_FALSE(t.contains("...") || t.contains(QChar(0x2026))) << "cut: " << t.toStdString();
    const qsizetype labels = std::count_if(
        texts.begin(), texts.end(), [](const QString& t) { return whole.match(t).hasMatch(); });
    EXPECT_GE(labels, 2) << texts.join(" | ").toStdString();
    EXPECT_EQ(time->labelsAngle() != 0, c.Turned);
    if (c.Turned) {
      EXPECT_EQ(labels, 5);
    }
    Screenshot(
        QStringLiteral("chart_time_labels_%1x%2").arg(c.Window.width()).arg(c.Window.height()));
  }
}

TEST_F(ChartTest, MovingAverageVisibilityTitleAndValues) {
  MakeChart();
  std::vector<Row> rows;
  QRandomGenerator rng(7);
  for (int i = 0; i < 40; ++i) rows.push_back({double(i), rng.bounded(100.0), 20, 40});
  for (int i = 0; i < 25; ++i) Add(rows[size_t(i)]);
  auto* spin = Find<QSpinBox>("cxSpinEditAverage");
  TKxDBChart* chart = FChart->DBChart();

  auto check = [&](int period, int count) {
    Find<QPushButton>("cxButtonShowAxisFull")->click();
    chart->UpdateSeriesNow();
    const QList<QPointF> pts = chart->Series(3)->points();
    ASSERT_EQ(chart->SeriesData(3).Count(), size_t(count - period + 1));
    for (int i = period - 1; i < count; ++i) {
      double sum = 0;
      for (int k = i - period + 1; k <= i; ++k) sum += rows[size_t(k)].y;
      EXPECT_NEAR(chart->SeriesData(3).Y(size_t(i - period + 1)), sum / period, 1e-9)
          << "point " << i;
      EXPECT_NEAR(chart->SeriesData(3).X(size_t(i - period + 1)), T0 + rows[size_t(i)].t * Sec,
                  1e-12);
    }
    ASSERT_EQ(pts.size(), count - period + 1) << "few points reach the chart as they are";
  };

  spin->setValue(5);
  EXPECT_TRUE(chart->SeriesActive(3));
  EXPECT_EQ(chart->SeriesTitle(3), QStringLiteral("Average 5"));
  check(5, 25);
  // Rows added later extend the average, also while the table shows the newest first.
  FTable->SetIndexName("KdMemTableIndex_DT_DESC");
  for (int i = 25; i < 40; ++i) Add(rows[size_t(i)]);
  check(5, 40);
  spin->setValue(12);
  EXPECT_EQ(chart->SeriesTitle(3), QStringLiteral("Average 12"));
  check(12, 40);
  Screenshot(QStringLiteral("chart_average"));
  spin->setValue(1);
  EXPECT_FALSE(chart->SeriesActive(3));
}

TEST_F(ChartTest, DataSetChangesReachTheSeries) {
  MakeChart();
  for (const Row& r : Readings) Add(r);
  TKxDBChart* chart = FChart->DBChart();
  EXPECT_EQ(chart->SeriesData(0).Count(), 5u);
  // A row out of time order is sorted in.
  Add({5, 6, 22, 47});
  ASSERT_EQ(chart->SeriesData(0).Count(), 6u);
  EXPECT_DOUBLE_EQ(chart->SeriesData(0).Y(1), 6);
  // Deleting reloads on the next turn of the event loop.
  FTable->First();
  FTable->Delete();
  KxGuiTest::PumpEvents();
  EXPECT_EQ(chart->SeriesData(0).Count(), 5u);
  chart->ClearSeries();
  EXPECT_EQ(chart->SeriesData(0).Count(), 0u);
  EXPECT_EQ(chart->Series(0)->count(), 0);
  // The link's notification reloads and rescales.
  FChart->EvUpdateDataSet(nullptr);
  EXPECT_EQ(chart->SeriesData(0).Count(), 5u);
  EXPECT_EQ(chart->SeriesData(2).Count(), 5u);
  ExpectRange(TKxDBChart::axLeft, 3, 9);  // the first reading (2) was deleted
  // A closed table changes nothing.
  FTable->Close();
  chart->ClearSeries();
  FChart->EvUpdateDataSet(nullptr);
  EXPECT_EQ(chart->SeriesData(0).Count(), 0u);
}

// The points do not depend on the records' order: another index (a change of tab) builds
// nothing again, and the points are the same in either order, readings of one time in the order
// they were recorded. Only a change of the records (a filter, an edit) builds them anew, once.
TEST_F(ChartTest, AChangeOfOrderBuildsNoPointsAgain) {
  // Two readings share each time, so that a sort or a turn that is not stable shows.
  for (int i = 0; i < 20; ++i) Add({double(i / 2), double(i), 20.0 + i % 3, 40.0 + i % 4});
  MakeChart();
  Find<QSpinBox>("cxSpinEditAverage")->setValue(3);
  TKxDBChart* chart = FChart->DBChart();
  KxGuiTest::PumpEvents();
  const auto points = [&] {
    std::vector<std::vector<QPointF>> all;
    for (int s = 0; s < TKxDBChart::SeriesCount; ++s) {
      std::vector<QPointF> pts;
      for (size_t i = 0; i < chart->SeriesData(s).Count(); ++i)
        pts.emplace_back(chart->SeriesData(s).X(i), chart->SeriesData(s).Y(i));
      all.push_back(pts);
    }
    return all;
  };
  const auto ascending = points();
  ASSERT_EQ(ascending[0].size(), 20u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(ascending[0][i].y(), double(i));
  int builds = chart->BuildCount();
  for (const char* index :
       {"KdMemTableIndex_DT_DESC", "KdMemTableIndex_DT_ASC", "KdMemTableIndex_DT_DESC"}) {
    SCOPED_TRACE(index);
    FTable->SetIndexName(index);
    KxGuiTest::PumpEvents();
    EXPECT_EQ(chart->BuildCount(), builds);
    EXPECT_EQ(points(), ascending);
  }
  // The link's notification asks for a reload the chart has already made.
  FChart->EvUpdateDataSet(nullptr);
  EXPECT_EQ(chart->BuildCount(), builds);
  // Built while the newest come first: the same points.
  chart->ClearSeries();
  FChart->EvUpdateDataSet(nullptr);
  KxGuiTest::PumpEvents();
  EXPECT_EQ(chart->BuildCount(), ++builds);
  EXPECT_EQ(points(), ascending);
  // A reading added is one point more, not a build.
  Add({20, 100, 20, 40});
  KxGuiTest::PumpEvents();
  EXPECT_EQ(chart->BuildCount(), builds);
  EXPECT_EQ(chart->SeriesData(0).Count(), 21u);
  // A filter changes the records: one build however many notifications follow.
  FTable->OnFilterRecord = [](TKdDataSet* ds, bool& accept) {
    accept = ds->FieldByName("Y")->AsFloat() < 10;
  };
  FTable->SetFiltered(true);
  FChart->EvUpdateDataSet(nullptr);
  KxGuiTest::PumpEvents();
  EXPECT_EQ(chart->BuildCount(), ++builds);
  EXPECT_EQ(chart->SeriesData(0).Count(), 10u);
  FTable->SetFiltered(false);
  KxGuiTest::PumpEvents();
  EXPECT_EQ(chart->BuildCount(), ++builds);
  EXPECT_EQ(chart->SeriesData(0).Count(), 21u);
}

// The chart window that start-up keeps hidden is never seen: a change of the records does not
// read the whole table into points that nobody sees. The points are made when the window shows,
// when the chart is laid out (for print) or when they are asked for, and then they are those of
// a chart that was shown throughout.
TEST_F(ChartTest, AChartNobodySeesMakesItsPointsOnlyWhenTheyAreNeeded) {
  for (const Row& r : Readings) Add(r);
  MakeChart(nullptr, false);
  TKxDBChart* chart = FChart->DBChart();
  const auto changeRecords = [&](const Row& ANew) {
    Add(ANew);
    FTable->First();
    FTable->Delete();
    FTable->Refresh();
    KxGuiTest::PumpEvents();
  };
  changeRecords({70, 6, 22, 48});
  EXPECT_EQ(chart->BuildCount(), 0);
  EXPECT_FALSE(chart->UpdatePending());
  // Asked for: made once.
  EXPECT_EQ(chart->SeriesData(0).Count(), 5u);
  EXPECT_EQ(chart->BuildCount(), 1);
  EXPECT_EQ(chart->SeriesData(2).Count(), 5u);
  EXPECT_EQ(chart->BuildCount(), 1);
  // Laid out for print.
  changeRecords({80, 7, 23, 49});
  EXPECT_EQ(chart->BuildCount(), 1);
  chart->LayOutNow();
  EXPECT_EQ(chart->BuildCount(), 2);
  // Shown: made as the window shows, and from then on kept up to date.
  changeRecords({90, 8, 24, 50});
  EXPECT_EQ(chart->BuildCount(), 2);
  FChart->show();
  EXPECT_EQ(chart->BuildCount(), 3);
  Add({100, 1, 17, 39});
  KxGuiTest::PumpEvents();
  EXPECT_EQ(chart->BuildCount(), 3) << "one point more, no build";
  // The same points as a chart shown from the start.
  TFrmDxChart shown;
  shown.show();
  shown.SetDataSet(FTable.get());
  KxGuiTest::PumpEvents();
  for (int s = 0; s < TKxDBChart::SeriesCount; ++s) {
    const TKxChartSeriesData& a = chart->SeriesData(s);
    const TKxChartSeriesData& b = shown.DBChart()->SeriesData(s);
    ASSERT_EQ(a.Count(), b.Count()) << s;
    for (size_t i = 0; i < a.Count(); ++i) {
      EXPECT_EQ(a.X(i), b.X(i)) << s << " " << i;
      EXPECT_EQ(a.Y(i), b.Y(i)) << s << " " << i;
    }
  }
  EXPECT_EQ(chart->SeriesData(0).Count(), 6u);
}

TEST_F(ChartTest, SettingsRestoreAndSave) {
  KxSys_Helper_Initialization();
  QObject owner;
  auto* ini = new TKxAppIniFileStorage(&owner);
  ini->setObjectName(QStringLiteral("KxAppIniFileStorage"));
  ini->WriteFloat(QStringLiteral("FrmDxChart\\DtInt"), 60 * Sec);
  ini->WriteString(QStringLiteral("FrmDxChart\\cxSpinEditAverage_Value"), QStringLiteral("10"));
  ini->WriteString(QStringLiteral("FrmDxChart\\cxCheckBoxSeries2_Checked"),
                   QStringLiteral("FALSE"));
  MakeChart(&owner, false);  // restored here, not by a first show
  FChart->KxFormStorage1()->RestoreFormPlacement();
  EXPECT_EQ(Find<QTimeEdit>("cxTimeEditInterval")->time(), QTime(0, 1, 0));
  EXPECT_EQ(FChart->DBChart()->SeriesTitle(3), QStringLiteral("Average 10"));
  EXPECT_TRUE(FChart->DBChart()->SeriesActive(3));
  EXPECT_FALSE(FChart->DBChart()->SeriesActive(1));

  Find<QTimeEdit>("cxTimeEditInterval")->setTime(QTime(0, 2, 30));
  FChart->KxFormStorage1()->SaveFormPlacement();
  EXPECT_NEAR(ini->ReadFloat(QStringLiteral("FrmDxChart\\DtInt"), 0), 150 * Sec, 1e-12);
  EXPECT_EQ(ini->ReadString(QStringLiteral("FrmDxChart\\cxSpinEditAverage_Value")),
            QStringLiteral("10"));
  const QString path = KxComponent_Path(FChart);
  delete FChart;
  FChart = nullptr;
  // Each handler's line: time, the window's path, the handler's text.
  QStringList lines;
  for (const QString& line : KxSys_GlobalHelper->SysLog_Get())
    if (line.contains(QStringLiteral("FrmDxChart"))) lines << line.section(QLatin1Char(' '), 2);
  EXPECT_EQ(lines, QStringList({path + QStringLiteral(" In Create"),
                                path + QStringLiteral(" In RestorePlacement"),
                                path + QStringLiteral(" In FormPlacement"),
                                path + QStringLiteral(" in FormDestroy")}))
      << lines.join(QLatin1Char('\n')).toStdString();
  KxSys_Helper_Finalization();

  // Without "DtInt" the interval keeps its value.
  QObject owner2;
  auto* empty = new TKxAppIniFileStorage(&owner2);
  empty->setObjectName(QStringLiteral("KxAppIniFileStorage"));
  empty->DeleteSubTree(QStringLiteral("FrmDxChart\\"));
  MakeChart(&owner2, false);
  FChart->KxFormStorage1()->RestoreFormPlacement();
  EXPECT_EQ(Find<QTimeEdit>("cxTimeEditInterval")->time(), QTime(0, 0, 30));
  EXPECT_FALSE(FChart->DBChart()->SeriesActive(3));
  empty->ReadOnly = true;
  ini->ReadOnly = true;
}

TEST_F(ChartTest, ZoomAndUndo) {
  MakeChart();
  FChart->resize(700, 500);
  for (const Row& r : Readings) Add(r);
  Find<QPushButton>("cxButtonShowAxisFull")->click();
  TKxDBChart* chart = FChart->DBChart();
  FChart->show();
  KxGuiTest::PumpEvents();
  const QRectF plot = chart->chart()->plotArea();
  chart->ZoomRect(QRectF(plot.left(), plot.top(), plot.width() / 2, plot.height()));
  EXPECT_TRUE(chart->Zoomed());
  ExpectRange(TKxDBChart::axBottom, T0, T0 + 30 * Sec, 1e-7);
  chart->UndoZoom();
  ExpectRange(TKxDBChart::axBottom, T0, T0 + 60 * Sec);
  chart->ZoomRect(QRectF(plot.left(), plot.top(), plot.width() / 2, plot.height()));
  Find<QPushButton>("cxButtonShowAxisFull")->click();  // resets the zoom first
  EXPECT_FALSE(chart->Zoomed());
  ExpectRange(TKxDBChart::axBottom, T0, T0 + 60 * Sec);
}

TEST_F(ChartTest, ALongRecordingIsDrawnAsTheColumnsItsLineCovers) {
  MakeChart();
  FChart->resize(700, 500);
  // Far more rows than pixel columns, the air value swinging between 0 and 10 from row to row.
  for (int i = 0; i < 6000; ++i) Add({i * 0.5, double(i % 2) * 10, 20, 40});
  FChart->show();
  KxGuiTest::PumpEvents();
  Find<QPushButton>("cxButtonShowAxisFull")->click();
  TKxDBChart* chart = FChart->DBChart();
  chart->UpdateSeriesNow();
  ExpectRange(TKxDBChart::axLeft, 0, 10);
  EXPECT_EQ(chart->Series(0)->count(), 0) << "the columns are drawn, not a line of the points";
  const QRect plot = chart->mapFromScene(chart->chart()->plotArea()).boundingRect();
  // Every column spans the whole range: a row away from the other series' lines is red across.
  auto redColumns = [&] {
    const QImage img = chart->grab().toImage();
    int red = 0, all = 0;
    for (int y : {plot.top() + plot.height() / 4, plot.top() + plot.height() * 3 / 4})
      for (int x = plot.left() + 3; x < plot.right() - 3; ++x, ++all)
        if (img.pixelColor(x, y) == QColor(255, 0, 0)) ++red;
    return double(red) / all;
  };
  EXPECT_GT(redColumns(), 0.98);
  Screenshot(QStringLiteral("chart_dense"));
  Find<QCheckBox>("cxCheckBoxSeries1")->setChecked(false);
  chart->UpdateSeriesNow();
  EXPECT_EQ(redColumns(), 0.0);
  Find<QCheckBox>("cxCheckBoxSeries1")->setChecked(true);
  // Zoomed in to a few points per column the line is Qt's again.
  chart->SetAxisRange(TKxDBChart::axBottom, T0, T0 + 60 * Sec);
  chart->UpdateSeriesNow();
  EXPECT_EQ(chart->Series(0)->count(), 122);  // the visible points and one beyond each end
  EXPECT_LT(redColumns(), 0.5);
}

// ---- point reduction ----

TEST(ChartSeriesData, RangeMinMaxMatchesAScan) {
  TKxChartSeriesData d;
  QRandomGenerator rng(11);
  std::vector<double> ys;
  for (int i = 0; i < 40000; ++i) {
    ys.push_back(rng.bounded(1000.0));
    d.Add(i, ys.back());
  }
  for (int k = 0; k < 300; ++k) {
    size_t lo = rng.bounded(40000), hi = rng.bounded(40000);
    if (lo > hi) std::swap(lo, hi);
    ++hi;
    size_t imin, imax;
    d.RangeMinMax(lo, hi, imin, imax);
    const auto [mn, mx] = std::minmax_element(ys.begin() + long(lo), ys.begin() + long(hi));
    EXPECT_EQ(d.Y(imin), *mn);
    EXPECT_EQ(d.Y(imax), *mx);
  }
  EXPECT_EQ(d.MinY(), *std::min_element(ys.begin(), ys.end()));
}

TEST(ChartSeriesData, DecimationKeepsExtremesAndAddingMatchesARecompute) {
  TKxChartSeriesData d;
  QRandomGenerator rng(3);
  for (int i = 0; i < 100000; ++i) d.Add(i * 0.6, rng.bounded(100.0) - 50);
  TKxChartDecimator inc;
  const TKxChartDecimator::View view{1000, 60000, 800};
  QList<QPointF> pts = inc.Points(d, view);
  EXPECT_LE(pts.size(), 2 * 800 + 2);
  // Every column's extremes are among the points.
  for (int c = 0; c < 800; c += 37) {
    const double x0 = 1000 + (59000.0 * c) / 800, x1 = 1000 + (59000.0 * (c + 1)) / 800;
    const size_t lo = d.LowerBound(x0), hi = d.LowerBound(x1);
    size_t imin, imax;
    d.RangeMinMax(lo, hi, imin, imax);
    EXPECT_TRUE(pts.contains(QPointF(d.X(imin), d.Y(imin)))) << c;
    EXPECT_TRUE(pts.contains(QPointF(d.X(imax), d.Y(imax)))) << c;
  }
  // Points added inside the view and beyond it: only the last columns are computed again, and
  // the result equals a fresh computation.
  for (double x : {59999.5, 59999.8, 60000.0, 60020.0, 60030.0, 70000.0}) {
    d.Add(std::max(x, d.MaxX()), rng.bounded(100.0) - 50);
    const QList<QPointF> partial = inc.Points(d, view);
    EXPECT_LT(inc.LastComputedColumns(), 10);
    TKxChartDecimator fresh;
    EXPECT_EQ(partial, fresh.Points(d, view)) << x;
  }
}

TEST(ChartSeriesData, SearchesMatchLowerBound) {
  // Runs of equal x, and gaps, across block limits.
  TKxChartSeriesData d;
  std::vector<double> xs;
  QRandomGenerator rng(5);
  double x = 0;
  for (int i = 0; i < 5000; ++i) {
    const int r = int(rng.bounded(10));
    x += r < 3 ? 0 : r < 9 ? 1 : 100;
    xs.push_back(x);
    d.Add(x, 0);
  }
  const size_t n = xs.size(), block = TKxChartSeriesData::BlockSize();
  for (int k = 0; k < 3000; ++k) {
    const double q = rng.bounded(x + 20) - 10;
    const size_t from = rng.bounded(int(n) + 1), guess = rng.bounded(int(n) + 10);
    const size_t expect = size_t(std::lower_bound(xs.begin(), xs.end(), q) - xs.begin());
    EXPECT_EQ(d.LowerBound(q), expect);
    EXPECT_EQ(d.LowerBound(q, from), std::max(expect, std::min(from, n)));
    EXPECT_EQ(d.LowerBoundNear(q, from, guess), std::max(expect, std::min(from, n)));
    // The first block start not below from whose x is not below q.
    size_t b = (from + block - 1) / block * block;
    while (b < n && xs[b] < q) b += block;
    EXPECT_EQ(d.BlockLowerBound(q, from), std::min(b, n)) << q << " " << from;
  }
}

TEST(ChartSeriesData, ColumnSpansHoldWhatTheLineCovers) {
  struct Case {
    const char* what;
    QList<QPointF> pts;
    std::vector<std::pair<double, double>> spans;  // per column; lo > hi: not covered
  };
  const double no = INFINITY;
  const Case cases[] = {
      {"single point", {{1.5, 3}}, {{no, -no}, {3, 3}, {no, -no}, {no, -no}}},
      {"vertical stroke", {{2.5, 1}, {2.5, 7}}, {{no, -no}, {no, -no}, {1, 7}, {no, -no}}},
      {"slope across columns", {{0.5, 0}, {2.5, 8}}, {{0, 2}, {2, 6}, {6, 8}, {no, -no}}},
      {"clipped at both ends", {{-2, 0}, {6, 8}}, {{2, 3}, {3, 4}, {4, 5}, {5, 6}}},
      {"zigzag in one column",
       {{3.1, 5}, {3.2, 1}, {3.3, 9}},
       {{no, -no}, {no, -no}, {no, -no}, {1, 9}}},
      {"outside", {{-5, 1}, {-1, 2}}, {{no, -no}, {no, -no}, {no, -no}, {no, -no}}},
  };
  for (const Case& c : cases) {
    TKxChartColumnSpans s;
    s.Build(c.pts, 0, 1, 4);
    ASSERT_EQ(s.Columns(), 4) << c.what;
    for (int k = 0; k < 4; ++k) {
      const auto [lo, hi] = c.spans[size_t(k)];
      if (lo > hi) {
        EXPECT_FALSE(s.Covered(k)) << c.what << " column " << k;
        continue;
      }
      ASSERT_TRUE(s.Covered(k)) << c.what << " column " << k;
      EXPECT_NEAR(s.Lo(k), lo, 1e-12) << c.what << " column " << k;
      EXPECT_NEAR(s.Hi(k), hi, 1e-12) << c.what << " column " << k;
    }
  }
}

TEST(ChartSeriesData, ManyPointsPerColumnStayAFaithfulEnvelope) {
  // Hundreds of points per column: the columns start at blocks. Every point given is a real
  // one, and every point of the data lies between the lowest and highest given point within a
  // column's width of it.
  TKxChartSeriesData d;
  QRandomGenerator rng(9);
  std::vector<double> ys;
  for (int i = 0; i < 300000; ++i) {
    ys.push_back(i % 5000 == 77 ? 1000 : rng.bounded(100.0));  // single spikes too
    d.Add(i * 0.25, ys.back());
  }
  const int columns = 500;
  const TKxChartDecimator::View view{1000, 75500, columns};
  TKxChartDecimator dec;
  const QList<QPointF> pts = dec.Points(d, view);
  EXPECT_FALSE(dec.LastRaw());
  EXPECT_LE(pts.size(), 2 * columns + 2);
  const double w = (view.X1 - view.X0) / columns;
  std::vector<double> lo(columns, INFINITY), hi(columns, -INFINITY);
  for (const QPointF& p : pts) {
    const size_t i = d.LowerBound(p.x());
    ASSERT_LT(i, d.Count());
    ASSERT_EQ(d.X(i), p.x());
    ASSERT_EQ(d.Y(i), p.y());
    const int c = int(std::floor((p.x() - view.X0) / w));
    if (c >= 0 && c < columns)
      lo[size_t(c)] = std::min(lo[size_t(c)], p.y()),
      hi[size_t(c)] = std::max(hi[size_t(c)], p.y());
  }
  for (size_t i = d.LowerBound(view.X0); i < d.Count() && d.X(i) <= view.X1; ++i) {
    const int c = std::min(columns - 1, int(std::floor((d.X(i) - view.X0) / w)));
    double a = INFINITY, b = -INFINITY;
    for (int k = std::max(0, c - 1); k <= std::min(columns - 1, c + 1); ++k)
      a = std::min(a, lo[size_t(k)]), b = std::max(b, hi[size_t(k)]);
    ASSERT_TRUE(ys[i] >= a && ys[i] <= b) << "point " << i;
  }
  // Added points recompute the last columns only, as a fresh computation would give them.
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 700; ++j) d.Add(d.MaxX() + 0.25, rng.bounded(100.0));
    ys.resize(d.Count());
    const QList<QPointF> partial = dec.Points(d, view);
    EXPECT_LT(dec.LastComputedColumns(), columns);
    TKxChartDecimator fresh;
    EXPECT_EQ(partial, fresh.Points(d, view));
  }
}

TEST(ChartSeriesData, OutOfOrderPointsAreSortedIn) {
  TKxChartSeriesData d;
  d.Assign({3, 1, 2}, {30, 10, 20});
  d.Add(0, 5);
  d.Add(2.5, 25);
  ASSERT_EQ(d.Count(), 5u);
  const double xs[] = {0, 1, 2, 2.5, 3}, ys[] = {5, 10, 20, 25, 30};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(d.X(i), xs[i]);
    EXPECT_EQ(d.Y(i), ys[i]);
  }
  EXPECT_EQ(d.MinY(), 5);
  EXPECT_EQ(d.MaxY(), 30);
}

TEST(ChartSeriesData, MovingAverageOverALongRecordingStaysExact) {
  TKxChartSeriesData d;
  TKxMovingAverage avg;
  for (int i = 0; i < 1000000; ++i) {
    const double y = 1000 + (i % 97) * 0.01;
    d.Add(i, y);
    avg.Add(y);
  }
  for (size_t i : {size_t(99), size_t(500000), size_t(999999)}) {
    double sum = 0;
    for (size_t k = i - 99; k <= i; ++k) sum += d.Y(k);
    EXPECT_NEAR(avg.Value(i, 100), sum / 100, 1e-9);
  }
}

}  // namespace
