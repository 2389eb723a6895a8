// The print machinery on a long recording, in one process with the program's modules and main
// window on the offscreen platform and the table tab chosen (the table report): the data file's
// load through the library as the reference, the print preview up to its first page shown and
// its memory while pages are shown, the memory left once it is closed, and PDF files of 100,000
// and of 1,000,000 rows with their memory. Figures, one a line:
//   dat_load_s             the library's load of the 1,000,000-row data file
//   preview_first_page_s   from the preview action to the preview's first page shown
//   preview_peak_rss_mb    the resident size's peak during the preview over its value before
//   preview_after_close_mb the resident size after the preview closed over its value before
//   pdf_s_100k, pdf_s_1m   the PDF of 100,000 and of 1,000,000 rows (no printer installed)
//   pdf_peak_rss_mb        the resident size's peak during the 1,000,000-row PDF over before
// followed by the goals and whether they are met. Lines starting with "#" describe what was made.
//   bench_print [rows]   (1000000 unless given; the smaller PDF is a tenth of it)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "KdCompDataSet.h"
#include "KxBenchProcess.h"
#include "KxBenchProgram.h"
#include "KxBenchReading.h"
#include "KxDialogs.h"
#include "KxPreviewWidget.h"
#include "KxSys_Helper.h"
#include "UDmDxPrinting.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UDxTable.h"
#include "UFrmVqr_Main.h"

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// No printers: printing writes PDF files. The preview is shown until its first page is drawn
// (the time taken then), then paged to its end and back, and closed.
class TPrintSystem final : public IKxPrintSystem {
 public:
  Clock::time_point Start;
  double FirstPageS = -1;
  int Pages = 0;
  long PeakMbDuring = 0;
  QStringList PrinterNames() override { return {}; }
  QString DefaultPrinterName() override { return QString(); }
  bool PageSetupDialog(QPrinter&) override { return false; }
  bool PrintDialog(QPrinter&, QString&) override { return false; }
  void ShowPreview(TKxPreviewDialog& d) override {
    TKxPreviewWidget* w = d.PreviewWidget();
    d.show();
    while (w->PagesDrawn() == 0 && Seconds(Start) < 600) QApplication::processEvents();
    FirstPageS = Seconds(Start);
    Pages = d.PageCount();
    for (const int page : {Pages, Pages / 2, 1}) {
      w->SetCurrentPage(page);
      w->viewport()->repaint();
    }
    w->ZoomIn();
    w->viewport()->repaint();
    PeakMbDuring = KxBench_PeakMb();
    d.accept();
  }
};

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  KxBench_OffscreenIn(home.path());
  KxSys_Helper_Initialization();
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000000;
  const int small = rows / 10;

  const QString dir = home.path() + QStringLiteral("/data/");
  QDir().mkpath(dir);
  // The recordings, made by the link alone (a grid on screen would take its time with each row):
  // a tenth of the rows saved as a file of its own, then all of them.
  {
    const auto record = Clock::now();
    TDmKx_COM_Commander recorder;
    TKdMemTable* table = recorder.KdMemTable();
    for (int i = 0; i < rows; ++i) {
      recorder.AddData(KxBench_Reading(i));
      if (i + 1 == small) table->SaveToFile(dir + QStringLiteral("small.dat"));
    }
    table->SaveToFile(dir + QStringLiteral("long.dat"));
    std::printf("# %d rows recorded and saved in %.1f s, file %lld bytes\n", table->RecordCount(),
                Seconds(record), QFileInfo(dir + "long.dat").size());
  }

  TKxBenchDialogs dialogs;
  KxDialogs_Set(&dialogs);
  TPrintSystem prints;
  KxPrintSystem_Set(&prints);
  TKxBenchProgram program;
  TDmKxBasic* basic = program.Basic;
  TDmKx_COM_Commander* link = program.Link;
  program.Main->resize(1024, 768);
  program.Main->show();
  QApplication::processEvents();
  // The table tab: the table report is the current one, newest rows first.
  program.Main->findChild<QTabWidget*>("dxLayoutControl1GroupMain")->setCurrentIndex(1);
  QApplication::processEvents();
  dialogs.File = dir + QStringLiteral("long.dat");
  basic->FileOpen1Execute();
  QApplication::processEvents();
  std::printf("# opened %d rows\n", link->KdMemTable()->RecordCount());

  // The reference: the library's load of the same file.
  double datLoad = 0;
  {
    TKdMemTable table;
    const auto t0 = Clock::now();
    table.LoadFromFile(dir + QStringLiteral("long.dat"));
    datLoad = Seconds(t0);
    std::printf("# library load: %d rows\n", table.RecordCount());
  }

  // The preview of the table, as the user opens it.
  QApplication::processEvents();
  const long beforePreview = KxBench_RssMb();
  KxBench_ResetPeak();
  prints.Start = Clock::now();
  basic->ActionPrintPreviewExecute(nullptr);
  QApplication::processEvents();
  const long afterPreview = KxBench_RssMb();
  std::printf("# preview: %d pages\n", prints.Pages);

  // The PDF files: the small recording's, then the long one's.
  double pdfSmall = 0, pdfLong = 0;
  long pdfPeak = 0;
  {
    dialogs.File = dir + QStringLiteral("small.dat");
    basic->FileOpen1Execute();
    QApplication::processEvents();
    std::printf("# opened %d rows\n", link->KdMemTable()->RecordCount());
    dialogs.File = dir + QStringLiteral("small.pdf");
    const auto t0 = Clock::now();
    basic->ActionPrintPrintExecute(nullptr);
    pdfSmall = Seconds(t0);
    std::printf("# pdf %lld bytes\n", QFileInfo(dialogs.File).size());
  }
  {
    dialogs.File = dir + QStringLiteral("long.dat");
    basic->FileOpen1Execute();
    QApplication::processEvents();
    std::printf("# opened %d rows\n", link->KdMemTable()->RecordCount());
    dialogs.File = dir + QStringLiteral("long.pdf");
    const long before = KxBench_RssMb();
    KxBench_ResetPeak();
    const auto t0 = Clock::now();
    basic->ActionPrintPrintExecute(nullptr);
    pdfLong = Seconds(t0);
    pdfPeak = KxBench_PeakMb() - before;
    std::printf("# pdf %lld bytes\n", QFileInfo(dialogs.File).size());
  }

  const double firstPage = prints.FirstPageS;
  const long previewPeak = prints.PeakMbDuring - beforePreview;
  const long previewAfter = afterPreview - beforePreview;
  std::printf("dat_load_s %.3f\n", datLoad);
  std::printf("preview_first_page_s %.3f\n", firstPage);
  std::printf("preview_peak_rss_mb %ld\n", previewPeak);
  std::printf("preview_after_close_mb %ld\n", previewAfter);
  std::printf("pdf_s_100k %.3f\n", pdfSmall);
  std::printf("pdf_s_1m %.3f\n", pdfLong);
  std::printf("pdf_peak_rss_mb %ld\n", pdfPeak);
  auto goal = [](const char* what, bool met) {
    std::printf("# goal %s: %s\n", what, met ? "met" : "NOT met");
  };
  goal("preview_first_page_s <= 10 x dat_load_s", firstPage >= 0 && firstPage <= 10 * datLoad);
  goal("preview_peak_rss_mb <= 300", previewPeak <= 300);
  goal("pdf_peak_rss_mb <= 300", pdfPeak <= 300);
  goal("pdf_s_1m <= 12 x pdf_s_100k", pdfLong <= 12 * pdfSmall);
  goal("memory within 50 MB of its start after the preview closed", previewAfter <= 50);
  std::fflush(stdout);

  program.Close();
  KxDialogs_Set(nullptr);
  KxPrintSystem_Set(nullptr);
  return 0;
}
