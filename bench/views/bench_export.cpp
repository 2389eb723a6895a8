// The export of 1,000,000 readings as delimited text against the ".dat" save of the same table,
// in the program as the executable starts it (offscreen): the data file opened through the Open
// action with the Data table tab shown, then, [runs] times (3 unless given), the table tab shown
// again (newest first, as the user has it there), the Export action with the export window's
// Export button at its default options (the target of the run before replaced), and the Save As
// action to a new file. The file dialogs and the overwrite question are answered by the
// benchmark's dialog service. Each figure is the median of the runs, wall-clock and the process's
// CPU time:
//   export_csv_s     the Export button until the window has closed, without the 500 ms the
//                    window keeps its full progress bar
//   export_action_s  the Export action as a whole: the rows put oldest first, the window shown,
//                    the same writing
//   dat_save_s       the Save As action until it has returned
// and the goal: export_csv_s / dat_save_s <= 3 (also for the action as a whole).
//   bench_export [rows] [runs]
#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "KxBenchProcess.h"
#include "KxBenchStart.h"
#include "KxDialogs.h"
#include "KxSys_Helper.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UDxExport.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The readings of the data file: values with two decimals, temperature and humidity that change.
void MakeFile(const QString& AName, int ARows) {
  TDmKx_COM_Commander link;
  for (int i = 0; i < ARows; ++i) {
    TKxUniqueData d;
    d.bConnected = d.bValid = true;
    d.dtDate = KxDate_Encode(2026, 3, 3) + i / 86400;
    d.dtTime = KxTime_Encode(i / 3600 % 24, i / 60 % 60, i % 60, 0);
    d.dVal = 1.25 + i % 100 + i % 7 * 0.01;
    d.iMode = 1 + i % 2;
    d.iUnit = 1 + i % 3;
    d.dTamb = 21.5 + i % 10 * 0.1;
    d.dRH = 45 + i % 20 * 0.5;
    d.iTambMode = i % 3;
    link.AddData(d);
  }
  link.KdMemTable()->SaveToFile(AName, sfBinary);
}

struct TTimes {
  std::vector<double> Wall, Cpu;
  void Add(Clock::time_point AWall, double ACpu) {
    Wall.push_back(std::chrono::duration<double>(Clock::now() - AWall).count());
    Cpu.push_back(KxBench_CpuSeconds() - ACpu);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  QTemporaryDir screenDir;
  KxBench_OffscreenIn(home.path());
  KxBench_OffscreenScreen(screenDir.path());
  KxSys_Helper_Initialization();
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  QTemporaryDir dir;
  const QString data = dir.filePath(QStringLiteral("run.dat"));
  MakeFile(data, rows);

  TKxBenchDialogs dialogs;
  dialogs.Answer = mrYes;  // replace the target of the run before
  KxDialogs_Set(&dialogs);
  KxBench_StartProgram(home.path());
  auto* tabs = FrmKxMain->findChild<QTabWidget*>(QStringLiteral("dxLayoutControl1GroupMain"));
  KxBench_WaitIdle();
  tabs->setCurrentIndex(1);  // Data table
  KxBench_WaitIdle();
  dialogs.File = data;
  DmKxBasic->FileOpen1()->trigger();
  KxBench_WaitIdle();
  TKdMemTable* table = DmKx_COM_Commander->KdMemTable();
  if (table->RecordCount() != rows) {
    std::fprintf(stderr, "bench_export: %d rows loaded of %d\n", table->RecordCount(), rows);
    return 1;
  }

  TTimes csv, action, dat;
  qint64 csvBytes = 0, datBytes = 0;
  for (int r = 0; r < runs; ++r) {
    // The table tab shown again: newest first, as the user has it there.
    tabs->setCurrentIndex(2);
    KxBench_WaitIdle();
    tabs->setCurrentIndex(1);
    KxBench_WaitIdle();

    // Export: the window proposes the data file's name with ".csv"; its Export button.
    const QString csvName = QFileInfo(DmKxBasic->File_ActName()).path() + QLatin1Char('/') +
                            QFileInfo(DmKxBasic->File_ActName()).completeBaseName() +
                            QStringLiteral(".csv");
    Clock::time_point wall0;
    double cpu0 = 0;
    bool clicked = false;
    QTimer::singleShot(0, [&] {
      auto* w = qobject_cast<TFrmDxExport*>(QApplication::activeModalWidget());
      if (!w) return;
      w->SettleDelayMs = 0;
      auto* button = w->findChild<QPushButton*>(QStringLiteral("cxButtonExport"));
      clicked = true;
      wall0 = Clock::now();
      cpu0 = KxBench_CpuSeconds();
      button->click();
    });
    const auto actionWall = Clock::now();
    const double actionCpu = KxBench_CpuSeconds();
    DmKxBasic->FileExport1()->trigger();
    if (!clicked || !QFileInfo::exists(csvName)) {
      std::fprintf(stderr, "bench_export: no export to %s\n", qPrintable(csvName));
      return 1;
    }
    csv.Add(wall0, cpu0);
    action.Add(actionWall, actionCpu);
    csvBytes = QFileInfo(csvName).size();
    KxBench_WaitIdle();

    // Save As to a new file.
    dialogs.File = dir.filePath(QStringLiteral("save%1.dat").arg(r));
    const auto saveWall = Clock::now();
    const double saveCpu = KxBench_CpuSeconds();
    DmKxBasic->FileSaveAs1()->trigger();
    dat.Add(saveWall, saveCpu);
    datBytes = QFileInfo(dialogs.File).size();
    KxBench_WaitIdle();
  }

  std::printf("# rows %d, csv %lld bytes, dat %lld bytes\n", rows, static_cast<long long>(csvBytes),
              static_cast<long long>(datBytes));
  std::printf("%-16s %8s %8s\n", "", "wall", "cpu");
  const auto figure = [](const char* AName, const TTimes& ATimes) {
    std::printf("%-16s %8.3f %8.3f\n", AName, Median(ATimes.Wall), Median(ATimes.Cpu));
  };
  figure("export_csv_s", csv);
  figure("export_action_s", action);
  figure("dat_save_s", dat);
  const auto ratio = [&](const char* AName, const TTimes& ATimes) {
    const double wall = Median(ATimes.Wall) / Median(dat.Wall);
    const double cpu = Median(ATimes.Cpu) / Median(dat.Cpu);
    std::printf("%-30s wall %5.2f %-6s cpu %5.2f %-6s  goal <= 3\n", AName, wall,
                wall <= 3 ? "met" : "MISSED", cpu, cpu <= 3 ? "met" : "MISSED");
  };
  ratio("export_csv_s / dat_save_s", csv);
  ratio("export_action_s / dat_save_s", action);
  std::fflush(stdout);
  // The program's windows and modules are left to the process's end, which skips destructors:
  // the files (hundreds of MB a run) are removed here.
  dir.remove();
  home.remove();
  screenDir.remove();
  std::_Exit(0);
}
