// bench_serial: an open port on a pseudo-terminal.
//  - CPU time of the whole process while the port is open with no traffic for 10 s (the reader
//    thread must block, not poll);
//  - time from a byte written to the far end until OnRxChar runs, over 300 single bytes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "KxPortResolver.h"
#include "KxSimInstrument.h"
#include "Serial.h"

namespace {

// Sums user and system CPU time of the whole process, every thread included, in milliseconds, so a
// port reader thread that polls instead of blocking shows up in the idle figure.
double cpuMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

using Clock = std::chrono::steady_clock;

// Sorts its own copy and picks index p times the count, clamped to the last element: with 300
// samples p=0.5 gives index 150, p=0.99 gives 297, and p=1.0 gives the maximum.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The floor this machine gives: a plain thread blocked in poll() on another pseudo-terminal,
// woken by the same kind of single-byte writes.
std::vector<double> referenceLatency(int samples) {
  int master = -1, slave = -1;
  std::vector<double> lat;
  // With no pseudo-terminal the empty result makes the caller skip the reference line.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return lat;
  termios tio{};
  tcgetattr(slave, &tio);
  // Raw mode hands each byte to read at once; canonical mode would hold it until a line end.
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  std::mutex m;
  std::condition_variable cv;
  long long seen = 0;
  Clock::time_point woke;
  bool stop = false;
  std::thread reader([&] {
    char buf[64];
    for (;;) {
      pollfd p{slave, POLLIN, 0};
      ::poll(&p, 1, 100);
      // The wake time is taken before the lock, so waiting for the lock is not counted as latency.
      const Clock::time_point now = Clock::now();
      std::lock_guard<std::mutex> lock(m);
      if (stop) return;
      if (!(p.revents & POLLIN)) continue;
      const ssize_t n = ::read(slave, buf, sizeof buf);
      if (n > 0) {
        seen += n;
        woke = now;
        cv.notify_all();
      }
    }
  });
  for (int i = 0; i < samples; ++i) {
    long long before;
    {
      std::lock_guard<std::mutex> lock(m);
      // The count is read before writing, so the wait's predicate holds even if the reader
      // notifies before the wait starts.
      before = seen;
    }
    const Clock::time_point t0 = Clock::now();
    const char c = char(i);
    if (::write(master, &c, 1) != 1) break;
    std::unique_lock<std::mutex> lock(m);
    // After 2 s without the byte the sampling ends early and fewer samples are returned.
    if (!cv.wait_for(lock, std::chrono::seconds(2), [&] { return seen > before; })) break;
    // Latency runs from the write to the reader's wake, not to when this thread wakes.
    lat.push_back(std::chrono::duration<double, std::milli>(woke - t0).count());
    lock.unlock();
    // The pause keeps consecutive bytes from being read together in one call.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  {
    std::lock_guard<std::mutex> lock(m);
    stop = true;
  }
  reader.join();
  ::close(master);
  ::close(slave);
  return lat;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir tmp;
  KxPortResolver_SetFolders(KxPortResolver_TreeUnder(tmp.path()));
  TKxSimLine line;
  if (!line.Open(0)) {
    std::fprintf(stderr, "bench_serial: no pseudo-terminal\n");
    return 1;
  }
  // Serial_Initialization comes before any TSerial exists; the block below destroys the port
  // before Serial_Finalization runs.
  Serial_Initialization();

  std::mutex m;
  std::condition_variable cv;
  long long seen = 0;
  Clock::time_point lastRun;
  {
    TSerial serial;
    serial.SetCOMPort(line.Port());
    serial.SetEventChar(10);
    serial.SetTrmTimeOut(1000);
    serial.OnRxChar = [&](QObject*) {
      // The time is stamped on entry, so latency ends when the handler starts, not after the
      // drain.
      const Clock::time_point now = Clock::now();
      char buf[256];
      int n, total = 0;
      while ((n = serial.BufRec()) > 0) {
        const uint32_t got = serial.ReceiveData(buf, uint32_t(std::min(n, 256)));
        // A zero read ends the drain, so a buffer count that never falls cannot spin the handler
        // forever.
        if (got == 0) break;
        total += int(got);
      }
      std::lock_guard<std::mutex> lock(m);
      seen += total;
      lastRun = now;
      cv.notify_all();
    };
    serial.SetActive(true);
    // SetActive can fail without throwing, so Active is checked and LastError reported.
    if (!serial.Active()) {
      std::fprintf(stderr, "bench_serial: the port did not open (%d)\n", serial.LastError());
      return 1;
    }

    // Idle: the event loop runs as in the program, the port is open, nothing arrives.
    const double cpu0 = cpuMs();
    const auto wall0 = Clock::now();
    QEventLoop loop;
    // The timer quits the local loop after 10 s; until then events run as in the program.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const double idleCpu = cpuMs() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    std::printf("idle: %.1f ms CPU over %.2f s with the port open\n", idleCpu, wall);

    // Latency: one byte at a time, each timed until the handler has run.
    std::vector<double> lat;
    const int samples = 300;
    for (int i = 0; i < samples; ++i) {
      long long before;
      {
        std::lock_guard<std::mutex> lock(m);
        before = seen;
      }
      const Clock::time_point t0 = Clock::now();
      line.Send(QByteArray(1, char(i)));
      std::unique_lock<std::mutex> lock(m);
      if (!cv.wait_for(lock, std::chrono::seconds(2), [&] { return seen > before; })) {
        std::fprintf(stderr, "bench_serial: byte %d never arrived\n", i);
        return 1;
      }
      lat.push_back(std::chrono::duration<double, std::milli>(lastRun - t0).count());
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    serial.SetActive(false);
    // The reference runs only after the port is closed, so the two readers never compete.
    const std::vector<double> ref = referenceLatency(samples);
    if (!ref.empty())
      std::printf(
          "reference (plain thread in poll on a pseudo-terminal): p50 %.3f ms, p99 %.3f ms\n",
          percentile(ref, 0.50), percentile(ref, 0.99));
    std::printf("latency over %d bytes: min %.3f ms, max %.3f ms\n", samples, percentile(lat, 0.0),
                percentile(lat, 1.0));
    // Scaled by the measured wall time: 5 ms over 10.02 s reports 4.99.
    std::printf("idle_cpu_ms_per_10s %.1f\n", idleCpu * 10.0 / wall);
    std::printf("rx_latency_ms p50 %.3f p99 %.3f\n", percentile(lat, 0.50), percentile(lat, 0.99));
  }
  Serial_Finalization();
  return 0;
}
