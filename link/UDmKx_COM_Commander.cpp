#include "UDmKx_COM_Commander.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>
#include <utility>

#include "KxClock.h"

namespace {
const QByteArray kSOT = QByteArrayLiteral("<SOT>");
const QByteArray kEOT = QByteArrayLiteral("<EOT>");
constexpr int kEotSilenceMs = 1500;
constexpr int kLineSilenceMs = 80;
constexpr int kRxBlock = 256;

// " %02X" for every byte.
QString hexDump(const QByteArray& frame) {
  static const char digits[] = "0123456789ABCDEF";
  QString dump;
  dump.reserve(frame.size() * 3);
  for (char c : frame) {
    const auto b = static_cast<unsigned char>(c);
    dump += QLatin1Char(' ');
    dump += QLatin1Char(digits[b >> 4]);
    dump += QLatin1Char(digits[b & 0x0F]);
  }
  return dump;
}

// "%5.2f" with the user's decimal separator.
QString formatValue(double v) {
  QString s = QString::asprintf("%5.2f", v);
  return s.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

int word(const unsigned char* b, int k) { return b[k] * 256 + b[k + 1]; }

bool frame12Valid(const unsigned char* b) { return b[0] == 0x01 && (b[11] == 0x01 || b[11] == 0x03); }

bool frame13Valid(const unsigned char* b) {
  return b[0] <= 2 && (b[8] == 1 || b[8] == 2) && b[9] >= 1 && b[9] <= 6 && b[12] != 0x00;
}
}  // namespace

TDmKx_COM_Commander::TDmKx_COM_Commander(QObject* AOwner)
    : QObject(AOwner), FOmniEventMonitor1(new TKxTaskMonitor(this)), FTimerStatusBar(new QTimer(this)) {
  setObjectName(QStringLiteral("DmKx_COM_Commander"));
  FOmniEventMonitor1->setObjectName(QStringLiteral("OmniEventMonitor1"));
  FOmniEventMonitor1->OnTaskMessage = [this](TKxTaskControl* task, const TKxTaskMessage& msg) {
    OmniEventMonitor1TaskMessage(task, msg);
  };
  FOmniEventMonitor1->OnTaskTerminated = [this](TKxTaskControl* task) { OmniEventMonitor1TaskTerminated(task); };

  FTimerStatusBar->setInterval(100);
  FTimerStatusBar->setSingleShot(true);
  connect(FTimerStatusBar, &QTimer::timeout, this, &TDmKx_COM_Commander::TimerStatusBarTimer);
}

TDmKx_COM_Commander::~TDmKx_COM_Commander() {
  Destroy_AsyncTimeDecoder();
  FOmniEventMonitor1->OnTaskMessage = nullptr;
  FOmniEventMonitor1->OnTaskTerminated = nullptr;
  FTimerStatusBar->stop();
}

void TDmKx_COM_Commander::KxUniqueData_Clear(TKxUniqueData& Data) {
  const int iMode = Data.iMode;
  const int iUnit = Data.iUnit;
  Data = TKxUniqueData();
  Data.iMode = iMode;
  Data.iUnit = iUnit;
}

// ---- the line handler ----

void TDmKx_COM_Commander::OmniEventMonitor1TaskMessage(TKxTaskControl* task, const TKxTaskMessage& msg) {
  if (FRxConnected.exchange(false)) dData.bConnected = true;
  QByteArray s = msg.MsgData;

  if (s.startsWith(kSOT)) {
    FIsReceiving = true;
    OnDataReceived(this, QStringLiteral("<SOT>"), dData);
    s.remove(0, kSOT.size());
  }

  if (s == kEOT) {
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
  HandleDataLine(std::move(s));
}

void TDmKx_COM_Commander::HandleDataLine(QByteArray s) {
  dData.bDateValid = true;
  dData.bValid = true;
  dData.bConnected = true;
  // Date and time from one reading of the clock, so midnight cannot split them.
  const QDateTime now = KxClock_Now();
  if (FDateMeter != KxDate_Null)
    dData.dtDate = FDateMeter;
  else if (now.date().isValid())
    dData.dtDate = KxDateTime_FromQDate(now.date());
  const QTime t = now.time();
  if (t.isValid()) dData.dtTime = KxTime_Encode(t.hour(), t.minute(), t.second(), 0);

  if (s.size() < 12) {
    // Too short for a frame: it only keeps the connection alive.
    FCheckDataReceived = true;
    FIsConnected = true;
    FIsConnected_Last = true;
    InvokeDecoder("TimerState", kEotSilenceMs);
    return;
  }

  const bool b13 = s.size() >= 13;
  const QByteArray frame = s.left(b13 ? 13 : 12);
  const QString dump = hexDump(frame);
  const auto* b = reinterpret_cast<const unsigned char*>(frame.constData());

  if (b13 ? frame13Valid(b) : frame12Valid(b)) {
    if (b13) {
      dData.iTambMode = b[0];
      dData.dRH = word(b, 2) / 10.0;
      dData.dTamb = word(b, 6) / 10.0;
      dData.iMode = b[8];
      dData.iUnit = b[9];
      dData.dVal = word(b, 10) / 100.0;
    } else {
      dData.dRH = word(b, 1) / 10.0;
      dData.dTamb = word(b, 5) / 10.0;
      dData.iMode = b[7];
      dData.iUnit = b[8];
      dData.dVal = word(b, 9) / 100.0;
    }
    dData.bLive = b13;
    dData.strVal = formatValue(dData.dVal);
    if (dData.iMode == 1 || dData.iMode == 2) {
      dData.dLo = 0;
      dData.dHi = 30;
    }
    if (OnDataReceived) {
      FCheckDataReceived = true;
      FIsConnected = true;
      FIsConnected_Last = true;
      InvokeDecoder("TimerState", kEotSilenceMs);
      OnDataReceived(this, dump, dData);
    }
    return;
  }

  // Rejected: the decoded fields keep the last valid frame's values.
  dData.bValid = false;
  FireStatusBarNotify(QStringLiteral("Err: DecodeRxLine: Frame error %1 - ").arg(b13 ? 13 : 12) +
                          QString::fromLatin1(frame),
                      true);
  if (OnDataReceived) {
    // The reading goes out as sending, so an "<EOT>" must follow when the instrument falls
    // silent; the device check still waits for a decodable line.
    FIsConnected = true;
    FIsConnected_Last = true;
    InvokeDecoder("TimerState", kEotSilenceMs);
  }
  OnDataReceived(this, dump, dData);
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
  InvokeDecoder("TimerState", 0);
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
    if (FDecoderTask && FDecoderTask.get() == task && !FDecoderTask->Running()) ended = std::move(FDecoderTask);
  }
}

bool TDmKx_COM_Commander::InvokeDecoder(const char* method, int value) {
  std::lock_guard<std::mutex> lock(FDecoderTaskLock);
  return FDecoderTask && FDecoderTask->Invoke(method, value);
}

void TDmKx_COM_Commander::Populate_AsyncTimerDecoder(const QByteArray& strRx) {
  // Held across the invocations: the task cannot be destroyed half-way through them.
  std::lock_guard<std::mutex> lock(FDecoderTaskLock);
  if (!FDecoderTask) return;
  if (!FIsReceiving.load()) FDecoderTask->Invoke("AddCharacters", kSOT);
  FDecoderTask->Invoke("TimerState", 0);
  FDecoderTask->Invoke("AddCharacters", strRx);
  FIsReceiving = true;
  FDecoderTask->Invoke("TimerState", FTimerSpeed.load());
}

void TDmKx_COM_Commander::SerialRxChar(QObject* Sender) {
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
    nrCount = port->BufRec();
  }
  if (!strRecBuf.isEmpty()) {
    Populate_AsyncTimerDecoder(strRecBuf);
    FRxConnected = true;
  }
}

// ---- status messages ----

void TDmKx_COM_Commander::FireStatusBarNotify(const QString& Msg, bool bLog) {
  FStatusBarNotify.append(qMakePair(Msg, bLog));
  // Enabling a running timer does not restart it: the first message sets the 100 ms.
  if (!FTimerStatusBar->isActive()) FTimerStatusBar->start();
}

void TDmKx_COM_Commander::DoStatusBarNotify(const QString& Msg, bool bLog) { OnDoStatusBarNotify(Msg, bLog); }

void TDmKx_COM_Commander::TimerStatusBarTimer() {
  FTimerStatusBar->stop();
  // Taken first, so a message queued by a receiver waits for the next run instead of being lost.
  const auto queue = std::exchange(FStatusBarNotify, {});
  for (const auto& [msg, bLog] : queue) DoStatusBarNotify(msg, bLog);
}
