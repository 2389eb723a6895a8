// The print machinery on a long recording, measured in the reader as it runs: the program's own
// start-up (modules, main window and the hidden chart and table windows) on the offscreen
// platform, the "Data table" tab chosen, the data files opened through the Open action and the
// preview and the printout started through the print actions. Figures, one a line, each with
// its goal and whether it is met:
//   preview_first_page_s   from the preview action to the preview's first page shown
//   preview_peak_rss_mb    the resident size's peak during the preview over its value before
//   preview_after_close_mb the resident size after the preview closed over its value before
//   pdf_s_100k, pdf_s_1m   the printout of the tenth and of all the rows, written as PDF (no
//                          printer installed)
//   pdf_peak_rss_mb        the resident size's peak during the larger PDF over its value before
// Lines starting with "#" describe what was made.
//   bench_print [rows]   (1000000 unless given; the smaller printout is a tenth of it)
// The data files are recorded by the link in a process of their own first (bench_print --record
// DIR ROWS), so that the figures are the reader's alone.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KdCompDataSet.h"
#include "KxAppMain.h"
#include "KxBenchProcess.h"
#include "KxBenchReading.h"
#include "KxDialogs.h"
#include "KxPortResolver.h"
#include "KxPreviewWidget.h"
#include "KxSys_Helper.h"
#include "UDmDxPrinting.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UFrmVqr_Main.h"

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The goals.
constexpr double FirstPageGoalS = 2.0;
constexpr long PeakGoalMb = 300, AfterCloseGoalMb = 50;
constexpr double PdfRatioGoal = 12;

// The recordings, made by the link alone: a tenth of the rows saved as small.dat, all of them
// as long.dat.
int Record(const QString& ADir, int ARows) {
  KxSys_Helper_Initialization();
  int argc = 1;
  char name[] = "bench_print";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const auto t0 = Clock::now();
  TDmKx_COM_Commander recorder;
  TKdMemTable* table = recorder.KdMemTable();
  for (int i = 0; i < ARows; ++i) {
    recorder.AddData(KxBench_Reading(i));
    if (i + 1 == ARows / 10) table->SaveToFile(ADir + QStringLiteral("small.dat"));
  }
  table->SaveToFile(ADir + QStringLiteral("long.dat"));
  std::printf("# %d rows recorded and saved in %.1f s, file %lld bytes\n", table->RecordCount(),
              Seconds(t0), QFileInfo(ADir + QStringLiteral("long.dat")).size());
  std::fflush(stdout);
  return 0;
}

// No printers: a printout is written as PDF. The preview is shown until its first page is drawn
// (the time taken then), then paged to its end and back, zoomed, and closed.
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

struct TFigures {
  double FirstPageS = -1, PdfSmallS = -1, PdfLongS = -1;
  long PreviewPeakMb = -1, PreviewAfterMb = -1, PdfPeakMb = -1;
  int PreviewPages = 0;
  bool Done = false;
};

// Opens a data file through the Open action, as the user does.
void Open(TKxBenchDialogs& ADialogs, const QString& AFile) {
  ADialogs.File = AFile;
  DmKxBasic->FileOpen1()->trigger();
  QApplication::processEvents();
  std::printf("# opened %s: %d rows\n", qPrintable(QFileInfo(AFile).fileName()),
              DmKx_COM_Commander->KdMemTable()->RecordCount());
}

// Runs an action once it is enabled (the actions follow the file state on the event loop).
bool Trigger(QAction* AAction) {
  const auto t0 = Clock::now();
  while (!AAction->isEnabled() && Seconds(t0) < 60) QApplication::processEvents();
  if (!AAction->isEnabled()) return false;
  AAction->trigger();
  return true;
}

// The user's steps, in the running program.
void Script(const QString& ADir, TKxBenchDialogs& ADialogs, TPrintSystem& APrints, TFigures& AFig) {
  // The table tab: the table report is the current one, newest rows first.
  FrmKxMain->findChild<QTabWidget*>(QStringLiteral("dxLayoutControl1GroupMain"))
      ->setCurrentIndex(1);
  QApplication::processEvents();
  Open(ADialogs, ADir + QStringLiteral("long.dat"));

  // The preview of the table, as the user opens it.
  QApplication::processEvents();
  QAction* preview = DmKxBasic->ActionPrintPreview();
  while (!preview->isEnabled()) QApplication::processEvents();
  const long beforePreview = KxBench_RssMb();
  KxBench_ResetPeak();
  APrints.Start = Clock::now();
  preview->trigger();
  QApplication::processEvents();
  AFig.FirstPageS = APrints.FirstPageS;
  AFig.PreviewPages = APrints.Pages;
  AFig.PreviewPeakMb = APrints.PeakMbDuring - beforePreview;
  AFig.PreviewAfterMb = KxBench_RssMb() - beforePreview;
  std::printf("# preview: %d pages\n", APrints.Pages);

  // The printouts as PDF files: the small recording's, then the long one's.
  Open(ADialogs, ADir + QStringLiteral("small.dat"));
  ADialogs.File = ADir + QStringLiteral("small.pdf");
  auto t0 = Clock::now();
  if (Trigger(DmKxBasic->ActionPrintPrint())) AFig.PdfSmallS = Seconds(t0);
  std::printf("# pdf %lld bytes\n", QFileInfo(ADialogs.File).size());

  Open(ADialogs, ADir + QStringLiteral("long.dat"));
  ADialogs.File = ADir + QStringLiteral("long.pdf");
  const long before = KxBench_RssMb();
  KxBench_ResetPeak();
  t0 = Clock::now();
  if (Trigger(DmKxBasic->ActionPrintPrint())) AFig.PdfLongS = Seconds(t0);
  AFig.PdfPeakMb = KxBench_PeakMb() - before;
  std::printf("# pdf %lld bytes\n", QFileInfo(ADialogs.File).size());
  AFig.Done = true;
  std::fflush(stdout);
  // Closed as the user does; nothing was changed, so nothing is asked.
  ADialogs.File.clear();
  FrmKxMain->close();
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  KxBench_OffscreenIn(home.path());
  // The reader's ports are looked up in a port tree of the benchmark's own.
  KxPortResolver_SetFolders(KxPortResolver_TreeUnder(home.path()));
  if (argc > 3 && std::strcmp(argv[1], "--record") == 0)
    return Record(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
  const int rows = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000000;

  const QString dir = home.path() + QStringLiteral("/data/");
  QDir().mkpath(dir);
  {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QByteArray run =
        QStringLiteral("'%1' --record '%2' %3").arg(self, dir).arg(rows).toLocal8Bit();
    std::fflush(stdout);
    if (std::system(run.constData()) != 0 || !QFileInfo::exists(dir + QStringLiteral("long.dat"))) {
      std::fprintf(stderr, "the recordings could not be made\n");
      return 1;
    }
  }

  TKxBenchDialogs dialogs;
  TPrintSystem prints;
  TFigures fig;
  // The splash's wait at start-up is no part of what is measured.
  KxBase_SetSplashWaitMs(0);
  char name[] = "ZpxReader";
  char* args[] = {name, nullptr};
  const int rc = KxApp_Run(1, args, [&](TKxAppRegistry& app) {
    KxMain_CreateModulesAndWindows(app);
    KxDialogs_Set(&dialogs);
    KxPrintSystem_Set(&prints);
    QTimer::singleShot(0, [&] { Script(dir, dialogs, prints, fig); });
  });
  KxDialogs_Set(nullptr);
  KxPrintSystem_Set(nullptr);
  if (rc != 0 || !fig.Done) {
    std::fprintf(stderr, "the reader ended with %d before the steps were done\n", rc);
    return 1;
  }

  auto line = [](const char* figure, const char* format, double value, const char* goal, bool met) {
    std::printf("%-24s ", figure);
    std::printf(format, value);
    std::printf("   goal %s: %s\n", goal, met ? "met" : "NOT met");
  };
  char goal[64];
  std::snprintf(goal, sizeof goal, "<= %.0f s", FirstPageGoalS);
  line("preview_first_page_s", "%8.3f", fig.FirstPageS, goal,
       fig.FirstPageS >= 0 && fig.FirstPageS <= FirstPageGoalS);
  std::snprintf(goal, sizeof goal, "<= %ld MB", PeakGoalMb);
  line("preview_peak_rss_mb", "%8.0f", double(fig.PreviewPeakMb), goal,
       fig.PreviewPeakMb <= PeakGoalMb);
  std::snprintf(goal, sizeof goal, "<= %ld MB", AfterCloseGoalMb);
  line("preview_after_close_mb", "%8.0f", double(fig.PreviewAfterMb), goal,
       fig.PreviewAfterMb <= AfterCloseGoalMb);
  std::printf("%-24s %8.3f\n", "pdf_s_100k", fig.PdfSmallS);
  std::snprintf(goal, sizeof goal, "<= %.0f x pdf_s_100k", PdfRatioGoal);
  line("pdf_s_1m", "%8.3f", fig.PdfLongS, goal,
       fig.PdfSmallS > 0 && fig.PdfLongS >= 0 && fig.PdfLongS <= PdfRatioGoal * fig.PdfSmallS);
  std::snprintf(goal, sizeof goal, "<= %ld MB", PeakGoalMb);
  line("pdf_peak_rss_mb", "%8.0f", double(fig.PdfPeakMb), goal, fig.PdfPeakMb <= PeakGoalMb);
  std::fflush(stdout);
  return 0;
}
