/*
 * Tests of TFrmDxVqrDisplay, the readout window. They check its creation layout, fonts and texts,
 * how Data2Display turns a TKxUniqueData reading into label texts and status marks, and how
 * invalid, held and silent frames change them. Geometric cases render each label offscreen through
 * InkRect and require that inks neither overlap nor get cut, at 96 and 120 dpi. Other cases pin
 * the dpi scaling rule, paint coalescing, log lines and the links to the diagram editor, form
 * storage and skins. The fixture builds a new display for each test and sets the global
 * FrmDxVqrDisplay. TearDown restores the dpi provider and the default locale, which some tests
 * change.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QStyle>
#include <QTest>
#include <algorithm>
#include <memory>
#include <utility>

#include "KxAppIniFileStorage.h"
#include "KxComponent.h"
#include "KxDiagram.h"
#include "KxFormStorage.h"
#include "KxLib.h"
#include "KxSkins.h"
#include "KxSys_Helper.h"
#include "KxTestSupport.h"
#include "UDmKxBasic.h"
#include "UDmKxDiagramEditor.h"
#include "UDxVqrDisplay.h"

namespace {
// There are seventeen labels, in the same order as the positions table of CreationStateAndFonts; a
// static_assert there ties the two lengths together.
const char* const kAllLabels[] = {
    "cxLabelSending", "cxLabelHold",     "cxLabelTamb",  "cxLabelAC",       "cxLabelRH",
    "cxLabelMax",     "cxLabelUnder",    "cxLabelOver",  "cxLabelSlow",     "cxLabelFast",
    "cxLabelLowVal",  "cxLabelTambMode", "cxLabelHiVal", "cxLabelSoundVal", "cxLabelTimeVal",
    "cxLabelTime",    "cxLabelUnit"};

// The six readouts drawn in segment digits.
const char* const kDigitLabels[] = {"cxLabelLowVal", "cxLabelHiVal",    "cxLabelRH",
                                    "cxLabelTamb",   "cxLabelSoundVal", "cxLabelTimeVal"};
bool IsDigitLabel(const QString& name) {
  for (const char* n : kDigitLabels)
    if (name == QLatin1String(n)) return true;
  return false;
}

// The rectangle of the pixels a label draws (its faint unlit segments too), in the coordinates of
// its parent; empty when it draws nothing.
QRect InkRect(QLabel* l) {
  // The image is filled transparent, so only pixels the label actually paints carry alpha.
  QImage img(l->size(), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  l->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
  // The bounds start inverted so the first inked pixel sets them; right stays -1 when nothing was
  // drawn.
  int left = img.width(), top = img.height(), right = -1, bottom = -1;
  for (int y = 0; y < img.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // Any nonzero alpha counts, so faint unlit segments widen the rect as well.
      if (qAlpha(line[x]) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return QRect();
  // QRect built from two points includes both corners; translating by pos() puts all labels in
  // their shared parent's coordinates so their rects can be compared.
  return QRect(QPoint(left, top), QPoint(right, bottom)).translated(l->pos());
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helper is initialized once per process; the display writes its log lines to it.
    if (!KxSys_GlobalHelper) KxSys_Helper_Initialization();
    Create();
  }
  void TearDown() override {
    Display.reset();
    // The dpi provider and the default locale are reset so the next test starts from the defaults.
    KxBase_SetScreenDpiProvider({});
    QLocale::setDefault(QLocale::c());
  }
  void Create() {
    // The old display is destroyed before the new one is built; destruction clears FrmDxVqrDisplay
    // (see LogLines), so the global is assigned only after construction.
    Display.reset();
    Display = std::make_unique<TFrmDxVqrDisplay>();
    FrmDxVqrDisplay = Display.get();
  }
  QLabel* L(const char* name) const {
    auto* l = Display->findChild<QLabel*>(QString::fromLatin1(name));
    // EXPECT is used rather than ASSERT, so a missing label is reported by its name.
    EXPECT_NE(l, nullptr) << name;
    return l;
  }
  QString T(const char* name) const { return L(name)->text(); }
  bool V(const char* name) const { return !L(name)->isHidden(); }
  TKxDiagram* Diagram() const { return Display->findChild<TKxDiagram*>("atDiagram1"); }
  // The status marks that are shown, in label order.
  QStringList Marks() const {
    QStringList shown;
    for (const char* n : {"cxLabelSending", "cxLabelHold", "cxLabelFast", "cxLabelSlow",
                          "cxLabelOver", "cxLabelUnder"})
      if (V(n)) shown << QString::fromLatin1(n).mid(7);
    return shown;
  }
  static QString ScreenshotDir() {
    // Screenshots go to a "screenshots" folder beside the executable's folder, which is created if
    // missing.
    const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(dir);
    return dir;
  }

  std::unique_ptr<TFrmDxVqrDisplay> Display;
};

TKxUniqueData Reading(int mode, int unit, const char* val, double rh, double tamb, int tambMode,
                      bool connected = true, bool live = true, bool valid = true) {
  TKxUniqueData d;
  d.iMode = mode;
  d.iUnit = unit;
  d.strVal = QString::fromLatin1(val);
  // dVal is parsed from the trimmed text, so " 5.20" gives 5.2.
  d.dVal = d.strVal.trimmed().toDouble();
  d.dRH = rh;
  d.dTamb = tamb;
  d.iTambMode = tambMode;
  d.bConnected = connected;
  d.bLive = live;
  d.bValid = valid;
  return d;
}
}  // namespace

TEST_F(DisplayTest, CreationStateAndFonts) {
  EXPECT_EQ(Display->objectName(), "FrmDxVqrDisplay");
  // These are the design sizes under the default dpi provider: a 430 × 335 window around a 410 ×
  // 315 surface.
  EXPECT_EQ(Display->size(), QSize(430, 335));
  EXPECT_EQ(Display->findChild<QWidget*>("Image32Display")->size(), QSize(410, 315));
  auto* item = Display->findChild<QWidget*>("dxLayoutControl1Item_Display");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->size(), QSize(410, 315));
  EXPECT_EQ(Display->findChild<QWidget*>("Image32Display")->parentWidget(), item);
  EXPECT_EQ(item->parentWidget(), Display->findChild<QWidget*>("dxLayoutControl1"));
  EXPECT_TRUE(Display->windowFlags() & Qt::FramelessWindowHint);

  // These are the design texts before any reading arrives.
  EXPECT_EQ(T("cxLabelLowVal"), "30");
  EXPECT_EQ(T("cxLabelHiVal"), "80");
  EXPECT_EQ(T("cxLabelTimeVal"), "00:00:00");
  EXPECT_EQ(T("cxLabelSoundVal"), " 00.0");
  EXPECT_EQ(T("cxLabelRH"), " 00.0");
  EXPECT_EQ(T("cxLabelTamb"), " 00.0");
  EXPECT_EQ(T("cxLabelSending"), "SENDING");
  EXPECT_EQ(T("cxLabelHold"), "HOLD");
  EXPECT_EQ(T("cxLabelAC"), QString::fromUtf8("\u00b0C"));
  EXPECT_EQ(T("cxLabelMax"), "%rH");
  EXPECT_EQ(T("cxLabelFast"), "FAST ");
  EXPECT_EQ(T("cxLabelUnit"), "m/s");
  for (const char* n :
       {"cxLabelSending", "cxLabelHold", "cxLabelFast", "cxLabelSlow", "cxLabelOver",
        "cxLabelUnder", "cxLabelMax", "cxLabelAC", "cxLabelUnit", "cxLabelTambMode"})
    EXPECT_TRUE(V(n)) << n;
  EXPECT_FALSE(V("cxLabelTime"));

  TKxDiagram* d = Diagram();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Color(), QColor(159, 223, 163));
  EXPECT_EQ(d->BlockCount(), 13);
  // All 13 diagram blocks start hidden, and the labels carry the readouts instead.
  for (int i = 0; i < d->BlockCount(); ++i) EXPECT_FALSE(d->Block(i).Visible) << i;
  EXPECT_EQ(d->FindBlock("TextBlock_AC")->Text, "A    ");
  EXPECT_EQ(d->FindBlock("TextBlock_TimeAct")->Text, "00:00:00");
  EXPECT_EQ(d->FindBlock("TextBlock_RangeMin")->Text, "30");
  EXPECT_EQ(d->FindBlock("TextBlock_RangeMax")->Text, "80");
  EXPECT_EQ(d->FindBlock("TextBlock_TimeAct")->Font.family(), "DS_Digital");

  // Segment digits for the six readouts, resolved to the embedded font; Arial for the marks.
  for (const char* n : {"cxLabelLowVal", "cxLabelHiVal", "cxLabelRH", "cxLabelTamb",
                        "cxLabelSoundVal", "cxLabelTimeVal"}) {
    EXPECT_EQ(L(n)->font().family(), "LCD") << n;
    EXPECT_TRUE(QFontInfo(L(n)->font()).family().startsWith("DSEG7")) << n;
  }
  EXPECT_EQ(L("cxLabelSoundVal")->font().pixelSize(), 133);
  EXPECT_EQ(L("cxLabelUnit")->font().pixelSize(), 29);
  EXPECT_EQ(L("cxLabelUnit")->font().family(), "Arial");
  EXPECT_EQ(L("cxLabelSending")->font().pixelSize(), 19);
  EXPECT_TRUE(L("cxLabelSending")->font().bold());

  // Positions of the design; black text except humidity and temperature.
  const QPoint positions[] = {{3, 3},    {103, 3},   {42, 24},   {94, 24},   {305, 24}, {359, 24},
                              {3, 50},   {343, 50},  {273, 2},   {343, 2},   {3, 79},   {12, 79},
                              {371, 79}, {148, 123}, {148, 129}, {273, 143}, {3, 254}};
  // This compile-time check keeps the positions and the label names the same length.
  static_assert(std::size(positions) == std::size(kAllLabels));
  for (std::size_t i = 0; i < std::size(kAllLabels); ++i) {
    EXPECT_EQ(L(kAllLabels[i])->pos(), positions[i]) << kAllLabels[i];
    EXPECT_EQ(L(kAllLabels[i])->parentWidget(), Display->findChild<QWidget*>("Image32Display"));
  }
  for (const char* n : kAllLabels) {
    const QColor c = L(n)->palette().color(QPalette::WindowText);
    // Only humidity and temperature keep the display's own text colour; every other label is set
    // to black.
    if (QByteArray(n) == "cxLabelRH" || QByteArray(n) == "cxLabelTamb")
      EXPECT_EQ(c, Display->palette().color(QPalette::WindowText)) << n;
    else
      EXPECT_EQ(c, QColor(Qt::black)) << n;
  }

  EXPECT_EQ(KxDisplay_Bargraph.nameBase, "poly");
  EXPECT_EQ(KxDisplay_Bargraph.iBase, 0);
  // The bargraph covers 26 blocks named from poly0.
  EXPECT_EQ(KxDisplay_Bargraph.iCount, 26);
}

TEST_F(DisplayTest, StartUpShowsClearedRecord) {
  // A default-constructed record keeps the value at " 00.0". Humidity shows " 0.0" with a leading
  // blank and temperature shows "0.0" without one. The range and time texts are cleared.
  Display->Data2Display(TKxUniqueData());
  EXPECT_EQ(T("cxLabelSoundVal"), " 00.0");
  EXPECT_EQ(T("cxLabelRH"), " 0.0");
  EXPECT_EQ(T("cxLabelTamb"), "0.0");
  EXPECT_EQ(T("cxLabelUnit"), "m/s");
  EXPECT_EQ(T("cxLabelLowVal"), "");
  EXPECT_EQ(T("cxLabelHiVal"), "");
  EXPECT_EQ(T("cxLabelTimeVal"), "");
  EXPECT_EQ(T("cxLabelTambMode"), " ");
  // The message prints the shown marks so a failure names them.
  EXPECT_TRUE(Marks().isEmpty()) << Marks().join(' ').toStdString();
  EXPECT_TRUE(V("cxLabelAC"));
  EXPECT_TRUE(V("cxLabelMax"));
  EXPECT_TRUE(V("cxLabelUnit"));
  EXPECT_TRUE(V("cxLabelTambMode"));
  EXPECT_FALSE(V("cxLabelTime"));
}

TEST_F(DisplayTest, NothingChangesWithoutTheGlobalReference) {
  // With the global cleared, Data2Display leaves the value, the unit and the Hold mark as they
  // were at creation.
  FrmDxVqrDisplay = nullptr;
  Display->Data2Display(Reading(2, 3, "12.34", 45.6, 23.4, 2));
  EXPECT_EQ(T("cxLabelSoundVal"), " 00.0");
  EXPECT_EQ(T("cxLabelUnit"), "m/s");
  EXPECT_TRUE(V("cxLabelHold"));
}

TEST_F(DisplayTest, ReadingsInSequence) {
  // Each row is shown after the ones before it: unknown modes, units and temperature modes and
  // invalid frames keep what the earlier rows left.
  struct Row {
    TKxUniqueData Data;
    const char* Unit;
    const char* TambMode;
    const char* Value;
    const char* RH;
    const char* Tamb;
    const char* Marks;
  };
  // The leading blanks of the unit grow with the speed unit index: 0, 6, 13, 22, 29 and 36 blanks
  // for units 1 to 6. Humidity is padded to four characters (5 gives " 5.0", 100 gives "100.0"),
  // while temperature is not (-3.2 and 0.0). Temperature modes 0, 1 and 2 give " ", " DP" and "
  // WB".
  const Row rows[] = {
      {Reading(1, 1, " 5.20", 45.6, 23.4, 0), "m/s", " ", " 5.20", "45.6", "23.4", "Sending"},
      {Reading(1, 2, "18.72", 45.6, 23.4, 1), "      km/h", " DP", "18.72", "45.6", "23.4",
       "Sending"},
      {Reading(1, 3, "11.63", 5, -3.2, 2), "             mil/h", "     WB", "11.63", " 5.0", "-3.2",
       "Sending"},
      {Reading(1, 4, "1023.62", 100, 0, 0), "                      ft/m", " ", "1023.62", "100.0",
       "0.0", "Sending"},
      {Reading(1, 5, "17.06", 50, 20, 0), "                             ft/s", " ", "17.06", "50.0",
       "20.0", "Sending"},
      {Reading(1, 6, "10.11", 50, 20, 0), "                                    knots", " ", "10.11",
       "50.0", "20.0", "Sending"},
      // Speed in knots, then flow in CFM: 36 blanks become 13.
      {Reading(2, 3, "123.45", 50, 20, 2), "             CFM", "     WB", "123.45", "50.0", "20.0",
       "Sending"},
      {Reading(2, 1, " 0.12", 50, 20, 2), "CMS", "     WB", " 0.12", "50.0", "20.0", "Sending"},
      {Reading(2, 2, " 7.20", 50, 20, 2), "      CMM", "     WB", " 7.20", "50.0", "20.0",
       "Sending"},
      // Unknown unit, mode and temperature mode: those labels keep their texts.
      {Reading(2, 4, " 1.00", 50, 20, 3), "      CMM", "     WB", " 1.00", "50.0", "20.0",
       "Sending"},
      {Reading(0, 1, " 2.00", 50, 20, -1), "      CMM", "     WB", " 2.00", "50.0", "20.0",
       "Sending"},
      {Reading(3, 1, " 3.00", 50, 20, 1), "      CMM", " DP", " 3.00", "50.0", "20.0", "Sending"},
      // A 12-byte frame's reading while connected: held.
      {Reading(1, 1, " 4.00", 50, 20, 1, true, false), "m/s", " DP", " 4.00", "50.0", "20.0",
       "Sending Hold"},
      // A rejected frame: everything but the value changes.
      {Reading(1, 2, "99.99", 60, 21, 0, true, false, false), "      km/h", " ", " 4.00", "60.0",
       "21.0", "Sending Hold"},
      {Reading(1, 1, " 6.00", 60, 21, 0, true, true), "m/s", " ", " 6.00", "60.0", "21.0",
       "Sending"},
      // The silence after the last frame: marks go, the value stays.
      {Reading(1, 1, "", 60, 21, 0, false, false, false), "m/s", " ", " 6.00", "60.0", "21.0", ""},
      {Reading(1, 1, " 8.00", 60, 21, 0, false, false, true), "m/s", " ", " 8.00", "60.0", "21.0",
       ""},
  };
  int i = 0;
  for (const Row& r : rows) {
    // The row number in the trace tells which step of the sequence failed.
    SCOPED_TRACE(testing::Message() << "row " << i++);
    Display->Data2Display(r.Data);
    EXPECT_EQ(T("cxLabelUnit"), r.Unit);
    EXPECT_EQ(T("cxLabelTambMode"), r.TambMode);
    EXPECT_EQ(T("cxLabelSoundVal"), r.Value);
    EXPECT_EQ(T("cxLabelRH"), r.RH);
    EXPECT_EQ(T("cxLabelTamb"), r.Tamb);
    // Sending follows the connected flag, and Hold appears when a connected frame is not live.
    EXPECT_EQ(Marks().join(' '), r.Marks);
    EXPECT_TRUE(V("cxLabelUnit"));
    // Arial metrics keep even the unit with 36 blanks on the surface.
    EXPECT_LE(L("cxLabelUnit")->geometry().right(), 410);
    EXPECT_TRUE(V("cxLabelTambMode"));
    EXPECT_TRUE(V("cxLabelAC"));
    EXPECT_TRUE(V("cxLabelMax"));
    EXPECT_FALSE(V("cxLabelTime"));
    // The diagram's Sending block stays hidden; the label carries that mark.
    EXPECT_FALSE(Diagram()->FindBlock("TextBlock_Sending")->Visible);
  }
}

TEST_F(DisplayTest, StatusFlagsRangeAndTime) {
  // Not connected, so Sending is absent; the four flags are set directly on the record.
  TKxUniqueData d = Reading(1, 1, " 1.00", 1, 2, 0, false);
  d.bFast = d.bOver = true;
  d.strLo = "30";
  d.strHi = "130";
  d.strTime = "12:34:56";
  Display->Data2Display(d);
  // Marks() walks a fixed label order, so Fast is listed before Over whatever the flags' order.
  EXPECT_EQ(Marks().join(' '), "Fast Over");
  EXPECT_EQ(T("cxLabelLowVal"), "30");
  EXPECT_EQ(T("cxLabelHiVal"), "130");
  EXPECT_EQ(T("cxLabelTimeVal"), "12:34:56");
  d.bFast = d.bOver = false;
  d.bSlow = d.bUnder = true;
  Display->Data2Display(d);
  EXPECT_EQ(Marks().join(' '), "Slow Under");
  // The diagram blocks for these marks stay hidden, as with Sending.
  for (const char* b : {"TextBlock_Fast", "TextBlock_Slow", "TextBlock_Under", "TextBlock_Over"})
    EXPECT_FALSE(Diagram()->FindBlock(b)->Visible) << b;
}

TEST_F(DisplayTest, TemperatureAndHumidityUseTheLocaleSeparator) {
  // The German locale uses a comma and one rounded decimal: 45.64 becomes "45,6" and -12.34
  // becomes "-12,3".
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Display->Data2Display(Reading(1, 1, " 1,00", 45.64, -12.34, 0));
  EXPECT_EQ(T("cxLabelRH"), "45,6");
  EXPECT_EQ(T("cxLabelTamb"), "-12,3");
}

TEST_F(DisplayTest, NoTwoLabelsOverlapAtExtremeReadings) {
  // Readings as the link decodes them (range and time texts stay empty: the design puts those
  // readouts over the temperature mode and the value), with the widest texts of every unit,
  // temperature and humidity, and every mark at once.
  struct Row {
    const char* Name;
    TKxUniqueData Data;
  };
  // The lambda changes a copy and sets all four mark flags at once.
  auto marks = [](TKxUniqueData d) {
    d.bFast = d.bSlow = d.bOver = d.bUnder = true;
    return d;
  };
  const Row rows[] = {
      {"cleared", TKxUniqueData()},
      {"zeros", Reading(1, 1, " 0.00", 0, 0, 0)},
      {"speed m/s", Reading(1, 1, "25.00", 54.1, 20.2, 0)},
      {"widest speed", Reading(1, 4, "655.35", 100, -10.5, 2)},
      {"knots, humid, dew point", Reading(1, 6, "99.99", 100, 60, 1, true, false)},
      {"flow 9999", Reading(2, 3, "9999.00", 100, -40, 2)},
      {"flow CMM", Reading(2, 2, "9999.99", 5, -10.5, 1)},
      {"highest frame words", Reading(2, 1, "655.35", 6553.5, 6553.5, 2)},
      {"every mark, held", marks(Reading(1, 5, "123.45", 100, -10.5, 2, true, false))},
      {"every mark, silent", marks(Reading(2, 3, "9999.00", 99.9, 99.9, 1, false, false))},
  };
  // The whole check runs at 96 and then at 120 dpi; the provider is set before Create because the
  // scale is fixed when the display is built.
  for (int dpi : {96, 120}) {
    KxBase_SetScreenDpiProvider([dpi] { return dpi; });
    Create();
    // The surface's own rect matches the coordinates InkRect returns, since the labels are its
    // children.
    const QRect surface = Display->findChild<QWidget*>("Image32Display")->rect();
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << dpi << " dpi, " << r.Name);
      Display->Data2Display(r.Data);
      QList<QPair<QString, QRect>> inks;
      for (const char* n : kAllLabels) {
        QLabel* l = L(n);
        // Hidden labels and labels that draw nothing are left out of both checks.
        if (l->isHidden()) continue;
        const QRect ink = InkRect(l);
        if (ink.isEmpty()) continue;
        EXPECT_TRUE(surface.contains(ink)) << n;
        // Nothing cut: digits keep a free pixel inside their box, a mark gets its full text.
        if (IsDigitLabel(n))
          EXPECT_TRUE(l->geometry().adjusted(1, 1, -1, -1).contains(ink))
              << n << " " << l->text().toStdString();
        else
          EXPECT_GE(l->width(), QFontMetricsF(l->font()).horizontalAdvance(l->text())) << n;
        inks.append({QString::fromLatin1(n), ink});
      }
      // Every pair is compared once. QRect edges are inclusive, so two inks sharing a single pixel
      // row or column already count as overlapping.
      for (qsizetype a = 0; a < inks.size(); ++a)
        for (qsizetype b = a + 1; b < inks.size(); ++b)
          EXPECT_FALSE(inks[a].second.intersects(inks[b].second))
              << inks[a].first.toStdString() << " and " << inks[b].first.toStdString();
    }
  }
  // The display is still the 120 dpi one from the last pass of the loop when this screenshot is
  // taken.
  Display->Data2Display(marks(Reading(2, 3, "9999.00", 100, -10.5, 2, true, false)));
  EXPECT_TRUE(Display->grab().save(ScreenshotDir() + "/display_extremes_120dpi.png"));
}

TEST_F(DisplayTest, SmallReadoutsKeepTheSegmentDigitsProportions) {
  // The fully lit pattern at the font's own size against the drawn readout: temperature and
  // humidity sit close before their marks, legible, and at most slightly narrowed.
  QFont lcd = L("cxLabelTamb")->font();
  // The tight box of "88.8" at the font's own size gives the natural aspect ratio; each drawn
  // readout must keep at least 75 % of it.
  const QRectF natural = QFontMetricsF(lcd).tightBoundingRect("88.8");
  const double naturalAspect = natural.width() / natural.height();
  Display->Data2Display(Reading(1, 1, " 5.00", 88.8, 88.8, 0));
  struct Pair {
    const char* Readout;
    const char* Mark;
  };
  for (const Pair& p : {Pair{"cxLabelTamb", "cxLabelAC"}, Pair{"cxLabelRH", "cxLabelMax"}}) {
    SCOPED_TRACE(p.Readout);
    const QRect ink = InkRect(L(p.Readout));
    const QRect mark = InkRect(L(p.Mark));
    // The digits must be at least 22 pixels tall.
    EXPECT_GE(ink.height(), 22);
    EXPECT_GE(double(ink.width()) / ink.height(), 0.75 * naturalAspect);
    EXPECT_GT(mark.left(), ink.right());
    // The mark follows the digits with a gap of 1 to 6 pixels.
    EXPECT_LE(mark.left() - ink.right(), 6);
    EXPECT_LE(std::abs(mark.top() - ink.top()), 6) << "digits and mark share their top";
  }
  // A four-place humidity or temperature narrows further but keeps its height.
  const int height = InkRect(L("cxLabelRH")).height();
  // 100 and -10.5 give the texts "100.0" and "-10.5", one place more than "88.8", yet the ink
  // height must stay the same.
  Display->Data2Display(Reading(1, 1, " 5.00", 100, -10.5, 0));
  EXPECT_EQ(InkRect(L("cxLabelRH")).height(), height);
  EXPECT_EQ(InkRect(L("cxLabelTamb")).height(), height);

  // The value fills its place right of the design position.
  Display->Data2Display(Reading(1, 1, "88.88", 50, 20, 0));
  const QRect value = InkRect(L("cxLabelSoundVal"));
  // With a 133 pixel font, "88.88" must fill at least 125 × 230 pixels of ink.
  EXPECT_GE(value.height(), 125);
  EXPECT_GE(value.width(), 230);
}

TEST_F(DisplayTest, ScalingRule) {
  struct Case {
    int Dpi;
    QSize Item;
    int Zoom;
  };
  // At 120 dpi the factor 1.3125 gives 410 × 1.3125 = 538.1 and 315 × 1.3125 = 413.4, both cut
  // down to 538 × 413, and a zoom of 131. At 144 and 192 dpi the factors are 1.575 and 2.1 (1.3125
  // × dpi / 120), giving 645.75 → 645 and 157.5 → 157. At 72 and 96 dpi the design size is kept.
  const Case cases[] = {{72, {410, 315}, 100},
                        {96, {410, 315}, 100},
                        {120, {538, 413}, 131},
                        {144, {645, 496}, 157},
                        {192, {861, 661}, 210}};
  for (const Case& c : cases) {
    const TKxDisplayScale s = KxDisplay_Scale(c.Dpi, QSize(410, 315));
    EXPECT_EQ(s.Item, c.Item) << c.Dpi;
    EXPECT_EQ(s.Zoom, c.Zoom) << c.Dpi;
  }

  // At 120 pixels per inch the surface and its contents grow by 1.3125.
  KxBase_SetScreenDpiProvider([] { return 120; });
  Create();
  EXPECT_EQ(Display->ItemSize(), QSize(538, 413));
  EXPECT_EQ(Display->findChild<QWidget*>("dxLayoutControl1Item_Display")->size(), QSize(538, 413));
  EXPECT_EQ(Display->findChild<QWidget*>("Image32Display")->size(), QSize(538, 413));
  EXPECT_EQ(Diagram()->Zoom(), 131);
  EXPECT_GE(Display->minimumWidth(), 538);
  // Label positions and font sizes round to the nearest pixel rather than truncating: (3, 254)
  // becomes (4, 333), and 133 pixels becomes 174.6 → 175.
  EXPECT_EQ(L("cxLabelUnit")->pos(), QPoint(4, 333));
  EXPECT_EQ(L("cxLabelSoundVal")->font().pixelSize(), 175);
  Display->Data2Display(Reading(1, 6, "10.11", 50, 20, 1));
  EXPECT_TRUE(Display->grab().save(ScreenshotDir() + "/display_scaled_120dpi.png"));
}

TEST_F(DisplayTest, ScalingRuleHoldsWhenQtScalesTheScreen) {
  // Qt turns a text size of 120 dpi into 96 logical dpi and a pixel ratio of 1.25; the surface
  // must still come out as the rule's 538 x 413 screen pixels, not as Qt's 410 x 315 x 1.25. Qt
  // reads the setting once, when the application starts: the case runs in a process of its own.
  if (qEnvironmentVariable("QT_FONT_DPI") != QLatin1String("120")) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_FONT_DPI", "120");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DisplayTest.ScalingRuleHoldsWhenQtScalesTheScreen"});
    // The child gets up to 60 seconds.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The output is checked as well as the exit code, because a filter that matches no test also
    // exits with 0.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    return;
  }
  ASSERT_EQ(Display->devicePixelRatioF(), 1.25) << "Qt scales by the font dpi";
  EXPECT_EQ(KxBase_ScreenDpi(), 120);
  EXPECT_EQ(Display->ItemSize(), QSize(538, 413));
  // What reaches the screen: the surface's pixels, and the diagram's zoom in screen pixels.
  const QPixmap surface = Display->findChild<QWidget*>("Image32Display")->grab();
  EXPECT_EQ(surface.size(), QSize(538, 413));
  // The product is truncated, so any zoom whose product with 1.25 lies in 131.x passes.
  EXPECT_EQ(int(Diagram()->Zoom() * 1.25), 131);
  // A tolerance of 2 pixels allows for the logical font size being a whole number.
  EXPECT_NEAR(L("cxLabelSoundVal")->font().pixelSize() * 1.25, 175, 2);
  Display->Data2Display(Reading(1, 6, "10.11", 50, 20, 1));
  EXPECT_TRUE(Display->grab().save(ScreenshotDir() + "/display_qt_scaled_120dpi.png"));
}

TEST_F(DisplayTest, ReadingsBetweenPaintsReplaceEachOther) {
  class PaintCounter : public QObject {
   public:
    int Count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++Count;
      return false;
    }
  } counter;
  Display->show();
  ASSERT_TRUE(KxTest_WaitFor([&] { return Display->isVisible(); }, 5000));
  // Pending events are drained after showing, so the first paints are over before the counter is
  // installed.
  KxTest_Process(50);
  QLabel* value = L("cxLabelSoundVal");
  value->installEventFilter(&counter);
  // 200 readings arrive with no event processing between them. The last one is i = 199, which
  // "%5.2f" formats as "19.90".
  for (int i = 0; i < 200; ++i)
    Display->Data2Display(Reading(1, 1 + i % 6, qPrintable(QString::asprintf("%5.2f", i / 10.0)),
                                  i % 100, i % 40, i % 3));
  KxTest_Process(100);
  // One or two paints for 200 readings shows that text changes between paints replace each other.
  EXPECT_LE(counter.Count, 2);
  EXPECT_GE(counter.Count, 1);
  EXPECT_EQ(value->text(), "19.90");
  value->removeEventFilter(&counter);
}

TEST_F(DisplayTest, LogLines) {
  const QStringList& log = KxSys_GlobalHelper->SysLog_Get();
  // These lines come from the display built in SetUp.
  EXPECT_TRUE(log.filter("FrmDxVqrDisplay In Create").size() >= 1);
  EXPECT_TRUE(log.filter("FrmDxVqrDisplay in FoCre").size() >= 1);
  Display.reset();
  // Destruction logs last and clears the global FrmDxVqrDisplay.
  EXPECT_TRUE(KxSys_GlobalHelper->SysLog_Get().last().endsWith("FrmDxVqrDisplay in FormDestroy"));
  EXPECT_EQ(FrmDxVqrDisplay, nullptr);
}

TEST_F(DisplayTest, DisplayIsTheDiagramEditorsTarget) {
  TDmKxDiagramEditor editor;
  // The display is rebuilt after the editor exists, so that on construction it hands its diagram
  // to the editor as the target.
  Create();
  EXPECT_EQ(editor.DgrTarget.data(), Diagram());
  Display.reset();
  // DgrTarget becomes null when the display and its diagram are destroyed.
  EXPECT_EQ(editor.DgrTarget.data(), nullptr);
}

TEST_F(DisplayTest, Screenshots) {
  struct Shot {
    const char* Name;
    TKxUniqueData Data;
  };
  TKxUniqueData hold = Reading(1, 4, "984.25", 38.2, 19.6, 1, true, false);
  const Shot shots[] = {
      {"display_startup", TKxUniqueData()},
      {"display_speed_ms", Reading(1, 1, " 5.27", 45.3, 23.6, 0)},
      {"display_flow_cfm_wb", Reading(2, 3, "123.45", 61.8, 17.2, 2)},
      {"display_hold", hold},
  };
  Display->show();
  for (const Shot& s : shots) {
    Display->Data2Display(s.Data);
    // 20 ms of event processing lets the new texts paint before the grab.
    KxTest_Process(20);
    const QString file = ScreenshotDir() + "/" + s.Name + ".png";
    EXPECT_TRUE(Display->grab().save(file)) << file.toStdString();
  }
}

TEST_F(DisplayTest, SettingsStorageBoundToTheApplicationsIniStorage) {
  // The display from SetUp is destroyed so Create can build a new one while the owner below is
  // set.
  Display.reset();
  QObject app;
  auto* module = new QObject(&app);
  module->setObjectName("DmKxBasic");
  auto* ini = new TKxAppIniFileStorage(module);
  ini->setObjectName("KxAppIniFileStorage");
  // The owner is set only around Create. With the module and storage named as above, the new
  // display's form storage binds to ini.
  KxLib_SetAppOwner(&app);
  Create();
  KxLib_SetAppOwner(nullptr);
  QPointer<TKxFormStorage> fs = Display->findChild<TKxFormStorage*>("KxFormStorage1");
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->AppStorage(), ini);
  // The storage path is the form's name followed by a backslash.
  EXPECT_EQ(fs->AppStoragePath(), "FrmDxVqrDisplay\\");

  Display->show();
  // Showing the window restores its placement, which is the last log line.
  EXPECT_TRUE(
      KxSys_GlobalHelper->SysLog_Get().last().endsWith("FrmDxVqrDisplay In RestorePlacement"));
  Display.reset();
  // The last two lines show the order on destruction: FormDestroy first, then the placement is
  // saved.
  const QStringList tail =
      KxSys_GlobalHelper->SysLog_Get().mid(KxSys_GlobalHelper->SysLog_Count() - 2);
  ASSERT_EQ(tail.size(), 2);
  EXPECT_TRUE(tail[0].endsWith("FrmDxVqrDisplay in FormDestroy"));
  EXPECT_TRUE(tail[1].endsWith("FrmDxVqrDisplay In FormPlacement"));
  // The QPointer goes null because the storage is a child of the window.
  EXPECT_TRUE(fs.isNull()) << "the storage goes with its window";
}

TEST_F(DisplayTest, TheSkinChangeReachesTheDisplaysSkinController) {
  Display.reset();
  TDmKxBasic dm;
  QWidget host;
  QObject app;
  KxLib_SetAppOwner(&app);
  // The docked display is created while the application owner is set.
  auto* docked = KxForm_CreateDocked<TFrmDxVqrDisplay>(&host);
  KxLib_SetAppOwner(nullptr);
  auto* ctl = qobject_cast<TKxSkinController*>(
      KxComponent_Find(docked, QStringLiteral("dxSkinController1")));
  ASSERT_NE(ctl, nullptr);
  const QString before = QApplication::style()->name();
  TKxLookAndFeelComboBox combo;
  KxSkins_ComboBox_Fill(nullptr, &combo);
  ASSERT_GT(combo.count(), 0);
  // Choosing the last entry, then ToSkin, must set the docked display's controller to that skin.
  combo.setCurrentIndex(combo.count() - 1);
  KxSkins_ComboBox_ToSkin(nullptr, &combo);
  EXPECT_EQ(ctl->SkinName, combo.currentText());
  // The application style is put back after the skin change.
  QApplication::setStyle(before);
}

namespace {
// Counts the paint events a widget gets.
struct TPaintCounter : QObject {
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// The largest difference of a colour channel between two pictures of one size, and how many
// pixels differ by more than ATolerance.
std::pair<int, int> Difference(const QImage& a, const QImage& b, int ATolerance) {
  // Both images are converted to RGB32 so pixel() compares the colour channels alone.
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  int largest = 0, over = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) {
      const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
      // A pixel's difference is its largest per-channel difference, so any one channel past the
      // tolerance counts.
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
      largest = std::max(largest, d);
      if (d > ATolerance) ++over;
    }
  return {largest, over};
}
}  // namespace

// A new reading repaints its readouts on the display's surface, not the instrument's frame
// around the glass nor what lies behind the display.
TEST_F(DisplayTest, ANewReadingRepaintsTheReadoutsOnly) {
  Display->show();
  // The test waits until the window is exposed; before that, no paint events arrive.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Display.get()));
  Display->Data2Display(Reading(1, 1, "12.34", 45.5, 21.3, 0));
  // The first reading is processed before the counters are installed, so its paints are not
  // counted.
  QCoreApplication::processEvents();
  TPaintCounter frame, surface, value;
  Display->findChild<QWidget*>("dxLayoutControl1")->installEventFilter(&frame);
  Display->findChild<QWidget*>("Image32Display")->installEventFilter(&surface);
  L("cxLabelSoundVal")->installEventFilter(&value);
  for (const char* v : {"12.35", "12.36", " 9.99"}) {
    Display->Data2Display(Reading(1, 1, v, 45.5, 21.3, 0));
    QCoreApplication::processEvents();
  }
  // Events are processed after each reading, so each of the three changes paints the value label
  // once.
  EXPECT_EQ(value.Paints, 3);
  EXPECT_EQ(frame.Paints, 0);
  EXPECT_EQ(surface.Paints, 0);  // the diagram over it covers the readouts' places
}

// The segment digits, drawn character by character from kept pictures, look as the whole line
// drawn at once: the same places and shapes, edges alike within a shade.
TEST_F(DisplayTest, SegmentDigitsLookAsTheLineDrawnWhole) {
  QLabel* label = L("cxLabelSoundVal");
  for (const char* v : {"12.34", " 0.07", "99.99", "655.35", "12.34"}) {
    SCOPED_TRACE(v);
    Display->Data2Display(Reading(1, 1, v, 45.5, 21.3, 0));
    QImage drawn(label->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    label->render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
    // The line drawn whole, as the label places it: right-aligned on its box's bottom right
    // corner, the unlit segments of "88.88" (or of the text) behind it.
    QString text = label->text(), ghost = text;
    // In the lit line, spaces become '!'.
    for (QChar& c : text)
      if (c == QLatin1Char(' ')) c = QLatin1Char('!');
    for (QChar& c : ghost)
      c = c == QLatin1Char(' ') ? QLatin1Char('8') : c == QLatin1Char('.') ? c : QLatin1Char('8');
    // A line shorter than five characters falls back to "88.88".
    if (ghost.size() < 5) ghost = QStringLiteral("88.88");
    const QFontMetricsF fm(label->font());
    const QRectF box = QRectF(label->rect()).adjusted(1, 1, -1, -1);
    // Widths use the wider of the lit and unlit lines, and height uses the ascent.
    const double natW = std::max(fm.horizontalAdvance(ghost), fm.horizontalAdvance(text));
    const double natH = fm.ascent();
    // Vertical scale only shrinks to fit the box height.
    double sy = std::min(1.0, box.height() / natH);
    // Horizontal scale is at most the vertical one and fits the box width.
    const double sx = std::min(sy, box.width() / natW);
    // If width needs less than half the vertical scale, height shrinks to twice the horizontal: a
    // horizontal 0.4 sets the vertical to 0.8.
    if (sx < 0.5 * sy) sy = sx / 0.5;
    QImage whole(label->size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::white);
    QPainter p(&whole);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(label->font());
    // The origin is the box's bottom-right corner, so the text rect lies at negative coordinates
    // and is right-aligned there.
    p.translate(box.right(), box.bottom());
    p.scale(sx, sy);
    const QRectF r(-natW, -natH, natW, natH);
    QColor off = label->palette().color(QPalette::WindowText);
    // The unlit segments use the text colour at alpha 22.
    off.setAlpha(22);
    p.setPen(off);
    p.drawText(r, Qt::AlignRight | Qt::AlignTop, ghost);
    p.setPen(label->palette().color(QPalette::WindowText));
    p.drawText(r, Qt::AlignRight | Qt::AlignTop, text);
    p.end();
    // Each channel may differ by 24 before a pixel counts. The largest difference must stay below
    // 96, and fewer than 0.5 % of the pixels may exceed the tolerance.
    const auto [largest, over] = Difference(drawn, whole, 24);
    EXPECT_LT(largest, 96);
    EXPECT_LT(over, drawn.width() * drawn.height() / 200);
  }
}
