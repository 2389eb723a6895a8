#pragma once
// Frames, a recorder of OnDataReceived, a scriptable port and a look at the link's flags.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <mutex>
#include <vector>

#include "KxRxPort.h"
#include "UDmKx_COM_Commander.h"

inline QByteArray KxTest_Bytes(std::initializer_list<int> bytes) {
  QByteArray a;
  for (int b : bytes) a.append(static_cast<char>(b));
  return a;
}

// 13-byte frame: temperature mode, humidity and temperature in tenths, mode, unit, value in
// hundredths, end byte.
inline QByteArray KxTest_Frame13(int tambMode, int rh10, int temp10, int mode, int unit, int val100,
                                 int end = 0x0D) {
  return KxTest_Bytes({tambMode, 0x55, rh10 >> 8, rh10 & 0xFF, 0xAA, 0xBB, temp10 >> 8,
                       temp10 & 0xFF, mode, unit, val100 >> 8, val100 & 0xFF, end});
}

// 12-byte frame: start byte, humidity, temperature, mode, unit, value, end byte.
inline QByteArray KxTest_Frame12(int rh10, int temp10, int mode, int unit, int val100,
                                 int end = 0x03, int start = 0x01) {
  return KxTest_Bytes({start, rh10 >> 8, rh10 & 0xFF, 0x77, 0x66, temp10 >> 8, temp10 & 0xFF, mode,
                       unit, val100 >> 8, val100 & 0xFF, end});
}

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
