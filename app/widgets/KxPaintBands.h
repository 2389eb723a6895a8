#pragma once
// Painting in bands: Qt's raster engine hands a fill taller than about a hundred pixel rows to a
// pool of threads, which costs several times what the fill itself does. A widget that paints tall
// areas often (for every reading) paints them in bands of fewer rows, pixel for pixel the same.
#include <QBrush>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <algorithm>

constexpr int KxPaint_BandRows = 64;

// Runs ADraw once per band of ARect, the painter clipped to the band.
template <class F>
void KxPaint_InBands(QPainter& APainter, const QRect& ARect, F&& ADraw) {
  for (int y = ARect.top(); y <= ARect.bottom(); y += KxPaint_BandRows) {
    APainter.save();
    APainter.setClipRect(
        QRect(ARect.left(), y, ARect.width(), std::min(KxPaint_BandRows, ARect.bottom() + 1 - y)),
        Qt::IntersectClip);
    ADraw();
    APainter.restore();
  }
}

// Fills the region with the brush, band by band.
inline void KxPaint_FillInBands(QPainter& APainter, const QRegion& ARegion, const QBrush& ABrush) {
  for (const QRect& r : ARegion)
    for (int y = r.top(); y <= r.bottom(); y += KxPaint_BandRows)
      APainter.fillRect(
          QRect(r.left(), y, r.width(), std::min(KxPaint_BandRows, r.bottom() + 1 - y)), ABrush);
}
