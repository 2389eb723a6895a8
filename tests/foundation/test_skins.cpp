/*
 * Tests the skin file reader. A header in brackets names a skin, 'Role = colour' or 'Role.Group =
 * colour' lines fill its palette, and lines between '@style' and '@end' form its style sheet. It
 * also loads a user skin from the file shipped beside the test binary and applies it through a
 * skin controller, then restores the application's palette and style sheet.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include "KxSkins.h"
#include "KxTestSupport.h"

TEST(SkinFile, ReadsNamesPalettesAndStyleSheets) {
  TKxSkinFile f;
  QString error;
  // A ';' line is skipped and CRLF endings are accepted; style lines keep their text, including
  // '#' lines, with LF endings.
  ASSERT_TRUE(
      f.Parse("; c\r\n[B]\r\nWindow = #102030\r\nText.Disabled = #777777\r\n@style\r\n"
              "QLabel { }\r\n# kept\r\n@end\r\n[A]\r\n[b]\r\nWindow = #ffffff\r\n",
              &error))
      << error.toStdString();
  EXPECT_EQ(f.Names(), QStringList({"B", "A"}));  // file order, a repeated name once
  // Lookup ignores case, and the later '[b]' header reopens no second skin: Window keeps the first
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
      {"[A]\n@style\nQLabel {}\n", "line 2: style sheet without \"@end\""},
  };
  for (const Case& c : cases) {
    TKxSkinFile f;
    // Each case starts from a reader holding one skin, so the names check after a failure shows
    // the earlier contents survive.
    ASSERT_TRUE(f.Parse("[Kept]\n"));
    QString error;
    // Errors carry the 1-based line number; an unterminated style block reports the line of its
    // '@style'.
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
  // An unknown skin name fails and registers nothing, so no 'UserSkin' painter appears.
  EXPECT_FALSE(KxSkin_LoadUserSkin(shipped, "Nope", &error));
  EXPECT_EQ(KxSkin_UserSkin(), nullptr);
  EXPECT_FALSE(KxSkin_PainterNames().contains("UserSkin"));
  ASSERT_TRUE(KxSkin_LoadUserSkin(shipped, "Vantaro", &error)) << error.toStdString();
  EXPECT_TRUE(KxSkin_PainterNames().contains("UserSkin"));
  TKxSkinController ctl;
  // Naming the registered painter and calling Refresh applies the user skin's palette to the
  // application.
  ctl.SkinName = "UserSkin";
  ctl.Refresh();
  EXPECT_EQ(QApplication::palette().color(QPalette::Window),
            KxSkin_UserSkin()->Palette.color(QPalette::Window));
  EXPECT_FALSE(KxSkin_FileNames("/nonexistent/x.skin").size());
  // Cleanup keeps the application-wide palette and style sheet from reaching later tests.
  KxSkin_ClearUserSkin();
  QApplication::setPalette(QPalette());
  qApp->setStyleSheet(QString());
}
