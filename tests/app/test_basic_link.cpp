// The basic data module and the instrument link together, joined by the adapter the program
// installs: the file events and the export's outcome as the user sees them in the status bar.
#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "KxAppIniFileStorage.h"
#include "KxGlobalInfo.h"
#include "KxLinkBasicAdapter.h"
#include "KxScriptedDialogs.h"
#include "KxSettingsFixture.h"
#include "KxTestSupport.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"

namespace {

class BasicAndLink : public KxSettingsFixture {
 protected:
  void SetUp() override {
    KxSettingsFixture::SetUp();
    TKxGlobalInfo::SetDefaults();
    dm = std::make_unique<TDmKxBasic>();
    dm->OnStatusBarNotify = [this](QObject*, const QString& Msg) { status << Msg; };
    adapter = std::make_unique<TKxLinkBasicAdapter>();
    link = std::make_unique<TDmKx_COM_Commander>();
    link->OnDoStatusBarNotify = [](const QString& Msg, bool bLog) {
      if (DmKxBasic) DmKxBasic->DoStatusBarNotify(Msg, bLog);
    };
  }
  void TearDown() override {
    link.reset();
    adapter.reset();
    dm.reset();
    KxSettingsFixture::TearDown();
  }
  // The export window as the link shows it: reports the outcome and the file it wrote.
  void exportWindow(TKxExportOutcome outcome, const QString& written = QString()) {
    link->OnShowExport = [=, this](QObject* Sender, TKxExportRequest& req) {
      EXPECT_EQ(Sender, link.get());
      offered = req.ExportFileName;
      req.Outcome = outcome;
      if (outcome == TKxExportOutcome::eoWritten) {
        req.WrittenFileName = written.isEmpty() ? req.ExportFileName : written;
        KxTest_WriteFile(req.WrittenFileName, "rows");
      }
    };
  }

  std::unique_ptr<TDmKxBasic> dm;
  std::unique_ptr<TKxLinkBasicAdapter> adapter;
  std::unique_ptr<TDmKx_COM_Commander> link;
  QStringList status;
  QString offered;
};

TEST_F(BasicAndLink, NewCreatesTheDataFileThroughTheLink) {
  TKxScriptedDialogs dialogs;
  dm->ActionFileNewExecute();
  const QString file = dm->File_ActName();
  ASSERT_FALSE(file.isEmpty());
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_EQ(status.last(), "File \"NewFile1.dat\" created");
  EXPECT_EQ(link->KdMemTable()->FileName(),
            dm->KxAppIniFileStorage()->FullFileName().chopped(4) + ".dat");
}

TEST_F(BasicAndLink, ExportStatusTellsWhatTheExportWindowDid) {
  TKxScriptedDialogs dialogs;
  const QString data = root + "/data/run.dat";
  KxTest_WriteFile(data, "");
  dm->SetFile_ActName(data);
  dm->SetIsModified(true);

  // Cancelled: nothing written, and no drive fault either.
  exportWindow(TKxExportOutcome::eoNotWritten);
  dm->FileExport1BeforeExecute();
  EXPECT_EQ(offered, root + "/data/run.csv");
  EXPECT_EQ(status.last(), "File \"run.csv\" not exported, aborted by user");
  EXPECT_TRUE(dm->File_ExportName.isEmpty());

  // Written under the proposed name, then under a name the user chose.
  exportWindow(TKxExportOutcome::eoWritten);
  dm->FileExport1BeforeExecute();
  EXPECT_EQ(status.last(), "File \"run.csv\" exported");
  exportWindow(TKxExportOutcome::eoWritten, root + "/elsewhere/table.xml");
  dm->FileExport1BeforeExecute();
  EXPECT_EQ(status.last(), "File \"table.xml\" exported");
  EXPECT_EQ(dm->File_ExportName, root + "/elsewhere/table.xml");

  // A failed write.
  exportWindow(TKxExportOutcome::eoFailed);
  dm->FileExport1BeforeExecute();
  EXPECT_EQ(status.last(), "File \"run.csv\" NOT exported, please check drive");
  EXPECT_TRUE(dm->IsModified()) << "an export does not save the recording";
}

TEST_F(BasicAndLink, LinkStatusTextsReachTheBasicModule) {
  QString cap;
  link->DoConnect(true, cap);  // no port manager: no port is known
  ASSERT_FALSE(status.isEmpty());
  EXPECT_TRUE(status.last().endsWith(
      " is not available as the moment. Please re-plug in case of a USB style COM port"));
}

}  // namespace
