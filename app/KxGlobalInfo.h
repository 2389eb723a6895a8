#pragma once
// The application record: names, folders, skin and help file of the program. One instance for
// the whole program (static members); start-up fills in the empty file names.
#include <QString>

struct TKxGlobalInfo {
  static inline QString strExeName = QStringLiteral("ZpxReader.exe");
  static inline QString strFullAppName = QStringLiteral("Zephrix Reader");
  static inline QString strSkinName = QStringLiteral("Vantaro");
  static inline QString strSkinFileName;  // empty: the shipped file <executable's name>.skin
  static inline QString strAppFolder_Group = QStringLiteral("Vantaro");
  static inline QString strAppFolder_SubPath = QStringLiteral("ZpxReader");
  static inline QString strAppFolder_MainForm = QStringLiteral("FrmKxMain");
  static inline QString strAppHelpFile;  // empty: the shipped file <executable's name><ext>
  // The help is an HTML user guide, opened in the desktop's browser.
  static inline QString strAppHelpFileExt = QStringLiteral(".html");
  static inline bool bUseSplash = true;
  static inline bool bUseWebUpdate = false;
  static inline bool bAllowSkinChange = false;

  // Back to the defaults above (start-up code; tests).
  static void SetDefaults() {
    strExeName = QStringLiteral("ZpxReader.exe");
    strFullAppName = QStringLiteral("Zephrix Reader");
    strSkinName = QStringLiteral("Vantaro");
    strSkinFileName.clear();
    strAppFolder_Group = QStringLiteral("Vantaro");
    strAppFolder_SubPath = QStringLiteral("ZpxReader");
    strAppFolder_MainForm = QStringLiteral("FrmKxMain");
    strAppHelpFile.clear();
    strAppHelpFileExt = QStringLiteral(".html");
    bUseSplash = true;
    bUseWebUpdate = false;
    bAllowSkinChange = false;
  }
  // Releases the strings (shutdown code).
  static void Release() {
    strExeName.clear();
    strFullAppName.clear();
    strSkinName.clear();
    strSkinFileName.clear();
    strAppFolder_Group.clear();
    strAppFolder_SubPath.clear();
    strAppFolder_MainForm.clear();
    strAppHelpFile.clear();
    strAppHelpFileExt.clear();
  }
};
