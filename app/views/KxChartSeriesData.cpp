/*
 * Keeps a series sorted by x in two parallel vectors, with a pyramid of min/max summaries above it
 * where each level groups 32 entries of the level below. Appending at the end extends the pyramid
 * as blocks complete, while an earlier x or Assign rebuilds it. The decimator finds each pixel
 * column's index range through LowerBound and takes the column's extremes from RangeMinMax, which
 * reads whole blocks from the summaries. The moving average keeps compensated prefix sums, so any
 * window's mean is the difference of two entries.
 */
#include "KxChartSeriesData.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// ---- TKxChartSeriesData ----

void TKxChartSeriesData::Clear() {
  FX.clear();
  FY.clear();
  FSum.clear();
  // An empty series reports 0 as both y extremes.
  FMinY = FMaxY = 0;
}

void TKxChartSeriesData::Reserve(size_t n) {
  FX.reserve(n);
  FY.reserve(n);
}

// Level 0 scans the 32 points of the block, and a higher level scans 32 summaries of the level
// below; callers go block by block in order, so the entry pushed lands at index block.
void TKxChartSeriesData::Summarize(size_t level, size_t block) {
  // A level comes into being when its first block completes.
  if (FSum.size() <= level) FSum.resize(level + 1);
  const size_t first = block * Branch;
  Summary s;
  if (level == 0) {
    s = {FY[first], FY[first], uint32_t(first), uint32_t(first)};
    for (size_t i = first + 1; i < first + Branch; ++i) {
      if (FY[i] < s.Min) s.Min = FY[i], s.IMin = uint32_t(i);
      if (FY[i] > s.Max) s.Max = FY[i], s.IMax = uint32_t(i);
    }
  } else {
    const auto& below = FSum[level - 1];
    s = below[first];
    for (size_t j = first + 1; j < first + Branch; ++j) {
      if (below[j].Min < s.Min) s.Min = below[j].Min, s.IMin = below[j].IMin;
      if (below[j].Max > s.Max) s.Max = below[j].Max, s.IMax = below[j].IMax;
    }
  }
  FSum[level].push_back(s);
}

void TKxChartSeriesData::Add(double x, double y) {
  // An x equal to the last one takes the cheap append path; upper_bound puts an earlier x after
  // any equal ones, so equal x keep arrival order.
  if (!FX.empty() && x < FX.back()) {
    const size_t at = size_t(std::upper_bound(FX.begin(), FX.end(), x) - FX.begin());
    FX.insert(FX.begin() + ptrdiff_t(at), x);
    FY.insert(FY.begin() + ptrdiff_t(at), y);
    RebuildSummaries();
    return;
  }
  FX.push_back(x);
  FY.push_back(y);
  const size_t n = FX.size();
  if (n == 1) {
    FMinY = FMaxY = y;
  } else {
    FMinY = std::min(FMinY, y);
    FMaxY = std::max(FMaxY, y);
  }
  // Each completed block of a level completes at most one block of the next.
  size_t size = Branch;
  // Worked example: at n = 1024 the loop finishes level 0 block 31 (1024 % 32 == 0), then level 1
  // block 0 (1024 % 1024 == 0), and stops at 32768.
  for (size_t level = 0; n % size == 0; ++level, size *= Branch) Summarize(level, n / size - 1);
}

void TKxChartSeriesData::Assign(std::vector<double> x, std::vector<double> y) {
  // The index permutation is stable-sorted, so points with equal x keep their given order.
  if (!std::is_sorted(x.begin(), x.end())) {
    std::vector<size_t> order(x.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
    std::vector<double> sx(x.size()), sy(y.size());
    for (size_t i = 0; i < order.size(); ++i) {
      sx[i] = x[order[i]];
      sy[i] = y[order[i]];
    }
    x.swap(sx);
    y.swap(sy);
  }
  FX = std::move(x);
  FY = std::move(y);
  RebuildSummaries();
}

void TKxChartSeriesData::RebuildSummaries() {
  FSum.clear();
  if (FY.empty()) {
    FMinY = FMaxY = 0;
    return;
  }
  const auto [mn, mx] = std::minmax_element(FY.begin(), FY.end());
  FMinY = *mn;
  FMaxY = *mx;
  const size_t n = FX.size();
  // Levels are built bottom up because each reads the one below, and a tail shorter than a block
  // gets no summary: with 100 points, level 0 holds 3 blocks covering 96 points and level 1 is
  // never made.
  for (size_t level = 0, size = Branch; size <= n; ++level, size *= Branch)
    for (size_t block = 0; block < n / size; ++block) Summarize(level, block);
}

size_t TKxChartSeriesData::LowerBound(double x) const {
  return size_t(std::lower_bound(FX.begin(), FX.end(), x) - FX.begin());
}

size_t TKxChartSeriesData::LowerBound(double x, size_t from) const {
  // Galloping from the limit: neighbouring columns search neighbouring memory.
  const size_t n = FX.size();
  // When the start already reaches x, the start itself is the answer, capped at n.
  if (from >= n || FX[from] >= x) return std::min(from, n);
  // The step doubles, so a target k places ahead takes about log2 k probes before the binary
  // search inside [lo, hi).
  size_t step = 1, lo = from, hi = from + 1;
  while (hi < n && FX[hi] < x) {
    lo = hi;
    step *= 2;
    hi = std::min(n, hi + step);
  }
  return size_t(std::lower_bound(FX.begin() + ptrdiff_t(lo), FX.begin() + ptrdiff_t(hi), x) -
                FX.begin());
}

void TKxChartSeriesData::RangeMinMax(size_t lo, size_t hi, size_t& imin, size_t& imax) const {
  imin = imax = lo;
  double vmin = FY[lo], vmax = FY[lo];
  // Walk up through the summary levels while blocks fit, then down again near the end.
  size_t size = 1;
  int level = -1;  // -1: the points themselves
  while (lo < hi) {
    // Climbs a level only while lo is aligned to the larger block and that block ends by hi; the
    // next loop drops back down when the current size overshoots hi.
    while (level + 1 < int(FSum.size()) && lo % (size * Branch) == 0 && lo + size * Branch <= hi) {
      size *= Branch;
      ++level;
    }
    while (lo + size > hi) {
      size /= Branch;
      --level;
    }
    // Worked example: lo = 0, hi = 100 reads level 0 summaries at 0, 32 and 64, then points 96 to
    // 99 one by one.
    if (level < 0) {
      if (FY[lo] < vmin) vmin = FY[lo], imin = lo;
      if (FY[lo] > vmax) vmax = FY[lo], imax = lo;
    } else {
      const Summary& s = FSum[size_t(level)][lo / size];
      if (s.Min < vmin) vmin = s.Min, imin = s.IMin;
      if (s.Max > vmax) vmax = s.Max, imax = s.IMax;
    }
    lo += size;
  }
}

// ---- TKxChartDecimator ----

const QList<QPointF>& TKxChartDecimator::Points(const TKxChartSeriesData& data, const View& view) {
  const size_t n = data.Count();
  int from = 0;
  // The cache is reused only for the same view, data that only grew, and a last result that was
  // decimated rather than raw.
  if (FValid && view == FView && n >= FCount && !FRaw && !FColStart.empty()) {
    if (n == FCount) {
      FLastComputed = 0;
      return FOut;
    }
    // Only the columns from the first added point on change.
    const double x = data.X(FCount);
    // A first new point beyond the range changes nothing but the trailing outside neighbour.
    if (x > view.X1)
      from = view.Columns;  // just the point after the range
    else
      from = std::clamp(int(std::floor((x - view.X0) / (view.X1 - view.X0) * view.Columns)), 0,
                        view.Columns - 1);
  }
  FView = view;
  FCount = n;
  FValid = true;
  Compute(data, from);
  return FOut;
}

void TKxChartDecimator::Compute(const TKxChartSeriesData& data, int fromColumn) {
  const size_t n = data.Count();
  const View& v = FView;
  FLastComputed = 0;
  // No points, no columns or an empty or inverted range gives no output; marking it raw forces a
  // full recompute next time.
  if (n == 0 || v.Columns <= 0 || !(v.X1 > v.X0)) {
    FOut.clear();
    FColStart.clear();
    FRaw = true;
    return;
  }
  // The visible points with one neighbour outside each end.
  const size_t first = data.LowerBound(v.X0);
  // nextafter makes a point lying exactly at X1 count as visible.
  size_t last = data.LowerBound(std::nextafter(v.X1, INFINITY));  // past the visible points
  const size_t lo = first > 0 ? first - 1 : 0;
  const size_t hi = last < n ? last + 1 : n;
  // Up to four points per column are drawn as they are; for 500 columns that is at most 2000
  // points.
  if (hi - lo <= size_t(v.Columns) * 4) {
    FRaw = true;
    FColStart.clear();
    FOut.clear();
    FOut.reserve(qsizetype(hi - lo));
    for (size_t i = lo; i < hi; ++i) FOut.append(QPointF(data.X(i), data.Y(i)));
    FLastComputed = v.Columns;
    return;
  }
  // A full recompute starts when the last result was raw, starts at column 0, or had another
  // column count; it adds the leading outside neighbour once.
  if (FRaw || fromColumn == 0 || FColStart.size() != size_t(v.Columns)) {
    FRaw = false;
    fromColumn = 0;
    FOut.clear();
    FColStart.assign(size_t(v.Columns), 0);
    if (first > 0) FOut.append(QPointF(data.X(first - 1), data.Y(first - 1)));
  }
  // The output is cut back to where column fromColumn began, which also drops the old trailing
  // neighbour.
  if (fromColumn < v.Columns)
    FOut.resize(FColStart[size_t(fromColumn)]);
  else
    FOut.resize(FOut.size() - (FOut.isEmpty() ? 0 : (FOut.back().x() > v.X1 ? 1 : 0)));
  const double width = v.X1 - v.X0;
  size_t begin =
      fromColumn < v.Columns ? data.LowerBound(v.X0 + width * fromColumn / v.Columns, first) : last;
  // Column 0 starts exactly at the first visible point rather than at a computed boundary.
  if (fromColumn == 0) begin = first;
  for (int c = fromColumn; c < v.Columns; ++c) {
    FColStart[size_t(c)] = int(FOut.size());
    const size_t end =
        c + 1 == v.Columns ? last : data.LowerBound(v.X0 + width * (c + 1) / v.Columns, begin);
    if (end > begin) {
      size_t imin, imax;
      data.RangeMinMax(begin, end, imin, imax);
      // Both lie in one pixel column: the one nearer to where the line comes from goes first,
      // so the line between columns stays short.
      size_t a = imin, b = imax;
      if (!FOut.isEmpty() &&
          std::abs(FOut.back().y() - data.Y(imax)) < std::abs(FOut.back().y() - data.Y(imin)))
        std::swap(a, b);
      FOut.append(QPointF(data.X(a), data.Y(a)));
      if (b != a) FOut.append(QPointF(data.X(b), data.Y(b)));
    }
    begin = end;
    ++FLastComputed;
  }
  // The nearest point past the range, so the line leaves the plot on the right.
  if (last < n) FOut.append(QPointF(data.X(last), data.Y(last)));
}

// ---- TKxMovingAverage ----

void TKxMovingAverage::Clear() {
  FSum.clear();
  FComp.clear();
}

void TKxMovingAverage::Add(double y) {
  // A leading zero entry lets Value subtract FSum[0] for a window starting at source point 0, and
  // makes Count one less than the vector size.
  if (FSum.empty()) {
    FSum.push_back(0);
    FComp.push_back(0);
  }
  // Kahan summation keeps the differences of two prefix sums accurate over long recordings.
  const double s = FSum.back(), c = FComp.back();
  const double t = y - c;
  const double s2 = s + t;
  // The compensation holds the low-order part lost when t was added to s.
  FComp.push_back((s2 - s) - t);
  FSum.push_back(s2);
}

void TKxMovingAverage::Assign(const TKxChartSeriesData& source) {
  Clear();
  FSum.reserve(source.Count() + 1);
  FComp.reserve(source.Count() + 1);
  for (size_t i = 0; i < source.Count(); ++i) Add(source.Y(i));
}

double TKxMovingAverage::Value(size_t i, int period) const {
  const size_t a = i + 1, b = i + 1 - size_t(period);
  // Worked example: period 3 and i = 4 give a = 5 and b = 2, the mean of source points 2, 3 and 4,
  // with the compensation difference removed.
  return ((FSum[a] - FSum[b]) - (FComp[a] - FComp[b])) / period;
}
