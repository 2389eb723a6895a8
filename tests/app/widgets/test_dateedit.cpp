// The date edit that may be empty: what typed text gives, where its calendar opens, Return, Tab
// and the refusal of an impossible date, as a user meets them.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "KxClock.h"
#include "KxDateEdit.h"
#include "KxGuiFixture.h"
#include "KxScriptedDialogs.h"

namespace {

TEST(DateEntry, TypedTextsInTheFormat) {
  struct Case {
    const char* text;
    TKxDateEntry::TResult result;
    QDate date;  // held afterwards
  };
  const QDate held(2025, 7, 14);
  const Case cases[] = {
      {"14.07.2025", TKxDateEntry::erUnchanged, held},
      {"15.07.2025", TKxDateEntry::erTaken, QDate(2025, 7, 15)},
      {" 1.7.2026 ", TKxDateEntry::erTaken, QDate(2026, 7, 1)},
      {"15.01.0100", TKxDateEntry::erTaken, QDate(100, 1, 15)},
      {"01.01.0100", TKxDateEntry::erTaken, QDate(100, 1, 1)},
      {"31.12.9999", TKxDateEntry::erTaken, QDate(9999, 12, 31)},
      {"31.12.0099", TKxDateEntry::erRefused, held},  // before the first date
      {"31.02.2026", TKxDateEntry::erRefused, held},
      {"29.02.2026", TKxDateEntry::erRefused, held},
      {"14.07.25", TKxDateEntry::erRefused, held},  // not the edit's four-digit year
      {"2025-07-14", TKxDateEntry::erRefused, held},
      {"tomorrow", TKxDateEntry::erRefused, held},
      {"", TKxDateEntry::erEmptied, QDate()},
      {"   ", TKxDateEntry::erEmptied, QDate()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TKxDateEntry e(QStringLiteral("dd.MM.yyyy"));
    ASSERT_TRUE(e.SetDate(held));
    EXPECT_EQ(e.Enter(QString::fromLatin1(c.text)), c.result);
    EXPECT_EQ(e.Date(), c.date);
    EXPECT_EQ(e.IsEmpty(), !c.date.isValid());
  }
  TKxDateEntry empty(QStringLiteral("dd.MM.yyyy"));
  EXPECT_EQ(empty.Enter(""), TKxDateEntry::erUnchanged);
  EXPECT_EQ(empty.Text(), "");
  EXPECT_FALSE(empty.SetDate(QDate(99, 12, 31)));
  EXPECT_TRUE(empty.IsEmpty());
}

// A refusal names the dates the edit takes, in the edit's format; a date of the calendar outside
// them is told apart from a text that is no date.
TEST(DateEntry, RefusalsNameTheDatesTaken) {
  const QLocale saved;
  const struct {
    const char* Locale;
    const char* Format;
    const char* Text;
    const char* Refusal;
  } cases[] = {
      {"C", "d MMM yyyy", "1 Jan 0001",
       "'1 Jan 0001' is outside the dates the edit takes: 1 Jan 0100 to 31 Dec 9999"},
      {"C", "d MMM yyyy", " 31 Dec 0099 ",
       "'31 Dec 0099' is outside the dates the edit takes: 1 Jan 0100 to 31 Dec 9999"},
      {"C", "d MMM yyyy", "31 Feb 2026",
       "'31 Feb 2026' is not a valid date. The edit takes dates from 1 Jan 0100 to 31 Dec 9999"},
      {"C", "d MMM yyyy", "1 Jan 99",
       "'1 Jan 99' is not a valid date. The edit takes dates from 1 Jan 0100 to 31 Dec 9999"},
      {"de_DE", "dd.MM.yyyy", "1.1.0050",
       "'1.1.0050' is outside the dates the edit takes: 01.01.0100 to 31.12.9999"},
      {"de_DE", "dd.MM.yyyy", "32.03.2026",
       "'32.03.2026' is not a valid date. The edit takes dates from 01.01.0100 to 31.12.9999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    QLocale::setDefault(QLocale(QString::fromLatin1(c.Locale)));
    TKxDateEntry e(QString::fromLatin1(c.Format));
    EXPECT_EQ(e.Enter(QString::fromLatin1(c.Text)), TKxDateEntry::erRefused);
    EXPECT_EQ(e.RefusalText(QString::fromLatin1(c.Text)), QString::fromLatin1(c.Refusal));
  }
  QLocale::setDefault(saved);
  // The first and the last date taken are the calendar's.
  TKxDateEntry e(QStringLiteral("dd.MM.yyyy"));
  EXPECT_EQ(e.Enter("01.01.0100"), TKxDateEntry::erTaken);
  EXPECT_EQ(e.Enter("31.12.9999"), TKxDateEntry::erTaken);
}

TEST(DateEntry, CalendarAndStepsStartAtTodayWhileEmpty) {
  const QDate today(2026, 12, 9);
  TKxDateEntry e(QStringLiteral("dd.MM.yyyy"));
  EXPECT_EQ(e.CalendarDate(today), today);
  EXPECT_EQ(e.Step(1, today), TKxDateEntry::erTaken);
  EXPECT_EQ(e.Date(), today);
  EXPECT_EQ(e.Step(-1, today), TKxDateEntry::erTaken);
  EXPECT_EQ(e.Date(), QDate(2026, 12, 8));
  EXPECT_EQ(e.CalendarDate(today), QDate(2026, 12, 8));
  EXPECT_EQ(e.Text(), "08.12.2026");
  ASSERT_TRUE(e.SetDate(QDate(100, 1, 1)));
  EXPECT_EQ(e.Step(-1, today), TKxDateEntry::erUnchanged);  // nothing before the first date
}

class DateEdit : public KxGuiTest {
 protected:
  void SetUp() override {
    KxGuiTest::SetUp();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    KxClock_Set([] { return QDateTime(QDate(2026, 12, 9), QTime(14, 5, 9)); });
    edit = new TKxDateEdit(Window());
    edit->setObjectName("cxDateEditMeter");
    Window()->layout()->addWidget(edit);
    next = new QPushButton("Next", Window());
    Window()->layout()->addWidget(next);
    QObject::connect(edit, &TKxDateEdit::DateChanged, [this] { ++changes; });
    ASSERT_TRUE(ShowWindow());
  }
  void TearDown() override {
    KxGuiTest::TearDown();
    KxClock_Set(nullptr);
    QLocale::setDefault(QLocale::c());
  }
  QLineEdit* Field() const { return edit->findChild<QLineEdit*>("DateText"); }
  void Type(const QString& text) {
    ASSERT_TRUE(Focus(Field()));
    Field()->selectAll();
    QTest::keyClicks(Field(), text);
  }

  TKxScriptedDialogs dialogs;
  TKxDateEdit* edit = nullptr;
  QPushButton* next = nullptr;
  int changes = 0;
};

TEST_F(DateEdit, TheCalendarOfAnEmptyEditOpensAtTodayAndAPickIsTaken) {
  EXPECT_TRUE(edit->IsEmpty());
  EXPECT_EQ(edit->Date(), KxDate_Null);
  QTest::mouseClick(edit->findChild<QToolButton*>("DateDropDown"), Qt::LeftButton);
  ASSERT_TRUE(edit->CalendarVisible());
  QCalendarWidget* cal = edit->Calendar();
  EXPECT_EQ(cal->yearShown(), 2026);
  EXPECT_EQ(cal->monthShown(), 12);
  EXPECT_EQ(cal->selectedDate(), QDate(2026, 12, 9));
  EXPECT_TRUE(edit->IsEmpty()) << "opening picks nothing";
  EXPECT_EQ(changes, 0);
  // The day after, chosen with the keys (the calendar's grid has them).
  QWidget* grid = cal->focusProxy() ? cal->focusProxy() : cal;
  QTest::keyClick(grid, Qt::Key_Right);
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_FALSE(edit->CalendarVisible());
  EXPECT_EQ(edit->Date(), KxDate_Encode(2026, 12, 10));
  EXPECT_EQ(Field()->text(), "10.12.2026");
  EXPECT_EQ(changes, 1);
  // Opened again: at the date held; Escape keeps it.
  edit->ShowCalendar();
  EXPECT_EQ(edit->Calendar()->selectedDate(), QDate(2026, 12, 10));
  QTest::keyClick(grid, Qt::Key_Escape);
  EXPECT_FALSE(edit->CalendarVisible());
  EXPECT_EQ(edit->Date(), KxDate_Encode(2026, 12, 10));
  EXPECT_EQ(changes, 1);
}

TEST_F(DateEdit, ADateTypedIntoTheEmptyEditIsTakenWithReturn) {
  Type("15.01.0100");
  EXPECT_TRUE(edit->IsEmpty()) << "not before it is confirmed";
  QTest::keyClick(Field(), Qt::Key_Return);
  EXPECT_EQ(edit->Date(), KxDate_Encode(100, 1, 15));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(Field()->hasFocus());
  // Emptied by deleting the text.
  Field()->selectAll();
  QTest::keyClick(Field(), Qt::Key_Delete);
  QTest::keyClick(Field(), Qt::Key_Enter);
  EXPECT_TRUE(edit->IsEmpty());
  EXPECT_EQ(changes, 2);
  // Up on the empty edit starts at today, then steps a day.
  QTest::keyClick(Field(), Qt::Key_Up);
  QTest::keyClick(Field(), Qt::Key_Up);
  EXPECT_EQ(edit->Date(), KxDate_Encode(2026, 12, 10));
  EXPECT_TRUE(dialogs.Texts().isEmpty());
}

// Refused with Return: the box names what was typed, and the field shows the date in force
// again (or nothing when none is), selected to be typed over.
TEST_F(DateEdit, AnImpossibleDateIsRefusedVisiblyAndCanBeCorrected) {
  edit->SetDate(KxDate_Encode(2026, 12, 1));
  changes = 0;
  Type("31.02.2026");
  dialogs.Answer(mrOk,
                 "'31.02.2026' is not a valid date. The edit takes dates from 01.01.0100 to "
                 "31.12.9999");
  QTest::keyClick(Field(), Qt::Key_Return);
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_EQ(edit->Date(), KxDate_Encode(2026, 12, 1));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Field()->text(), "01.12.2026") << "the date in force";
  EXPECT_EQ(Field()->selectedText(), "01.12.2026");
  EXPECT_TRUE(Field()->hasFocus());
  QTest::keyClicks(Field(), "28.02.2026");
  QTest::keyClick(Field(), Qt::Key_Return);
  EXPECT_EQ(edit->Date(), KxDate_Encode(2026, 2, 28));
  EXPECT_EQ(changes, 1);
  // A year before the first date, into the emptied edit: it stays empty.
  edit->Clear();
  changes = 0;
  Type("15.06.0099");
  dialogs.Answer(mrOk,
                 "'15.06.0099' is outside the dates the edit takes: 01.01.0100 to 31.12.9999");
  QTest::keyClick(Field(), Qt::Key_Return);
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_TRUE(edit->IsEmpty());
  EXPECT_EQ(Field()->text(), "");
  EXPECT_EQ(changes, 0);
}

TEST_F(DateEdit, TabLeavesTheEditTakingWhatWasTyped) {
  Type("01.03.2026");
  QTest::keyClick(Field(), Qt::Key_Tab);
  EXPECT_TRUE(next->hasFocus()) << "Tab moves on";
  EXPECT_EQ(edit->Date(), KxDate_Encode(2026, 3, 1));
  EXPECT_EQ(changes, 1);
  // Back with Shift+Tab, and out again with nothing changed.
  QTest::keyClick(next, Qt::Key_Backtab);
  EXPECT_TRUE(Field()->hasFocus());
  QTest::keyClick(Field(), Qt::Key_Tab);
  EXPECT_TRUE(next->hasFocus());
  EXPECT_EQ(changes, 1);
  // An impossible date left with Tab: the edit shows the date held again, and says why once the
  // focus has moved on.
  Type("32.03.2026");
  QTest::keyClick(Field(), Qt::Key_Tab);
  EXPECT_TRUE(next->hasFocus());
  EXPECT_EQ(Field()->text(), "01.03.2026");
  dialogs.Answer(mrOk, "'32.03.2026' is not a valid date");
  PumpEvents();
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_EQ(edit->Date(), KxDate_Encode(2026, 3, 1));
  EXPECT_EQ(changes, 1);
}

}  // namespace
