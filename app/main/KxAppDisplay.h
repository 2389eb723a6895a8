#pragma once
// Whether the program can open a display, asked before the application object exists: without
// one Qt ends the process with an abort and a text about reinstalling.
#include <QString>

// Why none of the windowing platforms Qt would try can open its display (the "-platform" and
// "-display" arguments, QT_QPA_PLATFORM, XDG_SESSION_TYPE, DISPLAY, WAYLAND_DISPLAY); empty when
// one can, or when the platform needs no display (offscreen, minimal, a frame buffer).
QString KxApp_NoDisplayReason(int argc, char** argv);

// Holds back Qt's messages while the application object comes up. When the windowing platform
// fails all the same (a display that refuses the connection), the process ends with one line
// and status 1 instead of Qt's abort; otherwise Release passes the held messages on.
class TKxPlatformStartGuard {
 public:
  TKxPlatformStartGuard();
  ~TKxPlatformStartGuard();
  void Release();

  TKxPlatformStartGuard(const TKxPlatformStartGuard&) = delete;
  TKxPlatformStartGuard& operator=(const TKxPlatformStartGuard&) = delete;

 private:
  bool FActive = false;
};

// The one line the program writes when it cannot open a display.
QString KxApp_NoDisplayLine(const QString& reason);
