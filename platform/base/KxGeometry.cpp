/*
 * Picks the usable screen area that a window frame belongs to, then clamps the frame's size and
 * place into that area. Both functions work only on the rectangles passed in.
 */
#include "KxGeometry.h"

#include <algorithm>

// Edges are counted in 64 bits, so that no sum of a place and an extent can overflow.

QRect KxGeometry_AreaFor(const QRect& frame, const QList<QRect>& areas) {
  if (areas.isEmpty()) return QRect();
  // The centre uses integer halving, so a frame at x 0 with width 101 has its centre at 50. Areas
  // are half-open, so a centre on an area's right or bottom edge falls outside that area.
  const qint64 cx = qint64(frame.x()) + frame.width() / 2;
  const qint64 cy = qint64(frame.y()) + frame.height() / 2;
  for (const QRect& a : areas)
    if (cx >= a.x() && cx < qint64(a.x()) + a.width() && cy >= a.y() &&
        cy < qint64(a.y()) + a.height())
      return a;
  qint64 bestOverlap = 0;
  QRect best = areas.first();
  for (const QRect& a : areas) {
    const qint64 w = std::min(qint64(frame.x()) + frame.width(), qint64(a.x()) + a.width()) -
                     std::max<qint64>(frame.x(), a.x());
    const qint64 h = std::min(qint64(frame.y()) + frame.height(), qint64(a.y()) + a.height()) -
                     std::max<qint64>(frame.y(), a.y());
    // The strict comparison keeps the earlier area on ties, and when nothing overlaps, best stays
    // the first area.
    if (w > 0 && h > 0 && w * h > bestOverlap) {
      bestOverlap = w * h;
      best = a;
    }
  }
  return best;
}

QRect KxGeometry_FitInto(const QRect& frame, const QSize& minimum, const QRect& area) {
  if (area.isEmpty()) return frame;
  // The minimum wins over the area: a minimum width of 300 in an area 200 wide keeps the width at
  // 300.
  const QSize size = frame.size().boundedTo(area.size()).expandedTo(minimum);
  const auto inside = [](qint64 pos, int extent, int areaPos, int areaExtent) {
    // First pulls the frame back so its far edge fits, then pushes it to the area's start. The
    // second step wins for an oversized frame. Example: x 900 with width 300 in an area from 0 to
    // 1000 gives x 700.
    pos = std::min(pos, qint64(areaPos) + areaExtent - extent);
    return int(std::max<qint64>(pos, areaPos));
  };
  return QRect(inside(frame.x(), size.width(), area.x(), area.width()),
               inside(frame.y(), size.height(), area.y(), area.height()), size.width(),
               size.height());
}
