// End-to-end figures of the reader in one process: the real link, basic module, printing module
// and main window with its docked views on the offscreen platform, and the simulated instrument
// on a pseudo-terminal.
//  (1) display_latency_ms: from the last byte of a frame written to the line until the display
//      shows its value (the floor: 80 ms of silence, then at most one 50 ms display period);
//  (2) record_cpu_ms_per_min: the process's CPU time per minute while recording one frame a
//      second, without the simulated instrument's thread.
//   bench_e2e [frames] [record_seconds]   (defaults 150 and 30)
// With KX_BENCH_NOREC set, recording stays off (the display path alone).
#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "KxAppIniFileStorage.h"
#include "KxBenchProcess.h"
#include "KxBenchProgram.h"
#include "KxGlobalInfo.h"
#include "KxPortResolver.h"
#include "KxSimInstrument.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "Serial.h"
#include "UDmDxPrinting.h"
#include "UDmKx_COM_Commander.h"
#include "UDxVqrDisplay.h"
#include "UFrmVqr_Main.h"

namespace {

using Clock = std::chrono::steady_clock;

// Notes the moment the display's value label shows a new text, right after the event that set
// it was handled.
class TBenchApp : public QApplication {
 public:
  using QApplication::QApplication;
  QLabel* Watched = nullptr;
  QString LastText;
  std::atomic<Clock::rep> ChangedAt{0};
  std::atomic<int> Changes{0};
  bool notify(QObject* receiver, QEvent* event) override {
    const bool r = QApplication::notify(receiver, event);
    if (Watched && Watched->text() != LastText) {
      LastText = Watched->text();
      ChangedAt = Clock::now().time_since_epoch().count();
      ++Changes;
    }
    return r;
  }
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto k = static_cast<size_t>(std::ceil(p * v.size()));
  return v[std::min(k == 0 ? 0 : k - 1, v.size() - 1)];
}

double cpuMs(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Frame i carries a value that differs from its neighbours' so that every frame changes the
// display.
QByteArray frame(int i) {
  TKxSimReading r;
  r.Value = 1.0 + (i % 800) * 0.01;
  return KxSim_Frame13(r);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  KxBench_OffscreenIn(home.path());
  KxSys_Helper_Initialization();
  TBenchApp app(argc, argv);
  const int frames = argc > 1 ? std::max(100, std::atoi(argv[1])) : 150;
  const int recordSeconds = argc > 2 ? std::max(10, std::atoi(argv[2])) : 30;

  KxPortResolver_SetFolders(KxPortResolver_TreeUnder(home.path()));
  TKxSimLine line;
  if (!line.Open(3)) {
    std::fprintf(stderr, "bench_e2e: no pseudo-terminal\n");
    return 1;
  }
  Serial_Initialization();

  TKxBenchProgram program;
  TDmKx_COM_Commander* link = program.Link;
  TFrmKxMain* main = program.Main;
  main->show();
  if (!FrmDxVqrDisplay) return 1;
  app.Watched = FrmDxVqrDisplay->findChild<QLabel*>(QStringLiteral("cxLabelSoundVal"));
  app.LastText = app.Watched->text();

  link->Serial()->SetCOMPort(3);
  QString cap;
  link->DoConnect(true, cap);
  if (!link->Serial()->Active()) {
    std::fprintf(stderr, "bench_e2e: port not opened\n");
    return 1;
  }
  link->SetIsRecording(!qEnvironmentVariableIsSet("KX_BENCH_NOREC"));

  // (1) Latency: one frame at a time, the next 250..400 ms after the display showed the last.
  std::vector<double> latency;
  int missed = 0;
  double senderCpu = 0;
  std::atomic<int> handled{0};
  std::thread sender([&] {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pause(250, 400);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < frames; ++i) {
      const int before = app.Changes.load();
      line.Send(frame(i));
      const auto sent = Clock::now();
      const auto deadline = sent + std::chrono::seconds(2);
      while (app.Changes.load() == before && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (app.Changes.load() == before) {
        ++missed;
      } else {
        const Clock::time_point at{Clock::duration(app.ChangedAt.load())};
        latency.push_back(std::chrono::duration<double, std::milli>(at - sent).count());
      }
      line.DrainInput();
      ++handled;
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    }
    // (2) Recording at one frame a second.
    const double cpu0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    for (int s = 0; s < recordSeconds; ++s) {
      line.Send(frame(frames + s));
      line.DrainInput();
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    senderCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    // exit, not quit: quit would close the main window, whose close query asks about saving.
    QMetaObject::invokeMethod(
        &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  // The process's CPU time from the start of the recording part on.
  double recordCpu0 = -1;
  int recordRows0 = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (recordCpu0 < 0 && handled.load() >= frames) {
      recordCpu0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
      recordRows0 = link->KdMemTable()->RecordCount();
    }
  });
  watch.start(100);
  QApplication::exec();
  sender.join();
  const double recordCpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - recordCpu0 - senderCpu;

  std::printf("display_latency_ms p50 %.1f p99 %.1f (min %.1f max %.1f, %zu frames, %d missed)\n",
              percentile(latency, 0.5), percentile(latency, 0.99), percentile(latency, 0),
              percentile(latency, 1), latency.size(), missed);
  std::printf("record_cpu_ms_per_min %.0f (%d s, %d rows recorded)\n",
              recordCpu * 60.0 / recordSeconds, recordSeconds,
              link->KdMemTable()->RecordCount() - recordRows0);

  // The watched label goes with the main window; notify must not read it meanwhile.
  app.Watched = nullptr;
  link->DoConnect(false, cap);
  program.Close();
  Serial_Finalization();
  return 0;
}
