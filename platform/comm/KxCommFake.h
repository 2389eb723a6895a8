#pragma once
// A scriptable comm device for tests of what a pseudo-terminal cannot show: the device control
// block and time-outs as set, modem lines, line events, queue counts, failing calls.
#include <QMap>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "KxComm.h"

struct TKxFakeCommState {
  std::mutex m;
  std::condition_variable cv;
  QString name;
  int opens = 0;      // devices made for this port
  bool open = false;  // a device of this port exists
  TKxDCB dcb;
  bool stateSet = false;
  TKxCommTimeouts timeouts;
  bool timeoutsSet = false;
  uint32_t inQueue = 0, outQueue = 0;
  uint32_t mask = 0;
  uint32_t maskGen = 0;
  uint32_t pending = 0;    // events not yet reported
  QByteArray input;        // bytes waiting to be read
  QByteArray written;      // every byte written
  uint32_t outQueued = 0;  // bytes "still in the output queue" (tests drain it)
  uint32_t modemStatus = 0;
  bool breakOn = false;
  QList<uint32_t> purges;
  QStringList calls;           // names of the calls, in order
  QMap<QString, int> failing;  // call name -> error it fails with, until removed
  bool gone = false;           // unplugged: every call fails with ENODEV
  bool cancelled = false;
  int waiters = 0;  // threads inside WaitCommEvent

  // Test side (all lock the state).
  void PushInput(const QByteArray& bytes);  // raises EV_RXCHAR (EV_RXFLAG for EvtChar)
  void Raise(uint32_t events);
  void Unplug();
  void Fail(const QString& call, int err);
  QStringList Calls();
  bool WaitForWaiter(int timeoutMs);  // true once a thread waits for events
};

// Installs an opener that makes fake devices while it lives. Ports are names ("COM3",
// "\\.\COM12"); the state of a name is made on first use.
class TKxFakeCommPorts {
 public:
  TKxFakeCommPorts();
  ~TKxFakeCommPorts();
  std::shared_ptr<TKxFakeCommState> State(const QString& name);
  // Opening this name fails with err (0: opens again).
  void FailOpen(const QString& name, int err);
  QStringList OpenedNames() const;

 private:
  std::unique_ptr<CommDevice> open(const QString& name);
  mutable std::mutex FMutex;
  QMap<QString, std::shared_ptr<TKxFakeCommState>> FStates;
  QMap<QString, int> FOpenErrors;
  QStringList FOpened;
};
