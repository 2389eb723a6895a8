#pragma once
// The printing module: three reports (the line chart, the data table, the whole chart window)
// with their page settings, set-up, preview with PDF export, and printing. Page and preview
// settings live in small files in the user's application-data folder; the last printer is
// remembered by name in the basic module's settings.
#include <QChartView>
#include <QDialog>
#include <QList>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

#include "KxAppIniFileStorage.h"
#include "KxEvent.h"
#include "KxFormStorage.h"
#include "KxPreviewWidget.h"

class QPainter;
class QPicture;
class QPrinter;
class QAbstractItemView;
class QLabel;
class QSpinBox;

// Page settings of a report link; kept in the link's ".prn" file.
struct TKxPageSettings {
  QString PaperName = QStringLiteral("A4");
  double PaperWidth = 210, PaperHeight = 297;  // mm
  QPageLayout::Orientation Orientation = QPageLayout::Portrait;
  double MarginLeft = 12.7, MarginTop = 12.7, MarginRight = 12.7, MarginBottom = 12.7;  // mm
  double Header = 6.35, Footer = 6.35;                                                  // mm
  int ScalePercent = 100;
  bool FitToPage = false;
  bool ShrinkToPageWidth = false;
  bool Shading = true;  // grey header and footer bands
  bool TransparentGraphics = false;

  QPageLayout PageLayout() const;
  // Takes paper, orientation and margins from a layout (after a page set-up dialog).
  void AssignLayout(const QPageLayout& ALayout);
  QByteArray ToBytes() const;
  // False when the text holds no page settings; fields it lacks keep their values.
  bool FromBytes(const QByteArray& ABytes);
  bool operator==(const TKxPageSettings&) const = default;
};

// Settings of the preview window; kept in the link's ".pre" file.
struct TKxPreviewSettings {
  int ZoomMode = 1;  // 0 custom, 1 fit to width, 2 whole page
  double ZoomFactor = 1.0;
  QRect Geometry;  // empty: the dialog's own size
  bool Maximized = false;
  QByteArray ToBytes() const;
  bool FromBytes(const QByteArray& ABytes);
};

enum TKxReportLinkKind { rlkDBChart, rlkGrid, rlkContainer };

class TKxComponentPrinter;
class TKxReportDocument;

// One report: what it prints, its page, its titles.
class TKxReportLink : public QObject {
  Q_OBJECT
 public:
  TKxReportLink(TKxComponentPrinter* APrinter, TKxReportLinkKind AKind, const QString& AName);

  TKxReportLinkKind Kind() const { return FKind; }
  int Index() const;
  TKxComponentPrinter* ComponentPrinter() const { return FPrinter; }
  bool HasPrinterPage() const { return true; }
  bool Active = true;

  // What is printed: a widget handed over, or else the window of the component name (for the
  // grid link its "cxGridTable").
  QWidget* Component() const;
  void SetComponent(QWidget* AComponent) { FComponent = AComponent; }
  QString ComponentName;

  TKxPageSettings PageSettings;
  QString PageHeaderCenterTitle;
  QString ReportTitleText;  // printed above a table
  QString ReportCaption;
  QString PDFDefaultFileName = QStringLiteral("NewFile");

  // The report laid out on pages of that layout, drawn at that many dots per inch; with the
  // rows of an earlier layout of it (the preview's) when given.
  std::unique_ptr<TKxReportDocument> Document(const QPageLayout& ALayout, int AResolution,
                                              const TKxReportDocument* ARowsOf = nullptr) const;
  // The dots per inch this report is drawn at on a device of APrinterResolution.
  int Resolution(int APrinterResolution) const;
  // Draws the report onto a printer (or PDF writer) set up with this link's page, page by page;
  // a report of several pages shows a modal progress with Cancel meanwhile. Started from a
  // preview, it holds the preview's rows and is drawn at its resolution. False when the user
  // cancelled; throws when the printer cannot start or finish.
  bool Paint(QPrinter& APrinter, const QString& AProgressTitle = QString(),
             const TKxReportDocument* APreview = nullptr) const;

 private:
  TKxComponentPrinter* FPrinter;
  TKxReportLinkKind FKind;
  QPointer<QWidget> FComponent;
};

// A report laid out on pages of one size: what a printer, the PDF writer and the preview draw,
// one page at a time. A table's pages are counted from its rows and row height, not drawn; the
// rows counted stay the printed ones while the table grows during a long print, and a document
// laid out from another one (a printout from the preview) keeps that one's rows. A chart or a
// window is drawn once and kept as drawn, so that a printout from the preview shows it as the
// preview did.
class TKxReportDocument final : public IKxPreviewPages {
 public:
  TKxReportDocument(const TKxReportLink& ALink, const QPageLayout& ALayout, int AResolution,
                    const TKxReportDocument* ARowsOf = nullptr);
  ~TKxReportDocument() override;
  TKxReportDocument(const TKxReportDocument&) = delete;
  TKxReportDocument& operator=(const TKxReportDocument&) = delete;

  int PageCount() const override { return FPageCount; }
  QSize PageSizePixels() const override { return FPageSize; }
  int Resolution() const override { return FResolution; }
  void PaintPage(QPainter& APainter, int APage) override;

 private:
  struct TGrid;
  // The header band with the page title.
  void PaintBands(QPainter& p) const;
  void LayOutGrid(QAbstractItemView* AView, const TGrid* ARowsOf);
  void PaintGridPage(QPainter& p, int APage) const;
  void PaintChart(QPainter& p, QChartView* AView) const;
  void PaintWidget(QPainter& p, QWidget* AWidget) const;
  double MmToDev(double AMm) const;

  const TKxReportLink& FLink;
  TKxPageSettings FSettings;
  QString FHeaderTitle, FReportTitle;
  int FResolution;
  QSize FPageSize;
  QRectF FHeaderBand, FBody;
  int FPageCount = 1;
  QPointer<QWidget> FComponent;
  std::unique_ptr<TGrid> FGrid;
  // A chart or window as it was first drawn on the page, drawn so again (at another zoom of the
  // preview, or in a printout laid out from this document).
  std::shared_ptr<const QPicture> FDrawn;
};

// (Sender, the report link).
using TKxReportLinkEvent = TKxEvent<QObject*, TKxReportLink*>;

class TKxComponentPrinter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  QList<TKxReportLink*> ReportLinks;
  int LinkCount() const { return int(ReportLinks.size()); }
  TKxReportLink* CurrentLink() const { return FCurrentLink; }
  void SetCurrentLink(TKxReportLink* ALink) { FCurrentLink = ALink; }
  int CurrentLinkIndex() const { return int(ReportLinks.indexOf(FCurrentLink)); }
  // The print job's title.
  QString PrintTitle;
  TKxReportLinkEvent OnBeforePreview;
  TKxReportLinkEvent OnAfterPreview;

 private:
  TKxReportLink* FCurrentLink = nullptr;
};

class TKxPreviewDialog;

// The printers and the print system's dialogs; tests install their own.
class IKxPrintSystem {
 public:
  virtual ~IKxPrintSystem() = default;
  virtual QStringList PrinterNames() = 0;
  virtual QString DefaultPrinterName() = 0;
  // Page set-up for a printer; true when accepted (the printer then holds the new layout).
  virtual bool PageSetupDialog(QPrinter& APrinter) = 0;
  // The print dialog; true when the user chose to print. The printer is then set up for the
  // chosen one, whose name is handed back (empty when printing to a file).
  virtual bool PrintDialog(QPrinter& APrinter, QString& AChosenPrinter) = 0;
  // Shows the preview modally.
  virtual void ShowPreview(TKxPreviewDialog& ADialog) = 0;
};
// The print system in force (Qt's by default). Installs one (not owned); nullptr restores Qt's.
IKxPrintSystem& KxPrintSystem();
IKxPrintSystem* KxPrintSystem_Set(IKxPrintSystem* ASystem);

enum TKxPrintResult { prWritten, prCancelled, prFailed };
// Writes the link's report as PDF to that file. It is written beside it under another name and
// put in place when complete: a failure or a cancel keeps an earlier file of that name and leaves
// no part of the new one.
// Started from a preview, it holds the preview's rows.
TKxPrintResult KxPrinting_WritePdf(TKxReportLink* ALink, const QString& AFileName,
                                   const TKxReportDocument* APreview = nullptr);

// The preview window: the pages of one report, zoom, page navigation, page set-up, print and
// PDF export. Only the pages shown are drawn.
class TKxPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  TKxPreviewDialog(TKxReportLink* ALink, QWidget* AParent = nullptr);
  ~TKxPreviewDialog() override;
  TKxReportLink* Link() const { return FLink; }
  TKxPreviewWidget* PreviewWidget() const { return FPreview; }
  TKxReportDocument* Document() const { return FDocument.get(); }
  int PageCount() const;
  TKxPreviewSettings Settings() const;
  void ApplySettings(const TKxPreviewSettings& ASettings);
  // Lays the report out again (after the link's page changed).
  void Relayout();
  // Asks for a file name (proposing the link's PDF default name) and writes the PDF; true when
  // written.
  bool ExportPdf();
  // Writes the report as PDF to that file.
  TKxPrintResult WritePdf(const QString& AFileName);
  // Runs when the user asks to print from the preview.
  TNotifyEvent OnPrint;
  // Runs when the user asks for the page set-up; a changed page is shown after Relayout.
  TNotifyEvent OnPageSetup;
  // Showing fits the window into the usable area of its screen first.
  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* AEvent) override;

 private:
  void UpdatePageControls();

  TKxReportLink* FLink;
  std::unique_ptr<TKxReportDocument> FDocument;
  TKxPreviewWidget* FPreview;
  QSpinBox* FPageEdit;
  QLabel* FPageCountLabel;
  // The place and size before the fit into the screen and after it (frame position), when the
  // fit changed them, and whether it moved the window.
  QRect FRestoredGeometry;
  QRect FFittedGeometry;
  bool FPlaceFitted = false;
  // The place (its frame's) and size of the normal state, as last shown.
  QRect FNormalGeometry;
};

class TDmDxPrinting : public QObject {
  Q_OBJECT
 public:
  explicit TDmDxPrinting(QObject* AOwner = nullptr);
  ~TDmDxPrinting() override;

  TKxComponentPrinter* dxComponentPrinter1() const { return FPrinter; }
  TKxReportLink* ReportLink(int AIndex) const { return FPrinter->ReportLinks.value(AIndex); }

  // The chart every data-aware chart link prints.
  QChartView* TeeDBChart() const { return FTeeDBChart; }
  void SetTeeDBChart(QChartView* AChart);

  void PrinterSetup(int iReport);
  void PrintPreview(int iReport);
  void PrintPrint(int iReport);

  // The settings files of a link: <user data>/<executable base name>_Link<n>.prn / .pre.
  static QString SettingsFileName(int ALinkIndex, const QString& AExt);
  // The printer chosen by the last operation (empty: none).
  QString SelectedPrinter() const { return FSelectedPrinter; }

  // The settings storage "PrnName" is kept in: the basic module's, found by name; tests may set
  // one.
  void SetPrnNameStorage(TKxBaseFormStorage* AStorage) { FPrnStorage = AStorage; }

 private:
  enum TAction { paSetup, paPreview, paPrint };
  void DataModuleCreate();
  void Run(int iReport, TAction AAction);
  void dxComponentPrinter1BeforePreview(QObject* ASender, TKxReportLink* ALink);
  void dxComponentPrinter1AfterPreview(QObject* ASender, TKxReportLink* ALink);
  // Sets up the printer for the link: the selected printer, or PDF without a print system.
  bool SetupPrinter(QPrinter& APrinter, TKxReportLink* ALink) const;
  // The page set-up dialog for the link; true when accepted.
  bool PageSetup(TKxReportLink* ALink);
  // From a preview, the printout holds the rows of the preview's document.
  bool PrintToPdf(TKxReportLink* ALink, const TKxReportDocument* APreview = nullptr);
  void Preview(TKxReportLink* ALink);
  void Print(TKxReportLink* ALink, const TKxReportDocument* APreview = nullptr);
  TKxBaseFormStorage* PrnNameStorage() const;
  void StatusNotify(const QString& AMsg) const;

  TKxComponentPrinter* FPrinter;
  QObject* FEngineController;
  QObject* FPrintDialog;
  QPointer<QChartView> FTeeDBChart;
  QString FSelectedPrinter;
  QPointer<TKxBaseFormStorage> FPrnStorage;
  TKxPreviewDialog* FPreviewDialog = nullptr;
  bool FOwnsFlag = false;
};

extern TDmDxPrinting* DmDxPrinting;
