// End-to-end figures of the reader as it is started: the program's own start-up (the modules,
// the main window with its docked views, the hidden chart and table windows) on the offscreen
// platform, a data file opened through the File Open action, the simulated instrument on a
// pseudo-terminal chosen in the connection panel, Connect and Record pressed there.
//   display_latency_ms          from the last byte of a frame written to the line until the
//                               display shows its value (the floor: 80 ms of silence, then at
//                               most one 50 ms display period); display tab, empty table
//   record_cpu_ms_per_min_table_1m     the process's CPU time per minute while recording 2
//                                      readings a second, 1,000,000 rows, Data table tab shown
//   record_cpu_ms_per_min_table_empty  the same, an empty table
//   record_cpu_ms_per_min_display_1m   the same, 1,000,000 rows, Device display tab shown
//   record_cpu_ratio_1m_empty          CPU per recorded reading, table tab: 1M rows / empty
// followed by one line per goal. The instrument's sending thread is not counted. Every case is a
// process of its own, started from this one, the cases in turn; each figure is the median of
// [runs] runs (3 unless given), the ratio the median of the rounds' ratios, recording [seconds]
// seconds (30 unless given) after a few readings' warm-up.
//   bench_e2e [runs] [seconds] [cases...]   cases: latency table1m empty display1m (all)
// One run alone, for a profiler: bench_e2e --make FILE ROWS, then
// bench_e2e --child CASE SECONDS [FILE] (KX_BENCH_FRAMES: the latency case's frames, 150).
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "KxAppMain.h"
#include "KxBenchProcess.h"
#include "KxBenchReading.h"
#include "KxBenchStart.h"
#include "KxDateTime.h"
#include "KxDialogs.h"
#include "KxPortResolver.h"
#include "KxSimInstrument.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UDxVqrDisplay.h"
#include "UDxVqr_Connect.h"
#include "UFrmVqr_Main.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLarge = 1000000;
constexpr int kPort = 3;
constexpr int kRateHz = 2;
constexpr int kWarmupReadings = 6;

double CpuMs(clockid_t AClock) {
  timespec ts{};
  clock_gettime(AClock, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto k = static_cast<size_t>(std::ceil(p * v.size()));
  return v[std::min(k == 0 ? 0 : k - 1, v.size() - 1)];
}

// Frame i carries a value that differs from its neighbours' so that every frame changes the
// display.
QByteArray Frame(int i) {
  TKxSimReading r;
  r.Value = 1.0 + (i % 800) * 0.01;
  return KxSim_Frame13(r);
}

// A recording of one reading a second that ended yesterday: new readings are the newest rows.
void MakeFile(const QString& AName, int ARows) {
  TDmKx_COM_Commander link;
  const TDateTime start =
      KxDateTime_FromQDate(QDate::currentDate().addDays(-1 - (ARows + 86399) / 86400));
  for (int i = 0; i < ARows; ++i) {
    TKxUniqueData d = KxBench_Reading(i);
    d.dtDate = start + i / 86400;
    link.AddData(d);
  }
  link.KdMemTable()->SaveToFile(AName, sfBinary);
}

// Runs the event loop for AMs, or until ADone holds (looked at every 20 ms). Without ADone the
// benchmark adds no wake-up of its own.
void Pump(int AMs, const std::function<bool()>& ADone = {}) {
  if (!ADone) {
    QEventLoop loop;
    QTimer::singleShot(AMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return;
  }
  const auto end = Clock::now() + std::chrono::milliseconds(AMs);
  while (Clock::now() < end && !ADone()) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

[[noreturn]] void Fail(const char* AWhat) {
  std::fprintf(stderr, "bench_e2e: %s\n", AWhat);
  std::fflush(stderr);
  std::_Exit(1);
}

// The instrument: a frame every 1/kRateHz s on the line until stopped.
class TSender {
 public:
  explicit TSender(TKxSimLine& ALine) : FLine(ALine) {}
  ~TSender() { Stop(); }
  void Start(int AFirstFrame) {
    FThread = std::thread([this, AFirstFrame] {
      auto next = Clock::now();
      for (int i = AFirstFrame; !FStop; ++i) {
        FLine.Send(Frame(i));
        FLine.DrainInput();
        ++FSent;
        next += std::chrono::milliseconds(1000 / kRateHz);
        std::this_thread::sleep_until(next);
      }
    });
  }
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  // The sending thread's CPU time so far.
  double CpuMs() const {
    clockid_t id;
    if (pthread_getcpuclockid(const_cast<std::thread&>(FThread).native_handle(), &id) != 0)
      return 0;
    return ::CpuMs(id);
  }
  int Sent() const { return FSent; }

 private:
  TKxSimLine& FLine;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<int> FSent{0};
};

// ---- a child run: the program as started, driven from its event loop ----

struct TChild {
  QString Case;
  int Seconds = 30;
  QString File;
  TKxSimLine* Line = nullptr;
  TKxBenchDialogs Dialogs;
};

QTabWidget* Tabs() {
  return FrmKxMain->findChild<QTabWidget*>(QStringLiteral("dxLayoutControl1GroupMain"));
}

// The simulator's entry chosen in the connection panel, Connect and then Record pressed.
void ConnectAndRecord(bool ARecord) {
  auto* combo = FrmVqr_Connect->findChild<QComboBox*>(QStringLiteral("cxComboBoxCOM"));
  const QString prefix = QStringLiteral("COM %1").arg(kPort);
  int entry = -1;
  for (int i = 0; i < combo->count() && entry < 0; ++i)
    if (combo->itemText(i).startsWith(prefix + QLatin1Char(' ')) || combo->itemText(i) == prefix)
      entry = i;
  if (entry < 0) Fail("the simulated instrument is not in the port list");
  combo->setCurrentIndex(entry);
  FrmVqr_Connect->findChild<QPushButton*>(QStringLiteral("cxButtonConnect"))->click();
  Pump(10000, [] { return DmKx_COM_Commander->IsConnected(); });
  if (!DmKx_COM_Commander->IsConnected()) Fail("not connected");
  if (!ARecord) return;
  FrmVqr_Connect->findChild<QPushButton*>(QStringLiteral("cxButtonRecordData"))->click();
  if (!DmKx_COM_Commander->IsRecording()) Fail("recording did not start");
}

void RunRecording(TChild& AChild) {
  if (!AChild.File.isEmpty()) {
    AChild.Dialogs.File = AChild.File;
    DmKxBasic->FileOpen1()->trigger();
    Pump(60000, [] { return DmKx_COM_Commander->KdMemTable()->RecordCount() > 0; });
    Pump(500);
  }
  const int rows0 = DmKx_COM_Commander->KdMemTable()->RecordCount();
  std::printf("# rows at the start %d\n", rows0);
  Tabs()->setCurrentIndex(AChild.Case == QLatin1String("display1m") ? 0 : 1);
  Pump(500);
  TSender sender(*AChild.Line);
  sender.Start(0);
  ConnectAndRecord(true);
  Pump(60000,
       [&] { return DmKx_COM_Commander->KdMemTable()->RecordCount() >= rows0 + kWarmupReadings; });
  const int rows1 = DmKx_COM_Commander->KdMemTable()->RecordCount();
  const double cpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID), sender0 = sender.CpuMs();
  const auto t0 = Clock::now();
  Pump(AChild.Seconds * 1000);
  const double cpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - (sender.CpuMs() - sender0);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const int rows = DmKx_COM_Commander->KdMemTable()->RecordCount() - rows1;
  sender.Stop();
  std::printf("# %s: %.1f s, %d rows recorded, %.0f ms CPU\n", qPrintable(AChild.Case), seconds,
              rows, cpu);
  std::printf("cpu_ms_per_min %.1f\n", cpu * 60 / seconds);
  std::printf("cpu_ms_per_reading %.3f\n", rows > 0 ? cpu / rows : 0.0);
}

// Notes when the display's value label shows a new text: at the first event handled after the
// one that set it.
class TLabelWatch : public QObject {
 public:
  explicit TLabelWatch(QLabel* ALabel) : FLabel(ALabel), FLast(ALabel->text()) {}
  std::atomic<Clock::rep> ChangedAt{0};
  std::atomic<int> Changes{0};

 protected:
  bool eventFilter(QObject*, QEvent*) override {
    if (FLabel->text() != FLast) {
      FLast = FLabel->text();
      ChangedAt = Clock::now().time_since_epoch().count();
      ++Changes;
    }
    return false;
  }

 private:
  QLabel* FLabel;
  QString FLast;
};

void RunLatency(TChild& AChild) {
  const int frames = std::max(20, qEnvironmentVariableIntValue("KX_BENCH_FRAMES") > 0
                                      ? qEnvironmentVariableIntValue("KX_BENCH_FRAMES")
                                      : 150);
  Tabs()->setCurrentIndex(0);
  // The instrument sends while the panel checks the port, then stops.
  {
    TSender sender(*AChild.Line);
    sender.Start(0);
    ConnectAndRecord(true);
  }
  Pump(2000);
  TLabelWatch watch(FrmDxVqrDisplay->findChild<QLabel*>(QStringLiteral("cxLabelSoundVal")));
  qApp->installEventFilter(&watch);
  // One frame at a time, the next 250..400 ms after the display showed the last.
  std::vector<double> latency;
  std::atomic<int> missed{0};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pause(250, 400);
    for (int i = 0; i < frames; ++i) {
      const int before = watch.Changes.load();
      AChild.Line->Send(Frame(1000 + i));
      const auto sent = Clock::now();
      const auto deadline = sent + std::chrono::seconds(2);
      while (watch.Changes.load() == before && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (watch.Changes.load() == before) {
        ++missed;
      } else {
        const Clock::time_point at{Clock::duration(watch.ChangedAt.load())};
        latency.push_back(std::chrono::duration<double, std::milli>(at - sent).count());
      }
      AChild.Line->DrainInput();
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    }
    done = true;
  });
  Pump(frames * 3000, [&] { return done.load(); });
  sender.join();
  qApp->removeEventFilter(&watch);
  std::printf("# latency: %zu frames, %d missed, min %.1f max %.1f ms\n", latency.size(),
              missed.load(), Percentile(latency, 0), Percentile(latency, 1));
  std::printf("latency_p50_ms %.2f\n", Percentile(latency, 0.5));
  std::printf("latency_p99_ms %.2f\n", Percentile(latency, 0.99));
}

int RunChild(int argc, char** argv, TChild& AChild) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qunsetenv("XDG_CONFIG_HOME");
  qunsetenv("XDG_DATA_HOME");
  KxPortResolver_SetFolders(KxPortResolver_TreeUnder(home.path()));
  TKxSimLine line;
  if (!line.Open(kPort)) Fail("no pseudo-terminal");
  AChild.Line = &line;
  // The program's own start-up; the run begins once its main window is shown and the splash
  // time is over, and ends the process (the close would ask about saving).
  return KxApp_Run(argc, argv, [&AChild](TKxAppRegistry& app) {
    KxMain_CreateModulesAndWindows(app);
    KxDialogs_Set(&AChild.Dialogs);
    QTimer::singleShot(0, [&AChild] {
      Pump(20000, [] { return FrmDxVqrDisplay != nullptr; });
      Pump(3000);
      if (AChild.Case == QLatin1String("latency"))
        RunLatency(AChild);
      else
        RunRecording(AChild);
      std::fflush(stdout);
      std::_Exit(0);
    });
  });
}

// ---- the parent ----

// One run of a case, a process of its own: its figures by name.
std::map<std::string, double> RunChild(const QStringList& AArgs) {
  std::map<std::string, double> figures;
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QCoreApplication::applicationFilePath(), AArgs);
  if (!p.waitForFinished(-1) || p.exitCode() != 0) {
    std::fprintf(stderr, "bench_e2e: run %s failed\n", qPrintable(AArgs.join(' ')));
    std::exit(1);
  }
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    if (line.startsWith('#')) {
      std::printf("%s\n", line.constData());
      continue;
    }
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() == 2) figures[parts[0].toStdString()] = parts[1].toDouble();
  }
  std::fflush(stdout);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  // A screen of 1920 x 1080 at 96 dpi, where the main window has its designed size (the
  // offscreen platform's own screen is 800 x 800); the runs inherit it.
  QTemporaryDir screenDir;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) KxBench_OffscreenScreen(screenDir.path());
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
    TChild child;
    child.Case = QString::fromLatin1(argv[2]);
    child.Seconds = std::max(5, std::atoi(argv[3]));
    if (argc >= 5) child.File = QString::fromLocal8Bit(argv[4]);
    int qtArgc = 1;
    return RunChild(qtArgc, argv, child);
  }
  QApplication app(argc, argv);
  if (argc >= 4 && std::strcmp(argv[1], "--make") == 0) {
    MakeFile(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const QString seconds = QString::number(argc > 2 ? std::max(5, std::atoi(argv[2])) : 30);
  QStringList cases;
  for (int i = 3; i < argc; ++i) cases << QString::fromLatin1(argv[i]);
  if (cases.isEmpty()) cases = {"latency", "table1m", "empty", "display1m"};
  const auto want = [&](const char* AName) { return cases.contains(QLatin1String(AName)); };

  QTemporaryDir dir;
  const QString large = dir.filePath(QStringLiteral("large.dat"));
  if (want("table1m") || want("display1m")) {
    MakeFile(large, kLarge);
    std::printf("# file %d rows, %.1f MB\n", kLarge, QFileInfo(large).size() / 1048576.0);
    std::fflush(stdout);
  }
  // The cases take turns, so that a machine whose speed drifts during the runs affects each case
  // alike, and the ratio is taken within each round.
  std::map<std::string, std::map<std::string, std::vector<double>>> figures;
  for (int r = 0; r < runs; ++r) {
    for (const QString& c : cases) {
      QStringList args{"--child", c, seconds};
      if (c == QLatin1String("table1m") || c == QLatin1String("display1m")) args << large;
      for (const auto& [name, value] : RunChild(args))
        figures[c.toStdString()][name].push_back(value);
    }
  }

  const auto goal = [](const char* AText, double AValue, const char* ASign, double ALimit,
                       bool AMet) {
    std::printf("goal %s: %.2f %s %.2f %s\n", AText, AValue, ASign, ALimit,
                AMet ? "met" : "MISSED");
  };
  if (want("latency")) {
    auto& f = figures["latency"];
    std::printf("display_latency_ms p50 %.1f p99 %.1f\n", Median(f["latency_p50_ms"]),
                Median(f["latency_p99_ms"]));
  }
  const struct {
    const char* Case;
    const char* Figure;
  } recordings[] = {{"table1m", "record_cpu_ms_per_min_table_1m"},
                    {"empty", "record_cpu_ms_per_min_table_empty"},
                    {"display1m", "record_cpu_ms_per_min_display_1m"}};
  for (const auto& r : recordings) {
    if (!want(r.Case)) continue;
    auto& f = figures[r.Case];
    const double perMin = Median(f["cpu_ms_per_min"]);
    std::printf("%s %.0f (%.2f ms per reading)\n", r.Figure, perMin,
                Median(f["cpu_ms_per_reading"]));
    const std::string text = std::string(r.Figure) + " < 600";
    goal(text.c_str(), perMin, "<", 600, perMin < 600);
  }
  if (want("table1m") && want("empty")) {
    const std::vector<double>& large1m = figures["table1m"]["cpu_ms_per_reading"];
    const std::vector<double>& empty = figures["empty"]["cpu_ms_per_reading"];
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(large1m.size(), empty.size()); ++i)
      if (empty[i] > 0) ratios.push_back(large1m[i] / empty[i]);
    const double ratio = ratios.empty() ? 0 : Median(ratios);
    std::printf("record_cpu_ratio_1m_empty %.2f\n", ratio);
    goal("record_cpu_ratio_1m_empty <= 1.1", ratio, "<=", 1.1, ratio <= 1.1);
  }
  return 0;
}
