// The one exception boundary: the error box and log line, and the report that only logs.
#include <gtest/gtest.h>

#include <stdexcept>

#include "KxGuard.h"
#include "KxScriptedDialogs.h"

namespace {

// Collects the guard's log lines as "where: msg" while the object lives; the destructor unhooks
// the sink so no later test calls into a destroyed list.
struct LogCapture {
  QStringList lines;
  LogCapture() {
    KxGuard_SetLogSink(
        [this](const QString& where, const QString& msg) { lines << where + ": " + msg; });
  }
  ~LogCapture() { KxGuard_SetLogSink(nullptr); }
};

}  // namespace

TEST(Guard, WhatEscapesAHandlerIsShownAndLogged) {
  LogCapture log;
  TKxScriptedDialogs dialogs;
  dialogs.Answer(mrOk, QStringLiteral("disk gone"));
  EXPECT_FALSE(
      KxGuard(QStringLiteral("ButtonSaveClick"), [] { throw std::runtime_error("disk gone"); }));
  EXPECT_EQ(log.lines, QStringList{QStringLiteral("ButtonSaveClick: disk gone")});
  dialogs.Answer(mrOk, QStringLiteral("Unknown error"));
  auto guarded = KxGuarded(QStringLiteral("TimerTick"), [](int n) {
    // A thrown value that is no std::exception shows up as Unknown error; only guarded(2) throws,
    // so the log grows from one line to two.
    if (n > 1) throw 42;
  });
  guarded(1);
  guarded(2);
  EXPECT_EQ(log.lines.size(), 2);
  EXPECT_TRUE(KxGuard(QStringLiteral("Quiet"), [] {}));
}

TEST(Guard, AReportInsteadOfTheBoxNeverShowsOneAndNeverThrows) {
  LogCapture log;
  TKxScriptedDialogs dialogs;  // any box fails the test
  QStringList reported;
  // Given a report callback, KxGuard passes the message to it instead of showing a box, and logs
  // nothing itself.
  EXPECT_FALSE(KxGuard(
      QStringLiteral("Destroy"), [] { throw std::runtime_error("no space"); },
      [&](const QString& msg) { reported << msg; }));
  EXPECT_EQ(reported, QStringList{QStringLiteral("no space")});
  EXPECT_TRUE(log.lines.isEmpty()) << "the report decides what is logged";

  EXPECT_FALSE(KxGuard(
      QStringLiteral("Chain"), [] { throw 1; }, KxGuard_LogOnly(QStringLiteral("Chain"))));
  EXPECT_EQ(log.lines, QStringList{QStringLiteral("Chain: Unknown error")});

  // A report that throws itself is logged, not passed on.
  EXPECT_FALSE(KxGuard(
      QStringLiteral("Twice"), [] { throw 1; },
      [](const QString&) { throw std::runtime_error("again"); }));
  EXPECT_EQ(log.lines.size(), 2);
}
