// Decoder figures: (1) lines decoded per second by the line handler on one core, (2) how late
// the worker closes a line after the 80 ms silence, measured from the last chunk handed over by
// a reader thread to the line's arrival on the user-interface thread. A plain 80 ms sleep is
// measured as the machine's own wake-up jitter, on a thread of its own while the lines are
// measured, so that both see the same load (a shared machine's load changes within seconds).
//   bench_decoder [lines]   (default 250 lines for the latency part)
#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "UDmKx_COM_Commander.h"

namespace {
using Clock = std::chrono::steady_clock;

QByteArray bytes(std::initializer_list<int> v) {
  QByteArray a;
  for (int b : v) a.append(static_cast<char>(b));
  return a;
}

// A port fed by the bench's reader thread.
class BenchPort : public TKxRxPort {
 public:
  void push(const QByteArray& b) {
    std::lock_guard<std::mutex> l(m);
    q.append(b);
  }
  int BufRec() override {
    std::lock_guard<std::mutex> l(m);
    return static_cast<int>(q.size());
  }
  quint32 ReceiveData(void* Buf, quint32 BufSize) override {
    std::lock_guard<std::mutex> l(m);
    const auto n = static_cast<quint32>(std::min<qsizetype>(BufSize, q.size()));
    std::memcpy(Buf, q.constData(), n);
    q.remove(0, n);
    return n;
  }

 private:
  std::mutex m;
  QByteArray q;
};

double decodeThroughput() {
  TDmKx_COM_Commander link;  // no worker: the handler alone
  long events = 0;
  link.OnDataReceived = [&](QObject*, const QString&, const TKxUniqueData& d) {
    events += d.bValid;
  };
  const TKxTaskMessage lines[] = {
      {0, bytes({1, 0x55, 0x01, 0xC7, 0xAA, 0xBB, 0x00, 0xE7, 1, 2, 0x04, 0xD2, 0x0D})},
      {0, bytes({1, 0x02, 0x58, 0x77, 0x66, 0x01, 0x02, 2, 3, 0x00, 0x96, 0x01})},
  };
  long n = 0;
  const auto start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  while (elapsed() < 2.0) {
    for (int i = 0; i < 1000; ++i) link.OmniEventMonitor1TaskMessage(nullptr, lines[i & 1]);
    n += 1000;
  }
  const double secs = elapsed();
  if (events != n) std::fprintf(stderr, "unexpected: %ld of %ld lines valid\n", events, n);
  return n / secs;
}

double percentile(std::vector<double>& v, double p) {
  std::sort(v.begin(), v.end());
  const auto k = static_cast<size_t>(std::ceil(p * v.size()));
  return v[std::min(k == 0 ? 0 : k - 1, v.size() - 1)];
}

// Reference: how late a plain 80 ms sleep of this machine wakes up.
void sleepOvershoot(int count, double& p50, double& p99) {
  std::vector<double> v;
  for (int i = 0; i < count; ++i) {
    const auto t = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    v.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count() - 80.0);
  }
  p50 = percentile(v, 0.50);
  p99 = percentile(v, 0.99);
}

void silenceOvershoot(int count, double& p50, double& p99) {
  TDmKx_COM_Commander link;
  BenchPort port;
  link.SetRxPort(&port);
  std::vector<double> overshoot;
  std::atomic<int> arrived{0};
  int lost = 0;
  std::atomic<Clock::rep> lastChunk{0};
  link.OnDataReceived = [&](QObject*, const QString& s, const TKxUniqueData&) {
    if (s.startsWith(QLatin1Char('<'))) return;  // markers
    const auto now = Clock::now().time_since_epoch().count();
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::duration(now - lastChunk.load())).count();
    overshoot.push_back(ms - 80.0);
    ++arrived;
  };
  link.Create_AsyncTimerDecoder();
  const QByteArray frame =
      bytes({1, 0x55, 0x01, 0xC7, 0xAA, 0xBB, 0x00, 0xE7, 1, 2, 0x04, 0xD2, 0x0D});

  std::thread reader([&] {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pause(15, 30);
    while (arrived.load() < count) {
      const int before = arrived.load();
      port.push(frame.left(5));
      link.SerialRxChar(nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      port.push(frame.mid(5));
      link.SerialRxChar(nullptr);
      lastChunk = Clock::now().time_since_epoch().count();
      // A stall of this thread between the chunks splits the frame into two short lines, which
      // raise nothing: such a burst is counted as lost and the next one follows.
      const auto deadline = Clock::now() + std::chrono::seconds(3);
      while (arrived.load() == before && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (arrived.load() == before) ++lost;
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
  });
  QCoreApplication::exec();
  reader.join();
  link.Destroy_AsyncTimeDecoder();

  p50 = percentile(overshoot, 0.50);
  p99 = percentile(overshoot, 0.99);
  std::printf("silence_overshoot_ms min %.3f max %.3f over %zu lines, %d bursts lost\n",
              overshoot.front(), overshoot.back(), overshoot.size(), lost);
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::max(200, std::atoi(argv[1])) : 250;
  const double fps = decodeThroughput();
  double r50 = 0, r99 = 0;
  std::thread reference([&] { sleepOvershoot(count, r50, r99); });
  double p50 = 0, p99 = 0;
  silenceOvershoot(count, p50, p99);
  reference.join();
  std::printf("reference_sleep_overshoot_ms p50 %.3f p99 %.3f\n", r50, r99);
  std::printf("decode_frames_per_s %.0f\n", fps);
  std::printf("silence_overshoot_ms p50 %.3f p99 %.3f\n", p50, p99);
  return 0;
}
