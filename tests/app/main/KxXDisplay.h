#pragma once
// A virtual X display of a test's own (Xvfb picks a free number), optionally with a window
// manager (Openbox) on it, and what the X tools say about the windows on it.
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <iostream>

#include "KxTestSupport.h"

inline QString KxX_Tool(const char* name) {
  return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The output of an X tool run on the display; its error output goes to the test's.
inline QString KxX_Run(const QString& display, const QString& tool, const QStringList& args,
                       int timeoutMs = 15000) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  p.setProcessEnvironment(env);
  p.start(KxX_Tool(tool.toLatin1().constData()), args);
  p.waitForFinished(timeoutMs);
  const QByteArray err = p.readAllStandardError();
  if (!err.isEmpty()) std::cerr << tool.toStdString() << ": " << err.toStdString();
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The environment of a program the test starts on the display: its own home and nothing of the
// test's own folders or platform.
inline QProcessEnvironment KxX_ProgramEnv(const QString& home, const QString& display,
                                          const QString& scaleFactor) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR",
                        "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"})
    env.remove(v);
  env.insert("DISPLAY", display);
  // Dates as the C locale writes them ("14 Jul 2025"), whatever the machine's language.
  env.insert("LC_ALL", "C.UTF-8");
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.remove("QT_SCALE_FACTOR");
  if (!scaleFactor.isEmpty()) env.insert("QT_SCALE_FACTOR", scaleFactor);
  // Sanitizer reports of the X libraries are not the program's.
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  return env;
}

struct VirtualDisplay {
  QProcess Server;
  QProcess WindowManager;
  QString Name;
  bool Start(const QString& size) {
    if (KxX_Tool("Xvfb").isEmpty()) return false;
    // Xvfb picks a free display number and writes it to the given descriptor (1: stdout).
    // -noreset: by default the server resets when its last client leaves, and a reader started
    // right after the previous one ended could find no display.
    Server.start(KxX_Tool("Xvfb"),
                 {"-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"});
    if (!Server.waitForStarted(10000)) return false;
    if (!KxTest_WaitFor([&] { return Server.canReadLine(); }, 20000)) return false;
    Name = ":" + QString::fromLatin1(Server.readLine()).trimmed();
    if (Name.size() < 2) return false;
    // Ready once a client gets an answer.
    return KxTest_WaitFor(
        [&] {
          QProcess probe;
          QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
          env.insert("DISPLAY", Name);
          probe.setProcessEnvironment(env);
          probe.start(KxX_Tool("xdotool"), {"getdisplaygeometry"});
          return probe.waitForFinished(5000) && probe.exitCode() == 0;
        },
        20000);
  }
  // Openbox on the display, with its own configuration folders below home; ready once it has
  // announced itself on the root window.
  bool StartWindowManager(const QString& home) {
    if (KxX_Tool("openbox").isEmpty()) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", Name);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    // Its configuration and theme are the system's (a test's own data folders hold neither).
    env.insert("XDG_CONFIG_DIRS", "/etc/xdg");
    env.insert("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    WindowManager.setProcessEnvironment(env);
    // Its messages are not read: a full pipe would stop it.
    WindowManager.setStandardOutputFile(QProcess::nullDevice());
    WindowManager.setStandardErrorFile(QProcess::nullDevice());
    WindowManager.start(KxX_Tool("openbox"), {"--sm-disable"});
    if (!WindowManager.waitForStarted(10000)) return false;
    return KxTest_WaitFor(
        [&] {
          return KxX_Run(Name, "xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"})
              .contains("window id");
        },
        20000);
  }
  ~VirtualDisplay() {
    for (QProcess* p : {&WindowManager, &Server}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      p->waitForFinished(5000);
    }
  }
};

// A top-level window as the X server and the window manager have it: the inside (the client
// window) in root coordinates and the frame around it (_NET_FRAME_EXTENTS, none without).
struct TKxXWindow {
  QRect Client;
  QMargins Extents;
  bool Framed = false;  // the window manager has said what its frame is
  QRect Frame() const { return Client.marginsAdded(Extents); }
};

inline TKxXWindow KxX_Window(const QString& display, const QString& id) {
  TKxXWindow w;
  int x = 0, y = 0, width = 0, height = 0;
  for (const QString& line : KxX_Run(display, "xwininfo", {"-id", id}).split('\n')) {
    const QString t = line.trimmed();
    const QString value = t.section(':', 1).trimmed();
    if (t.startsWith("Absolute upper-left X:")) x = value.toInt();
    if (t.startsWith("Absolute upper-left Y:")) y = value.toInt();
    if (t.startsWith("Width:")) width = value.toInt();
    if (t.startsWith("Height:")) height = value.toInt();
  }
  w.Client = QRect(x, y, width, height);
  // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 5": left, right, top, bottom.
  const QString extents = KxX_Run(display, "xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
  const QStringList v = extents.section('=', 1).split(',', Qt::SkipEmptyParts);
  if (extents.contains('=') && v.size() == 4) {
    w.Framed = true;
    w.Extents = QMargins(v[0].toInt(), v[2].toInt(), v[1].toInt(), v[3].toInt());
  }
  return w;
}

// A property of a window as xprop prints it after "=" (empty when it is not set).
inline QString KxX_Property(const QString& display, const QString& id, const QString& property) {
  const QString out = KxX_Run(display, "xprop", {"-id", id, property});
  return out.contains('=') ? out.section('=', 1).trimmed() : QString();
}

// WM_STATE: "Normal" or "Iconic" (minimized); empty when the window manager does not manage it.
inline QString KxX_State(const QString& display, const QString& id) {
  const QString out = KxX_Run(display, "xprop", {"-id", id, "WM_STATE"});
  if (out.contains("Iconic")) return "Iconic";
  if (out.contains("Normal")) return "Normal";
  return QString();
}
