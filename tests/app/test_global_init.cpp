// Start-up's global initialisation in the process: the skin chosen from the skin file (with its
// fallbacks), the modules and the About window, with and without the splash screen.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "KxAppTestSupport.h"
#include "KxGlobalInfo.h"
#include "KxSkins.h"
#include "KxSys_Helper.h"
#include "KxTestSupport.h"
#include "UDmKxBasic.h"
#include "UDmKxProjectInfo.h"
#include "UKxAbout.h"

namespace {
// Every test starts from a fresh temporary folder, with the helper and project-info units
// initialised, system information taken from KxTest_Facts, no splash wait and no user skin.
// TearDown finalises the global state first, then deletes the two module globals and undoes SetUp
// in reverse order.
class GlobalInit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The help file and skin files are all placed in this folder, so an invalid folder stops the
    // test before any path is built from it.
    ASSERT_TRUE(FTmp.isValid());
    KxSys_Helper_Initialization();
    UDmKxProjectInfo_Initialization();
    // TearDown resets the provider to nullptr, so no later test inherits this lambda.
    KxSys_SetSysInfoProvider([] { return KxTest_Facts(); });
    KxBase_SetSplashWaitMs(0);
    // The skin is also cleared in TearDown; clearing it here too means the skin checks see only
    // what this test's initialisation loaded.
    KxSkin_ClearUserSkin();
    TKxGlobalInfo::strAppHelpFile = FTmp.filePath("help.pdf");
  }
  void TearDown() override {
    // Finalisation runs while the modules and the helper set up in SetUp still exist; they are
    // released after it.
    KxGlobal_Finalize();
    delete DmKxBasic;
    delete DmKxProjectInfo;
    KxSkin_ClearUserSkin();
    KxSys_SetSysInfoProvider(nullptr);
    UDmKxProjectInfo_Finalization();
    KxSys_Helper_Finalization();
  }
  // A skin file with these skins (none: an empty file).
  QString skinFile(const QStringList& names) {
    const QString name = FTmp.filePath("ZpxReader.skin");
    QFile f(name);
    // Truncate empties the file on each call, so a second call in the same folder replaces the
    // earlier list rather than adding to it.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Each name becomes one section with one colour entry, e.g. {"Light"} writes "[Light]\nWindow
    // = #e9eef3\n\n". f closes when it leaves scope, so the file is complete before the caller
    // reads it.
    for (const QString& n : names) f.write(("[" + n + "]\nWindow = #e9eef3\n\n").toUtf8());
    return name;
  }
  // Keeps only system-log lines holding "KxGlobal_Initialize " and cuts everything up to and
  // including that text; e.g. "... KxGlobal_Initialize AppIni" gives "AppIni".
  QStringList log() const {
    QStringList out;
    const QString ctx = QStringLiteral("KxGlobal_Initialize ");
    for (const QString& l : KxSys_GlobalHelper->SysLog_Get()) {
      const qsizetype at = l.indexOf(ctx);
      if (at >= 0) out << l.mid(at + ctx.size());
    }
    return out;
  }
  QTemporaryDir FTmp;
};
}  // namespace

TEST_F(GlobalInit, SkinFromTheFileWithItsFallbacks) {
  struct Case {
    const char* What;
    QStringList Skins;  // empty with Missing false: an empty file
    bool Missing;
    QString Wanted;
    QString Loaded;  // empty: no skin
    QString Line;    // the log line after "Read skin proceeded"
  };
  // "Vantaro" is absent from {Light, Dark}, so the file's first skin "Light" loads; "vantaro" in
  // lower case still finds "Vantaro"; an empty or missing file loads no skin.
  const QList<Case> cases{
      {"not in the file: its first",
       {"Light", "Dark"},
       false,
       "Vantaro",
       "Light",
       "Load skin from file"},
      {"named in another case",
       {"Light", "Vantaro"},
       false,
       "vantaro",
       "Vantaro",
       "Load skin from file"},
      {"empty file", {}, false, "Vantaro", "", "No skin"},
      {"missing file", {}, true, "Vantaro", "", "Error: Skin file \"%1\" is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // TearDown then SetUp gives each case a clean fixture, so no skin or module from the previous
    // case carries over.
    TearDown();
    SetUp();
    TKxGlobalInfo::strSkinName = c.Wanted;
    const QString file = c.Missing ? FTmp.filePath("none.skin") : skinFile(c.Skins);
    TKxGlobalInfo::strSkinFileName = file;
    KxGlobal_Initialize();
    const QStringList l = log();
    // The log quotes the name as it was wanted, not the name that loaded, so case two searches for
    // "vantaro".
    const qsizetype read = l.indexOf("Read skin proceeded \"" + c.Wanted + "\"");
    ASSERT_GE(read, 0) << l.join('\n').toStdString();
    if (c.Missing) {
      // A missing file skips "Populate skins"; arg puts the file path in place of %1.
      EXPECT_EQ(l.value(read + 1), c.Line.arg(file));
    } else {
      EXPECT_EQ(l.value(read + 1), "Populate skins");
      EXPECT_EQ(l.value(read + 2), c.Line);
    }
    // The skin outcome is the line just before "AppIni", so start-up went on past the skin step
    // even after an error.
    EXPECT_EQ(l.value(l.indexOf("AppIni") - 1), c.Missing ? c.Line.arg(file) : c.Line)
        << "the program goes on";
    if (c.Loaded.isEmpty()) {
      EXPECT_EQ(KxSkin_UserSkin(), nullptr);
    } else {
      ASSERT_NE(KxSkin_UserSkin(), nullptr);
      EXPECT_EQ(KxSkin_UserSkin()->Name, c.Loaded);
    }
    ASSERT_NE(DmKxBasic, nullptr);
    ASSERT_NE(DmKxProjectInfo, nullptr);
  }
}

// A damaged skin file is named in the log with its line and what is wrong there; the program
// goes on without a skin.
TEST_F(GlobalInit, ADamagedSkinFileIsLoggedWithItsLineAndReason) {
  const QString file = FTmp.filePath("damaged.skin");
  ASSERT_TRUE(
      KxTest_WriteFile(file, "# skins\n[Vantaro]\nWindow = #e9eef3\nHighlight = #2a6fzz\n"));
  TKxGlobalInfo::strSkinFileName = file;
  KxGlobal_Initialize();
  const QStringList l = log();
  const qsizetype at = l.indexOf("Populate skins");
  ASSERT_GE(at, 0) << l.join('\n').toStdString();
  EXPECT_EQ(l.value(at + 1),
            "Error: Skin file \"" + file + "\": line 4: invalid colour \"#2a6fzz\"");
  // The valid Window entry before the bad line does not help: the whole file gives no skin.
  EXPECT_EQ(l.value(at + 2), "No skin");
  EXPECT_EQ(KxSkin_UserSkin(), nullptr);
  ASSERT_NE(DmKxBasic, nullptr);
}

TEST_F(GlobalInit, WithoutSplashTheAboutWindowExistsHidden) {
  for (const bool splash : {true, false}) {
    SCOPED_TRACE(splash ? "splash" : "no splash");
    TearDown();
    SetUp();
    TKxGlobalInfo::bUseSplash = splash;
    TKxGlobalInfo::strSkinFileName = skinFile({"Vantaro"});
    KxGlobal_Initialize();
    ASSERT_NE(FrmKxAbout, nullptr) << "the About window exists either way";
    // With splash the About window is visible and on its splash page; without it, the window
    // exists but stays hidden.
    EXPECT_EQ(FrmKxAbout->isVisible(), splash);
    EXPECT_EQ(FrmKxAbout->About_SplashPageVisible(), splash);
    // The main window's hide request.
    KxBase_Splash(false);
    EXPECT_FALSE(FrmKxAbout->isVisible());
    EXPECT_FALSE(FrmKxAbout->About_SplashPageVisible());
  }
  // The fixture never resets bUseSplash, so the default true is put back here.
  TKxGlobalInfo::bUseSplash = true;
}
