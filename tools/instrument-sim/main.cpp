// instrument-sim: a simulated air-flow instrument on a pseudo-terminal linked as a serial port.
//
//   instrument-sim [--port N] [--map DIR] [--rate HZ] [--length 12|13] [--mode 1|2]
//                  [--unit 1..6] [--tamb-mode 0..2] [--reject-every N] [--pause-every S]
//                  [--pause S] [--count N] [--duration S]
//
// It prints "port COM<n> <device>" once the link exists, sends frames until the count or
// duration is reached or it is interrupted (SIGINT, SIGTERM), and removes its link when it
// ends, which the reader sees as an unplugged port.
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "KxPortResolver.h"
#include "KxSimInstrument.h"

namespace {

const char kUsage[] =
    "usage: instrument-sim [--port N] [--map DIR] [--rate HZ] [--length 12|13]\n"
    "       [--mode 1|2] [--unit 1..6] [--tamb-mode 0..2] [--reject-every N]\n"
    "       [--pause-every S] [--pause S] [--count N] [--duration S]\n";

int usage(const QString& problem) {
  std::fprintf(stderr, "instrument-sim: %s\n%s", qPrintable(problem), kUsage);
  return 2;
}

// SIGINT and SIGTERM arrive on a descriptor, so every wait below ends on them at once.
int gSignalFd = -1;

// Waits up to seconds (negative: without limit) for the signal descriptor and, when fd is
// given, for fd to take output. 1 fd ready, 0 time-out, -1 a signal arrived.
int waitFor(double seconds, int fd = -1) {
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + std::chrono::duration_cast<clock::duration>(
                                      std::chrono::duration<double>(std::max(0.0, seconds)));
  for (;;) {
    int timeout = -1;
    if (seconds >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
      timeout = int(std::min<long long>(std::max<long long>(left.count(), 0), 1000));
    }
    pollfd p[2] = {{gSignalFd, POLLIN, 0}, {fd, POLLOUT, 0}};
    const int r = ::poll(p, fd >= 0 ? 2 : 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r > 0 && (p[0].revents & POLLIN)) return -1;
    if (r > 0 && fd >= 0 && p[1].revents) return 1;
    if (seconds >= 0 && clock::now() >= end) return 0;
  }
}

// Writes all bytes; false when the line is gone or a signal arrived.
bool send(TKxSimLine& line, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t r =
        ::write(line.MasterFd(), bytes.constData() + done, size_t(bytes.size() - done));
    if (r > 0) {
      done += r;
    } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
      line.DrainInput();  // an echo-free line only fills when nobody reads; keep it moving
      if (waitFor(0.05, line.MasterFd()) < 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  int port = 0, length = 13, mode = 1, unit = 1, tambMode = 0, rejectEvery = 0, count = -1;
  double rate = 1.0, pauseEvery = 0, pause = 0, duration = -1;
  QString map;
  struct IntOption {
    const char* name;
    int* value;
    int min, max;
  } ints[] = {{"--port", &port, 0, 99},         {"--length", &length, 12, 13},
              {"--mode", &mode, 1, 2},          {"--unit", &unit, 1, 6},
              {"--tamb-mode", &tambMode, 0, 2}, {"--reject-every", &rejectEvery, 0, INT_MAX},
              {"--count", &count, -1, INT_MAX}};
  struct RealOption {
    const char* name;
    double* value;
    double min, max;
  } reals[] = {{"--rate", &rate, 1e-6, 1e6},
               {"--pause-every", &pauseEvery, 0, 1e9},
               {"--pause", &pause, 0, 1e9},
               {"--duration", &duration, -1, 1e9}};
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    bool known = a == QLatin1String("--map");
    for (const IntOption& o : ints) known = known || a == QLatin1String(o.name);
    for (const RealOption& o : reals) known = known || a == QLatin1String(o.name);
    if (!known) return usage(QStringLiteral("unknown option %1").arg(a));
    if (i + 1 >= args.size()) return usage(QStringLiteral("%1 needs a value").arg(a));
    const QString v = args[++i];
    bool ok = true;
    if (a == QLatin1String("--map")) map = v;
    for (const IntOption& o : ints) {
      if (a != QLatin1String(o.name)) continue;
      const int n = v.toInt(&ok);
      ok = ok && n >= o.min && n <= o.max && !(o.value == &length && n != 12 && n != 13);
      if (ok) *o.value = n;
    }
    for (const RealOption& o : reals) {
      if (a != QLatin1String(o.name)) continue;
      const double x = v.toDouble(&ok);
      ok = ok && std::isfinite(x) && x >= o.min && x <= o.max;
      if (ok) *o.value = x;
    }
    if (!ok) return usage(QStringLiteral("bad value for %1: %2").arg(a, v));
  }
  if (!map.isEmpty()) {
    TKxPortFolders f = KxPortResolver_Folders();
    f.MapFolder = map;
    KxPortResolver_SetFolders(f);
  }
  // A number that is taken (a link the user made for an adapter, an on-board port) is refused,
  // never replaced.
  if (port > 0 && KxPortResolver_FirstFreePort(port) != port) {
    std::fprintf(stderr, "instrument-sim: port COM%d is taken\n", port);
    return 1;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  gSignalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (gSignalFd < 0) {
    std::fprintf(stderr, "instrument-sim: cannot watch for stopSignals: %s\n",
                 std::strerror(errno));
    return 1;
  }
  TKxSimLine line;
  if (!line.Open(port)) {
    const int err = errno;
    std::fprintf(stderr, "instrument-sim: cannot create the port: %s\n",
                 err ? std::strerror(err) : "no free port number");
    return 1;
  }
  std::printf("port COM%d %s\n", line.Port(), qPrintable(line.SlavePath()));
  std::fflush(stdout);
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const double period = 1.0 / rate;
  double next = 0;  // seconds from start
  auto lastPause = start;
  auto elapsed = [&] { return std::chrono::duration<double>(clock::now() - start).count(); };
  for (int i = 0; count < 0 || i < count; ++i) {
    if (duration >= 0 && elapsed() >= duration) break;
    if (pauseEvery > 0 && pause > 0 &&
        std::chrono::duration<double>(clock::now() - lastPause).count() >= pauseEvery) {
      if (waitFor(pause) < 0) break;
      lastPause = clock::now();
      next = elapsed();
    }
    const TKxSimReading r = KxSim_Reading(i, mode, unit, tambMode);
    const bool reject = rejectEvery > 0 && (i + 1) % rejectEvery == 0;
    const QByteArray frame = reject         ? KxSim_RejectedFrame(length, r)
                             : length == 12 ? KxSim_Frame12(r)
                                            : KxSim_Frame13(r);
    if (!send(line, frame)) break;
    line.DrainInput();
    next += period;
    if (waitFor(next - elapsed()) < 0) break;
  }
  line.Close();
  return 0;
}
