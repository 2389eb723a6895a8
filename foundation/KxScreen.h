#pragma once
// Screen facts, replaceable by tests: the sizes the INI file name depends on, and the screens'
// usable areas that windows are fitted into.
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

struct TKxScreenSizes {
  QSize Screen;   // the primary screen
  QSize Desktop;  // the whole desktop over all screens
};

// In physical pixels. Without a GUI application (or without a screen) both sizes are 0x0.
TKxScreenSizes KxScreen_Sizes();
// Replaces the provider; an empty function restores the real screens.
void KxScreen_SetProvider(std::function<TKxScreenSizes()> provider);

// The screens' usable areas (without panels and docks) in Qt's logical pixels, so that a scale
// factor (QT_SCALE_FACTOR) is counted; the primary screen's first. Empty without a GUI
// application.
QList<QRect> KxScreen_AvailableAreas();
// Replaces the areas' provider; an empty function restores the real screens.
void KxScreen_SetAreaProvider(std::function<QList<QRect>()> provider);

// The frame the window manager puts around the top-level window (title bar and borders), in Qt's
// logical pixels: as the window system reports it once the window is framed; before that, on
// X11, as the window manager answers when asked, none without a window manager, and a fixed
// estimate where it does not answer. None for a frameless window and off X11 where the window
// system does not know it yet.
QMargins KxScreen_FrameMargins(const QWidget* window);
// Replaces the frame margins of every window (tests); an empty function restores the window
// system's.
void KxScreen_SetFrameProvider(std::function<QMargins(const QWidget*)> provider);
// The window's frame: where the window system has framed it, as it reports it; before that, its
// frame's place as it was put (KxScreen_MoveFrame) and its size with the frame margins.
QRect KxScreen_FrameGeometry(const QWidget* window);
// Puts the frame's top left corner (the title bar's) at the place, before the window is framed
// as well as after: a top-level window's place is always its frame's.
void KxScreen_MoveFrame(QWidget* window, const QPoint& place);

// The usable area of the screen the top-level window will show on: where it was placed, else
// (not placed yet) that of the window it belongs to, else the primary screen's.
QRect KxScreen_WindowArea(const QWidget* window);
// The largest client size of the window that its area holds (the frame, when known, counted).
QSize KxScreen_WindowRoom(const QWidget* window);
// The window's minimum size as its layouts give it now: a minimum changed inside reaches the
// enclosing layouts' cached hints only when they next run, so every hint is computed afresh.
QSize KxScreen_MinimumSize(QWidget* window);
// Fits a top-level window with its frame into its area before it shows: shrinks it, never below
// its minimum size (its layout's, made current first), and moves it inside when it was placed
// (an unplaced window is placed by the window system). True when its size or place changed.
bool KxScreen_FitWindow(QWidget* window);
