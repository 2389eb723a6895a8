#include "KxDBChart.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QTextDocument>
#include <QTimer>
#include <QValueAxis>
#include <cmath>

#include "KxGuard.h"

namespace {

const char* const SeriesNames[TKxDBChart::SeriesCount] = {"Series1", "Series2", "Series3",
                                                          "Series4"};
const char* const SeriesTitles[TKxDBChart::SeriesCount] = {"Air", "Humidity", "Tamb", "Average 1"};
constexpr double MsPerDay = 86400000.0;
constexpr double UnixDay = 25569.0;  // 1970-01-01 as TDateTime

// A time or value the axes cannot place is not painted, like a null value: a loaded file may
// hold NaN, an infinity or a time beyond any calendar, and one of them would spoil the ranges,
// the sorting and the moving average's sums.
constexpr double MaxAxisDays = 1.0e7;
bool PlaceableTime(double x) { return std::isfinite(x) && std::fabs(x) <= MaxAxisDays; }

// The numbers of the value axes as the table beside the chart writes them: its locale's
// decimal separator, no group separators.
QLocale AxisLocale(QLocale ALocale) {
  ALocale.setNumberOptions(ALocale.numberOptions() | QLocale::OmitGroupSeparator);
  return ALocale;
}

// Qt writes value labels with as many decimals as the tick step needs. Far from 1 (1e20, 1e-9)
// that text grows wider than the room beside the plot and is cut; such ranges get as many
// significant digits as tell the ticks apart, in the exponent form where it is shorter.
QString ValueLabelFormat(double ALo, double AHi, int ATicks) {
  constexpr int MaxFixedDigits = 10;
  const double largest = std::max(std::fabs(ALo), std::fabs(AHi));
  const double step = (AHi - ALo) / std::max(ATicks - 1, 1);
  if (!std::isfinite(largest) || !std::isfinite(step) || step <= 0 || largest == 0)
    return QString();
  const int stepExp = int(std::floor(std::log10(step)));
  const int largestExp = int(std::floor(std::log10(largest)));
  const int decimals = std::max(-stepExp, 0) + 1;
  const int whole = std::max(largestExp, 0) + 1;
  if (whole + decimals <= MaxFixedDigits) return QString();  // Qt's own labels
  return QStringLiteral("%.%1g").arg(std::clamp(largestExp - stepExp + 1, 1, 15));
}

// The box Qt's chart gives a text when it lays out its axes: a text item's, with a small margin.
QSizeF ChartTextSize(const QFont& AFont, const QString& AText) {
  QGraphicsTextItem item;
  item.document()->setDocumentMargin(2);
  item.setFont(AFont);
  item.setPlainText(AText);
  return item.boundingRect().size();
}

}  // namespace

// The columns a dense series' line covers, one rectangle per column, in the series' colour and
// grown by half its pen width. Where a band painted later covers it, nothing is painted: at a
// long recording every band spans most of the plot's height, and the pixels to fill, not the
// points, would cost the most.
class TKxChartBandItem : public QGraphicsItem {
 public:
  TKxChartBandItem(QLineSeries* ASeries, QGraphicsItem* AParent)
      : QGraphicsItem(AParent), FSeries(ASeries) {}
  TKxChartColumnSpans& Spans() { return FSpans; }
  void SetAbove(std::vector<const TKxChartBandItem*> AAbove) { FAbove = std::move(AAbove); }
  // Takes the plot rectangle after the spans were built, and makes the pixel rows.
  void SetClip(const QRectF& AClip) {
    prepareGeometryChange();
    FClip = AClip;
    const double pad = std::max(0.5, FSeries->pen().widthF() / 2);
    const int n = FSpans.Columns();
    FTop.assign(size_t(n), 0);
    FBottom.assign(size_t(n), 0);
    FX.resize(size_t(n) + 1);
    for (int c = 0; c <= n; ++c)
      FX[size_t(c)] = int(std::lround(FSpans.Left() + c * FSpans.Width()));
    for (int c = 0; c < n; ++c) {
      if (!FSpans.Covered(c)) continue;
      FTop[size_t(c)] = int(std::max(AClip.top(), std::floor(FSpans.Lo(c) - pad)));
      FBottom[size_t(c)] = int(std::min(AClip.bottom(), std::ceil(FSpans.Hi(c) + pad)));
    }
    update();
  }
  QRectF boundingRect() const override { return FClip; }
  void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
    const int n = int(FTop.size());
    if (n == 0) return;
    const QColor colour = FSeries->color();
    std::vector<const TKxChartBandItem*> above;
    for (const TKxChartBandItem* b : FAbove)
      if (b->isVisible() && b->FX == FX) above.push_back(b);
    // Columns left with one stretch each are gathered while they share most of it: the shared
    // part fills as one wide rectangle (a raster fills long rows far faster than many
    // one-pixel-wide ones), the rest column by column.
    int g0 = 0, g1 = 0, lo = 0, hi = 0, tallest = 0;  // the group: columns [g0, g1)
    std::vector<std::pair<int, int>> single(static_cast<size_t>(n));
    auto flush = [&] {
      if (g1 <= g0) return;
      p->fillRect(QRect(FX[size_t(g0)], lo, FX[size_t(g1)] - FX[size_t(g0)], hi - lo), colour);
      for (int k = g0; k < g1; ++k) {
        const auto [t, b] = single[size_t(k)];
        const int x = FX[size_t(k)], w = FX[size_t(k) + 1] - x;
        if (t < lo) p->fillRect(QRect(x, t, w, lo - t), colour);
        if (b > hi) p->fillRect(QRect(x, hi, w, b - hi), colour);
      }
      g0 = g1;
    };
    std::vector<std::pair<int, int>> pieces, next;
    for (int c = 0; c < n; ++c) {
      const int x = FX[size_t(c)], w = FX[size_t(c) + 1] - x;
      if (FBottom[size_t(c)] <= FTop[size_t(c)] || w <= 0) {
        flush();
        g0 = g1 = c + 1;
        continue;
      }
      pieces.assign(1, {FTop[size_t(c)], FBottom[size_t(c)]});
      for (const TKxChartBandItem* b : above) {
        const int a0 = b->FTop[size_t(c)], a1 = b->FBottom[size_t(c)];
        if (a1 <= a0) continue;
        next.clear();
        for (const auto& [p0, p1] : pieces) {
          if (a0 > p0) next.emplace_back(p0, std::min(p1, a0));
          if (a1 < p1) next.emplace_back(std::max(p0, a1), p1);
        }
        pieces.swap(next);
        if (pieces.empty()) break;
      }
      if (pieces.size() == 1 && pieces[0].second > pieces[0].first) {
        const auto [t, b] = pieces[0];
        const int nlo = std::max(lo, t), nhi = std::min(hi, b), tall = std::max(tallest, b - t);
        if (g1 > g0 && g1 == c && (nhi - nlo) * 2 >= tall) {
          lo = nlo, hi = nhi, tallest = tall;
        } else {
          flush();
          g0 = c;
          lo = t, hi = b, tallest = b - t;
        }
        single[size_t(c)] = pieces[0];
        g1 = c + 1;
        continue;
      }
      flush();
      g0 = g1 = c + 1;
      for (const auto& [p0, p1] : pieces)
        if (p1 > p0) p->fillRect(QRect(x, p0, w, p1 - p0), colour);
    }
    flush();
  }

 private:
  QLineSeries* FSeries;
  TKxChartColumnSpans FSpans;
  QRectF FClip;
  std::vector<int> FX, FTop, FBottom;           // per column: left edge, pixel rows [FTop, FBottom)
  std::vector<const TKxChartBandItem*> FAbove;  // the bands painted after this one
};

// ---------------------------------------------------------------------------------------------
// TKxDBChart

TKxDBChart::TKxDBChart(QWidget* AParent) : QChartView(AParent) {
  setObjectName(QStringLiteral("DBChart"));
  FChart = new QChart;
  FChart->setMargins(QMargins(0, 0, 0, 0));
  FChart->setBackgroundBrush(QColor(242, 242, 244));
  FChart->setBackgroundRoundness(0);
  FChart->setAnimationOptions(QChart::NoAnimation);
  FChart->setLocalizeNumbers(true);
  FChart->setLocale(AxisLocale(QLocale()));
  FChart->legend()->setVisible(true);
  FChart->legend()->setBackgroundVisible(false);
  FChart->legend()->setAlignment(Qt::AlignRight);

  FAxisBottom = new QDateTimeAxis;
  FAxisBottom->setFormat(QStringLiteral("dd.MM.yy hh:mm:ss"));
  FAxisBottom->setLabelsAngle(-90);
  FAxisBottom->setTitleText(QStringLiteral("Time"));
  FAxisLeft = new QValueAxis;
  FAxisLeft->setTitleText(QStringLiteral("Air      "));
  FAxisRight = new QValueAxis;
  FAxisRight->setTitleText(QStringLiteral("rH / Tamb "));
  FChart->addAxis(FAxisBottom, Qt::AlignBottom);
  FChart->addAxis(FAxisLeft, Qt::AlignLeft);
  FChart->addAxis(FAxisRight, Qt::AlignRight);

  const QColor colours[SeriesCount] = {QColor(255, 0, 0), QColor(255, 128, 64), QColor(0, 128, 64),
                                       QColor(128, 128, 128)};
  for (int i = 0; i < SeriesCount; ++i) {
    auto* s = new QLineSeries;
    s->setObjectName(QString::fromLatin1(SeriesNames[i]));
    s->setName(QString::fromLatin1(SeriesTitles[i]));
    s->setColor(colours[i]);
    s->setPointsVisible(false);
    FChart->addSeries(s);
    s->attachAxis(FAxisBottom);
    s->attachAxis(i == 1 || i == 2 ? FAxisRight : FAxisLeft);
    FSeries[size_t(i)] = s;
    auto* band = new TKxChartBandItem(s, FChart);
    band->setZValue(5.5);  // over the grid, with the series
    band->setVisible(false);
    FBands[size_t(i)] = band;
  }
  for (int i = 0; i < SeriesCount; ++i)
    FBands[size_t(i)]->SetAbove({FBands.begin() + i + 1, FBands.end()});
  FSeries[3]->setVisible(false);
  // The view comes with a chart of its own; setChart lets go of it without deleting it.
  QChart* initial = chart();
  setChart(FChart);
  if (initial != FChart) delete initial;
  setRubberBand(QChartView::NoRubberBand);
  setDragMode(QGraphicsView::NoDrag);
  viewport()->setCursor(Qt::CrossCursor);

  // Initial ranges: today, 0..1 on both value axes.
  const double now =
      std::floor(QDateTime::currentDateTime().toMSecsSinceEpoch() / MsPerDay) + UnixDay;
  FRange[axBottom] = {now, now + 1.0 / 24};
  FRange[axLeft] = {0, 1};
  FRange[axRight] = {0, 1};
  for (int a = axBottom; a <= axRight; ++a) ApplyAxisRange(TKxAxis(a));

  FUpdateTimer = new QTimer(this);
  FUpdateTimer->setSingleShot(true);
  FUpdateTimer->setInterval(0);
  connect(FUpdateTimer, &QTimer::timeout, this,
          KxGuarded(QStringLiteral("UpdateSeries"), [this](auto&&...) { UpdateSeriesNow(); }));
  FReloadTimer = new QTimer(this);
  FReloadTimer->setSingleShot(true);
  FReloadTimer->setInterval(0);
  connect(FReloadTimer, &QTimer::timeout, this,
          KxGuarded(QStringLiteral("RefreshData"), [this](auto&&...) { RefreshData(); }));
  connect(FChart, &QChart::plotAreaChanged, this,
          KxGuarded(QStringLiteral("PlotAreaChanged"), [this](auto&&...) { ScheduleUpdate(); }));
}

TKxDBChart::~TKxDBChart() {
  for (const auto& c : FSetConnections) disconnect(c);
}

void TKxDBChart::SetDataSource(TKxDataSource* ASource) {
  for (const auto& c : FSetConnections) disconnect(c);
  FSetConnections.clear();
  FDataSource = ASource;
  FBoundSet = ASource ? ASource->DataSet() : nullptr;
  FBuilt = false;
  if (TKdDataSet* ds = FBoundSet) {
    // Records added one at a time become points at once; anything else reloads on the next turn.
    const auto reload =
        KxGuarded(QStringLiteral("ReloadData"), [this](auto&&...) { FReloadTimer->start(); });
    FSetConnections << connect(ds, &TKdDataSet::recordAboutToBeInserted, this,
                               KxGuarded(QStringLiteral("RecordAboutToBeInserted"),
                                         [this](int r) { FPendingRecord = r; }));
    FSetConnections << connect(
        ds, &TKdDataSet::recordInserted, this,
        KxGuarded(QStringLiteral("RecordInserted"), [this](auto&&...) { RecordInserted(); }));
    FSetConnections << connect(ds, &TKdDataSet::recordRemoved, this, reload);
    FSetConnections << connect(ds, &TKdDataSet::recordChanged, this, reload);
    FSetConnections << connect(ds, &TKdDataSet::recordsReset, this, reload);
  }
  RefreshData();
}

bool TKxDBChart::PointsKept() const { return window()->isVisible(); }

void TKxDBChart::RefreshData() {
  FReloadTimer->stop();
  TKdDataSet* ds = FBoundSet;
  const quint64 stamp = ds ? ds->RecordsStamp() : 0;
  if (FBuilt && stamp == FBuiltStamp) return;
  if (!PointsKept()) {
    // Nobody sees the chart: a million records' points would only take memory, and read the
    // whole table at every change.
    if (!FPointsWaiting) {
      for (auto& d : FData) d.Clear();
      FAverage.Clear();
      for (auto& d : FDecimator) d.Invalidate();
      FPointsWaiting = true;
    }
    FBuilt = false;
    return;
  }
  BuildPoints();
}

void TKxDBChart::MakeWaitingPoints() {
  if (FPointsWaiting) BuildPoints();
}

const TKxChartSeriesData& TKxDBChart::SeriesData(int AIndex) const {
  const_cast<TKxDBChart*>(this)->MakeWaitingPoints();
  return FData[size_t(AIndex)];
}

void TKxDBChart::BuildPoints() {
  FReloadTimer->stop();
  FPointsWaiting = false;
  TKdDataSet* ds = FBoundSet;
  const quint64 stamp = ds ? ds->RecordsStamp() : 0;
  FBuilt = true;
  FBuiltStamp = stamp;
  ++FBuildCount;
  for (auto& d : FData) d.Clear();
  FAverage.Clear();
  if (ds && ds->Active()) {
    auto field = [ds](const char* name) {
      TKdField* f = ds->FindField(QString::fromLatin1(name));
      return f ? f->Index() : -1;
    };
    FFieldDT = field("DT");
    FFieldY = field("Y");
    FFieldRH = field("RH");
    FFieldTamb = field("Tamb");
    const int n = ds->RecordCount();
    std::vector<double> x[3], y[3];
    const int fields[3] = {FFieldY, FFieldRH, FFieldTamb};
    for (int s = 0; s < 3; ++s) {
      if (fields[s] < 0 || FFieldDT < 0) continue;
      x[s].reserve(size_t(n));
      y[s].reserve(size_t(n));
    }
    // The records in the data set's order, a block at a time; the times' order is noted on the
    // way, so that points that came newest first are only turned round.
    bool ascending = true, descending = true, first = true;
    double previous = 0;
    constexpr int Block = 4096;
    std::vector<double> buffer(FFieldDT >= 0 ? size_t(4 * Block) : 0);
    const int read[4] = {FFieldDT, fields[0], fields[1], fields[2]};
    for (int r0 = 0; FFieldDT >= 0 && r0 < n; r0 += Block) {
      const int m = std::min(Block, n - r0);
      double* t = buffer.data();
      // Field k's numbers at t + k * m; a series without its field gets NaN, no points.
      ds->RecordFloats(r0, m, read, 4, t);
      for (int i = 0; i < m; ++i) {
        if (!PlaceableTime(t[i])) continue;
        const double xt = KxDateTime_ToLinear(t[i]);
        if (!first) {
          ascending = ascending && xt >= previous;
          descending = descending && xt <= previous;
        }
        first = false;
        previous = xt;
        for (int s = 0; s < 3; ++s) {
          if (fields[s] < 0) continue;
          // Null values (NaN here) and infinities are not painted.
          const double v = t[(s + 1) * m + i];
          if (!std::isfinite(v)) continue;
          x[s].push_back(xt);
          y[s].push_back(v);
        }
      }
    }
    // Equal times keep their record order, as with the oldest first.
    if (descending && !ascending)
      for (int s = 0; s < 3; ++s) {
        std::reverse(x[s].begin(), x[s].end());
        std::reverse(y[s].begin(), y[s].end());
      }
    for (int s = 0; s < 3; ++s) FData[size_t(s)].Assign(std::move(x[s]), std::move(y[s]));
    if (AverageKept()) FAverage.Assign(FData[0]);
  }
  RebuildAverage();
  for (auto& d : FDecimator) d.Invalidate();
  ScheduleUpdate();
}

void TKxDBChart::ClearSeries() {
  // The next reload reads the records again, changed or not.
  FBuilt = false;
  FPointsWaiting = false;
  for (auto& d : FData) d.Clear();
  FAverage.Clear();
  for (auto& d : FDecimator) d.Invalidate();
  for (auto* s : FSeries) s->clear();
  for (auto* b : FBands) b->setVisible(false);
  FPushed.fill(true);
}

void TKxDBChart::RecordInserted() {
  const int r = FPendingRecord;
  FPendingRecord = -1;
  TKdDataSet* ds = FBoundSet;
  if (r < 0 || !ds) return;
  if (FPointsWaiting) {
    // Made once the window shows; when it shows already, now.
    if (PointsKept()) FReloadTimer->start();
    return;
  }
  // One record more than the series were built from: its point is added. Anything else missed
  // on the way: read again.
  if (!FBuilt || ds->RecordsStamp() != FBuiltStamp + 1) {
    FReloadTimer->start();
    return;
  }
  FBuiltStamp = ds->RecordsStamp();
  AddRecord(r);
}

void TKxDBChart::AddRecord(int ARecord) {
  TKdDataSet* ds = FBoundSet;
  if (!ds) return;
  if (FFieldDT < 0 || FFieldY < 0) {
    FReloadTimer->start();
    return;
  }
  double t = 0;
  ds->RecordFloats(ARecord, 1, FFieldDT, &t);
  if (!PlaceableTime(t)) return;
  const double x = KxDateTime_ToLinear(t);
  const int fields[3] = {FFieldY, FFieldRH, FFieldTamb};
  for (int s = 0; s < 3; ++s) {
    if (fields[s] < 0) continue;
    double v = 0;
    ds->RecordFloats(ARecord, 1, fields[s], &v);
    if (!std::isfinite(v)) continue;
    auto& d = FData[size_t(s)];
    const bool inOrder = d.Empty() || x >= d.MaxX();
    d.Add(x, v);
    if (!inOrder) FDecimator[size_t(s)].Invalidate();
    if (s == 0 && AverageKept()) {
      if (inOrder) {
        FAverage.Add(v);
        if (d.Count() >= size_t(FPeriod)) FData[3].Add(x, FAverage.Value(d.Count() - 1, FPeriod));
      } else {
        FAverage.Assign(d);
        RebuildAverage();
      }
    }
  }
  ScheduleUpdate();
}

bool TKxDBChart::AverageKept() const { return FSeries[3]->isVisible(); }

void TKxDBChart::RebuildAverage() {
  const auto& src = FData[0];
  FData[3].Clear();
  FDecimator[3].Invalidate();
  if (!AverageKept()) return;
  if (src.Count() < size_t(FPeriod)) return;
  std::vector<double> x, y;
  x.reserve(src.Count());
  y.reserve(src.Count());
  for (size_t i = size_t(FPeriod) - 1; i < src.Count(); ++i) {
    x.push_back(src.X(i));
    y.push_back(FAverage.Value(i, FPeriod));
  }
  FData[3].Assign(std::move(x), std::move(y));
}

QString TKxDBChart::SeriesTitle(int AIndex) const { return FSeries[size_t(AIndex)]->name(); }

void TKxDBChart::SetSeriesTitle(int AIndex, const QString& ATitle) {
  FSeries[size_t(AIndex)]->setName(ATitle);
}

bool TKxDBChart::SeriesActive(int AIndex) const { return FSeries[size_t(AIndex)]->isVisible(); }

void TKxDBChart::SetSeriesActive(int AIndex, bool AActive) {
  const bool average = AIndex == 3 && AActive != AverageKept();
  FSeries[size_t(AIndex)]->setVisible(AActive);
  if (average) {
    // Made when it is shown, dropped (with its memory) when it is hidden.
    if (AActive)
      FAverage.Assign(FData[0]);
    else
      FAverage.Clear();
    RebuildAverage();
  }
  ScheduleUpdate();
}

void TKxDBChart::SetAveragePeriod(int APeriod) {
  APeriod = std::max(1, APeriod);
  if (APeriod == FPeriod) return;
  FPeriod = APeriod;
  RebuildAverage();
  ScheduleUpdate();
}

void TKxDBChart::SetAxisRange(TKxAxis AAxis, double AMin, double AMax) {
  // The axis follows with the series' new points, so the series are laid out once.
  FRange[AAxis] = {AMin, AMax};
  FAxisDirty[AAxis] = true;
  ScheduleUpdate();
}

qint64 TKxDBChart::ToAxisMs(double x) {
  // The local offset is looked up once per day, or per hour on a day whose offset changes.
  auto offsetAt = [](double t) {
    return KxDateTime_ToQt(KxDateTime_FromLinear(t)).toMSecsSinceEpoch() -
           std::llround((t - UnixDay) * MsPerDay);
  };
  const qint64 day = qint64(std::floor(x));
  auto d = FDayOffsets.find(day);
  if (d == FDayOffsets.end()) {
    const qint64 start = offsetAt(double(day)), end = offsetAt(double(day) + 23.0 / 24);
    d = FDayOffsets.emplace(day, start == end ? start : std::numeric_limits<qint64>::min()).first;
  }
  qint64 offset = d->second;
  if (offset == std::numeric_limits<qint64>::min()) {
    const qint64 hour = qint64(std::floor(x * 24));
    auto h = FHourOffsets.find(hour);
    if (h == FHourOffsets.end()) h = FHourOffsets.emplace(hour, offsetAt(double(hour) / 24)).first;
    offset = h->second;
  }
  return std::llround((x - UnixDay) * MsPerDay) + offset;
}

void TKxDBChart::ApplyAxisRange(TKxAxis AAxis) {
  const Range& r = FRange[AAxis];
  if (AAxis == axBottom) {
    FAxisBottom->setRange(QDateTime::fromMSecsSinceEpoch(ToAxisMs(r.Min)),
                          QDateTime::fromMSecsSinceEpoch(ToAxisMs(r.Max)));
  } else {
    QValueAxis* axis = AAxis == axLeft ? FAxisLeft : FAxisRight;
    const QLocale locale = AxisLocale(FBoundSet ? FBoundSet->Locale() : QLocale());
    if (FChart->locale() != locale) FChart->setLocale(locale);
    axis->setLabelFormat(ValueLabelFormat(r.Min, r.Max, axis->tickCount()));
    axis->setRange(r.Min, r.Max);
  }
}

void TKxDBChart::FitTimeLabels(const QSizeF& AChartSize) {
  if (!(AChartSize.width() > 0 && AChartSize.height() > 0)) return;
  // Qt's chart cuts a label that does not fit to "...": the time axis takes at most 40 % of the
  // chart's height, and labels side by side a share of its width each. The labels stay turned
  // where the height holds them; on a lower chart they lie flat, as many as fit whole.
  constexpr double LabelPadding = 4, TitlePadding = 2, Slack = 3;
  constexpr int Ticks = 5;
  double labelW = 0, labelH = 0;
  for (const QDateTime& t : {FAxisBottom->min(), FAxisBottom->max()}) {
    const QSizeF s = ChartTextSize(FAxisBottom->labelsFont(),
                                   FChart->locale().toString(t, FAxisBottom->format()));
    labelW = std::max(labelW, s.width());
    labelH = std::max(labelH, s.height());
  }
  const double titleH =
      ChartTextSize(FAxisBottom->titleFont(), FAxisBottom->titleText()).height() + 2 * TitlePadding;
  const double axisRoom = std::floor(0.4 * AChartSize.height());
  const bool turned = labelW + LabelPadding + titleH + 1 + Slack <= axisRoom;
  int ticks = Ticks;
  if (!turned) {
    // The axis spans the chart beside the legend; the plot leaves out the value axes as well,
    // as wide as the last layout made them.
    QLegend* legend = FChart->legend();
    const double legendW =
        legend->isVisible() ? legend->effectiveSizeHint(Qt::PreferredSize).width() : 0;
    const double axisW = std::max(0.0, AChartSize.width() - legendW);
    const QRectF plot = FChart->plotArea();
    const double valueAxesW = plot.width() > 0 && FChart->size().width() - legendW > plot.width()
                                  ? FChart->size().width() - legendW - plot.width()
                                  : 0.25 * axisW;
    const double plotW = std::max(0.0, axisW - valueAxesW);
    while (ticks > 2 && (axisW / ticks - 2 * LabelPadding < labelW + Slack ||
                         plotW / (ticks - 1) < labelW + 2 * LabelPadding))
      --ticks;
  }
  const int angle = turned ? -90 : 0;
  if (FAxisBottom->labelsAngle() != angle) FAxisBottom->setLabelsAngle(angle);
  if (FAxisBottom->tickCount() != ticks) FAxisBottom->setTickCount(ticks);
}

void TKxDBChart::ScheduleUpdate() {
  FPushed.fill(false);
  // A chart nobody sees keeps its points only: its axes and curves are laid out when it is
  // shown (or drawn for print, LayOutNow).
  if (isVisible()) FUpdateTimer->start();
}

void TKxDBChart::UpdateSeriesNow() {
  FUpdateTimer->stop();
  if (FPointsWaiting) {
    if (!PointsKept()) return;  // nothing to hand over before the points are made
    BuildPoints();
  }
  if (std::find(FAxisDirty.begin(), FAxisDirty.end(), true) != FAxisDirty.end()) {
    // Emptied first: a range change would otherwise lay out the old points once more.
    for (int i = 0; i < SeriesCount; ++i)
      if (!FPushed[size_t(i)] && FSeries[size_t(i)]->isVisible()) FSeries[size_t(i)]->clear();
    for (int a = axBottom; a <= axRight; ++a)
      if (FAxisDirty[size_t(a)]) ApplyAxisRange(TKxAxis(a));
    FAxisDirty.fill(false);
  }
  const QRectF plot = FChart->plotArea();
  const int columns = std::max(1, int(plot.width()));
  const TKxChartDecimator::View view{FRange[axBottom].Min, FRange[axBottom].Max, columns};
  const double ms0 = double(ToAxisMs(view.X0)), ms1 = double(ToAxisMs(view.X1));
  for (int i = 0; i < SeriesCount; ++i) {
    TKxChartBandItem* band = FBands[size_t(i)];
    if (!FSeries[size_t(i)]->isVisible()) band->setVisible(false);
    if (FPushed[size_t(i)] || !FSeries[size_t(i)]->isVisible()) continue;
    auto& dec = FDecimator[size_t(i)];
    const QList<QPointF>& pts = dec.Points(FData[size_t(i)], view);
    FPushed[size_t(i)] = true;
    if (dec.LastRaw() || !(ms1 > ms0)) {
      band->setVisible(false);
      QList<QPointF> axisPts;
      axisPts.reserve(pts.size());
      for (const QPointF& p : pts) axisPts.append(QPointF(double(ToAxisMs(p.x())), p.y()));
      FSeries[size_t(i)]->replace(axisPts);
      continue;
    }
    if (FSeries[size_t(i)]->count() > 0) FSeries[size_t(i)]->clear();
    // The line in widget pixels, as the axes place it.
    const Range& yr = FRange[i == 1 || i == 2 ? axRight : axLeft];
    const double sx = plot.width() / (ms1 - ms0),
                 sy = yr.Max > yr.Min ? plot.height() / (yr.Max - yr.Min) : 0;
    QList<QPointF> px;
    px.reserve(pts.size());
    for (const QPointF& p : pts)
      px.append(QPointF(plot.left() + (double(ToAxisMs(p.x())) - ms0) * sx,
                        plot.bottom() - (p.y() - yr.Min) * sy));
    band->Spans().Build(px, plot.left(), plot.width() / columns, columns);
    band->SetClip(plot);
    band->setVisible(true);
  }
}

bool TKxDBChart::UpdatePending() const {
  return FUpdateTimer->isActive() || FReloadTimer->isActive();
}

void TKxDBChart::LayOutNow() {
  MakeWaitingPoints();
  if (FChart->layout()) FChart->layout()->activate();
  FPushed.fill(false);
  UpdateSeriesNow();
}

void TKxDBChart::RenderAt(QPainter& APainter, const QRectF& ATarget, const QSizeF& ASize) {
  if (ATarget.isEmpty() || !(ASize.width() > 0 && ASize.height() > 0)) return;
  const QSizeF oldSize = FChart->size();
  const QPointF oldPos = FChart->pos();
  // A dense series is drawn as pixel columns of its plot area: they are made anew for the
  // page's plot area, and for the screen's again afterwards.
  auto layOut = [this](const QPointF& APos, const QSizeF& ALayoutSize) {
    FChart->setPos(APos);
    FChart->resize(ALayoutSize);
    LayOutNow();
  };
  FitTimeLabels(ASize);
  layOut(QPointF(0, 0), ASize);
  struct TRestore {
    std::function<void()> F;
    ~TRestore() {
      KxGuard(QStringLiteral("ChartRestoreLayout"), F,
              KxGuard_LogOnly(QStringLiteral("ChartRestoreLayout")));
    }
  } restore{[&] {
    FitTimeLabels(oldSize);
    layOut(oldPos, oldSize);
  }};
  scene()->render(&APainter, ATarget, QRectF(QPointF(0, 0), ASize), Qt::IgnoreAspectRatio);
}

// ---- zoom ----

void TKxDBChart::SetZoomHistory(bool AOn) {
  FZoomHistoryOn = AOn;
  if (!AOn && FZoomStack.size() > 1) FZoomStack.resize(1);
}

void TKxDBChart::UndoZoom() {
  if (FZoomStack.empty()) return;
  const auto ranges = FZoomStack.back();
  FZoomStack.pop_back();
  for (int a = axBottom; a <= axRight; ++a)
    SetAxisRange(TKxAxis(a), ranges[size_t(a)].Min, ranges[size_t(a)].Max);
}

void TKxDBChart::ZoomPercent100() {
  if (FZoomStack.empty()) return;
  FZoomStack.resize(1);
  UndoZoom();
}

void TKxDBChart::ZoomRect(const QRectF& ARect) {
  const QRectF plot = FChart->plotArea();
  if (plot.width() <= 0 || plot.height() <= 0) return;
  const QRectF r = ARect.normalized().intersected(plot);
  if (r.width() < 2 || r.height() < 2) return;
  if (FZoomHistoryOn || FZoomStack.empty()) FZoomStack.push_back(FRange);
  const double fx0 = (r.left() - plot.left()) / plot.width(),
               fx1 = (r.right() - plot.left()) / plot.width();
  const double fy0 = (plot.bottom() - r.bottom()) / plot.height(),
               fy1 = (plot.bottom() - r.top()) / plot.height();
  auto scaled = [](const Range& g, double f0, double f1) {
    const double span = g.Max - g.Min;
    return Range{g.Min + span * f0, g.Min + span * f1};
  };
  const Range b = scaled(FRange[axBottom], fx0, fx1), l = scaled(FRange[axLeft], fy0, fy1),
              rt = scaled(FRange[axRight], fy0, fy1);
  SetAxisRange(axBottom, b.Min, b.Max);
  SetAxisRange(axLeft, l.Min, l.Max);
  SetAxisRange(axRight, rt.Min, rt.Max);
}

void TKxDBChart::CancelMouse() {
  FDragging = false;
  if (FRubberBand) FRubberBand->hide();
}

void TKxDBChart::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    FDragging = true;
    FDragStart = e->position().toPoint();
    if (!FRubberBand) FRubberBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    FRubberBand->setGeometry(QRect(FDragStart, QSize()));
    FRubberBand->show();
    e->accept();
    return;
  }
  QChartView::mousePressEvent(e);
}

void TKxDBChart::mouseMoveEvent(QMouseEvent* e) {
  if (FDragging && FRubberBand) {
    FRubberBand->setGeometry(QRect(FDragStart, e->position().toPoint()).normalized());
    e->accept();
    return;
  }
  QChartView::mouseMoveEvent(e);
}

void TKxDBChart::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && FDragging) {
    const QPoint end = e->position().toPoint();
    CancelMouse();
    KxGuard(QStringLiteral("DBChartZoom"), [&] {
      // Dragging towards the top left steps back, as does the right button.
      if (end.x() < FDragStart.x() && end.y() < FDragStart.y())
        UndoZoom();
      else
        ZoomRect(QRectF(mapToScene(FDragStart), mapToScene(end)));
    });
    e->accept();
    return;
  }
  if (e->button() == Qt::RightButton) {
    KxGuard(QStringLiteral("DBChartUndoZoom"), [this] { UndoZoom(); });
    e->accept();
    return;
  }
  QChartView::mouseReleaseEvent(e);
}

void TKxDBChart::resizeEvent(QResizeEvent* e) {
  QChartView::resizeEvent(e);
  FitTimeLabels(FChart->size());
  ScheduleUpdate();
}

void TKxDBChart::showEvent(QShowEvent* e) {
  QChartView::showEvent(e);
  // Before the first paint: the points that waited while the window was hidden, and the ranges
  // and curves of what changed while the chart was not shown.
  KxGuard(QStringLiteral("DBChartShow"), [this] { UpdateSeriesNow(); });
}
