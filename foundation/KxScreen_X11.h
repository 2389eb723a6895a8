#pragma once
// What the X11 window manager says about a window's frame.
#include <QMargins>
#include <QtGlobal>
#include <optional>

// The frame the window manager puts around the X window (left, top, right, bottom), in the
// screen's pixels, also before the window is mapped: asked of the window manager
// (_NET_REQUEST_FRAME_EXTENTS), whose answer is awaited a short while. None without a window
// manager; nothing when one runs that does not answer, or off X11.
std::optional<QMargins> KxScreen_X11FrameExtents(quint64 window);
