#include "KxAsyncTimeDecoder.h"

#include <QTimer>
#include <algorithm>
#include <exception>

#include "KxClock.h"
#include "KxGuard.h"

namespace {
const QByteArray kEOT = QByteArrayLiteral("<EOT>");

void appendBounded(QByteArray& line, const QByteArray& text) {
  const qsizetype room = TKxAsyncTimeDecoder::kMaxLineBytes - line.size();
  if (room > 0) line.append(text.constData(), qMin(room, text.size()));
}

}  // namespace

// ---- TKxAsyncTimeDecoder ----

TKxAsyncTimeDecoder::TKxAsyncTimeDecoder(QObject* parent)
    : QObject(parent), FTimer1(new QTimer(this)) {
  // A coarse timer may fire several milliseconds late, which would stretch the 80 ms silence.
  FTimer1->setTimerType(Qt::PreciseTimer);
  FTimer1->setSingleShot(false);
  connect(FTimer1, &QTimer::timeout, this, &TKxAsyncTimeDecoder::DecodeRxLine);
}

TKxAsyncTimeDecoder::~TKxAsyncTimeDecoder() = default;

void TKxAsyncTimeDecoder::Initialize(const QVariantHash& params) {
  aiDecodeLine = params.value(QStringLiteral("Message")).toString().toLatin1();
  iTimerState = 0;
}

void TKxAsyncTimeDecoder::AddCharacters(const QByteArray& text) {
  appendBounded(aiDecodeLine, text);
}

void TKxAsyncTimeDecoder::AddStartOfSending(const QByteArray& marker) {
  if (!aiDecodeLine.isEmpty()) {
    TimerState(0);
    sendLine();
  }
  appendBounded(aiDecodeLine, marker);
}

void TKxAsyncTimeDecoder::AddChunk(const TKxRxChunk& chunk) {
  if (!aiDecodeLine.isEmpty() && FLineLastArrived && FLineSilenceMs > 0 &&
      chunk.Arrived - *FLineLastArrived >= std::chrono::milliseconds(FLineSilenceMs))
    sendLine();
  appendBounded(aiDecodeLine, chunk.Text);
  FChunkArrived = chunk.Arrived;
  FLineLastArrived = chunk.Arrived;
  FLineSilenceMs = 0;
}

void TKxAsyncTimeDecoder::TimerState(int n) {
  const auto arrived = FChunkArrived;
  FChunkArrived.reset();
  if (arrived && n > 0) FLineSilenceMs = n;
  if (n == iTimerState) return;
  iTimerState = n;
  if (n <= 0) {
    FTimer1->stop();
    return;
  }
  // The time this thread took to get to the chunk is part of the silence already (never
  // less than nothing, never more than n); rounded up so the line never closes early.
  std::chrono::nanoseconds remaining = std::chrono::milliseconds(n);
  if (arrived)
    remaining = std::clamp<std::chrono::nanoseconds>(
        remaining - (std::chrono::steady_clock::now() - *arrived), std::chrono::nanoseconds(0),
        remaining);
  FTimer1->start(std::chrono::ceil<std::chrono::milliseconds>(remaining));
}

void TKxAsyncTimeDecoder::ArmEndOfSending(int n) {
  if (!aiDecodeLine.isEmpty() && iTimerState > 0) return;
  TimerState(n);
}

void TKxAsyncTimeDecoder::DecodeRxLine() {
  TimerState(0);
  sendLine();
}

void TKxAsyncTimeDecoder::sendLine() {
  QDateTime received = KxClock_Now();
  if (!aiDecodeLine.isEmpty() && FLineLastArrived && FLineSilenceMs > 0) {
    // A thread that got here late still stamps the line with the end of its silence.
    const auto late = std::chrono::steady_clock::now() -
                      (*FLineLastArrived + std::chrono::milliseconds(FLineSilenceMs));
    if (late > std::chrono::milliseconds(0))
      received =
          received.addMSecs(-std::chrono::duration_cast<std::chrono::milliseconds>(late).count());
  }
  const QByteArray line = aiDecodeLine.isEmpty() ? kEOT : aiDecodeLine;
  aiDecodeLine.clear();
  FLineLastArrived.reset();
  FLineSilenceMs = 0;
  emit Message(0, line, received);
}

void TKxAsyncTimeDecoder::StopTimer() { FTimer1->stop(); }

// ---- TKxTaskControl ----

TKxTaskControl::TKxTaskControl(TKxAsyncTimeDecoder* worker, const QString& name)
    : FName(name), FWorker(worker) {
  FThread.setObjectName(name);
  FWorker->moveToThread(&FThread);
  // The timer belongs to the worker's thread and must be stopped there.
  TKxAsyncTimeDecoder* w = FWorker.get();
  QObject::connect(
      &FThread, &QThread::finished, w, [w] { w->StopTimer(); }, Qt::DirectConnection);
}

TKxTaskControl::~TKxTaskControl() {
  Terminate();
  // The thread has ended; the worker and its posted events go with it.
  FWorker.reset();
}

void TKxTaskControl::SetParameter(const QString& name, const QVariant& value) {
  FParams.insert(name, value);
}

void TKxTaskControl::Run() {
  if (FStarted) return;
  FStarted = true;
  TKxAsyncTimeDecoder* w = FWorker.get();
  // Posted before anything else, so the worker is initialized before its first invocation.
  QMetaObject::invokeMethod(
      w, [w, params = FParams] { w->Initialize(params); }, Qt::QueuedConnection);
  FThread.start();
}

bool TKxTaskControl::Running() const { return FStarted && !FThread.isFinished(); }

void TKxTaskControl::Terminate() {
  // An ordered end is not reported as the task ending by itself.
  QObject::disconnect(FTerminatedLink);
  FThread.quit();
  FThread.wait();
}

// ---- TKxTaskMonitor ----

TKxTaskMonitor::TKxTaskMonitor(QObject* parent) : QObject(parent) {}

void TKxTaskMonitor::Monitor(TKxTaskControl* task) {
  connect(
      task->Worker(), &TKxAsyncTimeDecoder::Message, this,
      [this, task](int MsgID, const QByteArray& MsgData, const QDateTime& Received) {
        KxGuard(QStringLiteral("OmniEventMonitor1TaskMessage"), [&] {
          OnTaskMessage(task, TKxTaskMessage{MsgID, MsgData, Received});
        });
      },
      Qt::QueuedConnection);
  // The task pointer is only compared by the handler: the task may be gone by then.
  task->FTerminatedLink = connect(
      task->Thread(), &QThread::finished, this,
      [this, task] {
        KxGuard(QStringLiteral("OmniEventMonitor1TaskTerminated"), [&] { OnTaskTerminated(task); });
      },
      Qt::QueuedConnection);
}
