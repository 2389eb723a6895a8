// The reader thread: waits for comm events and dispatches them to the port's handlers.
#include <QCoreApplication>

#include "Serial.h"

using namespace KxWin;

namespace {

QThread::Priority qtPriority(TThreadPriority p) {
  switch (p) {
    case tpIdle:
      return QThread::IdlePriority;
    case tpLowest:
      return QThread::LowestPriority;
    case tpLower:
      return QThread::LowPriority;
    case tpHigher:
      return QThread::HighPriority;
    case tpHighest:
      return QThread::HighestPriority;
    case tpTimeCritical:
      return QThread::TimeCriticalPriority;
    default:
      return QThread::NormalPriority;
  }
}

bool stopped(const std::shared_ptr<TSerThreadShared>& sh) {
  std::lock_guard<std::mutex> lock(sh->m);
  return sh->stop;
}

}  // namespace

TSerThread::TSerThread(TSerial* SerComp)
    : Serial(SerComp), FShared(std::make_shared<TSerThreadShared>()) {
  EventMask = SerComp->MasterEventMask;
  FDevice = SerComp->SerHandle();
  // The port knows its thread before the thread runs: a first handler that closes the port
  // must find it to stop it before the device is freed.
  SerComp->SerThread = this;
  start(qtPriority(SerComp->ThreadPriority()));
}

TSerThread::~TSerThread() {
  RequestStop();
  wait();
}

void TSerThread::RequestStop() {
  std::lock_guard<std::mutex> lock(FShared->m);
  FShared->stop = true;
  FShared->cv.notify_all();
}

bool TSerThread::StopRequested() const { return stopped(FShared); }

bool TSerThread::SyncDispatchWaiting() const {
  std::lock_guard<std::mutex> lock(FShared->m);
  return FShared->state == TSerThreadShared::pending;
}

void TSerThread::run() {
  while (!stopped(FShared)) {
    uint32_t events = 0;
    const bool ok = FDevice->WaitCommEvent(events);
    if (stopped(FShared)) break;
    if (!ok) {
      // A dead device is not waited on again: the port manager finds out whether it is gone,
      // and takes it as gone even when a new device already holds its number.
      Serial->FDeviceFailed = true;
      TCOMManager::RequestRescan();
      break;
    }
    Event = events & EventMask;
    if (Event == 0) continue;
    if (Serial->SyncEventHandling())
      synchronize();
    else
      DispatchEvents();
  }
}

void TSerThread::DispatchEvents() { dispatch(Serial, Event, FShared); }

void TSerThread::dispatch(TSerial* serial, uint32_t events,
                          const std::shared_ptr<TSerThreadShared>& sh) {
  if (!serial->EnableEvents()) return;
  // A handler may close or free the port; nothing of it is touched once the stop is set.
  auto fire = [&](uint32_t bit, const TSerEvent& ev) {
    if (!(events & bit) || stopped(sh)) return;
    const TSerEvent::Handler h = ev.Get();
    if (h) h(serial);
  };
  fire(EV_BREAK, serial->OnBreak);
  fire(EV_CTS, serial->OnCts);
  fire(EV_DSR, serial->OnDsr);
  fire(EV_ERR, serial->OnError);
  fire(EV_RING, serial->OnRing);
  fire(EV_RLSD, serial->OnDcd);
  if ((events & EV_RXCHAR) && !stopped(sh)) {
    fire(EV_RXCHAR, serial->OnRxChar);
    if (!stopped(sh)) {
      const TSerEvent::Handler onData = serial->OnData.Get();
      const int size = serial->DataSize();
      if (onData && size > 0 && serial->BufRec() >= size) onData(serial);
    }
  }
  fire(EV_RXFLAG, serial->OnEventChar);
  fire(EV_TXEMPTY, serial->OnTxEmpty);
}

void TSerThread::synchronize() {
  const std::shared_ptr<TSerThreadShared> sh = FShared;
  int generation;
  {
    std::lock_guard<std::mutex> lock(sh->m);
    if (sh->stop) return;
    generation = ++sh->generation;
    sh->state = TSerThreadShared::pending;
  }
  TSerial* serial = Serial;
  const uint32_t events = Event;
  // Queued on the port object: dropped when the port is freed before it runs.
  QMetaObject::invokeMethod(
      serial,
      [sh, serial, events, generation] {
        {
          std::lock_guard<std::mutex> lock(sh->m);
          if (sh->stop || sh->generation != generation || sh->state != TSerThreadShared::pending)
            return;
          sh->state = TSerThreadShared::running;
        }
        dispatch(serial, events, sh);
        std::lock_guard<std::mutex> lock(sh->m);
        if (sh->generation == generation) sh->state = TSerThreadShared::done;
        sh->cv.notify_all();
      },
      Qt::QueuedConnection);
  // A stop while the user-interface thread has not started the dispatch cancels it; a stop
  // while it runs (a handler closing the port) lets this thread go without waiting, so the
  // closing side can join it.
  std::unique_lock<std::mutex> lock(sh->m);
  sh->cv.wait(lock, [&] { return sh->stop || sh->state == TSerThreadShared::done; });
  if (sh->state == TSerThreadShared::pending) sh->state = TSerThreadShared::idle;
}
