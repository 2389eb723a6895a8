#include "UDmDxPrinting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPicture>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include "KxComponent.h"
#include "KxDialogs.h"
#include "KxFormStorage.h"
#include "KxGridView.h"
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
// Drawing pages

namespace {

// A device with the fonts of a page of that resolution: layouts are measured on it, so the
// preview and the printout count the same rows per page.
const QImage& MetricsDevice(int AResolution) {
  static thread_local QImage device;
  const int dpm = int(std::lround(AResolution / 0.0254));
  if (device.isNull() || device.dotsPerMeterX() != dpm) {
    device = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    device.setDotsPerMeterX(dpm);
    device.setDotsPerMeterY(dpm);
  }
  return device;
}

QFont HeaderFont() { return QFont(QStringLiteral("Tahoma"), 10, QFont::Bold); }
QFont CellFont() { return QFont(QStringLiteral("Tahoma"), 8); }
QFont TitleFont() { return QFont(QStringLiteral("Tahoma"), 12, QFont::Bold); }

// A cell's text on paper: as the grid shows it. The column widths are measured on the same text.
QString CellText(const QAbstractItemModel& AModel, int ARow, int AColumn) {
  return AModel.data(AModel.index(ARow, AColumn), Qt::DisplayRole).toString();
}

// The rows a report counted when it was laid out, followed while the model changes under it: a
// reading recorded during a long print enters at the top of a newest-first grid and must neither
// push a row onto two pages nor into the next one.
class TKxRowTracker : public QObject {
 public:
  explicit TKxRowTracker(QAbstractItemModel* AModel) {
    connect(AModel, &QAbstractItemModel::rowsInserted, this,
            KxGuarded(QStringLiteral("ReportRowsInserted"),
                      [this](const QModelIndex& AParent, int AFirst, int ALast, auto&&...) {
                        if (!AParent.isValid()) Change(AFirst, ALast - AFirst + 1, true);
                      }));
    connect(AModel, &QAbstractItemModel::rowsRemoved, this,
            KxGuarded(QStringLiteral("ReportRowsRemoved"),
                      [this](const QModelIndex& AParent, int AFirst, int ALast, auto&&...) {
                        if (!AParent.isValid()) Change(AFirst, ALast - AFirst + 1, false);
                      }));
    const auto lost = KxGuarded(QStringLiteral("ReportRowsReset"), [this](auto&&...) {
      FLost = true;
      FChanges.clear();
    });
    connect(AModel, &QAbstractItemModel::modelReset, this, lost);
    connect(AModel, &QAbstractItemModel::layoutChanged, this, lost);
    connect(AModel, &QAbstractItemModel::rowsMoved, this, lost);
  }
  // The row that now shows what row ARow showed at the start; -1 when it is gone. After the rows
  // were rebuilt as a whole nothing can be followed: a row is then taken where it is.
  int Map(int ARow) const {
    int r = ARow;
    for (const TChange& c : FChanges) {
      if (c.Insert) {
        if (r >= c.Pos) r += c.Count;
      } else if (r >= c.Pos + c.Count) {
        r -= c.Count;
      } else if (r >= c.Pos) {
        return -1;
      }
    }
    return r;
  }

 private:
  struct TChange {
    int Pos, Count;
    bool Insert;
  };
  void Change(int APos, int ACount, bool AInsert) {
    if (FLost || ACount <= 0) return;
    // Rows entering one after another at one place (the top of a newest-first grid, the end of
    // an oldest-first one) stay one change, however long the print takes.
    if (AInsert && !FChanges.empty() && FChanges.back().Insert) {
      TChange& last = FChanges.back();
      if (APos == last.Pos || APos == last.Pos + last.Count) {
        last.Count += ACount;
        return;
      }
    }
    FChanges.push_back({APos, ACount, AInsert});
  }
  std::vector<TChange> FChanges;
  bool FLost = false;
};

// Lays a window out at a size for as long as it lives, and afterwards at its own size again.
// Qt draws a window that is not on screen (one in a tab never opened) only after laying out its
// top-level window, which would give it back its container's size, never set while the tab was
// closed: such a window is drawn from a hidden host of its own meanwhile. A window that scrolls
// inside its tab (a small or scaled screen) leaves its scroll area meanwhile, which would size it
// to its own view.
class TKxLayoutAtSize {
 public:
  TKxLayoutAtSize(QWidget* AWindow, const QSize& ASize)
      : FWindow(AWindow), FOldSize(AWindow->size()), FOldPos(AWindow->pos()) {
    if (!AWindow->isVisible() && AWindow->parentWidget() && !AWindow->isWindow()) {
      FParent = AWindow->parentWidget();
      FParentLayout = FParent->layout();
      FIndex = FParentLayout ? FParentLayout->indexOf(AWindow) : -1;
      FWasHidden = AWindow->isHidden();
      if (auto* scroll = qobject_cast<QScrollArea*>(FParent->parentWidget());
          scroll && scroll->widget() == AWindow) {
        FScroll = scroll;
        scroll->takeWidget();
      }
      FHost = std::make_unique<QWidget>();
      FHost->setAttribute(Qt::WA_DontShowOnScreen);
      AWindow->setParent(FHost.get());
      AWindow->show();  // shown within the hidden host: laid out, never on screen
    }
    Apply(ASize);
  }
  ~TKxLayoutAtSize() {
    KxGuard(
        QStringLiteral("PrintWindowLayout"), [this] { Restore(); },
        KxGuard_LogOnly(QStringLiteral("PrintWindowLayout")));
  }
  TKxLayoutAtSize(const TKxLayoutAtSize&) = delete;
  TKxLayoutAtSize& operator=(const TKxLayoutAtSize&) = delete;

 private:
  void Apply(const QSize& ASize) {
    FWindow->ensurePolished();
    FWindow->resize(ASize);
    LayOut(FWindow);
    // A chart places its curves on the next event loop turn; the page is drawn before.
    for (TKxDBChart* chart : FWindow->findChildren<TKxDBChart*>()) chart->LayOutNow();
  }
  void Restore() {
    if (!FWindow) return;
    if (FHost && FScroll) {
      FScroll->setWidget(FWindow);
      if (FWasHidden) FWindow->hide();
    } else if (FHost) {
      FWindow->setParent(FParent);
      if (auto* box = qobject_cast<QBoxLayout*>(FParentLayout.data()); box && FIndex >= 0)
        box->insertWidget(FIndex, FWindow);
      else if (FParentLayout)
        FParentLayout->addWidget(FWindow);
      if (!FWasHidden) FWindow->show();
    }
    FWindow->move(FOldPos);
    Apply(FOldSize);
  }
  static void LayOut(QWidget* w) {
    // A shown widget has had its resize event; one not shown gets it now.
    if (!w->isVisible()) {
      QResizeEvent e(w->size(), QSize());
      QCoreApplication::sendEvent(w, &e);
    }
    if (QLayout* l = w->layout()) l->activate();
    for (QObject* o : w->children())
      if (auto* child = qobject_cast<QWidget*>(o); child && !child->isWindow()) LayOut(child);
  }
  QPointer<QWidget> FWindow;
  QSize FOldSize;
  QPoint FOldPos;
  std::unique_ptr<QWidget> FHost;
  QPointer<QWidget> FParent;
  QPointer<QLayout> FParentLayout;
  QPointer<QScrollArea> FScroll;
  int FIndex = -1;
  bool FWasHidden = false;
};

// The progress of a print job: after a moment a modal window "Page n of N" with Cancel, while
// the event loop keeps running between pages (the recording goes on meanwhile).
class TKxPrintProgress {
 public:
  TKxPrintProgress(const QString& ATitle, int APages) : FTitle(ATitle), FPages(APages) {
    FClock.start();
  }
  // After page APage (from 1) is drawn; false when the user cancelled.
  bool Step(int APage) {
    if (FPages <= 1) return true;
    const qint64 now = FClock.elapsed();
    if (now - FLastEvents < EventsEveryMs && APage < FPages) return true;
    FLastEvents = now;
    if (!FDialog && now >= ShowAfterMs) Show();
    if (!FDialog) {
      // Nothing modal shows yet: the user's input waits for it.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      return true;
    }
    FDialog->setLabelText(QStringLiteral("Page %1 of %2").arg(APage).arg(FPages));
    FDialog->setValue(APage);
    QCoreApplication::processEvents();
    return !FDialog->wasCanceled();
  }

 private:
  static constexpr qint64 ShowAfterMs = 300, EventsEveryMs = 40;
  void Show() {
    FDialog = std::make_unique<QProgressDialog>(QApplication::activeWindow());
    FDialog->setObjectName(QStringLiteral("PrintProgress"));
    FDialog->setWindowTitle(FTitle);
    FDialog->setWindowModality(Qt::ApplicationModal);
    FDialog->setCancelButtonText(QStringLiteral("Cancel"));
    FDialog->setAutoClose(false);
    FDialog->setAutoReset(false);
    FDialog->setMinimumDuration(0);
    FDialog->setRange(0, FPages);
    FDialog->setLabelText(QStringLiteral("Page 1 of %1").arg(FPages));
    FDialog->show();
    // The Cancel button takes clicks: the cursor says busy, not blocked.
    if (QGuiApplication::overrideCursor()) QGuiApplication::changeOverrideCursor(Qt::BusyCursor);
  }
  QString FTitle;
  int FPages;
  QElapsedTimer FClock;
  qint64 FLastEvents = 0;
  std::unique_ptr<QProgressDialog> FDialog;
};

// A file beside a target that is written first and put in place whole; removed unless it was.
class TKxPartFile {
 public:
  explicit TKxPartFile(const QString& ATarget) : FTarget(ATarget) {}
  ~TKxPartFile() {
    if (!FName.isEmpty()) ::unlink(QFile::encodeName(FName).constData());
  }
  TKxPartFile(const TKxPartFile&) = delete;
  TKxPartFile& operator=(const TKxPartFile&) = delete;

  // Creates the file with the permissions a new file gets (or the target's); false when the
  // folder takes none.
  bool Create() {
    const QFileInfo target(FTarget);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const QString name =
          target.absolutePath() + QStringLiteral("/.") + target.fileName() +
          QStringLiteral(".%1.part")
              .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
      const int fd = ::open(QFile::encodeName(name).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      ::close(fd);
      FName = name;
      if (target.exists()) QFile::setPermissions(FName, QFile::permissions(FTarget));
      return true;
    }
    return false;
  }
  const QString& Name() const { return FName; }
  // The PDF writer does not report a failed write; a complete document ends with its marker.
  bool Complete() const {
    QFile f(FName);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 16) return false;
    f.seek(std::max<qint64>(0, f.size() - 64));
    return f.readAll().trimmed().endsWith("%%EOF");
  }
  // Puts the file in place of the target.
  bool Commit() {
    if (::rename(QFile::encodeName(FName).constData(), QFile::encodeName(FTarget).constData()) != 0)
      return false;
    FName.clear();
    return true;
  }

 private:
  QString FTarget, FName;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKxReportDocument

struct TKxReportDocument::TGrid {
  QPointer<QAbstractItemModel> Model;
  std::shared_ptr<TKxRowTracker> Rows;
  QList<int> Columns;    // model columns in the grid's order, hidden ones left out
  QList<double> Widths;  // device pixels
  double RowH = 0, TitleH = 0, Pad = 0;
  int RowCount = 0;  // the rows printed: those the grid held when the pages were laid out
  int FirstPageRows = 0, PageRows = 1;
};

TKxReportDocument::TKxReportDocument(const TKxReportLink& ALink, const QPageLayout& ALayout,
                                     int AResolution, const TKxReportDocument* ARowsOf)
    : FLink(ALink),
      FSettings(ALink.PageSettings),
      FHeaderTitle(ALink.PageHeaderCenterTitle),
      FReportTitle(ALink.ReportTitleText),
      FResolution(std::max(1, AResolution)) {
  FPageSize = ALayout.fullRectPixels(FResolution).size();
  const QRectF page(QPointF(0, 0), QSizeF(FPageSize));
  // The header band lies between the header distance and the top margin, grown to the text.
  const QFontMetricsF fm(HeaderFont(), &MetricsDevice(FResolution));
  const double textH = fm.height() * 1.4;
  const double top = MmToDev(FSettings.Header);
  const double headerBottom = std::max(MmToDev(FSettings.MarginTop), top + textH);
  const double left = MmToDev(FSettings.MarginLeft),
               right = page.width() - MmToDev(FSettings.MarginRight);
  const double bottom =
      page.height() - std::max(MmToDev(FSettings.MarginBottom), MmToDev(FSettings.Footer));
  FHeaderBand = QRectF(left, top, right - left, headerBottom - top);
  FBody = QRectF(left, headerBottom + MmToDev(1), right - left, bottom - headerBottom - MmToDev(1));

  FComponent = ALink.Component();
  if (ALink.Kind() == rlkGrid && FComponent) {
    auto* view = qobject_cast<QAbstractItemView*>(FComponent.data());
    if (!view) view = FComponent->findChild<QAbstractItemView*>();
    if (view && view->model()) LayOutGrid(view, ARowsOf ? ARowsOf->FGrid.get() : nullptr);
  }
  // The earlier document's drawing serves when it was made for the same page.
  if (ARowsOf && !FGrid && ARowsOf->FComponent == FComponent &&
      ARowsOf->FResolution == FResolution && ARowsOf->FPageSize == FPageSize &&
      ARowsOf->FBody == FBody && ARowsOf->FHeaderBand == FHeaderBand)
    FDrawn = ARowsOf->FDrawn;
}

TKxReportDocument::~TKxReportDocument() = default;

double TKxReportDocument::MmToDev(double AMm) const { return AMm / MmPerInch * FResolution; }

void TKxReportDocument::PaintBands(QPainter& p) const {
  if (FHeaderTitle.isEmpty()) return;
  if (FSettings.Shading) p.fillRect(FHeaderBand, QColor(0xD8, 0xD8, 0xD8));
  p.setFont(HeaderFont());
  p.setPen(Qt::black);
  p.drawText(FHeaderBand, Qt::AlignCenter, FHeaderTitle);
}

void TKxReportDocument::PaintPage(QPainter& APainter, int APage) {
  if (APage < 0 || APage >= FPageCount) return;
  APainter.save();
  PaintBands(APainter);
  if (FGrid) {
    PaintGridPage(APainter, APage);
  } else if (QWidget* w = FComponent; w && !FDrawn) {
    auto drawn = std::make_shared<QPicture>();
    QPainter p(drawn.get());
    auto* chart = qobject_cast<QChartView*>(w);
    if (FLink.Kind() == rlkDBChart && chart)
      PaintChart(p, chart);
    else
      PaintWidget(p, w);
    p.end();
    FDrawn = std::move(drawn);
  }
  if (FDrawn) {
    // Qt replays a picture scaled by the device's resolution over its own; it holds page pixels.
    const QPaintDevice* device = APainter.device();
    if (device && device->logicalDpiX() > 0 && device->logicalDpiY() > 0)
      APainter.scale(double(FDrawn->logicalDpiX()) / device->logicalDpiX(),
                     double(FDrawn->logicalDpiY()) / device->logicalDpiY());
    APainter.drawPicture(0, 0, *FDrawn);
  }
  APainter.restore();
}

void TKxReportDocument::PaintChart(QPainter& p, QChartView* AView) const {
  // The chart's print margins: 5, 15, 5 and 5 percent of the page body.
  const QRectF target(FBody.left() + FBody.width() * 0.05, FBody.top() + FBody.height() * 0.15,
                      FBody.width() * 0.90, FBody.height() * 0.80);
  // The chart is laid out at the target's size in screen pixels, so its texts keep their size on
  // paper, and drawn scaled onto the page.
  const double screenDpi = AView->logicalDpiX() > 0 ? AView->logicalDpiX() : 96;
  const double scale = FResolution / screenDpi;
  const QSizeF logical(target.width() / scale, target.height() / scale);
  if (auto* chart = qobject_cast<TKxDBChart*>(AView)) {
    chart->RenderAt(p, target, logical);
    return;
  }
  QChart* chart = AView->chart();
  const QSizeF oldSize = chart->size();
  const QPointF oldPos = chart->pos();
  chart->setPos(0, 0);
  chart->resize(logical);
  if (chart->layout()) chart->layout()->activate();
  AView->scene()->render(&p, target, QRectF(QPointF(0, 0), logical), Qt::IgnoreAspectRatio);
  chart->resize(oldSize);
  chart->setPos(oldPos);
  if (chart->layout()) chart->layout()->activate();
}

void TKxReportDocument::PaintWidget(QPainter& p, QWidget* w) const {
  if (!(FBody.width() > 0 && FBody.height() > 0)) return;
  const double screenDpi = w->logicalDpiX() > 0 ? w->logicalDpiX() : 96;
  double s = FSettings.ScalePercent / 100.0 * FResolution / screenDpi;
  // The window laid out at the size that fills the page body at the scale, whether or not it was
  // ever shown; one that cannot be made that small is shrunk to the body.
  const QSize page(std::max(1, int(FBody.width() / s)), std::max(1, int(FBody.height() / s)));
  const TKxLayoutAtSize layout(w, page);
  const QSize size = w->size();
  if (size.width() > 0 && size.height() > 0)
    s = std::min({s, FBody.width() / size.width(), FBody.height() / size.height()});
  // Recorded unscaled and replayed scaled, so texts and lines stay vectors on the page (a widget
  // drawn straight through a scaling painter becomes one large bitmap).
  QPicture picture;
  QWidget::RenderFlags flags = QWidget::DrawChildren;
  if (!FSettings.TransparentGraphics) flags |= QWidget::DrawWindowBackground;
  // Transparent also where a scroll area gave the window a background of its own.
  const bool fill = w->autoFillBackground();
  if (FSettings.TransparentGraphics) w->setAutoFillBackground(false);
  w->render(&picture, QPoint(), QRegion(), flags);
  w->setAutoFillBackground(fill);
  p.save();
  p.translate(FBody.topLeft());
  p.scale(s, s);
  p.drawPicture(0, 0, picture);
  p.restore();
}

void TKxReportDocument::LayOutGrid(QAbstractItemView* AView, const TGrid* ARowsOf) {
  // All rows, not the window of them the grid holds.
  auto* gridView = dynamic_cast<TKxGridView*>(AView);
  QAbstractItemModel* model = gridView ? gridView->SourceModel() : AView->model();
  auto* table = qobject_cast<QTableView*>(AView);
  auto grid = std::make_unique<TGrid>();
  grid->Model = model;
  const QPaintDevice* device = &MetricsDevice(FResolution);
  QFont headFont = CellFont();
  headFont.setBold(true);
  const QFontMetricsF cell(CellFont(), device), head(headFont, device);
  if (ARowsOf && ARowsOf->Model == model && ARowsOf->Rows) {
    // The rows and columns of the earlier layout, followed on from there, whatever was recorded
    // since; the columns keep their shares of the width.
    grid->Rows = ARowsOf->Rows;
    grid->RowCount = ARowsOf->RowCount;
    grid->Columns = ARowsOf->Columns;
    double total = 0;
    for (double w : ARowsOf->Widths) total += w;
    for (double w : ARowsOf->Widths) grid->Widths << (total > 0 ? FBody.width() * w / total : 0);
  } else {
    grid->Rows = std::make_shared<TKxRowTracker>(model);
    grid->RowCount = model->rowCount();
    // Column widths from the texts: the header and the first rows (a window that was never
    // shown has no column widths of its own).
    QList<double> weights;
    const int sample = std::min(grid->RowCount, 200);
    // The columns as the grid shows them: in its header's order, without the hidden ones.
    const QHeaderView* header = table ? table->horizontalHeader() : nullptr;
    for (int v = 0; v < model->columnCount(); ++v) {
      const int c = header ? header->logicalIndex(v) : v;
      if (c < 0 || (header && header->isSectionHidden(c))) continue;
      grid->Columns << c;
      double width = head.horizontalAdvance(model->headerData(c, Qt::Horizontal).toString());
      for (int r = 0; r < sample; ++r)
        width = std::max(width, cell.horizontalAdvance(CellText(*model, r, c)));
      weights << width + cell.averageCharWidth() * 2;
    }
    double total = 0;
    for (double wgt : weights) total += wgt;
    for (double wgt : weights) grid->Widths << (total > 0 ? FBody.width() * wgt / total : 0);
  }
  grid->RowH = cell.height() * 1.35;
  grid->Pad = MmToDev(1);
  if (!FReportTitle.isEmpty()) grid->TitleH = QFontMetricsF(TitleFont(), device).height() * 1.5;
  // Rows per page: as many as fit below the title and the column headers; at least one, however
  // small the page.
  auto fit = [&](double y) {
    return grid->RowH > 0 ? std::max(0, int(std::floor((FBody.bottom() - y) / grid->RowH + 1e-9)))
                          : 1;
  };
  grid->FirstPageRows = fit(FBody.top() + grid->TitleH + grid->RowH);
  grid->PageRows = std::max(1, fit(FBody.top() + grid->RowH));
  const int rest = std::max(0, grid->RowCount - grid->FirstPageRows);
  FPageCount = 1 + int((qint64(rest) + grid->PageRows - 1) / grid->PageRows);
  FGrid = std::move(grid);
}

void TKxReportDocument::PaintGridPage(QPainter& p, int APage) const {
  const TGrid& g = *FGrid;
  QAbstractItemModel* model = g.Model;
  if (!model || g.Columns.isEmpty()) return;
  QFont headFont = CellFont();
  headFont.setBold(true);
  auto columnRects = [&](double y) {
    QList<QRectF> rects;
    double x = FBody.left();
    for (double cw : g.Widths) {
      rects << QRectF(x, y, cw, g.RowH);
      x += cw;
    }
    return rects;
  };
  double y = FBody.top();
  if (APage == 0 && g.TitleH > 0) {
    p.setFont(TitleFont());
    p.setPen(Qt::black);
    p.drawText(QRectF(FBody.left(), y, FBody.width(), g.TitleH), Qt::AlignLeft | Qt::AlignVCenter,
               FReportTitle);
    y += g.TitleH;
  }
  p.setFont(headFont);
  const auto headRects = columnRects(y);
  for (int i = 0; i < g.Columns.size(); ++i) {
    if (FSettings.Shading) p.fillRect(headRects[i], QColor(0xE4, 0xE4, 0xE4));
    p.setPen(Qt::black);
    p.drawRect(headRects[i]);
    p.drawText(headRects[i].adjusted(g.Pad, 0, -g.Pad, 0), Qt::AlignCenter,
               model->headerData(g.Columns[i], Qt::Horizontal, Qt::DisplayRole).toString());
  }
  y += g.RowH;

  const int first = APage == 0 ? 0 : g.FirstPageRows + (APage - 1) * g.PageRows;
  const int last = std::min(g.RowCount, APage == 0 ? g.FirstPageRows : first + g.PageRows);
  const int rowsNow = model->rowCount();
  p.setFont(CellFont());
  for (int r = first; r < last; ++r) {
    const int row = g.Rows->Map(r);
    if (row < 0 || row >= rowsNow) continue;  // gone since the pages were laid out
    const auto rects = columnRects(y);
    // The row's borders, then its texts (inside the borders): one pen change each, not two per
    // cell.
    p.setPen(QColor(0xB0, 0xB0, 0xB0));
    for (const QRectF& rect : rects) p.drawRect(rect);
    p.setPen(Qt::black);
    for (int i = 0; i < g.Columns.size(); ++i) {
      const QModelIndex idx = model->index(row, g.Columns[i]);
      const QVariant align = model->data(idx, Qt::TextAlignmentRole);
      const int a = align.isValid() ? align.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
      p.drawText(rects[i].adjusted(g.Pad, 0, -g.Pad, 0),
                 (a & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                 CellText(*model, row, g.Columns[i]));
    }
    y += g.RowH;
  }
}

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

int TKxReportLink::Resolution(int APrinterResolution) const {
  // A window is replayed from a recording whose fonts follow the device resolution; at the
  // screen's resolution they keep their size relative to the window.
  return FKind == rlkContainer ? 96 : std::max(1, APrinterResolution);
}

std::unique_ptr<TKxReportDocument> TKxReportLink::Document(const QPageLayout& ALayout,
                                                           int AResolution,
                                                           const TKxReportDocument* ARowsOf) const {
  return std::make_unique<TKxReportDocument>(*this, ALayout, AResolution, ARowsOf);
}

bool TKxReportLink::Paint(QPrinter& APrinter, const QString& AProgressTitle,
                          const TKxReportDocument* APreview) const {
  // A long table takes a while to draw.
  const TKxWaitCursor wait;
  APrinter.setFullPage(true);
  // From a preview, the pages are laid out as it shows them: its rows, at its resolution.
  APrinter.setResolution(APreview ? APreview->Resolution() : Resolution(APrinter.resolution()));
  const std::unique_ptr<TKxReportDocument> document =
      Document(APrinter.pageLayout(), APrinter.resolution(), APreview);
  QPainter p;
  if (!p.begin(&APrinter)) throw std::runtime_error("The printer could not be started");
  const int pages = document->PageCount();
  TKxPrintProgress progress(AProgressTitle.isEmpty() ? QStringLiteral("Printing") : AProgressTitle,
                            pages);
  bool cancelled = false;
  for (int page = 0; page < pages && !cancelled; ++page) {
    if (page > 0 && !APrinter.newPage())
      throw std::runtime_error("The printout could not be finished");
    document->PaintPage(p, page);
    cancelled = !progress.Step(page + 1);
  }
  // A print system that can take back what it was sent does so; a PDF file is dropped by its
  // writer.
  if (cancelled) APrinter.abort();
  if (!p.end() || (!cancelled && APrinter.printerState() == QPrinter::Error))
    throw std::runtime_error("The printout could not be finished");
  return !cancelled;
}

TKxPrintResult KxPrinting_WritePdf(TKxReportLink* ALink, const QString& AFileName,
                                   const TKxReportDocument* APreview) {
  // Written beside the target under another name and put in place whole at the end: a failure
  // or a cancel keeps an earlier file of that name and leaves nothing of the new one behind.
  TKxPartFile part(AFileName);
  if (!part.Create()) return prFailed;
  QPrinter pdf(QPrinter::HighResolution);
  pdf.setOutputFormat(QPrinter::PdfFormat);
  pdf.setOutputFileName(part.Name());
  pdf.setPageLayout(ALink->PageSettings.PageLayout());
  pdf.setDocName(ALink->ComponentPrinter()->PrintTitle.isEmpty()
                     ? ALink->ReportCaption
                     : ALink->ComponentPrinter()->PrintTitle);
  pdf.setCreator(QApplication::applicationName());
  if (!ALink->Paint(pdf, QStringLiteral("Writing PDF"), APreview)) return prCancelled;
  return part.Complete() && part.Commit() ? prWritten : prFailed;
}

// ---------------------------------------------------------------------------------------------
// TKxPreviewDialog

namespace {
// The preview draws its pages as a high-resolution printer does.
constexpr int PreviewResolution = 1200;
}  // namespace

TKxPreviewDialog::TKxPreviewDialog(TKxReportLink* ALink, QWidget* AParent)
    : QDialog(AParent), FLink(ALink) {
  setObjectName(QStringLiteral("dxPSPreviewDialog"));
  setWindowTitle(QStringLiteral("Print preview"));
  resize(1000, 760);
  FPreview = new TKxPreviewWidget(this);
  FPreview->setObjectName(QStringLiteral("PreviewWidget"));
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("PreviewToolBar"));
  auto action = [&](const char* name, const QString& text, auto f) {
    QAction* a = bar->addAction(text, this, KxGuarded(QString::fromLatin1(name), f));
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  action("ActionPreviewPrint", QStringLiteral("Print..."), [this](bool) { OnPrint(this); });
  action("ActionPreviewPdf", QStringLiteral("Export to PDF..."), [this](bool) { ExportPdf(); });
  action("ActionPreviewPageSetup", QStringLiteral("Page setup..."),
         [this](bool) { OnPageSetup(this); });
  bar->addSeparator();
  action("ActionPreviewZoomIn", QStringLiteral("Zoom in"), [this](bool) { FPreview->ZoomIn(); });
  action("ActionPreviewZoomOut", QStringLiteral("Zoom out"), [this](bool) { FPreview->ZoomOut(); });
  action("ActionPreviewPageWidth", QStringLiteral("Page width"),
         [this](bool) { FPreview->FitToWidth(); });
  action("ActionPreviewWholePage", QStringLiteral("Whole page"),
         [this](bool) { FPreview->FitInView(); });
  bar->addSeparator();
  // The page buttons show arrows (their texts as tips), so that the bar fits the window.
  auto arrow = [&](QAction* a, QStyle::StandardPixmap icon) {
    a->setIcon(style()->standardIcon(icon));
  };
  arrow(action("ActionPreviewFirstPage", QStringLiteral("First page"),
               [this](bool) { FPreview->FirstPage(); }),
        QStyle::SP_MediaSkipBackward);
  arrow(action("ActionPreviewPriorPage", QStringLiteral("Previous page"),
               [this](bool) { FPreview->PreviousPage(); }),
        QStyle::SP_ArrowLeft);
  FPageEdit = new QSpinBox(bar);
  FPageEdit->setObjectName(QStringLiteral("PreviewPage"));
  FPageEdit->setKeyboardTracking(false);
  bar->addWidget(FPageEdit);
  FPageCountLabel = new QLabel(bar);
  FPageCountLabel->setObjectName(QStringLiteral("PreviewPageCount"));
  FPageCountLabel->setContentsMargins(4, 0, 4, 0);
  bar->addWidget(FPageCountLabel);
  arrow(action("ActionPreviewNextPage", QStringLiteral("Next page"),
               [this](bool) { FPreview->NextPage(); }),
        QStyle::SP_ArrowRight);
  arrow(action("ActionPreviewLastPage", QStringLiteral("Last page"),
               [this](bool) { FPreview->LastPage(); }),
        QStyle::SP_MediaSkipForward);
  bar->addSeparator();
  action("ActionPreviewClose", QStringLiteral("Close"), [this](bool) { accept(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  layout->addWidget(FPreview, 1);
  connect(FPageEdit, &QSpinBox::valueChanged, this,
          KxGuarded(QStringLiteral("PreviewPageChange"), [this](int APage) {
            if (APage != FPreview->CurrentPage()) FPreview->SetCurrentPage(APage);
          }));
  FPreview->OnCurrentPageChanged = [this](int) {
    KxGuard(QStringLiteral("PreviewCurrentPage"), [this] { UpdatePageControls(); });
  };
  Relayout();
}

TKxPreviewDialog::~TKxPreviewDialog() {
  FPreview->OnCurrentPageChanged = nullptr;
  FPreview->SetPages(nullptr);  // before the document it shows goes
}

void TKxPreviewDialog::Relayout() {
  std::unique_ptr<TKxReportDocument> document =
      FLink->Document(FLink->PageSettings.PageLayout(), FLink->Resolution(PreviewResolution));
  const int page = FPreview->CurrentPage();
  FPreview->SetPages(document.get());
  FDocument = std::move(document);
  if (page > 1) FPreview->SetCurrentPage(page);
  UpdatePageControls();
}

void TKxPreviewDialog::UpdatePageControls() {
  const int pages = PageCount();
  const QSignalBlocker quiet(FPageEdit);
  FPageEdit->setRange(pages > 0 ? 1 : 0, pages);
  FPageEdit->setValue(FPreview->CurrentPage());
  FPageCountLabel->setText(QStringLiteral("of %1").arg(pages));
}

int TKxPreviewDialog::PageCount() const { return FPreview->PageCount(); }

TKxPreviewSettings TKxPreviewDialog::Settings() const {
  TKxPreviewSettings s;
  s.ZoomMode = FPreview->ZoomMode() == TKxPreviewWidget::zmCustom       ? 0
               : FPreview->ZoomMode() == TKxPreviewWidget::zmFitToWidth ? 1
                                                                        : 2;
  s.ZoomFactor = FPreview->ZoomFactor();
  s.Maximized = isMaximized();
  // The frame's place, as the settings keep every window's, and the size inside it; those of the
  // normal state while maximized, and as last shown once closed.
  s.Geometry = FNormalGeometry.isValid() ? FNormalGeometry
                                         : QRect(KxScreen_FrameGeometry(this).topLeft(), size());
  // What the fit into a smaller screen changed stays as read until the user changes it.
  if (FFittedGeometry.isValid()) {
    if (s.Geometry.size() == FFittedGeometry.size()) s.Geometry.setSize(FRestoredGeometry.size());
    if (FPlaceFitted && s.Geometry.topLeft() == FFittedGeometry.topLeft())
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
    const QRect before(KxScreen_FrameGeometry(this).topLeft(), size());
    FFittedGeometry = QRect();
    if (KxScreen_FitWindow(this)) {
      FRestoredGeometry = before;
      FFittedGeometry = QRect(KxScreen_FrameGeometry(this).topLeft(), size());
      FPlaceFitted = FFittedGeometry.topLeft() != before.topLeft();
    }
    FNormalGeometry = QRect(KxScreen_FrameGeometry(this).topLeft(), size());
    if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
  }
  QDialog::setVisible(visible);
}

bool TKxPreviewDialog::event(QEvent* AEvent) {
  // The place and size of the normal state, followed while the window shows framed.
  constexpr Qt::WindowStates special =
      Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
  if ((AEvent->type() == QEvent::Move || AEvent->type() == QEvent::Resize) && isVisible() &&
      testAttribute(Qt::WA_Mapped) && !(windowState() & special) &&
      !(windowHandle() && (windowHandle()->windowStates() & special)))
    FNormalGeometry = QRect(KxScreen_FrameGeometry(this).topLeft(), size());
  return QDialog::event(AEvent);
}

void TKxPreviewDialog::ApplySettings(const TKxPreviewSettings& ASettings) {
  // A place off every screen (one since unplugged) would hide the modal preview.
  bool onScreen = false;
  for (const QRect& area : KxScreen_AvailableAreas())
    onScreen |= area.intersects(ASettings.Geometry);
  if (ASettings.Geometry.isValid() && onScreen) {
    resize(ASettings.Geometry.size());
    KxScreen_MoveFrame(this, ASettings.Geometry.topLeft());
  }
  if (ASettings.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
  switch (ASettings.ZoomMode) {
    case 0:
      FPreview->SetZoomFactor(ASettings.ZoomFactor);
      break;
    case 1:
      FPreview->FitToWidth();
      break;
    default:
      FPreview->FitInView();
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
  const TKxPrintResult result = WritePdf(req.FileName);
  const QString name = QFileInfo(req.FileName).fileName();
  if (result == prCancelled)
    KxViews_StatusBarNotify(
        QStringLiteral("File \"%1\" not written as PDF, aborted by user").arg(name), false);
  if (result == prFailed)
    KxViews_StatusBarNotify(
        QStringLiteral("File \"%1\" NOT written as PDF, please check drive").arg(name), false);
  return result == prWritten;
}

TKxPrintResult TKxPreviewDialog::WritePdf(const QString& AFileName) {
  return KxPrinting_WritePdf(FLink, AFileName, FDocument.get());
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
    case paSetup:
      PageSetup(link);
      break;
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

bool TDmDxPrinting::PageSetup(TKxReportLink* ALink) {
  IKxPrintSystem& ps = KxPrintSystem();
  QPrinter printer(QPrinter::HighResolution);
  SetupPrinter(printer, ALink);
  if (!ps.PageSetupDialog(printer)) return false;
  ALink->PageSettings.AssignLayout(printer.pageLayout());
  if (!ps.PrinterNames().isEmpty() && !printer.printerName().isEmpty())
    FSelectedPrinter = printer.printerName();
  return true;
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
    Print(ALink, dialog.Document());
  };
  dialog.OnPageSetup = [this, ALink, &dialog](QObject*) {
    if (PageSetup(ALink)) dialog.Relayout();
  };
  FPreviewDialog = &dialog;
  FPrinter->OnBeforePreview(FPrinter, ALink);
  KxPrintSystem().ShowPreview(dialog);
  FPrinter->OnAfterPreview(FPrinter, ALink);
  FPreviewDialog = nullptr;
}

void TDmDxPrinting::Print(TKxReportLink* ALink, const TKxReportDocument* APreview) {
  IKxPrintSystem& ps = KxPrintSystem();
  if (ps.PrinterNames().isEmpty()) {
    PrintToPdf(ALink, APreview);
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  SetupPrinter(printer, ALink);
  QString chosen;
  if (!ps.PrintDialog(printer, chosen)) return;
  // Printed to a file: no printer was selected, the remembered one stays.
  FSelectedPrinter = chosen;
  if (!ALink->Paint(printer, QString(), APreview))
    StatusNotify(QStringLiteral("Printing aborted by user"));
}

bool TDmDxPrinting::PrintToPdf(TKxReportLink* ALink, const TKxReportDocument* APreview) {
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
  // Written straight from the link, page by page.
  const TKxPrintResult result = KxPrinting_WritePdf(ALink, req.FileName, APreview);
  const QString name = QFileInfo(req.FileName).fileName();
  switch (result) {
    case prWritten:
      StatusNotify(QStringLiteral("File \"%1\" written as PDF (no printer installed)").arg(name));
      break;
    case prCancelled:
      StatusNotify(QStringLiteral("File \"%1\" not written as PDF, aborted by user").arg(name));
      break;
    case prFailed:
      StatusNotify(QStringLiteral("File \"%1\" NOT written as PDF, please check drive").arg(name));
      break;
  }
  return result == prWritten;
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
