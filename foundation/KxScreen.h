#pragma once
// Screen facts, replaceable by tests: the sizes the INI file name depends on, and the screens'
// usable areas that windows are fitted into.
#include <QList>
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

// The usable area of the screen the top-level window will show on: where it was placed, else
// (not placed yet) that of the window it belongs to, else the primary screen's.
QRect KxScreen_WindowArea(const QWidget* window);
// The largest client size of the window that its area holds (the frame, when known, counted).
QSize KxScreen_WindowRoom(const QWidget* window);
// The window's minimum size as its layouts give it now: a minimum changed inside reaches the
// enclosing layouts' cached hints only when they next run, so every hint is computed afresh.
QSize KxScreen_MinimumSize(QWidget* window);
// Fits a top-level window into its area before it shows: shrinks it, never below its minimum
// size (its layout's, made current first), and moves it inside when it was placed (an unplaced
// window is placed by the window system). True when its size or place changed.
bool KxScreen_FitWindow(QWidget* window);
