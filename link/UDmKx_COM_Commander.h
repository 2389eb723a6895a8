#pragma once
// The instrument-link data module: receives the instrument's bytes on the serial reader
// thread, has the decoder worker cut them into lines, decodes each line into the current
// reading and passes it on through OnDataReceived.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

#include "KxAsyncTimeDecoder.h"
#include "KxDateTime.h"
#include "KxEvent.h"
#include "KxRxPort.h"
#include "KxUniqueData.h"

class QTimer;

// Sender, the frame's hexadecimal dump or "<SOT>"/"<EOT>", and the link's current reading
// (valid only during the call).
using TKxDataReceivedEvent = TKxEvent<QObject*, const QString&, const TKxUniqueData&>;
// A status message and whether it is to be logged.
using TKxStatusNotifyEvent = TKxEvent<const QString&, bool>;

class TDmKx_COM_Commander : public QObject {
  Q_OBJECT
 public:
  explicit TDmKx_COM_Commander(QObject* AOwner = nullptr);
  // Ends and joins the decoder worker. The serial port must be closed before (its reader thread
  // calls SerialRxChar).
  ~TDmKx_COM_Commander() override;

  // ---- the reading ----
  TKxUniqueData dData;
  // Resets a reading; iMode and iUnit keep their values.
  void KxUniqueData_Clear(TKxUniqueData& Data);
  TKxDataReceivedEvent OnDataReceived;

  bool IsConnected() const { return FIsConnected; }
  TDateTime DateMeter() const { return FDateMeter; }
  void SetDateMeter(TDateTime Value) { FDateMeter = Value; }

  // ---- the line handler (user-interface thread) ----
  void OmniEventMonitor1TaskMessage(TKxTaskControl* task, const TKxTaskMessage& msg);

  // ---- the decoder worker and the receive path ----
  void Create_AsyncTimerDecoder();
  void Destroy_AsyncTimeDecoder();
  void OmniEventMonitor1TaskTerminated(TKxTaskControl* task);
  // Reader thread: hands one chunk of received bytes to the worker; dropped without a worker.
  void Populate_AsyncTimerDecoder(const QByteArray& strRx);
  // Reader thread: drains the port in reads of at most 256 bytes.
  void SerialRxChar(QObject* Sender);
  // The port SerialRxChar reads from (not owned); nullptr reads nothing.
  void SetRxPort(TKxRxPort* Port) { FRxPort.store(Port); }
  TKxRxPort* RxPort() const { return FRxPort.load(); }
  TKxTaskMonitor* OmniEventMonitor1() const { return FOmniEventMonitor1; }

  // ---- status messages ----
  // Queues a message; the queue goes out 100 ms after the first one.
  void FireStatusBarNotify(const QString& Msg, bool bLog);
  // Hands a message on at once, through OnDoStatusBarNotify.
  void DoStatusBarNotify(const QString& Msg, bool bLog);
  // Where DoStatusBarNotify delivers: bound by the basic data module.
  TKxStatusNotifyEvent OnDoStatusBarNotify;
  // Handler of the 100 ms status timer: delivers the queue in order.
  void TimerStatusBarTimer();

 private:
  friend struct TKxCommanderProbe;  // tests look at the private flags

  bool InvokeDecoder(const char* method, int value);
  void HandleDataLine(QByteArray s);

  // Connection flags; FIsReceiving is shared with the reader thread.
  std::atomic<bool> FIsReceiving{false};
  bool FIsConnected = false;
  bool FIsConnected_Last = false;
  bool FCheckDataReceived = false;
  // The reader thread's "bytes arrived": folded into dData.bConnected on this thread.
  std::atomic<bool> FRxConnected{false};
  TDateTime FDateMeter = KxDate_Null;

  // The worker task; guarded so the reader thread never posts to a task being destroyed.
  std::mutex FDecoderTaskLock;
  std::unique_ptr<TKxTaskControl> FDecoderTask;
  std::atomic<int> FTimerSpeed{80};
  std::atomic<TKxRxPort*> FRxPort{nullptr};
  TKxTaskMonitor* FOmniEventMonitor1;

  QTimer* FTimerStatusBar;
  QList<QPair<QString, bool>> FStatusBarNotify;
};
