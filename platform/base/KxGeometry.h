#pragma once
// Window places and sizes fitted into a screen's usable area. Plain rectangles in Qt's logical
// pixels, so that the rules hold whatever the screens and their scaling are.
#include <QList>
#include <QRect>
#include <QSize>

// Of the screens' usable areas (the primary screen's first), the one a window with that frame
// shows on: the one holding the frame's centre, else the one it overlaps most, else the first.
// An empty rectangle when there are no areas.
QRect KxGeometry_AreaFor(const QRect& frame, const QList<QRect>& areas);

// The frame shrunk to the area, never below minimum, and moved inside it. A frame that the area
// cannot hold even at its minimum gets the area's top left corner, so that its caption and its
// top left part stay on the screen. An empty area changes nothing.
QRect KxGeometry_FitInto(const QRect& frame, const QSize& minimum, const QRect& area);
