// The data table in the main window: its Tab order follows the tab bar into the table and on out
// of it, Ctrl+Tab changes the tab from the grid, and "Clear table" empties the recording with the
// chart, the change log and the document's flags as the program wires them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "KdCompDataSet.h"
#include "KxProgramFixture.h"
#include "UDxChart.h"

namespace {

class MainTable : public KxRecordingProgramFixture {
 protected:
  void SetUp() override {
    KxRecordingProgramFixture::SetUp();
    QApplication::setActiveWindow(main);
    ASSERT_TRUE(KxTest_WaitFor([&] { return main->isActiveWindow(); }, 5000));
  }
  QTabWidget* Tabs() const {
    return main->findChild<QTabWidget*>(QStringLiteral("dxLayoutControl1GroupMain"));
  }
  template <class T>
  T* InTable(const QString& name) const {
    return FrmDxTable->findChild<T*>(name);
  }
  QTableView* Grid() const { return InTable<QTableView>("cxGridTableDBTableView2"); }
  static QString Focused() {
    const QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("(none)");
  }
  // Tab or Shift+Tab to the widget that has the focus; the name of the one that has it after.
  static QString Press(bool forward) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                    forward ? Qt::NoModifier : Qt::ShiftModifier);
    return Focused();
  }
};

// With the table's tab chosen, Tab from the tab bar goes into the table as it is drawn and on out
// of it; Shift+Tab comes back the same way.
TEST_F(MainTable, TabGoesFromTheTabBarThroughTheTableAndOut) {
  Record(5);
  link->SetIsRecording(false);
  Tabs()->setCurrentIndex(1);
  // The navigator offers its editing buttons once it has seen recording off.
  ASSERT_TRUE(
      KxTest_WaitFor([&] { return InTable<QToolButton>("NavigatorEdit")->isEnabled(); }, 5000));
  QTabBar* bar = Tabs()->tabBar();
  bar->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(bar->hasFocus());
  QStringList expected{"cxButtonClear", "cxButton1"};
  for (const char* f : {"RecId", "DT", "Y", "UUnit", "UMode", "Tamb", "UTamb", "RH"})
    expected << QStringLiteral("cxGridTableDBTableView2FilterRow") + QLatin1String(f);
  expected << "cxGridTableDBTableView2";
  for (const char* b :
       {"First", "PriorPage", "Prior", "Next", "NextPage", "Last", "Insert", "Delete", "Edit"})
    expected << QStringLiteral("Navigator") + QLatin1String(b);
  QStringList seen;
  for (int i = 0; i < expected.size(); ++i) seen << Press(true);
  EXPECT_EQ(seen, expected);
  // On out of the table: to the window's other parts.
  Press(true);
  EXPECT_FALSE(FrmDxTable->isAncestorOf(QApplication::focusWidget())) << Focused().toStdString();
  Press(false);
  seen.clear();
  for (int i = 0; i < expected.size(); ++i) {
    seen.prepend(Focused());
    Press(false);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(QApplication::focusWidget(), bar);
}

// Ctrl+Tab in the grid changes the main window's tab, as anywhere in the tabs, and Ctrl+Shift+Tab
// goes back; in the grid, F6 and Escape leave the focus and the current record where they are.
TEST_F(MainTable, CtrlTabInTheGridChangesTheTab) {
  Record(5);
  Tabs()->setCurrentIndex(1);
  KxTest_Process(50);
  QTableView* grid = Grid();
  grid->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(grid->hasFocus());
  const QModelIndex current = grid->currentIndex();
  for (const Qt::Key key : {Qt::Key_F6, Qt::Key_Escape}) {
    QTest::keyClick(grid, key);
    EXPECT_TRUE(grid->hasFocus()) << key;
    EXPECT_EQ(grid->currentIndex(), current) << key;
    EXPECT_EQ(Tabs()->currentIndex(), 1) << key;
  }
  QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(Tabs()->currentIndex(), 2);
  EXPECT_FALSE(grid->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                  Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Tabs()->currentIndex(), 1);
}

// "Clear table", clicked in the main window and answered Yes: the recording's rows are gone with
// the change log merged, the chart's series are empty, the document is no longer a loaded file
// (nothing to print) and is modified; the button is disabled until a reading is recorded.
// Answered No, nothing changes.
TEST_F(MainTable, ClearTableEmptiesTheRecordingTheChartAndTheFlags) {
  Record(12);
  link->SetIsRecording(false);
  Tabs()->setCurrentIndex(1);
  KxTest_Process(50);
  auto* clear = InTable<QPushButton>("cxButtonClear");
  ASSERT_TRUE(clear->isVisible());
  ASSERT_TRUE(clear->isEnabled());
  TKdMemTable* table = link->KdMemTable();
  const TKxDBChart* chart = FrmDxChart->DBChart();
  ASSERT_EQ(chart->SeriesData(0).Count(), 12u);
  basic->SetIsModified(false);
  ASSERT_TRUE(basic->IsFileLoaded());

  dialogs.Answer(mrNo, "Do you really want to clear the complete table data ?");
  QTest::mouseClick(clear, Qt::LeftButton);
  KxTest_Process(50);
  EXPECT_EQ(table->RecordCount(), 12);
  EXPECT_EQ(chart->SeriesData(0).Count(), 12u);
  EXPECT_TRUE(basic->IsFileLoaded());
  EXPECT_FALSE(basic->IsModified());

  dialogs.Answer(mrYes, "Do you really want to clear the complete table data ?");
  QTest::mouseClick(clear, Qt::LeftButton);
  KxTest_Process(50);
  EXPECT_EQ(dialogs.Messages().size(), qsizetype(2));
  EXPECT_EQ(dialogs.Messages().at(1).Type, TMsgDlgType::mtWarning);
  EXPECT_EQ(dialogs.Messages().at(1).Buttons, mbYesNo);
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_EQ(table->Table()->RowCount(), 0);
  EXPECT_EQ(table->ChangeCount(), 0);
  EXPECT_TRUE(table->Active());
  for (int s = 0; s < TKxDBChart::SeriesCount; ++s) EXPECT_EQ(chart->SeriesData(s).Count(), 0u);
  EXPECT_FALSE(basic->IsFileLoaded());
  EXPECT_FALSE(basic->ActionPrintPreview()->isEnabled());
  EXPECT_TRUE(basic->IsModified());
  EXPECT_FALSE(clear->isEnabled());

  // Recording goes on into the emptied table, and the button can be used again.
  link->SetIsRecording(true);
  Record(2);
  EXPECT_EQ(table->RecordCount(), 2);
  EXPECT_TRUE(clear->isEnabled());
}

}  // namespace
