#pragma once
// The program as its executable starts it, for benchmarks that measure what a user meets: module
// start-up code, the port manager on a port tree of its own, the application registry,
// KxGlobal_Initialize (basic module, About window and splash), and the executable's modules and
// windows: the link, the diagram-editor and printing modules, the main window with its docked
// views, and the chart and table windows that stay hidden. The message loop is left to the
// caller's waits (KxBench_WaitIdle); everything is left to the process's end.
#include <QAbstractEventDispatcher>
#include <QApplication>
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
