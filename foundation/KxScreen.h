#pragma once
// The screen sizes the INI file name depends on, in physical pixels. Tests replace the provider.
#include <QSize>
#include <functional>

struct TKxScreenSizes {
  QSize Screen;   // the primary screen
  QSize Desktop;  // the whole desktop over all screens
};

// Without a GUI application (or without a screen) both sizes are 0x0.
TKxScreenSizes KxScreen_Sizes();
// Replaces the provider; an empty function restores the real screens.
void KxScreen_SetProvider(std::function<TKxScreenSizes()> provider);
