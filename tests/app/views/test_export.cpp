// The export window: exported bytes, the overwrite question, a failing write, the column
// definition, the settings and the XML export.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "KdDataSetTestFixture.h"
#include "KxAppIniFileStorage.h"
#include "KxFormStorage.h"
#include "KxGuiFixture.h"
#include "KxScreen.h"
#include "KxScriptedDialogs.h"
#include "KxSys_Folders.h"
#include "KxTestSupport.h"
#include "UDmKxBasic.h"
#include "UDxExport.h"

namespace {

// Pairs of description and pattern joined by "|". FormatsAndExtensionsComeFromTheFilter expects
// only the first two pairs as formats, so the closing "All files" pair is not offered.
const QString kFilter =
    "Comma separated file (*.csv;*.txt)|*.csv;*.txt|XML data file (*.xml)|*.xml|All files "
    "(*.*)|*.*";
// The header the default options give: each title between double quotes, ";" between titles, CRLF
// at the end. RecId is absent because its column is not exported by default.
const QByteArray kHeader =
    "\"Date Time\";\"Wind\";\"ModeS\";\"Mode\";\"iUnit\";\"Unit\";\"Temp\";\"RH\";\"ModeT\";\"Mode "
    "T\"\r\n";

// A timestamp on day d of the fixed month and year used by every fixture row, at h:n:s with zero
// milliseconds, built as a date plus a time of day.
TDateTime At(int d, int h, int n, int s) {
  return KxDate_Encode(2026, 3, d) + KxTime_Encode(h, n, s, 0);
}

// Each test gets a fresh temporary folder, an ini storage file inside it, an open recorded memory
// table in the C locale, and a form wired to all three.
class ExportTest : public KxGuiTest {
 protected:
  // The table is opened before NewForm hands it in, so that the column definition sees its fields.
  // The C locale gives "." decimals and the date texts used in kHeader rows.
  void SetUp() override {
    KxGuiTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    ini = std::make_unique<TKxBaseAppIniFileStorage>();
    ini->SetFileName(dir.filePath("settings.ini"));
    table = KdTest_MakeRecordedMemTable();
    table->SetLocale(QLocale::c());
    table->Open();
    form = NewForm();
  }
  // The form is deleted before the table is released because it holds raw pointers to that table.
  // The launcher is reset so that one test's replacement does not reach the next test.
  void TearDown() override {
    delete form;
    table.reset();
    KxSys_SetLauncher(nullptr);
    KxGuiTest::TearDown();
  }
  // SettleDelayMs = 0 removes the form's wait. The storage is attached first; SettingsRoundTrip
  // relies on a new form proposing the stored extension straight after this call.
  TFrmDxExport* NewForm() {
    auto* f = new TFrmDxExport(Window());
    f->FormStorage()->SetAppStorage(ini.get());
    f->SettleDelayMs = 0;
    f->SetExportFileName(dir.filePath("run.csv"));
    f->SetExportFileFilter(kFilter);
    f->SetExportDataSet(table.get());
    f->ExportDataSet_XML = table.get();
    return f;
  }
  void AddFixtureRows() {
    // Recorded out of order: the export follows the current (ascending) index.
    KdTest_AddReading(*table, At(3, 14, 5, 9), 12.25, 2, 3, 19, 50.5, 1);
    KdTest_AddReading(*table, At(3, 14, 5, 8), 1.5, 1, 1, 21.3, 45.6, 0);
  }
  template <class T>
  T* Child(const char* name) {
    // EXPECT_NE rather than ASSERT_NE, because gtest's ASSERT macros only work in functions that
    // return void; the widget name is streamed into the failure text.
    T* w = form->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void ClickExport() {
    // The form is shown before the click, so that afterwards the tests can check its result() and
    // its visibility, which tell whether it closed.
    form->show();
    Child<QPushButton>("cxButtonExport")->click();
  }
  // Reads only the default target; tests that change the file name read their own path.
  QByteArray Written() const { return KxTest_ReadFile(dir.filePath("run.csv")); }

  // Declared before ini and table so that it is destroyed after them; the settings file lives
  // inside this directory, and every file the tests write goes here too.
  QTemporaryDir dir;
  std::unique_ptr<TKxBaseAppIniFileStorage> ini;
  std::unique_ptr<TKdMemTable> table;
  TFrmDxExport* form = nullptr;
};

// The format combo is filled from the filter's descriptions. The extension combo splits the chosen
// pattern "*.csv;*.txt" into ".csv" and ".txt".
TEST_F(ExportTest, FormatsAndExtensionsComeFromTheFilter) {
  EXPECT_EQ(form->ExportFilterFormats(),
            QStringList({"Comma separated file (*.csv;*.txt)", "XML data file (*.xml)"}));
  EXPECT_EQ(form->ExportFilterFormatsOpts(), QStringList({"*.csv;*.txt", "*.xml"}));
  auto* ext = Child<QComboBox>("cxComboBoxExt");
  ASSERT_EQ(ext->count(), 2);
  EXPECT_EQ(ext->itemText(0), ".csv");
  EXPECT_EQ(ext->itemText(1), ".txt");
  EXPECT_EQ(form->ExportFileName(), dir.filePath("run.csv"));

  // The XML pattern has one extension, and the file name's extension follows the format: run.csv
  // becomes run.xml.
  Child<QComboBox>("cxComboBoxFormat")->setCurrentIndex(1);
  EXPECT_EQ(ext->count(), 1);
  EXPECT_EQ(form->ExportFileName(), dir.filePath("run.xml"));
}

// The definition grid has one row per table field. Column 0 is the title, 1 the field number (here
// equal to the row), 3 the export check and 4 the quote check.
TEST_F(ExportTest, ColumnDefinitionOfTheRecordedTable) {
  auto* grid = Child<QTableView>("cxGridExportDef");
  QAbstractItemModel* m = grid->model();
  ASSERT_EQ(m->rowCount(), 11);
  const char* titles[] = {"RecId", "Date Time", "Wind", "ModeS", "Mode",  "iUnit",
                          "Unit",  "Temp",      "RH",   "ModeT", "Mode T"};
  // Date Time, Mode, Unit and Mode T are quoted, matching the quoted fields in the rows of
  // DefaultOptionsWriteHeaderAndRowsInIndexOrder.
  const bool quoted[] = {false, true, false, false, true, false, true, false, false, false, true};
  for (int r = 0; r < 11; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(m->index(r, 0).data().toString(), titles[r]);
    EXPECT_EQ(m->index(r, 1).data().toInt(), r);
    // Every field is exported by default except RecId in row 0.
    EXPECT_EQ(m->index(r, 3).data(Qt::CheckStateRole).toInt() == Qt::Checked, r != 0);
    EXPECT_EQ(m->index(r, 4).data(Qt::CheckStateRole).toInt() == Qt::Checked, quoted[r]);
  }
  // Handing in the same table again keeps the user's changes.
  m->setData(m->index(2, 3), Qt::Unchecked, Qt::CheckStateRole);
  // Handing in the same table again must not rebuild the definition, or the unchecked Wind row
  // would come back checked.
  form->SetExportDataSet(table.get());
  EXPECT_EQ(m->index(2, 3).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(ExportTest, DefaultOptionsWriteHeaderAndRowsInIndexOrder) {
  AddFixtureRows();
  ClickExport();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoWritten);
  // The row added second (14:05:08) is written first because the export follows the ascending time
  // index. A ModeT of 0 gives an empty quoted Mode T.
  EXPECT_EQ(Written(),
            kHeader +
                "\"3 Mar 2026 14:05:08\";1.5;1;\"Speed\";1;\"m/s\";21.3;45.6;0;\"\"\r\n"
                "\"3 Mar 2026 14:05:09\";12.25;2;\"Flow\";3;\"CFM\";19;50.5;1;\"DP\"\r\n");
}

// Numbers, dates and times as the table's locale writes them, the date in the locale's order
// and separators with the year in full: a spreadsheet reads a two-digit 50 as 1950.
TEST_F(ExportTest, TextsFollowTheTablesLocale) {
  KdTest_AddReading(*table, KxDate_Encode(2050, 3, 4) + KxTime_Encode(9, 8, 7, 0), 1.5, 1, 1, 21.3,
                    45.6, 0);
  // With the header off, the file holds just the one data line to compare per locale.
  Child<QCheckBox>("cxCheckBoxExportHeader")->setChecked(false);
  const struct {
    QLocale Locale;
    QByteArray Expected;
  } cases[] = {
      {QLocale(QLocale::German, QLocale::Germany),
       "\"04.03.2050 09:08:07\";1,5;1;\"Speed\";1;\"m/s\";21,3;45,6;0;\"\"\r\n"},
      {QLocale(QLocale::English, QLocale::UnitedStates),
       "\"3/4/2050 9:08:07 AM\";1.5;1;\"Speed\";1;\"m/s\";21.3;45.6;0;\"\"\r\n"},
  };
  TKxScriptedDialogs dialogs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Locale.name().toStdString());
    table->SetLocale(c.Locale);
    // Only the second pass finds the file left by the first, so only then is the overwrite
    // question scripted and answered yes.
    if (QFile::exists(dir.filePath("run.csv"))) dialogs.Answer(mrYes, "already exists");
    ClickExport();
    EXPECT_EQ(Written(), c.Expected);
  }
}

// A delimiter that is the locale's decimal separator ("," under de_DE, "." in English) would cut
// every number in two. Such numbers are enclosed in the quote, so that each line keeps its ten
// fields; with no quote to enclose them the export is refused and nothing is written.
TEST_F(ExportTest, ADelimiterThatIsTheDecimalSeparatorQuotesTheNumbers) {
  // Both rows are exported in each locale, so every number shows its decimal separator.
  AddFixtureRows();
  Child<QCheckBox>("cxCheckBoxExportHeader")->setChecked(false);
  const struct {
    QLocale Locale;
    const char* Delimiter;
    QByteArray Expected;
  } cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), ",",
       "\"03.03.2026 14:05:08\",\"1,5\",1,\"Speed\",1,\"m/s\",\"21,3\",\"45,6\",0,\"\"\r\n"
       "\"03.03.2026 14:05:09\",\"12,25\",2,\"Flow\",3,\"CFM\",\"19\",\"50,5\",1,\"DP\"\r\n"},
      {QLocale(QLocale::English, QLocale::UnitedStates), ".",
       "\"3/3/2026 2:05:08 PM\".\"1.5\".1.\"Speed\".1.\"m/s\".\"21.3\".\"45.6\".0.\"\"\r\n"
       "\"3/3/2026 2:05:09 PM\".\"12.25\".2.\"Flow\".3.\"CFM\".\"19\".\"50.5\".1.\"DP\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Locale.name().toStdString());
    // Removed first so that no overwrite question comes up.
    QFile::remove(dir.filePath("run.csv"));
    table->SetLocale(c.Locale);
    Child<QLineEdit>("cxTextEditDelimiter")->setText(c.Delimiter);
    Child<QLineEdit>("cxTextEditQuote")->setText("\"");
    ClickExport();
    EXPECT_EQ(Written(), c.Expected);
    // Read back as a spreadsheet reads it: ten fields on every line.
    for (const QByteArray& line : Written().split('\n')) {
      if (line.isEmpty()) continue;
      int fields = 1;
      bool quoted = false;
      for (const char ch : line) {
        if (ch == '"') quoted = !quoted;
        if (!quoted && ch == c.Delimiter[0]) ++fields;
      }
      EXPECT_EQ(fields, 10) << line.toStdString();
    }

    QFile::remove(dir.filePath("run.csv"));
    // With the quote emptied, the same delimiter can no longer be kept out of the numbers.
    Child<QLineEdit>("cxTextEditQuote")->setText("");
    TKxScriptedDialogs dialogs;
    // The message names the first floating-point column, Wind, and inserts the delimiter itself.
    dialogs.Answer(mrOk, QString("The delimiter \"%1\" can stand inside the numbers of the "
                                 "column \"Wind\". Enter a quote to enclose them, or choose "
                                 "another delimiter.")
                             .arg(c.Delimiter));
    ClickExport();
    // The refusal leaves the form open with nothing written. reject() below closes it before the
    // next locale.
    EXPECT_TRUE(form->isVisible()) << "the window stays for the texts to be mended";
    EXPECT_FALSE(QFile::exists(dir.filePath("run.csv")));
    EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoNotWritten);
    form->reject();
  }
}

// A two-character delimiter and a single-quote quote, with the columns reduced to RecId, Wind,
// Unit, Temp and RH.
TEST_F(ExportTest, ChangedDelimiterQuoteAndColumns) {
  AddFixtureRows();
  Child<QLineEdit>("cxTextEditDelimiter")->setText("<>");
  Child<QLineEdit>("cxTextEditQuote")->setText("'");
  QAbstractItemModel* m = Child<QTableView>("cxGridExportDef")->model();
  // Unchecks Date Time, ModeS, Mode, iUnit, ModeT and Mode T.
  for (int r : {1, 3, 4, 5, 9, 10}) m->setData(m->index(r, 3), Qt::Unchecked, Qt::CheckStateRole);
  m->setData(m->index(8, 4), Qt::Checked, Qt::CheckStateRole);  // RH quoted
  m->setData(m->index(0, 3), Qt::Checked, Qt::CheckStateRole);  // RecId exported
  ClickExport();
  // Titles take the quote text even for unquoted columns. RecId 2 comes first: the row added
  // second sorts first by time.
  EXPECT_EQ(Written(),
            "'RecId'<>'Wind'<>'Unit'<>'Temp'<>'RH'\r\n"
            "2<>1.5<>'m/s'<>21.3<>'45.6'\r\n"
            "1<>12.25<>'CFM'<>19<>'50.5'\r\n");

  // No quote at all: titles and values bare.
  TKxScriptedDialogs dialogs;
  // Scripted before the click, because the file from the first export is still there.
  dialogs.Answer(mrYes, "already exists");
  Child<QLineEdit>("cxTextEditQuote")->setText("");
  ClickExport();
  EXPECT_EQ(Written(),
            "RecId<>Wind<>Unit<>Temp<>RH\r\n"
            "2<>1.5<>m/s<>21.3<>45.6\r\n"
            "1<>12.25<>CFM<>19<>50.5\r\n");
}

// The delimiter "/" and the quote "." are not escaped or doubled inside values. "m/s" becomes
// ".m/s." and the unquoted numbers keep their ".".
TEST_F(ExportTest, ValuesContainingDelimiterOrQuoteAreWrittenUnchanged) {
  KdTest_AddReading(*table, At(3, 14, 5, 8), 1.5, 1, 1, 21.3, 45.6, 0);
  Child<QLineEdit>("cxTextEditDelimiter")->setText("/");  // in "m/s" and the date
  Child<QLineEdit>("cxTextEditQuote")->setText(".");      // in the numbers
  Child<QCheckBox>("cxCheckBoxExportHeader")->setChecked(false);
  ClickExport();
  EXPECT_EQ(Written(), ".3 Mar 2026 14:05:08./1.5/1/.Speed./1/.m/s./21.3/45.6/0/..\r\n");
}

// The bytes of a delimited-text export made the plain way: each value's AsString in UTF-8,
// between the quote texts, joined by the delimiter, records in the table's order. With
// AQuoteFloats the floating-point columns are quoted as well.
QByteArray PlainCsv(TKdDataSet& ADataSet, const QVector<TKxExportColumnDef>& ADefs,
                    const QString& ADelimiter, const QString& AQuote, bool AQuoteFloats = false) {
  QString text;
  const auto line = [&](bool AHeader) {
    QStringList values;
    for (const TKxExportColumnDef& c : ADefs) {
      if (!c.Export) continue;
      // The header uses the titles from the definitions, not the field names.
      if (AHeader)
        values << AQuote + c.Column + AQuote;  // titles always between quotes
      else
        values << (c.UseQuote || (AQuoteFloats && ADataSet.Field(c.FieldNo)->DataType() == ftFloat)
                       ? AQuote + ADataSet.Field(c.FieldNo)->AsString() + AQuote
                       : ADataSet.Field(c.FieldNo)->AsString());
    }
    const QString l = values.join(ADelimiter);
    // A line with no exported columns gives an empty string and is dropped, so no bare CRLF is
    // written.
    if (!l.isEmpty()) text += l + "\r\n";
  };
  line(true);
  // The walk leaves the cursor at Eof. The caller compares only the returned bytes.
  for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next()) line(false);
  return text.toUtf8();
}

// PlainCsv is the reference, and each locale, delimiter and quote pair must give exactly its
// bytes.
TEST_F(ExportTest, WrittenBytesEqualTheFieldsTextsForATableOfCases) {
  AddFixtureRows();
  // A record of NULLs but its date, unknown modes, long and tiny numbers, a time with
  // milliseconds.
  table->Append();
  // Only the date is set, so every other field of this record is NULL and goes through AsString as
  // NULL.
  table->FieldByName("DT")->SetAsDateTime(At(2, 23, 59, 59));
  table->Post();
  KdTest_AddReading(*table, At(4, 0, 0, 1), -1234567.891, 3, 9, 1e-7, 1e21, 7);
  KdTest_AddReading(*table, KxDate_Encode(2026, 3, 5) + KxTime_Encode(12, 0, 0, 250), 0.1, 2, 1,
                    -0.0, 100, 2);
  QAbstractItemModel* m = Child<QTableView>("cxGridExportDef")->model();
  m->setData(m->index(0, 3), Qt::Checked, Qt::CheckStateRole);  // RecId exported
  // Row 2 is Wind, whose field is Y (SetValue on "Y" shows up as Wind in
  // ARecordBeingInsertedIsWrittenAndNoneIsLeftOut).
  m->setData(m->index(2, 4), Qt::Checked, Qt::CheckStateRole);  // Y quoted
  // Taken after the two changes above, so that the reference uses the same definitions as the
  // form.
  const auto defs = qobject_cast<TKxExportDefModel*>(m)->Rows();
  const struct {
    QLocale Locale;
    const char *Delimiter, *Quote;
    // Set only for the German case with "," as delimiter, where the form encloses the
    // floating-point values in the quote.
    bool QuoteFloats = false;
  } cases[] = {
      {QLocale::c(), ";", "\""},
      // The decimal separator: numbers are enclosed so that they keep their field.
      {QLocale(QLocale::German, QLocale::Germany), ",", "\"", true},
      {QLocale(QLocale::German, QLocale::Germany), ";", ","},
      {QLocale(QLocale::English, QLocale::UnitedStates), "/", "."},  // in dates, units, numbers
      {QLocale(QLocale::French, QLocale::Switzerland), "\t", ""},
      {QLocale(QLocale::Arabic, QLocale::Egypt), ";", "\""},  // digits beyond ASCII
      {QLocale::c(), "\u00fc", "\u00ab"},
      {QLocale::c(), "", ""},
  };
  TKxScriptedDialogs dialogs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Locale.name().toStdString() + " [" + c.Delimiter + "] [" + c.Quote + "]");
    table->SetLocale(c.Locale);
    Child<QLineEdit>("cxTextEditDelimiter")->setText(QString::fromUtf8(c.Delimiter));
    Child<QLineEdit>("cxTextEditQuote")->setText(QString::fromUtf8(c.Quote));
    // From the second case on, the previous case's file exists.
    if (QFile::exists(dir.filePath("run.csv"))) dialogs.Answer(mrYes, "already exists");
    ClickExport();
    // ASSERT stops the loop at the first refused case, since comparing bytes would then be
    // meaningless.
    ASSERT_EQ(form->ExportResult(), TKxExportOutcome::eoWritten);
    EXPECT_EQ(Written(), PlainCsv(*table, defs, QString::fromUtf8(c.Delimiter),
                                  QString::fromUtf8(c.Quote), c.QuoteFloats));
  }
}

// A table whose text is many times what the writer gathers before it writes: every piece
// reaches the file, in order.
TEST_F(ExportTest, ALongTableIsWrittenWhole) {
  // i spreads over seconds, minutes and hours: i = 3661 gives day 3, 01:01:01. With fewer than
  // 86400 rows, every row falls on day 3.
  for (int i = 0; i < 4000; ++i)
    KdTest_AddReading(*table, At(3 + i / 86400, i / 3600 % 24, i / 60 % 60, i % 60),
                      1.25 + i % 100 + i % 7 * 0.01, 1 + i % 2, 1 + i % 3, 21.5 + i % 10 * 0.1,
                      45 + i % 20 * 0.5, i % 3);
  const auto defs =
      qobject_cast<TKxExportDefModel*>(Child<QTableView>("cxGridExportDef")->model())->Rows();
  ClickExport();
  ASSERT_EQ(form->ExportResult(), TKxExportOutcome::eoWritten);
  const QByteArray written = Written();
  // Checks that the output is large, so that it spans many of the writer's pieces.
  EXPECT_GT(written.size(), 200000);
  EXPECT_EQ(written, PlainCsv(*table, defs, ";", "\""));
}

// A record still being inserted (from the table's navigator) when the export starts is posted
// by the walk: it is written in its place, and the newest reading is not left out for it.
TEST_F(ExportTest, ARecordBeingInsertedIsWrittenAndNoneIsLeftOut) {
  const QByteArray rows =
      "\"3 Mar 2026 14:05:08\";1.5;1;\"Speed\";1;\"m/s\";21.3;45.6;0;\"\"\r\n"
      "\"3 Mar 2026 14:05:09\";12.25;2;\"Flow\";3;\"CFM\";19;50.5;1;\"DP\"\r\n";
  const struct {
    const char* Name;
    bool Typed;
    QByteArray Expected;
  } cases[] = {{"typed values", true,
                kHeader + rows + "\"3 Mar 2026 14:05:10\";7.5;;\"\";;\"\";;;;\"\"\r\n"},
               {"nothing typed", false, kHeader + "\"\";;;\"\";;\"\";;;;\"\"\r\n" + rows}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(dir.filePath("run.csv"));
    // Table and form are rebuilt for each case, so each starts with exactly the two fixture rows
    // and one pending insert.
    table = KdTest_MakeRecordedMemTable();
    table->SetLocale(QLocale::c());
    table->Open();
    delete form;
    form = NewForm();
    AddFixtureRows();
    // Leaves the table in insert state when the export begins.
    table->Append();
    if (c.Typed) {
      // 14:05:10 sorts after both fixture rows. In the untyped case the empty date sorts first, as
      // the expected bytes show.
      table->FieldByName("DT")->SetValue(At(3, 14, 5, 10));
      table->FieldByName("Y")->SetValue(7.5);
    }
    ClickExport();
    EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoWritten);
    // The export posted the insert: browse state and three records.
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(Written(), c.Expected);
  }
}

TEST_F(ExportTest, EmptyTableWithAndWithoutHeader) {
  // An empty table with the header on writes the header alone.
  ClickExport();
  EXPECT_EQ(Written(), kHeader);
  TKxScriptedDialogs dialogs;
  dialogs.Answer(mrYes, "already exists");
  Child<QCheckBox>("cxCheckBoxExportHeader")->setChecked(false);
  ClickExport();
  // Without a header the file is still created, empty, and the outcome is still eoWritten.
  EXPECT_TRUE(QFile::exists(dir.filePath("run.csv")));
  EXPECT_EQ(Written(), QByteArray());
  EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoWritten);
}
TEST_F(ExportTest, OverwriteQuestion) {
  AddFixtureRows();
  // The status message of the refusal is gathered through this module's notify callback.
  TDmKxBasic basic;  // status messages go to the basic data module
  QStringList status;
  basic.OnStatusBarNotify = [&](QObject*, const QString& m) { status << m; };
  const QString target = dir.filePath("run.csv");
  ASSERT_TRUE(KxTest_WriteFile(target, "earlier file, somewhat longer than nothing"));
  // No and Cancel behave alike: the form closes accepted, the earlier file is untouched, and one
  // status line names the file by its base name.
  for (int answer : {mrNo, mrCancel}) {
    TKxScriptedDialogs dialogs;
    // The full question text, with CRLF pairs around the path.
    dialogs.Answer(
        answer,
        "The file \r\n\r\n" + target +
            "\r\n\r\nalready exists:\r\n\r\nDo you want to overwrite this file with the exported "
            "document ?");
    ClickExport();
    EXPECT_EQ(form->result(), QDialog::Accepted);  // the window still closes
    EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoNotWritten);
    EXPECT_EQ(Written(), "earlier file, somewhat longer than nothing");
    EXPECT_EQ(status, QStringList("File \"run.csv\" not saved, aborted by user"));
    status.clear();
  }
  TKxScriptedDialogs dialogs;
  dialogs.Answer(mrYes, "already exists");
  ClickExport();
  EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoWritten);
  EXPECT_TRUE(Written().startsWith(kHeader));
  EXPECT_FALSE(Written().contains("earlier"));
}

// The folder "missing" does not exist, so the file cannot be created.
TEST_F(ExportTest, TargetThatCannotBeCreatedShowsTheSystemsReason) {
  AddFixtureRows();
  const QString target = dir.filePath("missing/run.csv");
  form->SetExportFileName(target);
  TKxScriptedDialogs dialogs;
  // Only the part before the system's reason is given, as with "already exists" elsewhere, so the
  // reason text itself is not pinned.
  dialogs.Answer(mrOk, "File \"" + target + "\" could not be written: ");
  ClickExport();
  EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoFailed);
  EXPECT_TRUE(form->isVisible());  // stays open
  EXPECT_FALSE(QFile::exists(target));
  // After the failure both buttons are enabled again for another try.
  EXPECT_TRUE(Child<QPushButton>("cxButtonExport")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>("cxButtonCancel")->isEnabled());
}

TEST_F(ExportTest, ErrorWhileGatheringKeepsTheEarlierFile) {
  AddFixtureRows();
  ASSERT_TRUE(KxTest_WriteFile(dir.filePath("run.csv"), "earlier"));
  // The earlier handler is kept so the wrapper can call it and so it can be restored at the end.
  auto calc = table->OnCalcFields.Get();
  table->OnCalcFields = [calc](TKdDataSet* ds) {
    // Throws on the record with ModeS 2, the second one in index order, after the first has been
    // gathered.
    if (ds->FieldByName("ModeS")->AsInteger() == 2) throw std::runtime_error("calculation failed");
    calc(ds);
  };
  TKxScriptedDialogs dialogs;
  // Answers are chained in the order the dialogs appear: first the overwrite question, then the
  // error.
  dialogs.Answer(mrYes, "already exists").Answer(mrOk, "calculation failed");
  ClickExport();
  EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoFailed);
  EXPECT_TRUE(form->isVisible());
  // Although overwrite was answered yes, the earlier file is kept because the error came while
  // gathering.
  EXPECT_EQ(Written(), "earlier");
  // The table's controls must be enabled again after the failure.
  EXPECT_FALSE(table->ControlsDisabled());
  EXPECT_TRUE(Child<QPushButton>("cxButtonExport")->isEnabled());
  table->OnCalcFields = calc;
}

TEST_F(ExportTest, ColumnThatNamesNoFieldIsRefusedBeforeWriting) {
  AddFixtureRows();
  auto* m = qobject_cast<TKxExportDefModel*>(Child<QTableView>("cxGridExportDef")->model());
  ASSERT_NE(m, nullptr);
  // A new definition row starts with no field number.
  m->AppendRow();
  const int r = m->rowCount() - 1;
  EXPECT_EQ(m->index(r, 1).data(), QVariant());  // names no field
  m->setData(m->index(r, 0), "Extra", Qt::EditRole);
  m->setData(m->index(r, 3), Qt::Checked, Qt::CheckStateRole);
  // Null, 11 (one past the last field index, 10) and -1 are all refused. The message counts the
  // column from 1, so the twelfth row is "column 12".
  for (const QVariant& fieldNo : {QVariant(), QVariant(11), QVariant(-1)}) {
    m->setData(m->index(r, 1), fieldNo, Qt::EditRole);
    TKxScriptedDialogs dialogs;
    dialogs.Answer(mrOk, "The export column 12 \"Extra\" names no field of the table.");
    ClickExport();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(QFile::exists(dir.filePath("run.csv")));
    EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoNotWritten);
  }
  // Naming a field makes it a column like any other.
  m->setData(m->index(r, 1), 2, Qt::EditRole);
  ClickExport();
  // The new column maps to field 2, and its title is appended to the header after a ";".
  // chopped(2) removes kHeader's CRLF.
  EXPECT_TRUE(Written().startsWith(kHeader.chopped(2) + ";\"Extra\"\r\n"));
}

TEST_F(ExportTest, ButtonsCannotBePressedWhileWriting) {
  AddFixtureRows();
  bool exportEnabled = true, cancelEnabled = true;
  int exportsSeen = 0;
  // A zero-delay timer fires only when events are processed. It runs during the export, so the
  // form processes events while it writes.
  QTimer::singleShot(0, form, [&] {
    exportEnabled = Child<QPushButton>("cxButtonExport")->isEnabled();
    cancelEnabled = Child<QPushButton>("cxButtonCancel")->isEnabled();
    // A second press and a close while the writer runs change nothing.
    Child<QPushButton>("cxButtonExport")->click();
    // A close during the write is ignored: exportsSeen is 1 only if the form is still visible.
    form->reject();
    exportsSeen = form->isVisible() ? 1 : 0;
  });
  ClickExport();
  EXPECT_FALSE(exportEnabled);
  EXPECT_FALSE(cancelEnabled);
  EXPECT_EQ(exportsSeen, 1);
  // The form still closes accepted once the one export is done.
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoWritten);
}

TEST_F(ExportTest, OpenAfterStartsTheViewerDetachedWithThePath) {
  QStringList calls;
  // Records each launch as program and arguments joined by "|", and reports success.
  KxSys_SetLauncher([&](const QString& program, const QStringList& args, const QString&) {
    calls << program + "|" + args.join("|");
    return true;
  });
  Child<QCheckBox>("cxCheckBoxOpenAfter")->setChecked(true);
  ClickExport();
  // One launch of xdg-open, with the written path as its only argument.
  EXPECT_EQ(calls, QStringList({"xdg-open|" + dir.filePath("run.csv")}));
}

// "Open after" where the file cannot be opened: after the caller's "exported" the status says
// that it could not be opened, and why, as Help does.
TEST_F(ExportTest, OpenAfterThatFailsSaysWhy) {
  TDmKxBasic basic;  // status messages go to the basic data module
  QStringList status;
  basic.OnStatusBarNotify = [&](QObject*, const QString& m) { status << m; };
  const struct {
    const char* What;
    bool FailingLauncher;
    // Empty means no opener script is placed in the folder.
    QByteArray Opener;  // the stand-in's script; empty: none on the PATH
    QString Why;
  } cases[] = {
      {"no opener", false, "",
       "xdg-open, the desktop's program that opens files, is not installed (package xdg-utils)"},
      {"a launcher that fails", true, "", "xdg-open could not be started"},
      {"no program for the file", false, "exit 3",
       "xdg-open found no program for it (no desktop, or no program for this kind of file)"},
  };
  Child<QCheckBox>("cxCheckBoxOpenAfter")->setChecked(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    QFile::remove(dir.filePath("run.csv"));
    // Put under the test folder's "bin".
    KxTestOpener opener(dir.filePath("bin"), c.Opener);
    if (c.FailingLauncher)
      KxSys_SetLauncher([](const QString&, const QStringList&, const QString&) { return false; });
    status.clear();
    ClickExport();
    EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoWritten);
    // The test sends the caller's first message itself; the reason why opening failed must arrive
    // after it.
    basic.DoStatusBarNotify("File \"run.csv\" exported", false);  // as the caller reports it
    // The second message arrives later, so the test waits up to 20000 ms.
    ASSERT_TRUE(KxTest_WaitFor([&] { return status.size() == 2; }, 20000));
    EXPECT_EQ(status,
              QStringList({"File \"run.csv\" exported",
                           "File \"run.csv\" exported, but could not be opened: " + c.Why}));
    KxSys_SetLauncher(nullptr);
  }
}

// A failed export leaves the progress bar empty for the next try.
TEST_F(ExportTest, AFailedExportLeavesTheProgressBarEmpty) {
  AddFixtureRows();
  auto* bar = Child<QProgressBar>("cxProgressBarExport");
  // Both formats fail on a folder that does not exist, and each failure must reset the bar.
  for (const char* name : {"missing/run.csv", "missing/run.xml"}) {
    SCOPED_TRACE(name);
    form->SetExportFileName(dir.filePath(name));
    // The format is switched to match the name, so that the XML writer is the one that fails on
    // .xml.
    Child<QComboBox>("cxComboBoxFormat")->setCurrentIndex(QString(name).endsWith(".xml") ? 1 : 0);
    TKxScriptedDialogs dialogs;
    dialogs.Answer(mrOk, "could not be written");
    ClickExport();
    EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoFailed);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(bar->value(), bar->minimum());
  }
}

TEST_F(ExportTest, UnsupportedFormatShowsTheMessageAndCloses) {
  // A filter whose only pattern, *.tab, matches no supported writer.
  form->SetExportFileFilter("Text (*.tab)|*.tab");
  ASSERT_TRUE(KxTest_WriteFile(dir.filePath("run.tab"), "earlier"));
  // Nothing was written, so nothing is opened.
  int opened = 0;
  KxSys_SetLauncher([&](const QString&, const QStringList&, const QString&) {
    ++opened;
    return true;
  });
  Child<QCheckBox>("cxCheckBoxOpenAfter")->setChecked(true);
  TKxScriptedDialogs dialogs;
  // The message is answered with No, and the form still closes accepted.
  dialogs.Answer(mrNo, "Unsupported export format.");
  ClickExport();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  // The launcher is never called, and the earlier run.tab stays as it was.
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(KxTest_ReadFile(dir.filePath("run.tab")), "earlier");
}

TEST_F(ExportTest, SettingsRoundTrip) {
  Child<QLineEdit>("cxTextEditDelimiter")->setText("|");
  Child<QLineEdit>("cxTextEditQuote")->setText("'");
  Child<QCheckBox>("cxCheckBoxOpenAfter")->setChecked(true);
  Child<QCheckBox>("cxCheckBoxExportHeader")->setChecked(false);
  // Index 1 of the extension combo is ".txt", and the file name follows it at once.
  Child<QComboBox>("cxComboBoxExt")->setCurrentIndex(1);
  EXPECT_EQ(form->ExportFileName(), dir.filePath("run.txt"));
  form->show();
  // Closing and deleting the form stores its settings in the ini file.
  form->reject();
  delete form;
  form = nullptr;
  // The keys ending in 0 hold what the test set while the first format was chosen. LastF holds the
  // format index, 0.
  EXPECT_EQ(ini->ReadInteger("FrmDxExport\\LastFO0", -1), 1);
  EXPECT_FALSE(ini->ReadBoolean("FrmDxExport\\LastHX0", true));
  EXPECT_EQ(ini->ReadInteger("FrmDxExport\\LastF", -1), 0);

  form = NewForm();
  // File name and header are restored right after NewForm. Delimiter, quote and "open after" are
  // checked only after show().
  EXPECT_EQ(form->ExportFileName(), dir.filePath("run.txt"));  // proposed at once
  EXPECT_FALSE(Child<QCheckBox>("cxCheckBoxExportHeader")->isChecked());
  form->show();
  EXPECT_EQ(Child<QLineEdit>("cxTextEditDelimiter")->text(), "|");
  EXPECT_EQ(Child<QLineEdit>("cxTextEditQuote")->text(), "'");
  EXPECT_TRUE(Child<QCheckBox>("cxCheckBoxOpenAfter")->isChecked());

  // The last format comes back when the window is shown.
  Child<QComboBox>("cxComboBoxFormat")->setCurrentIndex(1);
  form->reject();
  delete form;
  form = NewForm();
  form->show();
  EXPECT_EQ(Child<QComboBox>("cxComboBoxFormat")->currentIndex(), 1);
  EXPECT_EQ(form->ExportFileName(), dir.filePath("run.xml"));
}

TEST_F(ExportTest, DamagedSettingsFallBackToTheFirstFormatAndExtension) {
  AddFixtureRows();
  // Indexes beyond the lists, below them, beyond int and of no number at all.
  for (const char* v : {"99", "-5", "2147483648", "x"}) {
    SCOPED_TRACE(v);
    // Written as strings so that texts which are not numbers also reach the form.
    ini->WriteString("FrmDxExport\\LastF", v);
    ini->WriteString("FrmDxExport\\LastFO0", v);
    ini->WriteString("FrmDxExport\\LastHX0", v);
    delete form;
    form = NewForm();
    form->show();
    EXPECT_EQ(Child<QComboBox>("cxComboBoxFormat")->currentIndex(), 0);
    EXPECT_EQ(Child<QComboBox>("cxComboBoxExt")->currentIndex(), 0);
    EXPECT_TRUE(Child<QCheckBox>("cxCheckBoxExportHeader")->isChecked());
    EXPECT_EQ(form->ExportFileName(), dir.filePath("run.csv"));
    ClickExport();
    EXPECT_EQ(form->ExportResult(), TKxExportOutcome::eoWritten);
    // The fallback options must still export normally.
    EXPECT_TRUE(Written().startsWith(kHeader));
    QFile::remove(dir.filePath("run.csv"));
  }
}

TEST_F(ExportTest, XmlExportLoadsBackIntoAnEqualTable) {
  AddFixtureRows();
  KdTest_AddReading(*table, At(4, 0, 0, 0), -0.5, 1, 6, -3.25, 99.9, 2);
  Child<QComboBox>("cxComboBoxFormat")->setCurrentIndex(1);
  ClickExport();
  ASSERT_EQ(form->ExportResult(), TKxExportOutcome::eoWritten);
  const QByteArray xml = KxTest_ReadFile(dir.filePath("run.xml"));
  // The file opens with an XML declaration naming UTF-8.
  EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));

  auto back = KdTest_MakeRecordedMemTable();
  back->SetLocale(QLocale::c());
  back->LoadFromFile(dir.filePath("run.xml"));
  // The reloaded table is put in the same ascending time order, so that record r matches record r.
  back->SetIndexName("KdMemTableIndex_DT_ASC");
  ASSERT_EQ(back->RecordCount(), table->RecordCount());
  for (int r = 0; r < table->RecordCount(); ++r)
    for (const char* f :
         {"DT", "Y", "ModeS", "iUnit", "Tamb", "RH", "ModeT", "UMode", "UUnit", "UTamb"}) {
      // Field positions are looked up in each table separately, so the comparison is by field
      // name.
      const int a = table->FieldByName(f)->Index(), b = back->FieldByName(f)->Index();
      EXPECT_EQ(back->RecordText(r, b), table->RecordText(r, a)) << r << " " << f;
    }
}
TEST_F(ExportTest, Screenshot) {
  AddFixtureRows();
  ASSERT_TRUE(ShowWindow());
  form->show();
  KxGuiTest::PumpEvents();
  // Saved next to the test binary's folder. mkpath creates the folder if it is missing.
  const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(form->grab().save(folder + "/export.png"));
}

// KxExport_ShowModal creates the form reached through FrmDxExport and runs it modally. The
// zero-delay timers click its buttons from inside that modal loop.
TEST_F(ExportTest, ShowModalReportsTheOutcomeToTheLink) {
  delete form;
  form = nullptr;
  TKxExportRequest req;
  req.ExportFileName = dir.filePath("modal.csv");
  req.ExportFileFilter = kFilter;
  req.ExportDataSet = table.get();
  req.ExportDataSet_XML = table.get();
  QTimer::singleShot(0, [] {
    // The form is set only once it exists, which is inside the modal loop, so its delay is cleared
    // here and not beforehand.
    FrmDxExport->SettleDelayMs = 0;
    FrmDxExport->findChild<QPushButton*>("cxButtonExport")->click();
  });
  KxExport_ShowModal(Window(), req);
  EXPECT_EQ(req.Outcome, TKxExportOutcome::eoWritten);
  EXPECT_EQ(req.WrittenFileName, dir.filePath("modal.csv"));
  EXPECT_TRUE(QFile::exists(dir.filePath("modal.csv")));
  // The user names another file: the caller learns the one really written.
  QTimer::singleShot(0, [] {
    // A bare name is written in the folder of the earlier name, and WrittenFileName reports that
    // full path.
    FrmDxExport->findChild<QLineEdit*>("cxTextEditFileName")->setText("renamed.csv");
    FrmDxExport->findChild<QPushButton*>("cxButtonExport")->click();
  });
  KxExport_ShowModal(Window(), req);
  EXPECT_EQ(req.Outcome, TKxExportOutcome::eoWritten);
  EXPECT_EQ(req.WrittenFileName, dir.filePath("renamed.csv"));
  EXPECT_TRUE(QFile::exists(dir.filePath("renamed.csv")));
  QTimer::singleShot(0, [] { FrmDxExport->findChild<QPushButton*>("cxButtonCancel")->click(); });
  // Cancel gives eoNotWritten and clears WrittenFileName left from the call before.
  KxExport_ShowModal(Window(), req);
  EXPECT_EQ(req.Outcome, TKxExportOutcome::eoNotWritten);
  EXPECT_EQ(req.WrittenFileName, QString());
  // The form outlives ShowModal, so the test deletes it.
  delete FrmDxExport.data();
}
}  // namespace

// A place and size kept from a larger screen: on a 1280x1024 screen at a scale factor of 2 the
// window shows inside the usable area, and the settings keep what was stored.
TEST_F(ExportTest, StoredPlacementFittedIntoASmallScreenAndKept) {
  // Half of 1280x1024 is 640x512. The usable area starts 24 pixels down and is 488 high.
  const QRect area(0, 24, 640, 488);
  KxScreen_SetAreaProvider([&] { return QList<QRect>{area}; });
  // Each "Key=value" text is split at "=" into a key under FrmDxExport and its stored value.
  for (const char* v : {"Left=500", "Top=300", "Width=1000", "Height=800"})
    ini->WriteString(QString("FrmDxExport\\") + QString(v).section('=', 0, 0),
                     QString(v).section('=', 1));
  form->show();
  KxTest_Process(50);
  // The stored 500,300 at 1000x800 would reach past the area. The form must be fitted so that its
  // frame and the export button lie inside it.
  EXPECT_TRUE(area.contains(form->frameGeometry()));
  EXPECT_TRUE(area.contains(QRect(Child<QPushButton>("cxButtonExport")->mapToGlobal(QPoint(0, 0)),
                                  Child<QPushButton>("cxButtonExport")->size())));
  const QString shots = QCoreApplication::applicationDirPath() + "/../screenshots";
  QDir().mkpath(shots);
  form->grab().save(shots + "/FrmDxExport_640x488.png");
  form->reject();
  delete form;
  form = nullptr;
  // The delimiter key shows that the settings were saved on close, yet the four placement values
  // stay as stored rather than the fitted ones.
  EXPECT_TRUE(ini->ValueStored("FrmDxExport\\cxTextEditDelimiter_Text")) << "saved";
  EXPECT_EQ(ini->ReadString("FrmDxExport\\Left"), "500");
  EXPECT_EQ(ini->ReadString("FrmDxExport\\Top"), "300");
  EXPECT_EQ(ini->ReadString("FrmDxExport\\Width"), "1000");
  EXPECT_EQ(ini->ReadString("FrmDxExport\\Height"), "800");
  // The area provider is reset so that later tests see the real screens.
  KxScreen_SetAreaProvider(nullptr);
}
