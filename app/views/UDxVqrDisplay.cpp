#include "UDxVqrDisplay.h"

#include <QAction>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "KxAppIniFileStorage.h"
#include "KxComponent.h"
#include "KxComponentNames.h"
#include "KxDiagram.h"
#include "KxFormStorage.h"
#include "KxGuard.h"
#include "KxLib.h"
#include "KxPaintBands.h"
#include "KxReadingTexts.h"
#include "KxResources.h"
#include "KxSkins.h"
#include "KxSys_Helper.h"
#include "UDmKxBasic.h"

TFrmDxVqrDisplay* FrmDxVqrDisplay = nullptr;
TKxDgrBargraph KxDisplay_Bargraph;

namespace {
const QColor kSurfaceColor(143, 207, 131);
const QColor kDiagramColor(159, 223, 163);
const QColor kBezelColor(46, 50, 54);

// "%<fmt>" with the user's decimal separator.
QString formatFloat(const char* fmt, double v) {
  return QString::asprintf(fmt, v).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

// Narrower than this share of the segment font's own width, a readout is shrunk as a whole
// instead: the digits keep their shape at the cost of height.
constexpr double kMinDigitAspect = 0.5;

// A label drawn in segment digits: right-aligned on the label's bottom edge, the unlit segments of
// every digit place shown faintly behind. The digits fill the label's height and are narrowed, at
// most to kMinDigitAspect, so that the design pattern (or a longer text) fits the width; a text
// that needs more is shrunk rather than cut.
class TKxLcdLabel : public QLabel {
 public:
  TKxLcdLabel(QWidget* parent, const QString& pattern) : QLabel(parent), FPattern(pattern) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const QString text = segments(this->text());
    const QString pattern = segments(FPattern);
    // An empty readout shows nothing, not even its unlit segments.
    if (text.isEmpty()) return;
    QString ghost = unlit(text);
    if (ghost.size() < pattern.size()) ghost = pattern;

    // The segment font's digits fill its ascent; one pixel stays free on every side.
    const QFontMetricsF fm(font());
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double natW = std::max(fm.horizontalAdvance(ghost), fm.horizontalAdvance(text));
    const double natH = fm.ascent();
    if (natW <= 0 || natH <= 0 || box.isEmpty()) return;
    double sy = std::min(1.0, box.height() / natH);
    const double sx = std::min(sy, box.width() / natW);
    if (sx < kMinDigitAspect * sy) sy = sx / kMinDigitAspect;

    QPainter p(this);
    QColor off = palette().color(QPalette::WindowText);
    off.setAlpha(22);
    drawLine(p, fm, box, sx, sy, ghost, off);
    drawLine(p, fm, box, sx, sy, text, palette().color(QPalette::WindowText));
  }

 private:
  // The segment font has a digit-wide blank of its own and shows a comma as the point.
  static QString segments(QString s) {
    for (QChar& c : s) {
      if (c == QLatin1Char(' '))
        c = QLatin1Char('!');
      else if (c == QLatin1Char(','))
        c = QLatin1Char('.');
    }
    return s;
  }
  // Every digit place fully lit: the pattern of the unlit segments.
  static QString unlit(QString s) {
    for (QChar& c : s)
      if (c != QLatin1Char('.') && c != QLatin1Char(':')) c = QLatin1Char('8');
    return s;
  }

  // The line right-aligned on the box's bottom right corner, scaled by (sx, sy), each character
  // from a picture kept of it: a digit this tall is filled as an outline each time it is drawn,
  // and the value changes with every reading. A character's picture is drawn at the sixteenth of
  // a pixel the line puts it on, so the line looks as drawn whole.
  void drawLine(QPainter& p, const QFontMetricsF& fm, const QRectF& box, double sx, double sy,
                const QString& line, const QColor& colour) {
    const double ratio = devicePixelRatioF();
    const double width = fm.horizontalAdvance(line);
    const QString fontKey = font().key();
    if (fontKey != FGlyphFont || FGlyphs.size() > 256) {
      FGlyphs.clear();
      FGlyphFont = fontKey;
    }
    for (qsizetype i = 0; i < line.size(); ++i) {
      const QChar c = line.at(i);
      // Where the whole line's layout puts the character's origin, in device pixels.
      const double x = (box.right() + (fm.horizontalAdvance(line.left(i)) - width) * sx) * ratio;
      double column = std::floor(x);
      double fraction = std::round((x - column) * 16) / 16;
      if (fraction >= 1) {
        column += 1;
        fraction = 0;
      }
      const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                              .arg(c)
                              .arg(colour.rgba())
                              .arg(sx)
                              .arg(sy)
                              .arg(fraction)
                              .arg(height())
                              .arg(ratio);
      auto it = FGlyphs.find(key);
      if (it == FGlyphs.end()) {
        const QRectF ink = fm.boundingRect(c);
        const int left = int(std::floor(std::min(0.0, ink.left()) * sx * ratio)) - 2;
        const int right =
            int(std::ceil(std::max(fm.horizontalAdvance(c), ink.right()) * sx * ratio)) + 3;
        QImage glyph(right - left, int(std::ceil(height() * ratio)),
                     QImage::Format_ARGB32_Premultiplied);
        glyph.fill(Qt::transparent);
        QPainter g(&glyph);
        g.setRenderHint(QPainter::TextAntialiasing);
        g.setFont(font());
        g.setPen(colour);
        g.translate(fraction - left, box.bottom() * ratio);
        g.scale(sx * ratio, sy * ratio);
        g.drawText(QPointF(0, 0), QString(c));
        g.end();
        glyph.setDevicePixelRatio(ratio);
        glyph.setOffset(QPoint(left, 0));
        it = FGlyphs.insert(key, glyph);
      }
      p.drawImage(QPointF((column + it->offset().x()) / ratio, 0), *it);
    }
  }

  QString FPattern;
  QHash<QString, QImage> FGlyphs;  // by character, colour, scale, pixel fraction and size
  QString FGlyphFont;
};

// The instrument's frame around the display glass.
class TKxBezel : public QWidget {
 public:
  using QWidget::QWidget;
  QWidget* Glass = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!Glass) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(Glass->geometry()).adjusted(-9, -9, 9, 9);
    QPainterPath path;
    path.addRoundedRect(outer, 12, 12);
    p.fillPath(path, kBezelColor);
    p.setPen(QPen(kBezelColor.lighter(160), 1));
    p.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setPen(QPen(QColor(0, 0, 0, 140), 2));
    p.drawRect(QRectF(Glass->geometry()).adjusted(-1, -1, 1, 1));
  }
};

// The image surface: a plain coloured area the diagram and the labels lie on. It covers what lies
// below it, so that a new reading repaints the surface, not the panels around the display.
class TKxSurface : public QWidget {
 public:
  explicit TKxSurface(QWidget* AParent) : QWidget(AParent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent* AEvent) override {
    QPainter p(this);
    KxPaint_FillInBands(p, AEvent->region(), kSurfaceColor);
  }
};

enum class TKind { Arial, Lcd };
struct TLabelDesign {
  const char* Name;
  TKind Kind;
  int Left, Top;
  int Px;               // font height in pixels
  const char* Caption;  // design caption (an LCD label's digit pattern)
  int Right, Bottom;    // an LCD label's box; its digits fill it
};
}  // namespace

TKxDisplayScale KxDisplay_Scale(int dpi, QSize item) {
  const double factor = dpi / 96.0;
  if (factor <= 1) return {item, 100};
  return {QSize(static_cast<int>(factor * item.width() * 1.05),
                static_cast<int>(factor * item.height() * 1.05)),
          static_cast<int>(factor * 100 * 1.05)};
}

QString KxDisplay_UnitText(int iMode, int iUnit) {
  // Blanks before each unit, by its place on the legend.
  static constexpr std::array<int, 6> kBlanks{0, 6, 13, 22, 29, 36};
  const QString unit = KxReading_UnitText(iMode, iUnit);
  if (unit.isEmpty()) return QString();
  return QString(kBlanks[static_cast<std::size_t>(iUnit - 1)], QLatin1Char(' ')) + unit;
}

QString KxDisplay_TambModeText(int iTambMode) {
  switch (iTambMode) {
    case 0:
      return QStringLiteral(" ");
    case 1:
      return QStringLiteral(" ") + KxReading_TambModeText(1);
    case 2:
      return QStringLiteral("     ") + KxReading_TambModeText(2);
    default:
      return QString();
  }
}

namespace {
// The readouts' boxes: the temperature and humidity readouts end two pixels before their marks
// and stop above the UNDER and OVER marks, so their digits come out about half the font's height
// with nearly the font's own proportions; the value ends above the unit line.
const std::array<TLabelDesign, 17> kLabels{{
    {"cxLabelSending", TKind::Arial, 3, 3, 19, "SENDING", 0, 0},
    {"cxLabelHold", TKind::Arial, 103, 3, 19, "HOLD", 0, 0},
    {"cxLabelTamb", TKind::Lcd, 42, 24, 48, "88.8", 92, 51},
    {"cxLabelAC", TKind::Arial, 94, 24, 21, "\u00b0C", 0, 0},
    {"cxLabelRH", TKind::Lcd, 305, 24, 48, "88.8", 357, 51},
    {"cxLabelMax", TKind::Arial, 359, 24, 21, "%rH", 0, 0},
    {"cxLabelUnder", TKind::Arial, 3, 50, 21, "UNDER", 0, 0},
    {"cxLabelOver", TKind::Arial, 343, 50, 21, "OVER", 0, 0},
    {"cxLabelSlow", TKind::Arial, 273, 2, 21, "SLOW", 0, 0},
    {"cxLabelFast", TKind::Arial, 343, 2, 21, "FAST ", 0, 0},
    {"cxLabelLowVal", TKind::Lcd, 3, 79, 35, "88", 60, 118},
    {"cxLabelTambMode", TKind::Arial, 12, 79, 21, " ", 0, 0},
    {"cxLabelHiVal", TKind::Lcd, 371, 79, 35, "88", 407, 118},
    {"cxLabelSoundVal", TKind::Lcd, 148, 123, 133, "88.88", 404, 254},
    {"cxLabelTimeVal", TKind::Lcd, 148, 129, 35, "88:88:88", 404, 168},
    {"cxLabelTime", TKind::Arial, 273, 143, 21, "TIME", 0, 0},
    {"cxLabelUnit", TKind::Arial, 3, 254, 29, "m/s", 0, 0},
}};

struct TBlockDesign {
  const char* Name;
  const char* Text;
  int Left, Top;
};
const std::array<TBlockDesign, 13> kBlocks{{
    {"TextBlock_Sending", "SENDING", 3, 3},
    {"TextBlock_Memo", "MEMO", 180, 3},
    {"TextBlock_Max", "MAX", 359, 50},
    {"TextBlock_Slow", "SLOW", 273, 2},
    {"TextBlock_Time", "TIME", 273, 143},
    {"TextBlock_AC", "A  C", 94, 50},
    {"TextBlock_dB", "dB", 359, 200},
    {"TextBlock_Fast", "FAST", 343, 2},
    {"TextBlock_Under", "UNDER", 3, 50},
    {"TextBlock_Over", "OVER", 343, 50},
    {"TextBlock_RangeMin", "30", 3, 79},
    {"TextBlock_RangeMax", "130", 371, 79},
    {"TextBlock_TimeAct", "00:00:00", 148, 129},
}};

}  // namespace

TFrmDxVqrDisplay::TFrmDxVqrDisplay(QObject* AOwner) : QWidget(nullptr) {
  setObjectName(QStringLiteral("FrmDxVqrDisplay"));
  KxComponent_SetOwner(this, AOwner);
  if (KxSys_GlobalHelper)
    KxSys_GlobalHelper->SysLog_Add(this, QString(), QStringLiteral("In Create"));
  createWidgets();
  KxGuard(QStringLiteral("FormCreate"), [this] { FormCreate(); });
}

TFrmDxVqrDisplay::~TFrmDxVqrDisplay() {
  KxGuard(QStringLiteral("FormDestroy"), [this] { FormDestroy(); });
  if (FrmDxVqrDisplay == this) FrmDxVqrDisplay = nullptr;
}

void TFrmDxVqrDisplay::createWidgets() {
  KxResources_RegisterFonts();
  setWindowFlag(Qt::FramelessWindowHint);
  setFont(QFont(QStringLiteral("Tahoma")));
  resize(DesignSize);
  setMinimumSize(DesignSize);

  auto* bezel = new TKxBezel(this);
  dxLayoutControl1 = bezel;
  dxLayoutControl1->setObjectName(KxName_dxLayoutControl1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(dxLayoutControl1);

  // The layout control's one item; its control is the image surface, which fills it.
  dxLayoutControl1Item_Display = new QWidget(dxLayoutControl1);
  dxLayoutControl1Item_Display->setObjectName(QStringLiteral("dxLayoutControl1Item_Display"));
  dxLayoutControl1Item_Display->setFixedSize(DesignItemSize);
  bezel->Glass = dxLayoutControl1Item_Display;
  auto* grid = new QGridLayout(dxLayoutControl1);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->addWidget(dxLayoutControl1Item_Display, 0, 0, Qt::AlignCenter);
  Image32Display = new TKxSurface(dxLayoutControl1Item_Display);
  Image32Display->setObjectName(QStringLiteral("Image32Display"));
  Image32Display->setFixedSize(DesignItemSize);
  auto* item = new QVBoxLayout(dxLayoutControl1Item_Display);
  item->setContentsMargins(0, 0, 0, 0);
  item->addWidget(Image32Display);

  atDiagram1 = new TKxDiagram(Image32Display);
  atDiagram1->setObjectName(QStringLiteral("atDiagram1"));
  atDiagram1->SetColor(kDiagramColor);
  QFont diagramFont(QStringLiteral("Tahoma"));
  diagramFont.setBold(true);
  atDiagram1->setFont(diagramFont);
  auto* client = new QVBoxLayout(Image32Display);
  client->setContentsMargins(0, 0, 0, 0);
  client->addWidget(atDiagram1);
  createTextBlocks();

  // Created after the diagram, so they lie above it.
  std::size_t i = 0;
  for (const auto& d : kLabels) {
    QLabel* label = d.Kind == TKind::Lcd
                        ? new TKxLcdLabel(Image32Display, QString::fromUtf8(d.Caption))
                        : new QLabel(QString::fromUtf8(d.Caption), Image32Display);
    label->setObjectName(QString::fromLatin1(d.Name));
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QFont f(d.Kind == TKind::Lcd ? QStringLiteral("Tahoma") : QStringLiteral("Arial"));
    f.setPixelSize(d.Px);
    f.setBold(true);
    label->setFont(f);
    if (d.Kind == TKind::Lcd) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FLabels[i++] = label;
  }
  QLabel** const members[] = {&cxLabelSending, &cxLabelHold,     &cxLabelTamb,    &cxLabelAC,
                              &cxLabelRH,      &cxLabelMax,      &cxLabelUnder,   &cxLabelOver,
                              &cxLabelSlow,    &cxLabelFast,     &cxLabelLowVal,  &cxLabelTambMode,
                              &cxLabelHiVal,   &cxLabelSoundVal, &cxLabelTimeVal, &cxLabelTime,
                              &cxLabelUnit};
  static_assert(std::size(members) == kLabels.size());
  for (std::size_t k = 0; k < kLabels.size(); ++k) *members[k] = FLabels[k];

  ActionEditorOpen = new QAction(QStringLiteral("&Open Editor"), this);
  ActionEditorOpen->setObjectName(QStringLiteral("ActionEditorOpen"));
  addAction(ActionEditorOpen);
  connect(ActionEditorOpen, &QAction::triggered, this,
          KxGuarded("ActionEditorOpenExecute", [](bool) {}));

  dxSkinController1 = new TKxSkinController(this);
  dxSkinController1->setObjectName(KxName_dxSkinController1);
  dxSkinController1->OnSkinControl = KxGuarded(
      "dxSkinController1SkinControl", [this](QObject* Sender, QWidget* AControl, bool& UseSkin) {
        dxSkinController1SkinControl(Sender, AControl, UseSkin);
      });

  KxFormStorage1 = new TKxFormStorage(this);
  KxFormStorage1->setObjectName(QStringLiteral("KxFormStorage1"));
  KxFormStorage1->OnRestorePlacement = KxGuarded(
      "KxFormStorage1RestorePlacement", [this](QObject*) { KxFormStorage1RestorePlacement(); });
  KxFormStorage1->OnSavePlacement =
      KxGuarded("KxFormStorage1SavePlacement", [this](QObject*) { KxFormStorage1SavePlacement(); });
  // The window's settings go to the application's INI storage, wherever the application keeps it.
  KxLib_FormStorage_FormCreate(KxLib_AppOwner(), KxFormStorage1);
}

void TFrmDxVqrDisplay::createTextBlocks() {
  for (const auto& d : kBlocks) {
    TKxDgrBlock b;
    b.Name = QString::fromLatin1(d.Name);
    b.Text = QString::fromLatin1(d.Text);
    b.Font = atDiagram1->font();
    b.Font.setPixelSize(21);
    b.Rect = QRectF(d.Left, d.Top, 120, 26);
    b.Visible = false;
    atDiagram1->AddBlock(b);
  }
}

void TFrmDxVqrDisplay::FormCreate() {
  if (KxSys_GlobalHelper)
    KxSys_GlobalHelper->SysLog_Add(this, QString(), QStringLiteral("in FoCre"));
  if (DmKxDiagramEditor) DmKxDiagramEditor->DgrTarget = atDiagram1;

  const TKxDisplayScale scale = KxDisplay_Scale(KxBase_ScreenDpi(), FItemSize);
  // The rule gives screen pixels. Qt's own scaling multiplies every logical pixel by the device
  // pixel ratio already, so the widgets get what is left of the rule's factor.
  const qreal ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  if (scale.Item != FItemSize) {
    FItemSize = scale.Item;
    atDiagram1->SetZoom(qRound(scale.Zoom / ratio));
  }
  FItemLogical = QSize(std::max(1, qRound(FItemSize.width() / ratio)),
                       std::max(1, qRound(FItemSize.height() / ratio)));
  applyScale();

  for (QLabel* l :
       {cxLabelLowVal, cxLabelHiVal, cxLabelRH, cxLabelTamb, cxLabelSoundVal, cxLabelTimeVal}) {
    QFont f = l->font();
    f.setFamily(QStringLiteral("LCD"));
    l->setFont(f);
  }
  for (const char* block : {"TextBlock_RangeMin", "TextBlock_RangeMax", "TextBlock_TimeAct"})
    atDiagram1->SetBlockFontName(QString::fromLatin1(block), QStringLiteral("DS_Digital"));

  setInitialState();
  KxDisplay_Bargraph = TKxDgrBargraph{QStringLiteral("poly"), 0, 0, 0, 26};
}

void TFrmDxVqrDisplay::applyScale() {
  // The surface and everything on it grow with the item, as the window's own scaling would.
  const double s = double(FItemLogical.width()) / DesignItemSize.width();
  dxLayoutControl1Item_Display->setFixedSize(FItemLogical);
  Image32Display->setFixedSize(FItemLogical);
  const QSize frame = FItemLogical + (DesignSize - DesignItemSize);
  setMinimumSize(frame);
  resize(size().expandedTo(frame));
  for (std::size_t i = 0; i < kLabels.size(); ++i) {
    const TLabelDesign& d = kLabels[i];
    QLabel* l = FLabels[i];
    QFont f = l->font();
    f.setPixelSize(qRound(d.Px * s));
    l->setFont(f);
    if (d.Kind == TKind::Lcd) {
      l->setGeometry(qRound(d.Left * s), qRound(d.Top * s), qRound((d.Right - d.Left) * s),
                     qRound((d.Bottom - d.Top) * s));
    } else {
      l->move(qRound(d.Left * s), qRound(d.Top * s));
      l->adjustSize();
    }
  }
}

void TFrmDxVqrDisplay::setInitialState() {
  for (QLabel* l : {cxLabelSending, cxLabelHold, cxLabelFast, cxLabelSlow, cxLabelOver,
                    cxLabelUnder, cxLabelMax, cxLabelAC, cxLabelUnit, cxLabelTambMode})
    l->setVisible(true);
  cxLabelTime->setVisible(false);
  for (int i = 0; i < atDiagram1->BlockCount(); ++i)
    atDiagram1->SetBlockVisible(atDiagram1->Block(i).Name, false);

  // Black text, but humidity and temperature keep the window text colour.
  for (QLabel* l : FLabels) {
    if (l == cxLabelRH || l == cxLabelTamb) continue;
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(pal);
  }

  cxLabelLowVal->setText(QStringLiteral("30"));
  cxLabelHiVal->setText(QStringLiteral("80"));
  cxLabelTimeVal->setText(QStringLiteral("00:00:00"));
  for (QLabel* l : {cxLabelSoundVal, cxLabelRH, cxLabelTamb}) l->setText(QStringLiteral(" 00.0"));
  atDiagram1->SetBlockText(QStringLiteral("TextBlock_RangeMin"), QStringLiteral("30"));
  atDiagram1->SetBlockText(QStringLiteral("TextBlock_RangeMax"), QStringLiteral("80"));
  atDiagram1->SetBlockText(QStringLiteral("TextBlock_TimeAct"), QStringLiteral("00:00:00"));
  atDiagram1->SetBlockText(QStringLiteral("TextBlock_AC"), QStringLiteral("A    "));
}

void TFrmDxVqrDisplay::Data2Display(const TKxUniqueData& Data) {
  if (!FrmDxVqrDisplay) return;
  // Label changes only mark the surface for repainting; readings that arrive before the next
  // paint replace each other, and the paint shows the newest.
  cxLabelTimeVal->setText(Data.strTime);
  cxLabelLowVal->setText(Data.strLo);
  cxLabelHiVal->setText(Data.strHi);
  cxLabelRH->setText(formatFloat("%4.1f", Data.dRH));
  cxLabelTamb->setText(formatFloat("%3.1f", Data.dTamb));
  cxLabelHold->setVisible(Data.bConnected && !Data.bLive);

  const QString unit = KxDisplay_UnitText(Data.iMode, Data.iUnit);
  if (!unit.isEmpty() && unit != cxLabelUnit->text()) {
    cxLabelUnit->setText(unit);
    cxLabelUnit->adjustSize();
  }
  const QString tambMode = KxDisplay_TambModeText(Data.iTambMode);
  if (!tambMode.isEmpty() && tambMode != cxLabelTambMode->text()) {
    cxLabelTambMode->setText(tambMode);
    cxLabelTambMode->adjustSize();
  }

  cxLabelSending->setVisible(Data.bConnected);
  cxLabelUnit->setVisible(true);
  atDiagram1->SetBlockVisible(QStringLiteral("TextBlock_Sending"), false);
  atDiagram1->SetBlockVisible(QStringLiteral("TextBlock_Memo"), false);
  cxLabelTambMode->setVisible(true);

  cxLabelFast->setVisible(Data.bFast);
  cxLabelSlow->setVisible(Data.bSlow);
  cxLabelUnder->setVisible(Data.bUnder);
  cxLabelOver->setVisible(Data.bOver);
  for (const char* block :
       {"TextBlock_Fast", "TextBlock_Slow", "TextBlock_Under", "TextBlock_Over"})
    atDiagram1->SetBlockVisible(QString::fromLatin1(block), false);

  if (Data.bValid) cxLabelSoundVal->setText(Data.strVal);
}

void TFrmDxVqrDisplay::KxFormStorage1RestorePlacement() {
  if (KxSys_GlobalHelper)
    KxSys_GlobalHelper->SysLog_Add(this, QString(), QStringLiteral("In RestorePlacement"));
}

void TFrmDxVqrDisplay::KxFormStorage1SavePlacement() {
  if (KxSys_GlobalHelper)
    KxSys_GlobalHelper->SysLog_Add(this, QString(), QStringLiteral("In FormPlacement"));
}

void TFrmDxVqrDisplay::dxSkinController1SkinControl(QObject* Sender, QWidget* AControl,
                                                    bool& UseSkin) {
  Q_UNUSED(Sender);
  Q_UNUSED(AControl);
  Q_UNUSED(UseSkin);
}

void TFrmDxVqrDisplay::FormDestroy() {
  if (KxSys_GlobalHelper)
    KxSys_GlobalHelper->SysLog_Add(this, QString(), QStringLiteral("in FormDestroy"));
  KxLib_FormStorage_FormDestroy(KxFormStorage1);
}
