// The settings of the export window and the table view through the basic data module's INI
// storage, as a run of the program keeps them: bound at creation, written to the INI file when
// the module ends, read back by the next run.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <memory>

#include "KxAppIniFileStorage.h"
#include "KxFormStorage.h"
#include "KxGlobalInfo.h"
#include "KxLib.h"
#include "KxSettingsFixture.h"
#include "KxSkins.h"
#include "KxTestSupport.h"
#include "UDmKxBasic.h"
#include "UDxExport.h"
#include "UDxTable.h"

namespace {

const QString kFilter =
    "Comma separated file (*.csv;*.txt)|*.csv;*.txt|XML data file (*.xml)|*.xml|All files "
    "(*.*)|*.*";

// Each test starts a run of its own and TearDown ends it, so every test begins with a fresh basic
// data module above the fixture's settings.
class ViewSettings : public KxSettingsFixture {
 protected:
  // The base SetUp runs first. The global defaults are set before StartRun, so the module is
  // created with them in place.
  void SetUp() override {
    KxSettingsFixture::SetUp();
    TKxGlobalInfo::SetDefaults();
    StartRun();
  }
  // EndRun comes before the base TearDown, so the module writes its INI file while the fixture's
  // settings are still in place. A second EndRun after one inside a test only resets an empty
  // pointer.
  void TearDown() override {
    EndRun();
    KxSkin_ClearUserSkin();
    KxSettingsFixture::TearDown();
  }
  // The basic data module below the application object, as the start-up creates it.
  void StartRun() {
    app = std::make_unique<QObject>();
    KxLib_SetAppOwner(app.get());
    basic = new TDmKxBasic(app.get());
  }
  // The module goes last and writes the INI file.
  void EndRun() {
    // The owner is unset before the application object goes. Deleting app also deletes its child
    // module, which is why basic is set to null.
    KxLib_SetAppOwner(nullptr);
    app.reset();
    basic = nullptr;
  }
  // The lines of one INI section, without the section line.
  QStringList Section(const QString& AName) const {
    // Carriage returns are stripped, so CRLF files split into the same lines as LF files.
    const QStringList lines =
        QString::fromUtf8(KxTest_ReadFile(userIni())).remove('\r').split('\n');
    const qsizetype start = lines.indexOf("[" + AName + "]");
    // A missing section gives one placeholder line, so each contains() check fails and prints that
    // line. For "[A]\nx=1\n\n[B]", Section("A") gives {"x=1"}.
    if (start < 0) return {"(no section)"};
    QStringList result;
    for (qsizetype i = start + 1; i < lines.size() && !lines[i].startsWith('['); ++i)
      if (!lines[i].isEmpty()) result << lines[i];
    return result;
  }
  template <class T>
  static T* Child(QObject* AForm, const char* AName) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. A miss is
    // recorded with the name, and the null pointer is returned as it is.
    T* w = AForm->findChild<T*>(AName);
    EXPECT_NE(w, nullptr) << AName;
    return w;
  }

  std::unique_ptr<QObject> app;
  TDmKxBasic* basic = nullptr;
};

TEST_F(ViewSettings, ExportWindowKeepsItsChoicesAcrossRuns) {
  const QString target = root + "/out/run.csv";
  auto form = std::make_unique<TFrmDxExport>();
  form->SettleDelayMs = 0;
  // ASSERT stops the test if the window is not bound to the module's storage, since nothing after
  // this would be written.
  ASSERT_EQ(form->FormStorage()->AppStorage(), basic->KxAppIniFileStorage());
  EXPECT_EQ(form->FormStorage()->AppStoragePath(), "FrmDxExport\\");
  form->SetExportFileName(target);
  form->SetExportFileFilter(kFilter);
  form->show();
  Child<QLineEdit>(form.get(), "cxTextEditDelimiter")->setText("|");
  Child<QLineEdit>(form.get(), "cxTextEditQuote")->setText("'");
  Child<QCheckBox>(form.get(), "cxCheckBoxOpenAfter")->setChecked(true);
  Child<QCheckBox>(form.get(), "cxCheckBoxExportHeader")->setChecked(false);
  // In this test, index 1 of the extension box turns run.csv into run.txt.
  Child<QComboBox>(form.get(), "cxComboBoxExt")->setCurrentIndex(1);
  EXPECT_EQ(form->ExportFileName(), root + "/out/run.txt");
  Child<QComboBox>(form.get(), "cxComboBoxFormat")->setCurrentIndex(1);
  // The INI file exists only after EndRun, so the window is dismissed and destroyed, and then the
  // run ends before the section is read.
  form->reject();
  form.reset();
  EndRun();

  const QStringList section = Section("FrmDxExport");
  // The header choice, left unchecked, is expected as LastHX0=FALSE.
  for (const char* line :
       {"cxTextEditDelimiter_Text=|", "cxTextEditQuote_Text='", "cxCheckBoxOpenAfter_Checked=TRUE",
        "LastF=1", "LastFO0=1", "LastHX0=FALSE", "LastFO1=0"})
    EXPECT_TRUE(section.contains(line)) << line << "\n" << section.join("\n").toStdString();

  // The next run: the last format when shown, its extension and header choice for each format.
  StartRun();
  form = std::make_unique<TFrmDxExport>();
  form->SettleDelayMs = 0;
  form->SetExportFileName(target);
  form->SetExportFileFilter(kFilter);
  // Before show(), the file name and the header box already reflect the stored choices.
  EXPECT_EQ(form->ExportFileName(), root + "/out/run.txt");  // proposed at once
  EXPECT_FALSE(Child<QCheckBox>(form.get(), "cxCheckBoxExportHeader")->isChecked());
  form->show();
  // Showing restores format 1, and the name switches to .xml.
  EXPECT_EQ(Child<QComboBox>(form.get(), "cxComboBoxFormat")->currentIndex(), 1);
  EXPECT_EQ(form->ExportFileName(), root + "/out/run.xml");
  EXPECT_EQ(Child<QLineEdit>(form.get(), "cxTextEditDelimiter")->text(), "|");
  EXPECT_EQ(Child<QLineEdit>(form.get(), "cxTextEditQuote")->text(), "'");
  EXPECT_TRUE(Child<QCheckBox>(form.get(), "cxCheckBoxOpenAfter")->isChecked());
  // Back on format 0, that format's stored extension and header choice come back.
  Child<QComboBox>(form.get(), "cxComboBoxFormat")->setCurrentIndex(0);
  EXPECT_EQ(form->ExportFileName(), root + "/out/run.txt");
  EXPECT_FALSE(Child<QCheckBox>(form.get(), "cxCheckBoxExportHeader")->isChecked());
  form->reject();
  form.reset();
  // filter() matches substrings, so LastFO0=1 does not contain "LastF=". Exactly one LastF= line
  // must be present.
  EXPECT_EQ(Section("FrmDxExport").filter("LastF=").size(), 1);
}

TEST_F(ViewSettings, TableViewKeepsOnlyItsPlacement) {
  auto form = std::make_unique<TFrmDxTable>();
  auto* storage = Child<TKxFormStorage>(form.get(), "KxFormStorage1");
  ASSERT_NE(storage, nullptr);
  ASSERT_EQ(storage->AppStorage(), basic->KxAppIniFileStorage());
  EXPECT_EQ(storage->AppStoragePath(), "FrmDxTable\\");
  form->show();
  form->resize(700, 500);
  form->close();
  form.reset();
  EndRun();
  const QStringList section = Section("FrmDxTable");
  EXPECT_TRUE(section.contains("Width=700")) << section.join("\n").toStdString();
  EXPECT_TRUE(section.contains("Height=500")) << section.join("\n").toStdString();
  // section('=', 0, 0) keeps the text before the first '=', for example "Width=700" gives "Width".
  // Any key outside the placement keys fails the test.
  for (const QString& line : section) {
    const QString key = line.section('=', 0, 0);
    EXPECT_TRUE(QStringList({"Left", "Top", "Width", "Height", "WindowState"}).contains(key))
        << line.toStdString();
  }

  StartRun();
  form = std::make_unique<TFrmDxTable>();
  form->show();
  // The stored size is applied when the window is shown.
  EXPECT_EQ(form->size(), QSize(700, 500));
  const QStringList log = KxSys_GlobalHelper->SysLog_Get();
  EXPECT_FALSE(log.filter("FrmDxTable In RestorePlacement").isEmpty());
  form.reset();
  // Destroying the window logs its placement entry.
  EXPECT_FALSE(KxSys_GlobalHelper->SysLog_Get().filter("FrmDxTable In FormPlacement").isEmpty());
}

TEST_F(ViewSettings, WithoutTheBasicModuleTheWindowsWorkUnbound) {
  // With no module, the windows must still build and stay unbound.
  EndRun();
  TFrmDxExport exportForm;
  EXPECT_EQ(exportForm.FormStorage()->AppStorage(), nullptr);
  exportForm.SetExportFileFilter(kFilter);
  // With no stored choice, the extension box stays at index 0.
  EXPECT_EQ(exportForm.findChild<QComboBox*>("cxComboBoxExt")->currentIndex(), 0);
  TFrmDxTable table;
  EXPECT_EQ(table.findChild<TKxFormStorage*>("KxFormStorage1")->AppStorage(), nullptr);
  // The run is started again, so TearDown ends one as in the other tests.
  StartRun();
}

}  // namespace
