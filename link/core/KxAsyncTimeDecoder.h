#pragma once
// The decoder worker and the small task framework it runs in: a worker object on its own
// thread, invoked by method name through its queue, that sends messages back to its owner;
// a task control that owns the thread; a monitor that delivers the task's messages on the
// owner's thread.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariant>
#include <memory>
#include <type_traits>
#include <utility>

#include <chrono>
#include <optional>

#include "KxEvent.h"

class QTimer;

// Received text with the moment the reader thread took it from the port (steady clock).
struct TKxRxChunk {
  QByteArray Text;
  std::chrono::steady_clock::time_point Arrived;
};

// Collects received text into a line and sends it to its owner after a silence.
class TKxAsyncTimeDecoder : public QObject {
  Q_OBJECT
 public:
  explicit TKxAsyncTimeDecoder(QObject* parent = nullptr);
  ~TKxAsyncTimeDecoder() override;

  // The most a line keeps: a sender that never falls silent would otherwise grow it without end.
  // Only its start is decoded, so the bytes beyond are dropped.
  static constexpr qsizetype kMaxLineBytes = 4096;

  // Task start: "Message" is the initial line; no timer runs, whatever "Delay" holds.
  void Initialize(const QVariantHash& params);

  void AddCharacters(const QByteArray& text);
  // The marker of a new burst after the end of sending: it leads a line of its own. A line still
  // being collected (bytes that came after the end of sending went out, before the reader saw
  // it) is sent first, so that a marker never stands inside a line.
  void AddStartOfSending(const QByteArray& marker);
  // AddCharacters for bytes read at Arrived: the next "TimerState" counts its time from then,
  // so the silence is measured from the last byte, not from when this thread got to it. When
  // the line's silence had passed before these bytes arrived (this thread was too late for its
  // timer), the line is sent first, so two frames never join into one.
  void AddChunk(const TKxRxChunk& chunk);
  // n equal to the current state: nothing. n > 0: (re)starts the repeating timer with n ms,
  // counted from the arrival of a chunk added since the last call, else from now. n <= 0: stops
  // it.
  void TimerState(int n);
  // The line handler's re-arm after a decoded line: TimerState(n), unless the next line is
  // already being collected, whose own silence timer must not be replaced by the longer one
  // (a late handler would otherwise join that line with the following frames).
  void ArmEndOfSending(int n);
  // Timer 1: stops the timer, sends the line (or "<EOT>" when it is empty) with the time it was
  // closed, and empties it.
  void DecodeRxLine();

  // Stops the timer; called on the worker's thread when the task ends.
  void StopTimer();

  // Worker-thread state.
  QByteArray aiDecodeLine;
  int iTimerState = 0;

 signals:
  // To the owner: message 0 carries a line or "<EOT>", and the time the line was received
  // (taken here, so that a busy owner still stamps each reading with its own time).
  void Message(int MsgID, const QByteArray& MsgData, const QDateTime& Received);

 private:
  // Sends the line (or "<EOT>") stamped with the time its silence ended, and empties it.
  void sendLine();

  QTimer* FTimer1;
  std::optional<std::chrono::steady_clock::time_point> FChunkArrived;
  // The arrival of the line's last bytes and the silence armed after them: the line was
  // complete at their sum.
  std::optional<std::chrono::steady_clock::time_point> FLineLastArrived;
  int FLineSilenceMs = 0;
};

struct TKxTaskMessage {
  TKxTaskMessage(int AMsgID = 0, QByteArray AMsgData = {}, QDateTime AReceived = {})
      : MsgID(AMsgID), MsgData(std::move(AMsgData)), Received(std::move(AReceived)) {}
  int MsgID;
  QByteArray MsgData;
  // When the worker closed the line (the program's clock); invalid: not known, now.
  QDateTime Received;
};

// Runs one worker in a thread of its own and owns both.
class TKxTaskControl {
 public:
  // Takes the worker, which must have no parent.
  TKxTaskControl(TKxAsyncTimeDecoder* worker, const QString& name);
  ~TKxTaskControl();  // terminates and waits
  TKxTaskControl(const TKxTaskControl&) = delete;
  TKxTaskControl& operator=(const TKxTaskControl&) = delete;

  const QString& Name() const { return FName; }
  void SetParameter(const QString& name, const QVariant& value);
  void Run();
  // Queues a call of one of the worker's methods with its value; false when the task is not
  // running.
  template <class Arg, class V>
  bool Invoke(void (TKxAsyncTimeDecoder::*Method)(Arg), V&& Value) {
    if (!Running()) return false;
    TKxAsyncTimeDecoder* w = FWorker.get();
    return QMetaObject::invokeMethod(
        w, [w, Method, v = std::decay_t<Arg>(std::forward<V>(Value))] { (w->*Method)(v); },
        Qt::QueuedConnection);
  }
  // Ends the thread and waits for it; pending invocations are dropped.
  void Terminate();
  bool Running() const;

  TKxAsyncTimeDecoder* Worker() const { return FWorker.get(); }
  QThread* Thread() { return &FThread; }

 private:
  friend class TKxTaskMonitor;
  QString FName;
  QVariantHash FParams;
  QThread FThread;
  std::unique_ptr<TKxAsyncTimeDecoder> FWorker;
  bool FStarted = false;
  QMetaObject::Connection FTerminatedLink;
};

// Delivers a task's messages and its end on the thread the monitor lives in, one at a time, in
// the order sent. An exception from a handler ends up in an error box, never in the event loop.
class TKxTaskMonitor : public QObject {
  Q_OBJECT
 public:
  explicit TKxTaskMonitor(QObject* parent = nullptr);

  void Monitor(TKxTaskControl* task);

  TKxEvent<TKxTaskControl*, const TKxTaskMessage&> OnTaskMessage;
  // Raised when a task's thread ended by itself (not through Terminate).
  TKxEvent<TKxTaskControl*> OnTaskTerminated;
};
