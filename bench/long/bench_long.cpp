// A technician's actions on a long recording (a day at one reading a second is 86,400 rows, a
// week 600,000), in one process with the program's modules and main window on the offscreen
// platform: recording the rows, the tab changes (index DT_ASC/DT_DESC), save as, print preview
// and print of the table (to a printer's PDF file and, without printers, to a PDF file), the
// chart's, the filter row, an XML data file saved and opened, open, next, clear table and the
// close with the save question. Each phase prints "<name>_s <seconds>" and, where it holds
// memory, "<name>_peak_mb <MB>" (the rise of the peak resident size over the phase's start).
//   bench_long [rows] [phases]   (100000 rows and every phase unless given; phases: a list of
//                                 preview, print, nopdf, chart, filter, xml, open, next, clear)
// Lines starting with "#" describe what was made (rows, pages, file sizes).
#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QTabWidget>
#include <QTableView>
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
#include "KxGlobalInfo.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "UDmDxPrinting.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UDxTable.h"
#include "UFrmVqr_Main.h"

namespace {
using Clock = std::chrono::steady_clock;

struct TPhase {
  const char* Name;
  bool Memory;
  Clock::time_point T0;
  long Rss0;
  explicit TPhase(const char* n, bool AMemory = false)
      : Name(n), Memory(AMemory), T0(Clock::now()), Rss0(KxBench_StatusKb("VmRSS:")) {
    KxBench_ResetPeak();
  }
  ~TPhase() {
    const double s = std::chrono::duration<double>(Clock::now() - T0).count();
    std::printf("%s_s %.3f\n", Name, s);
    if (Memory) std::printf("%s_peak_mb %ld\n", Name, (KxBench_StatusKb("VmHWM:") - Rss0) / 1024);
    std::fflush(stdout);
  }
};

class TPrintSystem final : public IKxPrintSystem {
 public:
  QStringList Printers;
  QString PdfOut;
  int Pages = -1;
  QStringList PrinterNames() override { return Printers; }
  QString DefaultPrinterName() override { return Printers.value(0); }
  bool PageSetupDialog(QPrinter&) override { return false; }
  bool PrintDialog(QPrinter& p, QString& chosen) override {
    chosen = Printers.value(0);
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(PdfOut);
    return true;
  }
  void ShowPreview(TKxPreviewDialog& d) override { Pages = d.PageCount(); }
};

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  KxBench_OffscreenIn(home.path());
  KxSys_Helper_Initialization();
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const QString only = argc > 2 ? QString::fromLatin1(argv[2]) : QString();
  auto want = [&](const char* s) { return only.isEmpty() || only.contains(QLatin1String(s)); };

  TKxBenchDialogs dialogs;
  KxDialogs_Set(&dialogs);
  TPrintSystem prints;
  KxPrintSystem_Set(&prints);
  TKxBenchProgram program;
  TDmKxBasic* basic = program.Basic;
  TDmKx_COM_Commander* link = program.Link;
  TFrmKxMain* main = program.Main;
  main->resize(1024, 768);
  main->show();
  QApplication::processEvents();
  auto* tabs = main->findChild<QTabWidget*>("dxLayoutControl1GroupMain");
  // KX_BENCH_OUT keeps the files written (data, PDFs) in that folder.
  const QString dir =
      (qEnvironmentVariableIsSet("KX_BENCH_OUT") ? qEnvironmentVariable("KX_BENCH_OUT")
                                                 : home.path() + "/data") +
      QStringLiteral("/");
  QDir().mkpath(dir);

  {
    TPhase p("record");
    link->SetIsRecording(true);
    for (int i = 0; i < rows; ++i) FrmDxTable->AddData(KxBench_Reading(i));
    QApplication::processEvents();
  }
  basic->SetIsModified(true);
  basic->SetIsFileLoaded(true);
  std::printf("# rows %d\n", link->KdMemTable()->RecordCount());
  link->SetIsRecording(false);
  {
    TPhase p("tab_table");
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
  }
  {
    TPhase p("tab_chart");
    tabs->setCurrentIndex(2);
    QApplication::processEvents();
  }
  {
    TPhase p("tab_table_again");
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
  }
  {
    TPhase p("save_as");
    dialogs.File = dir + "long.dat";
    basic->FileSaveAs1Execute();
    QApplication::processEvents();
  }
  std::printf("# file %lld bytes\n", QFileInfo(dir + "long.dat").size());
  if (want("preview")) {
    tabs->setCurrentIndex(1);
    TPhase p("preview_table", true);
    prints.Printers = {QStringLiteral("Office")};
    basic->ActionPrintPreviewExecute(nullptr);
    std::printf("# pages %d\n", prints.Pages);
  }
  if (want("print")) {
    tabs->setCurrentIndex(1);
    TPhase p("print_table", true);
    prints.Printers = {QStringLiteral("Office")};
    prints.PdfOut = dir + "table.pdf";
    basic->ActionPrintPrintExecute(nullptr);
    std::printf("# pdf %lld bytes\n", QFileInfo(prints.PdfOut).size());
  }
  if (want("nopdf")) {
    tabs->setCurrentIndex(1);
    TPhase p("pdf_noprinter_table", true);
    prints.Printers.clear();
    dialogs.File = dir + "table2.pdf";
    basic->ActionPrintPrintExecute(nullptr);
    std::printf("# pdf %lld bytes\n", QFileInfo(dialogs.File).size());
  }
  if (want("chart")) {
    tabs->setCurrentIndex(2);
    QApplication::processEvents();
    {
      {
        TPhase p("chart_refresh");
        link->UpdateDataSet();  // the whole table into the chart, as after a load
      }
      TPhase p("preview_chart", true);
      prints.Printers = {QStringLiteral("Office")};
      basic->ActionPrintPreviewExecute(nullptr);
      std::printf("# pages %d\n", prints.Pages);
    }
    {
      TPhase p("print_chart");
      prints.PdfOut = dir + "chart.pdf";
      basic->ActionPrintPrintExecute(nullptr);
      std::printf("# pdf %lld bytes\n", QFileInfo(prints.PdfOut).size());
    }
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
  }
  if (want("filter")) {
    TPhase p("filter_on");
    FrmDxTable->SetFilterText("Y", ">50");
    FrmDxTable->ApplyFilterNow();
    QApplication::processEvents();
    std::printf("# filtered rows %d\n", link->KdMemTable()->RecordCount());
  }
  if (want("filter")) {
    TPhase p("filter_off");
    FrmDxTable->SetFilterText("Y", "");
    FrmDxTable->ApplyFilterNow();
    QApplication::processEvents();
  }
  if (want("filter")) {
    TPhase p("filter_text");
    FrmDxTable->SetFilterText("DT", "12:3");
    FrmDxTable->ApplyFilterNow();
    QApplication::processEvents();
    std::printf("# filtered rows %d\n", link->KdMemTable()->RecordCount());
  }
  if (want("filter")) {
    TPhase p("filter_text_off");
    FrmDxTable->SetFilterText("DT", "");
    FrmDxTable->ApplyFilterNow();
    QApplication::processEvents();
  }
  if (want("xml")) {
    {
      TPhase p("save_xml", true);
      link->KdMemTable()->SaveToFile(dir + "long.xml", sfXML);
    }
    std::printf("# xml %lld bytes\n", QFileInfo(dir + "long.xml").size());
    TPhase p("open_xml", true);
    dialogs.File = dir + "long.xml";
    dialogs.Answer = mrNo;
    basic->FileOpen1Execute();
    QApplication::processEvents();
    std::printf("# rows %d\n", link->KdMemTable()->RecordCount());
  }
  if (want("open")) {
    TPhase p("open");
    dialogs.File = dir + "long.dat";
    dialogs.Answer = mrNo;
    basic->FileOpen1Execute();
    QApplication::processEvents();
    std::printf("# rows %d\n", link->KdMemTable()->RecordCount());
  }
  if (want("next")) {
    QFile::copy(dir + "long.dat", dir + "long2.dat");
    TPhase p("next");
    basic->ActionFileNextExecute();
    QApplication::processEvents();
    std::printf("# file %s rows %d\n", qPrintable(basic->File_ActName()),
                link->KdMemTable()->RecordCount());
  }
  if (want("clear")) {
    TPhase p("clear_table");
    dialogs.Answer = mrYes;
    FrmDxTable->ActionTableClearExecute();
    QApplication::processEvents();
    std::printf("# rows %d\n", link->KdMemTable()->RecordCount());
  }
  {
    TPhase p("close");
    basic->SetIsModified(true);
    dialogs.Answer = mrNo;
    main->close();
    QApplication::processEvents();
  }
  program.Close();
  KxDialogs_Set(nullptr);
  KxPrintSystem_Set(nullptr);
  return 0;
}
