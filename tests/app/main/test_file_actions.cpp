// The file actions as the user meets them in the main window, with the real modules and views:
// after a cancelled or failed step the file name, the caption, the table, the chart and the
// status bar tell what really happened, and a file with dates no calendar has still loads.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <limits>
#include <memory>

#include "KdCompClient.h"
#include "KxProgramFixture.h"
#include "KxSys_Helper.h"
#include "KxTestSupport.h"
#include "UDxChart.h"
#include "UDxExport.h"
#include "UDxTable.h"

namespace {

class FileActions : public KxRecordingProgramFixture {
 protected:
  void SetUp() override {
    KxRecordingProgramFixture::SetUp();
    docs = root + "/Documents/Vantaro/ZpxReader/";
  }
  QString Status() const { return KxStatusBar_Panel(basic->StatusBar(), 0)->text(); }
  // What "Filename:" shows.
  QString Shown() const { return main->findChild<QLabel*>("cxLabelFilename")->text(); }
  // The points of the chart's air series once it has caught up.
  size_t ChartPoints() const {
    KxTest_Process(20);
    return FrmDxChart->DBChart()->SeriesData(0).Count();
  }
  // Saves the recording through the Save-As dialog.
  void SaveAs(const QString& file) {
    dialogs.ChooseFile(file);
    basic->FileSaveAs1()->trigger();
    ASSERT_EQ(Status(), "File \"" + QFileInfo(file).fileName() + "\" saved");
  }
  bool LogHas(const QString& part) const {
    for (const QString& l : KxSys_GlobalHelper->SysLog_Get())
      if (l.contains(part)) return true;
    return false;
  }
  // Runs the export action with the export window driven by `inWindow` once it shows.
  void Export(const std::function<void(TFrmDxExport*)>& inWindow) {
    QTimer::singleShot(0, [inWindow] {
      ASSERT_NE(FrmDxExport, nullptr);
      FrmDxExport->SettleDelayMs = 0;
      inWindow(FrmDxExport);
      if (FrmDxExport->isVisible()) FrmDxExport->reject();
    });
    basic->FileExport1()->trigger();
  }
  static void ClickExport(TFrmDxExport* w) {
    w->findChild<QPushButton*>("cxButtonExport")->click();
  }

  QString docs;
};

// Exit, Yes, and the Save-As dialog cancelled: the program stays open and the proposal names
// the recording. New then saves the recording under that name (Yes) and ends with a new, empty
// file of its own; the recording is not loaded back as the "created" file.
TEST_F(FileActions, NewAfterACancelledSaveAsEndsWithAnEmptyFileOfItsOwn) {
  Record(5);
  dialogs.Answer(mrYes, "was modified").ChooseFile(QString());
  EXPECT_FALSE(main->close());
  EXPECT_EQ(Status(), "File \"NewFile1.dat\" not saved, aborted by user");
  EXPECT_TRUE(Starred());

  dialogs.Answer(mrYes, "The actual document \"NewFile1.dat\" was modified");
  basic->ActionFileNew()->trigger();
  EXPECT_EQ(Status(), "File \"NewFile2.dat\" created");
  EXPECT_EQ(Shown(), docs + "NewFile2.dat");
  EXPECT_EQ(Values(), QList<int>{});
  EXPECT_EQ(ChartPoints(), 0u);
  EXPECT_FALSE(Starred());
  EXPECT_TRUE(QFile::exists(docs + "NewFile2.dat"));

  // The recording is in the file the proposal named.
  dialogs.ChooseFile(docs + "NewFile1.dat");
  basic->FileOpen1()->trigger();
  EXPECT_EQ(Values(), Range(1, 5));
  EXPECT_EQ(dialogs.Pending(), 0);
}

// Save As into a folder that does not exist: the error box names the target, and afterwards the
// window shows the document that is really loaded (its name, its "*", its rows) and the status
// bar names the save that failed. First with the unnamed recording, then with a named document.
TEST_F(FileActions, ASaveAsThatFailsKeepsTheDocumentAndSaysWhatFailed) {
  const QString target = root + "/missing/x.dat";
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named document" : "unnamed recording");
    if (named) SaveAs(docs + "a.dat");
    Record(2);
    const QList<int> rows = Values();
    dialogs.ChooseFile(target).Answer(mrOk, "\"" + target + "\"");
    basic->FileSaveAs1()->trigger();
    EXPECT_EQ(dialogs.Pending(), 0);
    EXPECT_EQ(Shown(), named ? docs + "a.dat" : QString());
    EXPECT_EQ(basic->File_ActName(), named ? docs + "a.dat" : QString());
    EXPECT_TRUE(Starred());
    EXPECT_EQ(Values(), rows);
    EXPECT_EQ(Status(), "File \"x.dat\" NOT saved, please check drive");
    EXPECT_FALSE(QFile::exists(target));
  }
  // Closing saves the document to its own file.
  dialogs.Answer(mrYes, "The actual \"a.dat\" document was modified");
  bool canClose = true;
  basic->EvFormCloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_EQ(Status(), "File \"a.dat\" saved");
  EXPECT_FALSE(Starred());
}

// New where its file cannot be made (here a name longer than the file system takes): the error
// box says why, and the loaded document stays with its rows, chart, name and "*".
TEST_F(FileActions, ANewThatCannotCreateItsFileKeepsTheLoadedDocument) {
  Record(3);
  SaveAs(docs + "a.dat");
  Record(1);
  basic->TemplateNewFile_Name = QString(300, 'N');
  const QString file = QString(300, 'N') + "1.dat";
  dialogs.Answer(mrNo, "before creating new file").Answer(mrOk, file);
  basic->ActionFileNew()->trigger();
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_EQ(Shown(), docs + "a.dat");
  EXPECT_EQ(Values(), Range(1, 4));
  EXPECT_EQ(ChartPoints(), 4u);
  EXPECT_TRUE(Starred());
  EXPECT_TRUE(basic->IsFileLoaded());
  EXPECT_EQ(Status(), "File \"" + file + "\" NOT created, please check drive");
  // The next New, with a name that fits, works in the same folder.
  basic->TemplateNewFile_Name = "NewFile";
  dialogs.Answer(mrNo, "before creating new file");
  basic->ActionFileNew()->trigger();
  EXPECT_EQ(Shown(), docs + "NewFile1.dat");
  EXPECT_EQ(Status(), "File \"NewFile1.dat\" created");
  EXPECT_EQ(Values(), QList<int>{});
}

// A damaged or foreign file: the error box and the log name the file beside the storage's
// error, and the document loaded before stays (it was offered for saving and declined).
TEST_F(FileActions, OpeningADamagedOrForeignFileKeepsTheDocumentAndNamesTheFile) {
  Record(3);
  SaveAs(docs + "a.dat");
  const QByteArray good = KxTest_ReadFile(docs + "a.dat");
  ASSERT_TRUE(KxTest_WriteFile(root + "/in/foreign.dat", "just some text\r\n"));
  ASSERT_TRUE(KxTest_WriteFile(root + "/in/cut.dat", good.left(good.size() / 2)));
  ASSERT_TRUE(KxTest_WriteFile(root + "/in/broken.xml", "<?xml version=\"1.0\"?><Manager><Tab"));
  Record(1);
  const struct {
    const char* name;
    QString error;  // the storage's part of the box
  } cases[] = {{"foreign.dat", "[KxData][Std]-710. Invalid binary storage"},
               {"cut.dat", "[KxData]"},
               {"broken.xml", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = root + "/in/" + c.name;
    dialogs.ChooseFile(file)
        .Answer(mrNo, "The actual \"a.dat\" document was modified")
        .Answer(mrOk, "Cannot load file \"" + file + "\". " + c.error);
    basic->FileOpen1()->trigger();
    ASSERT_EQ(dialogs.Pending(), 0);
    const QString box = dialogs.Messages().last().Text;
    EXPECT_TRUE(LogHas(box)) << box.toStdString();
    EXPECT_EQ(Shown(), docs + "a.dat");
    EXPECT_EQ(basic->File_ActName(), docs + "a.dat");
    EXPECT_EQ(Values(), Range(1, 4));
    EXPECT_EQ(ChartPoints(), 4u) << "the chart shows the kept rows again";
    EXPECT_TRUE(Starred());
    EXPECT_EQ(Status(), "File \"" + QString(c.name) + "\" NOT loaded, please check the file");
  }
  // Saving then saves the kept rows to the document's own file.
  basic->FileSaveAs1Accept();
  EXPECT_EQ(Status(), "File \"a.dat\" saved");
  dialogs.ChooseFile(docs + "a.dat");
  basic->FileOpen1()->trigger();
  EXPECT_EQ(Values(), Range(1, 4));
}

// The export's status message names the file the user chose in the export window: the one not
// overwritten, or the one whose write failed, not the proposed name.
TEST_F(FileActions, ExportStatusNamesTheFileTheUserChose) {
  Record(2);
  SaveAs(docs + "rec.dat");
  ASSERT_TRUE(KxTest_WriteFile(docs + "rec.txt", "kept"));
  dialogs.Answer(mrNo, docs + "rec.txt");
  Export([](TFrmDxExport* w) {
    w->findChild<QComboBox*>("cxComboBoxExt")->setCurrentIndex(1);  // ".txt"
    ClickExport(w);
  });
  EXPECT_EQ(Status(), "File \"rec.txt\" not exported, aborted by user");
  EXPECT_EQ(KxTest_ReadFile(docs + "rec.txt"), "kept");

  // A folder that does not exist: the write fails, the window stays for another try, and is
  // cancelled.
  dialogs.Answer(mrOk, "rec.txt");
  Export([this](TFrmDxExport* w) {
    w->findChild<QLineEdit*>("cxTextEditFilePath")->setText(root + "/missing/");
    ClickExport(w);
    EXPECT_TRUE(w->isVisible());
  });
  EXPECT_EQ(Status(), "File \"rec.txt\" NOT exported, please check drive");

  // Written: the file written.
  dialogs.Answer(mrYes, docs + "rec.txt");
  Export([](TFrmDxExport* w) { ClickExport(w); });
  EXPECT_EQ(Status(), "File \"rec.txt\" exported");
  EXPECT_TRUE(KxTest_ReadFile(docs + "rec.txt").startsWith("\"Date Time\""));
  EXPECT_EQ(dialogs.Pending(), 0);
}

// A data file written elsewhere may hold dates no calendar has (NaN, 1e300 days): they load as
// no date, and every later path agrees: the grid shows an empty cell, the chart leaves the row
// out, the data file saves, and both exports write the rows with an empty date.
TEST_F(FileActions, ImpossibleStoredDatesAreNoDatesOnEveryPath) {
  const QString odd = root + "/in/odd.dat";
  {
    // The recorded table's stored columns, the dates written below the data set.
    TKdMemTable t;
    t.AddField("RecId", ftAutoInc);
    t.AddField("DT", ftDateTime);
    t.AddField("Y", ftFloat);
    t.AddField("ModeS", ftInteger);
    t.AddField("iUnit", ftInteger);
    t.AddField("Tamb", ftFloat);
    t.AddField("RH", ftFloat);
    t.AddField("ModeT", ftInteger);
    t.CreateDataSet();
    const double dates[] = {KxDate_Encode(2026, 12, 9) + 0.5, 1e300,
                            std::numeric_limits<double>::quiet_NaN(),
                            KxDate_Encode(2026, 12, 9) + 0.75};
    for (int i = 0; i < 4; ++i) {
      t.Append();
      t.FieldByName("DT")->SetAsDateTime(KxDate_Encode(2026, 12, 9));
      t.FieldByName("Y")->SetAsFloat(i + 1);
      t.FieldByName("ModeS")->SetAsInteger(1);
      t.FieldByName("iUnit")->SetAsInteger(1);
      t.Post();
    }
    t.MergeChangeLog();
    TKdDsTable* table = t.Table();
    const int dt = table->Columns()->ColumnByName("DT")->Index();
    for (int r = 0; r < 4; ++r)
      for (const TKdDsRowVersion v : {rvOriginal, rvCurrent})
        if (table->Row(r)->HasVersion(v)) table->Row(r)->SetValue(dt, dates[r], v);
    ASSERT_TRUE(QDir().mkpath(root + "/in"));
    t.SaveToFile(odd, sfBinary);
  }
  dialogs.ChooseFile(odd);
  basic->FileOpen1()->trigger();
  ASSERT_EQ(Status(), "File \"odd.dat\" loaded");
  TKdMemTable* t = link->KdMemTable();
  ASSERT_EQ(t->RecordCount(), 4);
  QTableView* grid = FrmDxTable->findChild<QTableView*>("cxGridTableDBTableView2");
  const int dtColumn = t->FieldByName("DT")->Index(), yColumn = t->FieldByName("Y")->Index();
  QStringList cells;
  for (int r = 0; r < 4; ++r)
    if (grid->model()->index(r, dtColumn).data().toString().isEmpty())
      cells << grid->model()->index(r, yColumn).data().toString();
  cells.sort();
  EXPECT_EQ(cells, QStringList({"2", "3"})) << "the two rows without a date";
  EXPECT_EQ(ChartPoints(), 2u);

  SaveAs(root + "/in/again.dat");
  dialogs.ChooseFile(root + "/in/again.dat");
  basic->FileOpen1()->trigger();
  EXPECT_EQ(t->RecordCount(), 4);
  int undated = 0;
  for (t->First(); !t->Eof(); t->Next()) undated += t->FieldByName("DT")->IsNull();
  EXPECT_EQ(undated, 2);

  Export([](TFrmDxExport* w) { ClickExport(w); });
  EXPECT_EQ(Status(), "File \"again.csv\" exported");
  const QStringList lines =
      QString::fromUtf8(KxTest_ReadFile(root + "/in/again.csv")).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines.filter(QRegularExpression("^\"\";[23];")).size(), 2)
      << lines.join('\n').toStdString();

  Export([](TFrmDxExport* w) {
    w->findChild<QComboBox*>("cxComboBoxFormat")->setCurrentIndex(1);  // XML
    ClickExport(w);
  });
  EXPECT_EQ(Status(), "File \"again.xml\" exported");
  const QString xml = QString::fromUtf8(KxTest_ReadFile(root + "/in/again.xml"));
  EXPECT_EQ(xml.count("<Row "), 4);
  EXPECT_EQ(xml.count(" DT=\""), 2);
  EXPECT_EQ(dialogs.Pending(), 0);
}

}  // namespace
