// The views at a million rows, in the real main window on the offscreen platform: a data file of
// 1,000,000 readings (and one of 1,000) opened through the Open action, the tab changes between
// the data table and the line chart, a filter cleared, and readings recorded with the table or
// the display tab shown. Every run is a process of its own, started from this one, so that one
// run's freed memory does not hide the next run's growth; each figure is the median of [runs]
// runs (5 unless given).
//   dat_load_s_1m                      the data set's LoadFromFile of the file, no view bound
//   open_gui_s_1m                      the Open action until the views are idle (table tab shown)
//   tab_switch_ms_1k, tab_switch_ms_1m one change of tab, table <-> chart, until idle
//   clear_filter_s_1m                  a filter row condition (Wind > 50) cleared, until idle
//   rss_open_mb_1m                     growth of the resident size by the open, from an empty table
//   record_ms_per_reading_table_1m     CPU per recorded reading (display run, paint) on the table
//   record_ms_per_reading_display_1m   tab / on the display tab
// followed by one line per goal. Lines starting with "#" describe what was made.
//   bench_views [runs]
// One run alone, for a profiler: bench_views --make FILE ROWS, then bench_views --child load FILE
// or bench_views --child gui FILE ROWS.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "KdCompDataSet.h"
#include "KxBenchProcess.h"
#include "KxBenchProgram.h"
#include "KxBenchReading.h"
#include "KxDBChart.h"
#include "KxDialogs.h"
#include "KxSys_Helper.h"
#include "UDmKx_COM_Commander.h"
#include "UDxChart.h"
#include "UDxTable.h"
#include "UFrmVqr_Main.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLarge = 1000000;
constexpr int kSmall = 1000;
constexpr int kRecordReadings = 60;  // per tab; KX_BENCH_READINGS for more

double Seconds(Clock::time_point a) {
  return std::chrono::duration<double>(Clock::now() - a).count();
}

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Until nothing is left to do: no event handled by a pass, and the chart has nothing pending.
void WaitIdle() {
  QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
  for (int quiet = 0; quiet < 2;) {
    QCoreApplication::sendPostedEvents();
    const bool busy = d->processEvents(QEventLoop::AllEvents);
    const bool chartBusy = FrmDxChart && FrmDxChart->DBChart()->UpdatePending();
    quiet = busy || chartBusy ? 0 : quiet + 1;
  }
}

void MakeFile(const QString& AName, int ARows) {
  TDmKx_COM_Commander link;
  for (int i = 0; i < ARows; ++i) link.AddData(KxBench_Reading(i));
  link.KdMemTable()->SaveToFile(AName, sfBinary);
}

// ---- child runs ----

int RunLoad(const QString& AFile) {
  TDmKx_COM_Commander link;
  TKdMemTable* t = link.KdMemTable();
  const long rss0 = KxBench_StatusKb("VmRSS:");
  KxBench_ResetPeak();
  const auto t0 = Clock::now();
  t->LoadFromFile(AFile, sfAuto);
  if (!t->Active()) t->Open();
  std::printf("dat_load_s %.4f\n", Seconds(t0));
  std::printf("# rows %d\n", t->RecordCount());
  std::printf("# rss_load_mb %.1f\n", (KxBench_StatusKb("VmRSS:") - rss0) / 1024.0);
  std::printf("# rss_load_peak_mb %.1f\n", (KxBench_StatusKb("VmHWM:") - rss0) / 1024.0);
  std::fflush(stdout);
  std::_Exit(0);
}

int RunGui(const QString& AFile, int ARows) {
  // KX_BENCH_PHASES: a list of tab, filter, table, display (the parts after the open; all unless
  // given), for a profiler.
  const QString phases = qEnvironmentVariable("KX_BENCH_PHASES");
  const auto want = [&](const char* AName) {
    return phases.isEmpty() || phases.contains(QLatin1String(AName));
  };
  TKxBenchDialogs dialogs;
  KxDialogs_Set(&dialogs);
  auto* program = new TKxBenchProgram;  // left to the process's end
  TFrmKxMain* main = program->Main;
  TDmKx_COM_Commander* link = program->Link;
  main->resize(1297, 820);
  main->show();
  auto* tabs = main->findChild<QTabWidget*>(QStringLiteral("dxLayoutControl1GroupMain"));
  tabs->setCurrentIndex(1);
  WaitIdle();

  // Open.
  const long rss0 = KxBench_StatusKb("VmRSS:");
  KxBench_ResetPeak();
  dialogs.File = AFile;
  auto t0 = Clock::now();
  program->Basic->FileOpen1Execute();
  WaitIdle();
  std::printf("open_gui_s %.4f\n", Seconds(t0));
  std::printf("rss_open_mb %.1f\n", (KxBench_StatusKb("VmRSS:") - rss0) / 1024.0);
  std::printf("# rss_open_peak_mb %.1f\n", (KxBench_StatusKb("VmHWM:") - rss0) / 1024.0);
  std::printf("# rows %d\n", link->KdMemTable()->RecordCount());

  // Tab changes: table -> chart -> table, per change.
  if (want("tab")) {
    t0 = Clock::now();
    tabs->setCurrentIndex(2);
    WaitIdle();
    tabs->setCurrentIndex(1);
    WaitIdle();
    std::printf("tab_switch_ms %.3f\n", Seconds(t0) * 1000 / 2);
  }

  // A filter cleared.
  if (want("filter")) {
    FrmDxTable->SetFilterText(QStringLiteral("Y"), QStringLiteral(">50"));
    FrmDxTable->ApplyFilterNow();
    WaitIdle();
    std::printf("# filtered rows %d\n", link->KdMemTable()->RecordCount());
    t0 = Clock::now();
    FrmDxTable->SetFilterText(QStringLiteral("Y"), QString());
    FrmDxTable->ApplyFilterNow();
    WaitIdle();
    std::printf("clear_filter_s %.4f\n", Seconds(t0));
  }

  // Recording: each reading as the link hands it over, one display run, painted.
  link->SetIsRecording(true);
  int next = ARows;
  const auto record = [&](int ATab) {
    tabs->setCurrentIndex(ATab);
    WaitIdle();
    const int readings =
        std::max(kRecordReadings, qEnvironmentVariableIntValue("KX_BENCH_READINGS"));
    const double c0 = CpuMs();
    for (int i = 0; i < readings; ++i) {
      main->EvDataReceived(link, QStringLiteral("01 02 03"), KxBench_Reading(next++));
      main->JvTimerList1Events3Timer();
      WaitIdle();
    }
    return (CpuMs() - c0) / readings;
  };
  if (want("table")) std::printf("record_ms_per_reading_table %.3f\n", record(1));
  if (want("display")) std::printf("record_ms_per_reading_display %.3f\n", record(0));
  std::printf("# rows %d\n", link->KdMemTable()->RecordCount());
  std::fflush(stdout);
  std::_Exit(0);
}

// ---- the parent ----

std::map<std::string, std::vector<double>> RunChildren(const QStringList& AArgs, int ARuns) {
  std::map<std::string, std::vector<double>> figures;
  for (int r = 0; r < ARuns; ++r) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), AArgs);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
      std::fprintf(stderr, "bench_views: run %s failed\n", qPrintable(AArgs.join(' ')));
      std::exit(1);
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
      if (line.startsWith('#')) {
        if (r == 0) std::printf("%s\n", line.constData());
        continue;
      }
      const QList<QByteArray> parts = line.split(' ');
      if (parts.size() == 2) figures[parts[0].toStdString()].push_back(parts[1].toDouble());
    }
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  // A screen of 1920 x 1080 at 96 dpi, where the main window has its designed size (the
  // offscreen platform's own screen is 800 x 800); the runs inherit it.
  QTemporaryDir screenDir;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    const QString config = screenDir.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    if (f.open(QIODevice::WriteOnly))
      f.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
                  "logicalDpi": 96, "logicalBaseDpi": 96}]})");
    f.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
  }
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    KxSys_Helper_Initialization();
    QApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[3]);
    if (std::strcmp(argv[2], "load") == 0) return RunLoad(file);
    return RunGui(file, std::atoi(argv[4]));
  }
  QApplication app(argc, argv);
  if (argc >= 4 && std::strcmp(argv[1], "--make") == 0) {
    MakeFile(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  QTemporaryDir dir;
  const QString large = dir.filePath(QStringLiteral("large.dat"));
  const QString small = dir.filePath(QStringLiteral("small.dat"));
  MakeFile(large, kLarge);
  MakeFile(small, kSmall);
  std::printf("# file %d rows, %.1f MB\n", kLarge, QFileInfo(large).size() / 1048576.0);
  std::fflush(stdout);

  auto load = RunChildren({"--child", "load", large}, runs);
  auto gui = RunChildren({"--child", "gui", large, QString::number(kLarge)}, runs);
  auto guiSmall = RunChildren({"--child", "gui", small, QString::number(kSmall)}, runs);

  const double datLoad = Median(load["dat_load_s"]);
  const double open = Median(gui["open_gui_s"]);
  const double tab1k = Median(guiSmall["tab_switch_ms"]);
  const double tab1m = Median(gui["tab_switch_ms"]);
  const double clear = Median(gui["clear_filter_s"]);
  const double rss = Median(gui["rss_open_mb"]);
  const double recTable = Median(gui["record_ms_per_reading_table"]);
  const double recDisplay = Median(gui["record_ms_per_reading_display"]);
  std::printf("dat_load_s_1m %.3f\n", datLoad);
  std::printf("open_gui_s_1m %.3f\n", open);
  std::printf("tab_switch_ms_1k %.2f\n", tab1k);
  std::printf("tab_switch_ms_1m %.2f\n", tab1m);
  std::printf("clear_filter_s_1m %.3f\n", clear);
  std::printf("rss_open_mb_1m %.1f\n", rss);
  std::printf("record_ms_per_reading_table_1m %.3f\n", recTable);
  std::printf("record_ms_per_reading_display_1m %.3f\n", recDisplay);
  const auto goal = [](const char* AText, double AValue, double ALimit) {
    std::printf("goal %s: %.3f <= %.3f %s\n", AText, AValue, ALimit,
                AValue <= ALimit ? "met" : "MISSED");
  };
  goal("open_gui_s_1m <= 2 x dat_load_s_1m", open, 2 * datLoad);
  goal("tab_switch_ms_1m <= 2 x tab_switch_ms_1k + 5", tab1m, 2 * tab1k + 5);
  goal("clear_filter_s_1m <= 2 x dat_load_s_1m", clear, 2 * datLoad);
  goal("rss_open_mb_1m <= 200", rss, 200);
  goal("record_ms_per_reading_table_1m <= 2 x record_ms_per_reading_display_1m", recTable,
       2 * recDisplay);
  return 0;
}
