#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QStyle>
#include <memory>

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
const char* const kAllLabels[] = {
    "cxLabelSending", "cxLabelHold",     "cxLabelTamb",  "cxLabelAC",       "cxLabelRH",
    "cxLabelMax",     "cxLabelUnder",    "cxLabelOver",  "cxLabelSlow",     "cxLabelFast",
    "cxLabelLowVal",  "cxLabelTambMode", "cxLabelHiVal", "cxLabelSoundVal", "cxLabelTimeVal",
    "cxLabelTime",    "cxLabelUnit"};

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!KxSys_GlobalHelper) KxSys_Helper_Initialization();
    Create();
  }
  void TearDown() override {
    Display.reset();
    KxBase_SetScreenDpiProvider({});
    QLocale::setDefault(QLocale::c());
  }
  void Create() {
    Display.reset();
    Display = std::make_unique<TFrmDxVqrDisplay>();
    FrmDxVqrDisplay = Display.get();
  }
  QLabel* L(const char* name) const {
    auto* l = Display->findChild<QLabel*>(QString::fromLatin1(name));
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
  EXPECT_EQ(Display->size(), QSize(430, 335));
  EXPECT_EQ(Display->findChild<QWidget*>("Image32Display")->size(), QSize(410, 315));
  auto* item = Display->findChild<QWidget*>("dxLayoutControl1Item_Display");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->size(), QSize(410, 315));
  EXPECT_EQ(Display->findChild<QWidget*>("Image32Display")->parentWidget(), item);
  EXPECT_EQ(item->parentWidget(), Display->findChild<QWidget*>("dxLayoutControl1"));
  EXPECT_TRUE(Display->windowFlags() & Qt::FramelessWindowHint);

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
  EXPECT_EQ(L("cxLabelSoundVal")->pos(), QPoint(148, 123));
  EXPECT_EQ(L("cxLabelUnit")->pos(), QPoint(3, 254));
  EXPECT_EQ(L("cxLabelHiVal")->pos(), QPoint(371, 79));
  EXPECT_EQ(L("cxLabelFast")->pos(), QPoint(343, 2));
  for (const char* n : kAllLabels) {
    const QColor c = L(n)->palette().color(QPalette::WindowText);
    if (QByteArray(n) == "cxLabelRH" || QByteArray(n) == "cxLabelTamb")
      EXPECT_EQ(c, Display->palette().color(QPalette::WindowText)) << n;
    else
      EXPECT_EQ(c, QColor(Qt::black)) << n;
  }

  EXPECT_EQ(KxDisplay_Bargraph.nameBase, "poly");
  EXPECT_EQ(KxDisplay_Bargraph.iBase, 0);
  EXPECT_EQ(KxDisplay_Bargraph.iCount, 26);
}

TEST_F(DisplayTest, StartUpShowsClearedRecord) {
  Display->Data2Display(TKxUniqueData());
  EXPECT_EQ(T("cxLabelSoundVal"), " 00.0");
  EXPECT_EQ(T("cxLabelRH"), " 0.0");
  EXPECT_EQ(T("cxLabelTamb"), "0.0");
  EXPECT_EQ(T("cxLabelUnit"), "m/s");
  EXPECT_EQ(T("cxLabelLowVal"), "");
  EXPECT_EQ(T("cxLabelHiVal"), "");
  EXPECT_EQ(T("cxLabelTimeVal"), "");
  EXPECT_EQ(T("cxLabelTambMode"), " ");
  EXPECT_TRUE(Marks().isEmpty()) << Marks().join(' ').toStdString();
  EXPECT_TRUE(V("cxLabelAC"));
  EXPECT_TRUE(V("cxLabelMax"));
  EXPECT_TRUE(V("cxLabelUnit"));
  EXPECT_TRUE(V("cxLabelTambMode"));
  EXPECT_FALSE(V("cxLabelTime"));
}

TEST_F(DisplayTest, NothingChangesWithoutTheGlobalReference) {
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
    SCOPED_TRACE(testing::Message() << "row " << i++);
    Display->Data2Display(r.Data);
    EXPECT_EQ(T("cxLabelUnit"), r.Unit);
    EXPECT_EQ(T("cxLabelTambMode"), r.TambMode);
    EXPECT_EQ(T("cxLabelSoundVal"), r.Value);
    EXPECT_EQ(T("cxLabelRH"), r.RH);
    EXPECT_EQ(T("cxLabelTamb"), r.Tamb);
    EXPECT_EQ(Marks().join(' '), r.Marks);
    EXPECT_TRUE(V("cxLabelUnit"));
    // Arial metrics keep even the unit with 36 blanks on the surface.
    EXPECT_LE(L("cxLabelUnit")->geometry().right(), 410);
    EXPECT_TRUE(V("cxLabelTambMode"));
    EXPECT_TRUE(V("cxLabelAC"));
    EXPECT_TRUE(V("cxLabelMax"));
    EXPECT_FALSE(V("cxLabelTime"));
    EXPECT_FALSE(Diagram()->FindBlock("TextBlock_Sending")->Visible);
  }
}

TEST_F(DisplayTest, StatusFlagsRangeAndTime) {
  TKxUniqueData d = Reading(1, 1, " 1.00", 1, 2, 0, false);
  d.bFast = d.bOver = true;
  d.strLo = "30";
  d.strHi = "130";
  d.strTime = "12:34:56";
  Display->Data2Display(d);
  EXPECT_EQ(Marks().join(' '), "Fast Over");
  EXPECT_EQ(T("cxLabelLowVal"), "30");
  EXPECT_EQ(T("cxLabelHiVal"), "130");
  EXPECT_EQ(T("cxLabelTimeVal"), "12:34:56");
  d.bFast = d.bOver = false;
  d.bSlow = d.bUnder = true;
  Display->Data2Display(d);
  EXPECT_EQ(Marks().join(' '), "Slow Under");
  for (const char* b : {"TextBlock_Fast", "TextBlock_Slow", "TextBlock_Under", "TextBlock_Over"})
    EXPECT_FALSE(Diagram()->FindBlock(b)->Visible) << b;
}

TEST_F(DisplayTest, TemperatureAndHumidityUseTheLocaleSeparator) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Display->Data2Display(Reading(1, 1, " 1,00", 45.64, -12.34, 0));
  EXPECT_EQ(T("cxLabelRH"), "45,6");
  EXPECT_EQ(T("cxLabelTamb"), "-12,3");
}

TEST_F(DisplayTest, ScalingRule) {
  struct Case {
    int Dpi;
    QSize Item;
    int Zoom;
  };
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
  EXPECT_EQ(L("cxLabelUnit")->pos(), QPoint(4, 333));
  EXPECT_EQ(L("cxLabelSoundVal")->font().pixelSize(), 175);
  Display->Data2Display(Reading(1, 6, "10.11", 50, 20, 1));
  EXPECT_TRUE(Display->grab().save(ScreenshotDir() + "/display_scaled_120dpi.png"));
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
  KxTest_Process(50);
  QLabel* value = L("cxLabelSoundVal");
  value->installEventFilter(&counter);
  for (int i = 0; i < 200; ++i)
    Display->Data2Display(Reading(1, 1 + i % 6, qPrintable(QString::asprintf("%5.2f", i / 10.0)),
                                  i % 100, i % 40, i % 3));
  KxTest_Process(100);
  EXPECT_LE(counter.Count, 2);
  EXPECT_GE(counter.Count, 1);
  EXPECT_EQ(value->text(), "19.90");
  value->removeEventFilter(&counter);
}

TEST_F(DisplayTest, LogLines) {
  const QStringList& log = KxSys_GlobalHelper->SysLog_Get();
  EXPECT_TRUE(log.filter("FrmDxVqrDisplay In Create").size() >= 1);
  EXPECT_TRUE(log.filter("FrmDxVqrDisplay in FoCre").size() >= 1);
  Display.reset();
  EXPECT_TRUE(KxSys_GlobalHelper->SysLog_Get().last().endsWith("FrmDxVqrDisplay in FormDestroy"));
  EXPECT_EQ(FrmDxVqrDisplay, nullptr);
}

TEST_F(DisplayTest, DisplayIsTheDiagramEditorsTarget) {
  TDmKxDiagramEditor editor;
  Create();
  EXPECT_EQ(editor.DgrTarget.data(), Diagram());
  Display.reset();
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
    KxTest_Process(20);
    const QString file = ScreenshotDir() + "/" + s.Name + ".png";
    EXPECT_TRUE(Display->grab().save(file)) << file.toStdString();
  }
}

TEST_F(DisplayTest, SettingsStorageBoundToTheApplicationsIniStorage) {
  Display.reset();
  QObject app;
  auto* module = new QObject(&app);
  module->setObjectName("DmKxBasic");
  auto* ini = new TKxAppIniFileStorage(module);
  ini->setObjectName("KxAppIniFileStorage");
  KxLib_SetAppOwner(&app);
  Create();
  KxLib_SetAppOwner(nullptr);
  QPointer<TKxFormStorage> fs = Display->findChild<TKxFormStorage*>("KxFormStorage1");
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->AppStorage(), ini);
  EXPECT_EQ(fs->AppStoragePath(), "FrmDxVqrDisplay\\");

  Display->show();
  EXPECT_TRUE(
      KxSys_GlobalHelper->SysLog_Get().last().endsWith("FrmDxVqrDisplay In RestorePlacement"));
  Display.reset();
  const QStringList tail =
      KxSys_GlobalHelper->SysLog_Get().mid(KxSys_GlobalHelper->SysLog_Count() - 2);
  ASSERT_EQ(tail.size(), 2);
  EXPECT_TRUE(tail[0].endsWith("FrmDxVqrDisplay in FormDestroy"));
  EXPECT_TRUE(tail[1].endsWith("FrmDxVqrDisplay In FormPlacement"));
  EXPECT_TRUE(fs.isNull()) << "the storage goes with its window";
}

TEST_F(DisplayTest, TheSkinChangeReachesTheDisplaysSkinController) {
  Display.reset();
  TDmKxBasic dm;
  QWidget host;
  QObject app;
  KxLib_SetAppOwner(&app);
  auto* docked = KxForm_CreateDocked<TFrmDxVqrDisplay>(&host);
  KxLib_SetAppOwner(nullptr);
  auto* ctl = qobject_cast<TKxSkinController*>(
      KxComponent_Find(docked, QStringLiteral("dxSkinController1")));
  ASSERT_NE(ctl, nullptr);
  const QString before = QApplication::style()->name();
  TKxLookAndFeelComboBox combo;
  KxSkins_ComboBox_Fill(nullptr, &combo);
  ASSERT_GT(combo.count(), 0);
  combo.setCurrentIndex(combo.count() - 1);
  KxSkins_ComboBox_ToSkin(nullptr, &combo);
  EXPECT_EQ(ctl->SkinName, combo.currentText());
  QApplication::setStyle(before);
}
