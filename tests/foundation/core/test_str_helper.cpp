/*
 * Checks the string helpers against tables of inputs and expected results. These cover token
 * lookup and extraction with delimiters, quotes and trimming, replacement, the character routines,
 * regular-expression match counts and an e-mail plausibility test. The FileFind fixture builds a
 * folder holding files, a subfolder and a broken link. The file tests then walk that folder with
 * KxFile_FindNext and KxFile_FindPrev.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "KxStr_Helper.h"
#include "KxTestSupport.h"

namespace {
// One KxStr_GetToken call and its result. Start and end are 1-based positions in the untrimmed
// text: start is the token's first position, and end is the position of the delimiter after it, or
// the text length for the last token.
struct TokenCase {
  QString text;
  int index;
  QString delims;
  QString quotes;
  bool trim;
  QString token;
  qsizetype start;
  qsizetype end;
};

// In "a;b;c", token 0 starts at 1 and ends at the ';' at 2, while the last token "c" gets 5 and 5.
// Empty text gives 1 and 0. Trimming removes spaces, CR and LF at both ends but keeps a tab.
const TokenCase kTokenCases[] = {
    {"a;b;c", 0, ";", "", false, "a", 1, 2},
    {"a;b;c", 1, ";", "", false, "b", 3, 4},
    {"a;b;c", 2, ";", "", false, "c", 5, 5},
    {"a;b;c", 9, ";", "", false, "c", 5, 5},   // beyond the last token: the last token
    {"a;b;c", -3, ";", "", false, "a", 1, 2},  // negative counts as 0
    {"a,b;c", 2, ";,", "", false, "c", 5, 5},
    {"x;'a;b';y", 1, ";", "'", false, "'a;b'", 3, 8},
    {"x;\"a';b\";y", 1, ";", "'\"", false, "\"a';b\"", 3, 9},  // only the opener closes
    {"a;'b;c", 2, ";", "'", false, "'b;c", 3, 6},              // unclosed quote runs to the end
    {" a \r\n;\tb \n", 0, ";", "", true, "a", 1, 6},
    {" a \r\n;\tb \n", 1, ";", "", true, "\tb", 7, 10},
    {" a ;b", 0, ";", "", false, " a ", 1, 4},
    {"l1\r\nl2", 1, "\r\n", "", false, "", 4, 4},  // CR and LF each delimit
    {"l1\r\nl2", 2, "\r\n", "", false, "l2", 5, 6},
    {";b", 0, ";", "", false, "", 1, 1},
    {"", 0, ";", "", false, "", 1, 0},
    {"a;", 5, ";", "", false, "", 3, 2},
};
}  // namespace

TEST(StrTokens, GetTokenTable) {
  for (const TokenCase& c : kTokenCases) {
    SCOPED_TRACE(c.text.toStdString() + " #" + std::to_string(c.index));
    qsizetype start = -1, end = -1;
    // Start and end are preset to -1 so that any position the call leaves unwritten shows up as a
    // mismatch.
    EXPECT_EQ(KxStr_GetToken(c.text, c.index, c.delims, c.quotes, c.trim, &start, &end), c.token);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
}

TEST(StrTokens, EmptyDelimitersGiveTheWholeTextUntouched) {
  qsizetype start = 77, end = 78;
  // With no delimiters the text comes back whole, trim is ignored, and start and end are not
  // written, so they keep 77 and 78.
  EXPECT_EQ(KxStr_GetToken(" a;b ", 1, "", "'", true, &start, &end), " a;b ");
  EXPECT_EQ(start, 77);
  EXPECT_EQ(end, 78);
}

TEST(StrTokens, ExtractTokenTable) {
  struct Case {
    QString text;
    int index;
    QString delims;
    bool trim;
    QString token;
    QString rest;
  };
  const Case cases[] = {
      {"x", 0, ";", false, "x", ""},
      {";b", 0, ";", false, "", "b"},
      {"a;b", 0, ";,", false, "a", ""},  // one further character per extra delimiter
      {"a;b;c", 1, ";", false, "b", "a;c"},
      {"a;b;c", 2, ";", false, "c", "a;b;"},
      {"a;bcd", 1, ";", false, "bcd", "a;"},  // the last token goes whole
      {"a;", 5, ";", false, "", "a;"},        // a trailing delimiter stays
      {"l1\r\nl2", 0, "\r\n", false, "l1", "l2"},
      {" a ;b", 0, ";", true, "a", "b"},  // trimmed token, untrimmed removal
      {"", 0, ";", false, "", ""},
      {"a;b", 0, "", false, "a;b", ""},  // no delimiters: everything is the token
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " #" + std::to_string(c.index));
    QString s = c.text;
    // Extraction removes the untrimmed token from its start together with as many following
    // characters as there are delimiter characters, cut at the end of the text. In "a;b;c", token
    // 1 takes "b;" and leaves "a;c", while token 2 takes only "c".
    EXPECT_EQ(KxStr_ExtractToken(s, c.index, c.delims, "", c.trim), c.token);
    EXPECT_EQ(s, c.rest);
  }
}

TEST(StrTokens, ExtractionLoopEndsAfterTheLastMask) {
  // The export window's loop: extract token 0 until an empty one comes back.
  const QString inputs[] = {"*.csv;*.txt;*.xml", "*.csv;*.txt;", "", ";;"};
  // A trailing delimiter yields an empty token that ends the loop, and ";;" ends it at once, so
  // any empty mask stops the collection.
  const QStringList expected[] = {{"*.csv", "*.txt", "*.xml"}, {"*.csv", "*.txt"}, {}, {}};
  for (int i = 0; i < 4; ++i) {
    QString s = inputs[i];
    QStringList masks;
    // The guard caps the loop at ten rounds so that a call which never empties the text cannot
    // hang the test.
    for (int guard = 0; guard < 10; ++guard) {
      const QString t = KxStr_ExtractToken(s, 0, ";", "", false);
      if (t.isEmpty()) break;
      masks << t;
    }
    EXPECT_EQ(masks, expected[i]) << inputs[i].toStdString();
  }
  // With no delimiters the first extraction takes the whole text and leaves s empty, so the next
  // one returns empty.
  QString s = "a;b";
  EXPECT_EQ(KxStr_ExtractToken(s, 0, "", "", false), "a;b");
  EXPECT_EQ(KxStr_ExtractToken(s, 0, "", "", false), "");
}

TEST(StrHelper, ReplaceAll) {
  struct Case {
    QString text, oldPart, newPart, result;
  };
  // Replacement runs left to right over the original text. In "aaa" the first "aa" becomes "a" and
  // the last "a" stays, giving "aa".
  const Case cases[] = {
      {"Data|*.dat|All|*.*", "|", "\r\n", "Data\r\n*.dat\r\nAll\r\n*.*"},
      {"aaa", "aa", "a", "aa"},  // a replaced stretch is not searched again
      {"abab", "ab", "abab", "abababab"},
      {"abc", "B", "x", "abc"},  // with case
      {"abc", "", "x", "abc"},   // nothing to look for
      {"", "a", "b", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KxStr_ReplaceAll(c.text, c.oldPart, c.newPart), c.result) << c.text.toStdString();
}

TEST(StrHelper, CharacterRoutines) {
  // An empty string gives a null QChar.
  EXPECT_EQ(KxStr_LastChar(""), QChar());
  EXPECT_EQ(KxStr_LastChar("ab"), QChar('b'));

  QString s;
  EXPECT_TRUE(KxStr_AddTrailingChar(s, '/'));
  EXPECT_EQ(s, "/");
  // The call reports true even when the character is already there, and then nothing is added.
  EXPECT_TRUE(KxStr_AddTrailingChar(s, '/'));
  EXPECT_EQ(s, "/");
  s = "dir";
  KxStr_AddTrailingChar(s, '/');
  EXPECT_EQ(s, "dir/");

  // A '/' is appended only when it is missing, and empty input gives just "/".
  EXPECT_EQ(KxStr_IncludeTrailingBackslash(""), "/");
  EXPECT_EQ(KxStr_IncludeTrailingBackslash("/data"), "/data/");
  EXPECT_EQ(KxStr_IncludeTrailingBackslash("/data/"), "/data/");

  s = "ab";
  EXPECT_EQ(KxStr_DeleteLastChar(s), QChar('b'));
  EXPECT_EQ(s, "a");
  s.clear();
  // On empty input the returned character is a null QChar and the string stays empty.
  EXPECT_EQ(KxStr_DeleteLastChar(s), QChar());
  EXPECT_EQ(s, "");

  EXPECT_EQ(KxStr_TrimBlanks("\r\n  text x \n\r "), "text x");
  // Only spaces, CR and LF are trimmed; tabs are kept.
  EXPECT_EQ(KxStr_TrimBlanks("\tkept\t "), "\tkept\t");
  EXPECT_EQ(KxStr_TrimBlanks(" \r\n"), "");
}

TEST(StrRegEx, MatchCountTable) {
  struct Case {
    QString pattern, text;
    int count;
  };
  // Counting "x*|ab" in "aab": empty at 0, no non-empty match at 0, empty at 1, then "ab" at 1,
  // then empty at 3 after that match, giving 4.
  const Case cases[] = {
      {"a", "banana", 3},
      {"ana", "banana", 1},  // the next search starts after the match
      {"A", "banana", 0},    // case-sensitive
      {"\\d+", "a12b345", 2},
      {"x*", "ab", 3},  // empty matches move on by one code unit
      {"x*", "", 1},
      {"x*|b", "b", 3},  // after an empty match a non-empty one at the same
                         // place counts
      {"x*|ab", "aab", 4},
      {"a*?", "aa", 5},
      {"", "abc", 4},
      {"(?=b)", "aab", 1},
      {"(", "abc", 0},  // invalid pattern
      {"[", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KxStr_RegExMatchCount(c.pattern, c.text), c.count)
        << c.pattern.toStdString() << " in " << c.text.toStdString();
}

TEST(StrRegEx, EmailPlausibility) {
  EXPECT_TRUE(KxStr_IsValidEmail("john.doe@example.com"));
  // The address may sit inside other text.
  EXPECT_TRUE(KxStr_IsValidEmail("Please answer to j-d_1@mail.example.co.uk soon."));
  // One character on each side of the host's dot is enough.
  EXPECT_TRUE(KxStr_IsValidEmail("a@b.c"));
  EXPECT_FALSE(KxStr_IsValidEmail("john@localhost"));  // no dotted part in the host
  EXPECT_FALSE(KxStr_IsValidEmail("john@example."));
  EXPECT_FALSE(KxStr_IsValidEmail("no address here"));
  EXPECT_FALSE(KxStr_IsValidEmail(""));
}

namespace {
// Each test gets a fresh temporary folder, and dir ends in '/' so that names are appended
// directly.
class FileFind : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    dir = tmp.path() + "/data/";
    for (const char* name :
         {"alpha.dat", "Beta.dat", "gamma.dat", "X.DAT", "zeta.dat", "notes.txt", ".hidden.dat"})
      ASSERT_TRUE(KxTest_WriteFile(dir + name, "x"));
    ASSERT_TRUE(QDir().mkpath(dir + "m.dat"));  // a folder is never a neighbour
    ASSERT_TRUE(QFile::link(dir + "missing-target", dir + "h.dat"));  // nor a broken link
    // An empty folder, for the case where a folder holds no files.
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/empty"));
  }
  QTemporaryDir tmp;
  QString dir;
};
}  // namespace

// Listing for ".dat" matches the extension without case, so X.DAT is listed, and names starting
// with a dot are included.
TEST_F(FileFind, NextAndPreviousInCaseInsensitiveNameOrder) {
  // Order: .hidden.dat alpha.dat Beta.dat gamma.dat X.DAT zeta.dat
  EXPECT_EQ(KxFile_FindNext(dir + "alpha.dat", ".dat"), dir + "Beta.dat");
  EXPECT_EQ(KxFile_FindNext(dir + "Beta.dat", ".dat"), dir + "gamma.dat");
  EXPECT_EQ(KxFile_FindNext(dir + "gamma.dat", ".dat"), dir + "X.DAT");
  EXPECT_EQ(KxFile_FindPrev(dir + "zeta.dat", ".dat"), dir + "X.DAT");
  EXPECT_EQ(KxFile_FindPrev(dir + "Beta.dat", ".dat"), dir + "alpha.dat");
  EXPECT_EQ(KxFile_FindPrev(dir + "alpha.dat", ".dat"), dir + ".hidden.dat");
}

TEST_F(FileFind, EndsHaveNoNeighbourAndThereIsNoWrapAround) {
  EXPECT_EQ(KxFile_FindNext(dir + "zeta.dat", ".dat"), "");
  EXPECT_EQ(KxFile_FindPrev(dir + ".hidden.dat", ".dat"), "");
}

TEST_F(FileFind, TheCurrentFileIsMatchedWithCase) {
  // X.DAT is listed for ".dat" but is itself never matched by it.
  EXPECT_EQ(KxFile_FindNext(dir + "X.DAT", ".dat"), "");
  EXPECT_EQ(KxFile_FindPrev(dir + "X.DAT", ".dat"), "");
  EXPECT_EQ(KxFile_FindNext(dir + "X.DAT", ".DAT"), dir + "zeta.dat");
  // The current file must exist under exactly this name: "ALPHA.dat" is not found although
  // alpha.dat exists.
  EXPECT_EQ(KxFile_FindNext(dir + "ALPHA.dat", ".dat"), "");
  EXPECT_EQ(KxFile_FindNext(dir + "missing.dat", ".dat"), "");
  EXPECT_EQ(KxFile_FindPrev(dir + "missing.dat", ".dat"), "");
}

TEST_F(FileFind, AnyExtension) {
  // ".*" lists every file, so notes.txt sits between gamma.dat and X.DAT.
  EXPECT_EQ(KxFile_FindNext(dir + "gamma.dat", ".*"), dir + "notes.txt");
  EXPECT_EQ(KxFile_FindPrev(dir + "X.DAT", ".*"), dir + "notes.txt");
  // An empty extension also lists every file.
  EXPECT_EQ(KxFile_FindNext(dir + "X.DAT", ""), dir + "zeta.dat");
}

TEST_F(FileFind, AFolderGivesItsFirstFileForNextOnly) {
  // A path ending in '/' is taken as a folder, and FindNext gives its first listed file.
  EXPECT_EQ(KxFile_FindNext(dir, ".dat"), dir + ".hidden.dat");
  EXPECT_EQ(KxFile_FindNext(dir, ".txt"), dir + "notes.txt");
  EXPECT_EQ(KxFile_FindPrev(dir, ".dat"), "");
  EXPECT_EQ(KxFile_FindNext(tmp.path() + "/empty/", ".dat"), "");
  // A missing folder gives "", and so does an empty path below.
  EXPECT_EQ(KxFile_FindNext(tmp.path() + "/gone/", ".dat"), "");
  EXPECT_EQ(KxFile_FindNext("", ".dat"), "");
  EXPECT_EQ(KxFile_FindPrev("", ".dat"), "");
}
