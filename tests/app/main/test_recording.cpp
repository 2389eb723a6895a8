// Recording as a technician runs it day by day: the main window with the real basic module, link
// and views, readings arriving while files are saved, created, opened and exported.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KdCompDataSet.h"
#include "KxComponent.h"
#include "KxGlobalInfo.h"
#include "KxLib.h"
#include "KxLinkBasicAdapter.h"
#include "KxPortResolver.h"
#include "KxProgramFixture.h"
#include "KxScriptedDialogs.h"
#include "KxSettingsFixture.h"
#include "KxSimInstrument.h"
#include "KxTestSupport.h"
#include "Serial.h"
#include "UDmDxPrinting.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UDxChart.h"
#include "UDxExport.h"
#include "UDxTable.h"
#include "UDxVqrDisplay.h"
#include "UFrmVqr_Main.h"

namespace {

// Dialogs answered by the script; while each one "shows", readings keep arriving.
class TBusyDialogs final : public IKxDialogService {
 public:
  explicit TBusyDialogs(TKxScriptedDialogs& AScript) : FScript(AScript) {
    FPrevious = KxDialogs_Set(this);
  }
  ~TBusyDialogs() override { KxDialogs_Set(FPrevious); }
  std::function<void()> WhileShown;
  int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                 const QString& caption = QString()) override {
    if (WhileShown) WhileShown();
    return FScript.MessageDlg(msg, type, buttons, caption);
  }
  bool OpenFile(TKxFileDialogRequest& req) override {
    if (WhileShown) WhileShown();
    return FScript.OpenFile(req);
  }
  bool SaveFile(TKxFileDialogRequest& req) override {
    if (WhileShown) WhileShown();
    return FScript.SaveFile(req);
  }

 private:
  TKxScriptedDialogs& FScript;
  IKxDialogService* FPrevious = nullptr;
};

class Recording : public KxRecordingProgramFixture {
 protected:
  void SetUp() override {
    KxRecordingProgramFixture::SetUp();
    QDir().mkpath(Doc(""));
  }
  QString Doc(const QString& name) const { return root + "/Documents/" + name; }
};

TEST_F(Recording, FileStepsWhileReadingsArriveDuringEveryDialog) {
  TBusyDialogs busy(dialogs);
  busy.WhileShown = [this] { Record(1); };
  Record(3);
  EXPECT_TRUE(Starred());
  // Save As of the unnamed recording: a reading arrives while the dialog shows, and is saved.
  dialogs.ChooseFile(Doc("a.dat"));
  basic->FileSaveAs1Execute();
  EXPECT_FALSE(basic->IsModified());
  EXPECT_FALSE(Starred());
  Record(2);
  // Saved again under its own name: no question.
  dialogs.ChooseFile(Doc("a.dat"));
  basic->FileSaveAs1Execute();
  EXPECT_FALSE(Starred());
  EXPECT_EQ(Values(), Range(1, 7));
  // Save As onto another existing file, refused at the question: the name and rows stay.
  ASSERT_TRUE(QFile::copy(Doc("a.dat"), Doc("b.dat")));
  dialogs.ChooseFile(Doc("b.dat")).Answer(mrCancel, "already exists");
  basic->FileSaveAs1Execute();
  EXPECT_EQ(basic->File_ActName(), Doc("a.dat"));
  EXPECT_TRUE(Starred());
  EXPECT_EQ(Values(), Range(1, 9));
  // New, saving first (its own file's overwrite question comes too): the readings of the
  // questions' time are in the saved file.
  dialogs.Answer(mrYes, "before creating new file").Answer(mrYes, "already exists");
  basic->ActionFileNewExecute();
  EXPECT_EQ(basic->File_ActName(), Doc("NewFile1.dat"));
  EXPECT_FALSE(Starred());
  EXPECT_EQ(Values(), QList<int>{});
  Record(2);
  // Open, saving first, then Next and Previous.
  dialogs.ChooseFile(Doc("a.dat")).Answer(mrYes, "before loading");
  basic->FileOpen1Execute();
  EXPECT_EQ(Values(), Range(1, 11));
  EXPECT_FALSE(Starred());
  busy.WhileShown = nullptr;
  ASSERT_TRUE(QFile::remove(Doc("b.dat")));
  basic->ActionFileNextExecute();
  EXPECT_EQ(basic->File_ActName(), Doc("NewFile1.dat"));
  EXPECT_EQ(Values(), Range(12, 15));
  basic->ActionFilePrevExecute();
  EXPECT_EQ(basic->File_ActName(), Doc("a.dat"));
  EXPECT_EQ(Values(), Range(1, 11));
  // Closing while recording: Yes saves, the reading that arrived at the question included.
  busy.WhileShown = [this] { Record(1); };
  Record(1);
  dialogs.Answer(mrYes, "was modified");
  bool canClose = true;
  basic->EvFormCloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_FALSE(basic->IsModified());
  busy.WhileShown = nullptr;
  dialogs.ChooseFile(Doc("a.dat"));
  basic->FileOpen1Execute();
  EXPECT_EQ(Values(), Range(1, 11) << 16 << 17);
}

// A change of tab puts the table in the other order: the grid's current row and the data set's
// record stay on the record the user chose, and the navigator names it when the table shows.
TEST_F(Recording, TheGridStaysOnTheChosenRecordAcrossTheOrderChangeOfATabSwitch) {
  Record(6);
  auto* tabs = main->findChild<QTabWidget*>("dxLayoutControl1GroupMain");
  auto* grid = FrmDxTable->findChild<QTableView*>("cxGridTableDBTableView2");
  auto* info = FrmDxTable->findChild<QLabel*>("cxGridTableDBTableView2NavigatorInfo");
  ASSERT_TRUE(tabs && grid && info);
  TKdMemTable* t = link->KdMemTable();
  tabs->setCurrentIndex(1);
  KxTest_Process(20);
  grid->setCurrentIndex(grid->model()->index(1, 0));
  const int chosen = qRound(t->FieldByName("Y")->AsFloat());
  for (const int tab : {2, 1, 0, 1}) {
    SCOPED_TRACE(tab);
    tabs->setCurrentIndex(tab);
    KxTest_Process(20);
    EXPECT_EQ(qRound(t->FieldByName("Y")->AsFloat()), chosen);
    EXPECT_EQ(grid->currentIndex().row(), t->RecNo() - 1);
    if (tab == 1) {
      // The navigator follows on its timer.
      const QString expected = QStringLiteral("Record %1 of 6").arg(t->RecNo());
      EXPECT_TRUE(KxTest_WaitFor([&] { return info->text() == expected; }, 10000))
          << info->text().toStdString() << ", not " << expected.toStdString();
    }
  }
}

TEST_F(Recording, ExportWhileReadingsArriveWritesExactlyTheTableItStartedWith) {
  // A long table, so that the export also runs the message loop between its rows.
  for (int i = 0; i < 20000; ++i) {
    TKxUniqueData d;
    d.bConnected = d.bValid = true;
    d.dVal = 100000 + i;
    d.iMode = d.iUnit = 1;
    d.dtDate = KxDate_Encode(2026, 12, 9);
    d.dtTime = KxTime_Encode(9, 0, 0, 0) + i / 86400.0 / 4;
    link->AddData(d);
  }
  QList<int> expected = Values();
  dialogs.ChooseFile(Doc("e.dat"));
  basic->FileSaveAs1Execute();
  // Recorded with today's time (after every row), then with an overwritten earlier date (before
  // every row, which moved the export's walk).
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "earlier date" : "today");
    if (earlier) {
      main->findChild<TKxDateEdit*>("cxDateEditMeter")->SetDate(KxDate_Encode(2025, 7, 14));
      main->findChild<QCheckBox*>("cxCheckBoxDate_Use")->setChecked(true);
      dialogs.Answer(mrYes, "already exists");
    }
    // A reading arrives with every step the export shows from its header on: the message runs
    // that follow those steps let them in.
    const int first = next + 1;
    QTimer::singleShot(0, [this] {
      FrmDxExport->SettleDelayMs = 0;
      auto* progress = FrmDxExport->findChild<QProgressBar*>("cxProgressBarExport");
      const auto arriving =
          QObject::connect(progress, &QProgressBar::valueChanged, [this](int step) {
            if (step >= 2) Record(1);
          });
      FrmDxExport->findChild<QPushButton*>("cxButtonExport")->click();
      QObject::disconnect(arriving);
    });
    basic->FileExport1BeforeExecute();
    ASSERT_GE(next - first + 1, 2) << "readings arrived during the export";
    QList<int> exported;
    const QStringList lines =
        QString::fromUtf8(KxTest_ReadFile(Doc("e.csv"))).split("\r\n", Qt::SkipEmptyParts);
    for (int i = 1; i < lines.size(); ++i) exported << lines[i].section(';', 1, 1).toInt();
    EXPECT_EQ(exported, expected);
    // Every reading is recorded, in its place in the date order.
    const QList<int> recorded = Range(first, next);
    if (earlier)
      expected = recorded + expected;
    else
      expected += recorded;
    EXPECT_EQ(Values(), expected);
    EXPECT_TRUE(basic->IsModified());
  }
}

// Overwrite dates on both sides of day 0 (1899-12-30), each with times of day from midnight to
// the last second, recorded out of order: every reading keeps its date and time, and the table,
// the saved file, the chart and the export put them in time order.
TEST_F(Recording, DatesAroundDayZeroWithTimesOfDayKeepTheirPlaceEverywhere) {
  link->KdMemTable()->SetLocale(QLocale::c());
  const QList<QDate> dates = {QDate(2026, 3, 14), QDate(1899, 12, 29), QDate(100, 1, 1),
                              QDate(1899, 12, 31), QDate(1899, 12, 30)};
  const QList<QTime> times = {QTime(23, 59, 59), QTime(0, 0, 0), QTime(14, 5, 9)};
  auto* edit = main->findChild<TKxDateEdit*>("cxDateEditMeter");
  main->findChild<QCheckBox*>("cxCheckBoxDate_Use")->setChecked(true);
  QList<QPair<QDateTime, double>> expected;
  int frame = 0;
  for (const QDate& date : dates) {
    edit->SetDate(KxDateTime_FromQDate(date));
    for (const QTime& time : times) {
      // Through the line handler, received at that time of day.
      const TKxSimReading r = KxSim_Reading(frame++, 1, 1, 0);
      link->OmniEventMonitor1TaskMessage(
          nullptr, TKxTaskMessage(0, KxSim_Frame13(r), QDateTime(QDate(2026, 12, 9), time)));
      main->JvTimerList1Events3Timer();
      expected << qMakePair(QDateTime(date, time), std::round(r.Value * 100) / 100);
    }
  }
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  auto recorded = [this] {
    TKdMemTable* t = link->KdMemTable();
    QList<QPair<QDateTime, double>> rows;
    t->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_ASC);
    for (t->First(); !t->Eof(); t->Next())
      rows << qMakePair(KxDateTime_ToQt(t->FieldByName("DT")->AsDateTime()),
                        t->FieldByName("Y")->AsFloat());
    return rows;
  };
  // The chart's air series in x order: each row's value at its place in time.
  auto charted = [] {
    KxTest_Process(50);
    const TKxChartSeriesData& s = FrmDxChart->DBChart()->SeriesData(0);
    QList<double> values;
    for (size_t i = 0; i < s.Count(); ++i) {
      if (i > 0) {
        EXPECT_LT(s.X(i - 1), s.X(i)) << i;
      }
      values << s.Y(i);
    }
    return values;
  };
  QList<double> values;
  for (const auto& e : expected) values << e.second;

  EXPECT_EQ(recorded(), expected);
  EXPECT_EQ(charted(), values);
  // Saved and opened again.
  dialogs.ChooseFile(Doc("dates.dat"));
  basic->FileSaveAs1Execute();
  dialogs.ChooseFile(Doc("dates.dat"));
  basic->FileOpen1Execute();
  link->KdMemTable()->SetLocale(QLocale::c());
  EXPECT_EQ(recorded(), expected);
  EXPECT_EQ(charted(), values);
  // Exported: the texts of date and time, oldest first.
  QTimer::singleShot(0, [] {
    FrmDxExport->SettleDelayMs = 0;
    FrmDxExport->findChild<QPushButton*>("cxButtonExport")->click();
  });
  basic->FileExport1BeforeExecute();
  const QStringList lines =
      QString::fromUtf8(KxTest_ReadFile(Doc("dates.csv"))).split("\r\n", Qt::SkipEmptyParts);
  QStringList exported, wanted;
  for (int i = 1; i < lines.size(); ++i) exported << lines[i].section(';', 0, 1);
  for (const auto& e : expected)
    wanted << "\"" + QLocale::c().toString(e.first, "d MMM yyyy HH:mm:ss") + "\";" +
                  QLocale::c().toString(e.second);
  EXPECT_EQ(exported, wanted);
}

// The program's modules on a real line: the simulated instrument on a pseudo-terminal as COM5,
// the link's receive path with its threads, the system clock.
class RecordingOnALine : public KxProgramFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ports.isValid());
    KxPortResolver_SetFolders(KxPortResolver_TreeUnder(ports.path()));
    ASSERT_TRUE(line.Open(5));
    Serial_Initialization();
    KxProgramFixture::SetUp();
    KxClock_Set(nullptr);
    main = new TFrmKxMain(owner.get());
    main->show();
    ASSERT_NE(FrmDxTable, nullptr);
    link->Serial()->SetCOMPort(5);
    QString cap;
    link->DoConnect(true, cap);
    ASSERT_TRUE(link->Serial()->Active());
  }
  void TearDown() override {
    StopSending();
    KxProgramFixture::TearDown();
    line.Close();
    Serial_Finalization();
    KxPortResolver_Reset();
  }
  // The instrument sends frame after frame at the rate, on a thread of its own, noting the time
  // each one went out.
  void StartSending(double hz) {
    instrument = std::thread([this, hz] {
      const auto start = std::chrono::steady_clock::now();
      const auto period = std::chrono::duration<double>(1.0 / hz);
      for (int i = 0; sending; ++i) {
        const QDateTime at = QDateTime::currentDateTime();
        line.Send(KxSim_Frame13(KxSim_Reading(i, 1, 1, 0)));
        {
          std::lock_guard<std::mutex> lock(sentLock);
          sent.push_back(at);
        }
        line.DrainInput();
        std::this_thread::sleep_until(
            start +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * (i + 1)));
      }
    });
  }
  void StopSending() {
    sending = false;
    if (instrument.joinable()) instrument.join();
  }
  // The recorded rows, oldest first: value and date-time.
  QList<QPair<double, QDateTime>> Rows() const {
    TKdMemTable* t = link->KdMemTable();
    const QString index = t->IndexName();
    t->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_ASC);
    QList<QPair<double, QDateTime>> rows;
    for (t->First(); !t->Eof(); t->Next())
      rows << qMakePair(t->FieldByName("Y")->AsFloat(),
                        KxDateTime_ToQt(t->FieldByName("DT")->AsDateTime()));
    t->SetIndexName(index);
    return rows;
  }

  QTemporaryDir ports;
  TKxSimLine line;
  std::thread instrument;
  std::atomic<bool> sending{true};
  std::mutex sentLock;
  std::vector<QDateTime> sent;
};

TEST_F(RecordingOnALine, AUserInterfaceBusyForTwoSecondsLosesNoReadingAndStampsEachWithItsTime) {
  link->SetIsRecording(true);
  StartSending(4);
  KxTest_Process(1200);
  // The user-interface thread does something long (a large print preview, the save of a big
  // file): the readings of those seconds wait for it.
  QThread::msleep(2000);
  KxTest_Process(1200);
  StopSending();
  // Every frame a row, in order, once the last one has come through the link.
  const qsizetype frames = qsizetype(sent.size());
  KxTest_WaitFor([&] { return link->KdMemTable()->RecordCount() >= frames; }, 10000);

  const QList<QPair<double, QDateTime>> rows = Rows();
  std::lock_guard<std::mutex> lock(sentLock);
  ASSERT_GE(sent.size(), 14u);
  ASSERT_EQ(rows.size(), qsizetype(sent.size()));
  for (int i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(rows[i].first, KxSim_Reading(i, 1, 1, 0).Value, 0.006);
    // Stamped in whole seconds when it was received, not when the user interface got to it.
    const qint64 ms = sent[size_t(i)].msecsTo(rows[i].second);
    EXPECT_GE(ms, -1000);
    EXPECT_LE(ms, 1000);
  }
}

}  // namespace
