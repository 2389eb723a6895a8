// The printing module: report links and their pages, the settings files, the remembered
// printer, preview with PDF export, and PDF output when no printer is installed; the printed
// chart against its axes at every row count, the chart window laid out at the page, the preview
// drawing only the pages it shows, and long print jobs with their progress, Cancel and quit.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <csignal>
#include <memory>
#include <set>

#include <sys/resource.h>

#include "KdDataSetModel.h"
#include "KdDataSetTestFixture.h"
#include "KdDsManager.h"
#include "KxComponent.h"
#include "KxFormStorage.h"
#include "KxGlobalInfo.h"
#include "KxGuiFixture.h"
#include "KxLib.h"
#include "KxScreen.h"
#include "KxScriptedDialogs.h"
#include "KxSys_Folders.h"
#include "KxTestSupport.h"
#include "UDmDxPrinting.h"
#include "UDmKxBasic.h"
#include "UDxChart.h"

namespace {

// A print system without dialogs: printers as given, the print dialog chooses one and writes
// what is printed to a PDF file so the test can read it.
class FakePrintSystem final : public IKxPrintSystem {
 public:
  FakePrintSystem() { FPrevious = KxPrintSystem_Set(this); }
  ~FakePrintSystem() override { KxPrintSystem_Set(FPrevious); }

  QStringList Printers;
  QString Default;
  QString Choose;       // the print dialog's choice; empty cancels
  bool ToFile = false;  // the print dialog prints to a file (no printer chosen)
  QString PdfOut;       // where the fake printer writes
  bool AcceptSetup = true;
  std::function<void(TKxPreviewDialog&)> OnPreview;
  QStringList Calls;
  QString PrinterOffered;  // the module's selected printer when a dialog opened

  QStringList PrinterNames() override { return Printers; }
  QString DefaultPrinterName() override { return Default; }
  bool PageSetupDialog(QPrinter& p) override {
    Calls << "setup";
    PrinterOffered = DmDxPrinting ? DmDxPrinting->SelectedPrinter() : QString();
    if (AcceptSetup) {
      QPageLayout l = p.pageLayout();
      l.setOrientation(QPageLayout::Portrait);
      p.setPageLayout(l);
    }
    return AcceptSetup;
  }
  bool PrintDialog(QPrinter& p, QString& chosen) override {
    Calls << "print";
    PrinterOffered = DmDxPrinting ? DmDxPrinting->SelectedPrinter() : QString();
    if (Choose.isEmpty() && !ToFile) return false;
    chosen = ToFile ? QString() : Choose;
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(PdfOut);
    return true;
  }
  void ShowPreview(TKxPreviewDialog& d) override {
    Calls << "preview";
    if (OnPreview) OnPreview(d);
  }

 private:
  IKxPrintSystem* FPrevious;
};

QString PdfText(const QString& file) {
  // A copy beside the screenshots, to look at.
  const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
  QDir().mkpath(dir);
  QFile::remove(dir + QLatin1Char('/') + QFileInfo(file).fileName());
  QFile::copy(file, dir + QLatin1Char('/') + QFileInfo(file).fileName());
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) {
    ADD_FAILURE() << "pdftotext (poppler-utils) failed on " << file.toStdString();
    return QString();
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

const TDateTime T0 = 46000.5;

// The first page of a PDF file as an image, at that many dots per inch.
QImage PdfPageImage(const QString& file, int dpi) {
  const QString prefix = file + QStringLiteral(".page");
  QProcess p;
  p.start(QStringLiteral("pdftoppm"),
          {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-f"),
           QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
           QStringLiteral("-singlefile"), file, prefix});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << "pdftoppm (poppler-utils) failed on " << file.toStdString();
    return QImage();
  }
  QImage image(prefix + QStringLiteral(".png"));
  QFile::remove(prefix + QStringLiteral(".png"));
  return image.convertToFormat(QImage::Format_RGB32);
}

// The number of pages of a PDF file.
int PdfPages(const QString& file) {
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {file});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return -1;
  const QString info = QString::fromUtf8(p.readAllStandardOutput());
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

void SaveScreenshot(const QImage& image, const QString& name) {
  const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
  QDir().mkpath(dir);
  image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Where the red air curve lies against the axes in a picture of a chart: the plot's frame is the
// two outermost columns holding a long line of the axis colour (the value axes) from their top
// to their bottom; the curve's ends are its leftmost and rightmost red pixels inside that frame,
// the lowest one at the start and the highest at the end. A line drawn smooth is red only
// towards its middle.
struct TCurveOnAxes {
  bool Found = false;
  QRect Plot;
  QPoint Start, End;
};

bool Red(QRgb c) { return qRed(c) >= 200 && qGreen(c) <= 110 && qBlue(c) <= 110; }

TCurveOnAxes FindCurve(const QImage& image, QRgb axis) {
  TCurveOnAxes c;
  const QImage img = image.convertToFormat(QImage::Format_RGB32);
  const int w = img.width(), h = img.height();
  std::vector<int> count(size_t(std::max(w, 0)), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == (axis & 0xFFFFFF)) ++count[size_t(x)];
  int left = -1, right = -1;
  for (int x = 0; x < w; ++x)
    if (count[size_t(x)] >= h / 5) {
      if (left < 0) left = x;
      right = x;
    }
  if (left < 0 || right <= left) return c;
  int top = -1, bottom = -1;
  for (int y = 0; y < h; ++y)
    if ((img.pixel(left, y) & 0xFFFFFF) == (axis & 0xFFFFFF)) {
      if (top < 0) top = y;
      bottom = y;
    }
  c.Plot = QRect(QPoint(left, top), QPoint(right, bottom));
  int x0 = -1, x1 = -1;
  for (int x = std::max(0, left - 3); x <= std::min(w - 1, right + 3); ++x)
    for (int y = std::max(0, top - 3); y <= std::min(h - 1, bottom + 3); ++y)
      if (Red(img.pixel(x, y))) {
        if (x0 < 0) x0 = x;
        x1 = x;
        break;
      }
  if (x0 < 0) return c;
  c.Start = QPoint(x0, -1);
  c.End = QPoint(x1, h);
  for (int y = std::max(0, top - 3); y <= std::min(h - 1, bottom + 3); ++y) {
    if (Red(img.pixel(x0, y))) c.Start.setY(y);
    if (Red(img.pixel(x1, y)) && c.End.y() == h) c.End.setY(y);
  }
  c.Found = true;
  return c;
}

// Rows straight into the table and the data set's records rebuilt once (a million appended one
// by one through the data set take minutes under the sanitizers): one a second from T0, the air
// value rising evenly from 0 to 50, humidity 40 and temperature 20.
void AddRisingRows(TKdMemTable& t, int n) {
  TKdDsTable* table = t.Table();
  auto col = [&](const char* name) {
    return table->Columns()->ColumnByName(QString::fromLatin1(name))->Index();
  };
  const int dt = col("DT"), y = col("Y"), modeS = col("ModeS"), unit = col("iUnit"),
            tamb = col("Tamb"), rh = col("RH"), modeT = col("ModeT");
  table->BeginBulkLoad();
  for (int i = 0; i < n; ++i) {
    TKdDsRow* row = table->NewRow();
    row->SetValue(dt, T0 + i / 86400.0);
    row->SetValue(y, n > 1 ? 50.0 * i / (n - 1) : 0.0);
    row->SetValue(modeS, 1);
    row->SetValue(unit, 1);
    row->SetValue(tamb, 20.0);
    row->SetValue(rh, 40.0);
    row->SetValue(modeT, 0);
    table->AddRow(row);
  }
  table->EndBulkLoad();
  t.MergeChangeLog();
  t.Refresh();
}

// The progress window of a print job, while it shows.
QProgressDialog* PrintProgress() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("PrintProgress") && w->isVisible())
      return qobject_cast<QProgressDialog*>(w);
  return nullptr;
}

class PrintingTest : public KxGuiTest {
 protected:
  void SetUp() override {
    KxGuiTest::SetUp();
    TKxGlobalInfo::SetDefaults();
    KxSys_AppFolders_Set(QStringLiteral("Vantaro"), QStringLiteral("ZpxReader"));
    KxBase_SetSplashWaitMs(0);
    FOut = KxTest_Home() + QStringLiteral("/out/");
    QDir(FOut).removeRecursively();
    QDir().mkpath(FOut);
    QDir(KxSys_AppFolder_Get(QStringLiteral("USERAPPDATA"), true)).removeRecursively();
    FApp = std::make_unique<QObject>();
    KxLib_SetAppOwner(FApp.get());
    FBasic = new TDmKxBasic();
    FBasic->OnStatusBarNotify = [this](QObject*, const QString& m) { FStatus << m; };
    FPrinting = new TDmDxPrinting(FApp.get());
    DmDxPrinting = FPrinting;
    FTable = KdTest_MakeRecordedMemTable();
    FTable->Open();
    for (int i = 0; i < 30; ++i)
      KdTest_AddReading(*FTable, T0 + i * 2.0 / 86400, 3 + (i % 7) * 0.5, 1, 1, 20 + (i % 5) * 0.2,
                        40 + i * 0.3, 0);
  }
  void TearDown() override {
    delete FTableWindow;
    FrmDxChart = nullptr;
    delete FChartHidden;
    delete FChartDocked;
    delete FPrinting;
    delete FBasic;
    FTable.reset();
    KxLib_SetAppOwner(nullptr);
    FApp.reset();
    KxGuiTest::TearDown();
  }
  // The start-up's windows: a hidden chart window, a table window named FrmDxTable with its grid,
  // and the docked chart window the user sees.
  void MakeWindows() {
    FChartHidden = new TFrmDxChart(FApp.get());
    FChartHidden->SetDataSet(FTable.get());
    FTableWindow = new QWidget;
    FTableWindow->setObjectName(QStringLiteral("FrmDxTable"));
    KxComponent_SetOwner(FTableWindow, FApp.get());
    auto* grid = new QTableView(FTableWindow);
    grid->setObjectName(QStringLiteral("cxGridTable"));
    grid->setModel(new TKdDataSetModel(FTable.get(), grid));
    // The table window's columns: its own order, some hidden.
    QHeaderView* header = grid->horizontalHeader();
    int visual = 0;
    for (const char* field :
         {"RecId", "DT", "Y", "UUnit", "UMode", "ModeS", "Tamb", "ModeT", "UTamb", "RH", "iUnit"})
      header->moveSection(header->visualIndex(FTable->FieldByName(field)->Index()), visual++);
    for (const char* hidden : {"ModeS", "ModeT", "iUnit"})
      grid->hideColumn(FTable->FieldByName(hidden)->Index());
    FChartDocked =
        KxForm_CreateDocked<TFrmDxChart>(AddContainer(QStringLiteral("Chart")), FApp.get());
    FChartDocked->SetDataSet(FTable.get());
    FrmDxChart = FChartDocked;
    Window()->resize(900, 640);
    ShowWindow();
    FChartDocked->cxButtonShowAxisFullClick(FChartDocked);
    FChartDocked->DBChart()->UpdateSeriesNow();
  }
  QString Prn(int n) const { return TDmDxPrinting::SettingsFileName(n, QStringLiteral(".prn")); }
  QString Pre(int n) const { return TDmDxPrinting::SettingsFileName(n, QStringLiteral(".pre")); }
  void Current(int n) {
    FPrinting->dxComponentPrinter1()->SetCurrentLink(FPrinting->ReportLink(n));
  }

  std::unique_ptr<QObject> FApp;
  TDmKxBasic* FBasic = nullptr;
  TDmDxPrinting* FPrinting = nullptr;
  std::unique_ptr<TKdMemTable> FTable;
  TFrmDxChart* FChartHidden = nullptr;
  TFrmDxChart* FChartDocked = nullptr;
  QWidget* FTableWindow = nullptr;
  QString FOut;
  QStringList FStatus;
};

TEST_F(PrintingTest, ReportLinksPagesAndTitles) {
  TKxComponentPrinter* cp = FPrinting->dxComponentPrinter1();
  EXPECT_EQ(FPrinting->objectName(), QStringLiteral("DmDxPrinting"));
  EXPECT_EQ(cp->objectName(), QStringLiteral("dxComponentPrinter1"));
  ASSERT_EQ(cp->LinkCount(), 3);
  EXPECT_EQ(cp->CurrentLinkIndex(), 2) << "the chart window link until the first tab change";
  const char* names[] = {"dxComponentPrinter1Link_DBChart", "dxComponentPrinter1Link_DB_Table",
                         "dxComponentPrinter1Link_FrmChart"};
  const char* headers[] = {"Zephrix Reader chart:", "Zephrix Reader table:", "Humivex-Data"};
  const QPageLayout::Orientation orient[] = {QPageLayout::Landscape, QPageLayout::Portrait,
                                             QPageLayout::Landscape};
  for (int i = 0; i < 3; ++i) {
    TKxReportLink* l = FPrinting->ReportLink(i);
    EXPECT_EQ(l->objectName(), QString::fromLatin1(names[i]));
    EXPECT_EQ(l->PageHeaderCenterTitle, QString::fromLatin1(headers[i]));
    EXPECT_EQ(l->PageSettings.Orientation, orient[i]);
    const QPageLayout pl = l->PageSettings.PageLayout();
    EXPECT_EQ(pl.pageSize().id(), QPageSize::A4);
    EXPECT_NEAR(pl.margins(QPageLayout::Millimeter).left(), 12.7, 1e-6);
    EXPECT_NEAR(pl.margins(QPageLayout::Millimeter).bottom(), 12.7, 1e-6);
    EXPECT_DOUBLE_EQ(l->PageSettings.Header, 6.35);
    EXPECT_DOUBLE_EQ(l->PageSettings.Footer, 6.35);
    EXPECT_TRUE(l->PageSettings.Shading);
  }
  EXPECT_EQ(FPrinting->ReportLink(0)->ReportCaption, QStringLiteral("Chart report"));
  EXPECT_EQ(FPrinting->ReportLink(0)->PDFDefaultFileName, QStringLiteral("NewFile"));
  EXPECT_EQ(FPrinting->ReportLink(2)->PageSettings.ScalePercent, 130);
  EXPECT_TRUE(FPrinting->ReportLink(2)->PageSettings.TransparentGraphics);
  const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  EXPECT_EQ(Prn(1), KxSys_AppFolder_Get(QStringLiteral("USERAPPDATA"), false) + base +
                        QStringLiteral("_Link1.prn"));

  // Page settings survive their file.
  TKxPageSettings s = FPrinting->ReportLink(2)->PageSettings;
  TKxPageSettings back;
  ASSERT_TRUE(back.FromBytes(s.ToBytes()));
  EXPECT_EQ(back, s);
  EXPECT_FALSE(back.FromBytes("garbage"));
}

TEST(PreviewSettings, DamagedNumbersKeepTheDefaults) {
  TKxPreviewSettings good;
  ASSERT_TRUE(
      good.FromBytes("[Preview]\nZoomMode=0\nZoomFactor=0.5\nLeft=-20\nTop=30\n"
                     "Width=640\nHeight=480\n"));
  EXPECT_EQ(good.ZoomMode, 0);
  EXPECT_EQ(good.Geometry, QRect(-20, 30, 640, 480));

  // Corners and zoom modes beyond the int range; each would overflow its conversion.
  const char* damaged[] = {
      "Left=2147483647\nTop=0\nWidth=640\nHeight=480",
      "Left=0\nTop=2147483647\nWidth=640\nHeight=480",
      "Left=-1e300\nTop=0\nWidth=640\nHeight=480",
      "Left=nan\nTop=inf\nWidth=640\nHeight=480\nZoomMode=nan",
      "ZoomMode=1e300",
      "ZoomMode=-4294967296",
  };
  for (const char* body : damaged) {
    TKxPreviewSettings s;
    ASSERT_TRUE(s.FromBytes(QByteArray("[Preview]\n") + body + "\n")) << body;
    EXPECT_FALSE(s.Geometry.isValid()) << body;
    EXPECT_EQ(s.ZoomMode, TKxPreviewSettings().ZoomMode) << body;
  }
}

TEST_F(PrintingTest, FirstPrintOfTheTableWritesItsSettingsAndThePrinter) {
  MakeWindows();
  FakePrintSystem ps;
  ps.Printers = {QStringLiteral("Office"), QStringLiteral("Lab")};
  ps.Default = QStringLiteral("Office");
  ps.Choose = QStringLiteral("Lab");
  ps.PdfOut = FOut + QStringLiteral("table.pdf");
  FBasic->SetFile_ActName(FOut + QStringLiteral("Hall 3.dat"));
  Current(1);
  ASSERT_FALSE(QFile::exists(Prn(1)));
  FBasic->OnPrintPrintEvent(nullptr);  // through the chart window's hook, as the print action does
  EXPECT_EQ(ps.Calls, QStringList{QStringLiteral("print")});
  EXPECT_EQ(ps.PrinterOffered, QStringLiteral("Office"))
      << "no settings file yet: the default printer";
  EXPECT_TRUE(QFile::exists(Prn(1)));
  EXPECT_EQ(FBasic->KxFormStorage1()->ReadString(QStringLiteral("PrnName")), QStringLiteral("Lab"));
  EXPECT_EQ(FPrinting->ReportLink(1)->ReportTitleText, QStringLiteral("Hall 3.dat"));
  EXPECT_EQ(FPrinting->dxComponentPrinter1()->PrintTitle, QStringLiteral("Hall 3.dat"));
  EXPECT_EQ(FPrinting->ReportLink(1)->PDFDefaultFileName, FOut + QStringLiteral("Hall 3.pdf"));

  const QString text = PdfText(ps.PdfOut);
  for (const char* t : {"Zephrix Reader table:", "Hall 3.dat", "RecId", "Date Time", "Wind", "Unit",
                        "Mode", "Temp", "Mode T", "RH", "Speed", "m/s"})
    EXPECT_TRUE(text.contains(QString::fromLatin1(t))) << t << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("ModeS"))) << "hidden columns are not printed";
  // The columns in the grid's order, and the date and time of a row in full.
  QString head;
  for (const QString& line : text.split(QLatin1Char('\n')))
    if (line.contains(QStringLiteral("RecId"))) head = line.simplified();
  EXPECT_EQ(head, QStringLiteral("RecId Date Time Wind Unit Mode Temp Mode T RH"))
      << text.toStdString();
  const QString dt = FTable->RecordText(0, FTable->FieldByName(QStringLiteral("DT"))->Index());
  ASSERT_TRUE(dt.contains(QLatin1Char(':')));
  EXPECT_TRUE(text.contains(dt)) << dt.toStdString() << "\n" << text.toStdString();

  // The next print offers the remembered printer; one no longer installed leaves the default.
  ps.Calls.clear();
  FPrinting->PrintPrint(0);
  EXPECT_EQ(ps.PrinterOffered, QStringLiteral("Lab"));
  ps.Printers = {QStringLiteral("Office")};
  ps.Choose.clear();  // cancelled: nothing printed, the name stays
  FPrinting->PrintPrint(0);
  EXPECT_EQ(ps.PrinterOffered, QStringLiteral("Office"));
  EXPECT_EQ(FBasic->KxFormStorage1()->ReadString(QStringLiteral("PrnName")),
            QStringLiteral("Office"))
      << "the selected (default) printer is remembered";
}

TEST_F(PrintingTest, PrintingToAFileRemembersNoPrinter) {
  MakeWindows();
  FakePrintSystem ps;
  ps.Printers = {QStringLiteral("Office"), QStringLiteral("Lab")};
  ps.Default = QStringLiteral("Office");
  ps.ToFile = true;
  ps.PdfOut = FOut + QStringLiteral("file.pdf");
  Current(1);
  FPrinting->PrintPrint(0);
  EXPECT_TRUE(QFile::exists(ps.PdfOut));
  EXPECT_TRUE(QFile::exists(Prn(1)));
  EXPECT_FALSE(FBasic->KxFormStorage1()->ValueStored(QStringLiteral("PrnName")))
      << "the default printer was not chosen";
  // A remembered printer stays remembered.
  FBasic->KxFormStorage1()->WriteString(QStringLiteral("PrnName"), QStringLiteral("Lab"));
  FPrinting->PrintPrint(0);
  EXPECT_EQ(FBasic->KxFormStorage1()->ReadString(QStringLiteral("PrnName")), QStringLiteral("Lab"));
  ps.ToFile = false;
  ps.Choose = QStringLiteral("Office");
  FPrinting->PrintPrint(0);
  EXPECT_EQ(FBasic->KxFormStorage1()->ReadString(QStringLiteral("PrnName")),
            QStringLiteral("Office"));
}

TEST_F(PrintingTest, PrinterSetupKeepsThePageInItsFile) {
  MakeWindows();
  FakePrintSystem ps;
  ps.Printers = {QStringLiteral("Office")};
  ps.Default = QStringLiteral("Office");
  Current(0);
  FBasic->OnPrintSetupEvent(nullptr);
  EXPECT_EQ(ps.Calls, QStringList{QStringLiteral("setup")});
  ASSERT_TRUE(QFile::exists(Prn(0)));
  EXPECT_EQ(FPrinting->ReportLink(0)->PageSettings.Orientation, QPageLayout::Portrait);
  // Read back by the next operation: a fresh module takes the page from the file.
  delete FPrinting;
  FPrinting = new TDmDxPrinting(FApp.get());
  DmDxPrinting = FPrinting;
  FPrinting->SetTeeDBChart(FChartDocked->DBChart());
  Current(0);
  ps.AcceptSetup = false;
  FPrinting->PrinterSetup(0);
  EXPECT_EQ(FPrinting->ReportLink(0)->PageSettings.Orientation, QPageLayout::Portrait);
}

TEST_F(PrintingTest, ChartPreviewExportsPdfAndKeepsItsSettings) {
  MakeWindows();
  FakePrintSystem ps;
  TKxScriptedDialogs dialogs;
  const QString pdf = FOut + QStringLiteral("chart.pdf");
  dialogs.ChooseFile(pdf);
  Current(0);
  EXPECT_EQ(FPrinting->ReportLink(0)->Component(), FChartDocked->DBChart())
      << "the chart of the last window";
  ps.OnPreview = [&](TKxPreviewDialog& d) {
    EXPECT_GE(d.PageCount(), 1);
    d.PreviewWidget()->SetZoomFactor(0.75);
    d.resize(640, 480);
    EXPECT_TRUE(d.ExportPdf());
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    d.grab().save(dir + QStringLiteral("/print_preview_chart.png"));
  };
  ASSERT_FALSE(QFile::exists(Pre(0)));
  FBasic->OnPrintPreviewEvent(nullptr);
  ASSERT_EQ(dialogs.FileRequests().size(), 1);
  EXPECT_EQ(dialogs.FileRequests()[0].FileName, QStringLiteral("NewFile.pdf"))
      << "without a data file";
  EXPECT_TRUE(QFile::exists(Pre(0)));
  EXPECT_TRUE(QFile::exists(Prn(0)));
  const QString text = PdfText(pdf);
  for (const char* t : {"Zephrix Reader chart:", "Time", "Air", "rH / Tamb", "Humidity", "Tamb"})
    EXPECT_TRUE(text.contains(QString::fromLatin1(t))) << t << "\n" << text.toStdString();

  // The next preview opens with the same zoom.
  double zoom = 0;
  int mode = -1;
  ps.OnPreview = [&](TKxPreviewDialog& d) {
    zoom = d.PreviewWidget()->ZoomFactor();
    mode = d.PreviewWidget()->ZoomMode();
  };
  FPrinting->PrintPreview(0);
  EXPECT_EQ(mode, int(TKxPreviewWidget::zmCustom));
  EXPECT_NEAR(zoom, 0.75, 1e-9);
}

// The preview's remembered place: one off every screen (a monitor since unplugged) or numbers
// no window can have would open the modal preview where nobody sees it; the dialog then keeps
// its own place. A place on a screen is taken as saved.
TEST_F(PrintingTest, APreviewPlaceOffEveryScreenIsNotTaken) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect onScreen(screen.left() + 20, screen.top() + 30, 500, 400);
  const struct {
    const char* Name;
    QByteArray Text;
    bool Taken;
  } cases[] = {
      {"on the screen",
       QStringLiteral("[Preview]\r\nLeft=%1\r\nTop=%2\r\nWidth=500\r\nHeight=400\r\n")
           .arg(onScreen.left())
           .arg(onScreen.top())
           .toLatin1(),
       true},
      {"far left and above",
       "[Preview]\r\nLeft=-30000\r\nTop=-30000\r\nWidth=500\r\nHeight=400\r\n", false},
      {"beyond the right edge",
       QStringLiteral("[Preview]\r\nLeft=%1\r\nTop=0\r\nWidth=500\r\nHeight=400\r\n")
           .arg(screen.right() + 4000)
           .toLatin1(),
       false},
      {"no whole numbers", "[Preview]\r\nLeft=1e12\r\nTop=nan\r\nWidth=500\r\nHeight=400\r\n",
       false},
      {"no number as the zoom mode", "[Preview]\r\nZoomMode=nan\r\nMaximized=inf\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TKxPreviewSettings s;
    ASSERT_TRUE(s.FromBytes(c.Text));
    EXPECT_EQ(s.ZoomMode, 1) << "a mode outside 0..2 is not taken";
    TKxPreviewDialog d(FPrinting->ReportLink(0));
    const QRect own = d.geometry();
    d.ApplySettings(s);
    if (c.Taken) {
      EXPECT_EQ(d.geometry(), onScreen);
    } else {
      EXPECT_EQ(d.geometry().size(), own.size());
      EXPECT_TRUE(d.geometry().intersects(screen)) << d.geometry().x() << "," << d.geometry().y();
    }
  }
}

// On a small or scaled screen the preview is fitted into the usable area when it shows; the
// place and size for the ".pre" file stay as read unless the user changes them.
TEST_F(PrintingTest, APreviewLargerThanTheScreenIsFittedAndItsStoredPlaceKept) {
  const QRect area(0, 0, 640, 512);
  KxScreen_SetAreaProvider([&] { return QList<QRect>{area}; });
  const QRect stored(100, 80, 1200, 900);
  const struct {
    const char* Name;
    bool Maximized;
    QSize UserSize;  // empty: untouched
    QRect Saved;
  } cases[] = {
      {"untouched", false, QSize(), stored},
      {"resized by the user", false, QSize(500, 400), QRect(stored.topLeft(), QSize(500, 400))},
      {"maximized", true, QSize(), stored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TKxPreviewSettings s;
    s.Geometry = stored;
    s.Maximized = c.Maximized;
    TKxPreviewDialog d(FPrinting->ReportLink(0));
    d.ApplySettings(s);
    d.show();
    KxTest_Process(50);
    EXPECT_EQ(d.isMaximized(), c.Maximized);
    // Maximized, the window system gives it the screen; its normal place is the fitted one.
    EXPECT_TRUE(area.contains(c.Maximized ? d.normalGeometry() : d.frameGeometry()));
    if (!c.UserSize.isEmpty()) {
      d.resize(c.UserSize);
      KxTest_Process(50);
    }
    EXPECT_EQ(d.Settings().Geometry, c.Saved);
    EXPECT_EQ(d.Settings().Maximized, c.Maximized);
  }
  // Without a ".pre" file the built size is fitted, and kept as the size to save; the dialog
  // centres itself (on the platform's screen).
  TKxPreviewDialog d(FPrinting->ReportLink(0));
  const QSize built = d.size();
  d.show();
  KxTest_Process(50);
  EXPECT_EQ(d.frameGeometry().size().boundedTo(area.size()), d.frameGeometry().size());
  EXPECT_EQ(d.Settings().Geometry.size(), built);
  KxScreen_SetAreaProvider(nullptr);
}

TEST_F(PrintingTest, WithoutPrintersThePrintoutBecomesAPdfAndTheProgramSaysSo) {
  MakeWindows();
  FakePrintSystem ps;  // no printers
  TKxScriptedDialogs dialogs;
  const QString pdf = FOut + QStringLiteral("window.pdf");
  dialogs.ChooseFile(pdf);
  // Before any tab change the chart window link prints: the window the user sees.
  EXPECT_EQ(FPrinting->ReportLink(2)->Component(), FChartDocked);
  FBasic->OnPrintPrintEvent(nullptr);
  EXPECT_TRUE(ps.Calls.isEmpty()) << "no print dialog without printers";
  ASSERT_EQ(dialogs.FileRequests().size(), 1);
  EXPECT_TRUE(dialogs.FileRequests()[0].Title.contains(QStringLiteral("No printer installed")));
  EXPECT_EQ(dialogs.FileRequests()[0].FileName, QStringLiteral("NewFile.pdf"));
  ASSERT_GE(FStatus.size(), 2);
  EXPECT_TRUE(FStatus[0].contains(QStringLiteral("No printer installed")));
  EXPECT_EQ(FStatus.last(),
            QStringLiteral("File \"window.pdf\" written as PDF (no printer installed)"));
  EXPECT_TRUE(QFile::exists(Prn(2)));
  EXPECT_FALSE(FBasic->KxFormStorage1()->ValueStored(QStringLiteral("PrnName")))
      << "no printer selected";
  const QString text = PdfText(pdf);
  for (const char* t :
       {"Humivex-Data", "Moving average", "Autoscale", "Choose series:", "Interval"})
    EXPECT_TRUE(text.contains(QString::fromLatin1(t))) << t << "\n" << text.toStdString();
}

// Printouts write what the windows show: the table's dates in the locale's order with the year
// in full (a 2050 reading is not 1950 on paper), the chart's axis numbers in the table's locale
// and, for a value as large as 1e20, short enough to be printed whole.
TEST_F(PrintingTest, PrintoutsWriteDatesAndNumbersAsTheTableDoes) {
  FTable->SetLocale(QLocale(QLocale::German, QLocale::Germany));
  FTable->CreateDataSet();
  const TDateTime at = KxDate_Encode(2050, 3, 4) + KxTime_Encode(9, 8, 7, 0);
  KdTest_AddReading(*FTable, at, 1234567.5, 1, 1, 20, 40, 0);
  KdTest_AddReading(*FTable, at + 10.0 / 86400, 1234568.5, 1, 1, 21, 1e20, 0);
  MakeWindows();
  FakePrintSystem ps;
  ps.Printers = {QStringLiteral("Office")};
  ps.Choose = QStringLiteral("Office");
  const struct {
    int Link;
    const char* Pdf;
    QStringList Shown, NotShown;
  } cases[] = {
      {1, "table.pdf", {"04.03.2050 09:08:07", "1234567,5"}, {"04.03.50"}},
      {0, "chart.pdf", {"1234567,50", "1E+20", "2,5E+19"}, {"1234567.50", "100000000000000000000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pdf);
    ps.PdfOut = FOut + QString::fromLatin1(c.Pdf);
    Current(c.Link);
    FPrinting->PrintPrint(0);
    const QString text = PdfText(ps.PdfOut);
    for (const QString& t : c.Shown)
      EXPECT_TRUE(text.contains(t)) << t.toStdString() << "\n" << text.toStdString();
    for (const QString& t : c.NotShown) EXPECT_FALSE(text.contains(t)) << t.toStdString();
  }
}

// The grid's cells as they are, noting each read of the first cell and the cursor shown then.
class TWatchedCells final : public QIdentityProxyModel {
 public:
  mutable int Reads = 0;
  mutable QList<int> Cursors;  // -1: none
  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    if (ARole == Qt::DisplayRole && AIndex.row() == 0 && AIndex.column() == 0) {
      ++Reads;
      const QCursor* c = QGuiApplication::overrideCursor();
      Cursors << (c ? int(c->shape()) : -1);
    }
    return QIdentityProxyModel::data(AIndex, ARole);
  }
};

TEST_F(PrintingTest, ATableIsDrawnOnceUnderTheWaitCursorAlsoWithoutPrinters) {
  MakeWindows();
  auto* grid = FTableWindow->findChild<QTableView*>(QStringLiteral("cxGridTable"));
  auto* cells = new TWatchedCells;
  cells->setParent(grid);
  cells->setSourceModel(grid->model());
  grid->setModel(cells);
  Current(1);
  FakePrintSystem ps;
  ps.Printers = {QStringLiteral("Office")};
  ps.Default = ps.Choose = QStringLiteral("Office");
  ps.PdfOut = FOut + QStringLiteral("printed.pdf");
  FPrinting->PrintPrint(0);
  const int onPrinter = cells->Reads;
  ASSERT_GT(onPrinter, 0);
  EXPECT_EQ(cells->Cursors, QList<int>(onPrinter, int(Qt::WaitCursor)));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // Without printers the PDF file is drawn as a printer's page would be: once.
  ps.Printers.clear();
  cells->Reads = 0;
  cells->Cursors.clear();
  TKxScriptedDialogs dialogs;
  const QString pdf = FOut + QStringLiteral("table.pdf");
  dialogs.ChooseFile(pdf);
  FPrinting->PrintPrint(0);
  EXPECT_EQ(cells->Reads, onPrinter);
  EXPECT_EQ(cells->Cursors, QList<int>(onPrinter, int(Qt::WaitCursor)));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(FStatus.last(),
            QStringLiteral("File \"table.pdf\" written as PDF (no printer installed)"));
  EXPECT_EQ(PdfText(pdf), PdfText(ps.PdfOut));
}

TEST_F(PrintingTest, APdfThatCannotBeWrittenKeepsTheEarlierFileAndSaysSo) {
  MakeWindows();
  FakePrintSystem ps;  // no printers: the printout goes to a PDF file
  const QString pdf = FOut + QStringLiteral("window.pdf");
  {
    QFile earlier(pdf);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("EARLIER");
  }
  auto contents = [&] {
    QFile f(pdf);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  {
    // A full drive: no file may grow beyond a few kilobytes meanwhile.
    TKxScriptedDialogs dialogs;
    dialogs.ChooseFile(pdf);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FPrinting->PrintPrint(0);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_EQ(FStatus.last(),
            QStringLiteral("File \"window.pdf\" NOT written as PDF, please check drive"));
  EXPECT_EQ(contents(), QByteArray("EARLIER"));

  // With room again the file is replaced.
  FStatus.clear();
  TKxScriptedDialogs dialogs;
  dialogs.ChooseFile(pdf);
  FPrinting->PrintPrint(0);
  EXPECT_EQ(FStatus.last(),
            QStringLiteral("File \"window.pdf\" written as PDF (no printer installed)"));
  EXPECT_TRUE(contents().startsWith("%PDF"));

  // From the preview: a target that cannot be a file is reported too.
  FStatus.clear();
  const QString folder = FOut + QStringLiteral("folder.pdf");
  ASSERT_TRUE(QDir().mkpath(folder));
  dialogs.ChooseFile(folder);
  ps.OnPreview = [&](TKxPreviewDialog& d) { EXPECT_FALSE(d.ExportPdf()); };
  FPrinting->PrintPreview(0);
  EXPECT_EQ(
      FStatus,
      QStringList(QStringLiteral("File \"folder.pdf\" NOT written as PDF, please check drive")));
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(PrintingTest, DamagedPageSettingsFilesStillPrint) {
  // Pages of no size, margins and headers larger than the page, an empty paper name.
  MakeWindows();
  FakePrintSystem ps;
  const char* bodies[] = {
      "Paper=Custom\nPaperWidth=0\nPaperHeight=0",
      "Paper=A4\nMarginLeft=2000\nMarginRight=2000\nMarginTop=2000\nMarginBottom=2000",
      "Paper=Tiny\nPaperWidth=1\nPaperHeight=1\nMarginLeft=0\nMarginTop=0",
      "Paper=\nPaperWidth=2000\nPaperHeight=0.001\nHeader=2000\nFooter=2000",
  };
  int n = 0;
  for (const char* body : bodies) {
    for (int link = 0; link < 3; ++link) {
      SCOPED_TRACE(std::string(body) + " link " + std::to_string(link));
      ASSERT_TRUE(KxTest_WriteFile(Prn(link), QByteArray("[PageSettings]\n") + body + "\n"));
      Current(link);
      TKxScriptedDialogs dialogs;
      const QString pdf = FOut + QStringLiteral("p%1.pdf").arg(++n);
      dialogs.ChooseFile(pdf);
      FStatus.clear();
      FPrinting->PrintPrint(0);
      EXPECT_TRUE(QFile::exists(pdf));
      EXPECT_EQ(FStatus.last(), QStringLiteral("File \"p%1.pdf\" written as PDF (no printer "
                                               "installed)")
                                    .arg(n));
    }
  }
}

TEST_F(PrintingTest, AReportIndexOutsideTheLinksIsRefused) {
  FakePrintSystem ps;
  ps.Printers = {QStringLiteral("Office")};
  ps.Choose = QStringLiteral("Office");
  for (int bad : {-1, 3, 100}) {
    FStatus.clear();
    FPrinting->PrintPrint(bad);
    FPrinting->PrinterSetup(bad);
    FPrinting->PrintPreview(bad);
    EXPECT_EQ(FStatus, QStringList(3, QStringLiteral("Print preview link not available"))) << bad;
  }
  EXPECT_TRUE(ps.Calls.isEmpty());
  EXPECT_FALSE(QFile::exists(Prn(2)));
}

TEST_F(PrintingTest, ASecondModuleSaysItIsLoadedAndGoesOn) {
  TKxScriptedDialogs dialogs;
  dialogs.Answer(mrOk, QStringLiteral("DmKxBasic: Module already loaded"));
  TDmDxPrinting second;
  EXPECT_EQ(second.dxComponentPrinter1()->LinkCount(), 3);
}

// ---- the printed chart, at every size ----

// The chart of a recording whose air value rises from 0 to 50 runs from the bottom left to the
// top right corner of its axes: on screen, in the preview and in the PDF, however many rows the
// recording has (a dense one is drawn as pixel columns, which must follow the page's layout).
TEST_F(PrintingTest, ThePrintedChartShowsTheScreensAxesAndCurveAtEveryRowCount) {
  FakePrintSystem ps;
  // A screen the preview fits on at the size it is given (the offscreen one is 800x600).
  KxScreen_SetAreaProvider([] { return QList<QRect>{QRect(0, 0, 1920, 1080)}; });
  const auto restoreScreen = qScopeGuard([] { KxScreen_SetAreaProvider(nullptr); });
  Current(0);
  QGroupBox* container = AddContainer(QStringLiteral("Chart"));
  Window()->resize(900, 640);
  ASSERT_TRUE(ShowWindow());
  for (const int rows : {100, 5000, 1000000}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    FTable = KdTest_MakeRecordedMemTable();
    FTable->Open();
    AddRisingRows(*FTable, rows);
    FChartDocked = KxForm_CreateDocked<TFrmDxChart>(container, FApp.get());
    FChartDocked->SetDataSet(FTable.get());
    FrmDxChart = FChartDocked;
    KxGuiTest::PumpEvents();
    FChartDocked->cxButtonShowAxisFullClick(FChartDocked);
    TKxDBChart* chart = FChartDocked->DBChart();
    chart->UpdateSeriesNow();
    ASSERT_EQ(FPrinting->ReportLink(0)->Component(), chart);
    EXPECT_DOUBLE_EQ(chart->AxisRange(TKxDBChart::axLeft).Min, 0);
    EXPECT_DOUBLE_EQ(chart->AxisRange(TKxDBChart::axLeft).Max, 50);

    const QRgb axis = chart->chart()->axes(Qt::Vertical).first()->linePenColor().rgb();
    auto expectOnAxes = [&](const QImage& image, const char* where) {
      const TCurveOnAxes c = FindCurve(image, axis);
      ASSERT_TRUE(c.Found) << where;
      const double tol = std::max(3.0, c.Plot.width() * 0.012);
      EXPECT_NEAR(c.Start.x(), c.Plot.left(), tol) << where << ": the first time at the left";
      EXPECT_NEAR(c.Start.y(), c.Plot.bottom(), tol) << where << ": 0 at the bottom";
      EXPECT_NEAR(c.End.x(), c.Plot.right(), tol) << where << ": the last time at the right";
      EXPECT_NEAR(c.End.y(), c.Plot.top(), tol) << where << ": 50 at the top";
      EXPECT_GT(c.Plot.width(), image.width() / 2) << where;
    };
    expectOnAxes(chart->grab().toImage(), "screen");

    TKxPreviewDialog preview(FPrinting->ReportLink(0));
    preview.resize(1100, 800);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    KxGuiTest::PumpEvents();
    TKxPreviewWidget* pages = preview.PreviewWidget();
    const QImage shown = pages->viewport()->grab(pages->PageRect(1)).toImage();
    expectOnAxes(shown, "preview");
    preview.hide();

    const QString pdf = FOut + QStringLiteral("chart%1.pdf").arg(rows);
    ASSERT_EQ(KxPrinting_WritePdf(FPrinting->ReportLink(0), pdf), prWritten);
    const QImage printed = PdfPageImage(pdf, 200);
    expectOnAxes(printed, "pdf");
    if (rows == 5000) {
      SaveScreenshot(shown, QStringLiteral("print_preview_chart_dense"));
      SaveScreenshot(printed, QStringLiteral("print_pdf_chart_dense"));
    }
    // The screen keeps its own layout.
    expectOnAxes(chart->grab().toImage(), "screen afterwards");

    delete FChartDocked;
    FChartDocked = nullptr;
    FrmDxChart = nullptr;
  }
}

// Before the first tab change the chart window prints through link 2, also when its tab was
// never opened: it is laid out at the page's size, its captions whole and its curve on its axes.
// On a small or scaled screen the window scrolls inside its tab; the page is the same.
struct TChartTabCase {
  const char* Name;
  bool Scrolled;  // the window docked in a scroll area inside its tab
};

class ChartWindowNeverShown : public PrintingTest,
                              public ::testing::WithParamInterface<TChartTabCase> {};

TEST_P(ChartWindowNeverShown, IsLaidOutAtThePageBeforeItIsPrinted) {
  const TChartTabCase c = GetParam();
  FTable = KdTest_MakeRecordedMemTable();
  FTable->Open();
  AddRisingRows(*FTable, 5000);
  auto* tabs = new QTabWidget(Window());
  Window()->layout()->addWidget(tabs);
  tabs->addTab(new QWidget, QStringLiteral("Device display"));
  auto* chartTab =
      new QGroupBox(tabs);  // made inside the window, as the main window makes its tabs
  tabs->addTab(chartTab, QStringLiteral("Line chart"));
  FChartDocked = KxForm_CreateDocked<TFrmDxChart>(chartTab, FApp.get());
  FChartDocked->SetDataSet(FTable.get());
  FrmDxChart = FChartDocked;
  QWidget* host = chartTab;
  if (c.Scrolled) {
    // As the main window does where the view's minimum does not fit the screen.
    QLayout* l = chartTab->layout();
    auto* scroll = new QScrollArea(chartTab);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    l->removeWidget(FChartDocked);
    scroll->setWidget(FChartDocked);
    l->addWidget(scroll);
    host = scroll->viewport();
  }
  Window()->resize(900, 640);
  ASSERT_TRUE(ShowWindow());
  FChartDocked->cxButtonShowAxisFullClick(FChartDocked);
  ASSERT_FALSE(FChartDocked->isVisible());
  const QSize before = FChartDocked->size();
  ASSERT_EQ(FPrinting->dxComponentPrinter1()->CurrentLinkIndex(), 2);

  FakePrintSystem ps;  // no printers: the printout is a PDF file
  TKxScriptedDialogs dialogs;
  const QString pdf = FOut + QStringLiteral("window.pdf");
  dialogs.ChooseFile(pdf);
  FPrinting->PrintPrint(0);
  ASSERT_EQ(FStatus.last(),
            QStringLiteral("File \"window.pdf\" written as PDF (no printer installed)"));
  const QString text = PdfText(pdf);
  for (const char* t :
       {"Humivex-Data", "Moving average", "Autoscale", "Range", "Interval",
        "Choose series:", "Humidity", "Temp.", "rH / Tamb", "Tamb", "Time", "12:00:00"})
    EXPECT_TRUE(text.contains(QString::fromLatin1(t))) << t << "\n" << text.toStdString();
  for (const QString& cut : {QStringLiteral("..."), QString(QChar(0x2026))})
    EXPECT_FALSE(text.contains(cut)) << "no label cut\n" << text.toStdString();

  const QImage page = PdfPageImage(pdf, 200);
  SaveScreenshot(page, QStringLiteral("print_pdf_window_never_shown_%1").arg(c.Name));
  // The chart's background spans the page body's width.
  const QRgb background = QColor(242, 242, 244).rgb() & 0xFFFFFF;
  int x0 = page.width(), x1 = -1;
  for (int x = 0; x < page.width(); ++x)
    for (int y = 0; y < page.height(); y += 4)
      if ((page.pixel(x, y) & 0xFFFFFF) == background) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        break;
      }
  EXPECT_GT(x1 - x0, page.width() * 0.8) << x0 << ".." << x1 << " of " << page.width();
  TKxDBChart* chart = FChartDocked->DBChart();
  const TCurveOnAxes curve =
      FindCurve(page, chart->chart()->axes(Qt::Vertical).first()->linePenColor().rgb());
  ASSERT_TRUE(curve.Found);
  const double tol = std::max(3.0, curve.Plot.width() * 0.012);
  EXPECT_NEAR(curve.Start.x(), curve.Plot.left(), tol);
  EXPECT_NEAR(curve.Start.y(), curve.Plot.bottom(), tol);
  EXPECT_NEAR(curve.End.x(), curve.Plot.right(), tol);
  EXPECT_NEAR(curve.End.y(), curve.Plot.top(), tol);
  EXPECT_GT(curve.Plot.width(), page.width() / 2);
  // The window is back in its tab, as it was, and fills it once the tab opens.
  EXPECT_EQ(FChartDocked->size(), before);
  EXPECT_EQ(FChartDocked->parentWidget(), host);
  EXPECT_FALSE(FChartDocked->isHidden());
  tabs->setCurrentWidget(chartTab);
  KxGuiTest::PumpEvents();
  EXPECT_TRUE(FChartDocked->isVisible());
  if (c.Scrolled)
    EXPECT_GE(FChartDocked->width(), host->width());
  else
    EXPECT_EQ(FChartDocked->geometry(), chartTab->layout()->contentsRect());
  EXPECT_GT(FChartDocked->width(), 600);
}

INSTANTIATE_TEST_SUITE_P(Tabs, ChartWindowNeverShown,
                         ::testing::Values(TChartTabCase{"InItsTab", false},
                                           TChartTabCase{"ScrolledInItsTab", true}),
                         [](const ::testing::TestParamInfo<TChartTabCase>& i) {
                           return std::string(i.param.Name);
                         });

// ---- the preview: pages drawn when shown ----

// The grid's cells, noting the rows whose texts are read.
class TReadRows final : public QIdentityProxyModel {
 public:
  mutable std::set<int> Rows;
  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    if (ARole == Qt::DisplayRole) Rows.insert(AIndex.row());
    return QIdentityProxyModel::data(AIndex, ARole);
  }
};

TEST_F(PrintingTest, ThePreviewDrawsOnlyThePagesItShowsAndCountsThePrintedPages) {
  MakeWindows();
  AddRisingRows(*FTable, 6000);
  const int rows = FTable->RecordCount();
  auto* grid = FTableWindow->findChild<QTableView*>(QStringLiteral("cxGridTable"));
  auto* cells = new TReadRows;
  cells->setParent(grid);
  cells->setSourceModel(grid->model());
  grid->setModel(cells);
  Current(1);
  FakePrintSystem ps;
  int pages = 0;
  ps.OnPreview = [&](TKxPreviewDialog& d) {
    cells->Rows.clear();
    pages = d.PageCount();
    EXPECT_GT(pages, 50);
    d.resize(900, 700);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    KxGuiTest::PumpEvents();
    d.grab();
    TKxPreviewWidget* w = d.PreviewWidget();
    EXPECT_EQ(w->CurrentPage(), 1);
    EXPECT_LE(w->PagesDrawn(), 2);
    // Counting the pages read no row: the rows read are the first page's.
    ASSERT_FALSE(cells->Rows.empty());
    EXPECT_LT(*cells->Rows.rbegin(), rows / pages + 1) << "only the first page's rows";
    SaveScreenshot(d.grab().toImage(), QStringLiteral("print_preview_table"));

    cells->Rows.clear();
    d.findChild<QAction*>(QStringLiteral("ActionPreviewLastPage"))->trigger();
    KxGuiTest::PumpEvents();
    d.grab();
    EXPECT_EQ(w->CurrentPage(), pages);
    EXPECT_EQ(d.findChild<QSpinBox*>(QStringLiteral("PreviewPage"))->value(), pages);
    EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("PreviewPageCount"))->text(),
              QStringLiteral("of %1").arg(pages));
    ASSERT_FALSE(cells->Rows.empty());
    EXPECT_EQ(*cells->Rows.rbegin(), rows - 1) << "the last page shows the last row";
    EXPECT_GT(*cells->Rows.begin(), rows - 3 * (rows / pages + 1)) << "and no row far before";
    EXPECT_LE(w->PagesDrawn(), 6);
    EXPECT_LE(w->PagesKept(), 20);

    // A page chosen by number.
    cells->Rows.clear();
    d.findChild<QSpinBox*>(QStringLiteral("PreviewPage"))->setValue(pages / 2);
    KxGuiTest::PumpEvents();
    d.grab();
    EXPECT_EQ(w->CurrentPage(), pages / 2);
    ASSERT_FALSE(cells->Rows.empty());
    EXPECT_GT(*cells->Rows.begin(), rows / 3);
    EXPECT_LT(*cells->Rows.rbegin(), rows * 2 / 3);
  };
  FPrinting->PrintPreview(0);
  ASSERT_GT(pages, 0);

  // The count is the printout's.
  ps.Printers.clear();
  TKxScriptedDialogs dialogs;
  const QString pdf = FOut + QStringLiteral("table.pdf");
  dialogs.ChooseFile(pdf);
  FPrinting->PrintPrint(0);
  EXPECT_EQ(PdfPages(pdf), pages);
  SaveScreenshot(PdfPageImage(pdf, 100), QStringLiteral("print_pdf_table"));
}

TEST_F(PrintingTest, APageSetUpFromThePreviewLaysThePagesOutAgain) {
  MakeWindows();
  Current(0);
  FakePrintSystem ps;
  ps.Printers = {QStringLiteral("Office")};
  ps.Default = QStringLiteral("Office");
  ps.OnPreview = [&](TKxPreviewDialog& d) {
    const QSize landscape = d.Document()->PageSizePixels();
    EXPECT_GT(landscape.width(), landscape.height());
    d.findChild<QAction*>(QStringLiteral("ActionPreviewPageSetup"))->trigger();
    const QSize portrait = d.Document()->PageSizePixels();
    EXPECT_LT(portrait.width(), portrait.height());
    EXPECT_EQ(d.PreviewWidget()->Pages(), d.Document());
  };
  FPrinting->PrintPreview(0);
  EXPECT_EQ(ps.Calls, (QStringList{QStringLiteral("preview"), QStringLiteral("setup")}));
  EXPECT_EQ(FPrinting->ReportLink(0)->PageSettings.Orientation, QPageLayout::Portrait);
  EXPECT_TRUE(QString::fromUtf8(KxTest_ReadFile(Prn(0))).contains(QStringLiteral("Portrait")));
}

// ---- long print jobs: progress, cancel, the recording going on ----

TEST_F(PrintingTest, ALongPdfShowsItsPagesAndACancelLeavesNoFile) {
  MakeWindows();
  AddRisingRows(*FTable, 20000);
  Current(1);
  const int pages = FPrinting->ReportLink(1)
                        ->Document(FPrinting->ReportLink(1)->PageSettings.PageLayout(), 1200)
                        ->PageCount();
  FakePrintSystem ps;  // no printers: the printout is a PDF file
  const QString pdf = FOut + QStringLiteral("long.pdf");
  ASSERT_TRUE(KxTest_WriteFile(pdf, "EARLIER"));
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(10);
  QString label;
  bool modal = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QProgressDialog* d = PrintProgress(); d && label.isEmpty()) {
      label = d->labelText();
      modal = d->isModal();
      if (auto* cancel = d->findChild<QPushButton*>()) cancel->click();
    }
  });
  watch.start(20);
  for (const QString& target : {pdf, FOut + QStringLiteral("new.pdf")}) {
    SCOPED_TRACE(target.toStdString());
    label.clear();
    ticks = 0;
    TKxScriptedDialogs dialogs;
    dialogs.ChooseFile(target);
    FPrinting->PrintPrint(0);
    EXPECT_TRUE(modal);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Page (\\d+) of (\\d+)$")).match(label);
    ASSERT_TRUE(m.hasMatch()) << label.toStdString();
    EXPECT_EQ(m.captured(2).toInt(), pages);
    EXPECT_LT(m.captured(1).toInt(), pages);
    EXPECT_GT(ticks, 0) << "the event loop ran between the pages";
    EXPECT_EQ(FStatus.last(), QStringLiteral("File \"%1\" not written as PDF, aborted by user")
                                  .arg(QFileInfo(target).fileName()));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
  EXPECT_TRUE(KxTest_ReadFile(pdf) == "EARLIER") << "an earlier file stays";
  EXPECT_EQ(QDir(FOut).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("long.pdf")})
      << "nothing of the cancelled files is left";

  // On a printer a cancel stops drawing and says so.
  ps.Printers = {QStringLiteral("Office")};
  ps.Choose = QStringLiteral("Office");
  ps.PdfOut = FOut + QStringLiteral("printer.pdf");
  label.clear();
  FPrinting->PrintPrint(0);
  EXPECT_FALSE(label.isEmpty());
  EXPECT_EQ(FStatus.last(), QStringLiteral("Printing aborted by user"));
}

// Readings recorded while a long table prints enter at the top of the newest-first grid; the
// printout keeps the rows it counted, each once.
TEST_F(PrintingTest, ReadingsRecordedDuringALongPrintLeaveThePrintedRowsAsTheyWere) {
  MakeWindows();
  FTable->SetIndexName(QStringLiteral("KdMemTableIndex_DT_DESC"));
  AddRisingRows(*FTable, 4000);
  const int rows = FTable->RecordCount();
  const int recId = FTable->FieldByName(QStringLiteral("RecId"))->Index();
  QList<int> before;
  for (int r = 0; r < rows; ++r) before << FTable->RecordValue(r, recId).toInt();
  Current(1);
  FakePrintSystem ps;
  TKxScriptedDialogs dialogs;
  const QString pdf = FOut + QStringLiteral("recording.pdf");
  dialogs.ChooseFile(pdf);
  int added = 0;
  QTimer record;
  QObject::connect(&record, &QTimer::timeout, [&] {
    KdTest_AddReading(*FTable, T0 + 1 + added * 2.0 / 86400, 99, 1, 1, 20, 40, 0);
    ++added;
  });
  record.start(5);
  FPrinting->PrintPrint(0);
  record.stop();
  ASSERT_GT(added, 0) << "readings came in during the print";
  ASSERT_EQ(FStatus.last(),
            QStringLiteral("File \"recording.pdf\" written as PDF (no printer installed)"));
  // The rows of the grid when the print began, in their order, and none recorded later.
  QList<int> ids;
  static const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s.*\\bSpeed\\b"));
  for (const QString& line : PdfText(pdf).split(QLatin1Char('\n')))
    if (const auto m = row.match(line); m.hasMatch()) ids << m.captured(1).toInt();
  EXPECT_EQ(ids, before);
  EXPECT_EQ(FTable->RecordCount(), rows + added);
}

// A PDF or a printout started from the preview holds the rows the preview shows, however many
// were recorded since it opened: the same pages, the same rows in the same order.
TEST_F(PrintingTest, APrintoutFromThePreviewHoldsThePreviewsRows) {
  MakeWindows();
  FTable->SetIndexName(QStringLiteral("KdMemTableIndex_DT_DESC"));
  AddRisingRows(*FTable, 3000);
  Current(1);
  const int recId = FTable->FieldByName(QStringLiteral("RecId"))->Index();
  auto printedIds = [](const QString& pdf) {
    QList<int> ids;
    // A row's line begins with its number and date (a long value may push the rest below).
    static const QRegularExpression row(
        QStringLiteral("^\\s*(\\d+)\\s+\\d+ \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d"));
    for (const QString& line : PdfText(pdf).split(QLatin1Char('\n')))
      if (const auto m = row.match(line); m.hasMatch()) ids << m.captured(1).toInt();
    return ids;
  };
  const struct {
    const char* Name;
    const char* Action;  // of the preview's tool bar
    bool Printer;        // a printer installed (else the printout is a PDF file)
  } cases[] = {
      {"pdf", "ActionPreviewPdf", false},
      {"printout-as-pdf", "ActionPreviewPrint", false},
      {"printer", "ActionPreviewPrint", true},
  };
  int added = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString pdf = FOut + QString::fromLatin1(c.Name) + QStringLiteral(".pdf");
    FakePrintSystem ps;
    if (c.Printer) {
      ps.Printers = {QStringLiteral("Office")};
      ps.Choose = QStringLiteral("Office");
      ps.PdfOut = pdf;
    }
    TKxScriptedDialogs dialogs;
    if (!c.Printer) dialogs.ChooseFile(pdf);
    int pages = 0;
    QList<int> shown;
    ps.OnPreview = [&](TKxPreviewDialog& d) {
      pages = d.PageCount();
      for (int r = 0; r < FTable->RecordCount(); ++r)
        shown << FTable->RecordValue(r, recId).toInt();
      // Readings recorded while the preview is open: more than a page of them.
      for (int i = 0; i < 150; ++i, ++added)
        KdTest_AddReading(*FTable, T0 + 1 + added * 2.0 / 86400, 99, 1, 1, 20, 40, 0);
      d.findChild<QAction*>(QString::fromLatin1(c.Action))->trigger();
    };
    FPrinting->PrintPreview(0);
    ASSERT_GT(pages, 1);
    EXPECT_EQ(PdfPages(pdf), pages);
    EXPECT_EQ(printedIds(pdf), shown);
    EXPECT_EQ(FTable->RecordCount(), shown.size() + 150);
  }
}

// The same for the chart and the chart window: readings recorded while the preview is open
// move the chart on, but the PDF written from the preview shows the chart as the preview drew it.
TEST_F(PrintingTest, APdfFromTheChartPreviewShowsTheChartAsThePreviewDrewIt) {
  MakeWindows();
  FakePrintSystem ps;  // no printers
  KxScreen_SetAreaProvider([] { return QList<QRect>{QRect(0, 0, 1920, 1080)}; });
  const auto restoreScreen = qScopeGuard([] { KxScreen_SetAreaProvider(nullptr); });
  int added = 0;
  for (const int link : {0, 2}) {
    SCOPED_TRACE("link " + std::to_string(link));
    Current(link);
    const QString shown = FOut + QStringLiteral("shown%1.pdf").arg(link);
    const QString fromPreview = FOut + QStringLiteral("preview%1.pdf").arg(link);
    const QString later = FOut + QStringLiteral("later%1.pdf").arg(link);
    TKxScriptedDialogs dialogs;
    dialogs.ChooseFile(fromPreview);
    ps.OnPreview = [&](TKxPreviewDialog& d) {
      d.resize(900, 700);
      d.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
      d.grab();
      ASSERT_GE(d.PreviewWidget()->PagesDrawn(), 1);
      // The chart as the preview drew it, printed at the same moment.
      ASSERT_EQ(KxPrinting_WritePdf(FPrinting->ReportLink(link), shown), prWritten);
      // A minute of readings, and the autoscale of the display run.
      for (int i = 0; i < 60; ++i, ++added)
        KdTest_AddReading(*FTable, T0 + (3600 + added) / 86400.0, 9, 1, 1, 25, 60, 0);
      FChartDocked->cxButtonShowAxisFullClick(FChartDocked);
      FChartDocked->DBChart()->UpdateSeriesNow();
      d.findChild<QAction*>(QStringLiteral("ActionPreviewPdf"))->trigger();
    };
    FPrinting->PrintPreview(0);
    ASSERT_EQ(KxPrinting_WritePdf(FPrinting->ReportLink(link), later), prWritten);
    const QString shownText = PdfText(shown), laterText = PdfText(later);
    ASSERT_NE(shownText, laterText) << "the chart moved on";
    EXPECT_EQ(PdfText(fromPreview), shownText);
  }
}

// The program's close on a termination signal ends in QCoreApplication::quit(), which closes
// every window: a long print then stops as if cancelled, and the file is not left half written.
// The print runs from the application's event loop, as a print action does.
TEST_F(PrintingTest, QuittingDuringALongPrintStopsItAndLeavesNoFile) {
  MakeWindows();
  AddRisingRows(*FTable, 20000);
  Current(1);
  FakePrintSystem ps;
  TKxScriptedDialogs dialogs;
  const QString pdf = FOut + QStringLiteral("quit.pdf");
  dialogs.ChooseFile(pdf);
  bool quit = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (PrintProgress() && !quit) {
      quit = true;
      QCoreApplication::quit();
    }
  });
  watch.start(20);
  QTimer::singleShot(0, [&] { FPrinting->PrintPrint(0); });
  QTimer::singleShot(120000, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QApplication::exec(), 0);
  ASSERT_TRUE(quit);
  EXPECT_EQ(FStatus.last(),
            QStringLiteral("File \"quit.pdf\" not written as PDF, aborted by user"));
  EXPECT_TRUE(QDir(FOut).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace
