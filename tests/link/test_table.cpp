// The recorded-data table: its fields, calculated texts and indexes, the readings it records,
// and the basic data module's file events against real files.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <stdexcept>

#include "KdDataSetModel.h"
#include "KxScriptedDialogs.h"
#include "KxTestSupport.h"
#include "LinkBasicFake.h"
#include "UDmKx_COM_Commander.h"

namespace {

// Builds one reading that AddData records: connected and valid, with fixed humidity 45.5 and
// temperature 21.3. Date and time are passed apart, and the tests expect the row's DT to be their
// sum. The default mode 1 gives the "Speed" text the later tests check.
TKxUniqueData Reading(TDateTime date, TDateTime time, double val = 1.5, int mode = 1, int unit = 1,
                      int tambMode = 0) {
  TKxUniqueData d;
  d.bConnected = true;
  d.bValid = true;
  d.dtDate = date;
  d.dtTime = time;
  d.dVal = val;
  d.iMode = mode;
  d.iUnit = unit;
  d.dRH = 45.5;
  d.dTamb = 21.3;
  d.iTambMode = tambMode;
  return d;
}

// Each test gets a fresh temporary folder, a KxTestBasic that receives the ini name and the file
// handlers the link binds, and a new link whose table is kept in table. The updates field counts
// OnUpdateDataSet calls that arrive while AllowUpdateDS is true, so a test can tell whether a load
// asked the chart to redraw.
struct TableFixture : ::testing::Test {
  QTemporaryDir dir;
  KxTestBasic basic;
  std::unique_ptr<TDmKx_COM_Commander> link;
  TKdMemTable* table = nullptr;
  int updates = 0;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The ini name is set before the link is made. The layout test expects the table's file name
    // ZpxReader.dat in this same folder.
    basic.iniFileName = dir.filePath(QStringLiteral("ZpxReader.ini"));
    link = std::make_unique<TDmKx_COM_Commander>();
    table = link->KdMemTable();
    // The handler is installed after construction, so any update sent while the link is being
    // built is not counted.
    link->OnUpdateDataSet = [this](QObject* Sender) {
      EXPECT_EQ(Sender, link.get());
      // The chart redraws only while updates are allowed.
      if (link->AllowUpdateDS()) ++updates;
    };
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  // text and value read the current record. Their result depends on where the last AddData,
  // navigation or load left the cursor.
  QString text(const char* field) const {
    return table->FieldByName(QString::fromLatin1(field))->AsString();
  }
  double value(const char* field) const {
    return table->FieldByName(QString::fromLatin1(field))->AsFloat();
  }
  // load and save call the handlers the link bound into basic, with no sender. save starts bSaved
  // as true, so false means the handler cleared it.
  void load(QString name) { basic.handlers.OnFile_Load(nullptr, name); }
  bool save(const QString& name) {
    bool bSaved = true;
    basic.handlers.OnFile_Save(nullptr, name, bSaved);
    return bSaved;
  }
};

// 64 bytes are enough to check for an "<?xml" header or to compare a file's start.
QByteArray KxTest_ReadFileStart(const QString& path) { return KxTest_ReadFile(path).left(64); }

// A TDateTime day is 1.0, so the tests step by n/86400.0 for n seconds. For example, 60/86400.0 is
// one minute, and adding 1 moves a reading a whole day later.
const TDateTime kMarch3 = KxDateTime_FromQDate(QDate(2024, 3, 3));
const TDateTime k140509 = KxTime_Encode(14, 5, 9, 0);

}  // namespace

// Checks the table the link creates: field order, labels, types, sizes and alignment, the two DT
// indexes with the ascending one active, an open empty table, one handler bind, and the global
// DmKx_COM_Commander.
TEST_F(TableFixture, FieldsLabelsIndexesAndTheFileNameOfTheLayout) {
  QStringList names, labels;
  // Names and labels are collected by field position, so the expected lists also fix the field
  // order.
  for (int i = 0; i < table->FieldCount(); ++i) {
    names << table->Field(i)->FieldName();
    labels << table->Field(i)->DisplayLabel();
  }
  EXPECT_EQ(names, (QStringList{"RecId", "DT", "Y", "ModeS", "UMode", "iUnit", "UUnit", "Tamb",
                                "RH", "ModeT", "UTamb"}));
  EXPECT_EQ(labels, (QStringList{"RecId", "Date Time", "Wind", "ModeS", "Mode", "iUnit", "Unit",
                                 "Temp", "RH", "ModeT", "Mode T"}));
  EXPECT_EQ(table->FieldByName("RecId")->DataType(), ftAutoInc);
  EXPECT_EQ(table->FieldByName("DT")->DataType(), ftDateTime);
  EXPECT_TRUE(table->FieldByName("UUnit")->Calculated());
  EXPECT_EQ(table->FieldByName("UTamb")->Size(), 4);
  EXPECT_EQ(table->FieldByName("Y")->Alignment(), Qt::AlignHCenter);
  ASSERT_EQ(table->IndexDefCount(), 2);
  EXPECT_EQ(table->IndexDef(0).Name, TDmKx_COM_Commander::KdMemTableIndex_DT_ASC);
  EXPECT_EQ(table->IndexDef(1).Name, TDmKx_COM_Commander::KdMemTableIndex_DT_DESC);
  EXPECT_EQ(table->IndexName(), TDmKx_COM_Commander::KdMemTableIndex_DT_ASC);
  EXPECT_TRUE(table->Active());
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_EQ(table->FileName(), path("ZpxReader.dat"));
  EXPECT_EQ(basic.binds, 1);
  EXPECT_TRUE(link->AllowUpdateDS());
  EXPECT_EQ(link->DateMeter(), KxDate_Null);
  EXPECT_EQ(DmKx_COM_Commander, link.get());
  // Destroying the link must clear both the bound handlers and the global pointer.
  link.reset();
  EXPECT_FALSE(basic.handlers.OnFile_Load) << "a destroyed link unbinds its handlers";
  EXPECT_EQ(DmKx_COM_Commander, nullptr);
}

TEST_F(TableFixture, ReadingsBecomeRowsWithCalculatedTexts) {
  // Mode 1, unit 3 and temperature mode 1 are expected to read as Speed, mil/h and DP.
  link->AddData(Reading(kMarch3, k140509, 12.34, 1, 3, 1));
  EXPECT_TRUE(basic.IsModified);
  EXPECT_TRUE(basic.IsFileLoaded);
  ASSERT_EQ(table->RecordCount(), 1);
  // The stored DT is the date plus the time. The next check confirms it converts back to 14:05:09
  // on that day.
  EXPECT_EQ(table->FieldByName("DT")->AsDateTime(), kMarch3 + k140509);
  EXPECT_EQ(KxDateTime_ToQt(table->FieldByName("DT")->AsDateTime()),
            QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9)));
  EXPECT_DOUBLE_EQ(value("Y"), 12.34);
  EXPECT_DOUBLE_EQ(value("RH"), 45.5);
  EXPECT_DOUBLE_EQ(value("Tamb"), 21.3);
  EXPECT_EQ(text("UMode"), "Speed");
  EXPECT_EQ(text("UUnit"), "mil/h");
  EXPECT_EQ(text("UTamb"), "DP");
  EXPECT_EQ(table->ChangeCount(), 0) << "the change log is merged after every post";

  // Texts of the other combinations, through the model the views use.
  link->AddData(Reading(kMarch3, k140509 + 1 / 86400.0, 1, 2, 5, 0));
  link->AddData(Reading(kMarch3, k140509 + 2 / 86400.0, 1, 2, 3, 2));
  link->AddData(Reading(kMarch3, k140509 + 3 / 86400.0, 1, 7, 1, 5));
  TKdDataSetModel model(table);
  // Reads a cell through the model the views use, with the column taken from the field's Index.
  auto cell = [&](int row, const char* field) {
    return model.data(model.index(row, table->FieldByName(QString::fromLatin1(field))->Index()))
        .toString();
  };
  const QStringList expected[] = {
      {"Speed", "mil/h", "DP"}, {"Flow", "", ""}, {"Flow", "CFM", "WB"}, {"", "", ""}};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ((QStringList{cell(r, "UMode"), cell(r, "UUnit"), cell(r, "UTamb")}), expected[r])
        << "row " << r;
    // Column 0 is RecId. Because rows were added in time order, it runs 1 to 4 down the ascending
    // index.
    EXPECT_EQ(model.data(model.index(r, 0)).toInt(), r + 1) << "RecId numbers the rows";
  }
}

// The texts are kept per mode, unit and temperature mode when many records are written: they
// must follow from those three numbers alone, whatever the other values and the order.
TEST_F(TableFixture, CalculatedTextsFollowFromModeUnitAndTemperatureModeAlone) {
  // Only the fields flagged CalcInput may feed the calculated texts. The test expects exactly the
  // three numbers.
  QStringList inputs;
  for (int i = 0; i < table->FieldCount(); ++i)
    if (table->Field(i)->CalcInput()) inputs << table->Field(i)->FieldName();
  EXPECT_EQ(inputs, (QStringList{"ModeS", "iUnit", "ModeT"}));
  int n = 0;
  // Adds 4 modes × 8 units × 4 temperature modes × 2 values = 256 readings. The time offset n*37 %
  // 997 seconds gives each n below 997 its own second but scrambles the order. For example, n=27
  // gives 999 % 997 = 2, which sorts before n=1 at 37.
  for (int mode = 0; mode <= 3; ++mode)
    for (int unit = 0; unit <= 7; ++unit)
      for (int tamb = 0; tamb <= 3; ++tamb)
        for (const double val : {0.5, 123.25})
          link->AddData(
              Reading(kMarch3, k140509 + (n++ * 37 % 997) / 86400.0, val, mode, unit, tamb));
  // Each column is written after a "|" separator. The writer computes the texts by record number,
  // apart from the cursor.
  std::vector<TKdFieldTextWriter::TLineColumn> columns;
  for (const char* name : {"UMode", "Y", "UUnit", "UTamb"})
    columns.push_back({table->FieldByName(QString::fromLatin1(name)), "|"});
  TKdFieldTextWriter writer(*table);
  writer.SetLine(columns, "", "\n");
  TKdTextBuffer lines;
  for (int r = 0; r < table->RecordCount(); ++r) ASSERT_TRUE(writer.AppendLine(r, lines));
  QStringList expected;
  // Walks the cursor in index order, the same order AppendLine receives record numbers. Both texts
  // must agree for all 256 rows.
  for (table->First(); !table->Eof(); table->Next())
    expected << "|" + text("UMode") + "|" + text("Y") + "|" + text("UUnit") + "|" + text("UTamb");
  EXPECT_EQ(QString::fromUtf8(lines.Data(), qsizetype(lines.Size())), expected.join("\n") + "\n");
  EXPECT_EQ(expected.size(), n);
}

// A reading that is not valid, or not connected, is dropped without marking the data modified.
TEST_F(TableFixture, RejectedOrDisconnectedReadingsAreNotRecorded) {
  TKxUniqueData d = Reading(kMarch3, k140509);
  d.bValid = false;
  link->AddData(d);
  d = Reading(kMarch3, k140509);
  d.bConnected = false;
  link->AddData(d);
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_FALSE(basic.IsModified);
}

TEST_F(TableFixture, CurrentRowIsTheFirstOfTheIndexAndTheTimeRangeFollowsTheRecording) {
  const TDateTime t0 = kMarch3 + k140509;
  link->AddData(Reading(kMarch3, k140509, 2));
  // This reading is one minute earlier than the first, so ascending order puts it first.
  link->AddData(Reading(kMarch3, k140509 - 60 / 86400.0, 1));  // an earlier clock: goes first
  link->AddData(Reading(kMarch3, k140509 + 60 / 86400.0, 3));
  // After each AddData the cursor is on the first row of the active index.
  EXPECT_DOUBLE_EQ(value("Y"), 1) << "oldest first in the ascending order";
  // dtMinTime and dtMaxTime are expected to be the earliest and latest recorded times: t0 minus
  // and plus one minute.
  EXPECT_DOUBLE_EQ(link->dtMinTime(), t0 - 60 / 86400.0);
  EXPECT_DOUBLE_EQ(link->dtMaxTime(), t0 + 60 / 86400.0);

  // With the descending index, the reading at +30 s lands between the others. The cursor still
  // goes to the newest row, +60 s, at RecNo 1.
  table->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_DESC);
  link->AddData(Reading(kMarch3, k140509 + 30 / 86400.0, 4));
  EXPECT_DOUBLE_EQ(value("Y"), 3) << "newest first in the descending order";
  EXPECT_EQ(table->RecNo(), 1);

  // Exporting selects the ascending order and keeps it.
  TKxExportRequest seen;
  link->OnShowExport = [&](QObject* Sender, TKxExportRequest& req) {
    EXPECT_EQ(Sender, link.get());
    seen = req;
    req.Outcome = TKxExportOutcome::eoWritten;
  };
  bool bSaved = true;
  basic.handlers.OnFile_Export(nullptr, path("run.csv"), QStringLiteral(".csv"), bSaved);
  EXPECT_TRUE(bSaved);
  // The export leaves the ascending index active, although descending was set before.
  EXPECT_EQ(table->IndexName(), TDmKx_COM_Commander::KdMemTableIndex_DT_ASC);
  EXPECT_EQ(seen.ExportFileName, path("run.csv"));
  EXPECT_EQ(seen.ExportFileFilter, basic.ExportFilter());
  EXPECT_EQ(seen.ExportDataSet, table);
  EXPECT_EQ(seen.ExportDataSet_XML, table);
}

TEST_F(TableFixture, ExportReportsWhatTheWindowDid) {
  // Written: the file really written becomes the export name (the proposal when the window
  // names none). Nothing written (cancelled): the name is cleared and nothing counts as failed.
  // Failed: bSaved false and the name is left alone.
  const QString proposed = path("run.csv");
  // Each case pairs what the window reports (outcome and written name) with the expected bSaved
  // and export name. "(not set)" is reset before each case, so finding it afterwards means the
  // handler left the name alone.
  const struct {
    TKxExportOutcome Outcome;
    QString Written;
    bool Saved;
    QString ExportName;
  } cases[] = {
      {TKxExportOutcome::eoWritten, path("other/run.xml"), true, path("other/run.xml")},
      {TKxExportOutcome::eoWritten, QString(), true, proposed},
      {TKxExportOutcome::eoNotWritten, QString(), true, QString()},
      {TKxExportOutcome::eoFailed, QString(), false, QStringLiteral("(not set)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Outcome));
    basic.exportName = QStringLiteral("(not set)");
    // Captures the current case by reference. The handler is replaced on every pass, so it always
    // reads its own row.
    link->OnShowExport = [&](QObject*, TKxExportRequest& req) {
      req.Outcome = c.Outcome;
      req.WrittenFileName = c.Written;
    };
    bool bSaved = true;
    basic.handlers.OnFile_Export(nullptr, proposed, QStringLiteral(".csv"), bSaved);
    EXPECT_EQ(bSaved, c.Saved);
    EXPECT_EQ(basic.exportName, c.ExportName);
  }
  // With no window at all, the result is expected to match the not-written case: bSaved stays true
  // and the name is cleared.
  link->OnShowExport = nullptr;
  bool bSaved = true;
  basic.handlers.OnFile_Export(nullptr, proposed, QStringLiteral(".csv"), bSaved);
  EXPECT_TRUE(bSaved) << "no export window: nothing written, no drive fault";
  EXPECT_EQ(basic.exportName, QString());
}

TEST_F(TableFixture, ReadingsRecordedWhileTheExportWritesWaitForTheWriteToEnd) {
  // The export writes with the table's controls disabled, walking it by record number between
  // message runs; a reading sorting before the walk moved it. Readings of the write wait, in
  // arrival order, until the write ends (the window may stay), or until the window closes, also
  // when it fails. Outside a write, and without the window, they go straight in.
  link->AddData(Reading(kMarch3, k140509, 1.0));
  struct Case {
    const char* Name;
    bool WindowStays;  // a reading after the write, while the window still shows
    bool Fails;
  };
  const Case cases[] = {{"closed after the write", false, false},
                        {"a reading after the write", true, false},
                        {"the window fails", false, true}};
  // Each case moves day three days earlier, so its readings at day, day+1 and day+2 sort before
  // every earlier row. The walk below then starts with this case's rows: day is 3, day+1 is 2,
  // day+2 is 5, followed by 4 when it arrives.
  TDateTime day = kMarch3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int before = table->RecordCount();
    basic.IsModified = false;
    day -= 3;
    link->OnShowExport = [&](QObject*, TKxExportRequest& req) {
      // This reading arrives before DisableControls, so it is posted at once.
      link->AddData(Reading(day + 2, k140509, 5.0));  // before the write: straight in
      EXPECT_EQ(table->RecordCount(), before + 1);
      // Readings added between DisableControls and EnableControls must be held back, in arrival
      // order.
      table->DisableControls();
      link->AddData(Reading(day + 1, k140509, 2.0));
      link->AddData(Reading(day, k140509, 3.0));
      EXPECT_EQ(table->RecordCount(), before + 1) << "the table being written stays as it is";
      table->EnableControls();
      // After EnableControls, while the window is still open, the next reading brings in the two
      // held ones as well as itself, giving before+4.
      if (c.WindowStays) {
        link->AddData(Reading(day + 2, k140509, 4.0));
        EXPECT_EQ(table->RecordCount(), before + 4);
      }
      // Throwing from the window checks that the held readings are still recorded when the export
      // fails.
      if (c.Fails) throw std::runtime_error("export failed");
      req.Outcome = TKxExportOutcome::eoWritten;
    };
    bool bSaved = true;
    if (c.Fails)
      EXPECT_THROW(basic.handlers.OnFile_Export(nullptr, path("run.csv"), ".csv", bSaved),
                   std::runtime_error);
    else
      basic.handlers.OnFile_Export(nullptr, path("run.csv"), ".csv", bSaved);
    // Once OnFile_Export returns or throws, every held reading is in the table and the data counts
    // as modified.
    EXPECT_EQ(table->RecordCount(), before + (c.WindowStays ? 4 : 3));
    EXPECT_TRUE(basic.IsModified);
    // Oldest first: the held readings, then those of the later day in arrival order.
    const QList<double> expected =
        c.WindowStays ? QList<double>{3, 2, 5, 4} : QList<double>{3, 2, 5};
    QList<double> values;
    // Stops after this case's rows, because rows from the earlier cases and the first reading
    // follow them.
    for (table->First(); !table->Eof() && values.size() < expected.size(); table->Next())
      values << value("Y");
    EXPECT_EQ(values, expected);
  }
  // Without the window, a disabled table takes the reading at once.
  link->OnShowExport = nullptr;
  // No window is set, so disabled controls alone do not hold a reading back.
  const int before = table->RecordCount();
  table->DisableControls();
  link->AddData(Reading(kMarch3, k140509, 6.0));
  table->EnableControls();
  EXPECT_EQ(table->RecordCount(), before + 1);
}

TEST_F(TableFixture, LoadingAMissingFileCreatesItEmptyThenLoadsIt) {
  link->AddData(Reading(kMarch3, k140509));
  // A missing .dat or .xml file is created, then loaded as an empty, active table, with at least
  // one chart update.
  for (const QString& name : {QStringLiteral("new.dat"), QStringLiteral("new.xml")}) {
    SCOPED_TRACE(name.toStdString());
    const int before = updates;
    load(path(name));
    EXPECT_TRUE(QFileInfo::exists(path(name)));
    EXPECT_TRUE(table->Active());
    EXPECT_TRUE(table->IsEmpty());
    EXPECT_TRUE(link->AllowUpdateDS());
    EXPECT_GT(updates, before);
  }
  EXPECT_TRUE(KxTest_ReadFileStart(path("new.xml")).startsWith("<?xml"))
      << "a new .xml is an XML file";
  // The name the storage really uses: without an extension the default one is added.
  load(path("plain"));
  EXPECT_TRUE(table->Active());
}

TEST_F(TableFixture, SaveWritesBinaryWhateverTheExtensionAndLoadContinuesNumbering) {
  for (int i = 0; i < 3; ++i) link->AddData(Reading(kMarch3, k140509 + i / 86400.0, i));
  // A .txt name is still written in the binary format, checked by the missing XML header.
  EXPECT_TRUE(save(path("run.txt")));
  EXPECT_FALSE(KxTest_ReadFileStart(path("run.txt")).startsWith("<?xml"));

  // This reading is not saved, so reloading must drop it and leave the three saved rows.
  link->AddData(Reading(kMarch3, k140509 + 9 / 86400.0, 9));
  QString name = path("run.txt");
  const int before = updates;
  load(name);
  EXPECT_EQ(name, path("run.txt"));
  EXPECT_GT(updates, before);
  ASSERT_EQ(table->RecordCount(), 3);
  table->Last();
  // The last saved reading, Y 2, is last in ascending order, and its calculated text is recomputed
  // after the load.
  EXPECT_DOUBLE_EQ(value("Y"), 2);
  EXPECT_EQ(text("UMode"), "Speed");

  link->AddData(Reading(kMarch3, k140509 + 5 / 86400.0, 5));
  table->Last();
  // The reading at +5 s sorts last. It gets RecId 4, so auto numbering continues after the loaded
  // 1 to 3.
  EXPECT_EQ(table->FieldByName("RecId")->AsInteger(), 4)
      << "numbering goes on after the loaded rows";

  // An empty or blank name makes save return false.
  EXPECT_FALSE(save(QString())) << "an empty name saves nothing";
  EXPECT_FALSE(save(QStringLiteral("   ")));
  EXPECT_FALSE(QFileInfo::exists(table->FileName()));
}

// A file that cannot be read ends the load with its error; the rows recorded before stay, and
// the chart (cleared for the file) is told once to show them again.
TEST_F(TableFixture, DamagedOrForeignFilesFailTheLoadAndKeepTheRecordedRows) {
  // Saves three readings, then makes three damaged copies: the first half of the good bytes, plain
  // text, and XML cut off inside an element.
  for (int i = 0; i < 3; ++i) link->AddData(Reading(kMarch3, k140509 + i / 86400.0, i));
  ASSERT_TRUE(save(path("good.dat")));
  QFile good(path("good.dat"));
  ASSERT_TRUE(good.open(QIODevice::ReadOnly));
  const QByteArray bytes = good.readAll();
  ASSERT_TRUE(KxTest_WriteFile(path("cut.dat"), bytes.left(bytes.size() / 2)));
  ASSERT_TRUE(KxTest_WriteFile(path("text.dat"), "just some text\r\n"));
  ASSERT_TRUE(KxTest_WriteFile(path("broken.xml"), "<?xml version=\"1.0\"?><Manager><Tab"));

  for (const char* name : {"cut.dat", "text.dat", "broken.xml"}) {
    SCOPED_TRACE(name);
    const int before = updates;
    const int rows = table->RecordCount();
    table->Last();
    // The last Y recorded before the load, used to prove the same rows survive.
    const double last = value("Y");
    EXPECT_ANY_THROW(load(path(QString::fromLatin1(name))));
    EXPECT_TRUE(link->AllowUpdateDS());
    // A failed load re-enables updates and redraws exactly once.
    EXPECT_EQ(updates, before + 1) << "one update: the kept rows are drawn again";
    EXPECT_TRUE(table->Active());
    ASSERT_EQ(table->RecordCount(), rows) << "the rows recorded before stay";
    table->Last();
    EXPECT_DOUBLE_EQ(value("Y"), last);
    // One day later, so this row sorts after all the others.
    link->AddData(Reading(kMarch3, k140509 + 1));
    EXPECT_EQ(table->RecordCount(), rows + 1) << "recording goes on";
  }
  // The failed loads must not rewrite the good file.
  EXPECT_EQ(KxTest_ReadFileStart(path("good.dat")), bytes.left(64)) << "the good file is untouched";
}

// Covers an empty file, a directory named like a data file, two links pointing at each other, and
// a link to a path that does not exist.
TEST_F(TableFixture, EmptyFilesFoldersAndLinkLoopsFailTheLoadAndKeepTheRecordedRows) {
  ASSERT_TRUE(KxTest_WriteFile(path("empty.dat"), QByteArray()));
  ASSERT_TRUE(QDir().mkpath(path("folder.dat")));
  ASSERT_TRUE(QFile::link(path("loop2.dat"), path("loop1.dat")));
  ASSERT_TRUE(QFile::link(path("loop1.dat"), path("loop2.dat")));
  ASSERT_TRUE(QFile::link(path("unmounted/run.dat"), path("away.dat")));
  for (const char* name : {"empty.dat", "folder.dat", "loop1.dat", "away.dat"}) {
    SCOPED_TRACE(name);
    // A reading before each load makes sure there are rows to keep.
    link->AddData(Reading(kMarch3, k140509));
    const int before = updates;
    const int rows = table->RecordCount();
    EXPECT_ANY_THROW(load(path(QString::fromLatin1(name))));
    EXPECT_TRUE(link->AllowUpdateDS());
    EXPECT_EQ(updates, before + 1);
    EXPECT_TRUE(table->Active());
    EXPECT_EQ(table->RecordCount(), rows);
    link->AddData(Reading(kMarch3, k140509));
    EXPECT_EQ(table->RecordCount(), rows + 1) << "recording goes on";
  }
  // The failed loads leave each path as it was. No file was created in place of the folder or the
  // links.
  EXPECT_TRUE(QFileInfo(path("folder.dat")).isDir());
  EXPECT_TRUE(QFileInfo(path("loop1.dat")).isSymLink());
  EXPECT_EQ(QFileInfo(path("away.dat")).symLinkTarget(), path("unmounted/run.dat"));
  EXPECT_EQ(QFileInfo(path("empty.dat")).size(), 0);
}

TEST_F(TableFixture, NamesWithBlanksQuotesAndOtherScriptsLoadAndSave) {
  for (const QString& name : {QStringLiteral("my run 1.dat"), QStringLiteral("it's \"quoted\".dat"),
                              QStringLiteral("Messung Üß ärger 測定.dat")}) {
    SCOPED_TRACE(name.toStdString());
    link->AddData(Reading(kMarch3, k140509));
    const int saved = table->RecordCount();
    ASSERT_TRUE(save(path(name)));
    // This extra reading is not saved, so a count equal to saved shows the file was really read
    // under that name.
    link->AddData(Reading(kMarch3, k140509));
    QString loaded = path(name);
    load(loaded);
    EXPECT_EQ(loaded, path(name));
    EXPECT_EQ(table->RecordCount(), saved);
  }
}

// A folder that does not exist makes OnFile_Save throw, rather than only clearing bSaved.
TEST_F(TableFixture, SavingWhereNoFileCanBeCreatedFails) {
  bool bSaved = true;
  EXPECT_ANY_THROW(basic.handlers.OnFile_Save(nullptr, path("no/such/folder/run.dat"), bSaved));
}

TEST_F(TableFixture, ClearEmptiesTheChartAndTheLoadThatFollowsTheTable) {
  int cleared = 0;
  link->OnClearChart = [&](QObject* Sender) {
    EXPECT_EQ(Sender, link.get());
    ++cleared;
  };
  link->AddData(Reading(kMarch3, k140509));
  // Clear sends exactly one OnClearChart but leaves the rows. The load that follows creates x.dat
  // empty and empties the table.
  basic.handlers.OnFile_Clear(nullptr, path("x.dat"));
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(table->RecordCount(), 1) << "the table is emptied by the load";
  load(path("x.dat"));
  EXPECT_TRUE(table->IsEmpty());
}

TEST_F(TableFixture, SecondInstanceShowsTheErrorAndIsBuiltAllTheSame) {
  TKxScriptedDialogs dialogs;
  // The scripted dialog answers OK to the duplicate-module error, so the second construction goes
  // on without waiting for a user.
  dialogs.Answer(mrOk, QStringLiteral("DmKxBasic: Module already loaded"));
  {
    // The second link is built in an inner scope. It hides the splash once and gets its own open
    // table, while the global still points to the first link.
    TDmKx_COM_Commander second;
    EXPECT_EQ(basic.splashHidden, 1);
    EXPECT_TRUE(second.KdMemTable()->Active());
    EXPECT_EQ(DmKx_COM_Commander, link.get());
  }
  // Destroying the second link must not reset the global pointer.
  EXPECT_EQ(DmKx_COM_Commander, link.get());
  ASSERT_EQ(dialogs.Messages().size(), 1);
  EXPECT_EQ(dialogs.Messages()[0].Type, TMsgDlgType::mtError);
}
