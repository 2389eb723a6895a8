#pragma once
// The points of one chart series kept in ascending x, with min/max summaries so that a long
// recording reaches the chart as a few points per pixel column, and the moving average kept by
// prefix sums.
#include <QList>
#include <QPointF>
#include <cstddef>
#include <cstdint>
#include <vector>

class TKxChartSeriesData {
 public:
  void Clear();
  void Reserve(size_t n);
  size_t Count() const { return FX.size(); }
  bool Empty() const { return FX.empty(); }
  double X(size_t i) const { return FX[i]; }
  double Y(size_t i) const { return FY[i]; }

  // Appends a point; x not smaller than the last x keeps the order at constant cost, an earlier
  // x is sorted in (and the summaries rebuilt).
  void Add(double x, double y);
  // Replaces every point (sorted here when needed).
  void Assign(std::vector<double> x, std::vector<double> y);

  // Extremes of all points; meaningful only when not empty.
  double MinX() const { return FX.front(); }
  double MaxX() const { return FX.back(); }
  double MinY() const { return FMinY; }
  double MaxY() const { return FMaxY; }

  // First index whose x is not below x; the second form searches from a known lower limit.
  size_t LowerBound(double x) const;
  size_t LowerBound(double x, size_t from) const;
  // Indexes of the smallest and largest y in [lo, hi), hi > lo.
  void RangeMinMax(size_t lo, size_t hi, size_t& imin, size_t& imax) const;

 private:
  static constexpr size_t Branch = 32;
  void Summarize(size_t level, size_t block);
  void RebuildSummaries();
  size_t LevelSize(size_t level) const;  // points covered by one entry of the level

  std::vector<double> FX, FY;
  // The extremes of one complete block of 32^(level+1) points, values kept beside their indexes
  // so that a query reads the summaries without touching the points.
  struct Summary {
    double Min, Max;
    uint32_t IMin, IMax;
  };
  std::vector<std::vector<Summary>> FSum;
  double FMinY = 0, FMaxY = 0;
};

// The points of a series for a visible x range drawn across a number of pixel columns: the
// points themselves when there are few, else per column the lowest and the highest point in
// the order they come, plus the nearest point outside each end so the line leaves the plot.
// Remembers its last result so that points added at the end recompute only the columns they
// fall into.
class TKxChartDecimator {
 public:
  struct View {
    double X0 = 0, X1 = 0;
    int Columns = 0;
    bool operator==(const View&) const = default;
  };

  // Points for the view; reuses the columns before the first point added since the last call
  // when the view is the same.
  const QList<QPointF>& Points(const TKxChartSeriesData& data, const View& view);
  // Forgets the cached result (the data changed other than by adding at the end).
  void Invalidate() { FValid = false; }
  // Points computed by the last call (for tests and benchmarks).
  int LastComputedColumns() const { return FLastComputed; }

 private:
  void Compute(const TKxChartSeriesData& data, int fromColumn);

  View FView;
  bool FValid = false;
  bool FRaw = false;  // the last result holds the points themselves
  size_t FCount = 0;  // points of the data at the last call
  QList<QPointF> FOut;
  std::vector<int> FColStart;  // offset in FOut of each column's points
  int FLastComputed = 0;
};

// The moving average over the last Period points of a source ("by number of points"): point i
// of the average, for i >= Period - 1, is the mean of source points i - Period + 1 .. i at the
// x of source point i. Prefix sums make each added point and each value constant-time.
class TKxMovingAverage {
 public:
  void Clear();
  void Add(double y);
  void Assign(const TKxChartSeriesData& source);
  size_t Count() const { return FSum.empty() ? 0 : FSum.size() - 1; }
  // The mean of the Period source points ending at source index i (needs i + 1 >= Period).
  double Value(size_t i, int period) const;

 private:
  // FSum[k] = sum of the first k source values, with a compensation term per entry.
  std::vector<double> FSum, FComp;
};
