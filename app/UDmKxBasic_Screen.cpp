// The display fonts and the screen's pixels per inch.
#include "UDmKxBasic.h"

#include <QGuiApplication>
#include <QScreen>

#include "KxResources.h"

void KxBase_FontLoad(const QString& name) { KxResources_FontLoad(name); }

void KxBase_FontUnload(const QString& name) { KxResources_FontUnload(name); }

int KxBase_FontLoadedCount(const QString& name) { return KxResources_FontLoadedCount(name); }

namespace {
std::function<int()> gScreenDpiProvider;
}  // namespace

void KxBase_SetScreenDpiProvider(std::function<int()> provider) {
  gScreenDpiProvider = std::move(provider);
}

int KxBase_ScreenDpi() {
  if (gScreenDpiProvider) return gScreenDpiProvider();
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Qt's high-dpi scaling reports a multiple of 96 as the logical dpi and moves the rest of the
  // setting into the device pixel ratio (120 dpi: 96 and 1.25).
  return screen ? qRound(screen->logicalDotsPerInchX() * screen->devicePixelRatio()) : 96;
}
