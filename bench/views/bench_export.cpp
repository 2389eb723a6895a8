// The export window writing the link's recorded-data table of 1,000,000 rows as delimited text
// with the default options, and the same table saved as ".dat" in the same run. Each figure is
// the median of [runs] runs (3 unless given). The output ends with the lines export_csv_s and
// dat_save_s.
//   bench_export [rows] [runs]
#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "UDmKx_COM_Commander.h"
#include "UDxExport.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  QTemporaryDir dir;

  TDmKx_COM_Commander link;
  TKdMemTable* table = link.KdMemTable();
  for (int i = 0; i < rows; ++i) {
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

  TFrmDxExport form;
  form.SettleDelayMs = 0;
  form.SetExportFileFilter(
      "Comma separated file (*.csv;*.txt)|*.csv;*.txt|XML data file (*.xml)|*.xml|All files "
      "(*.*)|*.*");
  form.SetExportDataSet(table);
  form.ExportDataSet_XML = table;
  form.show();
  QApplication::processEvents();

  std::vector<double> csv, dat;
  qint64 csvBytes = 0, datBytes = 0;
  for (int r = 0; r < runs; ++r) {
    const QString csvName = dir.filePath(QStringLiteral("run%1.csv").arg(r));
    form.SetExportFileName(csvName);
    auto t0 = Clock::now();
    form.DoExport_CSV();
    csv.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    csvBytes = QFileInfo(csvName).size();

    const QString datName = dir.filePath(QStringLiteral("run%1.dat").arg(r));
    t0 = Clock::now();
    table->SaveToFile(datName, sfBinary);
    dat.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    datBytes = QFileInfo(datName).size();
  }
  std::printf("rows %d\n", rows);
  std::printf("csv_bytes %lld\n", static_cast<long long>(csvBytes));
  std::printf("dat_bytes %lld\n", static_cast<long long>(datBytes));
  std::printf("export_csv_s %.3f\n", Median(csv));
  std::printf("dat_save_s %.3f\n", Median(dat));
  return 0;
}
