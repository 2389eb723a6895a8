// The main window with the real basic module, link, printing module and docked views: its
// layout, the display run for the received texts, the series titles, the date override, the tab
// change, its settings, its hooks, and the program's wiring of the link.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include "KdCompDataSet.h"
#include "KxAppIniFileStorage.h"
#include "KxAppRegistry.h"
#include "KxComponent.h"
#include "KxFormStorage.h"
#include "KxGlobalInfo.h"
#include "KxLib.h"
#include "KxLinkBasicAdapter.h"
#include "KxProgramFixture.h"
#include "KxQtDialogs.h"
#include "KxScreen.h"
#include "KxScriptedDialogs.h"
#include "KxSettingsFixture.h"
#include "KxStdActns.h"
#include "KxTestSteps.h"
#include "KxTestSupport.h"
#include "KxTimerList.h"
#include "UDmDxPrinting.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UDxChart.h"
#include "UDxExport.h"
#include "UDxTable.h"
#include "UDxVqrDisplay.h"
#include "UDxVqr_Connect.h"
#include "UFrmVqr_Main.h"

namespace {

QString ScreenshotDir() {
  const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
  QDir().mkpath(dir);
  return dir;
}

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

class MainWin : public KxProgramFixture {
 protected:
  // Creates the window and shows it, which restores its settings and docks the views.
  void Open() {
    main = new TFrmKxMain(owner.get());
    main->show();
    ASSERT_TRUE(FrmDxVqrDisplay != nullptr);
    KxTest_Process(50);
  }
  // Reopens the window after saving its settings (a granted close).
  void Reopen() {
    main->close();
    delete main;
    main = nullptr;
    Open();
  }
  template <class T>
  T* Find(const char* name) const {
    return main->findChild<T*>(QString::fromLatin1(name));
  }
  QTabWidget* Tabs() const { return Find<QTabWidget>("dxLayoutControl1GroupMain"); }
  QLabel* DisplayValue() const { return FrmDxVqrDisplay->findChild<QLabel*>("cxLabelSoundVal"); }
  bool DisplaySending() const {
    return !FrmDxVqrDisplay->findChild<QLabel*>("cxLabelSending")->isHidden();
  }
  QStringList MemoLines() const {
    QStringList l = Find<QPlainTextEdit>("cxMemo_ComData")->toPlainText().remove('\r').split('\n');
    while (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
  }
  int Rows() const { return link->KdMemTable()->RecordCount(); }
  QString SeriesTitle() const { return FrmDxChart->DBChart()->SeriesTitle(0); }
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
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, 3), QColor(255, 128, 0));

  EXPECT_EQ(Find<QCheckBox>("cxCheckBoxDate_Use")->text(), "Overwrite date:");
  EXPECT_EQ(Find<QCheckBox>("cxCheckBoxDate_Use")->toolTip(),
            "Use this date to overwrite the original meter date");
  EXPECT_NE(Find<TKxTimerList>("JvTimerList1"), nullptr);

  // Navigation bar: groups and their items in order; "Options" collapsed.
  auto items = [&](const char* group) {
    QStringList names;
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
  EXPECT_FALSE(combo->isVisibleTo(main));
  EXPECT_EQ(basic->KxSkinBarComboAction1()->Control(), combo);
}

TEST_F(MainWin, ScreenshotsOfTheFourTabs) {
  Open();
  main->resize(1297 * 96 / 120, 820 * 96 / 120);
  QTabWidget* tabs = Tabs();
  link->SetIsRecording(true);
  for (int i = 0; i < 5; ++i) {
    TKxUniqueData d = Reading(QString::number(1.2 + i * 0.35, 'f', 2), 1, 1);
    d.dtTime = KxTime_Encode(14, 5, 33 + i, 0);
    d.strTime = QString("14:05:%1").arg(33 + i);
    main->EvDataReceived(link, "01 02 03", d);
    main->JvTimerList1Events3Timer();
  }
  basic->SetFile_ActName(root + "/Documents/Vantaro/ZpxReader/NewFile1.dat");
  const char* names[4] = {"main_display", "main_table", "main_chart", "main_comdata"};
  for (int i = 0; i < 4; ++i) {
    tabs->setCurrentIndex(i);
    if (i == 3) main->EvDataReceived(link, "<EOT>", link->dData), main->JvTimerList1Events3Timer();
    KxTest_Process(100);
    const QImage img = main->grab().toImage();
    EXPECT_TRUE(img.save(ScreenshotDir() + "/" + names[i] + ".png")) << names[i];
  }
}

// One display run after the given texts, with tab 3 selected so the memo shows what the run saw.
struct RunCase {
  const char* name;
  QStringList texts;  // the received texts of one burst; "V" stands for a frame's text
  bool recording;
  int rows;             // rows recorded by the run
  QStringList memo;     // memo lines after the run, first line first
  bool displayUpdated;  // the display shows the burst's newest value
  bool sending;         // the display's SENDING mark after the run
};

TEST_F(MainWin, DisplayRunTableOfBursts) {
  using L = QStringList;
  const std::vector<RunCase> cases = {
      {"SOT alone", L{"<SOT>"}, true, 0, L{"<SOT"}, false, false},
      {"SOT and a frame", L{"<SOT>", "V"}, true, 1, L{"01 AA", "<SOT"}, true, true},
      {"EOT alone", L{"<EOT>"}, true, 0, L{"<EOT>"}, true, false},
      {"EOT with a frame", L{"V", "<EOT>"}, true, 1, L{"01 AA", "<EOT>"}, true, true},
      {"frames, recording off", L{"V", "V"}, false, 0, L{"01 AA", "01 AA"}, true, true},
      {"frames, recording on", L{"V", "V", "V"}, true, 3, L{"01 AA", "01 AA", "01 AA"}, true, true},
  };

  Open();
  QTabWidget* tabs = Tabs();
  tabs->setCurrentIndex(3);
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    Find<QPlainTextEdit>("cxMemo_ComData")->clear();
    const int before = Rows();
    DisplayValue()->setText("old");
    FrmDxVqrDisplay->findChild<QLabel*>("cxLabelSending")->setVisible(!c.sending);
    const bool sendingBefore = DisplaySending();
    link->SetIsRecording(c.recording);
    int n = 0;
    for (const QString& t : c.texts) {
      // The link hands its current reading with every text; EOT comes with the last one.
      const TKxUniqueData d = Reading(QString::number(1 + n++), 1, 1);
      main->EvDataReceived(link, t == "V" ? "01 AA" : t, d);
    }
    main->JvTimerList1Events3Timer();
    EXPECT_TRUE(main->strDataCpy.isEmpty());
    EXPECT_EQ(Rows() - before, c.rows);
    EXPECT_EQ(MemoLines(), c.memo);
    if (c.displayUpdated)
      EXPECT_EQ(DisplayValue()->text(), QString::number(n));
    else
      EXPECT_EQ(DisplayValue()->text(), "old");
    EXPECT_EQ(DisplaySending(), c.displayUpdated ? c.sending : sendingBefore);
  }
}

// The values and times of the recorded rows, oldest first.
QList<QPair<double, QTime>> RecordedRows(TDmKx_COM_Commander* link) {
  TKdMemTable* t = link->KdMemTable();
  const QString index = t->IndexName();
  t->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_ASC);
  QList<QPair<double, QTime>> rows;
  for (t->First(); !t->Eof(); t->Next())
    rows << qMakePair(t->FieldByName("Y")->AsFloat(),
                      KxDateTime_ToQt(t->FieldByName("DT")->AsDateTime()).time());
  t->SetIndexName(index);
  return rows;
}

TEST_F(MainWin, BurstWithinFiftyMillisecondsIsOneRunThatRecordsEveryReading) {
  Open();
  link->SetIsRecording(true);
  // The readings of a user interface that fell behind: each with its own time, a rejected frame
  // among them; the display shows the newest, the table gets every valid one in its order.
  main->EvDataReceived(link, "<SOT>", Reading("9"));
  for (int i = 1; i <= 5; ++i) {
    TKxUniqueData d = Reading(QString::number(i), 1, 1, true, i != 3);
    d.dtTime = KxTime_Encode(14, 5, 30 + i, 0);
    main->EvDataReceived(link, "01 AA", d);
  }
  EXPECT_TRUE(KxTest_WaitFor([&] { return main->strDataCpy.isEmpty(); }, 5000));
  EXPECT_EQ(RecordedRows(link), (QList<QPair<double, QTime>>{{1, QTime(14, 5, 31)},
                                                             {2, QTime(14, 5, 32)},
                                                             {4, QTime(14, 5, 34)},
                                                             {5, QTime(14, 5, 35)}}));
  EXPECT_EQ(DisplayValue()->text(), "5");
  EXPECT_TRUE(main->HeldReadings().isEmpty());
  // The grid's cursor follows the newest row once the run is over.
  Tabs()->setCurrentIndex(1);
  TKxUniqueData newest = Reading("6");
  newest.dtTime = KxTime_Encode(14, 5, 36, 0);
  main->EvDataReceived(link, "01 AA", newest);
  main->JvTimerList1Events3Timer();
  EXPECT_EQ(FrmDxTable->NavigatorInfo(), "Record 1 of 5");
  EXPECT_DOUBLE_EQ(link->KdMemTable()->FieldByName("Y")->AsFloat(), 6.0);
}

// Readings that arrive before the views exist (the connection panel's device check at start-up
// lets them in) are kept; the first run after the views exist records them all when recording
// is on then, or was on when they arrived.
struct EarlyCase {
  const char* name;
  bool recordingBefore, recordingAtRun;
  QList<double> recorded;
};
void PrintTo(const EarlyCase& c, std::ostream* os) { *os << c.name; }

class MainWinEarly : public MainWin, public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(MainWinEarly, ReadingsBeforeTheViewsExistAreAllRecordedOnceRecordingIsOn) {
  const EarlyCase& c = GetParam();
  main = new TFrmKxMain(owner.get());
  ASSERT_EQ(FrmDxVqrDisplay, nullptr);
  link->SetIsRecording(c.recordingBefore);
  for (int i = 1; i <= 3; ++i) {
    TKxUniqueData d = Reading(QString::number(i));
    d.dtTime = KxTime_Encode(9, 0, i, 0);
    main->EvDataReceived(link, "01 AA", d);
    main->JvTimerList1Events3Timer();
  }
  EXPECT_EQ(main->strDataCpy, "01 AA\r\n01 AA\r\n01 AA");
  EXPECT_EQ(Rows(), 0);
  main->show();
  ASSERT_NE(FrmDxVqrDisplay, nullptr);
  link->SetIsRecording(c.recordingAtRun);
  TKxUniqueData d = Reading("4");
  d.dtTime = KxTime_Encode(9, 0, 4, 0);
  main->EvDataReceived(link, "01 BB", d);
  main->JvTimerList1Events3Timer();
  EXPECT_TRUE(main->strDataCpy.isEmpty());
  EXPECT_EQ(DisplayValue()->text(), "4");
  QList<double> values;
  for (const auto& [value, time] : RecordedRows(link)) {
    values << value;
    EXPECT_EQ(time, QTime(9, 0, int(value)));
  }
  EXPECT_EQ(values, c.recorded);
  EXPECT_TRUE(main->HeldReadings().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Recording, MainWinEarly,
    ::testing::Values(EarlyCase{"SwitchedOnBeforeTheFirstRun", false, true, {1, 2, 3, 4}},
                      EarlyCase{"OnFromTheStart", true, true, {1, 2, 3, 4}},
                      EarlyCase{"SwitchedOffBeforeTheFirstRun", true, false, {1, 2, 3}},
                      EarlyCase{"NeverOn", false, false, {}}),
    [](const ::testing::TestParamInfo<EarlyCase>& i) { return std::string(i.param.name); });

TEST_F(MainWin, SeriesTitlesForModesAndUnits) {
  struct T {
    int mode, unit;
    const char* title;
  };
  for (const T& t : std::vector<T>{{1, 1, "Wind speed - m/s"},
                                   {1, 6, "Wind speed - knots"},
                                   {1, 0, "Wind speed - "},
                                   {1, 7, "Wind speed - "},
                                   {0, 2, "Wind speed - km/h"},
                                   {2, 3, "Airflow - CFM"},
                                   {2, 4, "Airflow - "},
                                   {3, 1, "Airflow - CMS"}})
    EXPECT_EQ(TFrmKxMain::SeriesTitle(t.mode, t.unit), t.title) << t.mode << " " << t.unit;
  // The run titles the chart's air series while recording, and leaves it when not recording.
  Open();
  link->SetIsRecording(true);
  main->EvDataReceived(link, "01 AA", Reading("2.5", 2, 2));
  main->JvTimerList1Events3Timer();
  EXPECT_EQ(SeriesTitle(), "Airflow - CMM");
  link->SetIsRecording(false);
  main->EvDataReceived(link, "01 AA", Reading("2.5", 1, 3));
  main->JvTimerList1Events3Timer();
  EXPECT_EQ(SeriesTitle(), "Airflow - CMM");
}

TEST_F(MainWin, TitleAndRecordingWithoutChartOrTable) {
  Open();
  link->SetIsRecording(true);
  TFrmDxChart* chart = FrmDxChart;
  FrmDxChart = nullptr;
  main->EvDataReceived(link, "01 AA", Reading("1.5"));
  main->JvTimerList1Events3Timer();
  EXPECT_EQ(Rows(), 1);  // the table still records
  FrmDxChart = chart;
  QPointer<TFrmDxTable> table = FrmDxTable;
  FrmDxTable = nullptr;
  main->EvDataReceived(link, "01 AA", Reading("1.75"));
  main->JvTimerList1Events3Timer();
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(DisplayValue()->text(), "1.75");
  FrmDxTable = table;
}

TEST_F(MainWin, DateOverride) {
  Open();
  auto* check = Find<QCheckBox>("cxCheckBoxDate_Use");
  auto* edit = Find<TKxDateEdit>("cxDateEditMeter");
  // First start: the edit is empty and the override off.
  EXPECT_TRUE(edit->IsEmpty());
  EXPECT_FALSE(check->isChecked());
  EXPECT_EQ(link->DateMeter(), KxDate_Null);
  check->setChecked(true);
  EXPECT_EQ(link->DateMeter(), KxDate_Null);  // checked with an empty edit
  edit->SetDate(KxDate_Encode(2025, 7, 14));
  EXPECT_EQ(link->DateMeter(), KxDate_Encode(2025, 7, 14));
  check->setChecked(false);
  EXPECT_EQ(link->DateMeter(), KxDate_Null);
  check->setChecked(true);
  edit->Clear();
  EXPECT_EQ(link->DateMeter(), KxDate_Null);
  // A date typed into the empty edit and confirmed is the one the link stamps with.
  auto* field = edit->findChild<QLineEdit*>("DateText");
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, QLocale().toString(QDate(100, 1, 15), TKxDateEntry::DefaultFormat()));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(link->DateMeter(), KxDate_Encode(100, 1, 15));
  EXPECT_TRUE(check->isChecked());
}

// A typed date refused with Return: the edit shows the date the readings are stamped with.
TEST_F(MainWin, ARefusedDateLeavesTheDateInForceShown) {
  const QLocale saved;
  QLocale::setDefault(QLocale::c());
  Open();
  auto* check = Find<QCheckBox>("cxCheckBoxDate_Use");
  auto* edit = Find<TKxDateEdit>("cxDateEditMeter");
  auto* field = edit->findChild<QLineEdit*>("DateText");
  ASSERT_NE(field, nullptr);
  check->setChecked(true);
  edit->SetDate(KxDate_Encode(2026, 12, 1));
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, "31 Feb 2026");
  dialogs.Answer(mrOk,
                 "'31 Feb 2026' is not a valid date. The edit takes dates from 1 Jan 0100 "
                 "to 31 Dec 9999");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_EQ(field->text(), "1 Dec 2026");
  EXPECT_EQ(link->DateMeter(), KxDate_Encode(2026, 12, 1));
  QLocale::setDefault(saved);
}

TEST_F(MainWin, UseDTTextFourDigitYearsTwoDigitYearsAndGarbage) {
  const QLocale saved;
  for (const char* name : {"en_US", "de_DE", "C"}) {
    QLocale::setDefault(QLocale(name));
    SCOPED_TRACE(name);
    const TDateTime d = KxDate_Encode(2031, 2, 3);
    const QString text = TFrmKxMain::UseDT_ToText(d);
    EXPECT_TRUE(text.contains("2031")) << text.toStdString();
    EXPECT_EQ(TFrmKxMain::UseDT_FromText(text), d);
    // A two-digit year of the locale's short format is 20yy.
    const QString shortText = QLocale().toString(QDate(2031, 2, 3), QLocale::ShortFormat);
    EXPECT_EQ(TFrmKxMain::UseDT_FromText(shortText), d) << shortText.toStdString();
    EXPECT_EQ(TFrmKxMain::UseDT_ToText(KxDate_Null), "");
    EXPECT_EQ(TFrmKxMain::UseDT_FromText(""), KxDate_Null);
    EXPECT_EQ(TFrmKxMain::UseDT_FromText("not a date"), KxDate_Null);
    EXPECT_EQ(TFrmKxMain::UseDT_FromText("31/31/31"), KxDate_Null);
  }
  QLocale::setDefault(saved);
}

TEST_F(MainWin, SettingsSavedOnAGrantedClose) {
  Open();
  Find<QCheckBox>("cxCheckBoxDate_Use")->setChecked(true);
  Find<TKxDateEdit>("cxDateEditMeter")->SetDate(KxDate_Encode(2024, 2, 29));
  EXPECT_TRUE(main->close());
  TKxAppIniFileStorage* ini = basic->KxAppIniFileStorage();
  EXPECT_EQ(ini->ReadString("FrmKxMain\\UseDT"),
            TFrmKxMain::UseDT_ToText(KxDate_Encode(2024, 2, 29)));
  EXPECT_TRUE(ini->ReadString("FrmKxMain\\UseDT").contains("2024"));
  EXPECT_EQ(ini->ReadString("FrmKxMain\\cxCheckBoxDate_Use_Checked"), "TRUE");
  EXPECT_EQ(ini->ReadString("FrmKxMain\\Skin"), "Vantaro");
  EXPECT_EQ(ini->ReadString("FrmKxMain\\SkinIdx"), "0");
}

TEST_F(MainWin, ASaveThatFailsWithAnErrorKeepsTheProgramOpen) {
  Open();
  link->AddData(Reading("1.5"));
  ASSERT_TRUE(basic->IsModified());
  // The data file's folder is gone (a removed stick, a deleted folder): the save raises an error.
  basic->SetFile_ActName(root + "/gone/run.dat");
  dialogs.Answer(mrYes, "document was modified").Answer(mrOk);
  EXPECT_FALSE(main->close());
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(basic->IsModified());
  EXPECT_EQ(Rows(), 1) << "the recording is still there to be saved elsewhere";
  EXPECT_EQ(dialogs.Pending(), 0);
}

// The program's close with its real boxes, each running its own event loop, the main window
// owned by the application object as in the program: a Save As cancelled and a save that fails
// refuse the close; a later close answered No, whose log cannot be written, ends the loop.
TEST_F(MainWin, TheLoopEndsOnTheCloseGrantedAfterRefusedOnesAndTheirBoxes) {
  TKxQtDialogs boxes;
  IKxDialogService* scripted = KxDialogs_Set(&boxes);
  QApplication::setQuitOnLastWindowClosed(false);
  auto app = std::make_unique<TKxAppRegistry>();
  KxLib_SetAppOwner(owner.get());  // the fixture's modules stay the owners
  Open();
  app->Adopt(main);
  ASSERT_EQ(app->MainForm(), main);
  link->AddData(Reading("1.5"));
  ASSERT_TRUE(basic->IsModified());
  const QString logFile = KxSys_SysLogFile_Name();

  auto box = [](const QString& part) -> QMessageBox* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->text().contains(part))
        return b;
    return nullptr;
  };
  auto fileDialog = []() -> QDialog* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("QFileDialog") && w->isVisible()) return static_cast<QDialog*>(w);
    return nullptr;
  };
  auto click = [](QMessageBox* b, const QString& text) {
    for (QAbstractButton* button : b->buttons())
      if (button->text() == text) return button->click();
  };
  auto close = [this] { QTimer::singleShot(0, main, [this] { main->close(); }); };
  const QString question = "document was modified";
  KxTestSteps steps;
  steps.Then([] { return true; }, close)
      .Then([&] { return box(question); }, [&] { click(box(question), "&Yes"); })
      .Then([&] { return fileDialog(); }, [&] { fileDialog()->reject(); })
      .Then([&] { return !box(question) && !fileDialog(); },
            [&] {
              EXPECT_TRUE(main->isVisible()) << "the Save As was cancelled";
              basic->SetFile_ActName(root + "/gone/run.dat");
              close();
            })
      .Then([&] { return box(question); }, [&] { click(box(question), "&Yes"); })
      .Then([&] { return box("gone"); }, [&] { click(box("gone"), "OK"); })
      .Then([&] { return !box(question) && !box("gone"); },
            [&] {
              EXPECT_TRUE(main->isVisible()) << "the save failed";
              ASSERT_TRUE(QDir().mkpath(logFile));  // the log cannot be written
              close();
            })
      .Then([&] { return box(question); }, [&] { click(box(question), "&No"); })
      .Then([&] { return box("could not be written"); },
            [&] { click(box("could not be written"), "OK"); });
  steps.Start();
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  watchdog.start(20000);
  EXPECT_EQ(QApplication::exec(), 0) << "step " << steps.At();
  EXPECT_TRUE(steps.Done());
  EXPECT_FALSE(main->isVisible());
  EXPECT_TRUE(app->MainFormCloseGranted());
  EXPECT_FALSE(basic->KxAppIniFileStorage()->ReadString("FrmKxMain\\Skin").isEmpty())
      << "the settings saved on the granted close";
  EXPECT_EQ(Rows(), 1) << "nothing recorded was dropped on the refused closes";

  delete main;  // the fixture's, not the registry's, to destroy
  main = nullptr;
  app.reset();
  QApplication::setQuitOnLastWindowClosed(true);
  KxDialogs_Set(scripted);
}

TEST_F(MainWin, SettingsRestoredWhenFirstShown) {
  TKxAppIniFileStorage* ini = basic->KxAppIniFileStorage();
  ini->WriteString("FrmKxMain\\UseDT", TFrmKxMain::UseDT_ToText(KxDate_Encode(2024, 2, 29)));
  ini->WriteString("FrmKxMain\\cxCheckBoxDate_Use_Checked", "TRUE");
  ini->WriteString("FrmKxMain\\SkinIdx", "7");  // beyond the combo's items
  Open();
  EXPECT_TRUE(Find<QCheckBox>("cxCheckBoxDate_Use")->isChecked());
  EXPECT_EQ(Find<TKxDateEdit>("cxDateEditMeter")->Date(), KxDate_Encode(2024, 2, 29));
  EXPECT_EQ(link->DateMeter(), KxDate_Encode(2024, 2, 29));
  EXPECT_TRUE(logHas("Unknown SkinName"));
}

TEST_F(MainWin, ANegativeStoredSkinIndexKeepsTheSelectionAsFilled) {
  for (const char* stored : {"-9", "-2147483648"}) {
    TKxAppIniFileStorage* ini = basic->KxAppIniFileStorage();
    ini->WriteString("FrmKxMain\\Skin", "Classic");
    ini->WriteString("FrmKxMain\\SkinIdx", stored);
    KxSys_GlobalHelper->SysLog_Clear();
    Open();
    QComboBox* skins = Find<QComboBox>("dxBarComboSkins");
    ASSERT_GE(skins->count(), 2);
    EXPECT_EQ(skins->currentIndex(), 0) << stored;
    EXPECT_TRUE(logHas("Unknown SkinName")) << stored;
    // The close writes a skin the next start can find, not an empty name.
    EXPECT_TRUE(main->close());
    EXPECT_EQ(ini->ReadString("FrmKxMain\\Skin"), skins->itemText(0)) << stored;
    EXPECT_EQ(ini->ReadString("FrmKxMain\\SkinIdx"), "0") << stored;
    delete main;
    main = nullptr;
  }
}

TEST_F(MainWin, UnreadableUseDTLeavesTheEditEmpty) {
  TKxAppIniFileStorage* ini = basic->KxAppIniFileStorage();
  ini->WriteString("FrmKxMain\\UseDT", "32.13.x");
  ini->WriteString("FrmKxMain\\cxCheckBoxDate_Use_Checked", "TRUE");
  Open();
  EXPECT_TRUE(Find<TKxDateEdit>("cxDateEditMeter")->IsEmpty());
  EXPECT_EQ(link->DateMeter(), KxDate_Null);
  EXPECT_TRUE(logHas("After set new SkinName: Vantaro"));
}

TEST_F(MainWin, TabChangeSwitchesReportLinksAndTableOrder) {
  Open();
  QTabWidget* tabs = Tabs();
  TKxComponentPrinter* printer = printing->dxComponentPrinter1();
  tabs->setCurrentIndex(2);
  EXPECT_EQ(printer->CurrentLink(), printing->ReportLink(0));
  EXPECT_TRUE(printing->ReportLink(0)->Active);
  EXPECT_FALSE(printing->ReportLink(1)->Active);
  EXPECT_EQ(link->KdMemTable()->IndexName(), TDmKx_COM_Commander::KdMemTableIndex_DT_ASC);
  tabs->setCurrentIndex(1);
  EXPECT_EQ(printer->CurrentLink(), printing->ReportLink(1));
  EXPECT_TRUE(printing->ReportLink(1)->Active);
  EXPECT_FALSE(printing->ReportLink(0)->Active);
  EXPECT_EQ(link->KdMemTable()->IndexName(), TDmKx_COM_Commander::KdMemTableIndex_DT_DESC);
}

TEST_F(MainWin, HooksAssignedAndAllRemoved) {
  Open();
  EXPECT_TRUE(basic->OnModifiedChanged.Assigned());
  EXPECT_TRUE(basic->OnStyleChangedEvent.Assigned());
  EXPECT_TRUE(link->OnDataReceived.Assigned());
  EXPECT_TRUE(basic->OnCheckConnectionEvent.Assigned());
  EXPECT_TRUE(basic->OnFileNameChangedEvent.Assigned());
  EXPECT_TRUE(basic->OnSkinChangedEvent.Assigned());
  // The file name and the caption follow the module.
  basic->SetFile_ActName("/tmp/x/NewFile3.dat");
  EXPECT_EQ(Find<QLabel>("cxLabelFilename")->text(), "/tmp/x/NewFile3.dat");
  basic->SetIsModified(true);
  EXPECT_TRUE(main->windowTitle().startsWith("*"));
  bool connected = false;
  basic->OnCheckConnectionEvent(basic, connected);
  EXPECT_FALSE(connected);  // port closed
  basic->SetIsModified(false);
  delete main;
  main = nullptr;
  EXPECT_FALSE(basic->OnModifiedChanged.Assigned());
  EXPECT_FALSE(basic->OnStyleChangedEvent.Assigned());
  EXPECT_FALSE(link->OnDataReceived.Assigned());
  EXPECT_FALSE(basic->OnCheckConnectionEvent.Assigned());
  EXPECT_FALSE(basic->OnFileNameChangedEvent.Assigned());
  EXPECT_FALSE(basic->OnSkinChangedEvent.Assigned());
  // A reading after the window is gone reaches nobody and harms nothing.
  link->OnDataReceived(link, "01 AA", Reading("1"));
}

// The program's creation order through the application registry, and the link's wiring.
TEST_F(MainWin, ProgramWiringThroughTheRegistry) {
  // The fixture's modules stand aside; the registry creates its own.
  delete printing;
  printing = nullptr;
  DmDxPrinting = nullptr;
  delete link;
  link = nullptr;
  delete adapter;
  adapter = nullptr;
  ASSERT_EQ(KxLink_Basic(), nullptr);
  {
    TKxAppRegistry app;
    basic->setParent(nullptr);
    KxComponent_SetOwner(basic, &app);
    KxMain_CreateModulesAndWindows(app);
    ASSERT_NE(KxLink_Basic(), nullptr);
    ASSERT_NE(DmKx_COM_Commander, nullptr);
    EXPECT_EQ(app.MainForm(), FrmKxMain);
    EXPECT_TRUE(FrmKxMain->isVisible());
    // The docked chart and table are second instances.
    ASSERT_NE(FrmDxChart, nullptr);
    ASSERT_NE(FrmDxTable, nullptr);
    EXPECT_EQ(FrmDxChart->objectName(), "FrmDxChart_1");
    EXPECT_EQ(FrmDxTable->objectName(), "FrmDxTable_1");
    EXPECT_EQ(FrmVqr_Connect->parentWidget()->objectName(), "cxGroupBoxConnect");
    // The link's file events reach it through the basic module.
    EXPECT_TRUE(basic->OnFile_Save.Assigned());
    // Status messages reach panel 0.
    DmKx_COM_Commander->DoStatusBarNotify("COM3 checking ...", false);
    EXPECT_EQ(KxStatusBar_Panel(basic->StatusBar(), 0)->text(), "COM3 checking ...");
    // An export shows the export window, owned by the main window and kept.
    int shown = 0;
    auto closeExport = [&] {
      QTimer::singleShot(100, [&] {
        ASSERT_NE(FrmDxExport, nullptr);
        ++shown;
        FrmDxExport->reject();
      });
    };
    closeExport();
    bool saved = true;
    basic->File_ExportName = root + "/x.csv";
    DmKx_COM_Commander->EvFileExport(nullptr, root + "/x.csv", ".csv", saved);
    EXPECT_EQ(shown, 1);
    // Cancelled: no failure, and no file named as written.
    EXPECT_TRUE(saved);
    EXPECT_TRUE(basic->File_ExportName.isEmpty());
    ASSERT_NE(FrmDxExport, nullptr);
    EXPECT_EQ(FrmDxExport->parent(), FrmKxMain);
    QPointer<TFrmDxExport> first = FrmDxExport.data();
    closeExport();
    DmKx_COM_Commander->EvFileExport(nullptr, root + "/x.csv", ".csv", saved);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(FrmDxExport.data(), first.data());
    // Clearing the chart goes to the docked chart.
    DmKx_COM_Commander->OnClearChart(DmKx_COM_Commander);
    app.DestroyAll();
    EXPECT_EQ(DmKx_COM_Commander, nullptr);
    EXPECT_EQ(FrmKxMain, nullptr);
    EXPECT_EQ(FrmDxExport, nullptr);
    EXPECT_EQ(KxLink_Basic(), nullptr);
    basic = nullptr;  // destroyed with the registry's items
  }
}

// The chart window that start-up keeps hidden is never seen: a data file opened makes no points
// for it (a million readings' points would only take memory), while the docked chart has them.
TEST_F(MainWin, TheChartWindowKeptHiddenMakesNoPointsOfAnOpenedFile) {
  const QString file = root + "/readings.dat";
  for (int i = 0; i < 300; ++i) {
    TKxUniqueData d = Reading(QString::number(1 + i % 50));
    d.dtTime = KxTime_Encode(14, i / 60, i % 60, 0);
    link->AddData(d);
  }
  link->KdMemTable()->SaveToFile(file, sfBinary);
  // The fixture's modules stand aside; the registry creates its own.
  delete printing;
  printing = nullptr;
  DmDxPrinting = nullptr;
  delete link;
  link = nullptr;
  delete adapter;
  adapter = nullptr;
  TKxAppRegistry app;
  basic->setParent(nullptr);
  KxComponent_SetOwner(basic, &app);
  KxMain_CreateModulesAndWindows(app);
  TFrmDxChart* hidden = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "FrmDxChart") hidden = qobject_cast<TFrmDxChart*>(w);
  ASSERT_NE(hidden, nullptr);
  ASSERT_NE(hidden, FrmDxChart);
  dialogs.Answer(mrNo, "was modified").ChooseFile(file);  // the readings recorded for the file
  basic->FileOpen1()->trigger();
  KxTest_Process(50);
  ASSERT_EQ(DmKx_COM_Commander->KdMemTable()->RecordCount(), 300);
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_EQ(hidden->DBChart()->BuildCount(), 0);
  EXPECT_EQ(FrmDxChart->DBChart()->SeriesData(0).Count(), 300u);
  app.DestroyAll();
  basic = nullptr;  // destroyed with the registry's items
}

// Whole runs of the program as the registry creates it, with the settings a user set for the
// main window and the line chart: they are in force from the start whether or not the views' tabs
// are ever shown, every window writes back what it read (the two hidden windows too), and a second
// run changes nothing in the file. The main window logs its restore as listed for it.
TEST_F(MainWin, EveryWindowKeepsItsSettingsWithAndWithoutItsTabShown) {
  delete printing;
  printing = nullptr;
  DmDxPrinting = nullptr;
  delete link;
  link = nullptr;
  delete adapter;
  adapter = nullptr;
  delete basic;
  basic = nullptr;
  const QString dtInt = QString::number(150.0 / 86400.0, 'g', QLocale::FloatingPointShortest);
  const QByteArray user =
      ("[FrmKxMain]\nLeft=30\nTop=40\nWidth=1100\nHeight=760\nWindowState=0\n"
       "cxCheckBoxDate_Use_Checked=TRUE\nSkin=Vantaro\nSkinIdx=0\nUseDT=" +
       TFrmKxMain::UseDT_ToText(KxDate_Encode(2024, 2, 29)) +
       "\n\n[FrmDxChart_1]\ncxSpinEditAverage_Value=7\ncxCheckBoxSeries1_Checked=TRUE\n"
       "cxCheckBoxSeries2_Checked=FALSE\ncxCheckBoxSeries3_Checked=TRUE\nDtInt=" +
       dtInt + "\n")
          .toUtf8();
  const QStringList restoreLog{"Before LoadDockLayout",
                               "After set new SkinName: Vantaro",
                               "Before KxForm_CreateDocked",
                               "Before Setup Channels",
                               "After  KxForm_CreateDocked",
                               "Before KxSkins_ComboBox_ToSkin",
                               "After  KxSkins_ComboBox_ToSkin",
                               "In FormShow",
                               "Before KxBase_Flash",
                               "After  KxBase_Flash"};
  for (const bool showTabs : {false, true}) {
    SCOPED_TRACE(showTabs ? "every tab shown" : "no tab shown");
    ASSERT_TRUE(KxTest_WriteFile(userIni(), user));
    QByteArray firstRun;
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      KxSys_GlobalHelper->SysLog_Clear();
      {
        TKxAppRegistry app;
        app.Create(&basic);
        KxMain_CreateModulesAndWindows(app);
        TKxDBChart* chart = FrmDxChart->DBChart();
        EXPECT_TRUE(chart->SeriesActive(3));
        EXPECT_EQ(chart->SeriesTitle(3), "Average 7");
        EXPECT_FALSE(chart->SeriesActive(1));
        EXPECT_EQ(FrmDxChart->findChild<QTimeEdit*>("cxTimeEditInterval")->time(), QTime(0, 2, 30));
        EXPECT_TRUE(FrmKxMain->findChild<QCheckBox*>("cxCheckBoxDate_Use")->isChecked());
        EXPECT_EQ(FrmKxMain->size(), QSize(1100, 760));

        QStringList mainLines, log;
        for (const QString& line : KxSys_GlobalHelper->SysLog_Get()) log << line.mid(15);
        for (const QString& line : log.mid(log.indexOf("FrmKxMain After  KxBase_FormCreate") + 1))
          if (line.startsWith("FrmKxMain ")) mainLines << line.mid(10);
        EXPECT_EQ(mainLines, restoreLog);
        EXPECT_EQ(log.count("FrmDxTable In Create"), 1) << log.join('\n').toStdString();
        EXPECT_EQ(log.count("FrmDxTable_1 In Create"), 1);
        EXPECT_EQ(log.count("FrmDxTable_1 In RestorePlacement"), 1);

        if (showTabs) {
          auto* tabs = FrmKxMain->findChild<QTabWidget*>("dxLayoutControl1GroupMain");
          for (int i = tabs->count() - 1; i >= 0; --i) {
            tabs->setCurrentIndex(i);
            KxTest_Process(20);
          }
        }
        EXPECT_TRUE(FrmKxMain->close());  // the Exit action
        app.DestroyAll();
        basic = nullptr;
      }
      const QByteArray written = KxTest_ReadFile(userIni());
      if (run == 1) {
        firstRun = written;
        for (const QByteArray& line : user.split('\n'))
          EXPECT_TRUE(written.contains(line + "\n")) << line.toStdString() << "\n"
                                                     << written.toStdString();
        EXPECT_TRUE(written.contains("[FrmDxChart]\n")) << written.toStdString();
        EXPECT_TRUE(written.contains("[FrmDxTable]\n"));
      } else {
        EXPECT_EQ(written, firstRun);
      }
    }
  }
}

}  // namespace

// On small and scaled screens the data table fits its tab: the grid may scroll sideways inside
// it, but its row scroll bar lies in the tab and in view there.
TEST_F(MainWin, TheDataTableFitsItsTabOnSmallAndScaledScreens) {
  const struct {
    const char* Name;
    QRect Area;
  } cases[] = {
      {"1024x768", QRect(0, 0, 1024, 768)},
      {"1024x600", QRect(0, 0, 1024, 600)},
      {"1280x1024 at scale factor 2", QRect(0, 0, 640, 512)},
      {"1280x800 at scale factor 2", QRect(0, 0, 640, 400)},
      {"1024x768 at scale factor 2", QRect(0, 0, 512, 384)},
  };
  const auto global = [](const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  };
  // More rows than the grid shows, so that it has its row scroll bar.
  for (int i = 0; i < 60; ++i) link->AddData(Reading(QString::number(i)));
  basic->SetIsModified(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    KxScreen_SetAreaProvider([&c] { return QList<QRect>{c.Area}; });
    Open();
    Tabs()->setCurrentIndex(1);
    KxTest_Process(50);
    const QWidget* page = Tabs()->currentWidget();
    auto* table = Find<QWidget>("cxGridTableDBTableView2");
    auto* bar = Find<QWidget>("RowScrollBar");
    ASSERT_NE(table, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(global(page).contains(global(bar)));
    // Not scrolled out of the tab either.
    if (auto* scroll = Find<QScrollArea>("cxScrollBoxDataTable")) {
      EXPECT_TRUE(global(scroll->viewport()).contains(global(bar)));
    }
    main->grab().save(ScreenshotDir() +
                      QString("/main_table_on_%1x%2.png").arg(c.Area.width()).arg(c.Area.height()));
    EXPECT_TRUE(main->close());
    delete main;
    main = nullptr;
  }
  KxScreen_SetAreaProvider(nullptr);
}

// Small and scaled screens, their usable areas injected: the window, Record, the date override,
// the view tabs and the status bar lie inside the screen and in view, on every tab. A stored
// placement larger than the screen is fitted, and stays in the settings unless the user resizes.
TEST_F(MainWin, SmallAndScaledScreensShowTheWholeWindowAndKeepTheStoredPlacement) {
  struct Case {
    const char* Name;
    QList<QRect> Areas;  // the primary screen's first
    QRect Stored;        // Left, Top, Width, Height in the settings
    QRect Area;          // the one the window shows on
    QSize UserSize;      // the user resizes the window to it; empty: untouched
  } cases[] = {
      {"1024x768",
       {QRect(0, 0, 1024, 768)},
       QRect(100, 50, 1200, 900),
       QRect(0, 0, 1024, 768),
       QSize()},
      {"1280x1024 at scale factor 2",
       {QRect(0, 0, 640, 512)},
       QRect(0, 0, 1038, 702),
       QRect(0, 0, 640, 512),
       QSize()},
      {"a small second screen",
       {QRect(0, 0, 1920, 1080), QRect(1920, 0, 640, 512)},
       QRect(2200, 300, 1100, 800),
       QRect(1920, 0, 640, 512),
       QSize()},
      {"resized by the user",
       {QRect(0, 0, 1024, 768)},
       QRect(100, 50, 1200, 900),
       QRect(0, 0, 1024, 768),
       QSize(990, 730)},
  };
  TKxAppIniFileStorage* ini = basic->KxAppIniFileStorage();
  const auto stored = [ini] {
    return QRect(ini->ReadInteger("FrmKxMain\\Left", 0), ini->ReadInteger("FrmKxMain\\Top", 0),
                 ini->ReadInteger("FrmKxMain\\Width", 0), ini->ReadInteger("FrmKxMain\\Height", 0));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    KxScreen_SetAreaProvider([&c] { return c.Areas; });
    ini->WriteInteger("FrmKxMain\\Left", c.Stored.x());
    ini->WriteInteger("FrmKxMain\\Top", c.Stored.y());
    ini->WriteInteger("FrmKxMain\\Width", c.Stored.width());
    ini->WriteInteger("FrmKxMain\\Height", c.Stored.height());
    ini->WriteInteger("FrmKxMain\\WindowState", 0);
    Open();
    const QSize shown = main->size();
    for (int tab : {1, 2, 0}) {
      Tabs()->setCurrentIndex(tab);
      KxTest_Process(50);
      EXPECT_TRUE(c.Area.contains(main->frameGeometry())) << tab;
      EXPECT_EQ(main->size(), shown) << "no tab makes the window grow";
      for (const char* name :
           {"cxButtonRecordData", "dxStatusBar", "cxDateEditMeter", "dxLayoutControl1GroupMain"}) {
        auto* w = Find<QWidget>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(w->isVisible()) << name;
        EXPECT_TRUE(c.Area.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()))) << name;
        // Not cut off by a scrolled area either.
        EXPECT_EQ(w->visibleRegion().boundingRect(), w->rect()) << name;
      }
      main->grab().save(
          ScreenshotDir() +
          QString("/main_on_%1x%2_tab%3.png").arg(c.Area.width()).arg(c.Area.height()).arg(tab));
    }
    if (!c.UserSize.isEmpty()) {
      main->resize(c.UserSize);
      KxTest_Process(50);
    }
    EXPECT_TRUE(main->close());
    EXPECT_EQ(stored(), c.UserSize.isEmpty() ? c.Stored : QRect(c.Stored.topLeft(), c.UserSize));
    delete main;
    main = nullptr;
  }
  KxScreen_SetAreaProvider(nullptr);
}
