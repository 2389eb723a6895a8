/*
 * Tests the system helper: a global helper made by the initialization call, a shared view list of
 * log lines, flushing to a log file, an override-cursor stack and a guarded small-file reader. The
 * fixture pins the clock and points the executable into a temporary directory before initializing,
 * and tears down in reverse order so each test starts with a fresh global helper. Each log line is
 * the time, then a component path or the context, then the text.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <csignal>

#include "KxAppEnv.h"
#include "KxClock.h"
#include "KxComponent.h"
#include "KxSys_Helper.h"
#include "KxTestSupport.h"

namespace {
class SysHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed clock makes timestamps predictable: two-digit year, month and day joined by dots,
    // then hours and minutes, with the seconds dropped.
    KxClock_Set([] { return QDateTime(QDate(2026, 12, 9), QTime(14, 5, 33)); });
    ASSERT_TRUE(dir.isValid());
    // With no ini file set, this path decides the log file's name.
    KxApp_SetExeFileName(dir.path() + "/bin/ZpxReader");
    KxSys_Helper_Initialization();
  }
  void TearDown() override {
    KxSys_Helper_Finalization();
    KxApp_SetExeFileName(QString());
    KxClock_Set(nullptr);
  }
  QTemporaryDir dir;
};
}  // namespace

TEST_F(SysHelper, LineFormatAndComponentPaths) {
  QObject app;
  QObject form;
  form.setObjectName("FrmKxMain");
  // The form has an owner, so a named child's path is 'FrmKxMain.Button1'; an unnamed child keeps
  // the trailing dot, and a null component falls back to the context.
  KxComponent_SetOwner(&form, &app);
  QObject button(&form);
  button.setObjectName("Button1");
  QObject unnamed(&form);

  TKxSys_Helper* h = KxSys_GlobalHelper;
  h->SysLog_Add(&form, "", "In FormCreate");
  h->SysLog_Add(nullptr, "KxGlobal_Initialize", "Read skin");
  h->SysLog_Add(&button, "", "x");
  h->SysLog_Add(&unnamed, "", "y");
  EXPECT_EQ(h->SysLog_Get(),
            QStringList({"26.12.09 14.05 FrmKxMain In FormCreate",
                         "26.12.09 14.05 KxGlobal_Initialize Read skin",
                         "26.12.09 14.05 FrmKxMain.Button1 x", "26.12.09 14.05 FrmKxMain. y"}));
  // Newest first in the view list.
  EXPECT_EQ(KxSys_LogViewList->first(), "26.12.09 14.05 FrmKxMain. y");
}

TEST_F(SysHelper, ViewListKeepsNewestThousandHelperKeepsAll) {
  // 1001 adds push the view list one past its limit, so the oldest line, '0', drops out, while the
  // helper itself keeps all 1001.
  for (int i = 0; i < 1001; ++i) KxSys_GlobalHelper->SysLog_Add(nullptr, "", QString::number(i));
  ASSERT_EQ(KxSys_LogViewList->size(), 1000);
  EXPECT_TRUE(KxSys_LogViewList->first().endsWith(" 1000"));
  EXPECT_TRUE(KxSys_LogViewList->last().endsWith(" 1"));
  EXPECT_EQ(KxSys_GlobalHelper->SysLog_Count(), 1001);
  // A second helper's lines are shown too but kept apart.
  TKxSys_Helper other;
  other.SysLog_Add(nullptr, "DoStatusBarNotify", "File saved");
  EXPECT_TRUE(KxSys_LogViewList->first().endsWith("DoStatusBarNotify File saved"));
  EXPECT_EQ(other.SysLog_Count(), 1);
  EXPECT_EQ(KxSys_GlobalHelper->SysLog_Count(), 1001);
}

TEST_F(SysHelper, WithoutViewListOnlyTheHelperListGrows) {
  // Finalizing removes the view list and the global helper, so a lone helper fills only its own
  // list and no log file name is known; initialization is restored for TearDown.
  KxSys_Helper_Finalization();
  TKxSys_Helper h;
  h.SysLog_Add(nullptr, "", "alone");
  EXPECT_EQ(h.SysLog_Count(), 1);
  EXPECT_EQ(KxSys_SysLogFile_Get(), "");
  KxSys_Helper_Initialization();
}

TEST_F(SysHelper, FlushWritesGlobalLinesBesideTheIniFile) {
  const QString ini = dir.path() + "/cfg/Vantaro/ZpxReader/ZpxReader_1920x1080.ini";
  // The log takes the ini path with its suffix changed to '.log', as checked below.
  KxSys_GlobalHelper->SysFile_AppStorage_Set(ini);
  EXPECT_EQ(KxSys_SysLogFile_Get(), ini);
  // No component and no context: the two blanks around the empty path stay.
  KxSys_GlobalHelper->SysLog_Add(nullptr, "", "a");
  KxSys_GlobalHelper->SysLog_Add(nullptr, "", "b");
  ASSERT_TRUE(KxSys_GlobalHelper->SysLog_Flush());
  const QString log = dir.path() + "/cfg/Vantaro/ZpxReader/ZpxReader_1920x1080.log";
  // Lines end in CRLF, and a successful flush empties the helper's list.
  EXPECT_EQ(KxTest_ReadFile(log), "26.12.09 14.05  a\r\n26.12.09 14.05  b\r\n");
  EXPECT_EQ(KxSys_GlobalHelper->SysLog_Count(), 0);

  // Nothing new: the file stays as it was.
  ASSERT_TRUE(KxSys_GlobalHelper->SysLog_Flush());
  EXPECT_EQ(KxTest_ReadFile(log), "26.12.09 14.05  a\r\n26.12.09 14.05  b\r\n");

  // A flush on another helper writes the global lines and empties only its own list; with an
  // empty global log the earlier file is kept.
  TKxSys_Helper basic;
  basic.SysLog_Add(nullptr, "DoStatusBarNotify", "m");
  ASSERT_TRUE(basic.SysLog_Flush());
  EXPECT_EQ(basic.SysLog_Count(), 0);
  EXPECT_EQ(KxTest_ReadFile(log), "26.12.09 14.05  a\r\n26.12.09 14.05  b\r\n");
  KxSys_GlobalHelper->SysLog_Add(nullptr, "", "c");
  basic.SysLog_Add(nullptr, "", "n");
  // The global log now holds one line, which replaces the file's contents; the global count stays
  // 1 because only basic's list is emptied.
  ASSERT_TRUE(basic.SysLog_Flush());
  EXPECT_EQ(KxTest_ReadFile(log), "26.12.09 14.05  c\r\n");
  EXPECT_EQ(KxSys_GlobalHelper->SysLog_Count(), 1);
}

TEST_F(SysHelper, WithoutIniFileTheLogIsNamedLikeTheExecutable) {
  KxSys_GlobalHelper->SysLog_Add(nullptr, "", "x");
  ASSERT_TRUE(KxSys_GlobalHelper->SysLog_Flush());
  EXPECT_EQ(KxTest_ReadFile(dir.path() + "/bin/ZpxReader.log"), "26.12.09 14.05  x\r\n");
}

TEST_F(SysHelper, UnwritableLogIsReportedAndLinesKept) {
  // A plain file where the folder should be.
  ASSERT_TRUE(KxTest_WriteFile(dir.path() + "/blocked", "x"));
  // The ini path lies under a plain file, so the log's folder cannot be created.
  KxSys_GlobalHelper->SysFile_AppStorage_Set(dir.path() + "/blocked/sub/a.ini");
  KxSys_GlobalHelper->SysLog_Add(nullptr, "", "keep me");
  EXPECT_FALSE(KxSys_GlobalHelper->SysLog_Flush());
  EXPECT_EQ(KxSys_GlobalHelper->SysLog_Count(), 1);
}

TEST_F(SysHelper, ShortWriteKeepsThePreviousLog) {
  KxSys_GlobalHelper->SysLog_Add(nullptr, "", "first");
  ASSERT_TRUE(KxSys_GlobalHelper->SysLog_Flush());
  const QString log = dir.path() + "/bin/ZpxReader.log";
  const QByteArray before = KxTest_ReadFile(log);
  for (int i = 0; i < 200; ++i) KxSys_GlobalHelper->SysLog_Add(nullptr, "", "a longer line");
  // A file-size limit makes the write fail part-way, for root as well.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 64 bytes is far less than 200 lines need, so the write stops part-way.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool flushed = KxSys_GlobalHelper->SysLog_Flush();
  // Limit and handler are restored before any check so a failing expectation cannot leave them in
  // place.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(flushed);
  EXPECT_EQ(KxSys_GlobalHelper->SysLog_Count(), 200);
  EXPECT_EQ(KxTest_ReadFile(log), before);
}

TEST_F(SysHelper, CursorStack) {
  TKxSys_Helper h;
  // The shape stays the wait cursor after the hand is added and after one release; CursorLevel
  // counts both.
  h.Cursor_AddWait();
  h.Cursor_AddHand();
  EXPECT_EQ(h.CursorLevel(), 2);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  h.Cursor_ReleaseOne();
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  h.Cursor_ReleaseOne();
  EXPECT_EQ(h.CursorLevel(), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // A release at level zero does nothing; the level never goes below zero.
  h.Cursor_ReleaseOne();
  EXPECT_EQ(h.CursorLevel(), 0);

  // Destroying a helper resets the cursor.
  auto* other = new TKxSys_Helper;
  other->Cursor_AddWaitSQL();
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
  delete other;
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Settings-sized files are read only when they are regular files of a bounded size: a FIFO in
// place of one would block the start-up for ever, a device would never end.
TEST_F(SysHelper, SmallFilesAreReadOnlyFromRegularFilesOfBoundedSize) {
  const QString base = dir.path() + "/";
  ASSERT_TRUE(KxTest_WriteFile(base + "plain.ini", "[S]\nk=v\n"));
  // A link to a regular file is followed and read; a link to a FIFO is refused like the FIFO
  // itself.
  ASSERT_TRUE(QFile::link(base + "plain.ini", base + "link.ini"));
  ASSERT_TRUE(QDir().mkpath(base + "folder.ini"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(base + "fifo.ini").constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(base + "fifo.ini", base + "fifolink.ini"));
  const struct {
    const char* Name;
    qint64 Max;
    bool Read;
    const char* Why;
  } cases[] = {
      {"plain.ini", 100, true, ""},
      {"link.ini", 100, true, ""},
      {"plain.ini", 7, false, "File too large"},
      {"missing.ini", 100, false, "No such file or directory"},
      {"folder.ini", 100, false, "Not a regular file"},
      {"fifo.ini", 100, false, "Not a regular file"},
      {"fifolink.ini", 100, false, "Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // bytes starts non-empty to show a refusal clears it instead of leaving old data.
    QByteArray bytes = "earlier";
    QString why;
    EXPECT_EQ(KxSys_ReadSmallFile(base + c.Name, c.Max, bytes, &why), c.Read);
    EXPECT_EQ(bytes, c.Read ? QByteArray("[S]\nk=v\n") : QByteArray());
    if (!c.Read) {
      // The reason is exact text: plain.ini holds 8 bytes, so a limit of 7 gives 'File too large'.
      EXPECT_EQ(why, c.Why);
    }
  }
}
