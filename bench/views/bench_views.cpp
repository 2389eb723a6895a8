// The views at a million rows in the program as the executable starts it, on the offscreen
// platform: the modules, the main window with its docked views and the chart and table windows
// that stay hidden; the Data table tab shown; a data file of 1,000,000 readings (and one of 1,000)
// opened through the Open action, its file dialog answered by the benchmark's dialog service.
// Then the tab changes between the data table and the line chart, and a filter typed into the
// filter row and cleared there. Every run is a process of its own, started from this one, so that
// one run's freed memory does not hide the next run's growth; each figure is the median of [runs]
// runs (5 unless given), wall-clock and the process's CPU time, each with its goal:
//   open_gui_s_1m       the Open action until the views are idle       <= 2 x dat_load_s_1m
//   tab_switch_ms_1m    one change of tab, table <-> chart, until idle  <= 2 x tab_switch_ms_1k + 5
//   clear_filter_s_1m   the filter row's condition (Wind > 50) emptied and Return pressed, until
//                       idle                                            <= 0.2 s
//   rss_open_mb_1m      anonymous resident memory (RssAnon) after the open of the 1,000,000-row
//                       file less that after the open of the 1,000-row one   <= 200 MB
// The references: dat_load_s_1m, the data set's LoadFromFile of the file with no view bound;
// tab_switch_ms_1k, the tab change at 1,000 rows. A goal relative to a reference is checked
// wall-clock against wall-clock and CPU against CPU. Lines starting with "#" describe what was
// made. Recording is measured by bench_e2e, where the readings come over a serial line.
//   bench_views [runs]
// One run alone, for a profiler: bench_views --make FILE ROWS, then bench_views --child load FILE
// or bench_views --child gui FILE (KX_BENCH_PHASES: a list of tab, filter; all unless given).
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "KdCompDataSet.h"
#include "KxBenchProcess.h"
#include "KxBenchReading.h"
#include "KxBenchStart.h"
#include "KxDialogs.h"
#include "KxSys_Helper.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UDxTable.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLarge = 1000000;
constexpr int kSmall = 1000;

double Seconds(Clock::time_point a) {
  return std::chrono::duration<double>(Clock::now() - a).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A step's wall-clock and CPU time, until idle.
struct TMeasure {
  Clock::time_point Wall = Clock::now();
  double Cpu = KxBench_CpuSeconds();
  void Print(const char* AName, double AScale = 1) const {
    const double wall = Seconds(Wall), cpu = KxBench_CpuSeconds() - Cpu;
    std::printf("%s %.4f\n%s_cpu %.4f\n", AName, wall * AScale, AName, cpu * AScale);
  }
};

void MakeFile(const QString& AName, int ARows) {
  TDmKx_COM_Commander link;
  for (int i = 0; i < ARows; ++i) link.AddData(KxBench_Reading(i));
  link.KdMemTable()->SaveToFile(AName, sfBinary);
}

double RssAnonMb() { return KxBench_StatusKb("RssAnon:") / 1024.0; }

// ---- child runs ----

int RunLoad(const QString& AFile) {
  TDmKx_COM_Commander link;
  TKdMemTable* t = link.KdMemTable();
  const TMeasure load;
  t->LoadFromFile(AFile, sfAuto);
  if (!t->Active()) t->Open();
  load.Print("dat_load_s");
  std::printf("# rows %d\n", t->RecordCount());
  std::fflush(stdout);
  std::_Exit(0);
}

int RunGui(const QString& AHome, const QString& AFile) {
  const QString phases = qEnvironmentVariable("KX_BENCH_PHASES");
  const auto want = [&](const char* AName) {
    return phases.isEmpty() || phases.contains(QLatin1String(AName));
  };
  TKxBenchDialogs dialogs;
  KxDialogs_Set(&dialogs);
  KxBench_StartProgram(AHome);
  TFrmKxMain* main = FrmKxMain;
  TDmKx_COM_Commander* link = DmKx_COM_Commander;
  auto* tabs = main->findChild<QTabWidget*>(QStringLiteral("dxLayoutControl1GroupMain"));
  KxBench_WaitIdle();
  tabs->setCurrentIndex(1);  // Data table
  KxBench_WaitIdle();
  std::printf("# started: rss_anon_mb %.1f\n", RssAnonMb());

  // Open.
  const double rss0 = RssAnonMb();
  dialogs.File = AFile;
  const TMeasure open;
  DmKxBasic->FileOpen1()->trigger();
  KxBench_WaitIdle();
  open.Print("open_gui_s");
  std::printf("rss_anon_mb %.1f\n", RssAnonMb());
  std::printf("# rss_anon_open_growth_mb %.1f\n", RssAnonMb() - rss0);
  std::printf("# rows %d\n", link->KdMemTable()->RecordCount());

  // Tab changes: table -> chart -> table, per change.
  if (want("tab")) {
    const TMeasure tab;
    tabs->setCurrentIndex(2);
    KxBench_WaitIdle();
    tabs->setCurrentIndex(1);
    KxBench_WaitIdle();
    tab.Print("tab_switch_ms", 1000.0 / 2);
  }

  // The filter row's Wind cell: a condition typed and applied with Return, then emptied and
  // applied with Return.
  if (want("filter")) {
    auto* edit =
        FrmDxTable->findChild<QLineEdit*>(QStringLiteral("cxGridTableDBTableView2FilterRowY"));
    if (!edit) {
      std::fprintf(stderr, "bench_views: no filter cell\n");
      std::_Exit(1);
    }
    edit->setFocus();
    for (const QChar c : QStringLiteral(">50")) KxBench_Key(edit, 0, Qt::NoModifier, QString(c));
    KxBench_Key(edit, Qt::Key_Return);
    KxBench_WaitIdle();
    std::printf("# filtered rows %d\n", link->KdMemTable()->RecordCount());
    KxBench_Key(edit, Qt::Key_A, Qt::ControlModifier);
    KxBench_Key(edit, Qt::Key_Backspace);
    KxBench_WaitIdle();
    // Return applies the emptied cell at once, before the filter row's delay runs out.
    const TMeasure clear;
    KxBench_Key(edit, Qt::Key_Return);
    KxBench_WaitIdle();
    clear.Print("clear_filter_s");
    std::printf("# rows after the clear %d\n", link->KdMemTable()->RecordCount());
  }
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
  // The runs inherit the screen.
  QTemporaryDir screenDir;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) KxBench_OffscreenScreen(screenDir.path());
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    KxSys_Helper_Initialization();
    QApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[3]);
    if (std::strcmp(argv[2], "load") == 0) return RunLoad(file);
    return RunGui(home.path(), file);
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
  auto gui = RunChildren({"--child", "gui", large}, runs);
  auto guiSmall = RunChildren({"--child", "gui", small}, runs);

  // A figure, wall-clock and CPU, each against its goal: the goal's wall-clock and CPU limits.
  std::printf("%-18s %9s %9s   %-26s %9s %9s\n", "", "wall", "cpu", "goal", "wall", "cpu");
  const auto figure = [](const char* AName, std::map<std::string, std::vector<double>>& AFigures,
                         const char* AKey, const char* AGoal, double AWallLimit, double ACpuLimit) {
    const double wall = Median(AFigures[AKey]);
    const double cpu = Median(AFigures[std::string(AKey) + "_cpu"]);
    std::printf("%-18s %9.3f %9.3f   <= %-23s %9.3f %9.3f   %s\n", AName, wall, cpu, AGoal,
                AWallLimit, ACpuLimit, wall <= AWallLimit && cpu <= ACpuLimit ? "met" : "MISSED");
  };
  const auto reference = [](const char* AName, std::map<std::string, std::vector<double>>& AFigures,
                            const char* AKey) {
    std::printf("%-18s %9.3f %9.3f   (reference)\n", AName, Median(AFigures[AKey]),
                Median(AFigures[std::string(AKey) + "_cpu"]));
  };
  const double load1m = Median(load["dat_load_s"]), load1mCpu = Median(load["dat_load_s_cpu"]);
  const double tab1k = Median(guiSmall["tab_switch_ms"]),
               tab1kCpu = Median(guiSmall["tab_switch_ms_cpu"]);
  reference("dat_load_s_1m", load, "dat_load_s");
  reference("tab_switch_ms_1k", guiSmall, "tab_switch_ms");
  figure("open_gui_s_1m", gui, "open_gui_s", "2 x dat_load_s_1m", 2 * load1m, 2 * load1mCpu);
  figure("tab_switch_ms_1m", gui, "tab_switch_ms", "2 x tab_switch_ms_1k + 5", 2 * tab1k + 5,
         2 * tab1kCpu + 5);
  figure("clear_filter_s_1m", gui, "clear_filter_s", "0.2 s", 0.2, 0.2);
  const double rss = Median(gui["rss_anon_mb"]) - Median(guiSmall["rss_anon_mb"]);
  std::printf("%-18s %9.1f %9s   <= %-23s %9.1f %9s   %s\n", "rss_open_mb_1m", rss, "", "200 MB",
              200.0, "", rss <= 200 ? "met" : "MISSED");
  return 0;
}
