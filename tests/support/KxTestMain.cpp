// Test program entry: a private HOME and XDG folders in a temporary directory, so no test reads
// or writes the user's real settings, then a Qt application object and GoogleTest.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>

#ifdef KX_TEST_GUI
#include <QApplication>
#endif

#include "KxTestSupport.h"

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kxtest-XXXXXX"));
  if (!home.isValid()) return 2;
  KxTest_SetHome(home.path());
#ifdef KX_TEST_GUI
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
#else
  QCoreApplication app(argc, argv);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
