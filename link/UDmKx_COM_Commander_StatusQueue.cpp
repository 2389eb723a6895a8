// The status messages: at once to the basic module, or queued and delivered 100 ms later.
#include "UDmKx_COM_Commander.h"

#include <QTimer>
#include <utility>

void TDmKx_COM_Commander::FireStatusBarNotify(const QString& Msg, bool bLog) {
  FStatusBarNotify.append(qMakePair(Msg, bLog));
  // Enabling a running timer does not restart it: the first message sets the 100 ms.
  if (!FTimerStatusBar->isActive()) FTimerStatusBar->start();
}

void TDmKx_COM_Commander::DoStatusBarNotify(const QString& Msg, bool bLog) {
  OnDoStatusBarNotify(Msg, bLog);
}

void TDmKx_COM_Commander::TimerStatusBarTimer() {
  FTimerStatusBar->stop();
  // Taken first, so a message queued by a receiver waits for the next run instead of being lost.
  const auto queue = std::exchange(FStatusBarNotify, {});
  for (const auto& [msg, bLog] : queue) DoStatusBarNotify(msg, bLog);
}
