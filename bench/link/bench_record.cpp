// Recording into a growing table: appends readings through AddData, with the table model
// attached as the grid has it, into a table that already holds 1,000 and 1,000,000 rows, and
// prints the mean time of one append: "add_us_1k <x>" and "add_us_1m <y>". The second must stay
// near the first: nothing that grows with the recording may run per reading.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "KdDataSetModel.h"
#include "KxBenchReading.h"
#include "UDmKx_COM_Commander.h"

namespace {

// The basic data module as the link sees it, without the module.
class TBenchBasic : public IKxLinkBasic {
 public:
  void BindFileEvents(const TKxLinkFileHandlers&) override {}
  void SetIsModified(bool) override {}
  void SetIsFileLoaded(bool) override {}
  QString IniFileName() const override { return QStringLiteral("/tmp/bench_record.ini"); }
  QString ExportFilter() const override { return QString(); }
};

// Mean microseconds of one AddData on a table of `rows` rows, in the given index order.
double Measure(int rows, int samples, const QString& index) {
  TDmKx_COM_Commander link;
  link.KdMemTable()->SetIndexName(index);
  TKdDataSetModel model(link.KdMemTable());
  int i = 0;
  for (; i < rows; ++i) link.AddData(KxBench_Reading(i));
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < samples; ++k, ++i) link.AddData(KxBench_Reading(i));
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  if (model.rowCount() != rows + samples) std::fprintf(stderr, "model rows %d\n", model.rowCount());
  return us / samples;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int big = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int samples = 5000;
  TBenchBasic basic;
  KxLink_SetBasic(&basic);
  const QString asc = TDmKx_COM_Commander::KdMemTableIndex_DT_ASC;
  const QString desc = TDmKx_COM_Commander::KdMemTableIndex_DT_DESC;
  // The newest-first order of the grid puts every reading at the front.
  const double desc1k = Measure(1000, samples, desc);
  const double desc1m = Measure(big, samples, desc);
  const double us1k = Measure(1000, samples, asc);
  const double us1m = Measure(big, samples, asc);
  KxLink_SetBasic(nullptr);
  std::printf("add_us_1k_desc %.3f\n", desc1k);
  std::printf("add_us_1m_desc %.3f\n", desc1m);
  std::printf("add_us_1k %.3f\n", us1k);
  std::printf("add_us_1m %.3f\n", us1m);
  return 0;
}
