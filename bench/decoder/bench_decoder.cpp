// Decoder figures: (1) frames decoded per second on one core (decoded and written into a
// reading, as the line handler does), (2) how late the worker closes a line after the 80 ms
// silence, measured from the last chunk handed over by a reader thread to the line's arrival on
// the main thread. A plain 80 ms sleep is measured as the machine's own wake-up jitter, on a
// thread of its own while the lines are measured, so that both see the same load (a shared
// machine's load changes within seconds). Only the link's Core part takes part: the worker is fed
// the way the link's receive path feeds it.
//   bench_decoder [lines]   (default 250 lines for the latency part)
#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "KxAsyncTimeDecoder.h"
#include "KxFrameDecoder.h"

namespace {
using Clock = std::chrono::steady_clock;

QByteArray bytes(std::initializer_list<int> v) {
  QByteArray a;
  for (int b : v) a.append(static_cast<char>(b));
  return a;
}

double decodeThroughput() {
  const QByteArray lines[] = {
      bytes({1, 0x55, 0x01, 0xC7, 0xAA, 0xBB, 0x00, 0xE7, 1, 2, 0x04, 0xD2, 0x0D}),
      bytes({1, 0x02, 0x58, 0x77, 0x66, 0x01, 0x02, 2, 3, 0x00, 0x96, 0x01}),
  };
  TKxUniqueData reading;
  long valid = 0;
  long n = 0;
  const auto start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  while (elapsed() < 2.0) {
    for (int i = 0; i < 1000; ++i) {
      const TKxFrame frame = KxFrame_Decode(lines[i & 1]);
      KxFrame_Apply(frame, reading);
      valid += frame.Valid;
    }
    n += 1000;
  }
  const double secs = elapsed();
  if (valid != n) std::fprintf(stderr, "unexpected: %ld of %ld lines valid\n", valid, n);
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

// Hands one chunk to the worker as the link's receive path does: "<SOT>" first when the worker
// is not collecting a sending period, then the bytes with their arrival and the 80 ms silence.
void feed(TKxTaskControl& task, const QByteArray& chunk, std::atomic<bool>& receiving) {
  const auto arrived = Clock::now();
  if (!receiving.load()) task.Invoke(&TKxAsyncTimeDecoder::AddCharacters, QByteArray("<SOT>"));
  task.Invoke(&TKxAsyncTimeDecoder::TimerState, 0);
  task.Invoke(&TKxAsyncTimeDecoder::AddChunk, TKxRxChunk{chunk, arrived});
  receiving = true;
  task.Invoke(&TKxAsyncTimeDecoder::TimerState, 80);
}

void silenceOvershoot(int count, double& p50, double& p99) {
  TKxTaskControl task(new TKxAsyncTimeDecoder, QStringLiteral("TKxAsyncTimeDecoder"));
  TKxTaskMonitor monitor;
  monitor.Monitor(&task);
  std::vector<double> overshoot;
  std::atomic<int> arrived{0};
  std::atomic<bool> receiving{false};
  int lost = 0;
  std::atomic<Clock::rep> lastChunk{0};
  // The line handler's part: the end marker ends the sending period, a frame re-arms the worker's
  // 1500 ms silence.
  monitor.OnTaskMessage = [&](TKxTaskControl*, const TKxTaskMessage& msg) {
    if (msg.MsgData == "<EOT>") {
      receiving = false;
      return;
    }
    const QByteArray line = msg.MsgData.startsWith("<SOT>") ? msg.MsgData.mid(5) : msg.MsgData;
    if (!KxFrame_Decode(line).Valid) return;  // a burst split in two
    const auto now = Clock::now().time_since_epoch().count();
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::duration(now - lastChunk.load())).count();
    overshoot.push_back(ms - 80.0);
    task.Invoke(&TKxAsyncTimeDecoder::ArmEndOfSending, 1500);
    ++arrived;
  };
  task.SetParameter(QStringLiteral("Delay"), 80);
  task.SetParameter(QStringLiteral("Message"), QString());
  task.Run();
  const QByteArray frame =
      bytes({1, 0x55, 0x01, 0xC7, 0xAA, 0xBB, 0x00, 0xE7, 1, 2, 0x04, 0xD2, 0x0D});

  std::thread reader([&] {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pause(15, 30);
    while (arrived.load() < count) {
      const int before = arrived.load();
      feed(task, frame.left(5), receiving);
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      feed(task, frame.mid(5), receiving);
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
  monitor.OnTaskMessage = nullptr;
  task.Terminate();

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
