// The main window with the real basic module, link, printing module and docked views: its
// layout, the display run for the received texts, the series titles, the date override, the tab
// change, its settings, its hooks, and the program's wiring of the link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include "KdCompDataSet.h"
#include "KxAppIniFileStorage.h"
#include "KxAppRegistry.h"
#include "KxFormStorage.h"
#include "KxGlobalInfo.h"
#include "KxLib.h"
#include "KxLinkBasicAdapter.h"
#include "KxScriptedDialogs.h"
#include "KxSettingsFixture.h"
#include "KxStdActns.h"
#include "KxTestSupport.h"
#include "KxTimerList.h"
#include "UDmDxPrinting.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UDxChart.h"
#include "UDxExport.h"
#include "UDxTable.h"
#include "UDxVqrDisplay.h"
#include "UFrmVqr_Main.h"

namespace {

// mkpath creates every missing folder level, so the image saves below have a folder to write to.
QString ScreenshotDir() {
  const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
  QDir().mkpath(dir);
  return dir;
}

// Builds one connected, valid, live reading whose number is parsed from the text, e.g. "1.55"
// gives dVal 1.55. Humidity, ambient temperature, date and time are the same on every call, so
// callers that need distinct readings overwrite the time.
TKxUniqueData Reading(const QString& val, int mode = 1, int unit = 1, bool connected = true,
                      bool valid = true) {
  TKxUniqueData d;
  d.bConnected = connected;
  d.bValid = valid;
  d.bLive = true;
  d.strVal = val;
  d.dVal = val.toDouble();
  d.iMode = mode;
  d.iUnit = unit;
  d.dRH = 45.5;
  d.dTamb = 21.3;
  d.dtDate = KxDate_Encode(2026, 12, 9);
  d.dtTime = KxTime_Encode(14, 5, 33, 0);
  d.strTime = "14:05:33";
  return d;
}

// SetUp creates the owner and, under it, the basic module, the link adapter, the link and the
// printing module; the window itself is created later, by Open. TearDown deletes the window first
// and then the modules in the reverse order of their creation.
class MainWin : public KxSettingsFixture {
 protected:
  void SetUp() override {
    KxSettingsFixture::SetUp();
    TKxGlobalInfo::SetDefaults();
    TKxGlobalInfo::strSkinFileName = QCoreApplication::applicationDirPath() + "/ZpxReader.skin";
    // TearDown puts the 2100 ms wait back.
    KxBase_SetSplashWaitMs(0);
    owner = std::make_unique<QObject>();
    KxLib_SetAppOwner(owner.get());
    basic = new TDmKxBasic(owner.get());
    adapter = new TKxLinkBasicAdapter(owner.get());
    link = new TDmKx_COM_Commander(owner.get());
    KxMain_WireLink(link);
    // The printing module is created after the link is wired.
    DmDxPrinting = printing = new TDmDxPrinting(owner.get());
  }
  void TearDown() override {
    delete main;
    // Deleting a QObject removes it from its parent's children, so owner.reset() below does not
    // delete these objects a second time.
    delete printing;
    // Cleared after the delete, so the global never points at a freed module.
    DmDxPrinting = nullptr;
    delete link;
    delete adapter;
    delete basic;
    owner.reset();
    KxLib_SetAppOwner(nullptr);
    KxBase_SetSplashWaitMs(2100);
    TKxGlobalInfo::SetDefaults();
    KxSettingsFixture::TearDown();
  }
  // Creates the window and shows it, which restores its settings and docks the views.
  void Open() {
    main = new TFrmKxMain(owner.get());
    main->show();
    // Showing the window docks the views, which sets FrmDxVqrDisplay; the display helpers below
    // dereference it without checking.
    ASSERT_TRUE(FrmDxVqrDisplay != nullptr);
    KxTest_Process(50);
  }
  // Reopens the window after saving its settings (a granted close).
  void Reopen() {
    // Closing saves the settings; main is cleared before Open creates the next window.
    main->close();
    delete main;
    main = nullptr;
    Open();
  }
  template <class T>
  T* Find(const char* name) const {
    // findChild searches the whole child tree by object name and gives null if no child has that
    // name or its type is not T.
    return main->findChild<T*>(QString::fromLatin1(name));
  }
  QTabWidget* Tabs() const { return Find<QTabWidget>("dxLayoutControl1GroupMain"); }
  QLabel* DisplayValue() const { return FrmDxVqrDisplay->findChild<QLabel*>("cxLabelSoundVal"); }
  bool DisplaySending() const {
    // isHidden is used rather than isVisible, so the label counts as shown even while its window
    // is not on screen.
    return !FrmDxVqrDisplay->findChild<QLabel*>("cxLabelSending")->isHidden();
  }
  QStringList MemoLines() const {
    // Splitting "a\nb\n" gives {"a","b",""}; the loop below drops the trailing empty entries,
    // leaving {"a","b"}.
    QStringList l = Find<QPlainTextEdit>("cxMemo_ComData")->toPlainText().split('\n');
    while (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
  }
  int Rows() const { return link->KdMemTable()->RecordCount(); }
  QString SeriesTitle() const { return FrmDxChart->DBChart()->SeriesTitle(0); }

  std::unique_ptr<QObject> owner;
  TKxScriptedDialogs dialogs;
  TDmKxBasic* basic = nullptr;
  TKxLinkBasicAdapter* adapter = nullptr;
  TDmKx_COM_Commander* link = nullptr;
  TDmDxPrinting* printing = nullptr;
  TFrmKxMain* main = nullptr;
};

TEST_F(MainWin, LayoutBarsNavigationAndStatusBar) {
  Open();
  EXPECT_EQ(main->objectName(), "FrmKxMain");
  QTabWidget* tabs = Tabs();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(0), "Device display");
  EXPECT_EQ(tabs->tabText(1), "Data table");
  EXPECT_EQ(tabs->tabText(2), "Line chart");
  EXPECT_EQ(tabs->tabText(3), "COM Data");
  // The "COM Data" tab exists but starts hidden, while the display tab is visible.
  EXPECT_FALSE(tabs->isTabVisible(3));
  EXPECT_TRUE(tabs->isTabVisible(0));

  // The basic module writes its messages into panel 0.
  EXPECT_EQ(basic->StatusBar(), Find<QStatusBar>("dxStatusBar"));
  ASSERT_NE(KxStatusBar_Panel(basic->StatusBar(), 0), nullptr);
  EXPECT_EQ(KxStatusBar_Panel(basic->StatusBar(), 0)->text(), "Startup");
  basic->DoStatusBarNotify("File \"a.dat\" saved", false);
  EXPECT_EQ(KxStatusBar_Panel(basic->StatusBar(), 0)->text(), "File \"a.dat\" saved");

  auto* stripe = Find<QFrame>("ShapeVantaro");
  ASSERT_NE(stripe, nullptr);
  EXPECT_EQ(stripe->height(), 7);
  const QImage shot = stripe->grab().toImage();
  // Row 3 is the middle row of the 7-pixel stripe, and the centre column keeps the sample away
  // from the edges.
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, 3), QColor(255, 128, 0));

  EXPECT_EQ(Find<QCheckBox>("cxCheckBoxDate_Use")->text(), "Overwrite date:");
  EXPECT_EQ(Find<QCheckBox>("cxCheckBoxDate_Use")->toolTip(),
            "Use this date to overwrite the original meter date");
  EXPECT_NE(Find<TKxTimerList>("JvTimerList1"), nullptr);

  // Navigation bar: groups and their items in order; "Options" collapsed.
  auto items = [&](const char* group) {
    QStringList names;
    // Each group's items live in a child named after the group plus "Items"; children() lists only
    // direct children, in the order they were added.
    auto* body = Find<QWidget>(group)->findChild<QWidget*>(QString(group) + "Items");
    for (QObject* c : body->children())
      if (auto* b = qobject_cast<QToolButton*>(c)) names << b->text().remove('&');
    return names;
  };
  EXPECT_EQ(items("dxNavBarLeftGroupFile"),
            QStringList({"Is Connected", "New", "Open", "Save As", "Next", "Previous",
                         "Export to file", "Exit"}));
  EXPECT_EQ(items("dxNavBarLeftGroupPrint"),
            QStringList({"Printer setup", "Print preview", "Print"}));
  EXPECT_EQ(items("dxNavBarLeftGroupOptions"), QStringList({"Help", "About"}));
  // A hidden item container is how the collapsed "Options" group shows.
  EXPECT_TRUE(Find<QWidget>("dxNavBarLeftGroupOptionsItems")->isHidden());
  EXPECT_FALSE(Find<QWidget>("dxNavBarLeftGroupFileItems")->isHidden());

  // Bars: the main menu's "&File" and three tool bars.
  QStringList menu;
  for (QAction* a : main->menuBar()->actions()) menu << a->text();
  EXPECT_EQ(menu, QStringList({"&File"}));
  QStringList bars;
  for (QToolBar* tb : main->findChildren<QToolBar*>()) bars << tb->windowTitle();
  EXPECT_EQ(bars, QStringList({"&File", "&Print", "&Options"}));
  // The skin combo follows the skin action, which is hidden unless skins may change.
  auto* combo = Find<QComboBox>("dxBarComboSkins");
  ASSERT_NE(combo, nullptr);
  // isVisibleTo checks visibility relative to the window, whether or not the window is on screen.
  EXPECT_FALSE(combo->isVisibleTo(main));
  EXPECT_EQ(basic->KxSkinBarComboAction1()->Control(), combo);
}

TEST_F(MainWin, ScreenshotsOfTheFourTabs) {
  Open();
  // Integer arithmetic gives 1297*96/120 = 1037 and 820*96/120 = 656.
  main->resize(1297 * 96 / 120, 820 * 96 / 120);
  QTabWidget* tabs = Tabs();
  // Recording must be on for the readings below to reach the table and chart.
  link->SetIsRecording(true);
  for (int i = 0; i < 5; ++i) {
    // Five readings with values 1.20, 1.55, 1.90, 2.25 and 2.60, at 14:05:33 to 14:05:37.
    TKxUniqueData d = Reading(QString::number(1.2 + i * 0.35, 'f', 2), 1, 1);
    d.dtTime = KxTime_Encode(14, 5, 33 + i, 0);
    d.strTime = QString("14:05:%1").arg(33 + i);
    main->EvDataReceived(link, "01 02 03", d);
    // The timer handler is called directly after each reading instead of waiting for the timer
    // list to fire.
    main->JvTimerList1Events3Timer();
  }
  basic->SetFile_ActName(root + "/Documents/Vantaro/ZpxReader/NewFile1.dat");
  const char* names[4] = {"main_display", "main_table", "main_chart", "main_comdata"};
  for (int i = 0; i < 4; ++i) {
    tabs->setCurrentIndex(i);
    // On the "COM Data" tab the comma operator runs both the "<EOT>" text and the timer handler
    // under the one if.
    if (i == 3) main->EvDataReceived(link, "<EOT>", link->dData), main->JvTimerList1Events3Timer();
    // Events are processed before grab, so the image shows the newly chosen tab.
    KxTest_Process(100);
    const QImage img = main->grab().toImage();
    EXPECT_TRUE(img.save(ScreenshotDir() + "/" + names[i] + ".png")) << names[i];
  }
}

}  // namespace
