#pragma once
// The program as its executable starts it, for benchmarks that measure what a user meets: module
// start-up code, the port manager on a port tree of its own, the application registry,
// KxGlobal_Initialize (basic module, About window and splash), and the executable's modules and
// windows: the link, the diagram-editor and printing modules, the main window with its docked
// views, and the chart and table windows that stay hidden. The message loop is left to the
// caller's waits (KxBench_WaitIdle); everything is left to the process's end.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QString>
#include <ctime>

#include "KxAppRegistry.h"
#include "KxDBChart.h"
#include "KxGlobalInfo.h"
#include "KxPortResolver.h"
#include "Serial.h"
#include "UDmKxBasic.h"
#include "UDmKxProjectInfo.h"
#include "UDxChart.h"
#include "UFrmVqr_Main.h"

// Before the application object: the offscreen platform with a screen of 1920 x 1080 at 96 dpi
// (the platform's own screen is 800 x 800), described in a file in ADir.
inline void KxBench_OffscreenScreen(const QString& ADir) {
  const QString config = ADir + QStringLiteral("/screen.json");
  QFile f(config);
  if (f.open(QIODevice::WriteOnly))
    f.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
                "logicalDpi": 96, "logicalBaseDpi": 96}]})");
  f.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
}

// After KxSys_Helper_Initialization and the application object, with HOME at AHome; the dialog
// service is the caller's.
inline void KxBench_StartProgram(const QString& AHome) {
  UDmKxProjectInfo_Initialization();
  KxPortResolver_SetFolders(KxPortResolver_TreeUnder(AHome));
  Serial_Initialization();
  auto* registry = new TKxAppRegistry;
  KxAppRegistry = registry;
  // The skin file is named after the executable: the reader's, beside this program.
  TKxGlobalInfo::strSkinFileName =
      QCoreApplication::applicationDirPath() + QStringLiteral("/ZpxReader.skin");
  // The splash screen's wait would only add a constant.
  KxBase_SetSplashWaitMs(0);
  KxGlobal_Initialize();
  KxMain_CreateModulesAndWindows(*registry);
}

// Until nothing is left to do: no event handled by a pass, and the chart has nothing pending.
inline void KxBench_WaitIdle() {
  QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
  for (int quiet = 0; quiet < 2;) {
    QCoreApplication::sendPostedEvents();
    const bool busy = d->processEvents(QEventLoop::AllEvents);
    const bool chartBusy = FrmDxChart && FrmDxChart->DBChart()->UpdatePending();
    quiet = busy || chartBusy ? 0 : quiet + 1;
  }
}

// A key pressed and released in a widget, as the user types it.
inline void KxBench_Key(QWidget* ATarget, int AKey,
                        Qt::KeyboardModifiers AModifiers = Qt::NoModifier,
                        const QString& AText = QString()) {
  QKeyEvent press(QEvent::KeyPress, AKey, AModifiers, AText);
  QApplication::sendEvent(ATarget, &press);
  QKeyEvent release(QEvent::KeyRelease, AKey, AModifiers, AText);
  QApplication::sendEvent(ATarget, &release);
}

// The process's CPU time, in seconds.
inline double KxBench_CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
