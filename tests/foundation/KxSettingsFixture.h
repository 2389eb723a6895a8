/*
 * Sets up a fixed world for each settings test: SetUp points the executable, screen, area, clock
 * and system folders at providers below a fresh temporary folder, then initializes the helper, and
 * TearDown finalizes it and resets every provider and both module texts. The lambdas capture this,
 * so they read root and screen when called, and a test that changes screen sees the new size there
 * and in userIni.
 */
#pragma once
// A fixed world for the settings tests: executable, screen, clock and system folders all below a
// temporary folder; the module texts as the start-up sets them. The screen is one of 1920x1080
// whose whole area is usable.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "KxAppEnv.h"
#include "KxClock.h"
#include "KxScreen.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "KxTranslateString.h"

class KxSettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = dir.path();
    KxApp_SetExeFileName(root + "/opt/zpx/ZpxReader");
    KxScreen_SetProvider([this] { return TKxScreenSizes{screen, QSize(3840, 1080)}; });
    KxScreen_SetAreaProvider([this] { return QList<QRect>{QRect(QPoint(0, 0), screen)}; });
    KxClock_Set([] { return QDateTime(QDate(2026, 12, 9), QTime(14, 5, 33)); });
    // Only four folder ids map below root; any other gets an empty QString.
    KxSys_SetFolderProvider([this](int csidl) -> QString {
      switch (csidl) {
        case CSIDL_APPDATA:
          return root + "/config";
        case CSIDL_COMMON_APPDATA:
          return root + "/data";
        case CSIDL_COMMON_DOCUMENTS:
          return root + "/Documents";
        case CSIDL_WINDOWS:
          return root + "/etc";
        default:
          return QString();
      }
    });
    KxSys_Helper_Initialization();
    KxTranslateString_SubPath = "Vantaro";
    KxTranslateString_AppPath = "ZpxReader";
  }
  void TearDown() override {
    // Finalization comes first, while the providers are still in place.
    KxSys_Helper_Finalization();
    KxTranslateString_SubPath = "Orvex";
    KxTranslateString_AppPath = "Default";
    KxSys_SetFolderProvider(nullptr);
    KxClock_Set(nullptr);
    KxScreen_SetProvider(nullptr);
    KxScreen_SetAreaProvider(nullptr);
    KxApp_SetExeFileName(QString());
  }
  // With screen 1920x1080 the name ends in _1920x1080.ini, below root's config folder.
  QString userIni() const {
    return root + QStringLiteral("/config/Vantaro/ZpxReader/ZpxReader_%1x%2.ini")
                      .arg(screen.width())
                      .arg(screen.height());
  }
  // True when any line of the global helper's log contains part.
  bool logHas(const QString& part) const {
    for (const QString& l : KxSys_GlobalHelper->SysLog_Get())
      if (l.contains(part)) return true;
    return false;
  }

  QTemporaryDir dir;
  QString root;
  QSize screen{1920, 1080};
};
