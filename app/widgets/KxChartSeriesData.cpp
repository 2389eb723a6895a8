#include "KxChartSeriesData.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// ---- TKxChartSeriesData ----

void TKxChartSeriesData::Clear() {
  // The memory goes too: a long recording's points are megabytes.
  std::vector<double>().swap(FX);
  std::vector<double>().swap(FY);
  std::vector<double>().swap(FKeys);
  FSum.clear();
  FMinY = FMaxY = 0;
}

void TKxChartSeriesData::Reserve(size_t n) {
  FX.reserve(n);
  FY.reserve(n);
}

void TKxChartSeriesData::Summarize(size_t level, size_t block) {
  if (FSum.size() <= level) FSum.resize(level + 1);
  const size_t first = block * (level == 0 ? Branch : Fan);
  Summary s;
  if (level == 0) {
    s = {FY[first], FY[first], FX[first], FX[first], uint32_t(first), uint32_t(first)};
    for (size_t i = first + 1; i < first + Branch; ++i) {
      if (FY[i] < s.Min) s.Min = FY[i], s.XMin = FX[i], s.IMin = uint32_t(i);
      if (FY[i] > s.Max) s.Max = FY[i], s.XMax = FX[i], s.IMax = uint32_t(i);
    }
  } else {
    const auto& below = FSum[level - 1];
    s = below[first];
    for (size_t j = first + 1; j < first + Fan; ++j) {
      if (below[j].Min < s.Min)
        s.Min = below[j].Min, s.XMin = below[j].XMin, s.IMin = below[j].IMin;
      if (below[j].Max > s.Max)
        s.Max = below[j].Max, s.XMax = below[j].XMax, s.IMax = below[j].IMax;
    }
  }
  FSum[level].push_back(s);
}

void TKxChartSeriesData::Add(double x, double y) {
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
  if ((n - 1) % Branch == 0) FKeys.push_back(x);
  if (n == 1) {
    FMinY = FMaxY = y;
  } else {
    FMinY = std::min(FMinY, y);
    FMaxY = std::max(FMaxY, y);
  }
  // Each completed block of a level completes at most one block of the next.
  size_t size = Branch;
  for (size_t level = 0; n % size == 0; ++level, size *= Fan) Summarize(level, n / size - 1);
}

void TKxChartSeriesData::Assign(std::vector<double> x, std::vector<double> y) {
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
  FKeys.clear();
  FKeys.reserve(FX.size() / Branch + 1);
  for (size_t i = 0; i < FX.size(); i += Branch) FKeys.push_back(FX[i]);
  if (FY.empty()) {
    FMinY = FMaxY = 0;
    return;
  }
  const auto [mn, mx] = std::minmax_element(FY.begin(), FY.end());
  FMinY = *mn;
  FMaxY = *mx;
  const size_t n = FX.size();
  for (size_t level = 0, size = Branch; size <= n; ++level, size *= Fan)
    for (size_t block = 0; block < n / size; ++block) Summarize(level, block);
}

size_t TKxChartSeriesData::LowerBound(double x) const { return LowerBound(x, 0); }

size_t TKxChartSeriesData::LowerBound(double x, size_t from) const {
  const size_t n = FX.size();
  if (from >= n || FX[from] >= x) return std::min(from, n);
  // Galloping over the block keys from the limit (neighbouring columns search neighbouring
  // keys), then one block of points.
  const size_t keys = FKeys.size();
  size_t lo = from / Branch + 1, hi = lo, step = 1;  // the first key >= x lies in [lo, hi]
  while (hi < keys && FKeys[hi] < x) {
    lo = hi + 1;
    hi = std::min(keys, hi + step);
    step *= 2;
  }
  const size_t k = size_t(std::lower_bound(FKeys.begin() + ptrdiff_t(std::min(lo, keys)),
                                           FKeys.begin() + ptrdiff_t(hi), x) -
                          FKeys.begin());
  // FX[(k - 1) * Branch] < x (or FX[from] < x) and FX[k * Branch] >= x (or the end).
  const size_t first = std::max(from, (k - 1) * Branch), last = std::min(n, k * Branch);
  return size_t(std::lower_bound(FX.begin() + ptrdiff_t(first), FX.begin() + ptrdiff_t(last), x) -
                FX.begin());
}

size_t TKxChartSeriesData::LowerBoundNear(double x, size_t from, size_t guess) const {
  const size_t n = FX.size();
  if (from >= n || FX[from] >= x) return std::min(from, n);
  guess = std::clamp(guess, from + 1, n);
  size_t lo, hi;  // FX[lo] < x; the answer lies in (lo, hi]
  size_t step = 1;
  if (guess == n || FX[guess] >= x) {
    hi = guess;
    lo = guess - 1;
    while (lo > from && FX[lo] >= x) {
      hi = lo;
      lo = lo - from > step ? lo - step : from;
      step *= 2;
    }
  } else {
    lo = guess;
    hi = guess + 1;
    while (hi < n && FX[hi] < x) {
      lo = hi;
      hi = std::min(n, hi + step);
      step *= 2;
    }
  }
  return size_t(std::lower_bound(FX.begin() + ptrdiff_t(lo + 1), FX.begin() + ptrdiff_t(hi), x) -
                FX.begin());
}

size_t TKxChartSeriesData::BlockLowerBound(double x, size_t from) const {
  const size_t n = FX.size(), keys = FKeys.size();
  size_t k = (from + Branch - 1) / Branch;  // the first block starting at or after from
  if (k >= keys || FKeys[k] >= x) return std::min(n, std::max(from, k * Branch));
  // FKeys[k] < x: gallop to the first key >= x.
  size_t lo = k, hi = k + 1, step = 1;
  while (hi < keys && FKeys[hi] < x) {
    lo = hi;
    hi = std::min(keys, hi + step);
    step *= 2;
  }
  k = size_t(std::lower_bound(FKeys.begin() + ptrdiff_t(lo + 1), FKeys.begin() + ptrdiff_t(hi), x) -
             FKeys.begin());
  return std::min(n, k * Branch);
}

void TKxChartSeriesData::RangeMinMax(size_t lo, size_t hi, size_t& imin, size_t& imax) const {
  Extreme mn, mx;
  RangeExtremes(lo, hi, mn, mx);
  imin = mn.I;
  imax = mx.I;
}

void TKxChartSeriesData::RangeExtremes(size_t lo, size_t hi, Extreme& AMin, Extreme& AMax) const {
  // Kept in locals: the results' references might alias the points for the compiler.
  Extreme mn{lo, FX[lo], FY[lo]}, mx = mn;
  const double* ys = FY.data();
  auto point = [&](size_t i) {
    if (ys[i] < mn.Y) mn = {i, NAN, ys[i]};
    if (ys[i] > mx.Y) mx = {i, NAN, ys[i]};
  };
  auto summary = [&](const Summary& s) {
    if (s.Min < mn.Y) mn = {s.IMin, s.XMin, s.Min};
    if (s.Max > mx.Y) mx = {s.IMax, s.XMax, s.Max};
  };
  auto finish = [&] {
    // A point found among the points themselves reads its x here, once.
    if (std::isnan(mn.X)) mn.X = FX[mn.I];
    if (std::isnan(mx.X)) mx.X = FX[mx.I];
    AMin = mn;
    AMax = mx;
  };
  // The points before the first and after the last whole block, then the same per level: the
  // entries before the first and after the last whole entry of the next level.
  size_t a = (lo + Branch - 1) / Branch, b = hi / Branch;  // whole blocks [a, b) of level 0
  if (a >= b || FSum.empty()) {
    for (size_t i = lo; i < hi; ++i) point(i);
    finish();
    return;
  }
  for (size_t i = lo; i < a * Branch; ++i) point(i);
  for (size_t i = b * Branch; i < hi; ++i) point(i);
  for (size_t level = 0;; ++level) {
    const auto& entries = FSum[level];
    const size_t a2 = (a + Fan - 1) / Fan, b2 = b / Fan;
    if (level + 1 >= FSum.size() || a2 >= b2) {
      for (size_t j = a; j < b; ++j) summary(entries[j]);
      finish();
      return;
    }
    for (size_t j = a; j < a2 * Fan; ++j) summary(entries[j]);
    for (size_t j = b2 * Fan; j < b; ++j) summary(entries[j]);
    a = a2;
    b = b2;
  }
}

// ---- TKxChartDecimator ----

const QList<QPointF>& TKxChartDecimator::Points(const TKxChartSeriesData& data, const View& view) {
  const size_t n = data.Count();
  int from = 0;
  if (FValid && view == FView && n >= FCount && !FRaw && !FColStart.empty()) {
    if (n == FCount) {
      FLastComputed = 0;
      return FOut;
    }
    // Only the columns from the first added point on change.
    const double x = data.X(FCount);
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
  if (n == 0 || v.Columns <= 0 || !(v.X1 > v.X0)) {
    FOut.clear();
    FColStart.clear();
    FRaw = true;
    return;
  }
  // The visible points with one neighbour outside each end.
  const size_t first = data.LowerBound(v.X0);
  size_t last = data.LowerBound(std::nextafter(v.X1, INFINITY));  // past the visible points
  const size_t lo = first > 0 ? first - 1 : 0;
  const size_t hi = last < n ? last + 1 : n;
  if (hi - lo <= size_t(v.Columns) * 4) {
    FRaw = true;
    FColStart.clear();
    FOut.clear();
    FOut.reserve(qsizetype(hi - lo));
    for (size_t i = lo; i < hi; ++i) FOut.append(QPointF(data.X(i), data.Y(i)));
    FLastComputed = v.Columns;
    return;
  }
  // Many points per column: the columns' limits move to the next block start (an eighth of a
  // column at most for evenly spread points), so a column reads the block keys and the summaries,
  // not the points. Every point still counts in one column and the extremes keep their own x.
  const bool snap = last - first >= size_t(v.Columns) * SnapRows;
  if (FRaw || fromColumn == 0 || FColStart.size() != size_t(v.Columns) || snap != FSnap) {
    FRaw = false;
    FSnap = snap;
    fromColumn = 0;
    FOut.clear();
    FColStart.assign(size_t(v.Columns), 0);
    if (first > 0) FOut.append(QPointF(data.X(first - 1), data.Y(first - 1)));
  }
  if (fromColumn < v.Columns)
    FOut.resize(FColStart[size_t(fromColumn)]);
  else
    FOut.resize(FOut.size() - (FOut.isEmpty() ? 0 : (FOut.back().x() > v.X1 ? 1 : 0)));
  const double width = v.X1 - v.X0;
  size_t rows = 0;  // in the column before: the next one likely holds as many
  auto limit = [&](int c, size_t from) {
    const double x = v.X0 + width * c / v.Columns;
    const size_t i =
        snap ? data.BlockLowerBound(x, from) : data.LowerBoundNear(x, from, from + rows);
    return std::min(i, last);
  };
  size_t begin = fromColumn == 0 ? first : fromColumn < v.Columns ? limit(fromColumn, first) : last;
  for (int c = fromColumn; c < v.Columns; ++c) {
    FColStart[size_t(c)] = int(FOut.size());
    const size_t end = c + 1 == v.Columns ? last : limit(c + 1, begin);
    rows = end - begin;
    if (end > begin) {
      TKxChartSeriesData::Extreme a, b;
      data.RangeExtremes(begin, end, a, b);
      // Both lie in one pixel column: the one nearer to where the line comes from goes first,
      // so the line between columns stays short.
      if (!FOut.isEmpty() && std::abs(FOut.back().y() - b.Y) < std::abs(FOut.back().y() - a.Y))
        std::swap(a, b);
      FOut.append(QPointF(a.X, a.Y));
      if (b.I != a.I) FOut.append(QPointF(b.X, b.Y));
    }
    begin = end;
    ++FLastComputed;
  }
  if (last < n) FOut.append(QPointF(data.X(last), data.Y(last)));
}

// ---- TKxChartColumnSpans ----

void TKxChartColumnSpans::Build(const QList<QPointF>& pts, double left, double width, int columns) {
  FLeft = left;
  FWidth = width > 0 ? width : 1;
  FLo.assign(size_t(std::max(0, columns)), INFINITY);
  FHi.assign(size_t(std::max(0, columns)), -INFINITY);
  if (columns <= 0 || pts.isEmpty()) return;
  auto column = [&](double x) {
    return int(std::clamp(std::floor((x - FLeft) / FWidth), -1.0, double(columns)));
  };
  auto cover = [&](int c, double y0, double y1) {
    if (y0 > y1) std::swap(y0, y1);
    FLo[size_t(c)] = std::min(FLo[size_t(c)], y0);
    FHi[size_t(c)] = std::max(FHi[size_t(c)], y1);
  };
  if (pts.size() == 1) {
    const int c = column(pts[0].x());
    if (c >= 0 && c < columns) cover(c, pts[0].y(), pts[0].y());
    return;
  }
  for (qsizetype i = 1; i < pts.size(); ++i) {
    const QPointF p = pts[i - 1], q = pts[i];
    const int c0 = std::max(0, column(p.x())), c1 = std::min(columns - 1, column(q.x()));
    if (c0 > c1) continue;
    if (!(q.x() > p.x())) {
      cover(c0, p.y(), q.y());
      continue;
    }
    const double slope = (q.y() - p.y()) / (q.x() - p.x());
    // The y where the stroke enters and leaves each column (clipped at the plot's ends).
    for (int c = c0; c <= c1; ++c) {
      const double xl = std::max(p.x(), FLeft + c * FWidth),
                   xr = std::min(q.x(), FLeft + (c + 1) * FWidth);
      cover(c, p.y() + slope * (xl - p.x()), p.y() + slope * (xr - p.x()));
    }
  }
}

// ---- TKxMovingAverage ----

void TKxMovingAverage::Clear() {
  std::vector<double>().swap(FSum);
  std::vector<double>().swap(FComp);
}

void TKxMovingAverage::Add(double y) {
  if (FSum.empty()) {
    FSum.push_back(0);
    FComp.push_back(0);
  }
  // Kahan summation keeps the differences of two prefix sums accurate over long recordings.
  const double s = FSum.back(), c = FComp.back();
  const double t = y - c;
  const double s2 = s + t;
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
  return ((FSum[a] - FSum[b]) - (FComp[a] - FComp[b])) / period;
}
