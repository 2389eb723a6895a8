/*
 * Tests a list of timer events, each with a number, a name, an interval in milliseconds, a
 * one-shot or cycled flag and a handler, switched on and off by number. It then reads skin files
 * as the skin reader's tests do. Events run on the Qt event loop, so the tests pump it with the
 * support helpers and wait under time limits.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include "KxSkins.h"
#include "KxTestSupport.h"
#include "KxTimerList.h"

TEST(TimerList, EnablingARunningEventDoesNotRestartIt) {
  TKxTimerList list;
  int fired = 0;
  // The fourth argument false makes the event one-shot; without the last argument it starts
  // disabled.
  list.Add(0, "Display", 1000, false, [&] { ++fired; });
  EXPECT_FALSE(list.Enabled(0));
  list.SetEnabled(0, true);
  // Enabled again and again within the interval: still one firing, at the first interval's end.
  for (int i = 0; i < 5; ++i) {
    KxTest_Process(50);
    // Five re-enables over about 250 ms, well inside the 1000 ms interval, must not restart the
    // running event's interval.
    list.SetEnabled(0, true);
  }
  EXPECT_TRUE(KxTest_WaitFor([&] { return fired >= 1; }, 5000));
  KxTest_Process(50);
  // A further 50 ms of processing confirms no second firing follows.
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(list.Enabled(0));  // a one-shot event switches itself off
}

TEST(TimerList, CycledEventsRunUntilDisableAll) {
  TKxTimerList list;
  int a = 0, b = 0;
  // The third-to-last argument makes each event cycled, and the trailing true starts it at once;
  // both tick every 10 ms.
  list.Add(
      1, "A", 10, true, [&] { ++a; }, true);
  list.Add(
      2, "B", 10, true, [&] { ++b; }, true);
  EXPECT_TRUE(KxTest_WaitFor([&] { return a >= 3 && b >= 3; }, 5000));
  list.disableAll();
  EXPECT_FALSE(list.Enabled(1));
  EXPECT_FALSE(list.Enabled(2));
  // Counts are sampled after disableAll, and 60 ms more of processing must add no firings.
  const int a0 = a, b0 = b;
  KxTest_Process(60);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(b, b0);
  // disableAll stops the events but keeps them listed with their cycled flags.
  EXPECT_EQ(list.Count(), 2);
  EXPECT_TRUE(list.Cycled(1));
  EXPECT_FALSE(list.Exists(3));
  list.SetEnabled(3, true);  // unknown numbers are ignored
}

TEST(TimerList, AThrowingHandlerStaysInsideTheGuard) {
  TKxTimerList list;
  int fired = 0;
  list.Add(
      0, "Thrower", 5, true,
      [&] {
        ++fired;
        // The second firing shows the exception is caught inside the timer's guard and the cycled
        // event keeps running.
        throw std::runtime_error("boom");
      },
      true);
  EXPECT_TRUE(KxTest_WaitFor([&] { return fired >= 2; }, 5000));
  // The cycled event is stopped before the list goes out of scope.
  list.disableAll();
}

TEST(SkinFile, ReadsNamesPalettesAndStyleSheets) {
  TKxSkinFile f;
  QString error;
  ASSERT_TRUE(
      f.Parse("; c\r\n[B]\r\nWindow = #102030\r\nText.Disabled = #777777\r\n@style\r\n"
              "QLabel { }\r\n# kept\r\n@end\r\n[A]\r\n[b]\r\nWindow = #ffffff\r\n",
              &error))
      << error.toStdString();
  EXPECT_EQ(f.Names(), QStringList({"B", "A"}));  // file order, a repeated name once
  // Lookup ignores case, and the later '[b]' header adds no second skin, so Window keeps the first
  // section's colour.
  const TKxSkin* b = f.Find("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Palette.color(QPalette::Window), QColor("#102030"));
  EXPECT_EQ(b->Palette.color(QPalette::Disabled, QPalette::Text), QColor("#777777"));
  EXPECT_EQ(b->StyleSheet, "QLabel { }\n# kept\n");
  EXPECT_EQ(f.Find("C"), nullptr);
}

TEST(SkinFile, RefusesMalformedLinesWithTheirNumber) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"Window = #fff\n", "line 1: entry before the first skin"},
      {"[A]\nWindow #fff\n", "line 2: expected"},
      {"[A]\nWindoww = #fff\n", "line 2: unknown palette role"},
      {"[A]\nWindow = blurple-ish\n", "line 2: invalid colour"},
      {"[A]\nWindow.Sideways = #fff\n", "line 2: unknown colour group"},
      {"[A\n", "line 1: malformed skin name"},
      {"[ ]\n", "line 1: empty skin name"},
      {"[A]\n@style\nQLabel {}\n", "without \"@end\""},
  };
  for (const Case& c : cases) {
    TKxSkinFile f;
    // Starting from one kept skin lets the names check after a failure show the earlier contents
    // survive.
    ASSERT_TRUE(f.Parse("[Kept]\n"));
    QString error;
    EXPECT_FALSE(f.Parse(c.text, &error)) << c.text;
    EXPECT_TRUE(error.contains(c.why)) << error.toStdString();
    EXPECT_EQ(f.Names(), QStringList({"Kept"}));  // a failed read keeps the old contents
  }
}

TEST(SkinFile, LoadsTheUserSkinAndTheShippedFileReads) {
  const QString shipped = QCoreApplication::applicationDirPath() + "/ZpxReader.skin";
  ASSERT_TRUE(QFile::exists(shipped));
  const QStringList names = KxSkin_FileNames(shipped);
  ASSERT_FALSE(names.isEmpty());
  EXPECT_EQ(names.first(), "Vantaro");
  QString error;
  EXPECT_FALSE(KxSkin_LoadUserSkin(shipped, "Nope", &error));
  EXPECT_EQ(KxSkin_UserSkin(), nullptr);
  EXPECT_FALSE(KxSkin_PainterNames().contains("UserSkin"));
  // Only a successful load registers the 'UserSkin' painter that the controller then applies.
  ASSERT_TRUE(KxSkin_LoadUserSkin(shipped, "Vantaro", &error)) << error.toStdString();
  EXPECT_TRUE(KxSkin_PainterNames().contains("UserSkin"));
  TKxSkinController ctl;
  ctl.SkinName = "UserSkin";
  ctl.Refresh();
  EXPECT_EQ(QApplication::palette().color(QPalette::Window),
            KxSkin_UserSkin()->Palette.color(QPalette::Window));
  EXPECT_FALSE(KxSkin_FileNames("/nonexistent/x.skin").size());
  // The application palette and style sheet are reset so later tests start from defaults.
  KxSkin_ClearUserSkin();
  QApplication::setPalette(QPalette());
  qApp->setStyleSheet(QString());
}
