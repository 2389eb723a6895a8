// The line handler, the decoder worker and the receive path: bytes from the reader thread to the
// worker, lines from the worker to the current reading and OnDataReceived.
#include "UDmKx_COM_Commander.h"

#include <QDateTime>
#include <utility>

#include "KxClock.h"
#include "KxFrameDecoder.h"
#include "KxGuard.h"
#include "KxSys_Helper.h"

namespace {
const QByteArray kSOT = QByteArrayLiteral("<SOT>");
const QByteArray kEOT = QByteArrayLiteral("<EOT>");
constexpr int kEotSilenceMs = 1500;
constexpr int kLineSilenceMs = 80;
constexpr int kRxBlock = 256;
// A sender that outpaces the reader never lets the drain end: what it has read goes to the
// worker in parts of this size instead of piling up here.
constexpr qsizetype kRxPost = 16384;
}  // namespace

// ---- the line handler ----

void TDmKx_COM_Commander::OmniEventMonitor1TaskMessage(TKxTaskControl* task,
                                                       const TKxTaskMessage& msg) {
  if (FRxConnected.exchange(false)) dData.bConnected = true;
  QByteArray s = msg.MsgData;

  if (s.startsWith(kSOT)) {
    FIsReceiving = true;
    OnDataReceived(this, QStringLiteral("<SOT>"), dData);
    s.remove(0, kSOT.size());
  }

  if (s == kEOT) {
    FLineFragment.clear();
    FIsConnected = false;
    FIsReceiving = false;
    if (FIsConnected_Last != FIsConnected) {
      FIsConnected_Last = false;
      if (OnDataReceived) {
        dData.bLive = false;
        dData.bConnected = false;
        OnDataReceived(this, QStringLiteral("<EOT>"), dData);
      }
    }
    return;
  }
  HandleDataLine(std::move(s), msg.Received);
}

void TDmKx_COM_Commander::HandleDataLine(QByteArray s, const QDateTime& Received) {
  dData.bDateValid = true;
  dData.bValid = true;
  dData.bConnected = true;
  // The time the worker received the line, not the time this thread got to it: lines that wait
  // here while the user interface is busy keep their own times. Date and time from that one
  // reading of the clock, so midnight cannot split them.
  const QDateTime now = Received.isValid() ? Received : KxClock_Now();
  if (FDateMeter != KxDate_Null)
    dData.dtDate = FDateMeter;
  else if (now.date().isValid())
    dData.dtDate = KxDateTime_FromQDate(now.date());
  const QTime t = now.time();
  if (t.isValid()) dData.dtTime = KxTime_Encode(t.hour(), t.minute(), t.second(), 0);

  // The last line may have been the start of a frame whose rest was held up (the program stood
  // still while it arrived): then this line begins with that rest, and together they are whole
  // frames.
  const QByteArray fragment = std::exchange(FLineFragment, QByteArray());
  QList<TKxFrame> frames;
  if (!fragment.isEmpty()) frames = KxFrame_CutRun(fragment + s);
  if (frames.isEmpty() && s.size() < 12) {
    // Too short for a frame: it only keeps the connection alive.
    FLineFragment = s;
    FCheckDataReceived = true;
    FIsConnected = true;
    FIsConnected_Last = true;
    InvokeDecoder(&TKxAsyncTimeDecoder::ArmEndOfSending, kEotSilenceMs);
    return;
  }
  // Bytes that piled up while the program stood still arrive as one line of several frames:
  // each is checked and passed on by itself, all with the line's time. After the start of a
  // frame that this line does not complete, a long line may begin inside a frame: its frames
  // cannot be told.
  if (frames.isEmpty() && !fragment.isEmpty() && s.size() > 14) frames << KxFrame_NoRun(s);
  if (frames.isEmpty()) frames = KxFrame_DecodeLine(s);
  for (const TKxFrame& frame : frames) HandleFrame(frame);
}

void TDmKx_COM_Commander::HandleFrame(const TKxFrame& frame) {
  dData.bValid = true;
  if (frame.Valid) {
    KxFrame_Apply(frame, dData);
    if (OnDataReceived) {
      FCheckDataReceived = true;
      FIsConnected = true;
      FIsConnected_Last = true;
      InvokeDecoder(&TKxAsyncTimeDecoder::ArmEndOfSending, kEotSilenceMs);
      OnDataReceived(this, frame.Dump, dData);
    }
    return;
  }

  // Rejected: the decoded fields keep the last valid frame's values.
  dData.bValid = false;
  FireStatusBarNotify(QStringLiteral("Err: DecodeRxLine: Frame error %1 - ").arg(frame.Length) +
                          QString::fromLatin1(frame.Bytes),
                      true);
  if (OnDataReceived) {
    // The reading goes out as sending, so an "<EOT>" must follow when the instrument falls
    // silent; the device check still waits for a decodable line.
    FIsConnected = true;
    FIsConnected_Last = true;
    InvokeDecoder(&TKxAsyncTimeDecoder::ArmEndOfSending, kEotSilenceMs);
  }
  OnDataReceived(this, frame.Dump, dData);
}

// ---- the decoder worker and the receive path ----

void TDmKx_COM_Commander::Create_AsyncTimerDecoder() {
  Destroy_AsyncTimeDecoder();  // a second call starts afresh rather than leaking a thread
  auto* worker = new TKxAsyncTimeDecoder;
  FTimerSpeed = kLineSilenceMs;
  FIsReceiving = false;
  auto task = std::make_unique<TKxTaskControl>(worker, QStringLiteral("TKxAsyncTimeDecoder"));
  FOmniEventMonitor1->Monitor(task.get());
  task->SetParameter(QStringLiteral("Delay"), kLineSilenceMs);
  task->SetParameter(QStringLiteral("Message"), QString());
  task->Run();
  {
    std::lock_guard<std::mutex> lock(FDecoderTaskLock);
    FDecoderTask = std::move(task);
  }
  InvokeDecoder(&TKxAsyncTimeDecoder::TimerState, 0);
}

void TDmKx_COM_Commander::Destroy_AsyncTimeDecoder() {
  std::unique_ptr<TKxTaskControl> task;
  {
    std::lock_guard<std::mutex> lock(FDecoderTaskLock);
    task = std::move(FDecoderTask);
  }
  // No one can reach the task any more; end its thread and wait for it.
  if (task) task->Terminate();
}

void TDmKx_COM_Commander::OmniEventMonitor1TaskTerminated(TKxTaskControl* task) {
  std::unique_ptr<TKxTaskControl> ended;
  {
    std::lock_guard<std::mutex> lock(FDecoderTaskLock);
    if (FDecoderTask && FDecoderTask.get() == task && !FDecoderTask->Running())
      ended = std::move(FDecoderTask);
  }
}

bool TDmKx_COM_Commander::InvokeDecoder(void (TKxAsyncTimeDecoder::*Method)(int), int Value) {
  std::lock_guard<std::mutex> lock(FDecoderTaskLock);
  return FDecoderTask && FDecoderTask->Invoke(Method, Value);
}

void TDmKx_COM_Commander::Populate_AsyncTimerDecoder(const QByteArray& strRx) {
  const auto arrived = std::chrono::steady_clock::now();
  // Held across the invocations: the task cannot be destroyed half-way through them.
  std::lock_guard<std::mutex> lock(FDecoderTaskLock);
  if (!FDecoderTask) return;
  if (!FIsReceiving.load()) FDecoderTask->Invoke(&TKxAsyncTimeDecoder::AddStartOfSending, kSOT);
  FDecoderTask->Invoke(&TKxAsyncTimeDecoder::TimerState, 0);
  FDecoderTask->Invoke(&TKxAsyncTimeDecoder::AddChunk, TKxRxChunk{strRx, arrived});
  FIsReceiving = true;
  FDecoderTask->Invoke(&TKxAsyncTimeDecoder::TimerState, FTimerSpeed.load());
}

void TDmKx_COM_Commander::SerialRxChar(QObject* Sender) {
  Q_UNUSED(Sender);
  // The reader thread has no event loop of its own to report to, and no dialog may show off the
  // user-interface thread: the error is handed to this module's thread as a logged status text.
  try {
    DrainRxPort();
  } catch (...) {
    const QString msg =
        QStringLiteral("Err: SerialRxChar: ") + KxGuard_Message(std::current_exception());
    QMetaObject::invokeMethod(
        this,
        [this, msg] {
          if (KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Add(this, QString(), msg);
          FireStatusBarNotify(msg, true);
        },
        Qt::QueuedConnection);
  }
}

void TDmKx_COM_Commander::DrainRxPort() {
  TKxRxPort* port = FRxPort.load();
  if (!port) return;
  int nrCount = port->BufRec();
  if (nrCount <= 0) return;
  QByteArray strRecBuf;
  char buf[kRxBlock];
  while (nrCount > 0) {
    const auto want = static_cast<quint32>(qMin(nrCount, kRxBlock));
    const quint32 got = port->ReceiveData(buf, want);
    // A failed or empty read ends the drain even while BufRec still reports bytes: a vanished
    // device must not keep this thread spinning.
    if (got == 0 || got > want) break;
    strRecBuf.append(buf, static_cast<qsizetype>(got));
    if (strRecBuf.size() >= kRxPost) {
      Populate_AsyncTimerDecoder(strRecBuf);
      FRxConnected = true;
      strRecBuf.clear();
    }
    nrCount = port->BufRec();
  }
  if (!strRecBuf.isEmpty()) {
    Populate_AsyncTimerDecoder(strRecBuf);
    FRxConnected = true;
  }
}
