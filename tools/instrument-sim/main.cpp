// instrument-sim: a simulated air-flow instrument on a pseudo-terminal linked as a serial port.
//
//   instrument-sim [--port N] [--map DIR] [--rate HZ] [--length 12|13] [--mode 1|2]
//                  [--unit 1..6] [--tamb-mode 0..2] [--reject-every N] [--pause-every S]
//                  [--pause S] [--count N] [--duration S]
//
// It prints "port COM<n> <device>" once the link exists, sends frames until the count or
// duration is reached or it is interrupted, and removes its link when it ends, which the reader
// sees as an unplugged port.
#include <QCoreApplication>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "KxPortResolver.h"
#include "KxSimInstrument.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: instrument-sim [--port N] [--map DIR] [--rate HZ] [--length 12|13]\n"
               "       [--mode 1|2] [--unit 1..6] [--tamb-mode 0..2] [--reject-every N]\n"
               "       [--pause-every S] [--pause S] [--count N] [--duration S]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  int port = 0, length = 13, mode = 1, unit = 1, tambMode = 0, rejectEvery = 0, count = -1;
  double rate = 1.0, pauseEvery = 0, pause = 0, duration = -1;
  QString map;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (i + 1 >= args.size()) return usage();
    const QString v = args[++i];
    bool ok = true;
    if (a == QLatin1String("--port")) port = v.toInt(&ok);
    else if (a == QLatin1String("--map")) map = v;
    else if (a == QLatin1String("--rate")) rate = v.toDouble(&ok);
    else if (a == QLatin1String("--length")) length = v.toInt(&ok);
    else if (a == QLatin1String("--mode")) mode = v.toInt(&ok);
    else if (a == QLatin1String("--unit")) unit = v.toInt(&ok);
    else if (a == QLatin1String("--tamb-mode")) tambMode = v.toInt(&ok);
    else if (a == QLatin1String("--reject-every")) rejectEvery = v.toInt(&ok);
    else if (a == QLatin1String("--pause-every")) pauseEvery = v.toDouble(&ok);
    else if (a == QLatin1String("--pause")) pause = v.toDouble(&ok);
    else if (a == QLatin1String("--count")) count = v.toInt(&ok);
    else if (a == QLatin1String("--duration")) duration = v.toDouble(&ok);
    else return usage();
    if (!ok) return usage();
  }
  if ((length != 12 && length != 13) || rate <= 0 || port < 0 || port > 99) return usage();
  if (!map.isEmpty()) {
    TKxPortFolders f = KxPortResolver_Folders();
    f.MapFolder = map;
    KxPortResolver_SetFolders(f);
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  TKxSimLine line;
  if (!line.Open(port)) {
    std::fprintf(stderr, "instrument-sim: cannot create the port\n");
    return 1;
  }
  std::printf("port COM%d %s\n", line.Port(), qPrintable(line.SlavePath()));
  std::fflush(stdout);
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const auto period = std::chrono::duration<double>(1.0 / rate);
  auto next = start;
  auto lastPause = start;
  for (int i = 0; !gStop && (count < 0 || i < count); ++i) {
    const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
    if (duration >= 0 && elapsed >= duration) break;
    if (pauseEvery > 0 && pause > 0 &&
        std::chrono::duration<double>(clock::now() - lastPause).count() >= pauseEvery) {
      std::this_thread::sleep_for(std::chrono::duration<double>(pause));
      lastPause = clock::now();
      next = lastPause;
    }
    const TKxSimReading r = KxSim_Reading(i, mode, unit, tambMode);
    const bool reject = rejectEvery > 0 && (i + 1) % rejectEvery == 0;
    const QByteArray frame = reject ? KxSim_RejectedFrame(length, r)
                             : length == 12 ? KxSim_Frame12(r)
                                            : KxSim_Frame13(r);
    if (!line.Send(frame)) break;
    line.DrainInput();
    next += std::chrono::duration_cast<clock::duration>(period);
    std::this_thread::sleep_until(next);
  }
  line.Close();
  return 0;
}
