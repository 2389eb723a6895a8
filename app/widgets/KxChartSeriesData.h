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
  // The same, searched outwards from a guess first (a column as wide as the one before reads
  // one or two cache lines).
  size_t LowerBoundNear(double x, size_t from, size_t guess) const;
  // The first block start (a multiple of the block size, or Count()) not below from whose x is
  // not below x; reads the block keys only.
  size_t BlockLowerBound(double x, size_t from) const;
  static constexpr size_t BlockSize() { return Branch; }
  // Indexes of the smallest and largest y in [lo, hi), hi > lo.
  void RangeMinMax(size_t lo, size_t hi, size_t& imin, size_t& imax) const;
  // The same with the points' values (read from the summaries, not from the points).
  struct Extreme {
    size_t I;
    double X, Y;
  };
  void RangeExtremes(size_t lo, size_t hi, Extreme& mn, Extreme& mx) const;

 private:
  // A summary of level 0 covers Branch points, one of a higher level Fan entries of the level
  // below: a column of some thousand points reads a few entries of each level.
  static constexpr size_t Branch = 32, Fan = 8;
  void Summarize(size_t level, size_t block);
  void RebuildSummaries();

  std::vector<double> FX, FY;
  // The x of the first point of each block of Branch points: a search reads these first and
  // then one block of points, instead of hopping through the whole array.
  std::vector<double> FKeys;
  // The extremes of one complete block of Branch * Fan^level points, values kept beside their
  // indexes so that a query reads the summaries without touching the points.
  struct Summary {
    double Min, Max, XMin, XMax;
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
  // The last result holds the visible points themselves, not per-column extremes.
  bool LastRaw() const { return FRaw; }

 private:
  void Compute(const TKxChartSeriesData& data, int fromColumn);

  // Columns of at least this many points start at block starts.
  static constexpr size_t SnapRows = 8 * TKxChartSeriesData::BlockSize();

  View FView;
  bool FValid = false;
  bool FSnap = false;
  bool FRaw = false;  // the last result holds the points themselves
  size_t FCount = 0;  // points of the data at the last call
  QList<QPointF> FOut;
  std::vector<int> FColStart;  // offset in FOut of each column's points
  int FLastComputed = 0;
};

// The pixels a thin line through a polyline covers, per pixel column: column c spans
// [Left + c * Width, Left + (c + 1) * Width) and holds the lowest and highest y the line reaches
// there. A dense series drawn this way costs one rectangle per column however many points or
// long strokes its line would have.
class TKxChartColumnSpans {
 public:
  // pts: x ascending, in the same units as Left and Width.
  void Build(const QList<QPointF>& pts, double left, double width, int columns);
  int Columns() const { return int(FLo.size()); }
  bool Covered(int c) const { return FLo[size_t(c)] <= FHi[size_t(c)]; }
  double Lo(int c) const { return FLo[size_t(c)]; }
  double Hi(int c) const { return FHi[size_t(c)]; }
  double Left() const { return FLeft; }
  double Width() const { return FWidth; }

 private:
  double FLeft = 0, FWidth = 1;
  std::vector<double> FLo, FHi;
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
