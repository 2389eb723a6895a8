// instrument-sim: a simulated air-flow instrument on a pseudo-terminal linked as a serial port.
// "instrument-sim --help" describes its options.
//
// It prints "port COM<n> <device>" once the link exists, sends frames until the count or
// duration is reached or it is interrupted (SIGINT, SIGTERM), and removes its link when it
// ends, which the reader sees as an unplugged port.
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "KxPortResolver.h"
#include "KxSimInstrument.h"

namespace {

const char kDescription[] =
    "A simulated Zephrix air-flow instrument in its sending mode, for trying the reader without\n"
    "the instrument. It makes a pseudo-terminal, links it into the port map as a serial port\n"
    "(the first free COM number, or --port), prints \"port COM<n> <device>\" and sends one\n"
    "reading per frame until --count or --duration is reached or it gets SIGINT (Ctrl+C) or\n"
    "SIGTERM. Ending removes the link: the reader sees an unplugged port.\n"
    "\n"
    "Exit status: 0 after sending, 1 when the port cannot be made or is taken, 2 a wrong option.";

int usage(const QString& problem) {
  std::fprintf(stderr, "instrument-sim: %s\nTry 'instrument-sim --help' for more information.\n",
               qPrintable(problem));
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
  QCoreApplication::setApplicationName(QStringLiteral("instrument-sim"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KX_VERSION));
  int port = 0, length = 13, mode = 1, unit = 1, tambMode = 0, rejectEvery = 0, count = -1;
  double rate = 1.0, pauseEvery = 0, pause = 0, duration = -1;
  QString map;
  // Each option with its value's name, its range, where it goes and what --help says of it.
  const struct {
    const char* Name;
    const char* ValueName;
    double Min, Max;
    int* Int;
    double* Real;
    QString* Text;
    const char* Help;
  } options[] = {
      {"port", "N", 0, 99, &port, nullptr, nullptr,
       "Link the line as COM<N> (1 to 99); a number that is taken is refused. Default: the "
       "first free number."},
      {"map", "DIR", 0, 0, nullptr, nullptr, &map,
       "The port map folder to link into. Default: ~/.config/KxSerial/ports, the reader's."},
      {"rate", "HZ", 1e-6, 1e6, nullptr, &rate, nullptr, "Frames per second. Default: 1."},
      {"length", "12|13", 12, 13, &length, nullptr, nullptr,
       "Frame length in bytes: 13 a live reading, 12 a held one (the reader shows HOLD). "
       "Default: 13."},
      {"mode", "1|2", 1, 2, &mode, nullptr, nullptr,
       "What the air value is: 1 air speed, 2 volume flow. Default: 1."},
      {"unit", "1..6", 1, 6, &unit, nullptr, nullptr,
       "The air value's unit. Speed: 1 m/s, 2 km/h, 3 mil/h, 4 ft/m, 5 ft/s, 6 knots; flow: "
       "1 CMS (m3/s), 2 CMM (m3/min), 3 CFM (ft3/min), a higher one shows no unit. Default: 1."},
      {"tamb-mode", "0..2", 0, 2, &tambMode, nullptr, nullptr,
       "What the temperature is (13-byte frames): 0 the air temperature, 1 the dew point (DP), "
       "2 the wet-bulb temperature (WB). Default: 0."},
      {"reject-every", "N", 0, INT_MAX, &rejectEvery, nullptr, nullptr,
       "Make every N-th frame a damaged one that the reader rejects. Default: 0, none."},
      {"pause-every", "S", 0, 1e9, nullptr, &pauseEvery, nullptr,
       "Every S seconds fall silent for --pause seconds, as an instrument that stops sending. "
       "Default: 0, never."},
      {"pause", "S", 0, 1e9, nullptr, &pause, nullptr,
       "Length of each pause in seconds. Default: 0."},
      {"count", "N", -1, INT_MAX, &count, nullptr, nullptr,
       "Stop after N frames. Default: -1, without end."},
      {"duration", "S", -1, 1e9, nullptr, &duration, nullptr,
       "Stop after S seconds. Default: -1, without end."},
  };
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromLatin1(kDescription));
  const QCommandLineOption helpOption = parser.addHelpOption();
  const QCommandLineOption versionOption = parser.addVersionOption();
  for (const auto& o : options)
    parser.addOption(QCommandLineOption(QString::fromLatin1(o.Name), QString::fromLatin1(o.Help),
                                        QString::fromLatin1(o.ValueName)));
  if (!parser.parse(app.arguments())) {
    // Qt names an unknown option without its dashes; say it as it was typed.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
      return usage(
          QStringLiteral("unknown option %1%2")
              .arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                   unknown.first()));
    return usage(parser.errorText());
  }
  if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
    std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (parser.isSet(versionOption)) {
    std::printf("instrument-sim %s\n", KX_VERSION);
    return 0;
  }
  if (!parser.positionalArguments().isEmpty())
    return usage(
        QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
  for (const auto& o : options) {
    const QString name = QString::fromLatin1(o.Name);
    if (!parser.isSet(name)) continue;
    const QString v = parser.value(name);
    if (o.Text) {
      *o.Text = v;
      continue;
    }
    bool ok = false;
    const double x = o.Int ? double(v.toInt(&ok)) : v.toDouble(&ok);
    ok = ok && std::isfinite(x) && x >= o.Min && x <= o.Max;
    if (!ok) return usage(QStringLiteral("bad value for --%1: %2").arg(name, v));
    if (o.Int) *o.Int = int(x);
    if (o.Real) *o.Real = x;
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
    // Held up for half a frame's time or more (a busy machine, a stop), it goes on at its rate
    // from now, as the instrument would: it neither waits without limit for a moment that has
    // passed nor sends the frames it missed back to back.
    const double now = elapsed();
    if (next - now < period / 2) next = now + period;
    if (waitFor(next - now) < 0) break;
  }
  line.Close();
  return 0;
}
