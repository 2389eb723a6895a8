#pragma once
// The data-aware line chart over a data set of readings, and the data source that names its set.
#include <QChartView>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <array>
#include <limits>
#include <optional>
#include <unordered_map>

#include "KdCompDataSet.h"
#include "KxChartSeriesData.h"
#include "KxDateTime.h"

class QChart;
class QDateTimeAxis;
class QLineSeries;
class QRubberBand;
class QTimer;
class QValueAxis;
class TKxChartBandItem;

// A data source: names the data set a data-aware control shows.
class TKxDataSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  TKdDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TKdDataSet* ADataSet) { FDataSet = ADataSet; }

 private:
  QPointer<TKdDataSet> FDataSet;
};

// The data-aware chart: series 0 "Air" (x DT, y Y, left axis), 1 "Humidity" (RH, right axis),
// 2 "Tamb" (Tamb, right axis), 3 the moving average of series 0 (left axis). It reads the data
// set its data source names: a reload on request or when the records change as a whole, one
// point per added record otherwise; a change of the records' order alone changes nothing. The
// points are kept while the chart's window is shown; a chart whose window nobody sees (the chart
// window that start-up keeps hidden) makes them only when it is shown, laid out, printed or asked
// for them. X values are days on a straight time line (KxDateTime_ToLinear of DT) throughout its
// interface: the same as TDateTime from 1899-12-30 on, and in time order also before.
class TKxDBChart : public QChartView {
  Q_OBJECT
 public:
  static constexpr int SeriesCount = 4;
  enum TKxAxis { axBottom, axLeft, axRight };
  struct Range {
    double Min = 0, Max = 0;
  };

  explicit TKxDBChart(QWidget* AParent = nullptr);
  ~TKxDBChart() override;

  void SetDataSource(TKxDataSource* ASource);
  TKxDataSource* DataSource() const { return FDataSource; }
  // Reloads every series from the data set (nothing while it is closed). The points do not
  // depend on the records' order: when the records are the same as at the last load (another
  // index, or a second request for one change), nothing is read again. While the chart's window
  // is not shown, the points are dropped instead and made when they are next needed.
  void RefreshData();
  // How many times the series were built from the whole data set (for tests and benchmarks).
  int BuildCount() const { return FBuildCount; }
  // Empties every series (the table keeps its rows).
  void ClearSeries();

  QLineSeries* Series(int AIndex) const { return FSeries[size_t(AIndex)]; }
  // The points of a series (made first when a reload waits for them).
  const TKxChartSeriesData& SeriesData(int AIndex) const;
  QString SeriesTitle(int AIndex) const;
  void SetSeriesTitle(int AIndex, const QString& ATitle);
  bool SeriesActive(int AIndex) const;
  void SetSeriesActive(int AIndex, bool AActive);

  // The moving average's period in points (at least 1).
  int AveragePeriod() const { return FPeriod; }
  void SetAveragePeriod(int APeriod);

  Range AxisRange(TKxAxis AAxis) const { return FRange[AAxis]; }
  void SetAxisRange(TKxAxis AAxis, double AMin, double AMax);

  // Zoom: a rectangle drawn with the left button zooms in, the right button steps back through
  // the history.
  bool ZoomHistory() const { return FZoomHistoryOn; }
  void SetZoomHistory(bool AOn);
  void UndoZoom();
  // Back to the ranges before the first zoom (100 percent); the history is emptied.
  void ZoomPercent100();
  bool Zoomed() const { return !FZoomStack.empty(); }
  // Zooms into a rectangle of the plot area in widget coordinates.
  void ZoomRect(const QRectF& ARect);
  // Drops a zoom rectangle that is being drawn.
  void CancelMouse();
  bool Dragging() const { return FDragging; }

  // Applies the axis ranges and hands the series the points of the visible ranges now (done on
  // the next event loop turn after a change while the chart is shown, and when it is shown).
  void UpdateSeriesNow();
  // A reload or a hand-over of points is waiting for the next event loop turn.
  bool UpdatePending() const;
  // Lays the chart out at the view's size now, with the axis ranges and points of the newest
  // data, also while it is hidden: a window drawn for print shows the curves in place.
  void LayOutNow();
  // Draws the chart laid out at ASize (its own pixels) into ATarget of the painter, with the
  // axes, labels and curves a chart of that size shows; the view keeps its own layout.
  void RenderAt(QPainter& APainter, const QRectF& ATarget, const QSizeF& ASize);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // The points are kept up to date while the chart's window is shown.
  bool PointsKept() const;
  // Builds the points from the data set now, shown or not.
  void BuildPoints();
  // Builds the points a reload left to be made later.
  void MakeWaitingPoints();
  void ScheduleUpdate();
  // Turns the time labels or lays them flat, and chooses how many, so that they show whole on a
  // chart of that size.
  void FitTimeLabels(const QSizeF& AChartSize);
  void RecordAboutToBeInserted(int ARecord);
  void RecordInserted();
  void AddRecord(int ARecord);
  void RebuildAverage();
  // The moving average is computed while its series is shown only.
  bool AverageKept() const;
  void ApplyAxisRange(TKxAxis AAxis);
  // Milliseconds since the epoch of a local date-time (an x value), as the date-time axis counts.
  qint64 ToAxisMs(double x);

  QChart* FChart;
  QDateTimeAxis* FAxisBottom;
  QValueAxis* FAxisLeft;
  QValueAxis* FAxisRight;
  std::array<QLineSeries*, SeriesCount> FSeries{};
  std::array<TKxChartSeriesData, SeriesCount> FData;
  std::array<TKxChartDecimator, SeriesCount> FDecimator;
  // A dense series is drawn as the pixel columns its line covers (the line series holds no
  // points then): Qt's per-point layout and long strokes would cost more than the points' count.
  std::array<TKxChartBandItem*, SeriesCount> FBands{};
  std::array<bool, SeriesCount> FPushed{};  // the series holds the decimator's newest points
  TKxMovingAverage FAverage;
  int FPeriod = 1;
  std::array<Range, 3> FRange{};
  std::array<bool, 3> FAxisDirty{};
  std::vector<std::array<Range, 3>> FZoomStack;
  bool FZoomHistoryOn = true;

  QPointer<TKxDataSource> FDataSource;
  QPointer<TKdDataSet> FBoundSet;
  QList<QMetaObject::Connection> FSetConnections;
  int FPendingRecord = -1;
  // The data set's RecordsStamp the series were built from; FBuilt false: none yet, or cleared.
  bool FBuilt = false;
  quint64 FBuiltStamp = 0;
  int FBuildCount = 0;
  // A reload came while the window was not shown: the points were dropped and wait to be made.
  bool FPointsWaiting = false;
  int FFieldDT = -1, FFieldY = -1, FFieldRH = -1, FFieldTamb = -1;

  QTimer* FUpdateTimer;
  QTimer* FReloadTimer;
  QRubberBand* FRubberBand = nullptr;
  QPoint FDragStart;
  bool FDragging = false;
  // Local time offsets (ms) by day (min(): the offset changes that day) and by hour.
  std::unordered_map<qint64, qint64> FDayOffsets, FHourOffsets;
};
