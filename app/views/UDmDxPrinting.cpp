#include "UDmDxPrinting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QHeaderView>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPicture>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QTableView>
#include <QTemporaryFile>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "KxComponent.h"
#include "KxDialogs.h"
#include "KxFormStorage.h"
#include "KxGuard.h"
#include "KxIniFile.h"
#include "KxLib.h"
#include "KxScreen.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "KxViewsModules.h"
#include "UDmKxBasic.h"
#include "UDxChart.h"

TDmDxPrinting* DmDxPrinting = nullptr;

namespace {

bool ModuleLoaded = false;

constexpr double MmPerInch = 25.4;

QString Num(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }
double ToDouble(const QString& s, double def) {
  bool ok = false;
  const double v = QLocale::c().toDouble(s.trimmed(), &ok);
  return ok ? v : def;
}

// ---- the Qt print system ----

class TKxQtPrintSystem final : public IKxPrintSystem {
 public:
  QStringList PrinterNames() override { return QPrinterInfo::availablePrinterNames(); }
  QString DefaultPrinterName() override { return QPrinterInfo::defaultPrinterName(); }
  bool PageSetupDialog(QPrinter& APrinter) override {
    QPageSetupDialog dlg(&APrinter, QApplication::activeWindow());
    return dlg.exec() == QDialog::Accepted;
  }
  bool PrintDialog(QPrinter& APrinter, QString& AChosenPrinter) override {
    QPrintDialog dlg(&APrinter, QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted) return false;
    AChosenPrinter =
        APrinter.outputFormat() == QPrinter::NativeFormat ? APrinter.printerName() : QString();
    return true;
  }
  void ShowPreview(TKxPreviewDialog& ADialog) override { ADialog.exec(); }
};

TKxQtPrintSystem QtPrintSystem;
IKxPrintSystem* CurrentPrintSystem = nullptr;

// The wait cursor while it lives.
class TKxWaitCursor {
 public:
  TKxWaitCursor() : FShown(qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (FShown) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TKxWaitCursor() {
    if (FShown) QGuiApplication::restoreOverrideCursor();
  }
  TKxWaitCursor(const TKxWaitCursor&) = delete;
  TKxWaitCursor& operator=(const TKxWaitCursor&) = delete;

 private:
  bool FShown;
};

// Device pixels of a length in millimetres.
double MmToDev(const QPrinter& printer, double mm) { return mm / MmPerInch * printer.resolution(); }

}  // namespace

IKxPrintSystem& KxPrintSystem() { return CurrentPrintSystem ? *CurrentPrintSystem : QtPrintSystem; }

IKxPrintSystem* KxPrintSystem_Set(IKxPrintSystem* ASystem) {
  IKxPrintSystem* previous = CurrentPrintSystem;
  CurrentPrintSystem = ASystem;
  return previous;
}

// ---------------------------------------------------------------------------------------------
// Settings files

QPageLayout TKxPageSettings::PageLayout() const {
  const QPageSize size =
      PaperName.compare(QLatin1String("A4"), Qt::CaseInsensitive) == 0
          ? QPageSize(QPageSize::A4)
          : QPageSize(QSizeF(PaperWidth, PaperHeight), QPageSize::Millimeter, PaperName);
  return QPageLayout(size, Orientation, QMarginsF(MarginLeft, MarginTop, MarginRight, MarginBottom),
                     QPageLayout::Millimeter);
}

void TKxPageSettings::AssignLayout(const QPageLayout& ALayout) {
  const QSizeF mm = ALayout.pageSize().size(QPageSize::Millimeter);
  PaperName =
      ALayout.pageSize().id() == QPageSize::A4 ? QStringLiteral("A4") : ALayout.pageSize().name();
  PaperWidth = mm.width();
  PaperHeight = mm.height();
  Orientation = ALayout.orientation();
  const QMarginsF m = ALayout.margins(QPageLayout::Millimeter);
  MarginLeft = m.left();
  MarginTop = m.top();
  MarginRight = m.right();
  MarginBottom = m.bottom();
}

QByteArray TKxPageSettings::ToBytes() const {
  TKxIniFile ini;
  const QString s = QStringLiteral("PageSettings");
  ini.WriteString(s, QStringLiteral("Paper"), PaperName);
  ini.WriteString(s, QStringLiteral("PaperWidth"), Num(PaperWidth));
  ini.WriteString(s, QStringLiteral("PaperHeight"), Num(PaperHeight));
  ini.WriteString(s, QStringLiteral("Orientation"),
                  Orientation == QPageLayout::Landscape ? QStringLiteral("Landscape")
                                                        : QStringLiteral("Portrait"));
  ini.WriteString(s, QStringLiteral("MarginLeft"), Num(MarginLeft));
  ini.WriteString(s, QStringLiteral("MarginTop"), Num(MarginTop));
  ini.WriteString(s, QStringLiteral("MarginRight"), Num(MarginRight));
  ini.WriteString(s, QStringLiteral("MarginBottom"), Num(MarginBottom));
  ini.WriteString(s, QStringLiteral("Header"), Num(Header));
  ini.WriteString(s, QStringLiteral("Footer"), Num(Footer));
  ini.WriteString(s, QStringLiteral("Scale"), QString::number(ScalePercent));
  ini.WriteString(s, QStringLiteral("FitToPage"), QString::number(int(FitToPage)));
  ini.WriteString(s, QStringLiteral("ShrinkToPageWidth"), QString::number(int(ShrinkToPageWidth)));
  ini.WriteString(s, QStringLiteral("Shading"), QString::number(int(Shading)));
  ini.WriteString(s, QStringLiteral("TransparentGraphics"),
                  QString::number(int(TransparentGraphics)));
  return ini.ToBytes();
}

bool TKxPageSettings::FromBytes(const QByteArray& ABytes) {
  const TKxIniFile ini = TKxIniFile::Parse(ABytes);
  const QString s = QStringLiteral("PageSettings");
  if (!ini.SectionExists(s)) return false;
  auto str = [&](const char* key, const QString& def) {
    return ini.ReadString(s, QString::fromLatin1(key), def);
  };
  auto num = [&](const char* key, double def) {
    // Lengths outside a page are not taken.
    const double v = ToDouble(str(key, QString()), def);
    return v >= 0 && v <= 2000 ? v : def;
  };
  auto flag = [&](const char* key, bool def) {
    return str(key, def ? QStringLiteral("1") : QStringLiteral("0")) == QLatin1String("1");
  };
  PaperName = str("Paper", PaperName);
  PaperWidth = num("PaperWidth", PaperWidth);
  PaperHeight = num("PaperHeight", PaperHeight);
  const QString o = str("Orientation", QString());
  if (o.compare(QLatin1String("Landscape"), Qt::CaseInsensitive) == 0)
    Orientation = QPageLayout::Landscape;
  if (o.compare(QLatin1String("Portrait"), Qt::CaseInsensitive) == 0)
    Orientation = QPageLayout::Portrait;
  MarginLeft = num("MarginLeft", MarginLeft);
  MarginTop = num("MarginTop", MarginTop);
  MarginRight = num("MarginRight", MarginRight);
  MarginBottom = num("MarginBottom", MarginBottom);
  Header = num("Header", Header);
  Footer = num("Footer", Footer);
  const int scale = int(num("Scale", ScalePercent));
  if (scale >= 10 && scale <= 1000) ScalePercent = scale;
  FitToPage = flag("FitToPage", FitToPage);
  ShrinkToPageWidth = flag("ShrinkToPageWidth", ShrinkToPageWidth);
  Shading = flag("Shading", Shading);
  TransparentGraphics = flag("TransparentGraphics", TransparentGraphics);
  return true;
}

QByteArray TKxPreviewSettings::ToBytes() const {
  TKxIniFile ini;
  const QString s = QStringLiteral("Preview");
  ini.WriteString(s, QStringLiteral("ZoomMode"), QString::number(ZoomMode));
  ini.WriteString(s, QStringLiteral("ZoomFactor"), Num(ZoomFactor));
  ini.WriteString(s, QStringLiteral("Left"), QString::number(Geometry.left()));
  ini.WriteString(s, QStringLiteral("Top"), QString::number(Geometry.top()));
  ini.WriteString(s, QStringLiteral("Width"), QString::number(Geometry.width()));
  ini.WriteString(s, QStringLiteral("Height"), QString::number(Geometry.height()));
  ini.WriteString(s, QStringLiteral("Maximized"), QString::number(int(Maximized)));
  return ini.ToBytes();
}

bool TKxPreviewSettings::FromBytes(const QByteArray& ABytes) {
  const TKxIniFile ini = TKxIniFile::Parse(ABytes);
  const QString s = QStringLiteral("Preview");
  if (!ini.SectionExists(s)) return false;
  auto num = [&](const char* key, double def) {
    return ToDouble(ini.ReadString(s, QString::fromLatin1(key), QString()), def);
  };
  const double mode = num("ZoomMode", ZoomMode);
  if (mode > -1 && mode < 3) ZoomMode = int(mode);
  const double factor = num("ZoomFactor", ZoomFactor);
  if (factor > 0.01 && factor < 100) ZoomFactor = factor;
  // A damaged file's numbers must not overflow the conversion to int or the far edges.
  const double l = std::trunc(num("Left", 0)), t = std::trunc(num("Top", 0));
  const double w = std::trunc(num("Width", 0)), h = std::trunc(num("Height", 0));
  constexpr double kMaxCoord = 1.0e9;
  if (w > 0 && h > 0 && w < 20000 && h < 20000 && std::fabs(l) < kMaxCoord &&
      std::fabs(t) < kMaxCoord)
    Geometry = QRect(int(l), int(t), int(w), int(h));
  Maximized = num("Maximized", 0) != 0;
  return true;
}

namespace {

// Settings files are small; a drawn document may be as large as a byte array holds.
bool ReadFileBytes(const QString& name, QByteArray& bytes, qint64 maxBytes = 1024 * 1024) {
  return KxSys_ReadSmallFile(name, maxBytes, bytes);
}

bool WriteFileBytes(const QString& name, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(name).path());
  QSaveFile f(name);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(bytes);
  return f.commit();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKxReportLink

TKxReportLink::TKxReportLink(TKxComponentPrinter* APrinter, TKxReportLinkKind AKind,
                             const QString& AName)
    : QObject(APrinter), FPrinter(APrinter), FKind(AKind) {
  setObjectName(AName);
  APrinter->ReportLinks.append(this);
}

int TKxReportLink::Index() const {
  return int(FPrinter->ReportLinks.indexOf(const_cast<TKxReportLink*>(this)));
}

QWidget* TKxReportLink::Component() const {
  if (FComponent) return FComponent;
  auto* module = qobject_cast<TDmDxPrinting*>(FPrinter->parent());
  QChartView* chart = module ? module->TeeDBChart() : nullptr;
  switch (FKind) {
    case rlkDBChart:
      return chart;
    case rlkContainer: {
      // The chart window that shows the printed chart: the one the user sees.
      for (QWidget* w = chart; w; w = w->parentWidget())
        if (w->inherits("TFrmDxChart")) return w;
      return qobject_cast<QWidget*>(KxViews_FindComponent(KxLib_AppOwner(), ComponentName));
    }
    case rlkGrid: {
      auto* window = qobject_cast<QWidget*>(KxViews_FindComponent(KxLib_AppOwner(), ComponentName));
      if (!window) return nullptr;
      if (auto* grid = window->findChild<QWidget*>(QStringLiteral("cxGridTable"))) return grid;
      return window;
    }
  }
  return nullptr;
}

QRectF TKxReportLink::PaintBands(QPainter& p, const QPrinter& APrinter) const {
  const QRectF page = APrinter.pageLayout().fullRectPixels(APrinter.resolution());
  const TKxPageSettings& ps = PageSettings;
  // The header band lies between the header distance and the top margin, grown to the text.
  QFont font(QStringLiteral("Tahoma"), 10, QFont::Bold);
  p.setFont(font);
  const double textH = p.fontMetrics().height() * 1.4;
  const double top = MmToDev(APrinter, ps.Header);
  const double headerBottom = std::max(MmToDev(APrinter, ps.MarginTop), top + textH);
  const double left = MmToDev(APrinter, ps.MarginLeft),
               right = page.width() - MmToDev(APrinter, ps.MarginRight);
  const double bottom =
      page.height() - std::max(MmToDev(APrinter, ps.MarginBottom), MmToDev(APrinter, ps.Footer));
  if (!PageHeaderCenterTitle.isEmpty()) {
    const QRectF band(left, top, right - left, headerBottom - top);
    if (ps.Shading) p.fillRect(band, QColor(0xD8, 0xD8, 0xD8));
    p.setPen(Qt::black);
    p.drawText(band, Qt::AlignCenter, PageHeaderCenterTitle);
  }
  return QRectF(left, headerBottom + MmToDev(APrinter, 1), right - left,
                bottom - headerBottom - MmToDev(APrinter, 1));
}

void TKxReportLink::Paint(QPrinter& APrinter) const {
  // A long table takes seconds to draw.
  const TKxWaitCursor wait;
  APrinter.setFullPage(true);
  // A window is replayed from a recording whose fonts follow the device resolution; at the
  // screen's resolution they keep their size relative to the window.
  if (FKind == rlkContainer) APrinter.setResolution(96);
  QPainter p;
  if (!p.begin(&APrinter)) throw std::runtime_error("The printer could not be started");
  PaintPages(p, APrinter);
  if (!p.end() || APrinter.printerState() == QPrinter::Error)
    throw std::runtime_error("The printout could not be finished");
}

void TKxReportLink::PaintPages(QPainter& p, QPrinter& APrinter) const {
  QWidget* w = Component();
  const QRectF body = PaintBands(p, APrinter);
  if (!w) return;
  // A chart shows its newest points on paper too.
  if (auto* chart = qobject_cast<TKxDBChart*>(w)) chart->UpdateSeriesNow();
  for (auto* chart : w->findChildren<TKxDBChart*>()) chart->UpdateSeriesNow();
  if (FKind == rlkGrid) {
    auto* view = qobject_cast<QAbstractItemView*>(w);
    if (!view) view = w->findChild<QAbstractItemView*>();
    if (view && view->model()) {
      PaintGrid(p, APrinter, view);
      return;
    }
  }
  if (FKind == rlkDBChart) {
    if (auto* chart = qobject_cast<QChartView*>(w)) {
      PaintChart(p, body, chart);
      return;
    }
  }
  PaintWidget(p, body, w, PageSettings.ScalePercent / 100.0, PageSettings.TransparentGraphics);
}

void TKxReportLink::PaintChart(QPainter& p, const QRectF& body, QChartView* view) const {
  // The chart's print margins: 5, 15, 5 and 5 percent of the page body.
  const QRectF target(body.left() + body.width() * 0.05, body.top() + body.height() * 0.15,
                      body.width() * 0.90, body.height() * 0.80);
  // The chart is laid out again at the target's size in screen pixels, so its texts keep their
  // size on paper, then drawn scaled onto the page.
  QChart* chart = view->chart();
  const double screenDpi = view->logicalDpiX() > 0 ? view->logicalDpiX() : 96;
  const double scale = p.device()->logicalDpiX() / screenDpi;
  const QSizeF logical(target.width() / scale, target.height() / scale);
  const QSizeF oldSize = chart->size();
  const QPointF oldPos = chart->pos();
  chart->setPos(0, 0);
  chart->resize(logical);
  if (chart->layout()) chart->layout()->activate();
  view->scene()->render(&p, target, QRectF(QPointF(0, 0), logical), Qt::IgnoreAspectRatio);
  chart->resize(oldSize);
  chart->setPos(oldPos);
  if (chart->layout()) chart->layout()->activate();
}

void TKxReportLink::PaintWidget(QPainter& p, const QRectF& body, QWidget* w, double scale,
                                bool transparent) const {
  const double screenDpi = w->logicalDpiX() > 0 ? w->logicalDpiX() : 96;
  double s = scale * p.device()->logicalDpiX() / screenDpi;
  const QSize size = w->size();
  // A window that does not fit is shrunk to the page body.
  if (size.width() > 0 && size.height() > 0)
    s = std::min({s, body.width() / size.width(), body.height() / size.height()});
  // Recorded unscaled and replayed scaled, so texts and lines stay vectors on the page (a widget
  // drawn straight through a scaling painter becomes one large bitmap).
  QPicture picture;
  QWidget::RenderFlags flags = QWidget::DrawChildren;
  if (!transparent) flags |= QWidget::DrawWindowBackground;
  w->render(&picture, QPoint(), QRegion(), flags);
  p.save();
  p.translate(body.topLeft());
  p.scale(s, s);
  p.drawPicture(0, 0, picture);
  p.restore();
}

void TKxReportLink::PaintGrid(QPainter& p, QPrinter& APrinter, QAbstractItemView* view) const {
  QAbstractItemModel* model = view->model();
  auto* table = qobject_cast<QTableView*>(view);
  const QFont cellFont(QStringLiteral("Tahoma"), 8);
  QFont headFont(cellFont);
  headFont.setBold(true);
  QFont titleFont(QStringLiteral("Tahoma"), 12, QFont::Bold);
  // Column widths from the texts: the header and the first rows (a window that was never shown
  // has no column widths of its own).
  QList<int> columns;
  QList<double> weights;
  const int sample = std::min(model->rowCount(), 200);
  // The columns as the grid shows them: in its header's order, without the hidden ones.
  const QHeaderView* header = table ? table->horizontalHeader() : nullptr;
  for (int v = 0; v < model->columnCount(); ++v) {
    const int c = header ? header->logicalIndex(v) : v;
    if (c < 0 || (header && header->isSectionHidden(c))) continue;
    columns << c;
    p.setFont(headFont);
    double width =
        p.fontMetrics().horizontalAdvance(model->headerData(c, Qt::Horizontal).toString());
    p.setFont(cellFont);
    for (int r = 0; r < sample; ++r)
      width = std::max<double>(
          width, p.fontMetrics().horizontalAdvance(model->index(r, c).data().toString()));
    weights << width + p.fontMetrics().averageCharWidth() * 2;
  }
  if (columns.isEmpty()) return;
  double total = 0;
  for (double wgt : weights) total += wgt;
  p.setFont(cellFont);
  const double rowH = p.fontMetrics().height() * 1.35;
  const double pad = MmToDev(APrinter, 1);
  QRectF body = PaintBands(p, APrinter);

  auto columnRects = [&](double y, double h) {
    QList<QRectF> rects;
    double x = body.left();
    for (double wgt : weights) {
      const double cw = body.width() * wgt / total;
      rects << QRectF(x, y, cw, h);
      x += cw;
    }
    return rects;
  };
  auto headerRow = [&](double y) {
    p.setFont(headFont);
    const auto rects = columnRects(y, rowH);
    for (int i = 0; i < columns.size(); ++i) {
      if (PageSettings.Shading) p.fillRect(rects[i], QColor(0xE4, 0xE4, 0xE4));
      p.setPen(Qt::black);
      p.drawRect(rects[i]);
      p.drawText(rects[i].adjusted(pad, 0, -pad, 0), Qt::AlignCenter,
                 model->headerData(columns[i], Qt::Horizontal, Qt::DisplayRole).toString());
    }
    p.setFont(cellFont);
    return y + rowH;
  };

  double y = body.top();
  if (!ReportTitleText.isEmpty()) {
    p.setFont(titleFont);
    const double th = p.fontMetrics().height() * 1.5;
    p.drawText(QRectF(body.left(), y, body.width(), th), Qt::AlignLeft | Qt::AlignVCenter,
               ReportTitleText);
    y += th;
  }
  y = headerRow(y);
  const int rows = model->rowCount();
  for (int r = 0; r < rows; ++r) {
    if (y + rowH > body.bottom()) {
      APrinter.newPage();
      body = PaintBands(p, APrinter);
      y = headerRow(body.top());
    }
    const auto rects = columnRects(y, rowH);
    p.setFont(cellFont);
    // The row's borders, then its texts (inside the borders): one pen change each, not two per
    // cell, which the preview keeps for every page.
    p.setPen(QColor(0xB0, 0xB0, 0xB0));
    for (const QRectF& rect : rects) p.drawRect(rect);
    p.setPen(Qt::black);
    for (int i = 0; i < columns.size(); ++i) {
      const QModelIndex idx = model->index(r, columns[i]);
      const QVariant align = model->data(idx, Qt::TextAlignmentRole);
      const int a = align.isValid() ? align.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
      p.drawText(rects[i].adjusted(pad, 0, -pad, 0),
                 (a & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                 model->data(idx, Qt::DisplayRole).toString());
    }
    y += rowH;
  }
}

bool KxPrinting_WritePdf(TKxReportLink* ALink, const QString& AFileName) {
  QPrinter pdf(QPrinter::HighResolution);
  pdf.setOutputFormat(QPrinter::PdfFormat);
  // Drawn into a file of its own and put in place whole at the end: a failure keeps an earlier
  // file of that name.
  QTemporaryFile drawn(QDir::tempPath() + QStringLiteral("/XXXXXX.pdf"));
  if (!drawn.open()) return false;
  drawn.close();
  pdf.setOutputFileName(drawn.fileName());
  pdf.setPageLayout(ALink->PageSettings.PageLayout());
  pdf.setDocName(ALink->ComponentPrinter()->PrintTitle.isEmpty()
                     ? ALink->ReportCaption
                     : ALink->ComponentPrinter()->PrintTitle);
  pdf.setCreator(QApplication::applicationName());
  ALink->Paint(pdf);
  QByteArray bytes;
  // The PDF writer does not report a failed write; a complete document ends with its marker.
  if (!ReadFileBytes(drawn.fileName(), bytes, std::numeric_limits<int>::max() - 64) ||
      !bytes.trimmed().endsWith("%%EOF"))
    return false;
  QSaveFile target(AFileName);
  if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size()) return false;
  return target.commit();
}

// ---------------------------------------------------------------------------------------------
// TKxPreviewDialog

TKxPreviewDialog::TKxPreviewDialog(TKxReportLink* ALink, QWidget* AParent)
    : QDialog(AParent), FLink(ALink) {
  setObjectName(QStringLiteral("dxPSPreviewDialog"));
  setWindowTitle(QStringLiteral("Print preview"));
  resize(900, 700);
  FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
  FPrinter->setPageLayout(ALink->PageSettings.PageLayout());
  FPreview = new QPrintPreviewWidget(FPrinter.get(), this);
  FPreview->setObjectName(QStringLiteral("PreviewWidget"));
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("PreviewToolBar"));
  bar->addAction(QStringLiteral("Print..."), this,
                 KxGuarded(QStringLiteral("PreviewPrint"), [this](bool) { OnPrint(this); }))
      ->setObjectName(QStringLiteral("ActionPreviewPrint"));
  bar->addAction(QStringLiteral("Export to PDF..."), this,
                 KxGuarded(QStringLiteral("PreviewExportPdf"), [this](bool) { ExportPdf(); }))
      ->setObjectName(QStringLiteral("ActionPreviewPdf"));
  bar->addSeparator();
  bar->addAction(QStringLiteral("Zoom in"), FPreview,
                 KxGuarded(QStringLiteral("PreviewZoomIn"), [this](bool) { FPreview->zoomIn(); }));
  bar->addAction(
      QStringLiteral("Zoom out"), FPreview,
      KxGuarded(QStringLiteral("PreviewZoomOut"), [this](bool) { FPreview->zoomOut(); }));
  bar->addAction(
      QStringLiteral("Page width"), FPreview,
      KxGuarded(QStringLiteral("PreviewPageWidth"), [this](bool) { FPreview->fitToWidth(); }));
  bar->addAction(
      QStringLiteral("Whole page"), FPreview,
      KxGuarded(QStringLiteral("PreviewWholePage"), [this](bool) { FPreview->fitInView(); }));
  bar->addSeparator();
  bar->addAction(QStringLiteral("Close"), this,
                 KxGuarded(QStringLiteral("PreviewClose"), [this](bool) { accept(); }));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  layout->addWidget(FPreview, 1);
  connect(FPreview, &QPrintPreviewWidget::paintRequested, this,
          KxGuarded(QStringLiteral("PreviewPaint"),
                    [this](QPrinter* printer) { FLink->Paint(*printer); }));
  FPreview->updatePreview();
}

TKxPreviewDialog::~TKxPreviewDialog() {
  delete FPreview;  // before the printer it draws on
}

int TKxPreviewDialog::PageCount() const { return FPreview->pageCount(); }

TKxPreviewSettings TKxPreviewDialog::Settings() const {
  TKxPreviewSettings s;
  s.ZoomMode = FPreview->zoomMode() == QPrintPreviewWidget::CustomZoom   ? 0
               : FPreview->zoomMode() == QPrintPreviewWidget::FitToWidth ? 1
                                                                         : 2;
  s.ZoomFactor = FPreview->zoomFactor();
  s.Maximized = isMaximized();
  s.Geometry = s.Maximized ? normalGeometry() : geometry();
  // What the fit into a smaller screen changed stays as read until the user changes it; the
  // place is compared as the frame's, which the window system keeps where it was put.
  if (FFittedGeometry.isValid()) {
    const QSize size = s.Maximized ? normalGeometry().size() : this->size();
    if (size == FFittedGeometry.size()) s.Geometry.setSize(FRestoredGeometry.size());
    if (FPlaceFitted && (s.Maximized || pos() == FFittedGeometry.topLeft()))
      s.Geometry.moveTopLeft(FRestoredGeometry.topLeft());
  }
  return s;
}

void TKxPreviewDialog::setVisible(bool visible) {
  if (visible && !isVisible()) {
    // Fitted in its normal state, before the dialog centres itself, so that it centres the size
    // it shows with; a maximized window keeps that fitted size as its normal one.
    const bool maximized = windowState() & Qt::WindowMaximized;
    if (maximized) setWindowState(windowState() & ~Qt::WindowMaximized);
    const QRect before = geometry();
    const QPoint place = pos();
    FFittedGeometry = QRect();
    if (KxScreen_FitWindow(this)) {
      FRestoredGeometry = before;
      FFittedGeometry = QRect(pos(), size());
      FPlaceFitted = pos() != place;
    }
    if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
  }
  QDialog::setVisible(visible);
}

void TKxPreviewDialog::ApplySettings(const TKxPreviewSettings& ASettings) {
  // A place off every screen (one since unplugged) would hide the modal preview.
  bool onScreen = false;
  for (const QRect& area : KxScreen_AvailableAreas())
    onScreen |= area.intersects(ASettings.Geometry);
  if (ASettings.Geometry.isValid() && onScreen) setGeometry(ASettings.Geometry);
  if (ASettings.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
  switch (ASettings.ZoomMode) {
    case 0:
      FPreview->setZoomMode(QPrintPreviewWidget::CustomZoom);
      FPreview->setZoomFactor(ASettings.ZoomFactor);
      break;
    case 1:
      FPreview->fitToWidth();
      break;
    default:
      FPreview->fitInView();
      break;
  }
}

bool TKxPreviewDialog::ExportPdf() {
  TKxFileDialogRequest req;
  req.Title = QStringLiteral("Export to PDF");
  req.Filter = QStringLiteral("PDF files (*.pdf)|*.pdf");
  req.DefaultExt = QStringLiteral("pdf");
  req.FileMustExist = false;
  const QFileInfo fi(FLink->PDFDefaultFileName);
  req.FileName = fi.fileName();
  req.InitialDir =
      fi.isAbsolute() ? fi.path() : KxSys_AppFolder_Get(QStringLiteral("COMMONDOCS"), true);
  if (!KxDialogs().SaveFile(req) || req.FileName.isEmpty()) return false;
  if (WritePdf(req.FileName)) return true;
  KxViews_StatusBarNotify(QStringLiteral("File \"%1\" NOT written as PDF, please check drive")
                              .arg(QFileInfo(req.FileName).fileName()),
                          false);
  return false;
}

bool TKxPreviewDialog::WritePdf(const QString& AFileName) {
  return KxPrinting_WritePdf(FLink, AFileName);
}

// ---------------------------------------------------------------------------------------------
// TDmDxPrinting

TDmDxPrinting::TDmDxPrinting(QObject* AOwner) : QObject(nullptr) {
  setObjectName(QStringLiteral("DmDxPrinting"));
  if (AOwner) KxComponent_SetOwner(this, AOwner);
  if (ModuleLoaded) {
    KxBase_Splash(false);
    KxDialogs().MessageDlg(QStringLiteral("DmKxBasic: Module already loaded"), TMsgDlgType::mtError,
                           mbOK);
  }
  FOwnsFlag = !ModuleLoaded;
  ModuleLoaded = true;

  FPrinter = new TKxComponentPrinter(this);
  FPrinter->setObjectName(QStringLiteral("dxComponentPrinter1"));
  auto* chart =
      new TKxReportLink(FPrinter, rlkDBChart, QStringLiteral("dxComponentPrinter1Link_DBChart"));
  chart->PageSettings.Orientation = QPageLayout::Landscape;
  chart->PageSettings.FitToPage = true;
  chart->PageSettings.ShrinkToPageWidth = true;
  chart->ReportCaption = QStringLiteral("Chart report");
  auto* table =
      new TKxReportLink(FPrinter, rlkGrid, QStringLiteral("dxComponentPrinter1Link_DB_Table"));
  table->ComponentName = QStringLiteral("FrmDxTable");
  auto* window =
      new TKxReportLink(FPrinter, rlkContainer, QStringLiteral("dxComponentPrinter1Link_FrmChart"));
  window->ComponentName = QStringLiteral("FrmDxChart");
  window->PageSettings.Orientation = QPageLayout::Landscape;
  window->PageSettings.ScalePercent = 130;
  window->PageSettings.TransparentGraphics = true;
  window->PageHeaderCenterTitle = QStringLiteral("Humivex-Data");
  FPrinter->SetCurrentLink(window);
  FPrinter->OnBeforePreview = [this](QObject* s, TKxReportLink* l) {
    dxComponentPrinter1BeforePreview(s, l);
  };
  FPrinter->OnAfterPreview = [this](QObject* s, TKxReportLink* l) {
    dxComponentPrinter1AfterPreview(s, l);
  };

  FEngineController = new QObject(this);
  FEngineController->setObjectName(QStringLiteral("dxPSEngineController1"));
  FPrintDialog = new QObject(this);
  FPrintDialog->setObjectName(QStringLiteral("dxPrintDialog1"));

  KxGuard(QStringLiteral("DataModuleCreate"), [this] { DataModuleCreate(); });
}

TDmDxPrinting::~TDmDxPrinting() {
  if (DmDxPrinting == this) DmDxPrinting = nullptr;
  if (FOwnsFlag) ModuleLoaded = false;
}

void TDmDxPrinting::DataModuleCreate() {
  ReportLink(0)->PageHeaderCenterTitle = KxViews_FullAppName() + QStringLiteral(" chart:");
  ReportLink(1)->PageHeaderCenterTitle = KxViews_FullAppName() + QStringLiteral(" table:");
}

void TDmDxPrinting::SetTeeDBChart(QChartView* AChart) { FTeeDBChart = AChart; }

QString TDmDxPrinting::SettingsFileName(int ALinkIndex, const QString& AExt) {
  const QString base = QFileInfo(KxSys_ExeFileName()).completeBaseName();
  return KxSys_AppFolder_Get(QStringLiteral("USERAPPDATA"), false) + base +
         QStringLiteral("_Link") + QString::number(ALinkIndex) + AExt;
}

TKxBaseFormStorage* TDmDxPrinting::PrnNameStorage() const {
  return FPrnStorage ? FPrnStorage.data() : KxViews_BasicFormStorage();
}

void TDmDxPrinting::StatusNotify(const QString& AMsg) const {
  KxViews_StatusBarNotify(AMsg, false);
}

void TDmDxPrinting::PrinterSetup(int iReport) { Run(iReport, paSetup); }
void TDmDxPrinting::PrintPreview(int iReport) { Run(iReport, paPreview); }
void TDmDxPrinting::PrintPrint(int iReport) { Run(iReport, paPrint); }

void TDmDxPrinting::Run(int iReport, TAction AAction) {
  TKxReportLink* link = FPrinter->CurrentLink();
  // A negative index is refused like one past the end.
  if (iReport < 0 || iReport >= FPrinter->LinkCount() || !link) {
    StatusNotify(QStringLiteral("Print preview link not available"));
    return;
  }
  const int index = link->Index();
  if (index == 1) link->ReportTitleText = QFileInfo(KxViews_FileActName()).fileName();
  const QString settingsFile = SettingsFileName(index, QStringLiteral(".prn"));

  IKxPrintSystem& ps = KxPrintSystem();
  const QStringList printers = ps.PrinterNames();
  FSelectedPrinter = printers.isEmpty() ? QString() : ps.DefaultPrinterName();
  if (link->HasPrinterPage() && QFileInfo::exists(settingsFile)) {
    QByteArray bytes;
    if (ReadFileBytes(settingsFile, bytes)) link->PageSettings.FromBytes(bytes);
    TKxBaseFormStorage* storage = PrnNameStorage();
    const QString name = storage ? storage->ReadString(QStringLiteral("PrnName")) : QString();
    if (!name.isEmpty() && printers.contains(name)) FSelectedPrinter = name;
  }

  switch (AAction) {
    case paSetup: {
      QPrinter printer(QPrinter::HighResolution);
      SetupPrinter(printer, link);
      if (ps.PageSetupDialog(printer)) {
        link->PageSettings.AssignLayout(printer.pageLayout());
        if (!printers.isEmpty() && !printer.printerName().isEmpty())
          FSelectedPrinter = printer.printerName();
      }
      break;
    }
    case paPreview:
      Preview(link);
      break;
    case paPrint:
      Print(link);
      break;
  }

  if (link->HasPrinterPage()) {
    if (!WriteFileBytes(settingsFile, link->PageSettings.ToBytes()) && KxSys_GlobalHelper)
      KxSys_GlobalHelper->SysLog_Add(this, QString(),
                                     QStringLiteral("Print settings not written: ") + settingsFile);
    TKxBaseFormStorage* storage = PrnNameStorage();
    if (!FSelectedPrinter.isEmpty() && storage)
      storage->WriteString(QStringLiteral("PrnName"), FSelectedPrinter);
  }
}

bool TDmDxPrinting::SetupPrinter(QPrinter& APrinter, TKxReportLink* ALink) const {
  const bool native = !FSelectedPrinter.isEmpty();
  if (native) {
    APrinter.setPrinterName(FSelectedPrinter);
  } else {
    APrinter.setOutputFormat(QPrinter::PdfFormat);
  }
  APrinter.setPageLayout(ALink->PageSettings.PageLayout());
  APrinter.setDocName(FPrinter->PrintTitle.isEmpty() ? ALink->ReportCaption : FPrinter->PrintTitle);
  return native;
}

void TDmDxPrinting::Preview(TKxReportLink* ALink) {
  TKxPreviewDialog dialog(ALink);
  dialog.OnPrint = [this, ALink, &dialog](QObject*) {
    dialog.accept();
    Print(ALink);
  };
  FPreviewDialog = &dialog;
  FPrinter->OnBeforePreview(FPrinter, ALink);
  KxPrintSystem().ShowPreview(dialog);
  FPrinter->OnAfterPreview(FPrinter, ALink);
  FPreviewDialog = nullptr;
}

void TDmDxPrinting::Print(TKxReportLink* ALink) {
  IKxPrintSystem& ps = KxPrintSystem();
  if (ps.PrinterNames().isEmpty()) {
    PrintToPdf(ALink);
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  SetupPrinter(printer, ALink);
  QString chosen;
  if (!ps.PrintDialog(printer, chosen)) return;
  // Printed to a file: no printer was selected, the remembered one stays.
  FSelectedPrinter = chosen;
  ALink->Paint(printer);
}

bool TDmDxPrinting::PrintToPdf(TKxReportLink* ALink) {
  // Without a print system the printout goes to a PDF file, and the user is told so.
  StatusNotify(QStringLiteral("No printer installed: the printout is written to a PDF file"));
  TKxFileDialogRequest req;
  req.Title = QStringLiteral("No printer installed - save the printout as PDF");
  req.Filter = QStringLiteral("PDF files (*.pdf)|*.pdf");
  req.DefaultExt = QStringLiteral("pdf");
  req.FileMustExist = false;
  QString proposed = ALink->PDFDefaultFileName;
  if (QFileInfo(proposed).suffix().isEmpty()) proposed += QStringLiteral(".pdf");
  const QFileInfo fi(proposed);
  req.FileName = fi.fileName();
  req.InitialDir =
      fi.isAbsolute() ? fi.path() : KxSys_AppFolder_Get(QStringLiteral("COMMONDOCS"), true);
  if (!KxDialogs().SaveFile(req) || req.FileName.isEmpty()) return false;
  // Written straight from the link: a preview would draw every page once more and keep them.
  const bool ok = KxPrinting_WritePdf(ALink, req.FileName);
  const QString name = QFileInfo(req.FileName).fileName();
  StatusNotify(ok ? QStringLiteral("File \"%1\" written as PDF (no printer installed)").arg(name)
                  : QStringLiteral("File \"%1\" NOT written as PDF, please check drive").arg(name));
  return ok;
}

void TDmDxPrinting::dxComponentPrinter1BeforePreview(QObject*, TKxReportLink* ALink) {
  if (!FPreviewDialog) return;
  QByteArray bytes;
  TKxPreviewSettings s;
  if (ReadFileBytes(SettingsFileName(ALink->Index(), QStringLiteral(".pre")), bytes) &&
      s.FromBytes(bytes))
    FPreviewDialog->ApplySettings(s);
}

void TDmDxPrinting::dxComponentPrinter1AfterPreview(QObject*, TKxReportLink* ALink) {
  if (!FPreviewDialog) return;
  WriteFileBytes(SettingsFileName(ALink->Index(), QStringLiteral(".pre")),
                 FPreviewDialog->Settings().ToBytes());
}
