// Recording as a technician runs it day by day: the main window with the real basic module, link
// and views, readings arriving while files are saved, created, opened and exported.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "KdCompDataSet.h"
#include "KxComponent.h"
#include "KxGlobalInfo.h"
#include "KxLib.h"
#include "KxLinkBasicAdapter.h"
#include "KxProgramFixture.h"
#include "KxScriptedDialogs.h"
#include "KxSettingsFixture.h"
#include "KxTestSupport.h"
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

class Recording : public KxProgramFixture {
 protected:
  void SetUp() override {
    KxProgramFixture::SetUp();
    main = new TFrmKxMain(owner.get());
    main->show();
    ASSERT_NE(FrmDxTable, nullptr);
    KxTest_Process(50);
    link->SetIsRecording(true);
    QDir().mkpath(Doc(""));
  }
  // One reading a second, each with its own value, recorded as the display run records it.
  void Record(int n) {
    for (int i = 0; i < n; ++i) {
      ++next;
      TKxUniqueData d;
      d.bConnected = d.bValid = d.bLive = true;
      d.dVal = next;
      d.strVal = QString::number(next);
      d.iMode = 1;
      d.iUnit = 1;
      d.dtDate = link->DateMeter() != KxDate_Null ? link->DateMeter() : KxDate_Encode(2026, 12, 9);
      d.dtTime = KxTime_Encode(recordHour, 0, 0, 0) + next / 86400.0;
      main->EvDataReceived(link, "01 AA", d);
      main->JvTimerList1Events3Timer();
    }
  }
  // The table's values in ascending date order.
  QList<int> Values() const {
    TKdMemTable* t = link->KdMemTable();
    QList<int> v;
    const QString index = t->IndexName();
    t->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_ASC);
    for (t->First(); !t->Eof(); t->Next()) v << qRound(t->FieldByName("Y")->AsFloat());
    t->SetIndexName(index);
    return v;
  }
  static QList<int> Range(int from, int to) {
    QList<int> v;
    for (int i = from; i <= to; ++i) v << i;
    return v;
  }
  QString Doc(const QString& name) const { return root + "/Documents/" + name; }
  bool Starred() const { return main->windowTitle().startsWith('*'); }

  int next = 0;
  int recordHour = 13;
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

}  // namespace
