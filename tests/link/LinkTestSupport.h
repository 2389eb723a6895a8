#pragma once
// A recorder of OnDataReceived, a scriptable port and a look at the link's flags.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <mutex>
#include <vector>

#include "KxFrameTestSupport.h"
#include "KxRxPort.h"
#include "UDmKx_COM_Commander.h"

struct KxTestEvent {
  QString strData;
  TKxUniqueData Data;
};

// Records every OnDataReceived and every delivered status message.
struct KxTestRecorder {
  std::vector<KxTestEvent> events;
  QList<QPair<QString, bool>> status;
  explicit KxTestRecorder(TDmKx_COM_Commander& link) {
    link.OnDataReceived = [this, &link](QObject* Sender, const QString& strData,
                                        const TKxUniqueData& Data) {
      EXPECT_EQ(Sender, &link);
      events.push_back({strData, Data});
    };
    link.OnDoStatusBarNotify = [this](const QString& Msg, bool bLog) {
      status.append(qMakePair(Msg, bLog));
    };
  }
  QStringList texts() const {
    QStringList l;
    for (const auto& e : events) l << e.strData;
    return l;
  }
};

inline void KxTest_Line(TDmKx_COM_Commander& link, const QByteArray& line) {
  link.OmniEventMonitor1TaskMessage(nullptr, TKxTaskMessage{0, line});
}

// A port whose queue the test fills; records the size of every read.
class KxTestPort : public TKxRxPort {
 public:
  void push(const QByteArray& bytes) {
    std::lock_guard<std::mutex> l(m);
    queue.append(bytes);
  }
  int BufRec() override {
    std::lock_guard<std::mutex> l(m);
    return vanished ? 5 : static_cast<int>(queue.size());
  }
  quint32 ReceiveData(void* Buf, quint32 BufSize) override {
    std::lock_guard<std::mutex> l(m);
    reads.push_back(static_cast<int>(BufSize));
    if (vanished) return 0;
    const auto n = static_cast<quint32>(qMin<qsizetype>(BufSize, queue.size()));
    memcpy(Buf, queue.constData(), n);
    queue.remove(0, n);
    if (queue.isEmpty() && vanishWhenEmpty) vanished = true;
    return n;
  }
  std::vector<int> readSizes() {
    std::lock_guard<std::mutex> l(m);
    return reads;
  }
  bool vanished = false;         // BufRec reports bytes, every read fails
  bool vanishWhenEmpty = false;  // vanishes once the queue has been read
 private:
  std::mutex m;
  QByteArray queue;
  std::vector<int> reads;
};

struct TKxCommanderProbe {
  static bool IsReceiving(TDmKx_COM_Commander& c) { return c.FIsReceiving; }
  static bool IsConnectedLast(TDmKx_COM_Commander& c) { return c.FIsConnected_Last; }
  static bool CheckDataReceived(TDmKx_COM_Commander& c) { return c.FCheckDataReceived; }
  // Milliseconds until the status queue goes out, -1 while its timer is off.
  static int StatusTimerRemaining(TDmKx_COM_Commander& c) {
    return c.FTimerStatusBar->remainingTime();
  }
  static TKxTaskControl* Task(TDmKx_COM_Commander& c) {
    std::lock_guard<std::mutex> l(c.FDecoderTaskLock);
    return c.FDecoderTask.get();
  }
  // The size of the worker's line, read on its own thread after everything queued before.
  static qsizetype WorkerLineSize(TDmKx_COM_Commander& c) {
    TKxTaskControl* t = Task(c);
    if (!t) return -1;
    qsizetype v = -1;
    TKxAsyncTimeDecoder* w = t->Worker();
    QMetaObject::invokeMethod(
        w, [&v, w] { v = w->aiDecodeLine.size(); }, Qt::BlockingQueuedConnection);
    return v;
  }
  // The worker's timer state, read on its own thread after everything queued before.
  static int WorkerTimerState(TDmKx_COM_Commander& c) {
    TKxTaskControl* t = Task(c);
    if (!t) return -1;
    int v = -1;
    TKxAsyncTimeDecoder* w = t->Worker();
    QMetaObject::invokeMethod(
        w, [&v, w] { v = w->iTimerState; }, Qt::BlockingQueuedConnection);
    return v;
  }
};
