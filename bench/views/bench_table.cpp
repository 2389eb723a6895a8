// The data table view with the link's recorded-data table of 1,000 and of 1,000,000 rows: painting
// one page of the grid scrolled to the end of the table, and one recorded reading (the append
// and the grid's repaint) while the grid shows the newest rows first, as on the table tab, and one
// display run that hands over the 16 readings of two seconds at 8 Hz the user interface was busy
// (it must not cost more with the longer table). Each figure is the median of [runs] runs (21
// unless given). The output ends with the lines page_ms_1k, page_ms_1m, append_ms_1k,
// append_ms_1m, run16_ms_1k and run16_ms_1m.
//   bench_table [runs]
#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "KxBenchReading.h"
#include "UDmKx_COM_Commander.h"
#include "UDxTable.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct TFigures {
  double PageMs;
  double AppendMs;
  double Run16Ms;
};

constexpr int kRunReadings = 16;

TFigures Measure(int ARows, int ARuns) {
  TDmKx_COM_Commander link;
  TKdMemTable* table = link.KdMemTable();
  // Filled before any view exists, oldest first.
  table->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_ASC);
  for (int i = 0; i < ARows; ++i) link.AddData(KxBench_Reading(i));

  TFrmDxTable form;
  form.resize(875, 628);
  form.show();
  QApplication::processEvents();
  auto* view = form.findChild<QTableView*>("cxGridTableDBTableView2");
  QWidget* viewport = view->viewport();

  // One page at the end of the table.
  view->scrollToBottom();
  QApplication::processEvents();
  std::vector<double> page;
  for (int r = 0; r < ARuns; ++r) {
    const auto t0 = Clock::now();
    viewport->repaint();
    page.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }

  // Newest first, the grid at the top: every reading lands in the first row.
  table->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_DESC);
  view->scrollToTop();
  QApplication::processEvents();
  std::vector<double> append;
  for (int r = 0; r < ARuns; ++r) {
    const TKxUniqueData d = KxBench_Reading(ARows + r);
    const auto t0 = Clock::now();
    form.AddData(d);
    QApplication::processEvents();
    viewport->repaint();
    append.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::vector<double> run16;
  int next = ARows + ARuns;
  for (int r = 0; r < ARuns; ++r) {
    QList<TKxUniqueData> readings;
    for (int i = 0; i < kRunReadings; ++i) readings << KxBench_Reading(next++);
    const auto t0 = Clock::now();
    form.AddData(readings);
    QApplication::processEvents();
    viewport->repaint();
    run16.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  if (view->model()->rowCount() != next) std::fprintf(stderr, "rows missing\n");
  return {Median(page), Median(append), Median(run16)};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const TFigures k = Measure(1000, runs);
  const TFigures m = Measure(1000000, runs);
  std::printf("page_ms_1k %.3f\n", k.PageMs);
  std::printf("page_ms_1m %.3f\n", m.PageMs);
  std::printf("append_ms_1k %.3f\n", k.AppendMs);
  std::printf("append_ms_1m %.3f\n", m.AppendMs);
  std::printf("run16_ms_1k %.3f\n", k.Run16Ms);
  std::printf("run16_ms_1m %.3f\n", m.Run16Ms);
  return 0;
}
