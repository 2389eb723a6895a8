// The line handler: frame layouts, checks, scaling, dump, markers, flags and status messages.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLocale>
#include <QThread>
#include <tuple>

#include "KxClock.h"
#include "KxTestSupport.h"
#include "LinkTestSupport.h"

namespace {

// Each test gets its own `link` and a clock fixed at 2024-03-03 14:05:09.750, so the dates and
// times in decoded readings are predictable. Loops that need a fresh link build a local one
// instead.
class LineHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    // KxClock_Set replaces the time source the link reads. The 750 ms let the tests check that
    // milliseconds are dropped from the stored time.
    KxClock_Set([] { return QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9, 750)); });
  }
  // The clock and the default locale are reset here because tests below change both. A German
  // default left behind would put a comma into the value texts of later tests.
  void TearDown() override {
    KxClock_Set(nullptr);
    QLocale::setDefault(QLocale::c());
  }
  TDmKx_COM_Commander link;
};

// One row of the valid-frame table: the line fed in, the hex dump expected in strData, and every
// decoded field of the reading.
struct ValidCase {
  const char* name;
  QByteArray line;
  QString dump;
  int iMode, iUnit;
  double dVal;
  QString strVal;
  double dRH, dTamb;
  int iTambMode;
  bool bLive;
  double dLo, dHi;
};

// The dumps show the layouts. 13 bytes: temperature mode, 0x55, RH high and low, 0xAA 0xBB, Tamb
// high and low, mode, unit, value high and low, end byte. 12 bytes: start 0x01, RH, 0x77 0x66,
// Tamb, mode, unit, value, end. Example: RH 0x01C7 = 455 gives 45.5, Tamb 0x00E7 = 231 gives 23.1,
// and value 0x04D2 = 1234 gives 12.34 with text "12.34". A value under 10 is padded to five
// characters, as in " 1.50".
TEST_F(LineHandler, ValidFramesDecodeEveryField) {
  const QByteArray f13 = KxTest_Frame13(1, 455, 231, 1, 2, 1234);
  const ValidCase cases[] = {
      {"13 bytes", f13, " 01 55 01 C7 AA BB 00 E7 01 02 04 D2 0D", 1, 2, 12.34, "12.34", 45.5, 23.1,
       1, true, 0, 30},
      {"12 bytes, end 0x01, keeps the temperature mode", KxTest_Frame12(600, 258, 2, 3, 150, 0x01),
       " 01 02 58 77 66 01 02 02 03 00 96 01", 2, 3, 1.5, " 1.50", 60.0, 25.8, 2, false, 0, 30},
      {"12 bytes, end 0x03", KxTest_Frame12(0, 0, 1, 6, 0, 0x03),
       " 01 00 00 77 66 00 00 01 06 00 00 03", 1, 6, 0, " 0.00", 0, 0, 2, false, 0, 30},
      {"12 bytes, any mode and unit, range kept", KxTest_Frame12(10, 20, 7, 9, 30),
       " 01 00 0A 77 66 00 14 07 09 00 1E 03", 7, 9, 0.3, " 0.30", 1.0, 2.0, 2, false, 5, 7},
      {"bytes above 0x7F are unsigned", KxTest_Frame13(0, 0x8000, 0xFFFF, 2, 6, 0xFFFF, 0x80),
       " 00 55 80 00 AA BB FF FF 02 06 FF FF 80", 2, 6, 655.35, "655.35", 3276.8, 6553.5, 0, true,
       0, 30},
      {"a frame with a trailing byte is a 13-byte frame of its first 13 bytes", f13 + "X",
       " 01 55 01 C7 AA BB 00 E7 01 02 04 D2 0D", 1, 2, 12.34, "12.34", 45.5, 23.1, 1, true, 0, 30},
      {"wet bulb, end byte 0xFF", KxTest_Frame13(2, 999, 1, 2, 1, 7, 0xFF),
       " 02 55 03 E7 AA BB 00 01 02 01 00 07 FF", 2, 1, 0.07, " 0.07", 99.9, 0.1, 2, true, 0, 30},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDmKx_COM_Commander l;
    KxTestRecorder rec(l);
    // These presets show which fields each layout writes. The 12-byte rows expect temperature mode
    // 2, which is this preset, since that layout has no mode byte. Only the mode 7 / unit 9 row
    // expects the preset range 5 to 7; the other rows expect 0 to 30.
    l.dData.iTambMode = 2;
    l.dData.dLo = 5;
    l.dData.dHi = 7;
    KxTest_Line(l, c.line);
    // Every line here yields exactly one event, including the one with a trailing byte.
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].strData, c.dump);
    const TKxUniqueData& d = rec.events[0].Data;
    EXPECT_TRUE(d.bValid);
    EXPECT_TRUE(d.bConnected);
    EXPECT_TRUE(d.bDateValid);
    EXPECT_EQ(d.iMode, c.iMode);
    EXPECT_EQ(d.iUnit, c.iUnit);
    EXPECT_DOUBLE_EQ(d.dVal, c.dVal);
    EXPECT_EQ(d.strVal, c.strVal);
    EXPECT_DOUBLE_EQ(d.dRH, c.dRH);
    EXPECT_DOUBLE_EQ(d.dTamb, c.dTamb);
    EXPECT_EQ(d.iTambMode, c.iTambMode);
    EXPECT_EQ(d.bLive, c.bLive);
    EXPECT_DOUBLE_EQ(d.dLo, c.dLo);
    EXPECT_DOUBLE_EQ(d.dHi, c.dHi);
    // The decoder leaves these alone.
    EXPECT_TRUE(d.strLo.isEmpty() && d.strHi.isEmpty() && d.strTime.isEmpty());
    EXPECT_FALSE(d.bTimeValid || d.bA || d.bC || d.bFast || d.bSlow || d.bOver || d.bUnder ||
                 d.bMax);
    // A handled valid frame marks the link connected and also satisfies the data-received check
    // that the device check relies on.
    EXPECT_TRUE(l.IsConnected());
    EXPECT_TRUE(TKxCommanderProbe::CheckDataReceived(l));
    // A valid frame queues no status message.
    EXPECT_TRUE(rec.status.isEmpty());
  }
}

// The first line sets a known reading (RH 10.0, Tamb 20.0, value 5.00), so the rejected second
// event can be compared field by field against it.
TEST_F(LineHandler, RejectedFramesKeepTheLastReadingAndReportTheFrame) {
  const QByteArray good12 = KxTest_Frame12(100, 200, 1, 1, 0x0900);
  const QByteArray good13 = KxTest_Frame13(0, 100, 200, 1, 1, 500);
  struct Case {
    const char* name;
    QByteArray line;
    // The number of leading bytes the link treats as the frame; the dump and the error text cover
    // only those. A 14-byte line built from a 12-byte frame is judged and shown as its first 13
    // bytes.
    int layout;
  } cases[] = {
      {"12: start byte 0x02", KxTest_Frame12(1, 1, 1, 1, 1, 0x03, 0x02), 12},
      {"12: end byte 0x02", KxTest_Frame12(1, 1, 1, 1, 1, 0x02), 12},
      {"12: end byte 0x00", KxTest_Frame12(1, 1, 1, 1, 1, 0x00), 12},
      {"13: temperature mode 3", KxTest_Frame13(3, 1, 1, 1, 1, 1), 13},
      {"13: mode 0", KxTest_Frame13(0, 1, 1, 0, 1, 1), 13},
      {"13: mode 3", KxTest_Frame13(0, 1, 1, 3, 1, 1), 13},
      {"13: unit 0", KxTest_Frame13(0, 1, 1, 1, 0, 1), 13},
      {"13: unit 7", KxTest_Frame13(0, 1, 1, 2, 7, 1), 13},
      {"13: end byte 0x00", KxTest_Frame13(0, 1, 1, 1, 1, 1, 0x00), 13},
      {"13: a 12-byte layout in a long line", good12 + "\x01\x02", 13},
      {"13: bad frame with a tail", KxTest_Frame13(0, 1, 1, 1, 7, 1) + "tail", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDmKx_COM_Commander l;
    KxTestRecorder rec(l);
    KxTest_Line(l, good13);
    KxTest_Line(l, c.line);
    ASSERT_EQ(rec.events.size(), 2u);
    const QByteArray frame = c.line.left(c.layout);
    QString dump;
    // Expected dump format: a space, then two uppercase hex digits per byte. Each byte is taken as
    // unsigned, so 0xAA prints as AA.
    for (char ch : frame) dump += QString::asprintf(" %02X", static_cast<unsigned char>(ch));
    EXPECT_EQ(rec.events[1].strData, dump);
    const TKxUniqueData& before = rec.events[0].Data;
    const TKxUniqueData& d = rec.events[1].Data;
    // A rejected frame still raises an event. It is marked not valid but connected, and it carries
    // the previous reading's values unchanged.
    EXPECT_FALSE(d.bValid);
    EXPECT_TRUE(d.bConnected);
    EXPECT_TRUE(d.bDateValid);
    EXPECT_DOUBLE_EQ(d.dVal, before.dVal);
    EXPECT_EQ(d.strVal, before.strVal);
    EXPECT_DOUBLE_EQ(d.dRH, before.dRH);
    EXPECT_DOUBLE_EQ(d.dTamb, before.dTamb);
    EXPECT_EQ(d.iMode, before.iMode);
    EXPECT_EQ(d.iUnit, before.iUnit);
    EXPECT_EQ(d.bLive, before.bLive);
    // Queued, not shown at once.
    EXPECT_TRUE(rec.status.isEmpty());
    // Calling the timer slot directly flushes the queued messages without waiting for the timer.
    // The pair's second member is the log flag, true for frame errors.
    l.TimerStatusBarTimer();
    ASSERT_EQ(rec.status.size(), 1);
    EXPECT_EQ(rec.status[0].first,
              QStringLiteral("Err: DecodeRxLine: Frame error %1 - ").arg(c.layout) +
                  QString::fromLatin1(frame));
    EXPECT_TRUE(rec.status[0].second);
  }
}

// Bytes that piled up while the program stood still come as one line: each of its frames is
// passed on by itself, in order, with the line's time; a rejected one is reported as rejected; a
// line that is no run of whole frames gives no reading.
TEST_F(LineHandler, BacklogLinesPassOnEachOfTheirFrames) {
  // The values 300, 310, 320 and 330 decode to 3.0, 3.1, 3.2 and 3.3, so each event can be matched
  // to its frame. bad12 has end byte 0x02 and is rejected.
  const QByteArray a12 = KxTest_Frame12(455, 231, 1, 1, 300, 0x01);
  const QByteArray b12 = KxTest_Frame12(460, 232, 1, 2, 310, 0x03);
  const QByteArray a13 = KxTest_Frame13(0, 470, 233, 1, 1, 320);
  const QByteArray b13 = KxTest_Frame13(2, 480, 234, 2, 3, 330, 0x03);
  const QByteArray bad12 = KxTest_Frame12(1, 1, 1, 1, 1, 0x02);
  struct Event {
    bool valid;
    double dVal;  // the reading passed on (the last valid one's after a rejected frame)
  };
  const struct {
    const char* name;
    QByteArray line;
    QList<Event> events;
    QStringList status;  // the frame errors reported
  } cases[] = {
      {"12 + 12", a12 + b12, {{true, 3.0}, {true, 3.1}}, {}},
      {"12 + 13", a12 + a13, {{true, 3.0}, {true, 3.2}}, {}},
      {"13 + 12", a13 + b12, {{true, 3.2}, {true, 3.1}}, {}},
      {"three frames", b13 + a12 + a13, {{true, 3.3}, {true, 3.0}, {true, 3.2}}, {}},
      {"a rejected frame inside",
       a12 + bad12 + b12,
       {{true, 3.0}, {false, 3.0}, {true, 3.1}},
       {"Err: DecodeRxLine: Frame error 12 - " + QString::fromLatin1(bad12)}},
      {"a frame with a trailing byte", a13 + "\x01", {{true, 3.2}}, {}},
      {"no run of whole frames",
       a12 + b12 + "\x01\x02\x03",
       {{false, 9.99}},
       {"Err: DecodeRxLine: Frame error 13 - " + QString::fromLatin1((a12 + b12).left(13))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDmKx_COM_Commander l;
    KxTestRecorder rec(l);
    // 9.99 is what an event carries when no valid frame came before it. In the last case, 24 + 3 =
    // 27 bytes is no sum of 12s and 13s, so the line gives one rejected event judged as its first
    // 13 bytes.
    l.dData.dVal = 9.99;
    // The line is fed as a worker message stamped 10:20:30.400. Its leading "<SOT>" is raised
    // first as an event of its own, which is why one extra event is counted below.
    l.OmniEventMonitor1TaskMessage(
        nullptr,
        TKxTaskMessage(0, "<SOT>" + c.line, QDateTime(QDate(2024, 3, 3), QTime(10, 20, 30, 400))));
    ASSERT_EQ(rec.events.size(), c.events.size() + 1);
    EXPECT_EQ(rec.events[0].strData, "<SOT>");
    for (int i = 0; i < c.events.size(); ++i) {
      SCOPED_TRACE(i);
      const TKxUniqueData& d = rec.events[i + 1].Data;
      EXPECT_EQ(d.bValid, c.events[i].valid);
      EXPECT_DOUBLE_EQ(d.dVal, c.events[i].dVal);
      EXPECT_TRUE(d.bConnected);
      EXPECT_DOUBLE_EQ(d.dtDate, KxDate_Encode(2024, 3, 3));
      // The stamp's 400 ms are dropped, and every frame of the line shares this one time instead
      // of the fixture's clock.
      EXPECT_DOUBLE_EQ(d.dtTime, KxTime_Encode(10, 20, 30, 0)) << "the line's time";
    }
    l.TimerStatusBarTimer();
    QStringList errors;
    for (const auto& st : rec.status) errors << st.first;
    EXPECT_EQ(errors, c.status);
    EXPECT_TRUE(l.IsConnected());
  }
}

// The program stood still in the middle of a frame: the piece it had is a line of its own, and
// the rest of that frame leads the next line. Together they are whole frames; the next line alone
// would begin inside a frame.
TEST_F(LineHandler, AFrameSplitByAStallIsJoinedWithItsRest) {
  // Example: a12.left(11) is 11 bytes, too short for a frame, so the piece raises nothing. Joined
  // with the next line's first byte it completes a12, and b12 and c12 follow as whole frames.
  const QByteArray a12 = KxTest_Frame12(455, 231, 1, 1, 300, 0x01);
  const QByteArray b12 = KxTest_Frame12(460, 232, 1, 1, 310, 0x01);
  const QByteArray c12 = KxTest_Frame12(470, 233, 1, 1, 320, 0x01);
  const QByteArray a13 = KxTest_Frame13(0, 470, 233, 1, 1, 320);
  struct Case {
    const char* name;
    QByteArray piece, rest;
    QList<double> readings;  // every event's value; all valid unless noted
    int rejected;
  } cases[] = {
      {"one byte held up", a12.left(11), a12.right(1) + b12 + c12, {3.0, 3.1, 3.2}, 0},
      {"most of a frame held up", a12.left(1), a12.mid(1) + b12 + c12, {3.0, 3.1, 3.2}, 0},
      {"a 13-byte frame", a13.left(6), a13.mid(6) + b12, {3.2, 3.1}, 0},
      {"a single frame's rest", a13.left(6), a13.mid(6), {3.2}, 0},
      // Not the rest of that piece: a line of one frame as ever, a longer one no run.
      {"a piece before a frame", "xyz", b12, {3.1}, 0},
      {"a piece before a backlog", "xyz", b12 + c12, {9.99}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDmKx_COM_Commander l;
    KxTestRecorder rec(l);
    // "xyz" joined with 24 bytes gives 27, which is no run of 12- and 13-byte frames. That case
    // yields one rejected event carrying this 9.99.
    l.dData.dVal = 9.99;
    KxTest_Line(l, c.piece);
    // A piece shorter than a frame raises no event on its own.
    EXPECT_TRUE(rec.events.empty());
    KxTest_Line(l, c.rest);
    QList<double> values;
    int rejected = 0;
    for (const auto& e : rec.events) {
      values << e.Data.dVal;
      rejected += e.Data.bValid ? 0 : 1;
    }
    EXPECT_EQ(values, c.readings);
    EXPECT_EQ(rejected, c.rejected);
  }
  // An "<EOT>" between them: the piece is forgotten.
  TDmKx_COM_Commander l;
  KxTestRecorder rec(l);
  KxTest_Line(l, a13.left(6));
  KxTest_Line(l, "<EOT>");
  KxTest_Line(l, "<SOT>" + a13.mid(6));
  EXPECT_EQ(rec.texts(), QStringList({"<EOT>", "<SOT>"}));
}

TEST_F(LineHandler, ValueTextUsesTheUsersDecimalSeparator) {
  KxTestRecorder rec(link);
  // With a German default locale the value text uses a comma under the same width rule: 150 gives
  // " 1,50" and 65535 gives "655,35".
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  KxTest_Line(link, KxTest_Frame13(0, 0, 0, 1, 1, 150));
  KxTest_Line(link, KxTest_Frame13(0, 0, 0, 1, 1, 65535));
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[0].Data.strVal, QStringLiteral(" 1,50"));
  EXPECT_EQ(rec.events[1].Data.strVal, QStringLiteral("655,35"));
}

// A line that starts with "<SOT>" first raises the marker carrying the earlier reading: 0x64 =
// 100, so 1.0. Then it raises the frame after it: 0xC8 = 200, so 2.0.
TEST_F(LineHandler, StartMarkerRaisesThePreviousReadingFirst) {
  KxTestRecorder rec(link);
  KxTest_Line(link, KxTest_Frame13(0, 0, 0, 1, 1, 100));
  KxTest_Line(link, "<SOT>" + KxTest_Frame13(0, 0, 0, 1, 1, 200));
  ASSERT_EQ(rec.texts(), QStringList({" 00 55 00 00 AA BB 00 00 01 01 00 64 0D", "<SOT>",
                                      " 00 55 00 00 AA BB 00 00 01 01 00 C8 0D"}));
  EXPECT_DOUBLE_EQ(rec.events[1].Data.dVal, 1.0);
  EXPECT_DOUBLE_EQ(rec.events[2].Data.dVal, 2.0);
  // The start marker leaves the link in its receiving state.
  EXPECT_TRUE(TKxCommanderProbe::IsReceiving(link));
}

TEST_F(LineHandler, EndMarkerIsPassedOnOncePerSendingPeriod) {
  KxTestRecorder rec(link);
  // Not connected: nothing raised but the start marker, receiving cleared.
  KxTest_Line(link, "<SOT><EOT>");
  EXPECT_EQ(rec.texts(), QStringList({"<SOT>"}));
  EXPECT_FALSE(TKxCommanderProbe::IsReceiving(link));
  KxTest_Line(link, "<EOT>");
  KxTest_Line(link, "<EOT>");
  EXPECT_EQ(rec.texts(), QStringList({"<SOT>"}));
  EXPECT_FALSE(link.IsConnected());

  // Connected by a frame: one "<EOT>" with the sending and live marks off, then nothing more.
  KxTest_Line(link, "<SOT>" + KxTest_Frame13(0, 0, 0, 1, 1, 100));
  rec.events.clear();
  KxTest_Line(link, "<EOT>");
  KxTest_Line(link, "<EOT>");
  ASSERT_EQ(rec.texts(), QStringList({"<EOT>"}));
  EXPECT_FALSE(rec.events[0].Data.bConnected);
  EXPECT_FALSE(rec.events[0].Data.bLive);
  EXPECT_DOUBLE_EQ(rec.events[0].Data.dVal, 1.0);
  EXPECT_FALSE(link.IsConnected());
  EXPECT_FALSE(TKxCommanderProbe::IsConnectedLast(link));
  EXPECT_FALSE(TKxCommanderProbe::IsReceiving(link));

  // An "<EOT>" that is only nearly the marker is a short data line.
  KxTest_Line(link, "<EOT> ");
  EXPECT_TRUE(link.IsConnected());
}

TEST_F(LineHandler, ShortLinesOnlyKeepTheConnection) {
  // Three lines under 12 bytes: the bare start marker, eleven 0x01 bytes, and an empty line.
  for (const QByteArray& line : {QByteArray("<SOT>"), QByteArray(11, '\x01'), QByteArray()}) {
    SCOPED_TRACE(line.toHex().toStdString());
    TDmKx_COM_Commander l;
    KxTestRecorder rec(l);
    KxTest_Line(l, line);
    // Only the start marker itself is raised.
    EXPECT_EQ(rec.texts(), line.startsWith("<SOT>") ? QStringList({"<SOT>"}) : QStringList());
    EXPECT_TRUE(l.IsConnected());
    EXPECT_TRUE(TKxCommanderProbe::CheckDataReceived(l));
    EXPECT_TRUE(l.dData.bConnected);
    // A short line marks the reading valid and connected without decoding anything.
    EXPECT_TRUE(l.dData.bValid);
    // After a short line the end marker goes out.
    KxTest_Line(l, "<EOT>");
    EXPECT_EQ(rec.texts().last(), QStringLiteral("<EOT>"));
  }
}

// No data handler is set on the fixture's link here. A frame therefore only updates dData, and
// both the connection and the data-received check stay unset.
TEST_F(LineHandler, WithoutHandlerAFrameOnlyUpdatesTheReading) {
  KxTest_Line(link, KxTest_Frame13(1, 10, 20, 2, 3, 4));
  EXPECT_DOUBLE_EQ(link.dData.dVal, 0.04);
  EXPECT_EQ(link.dData.iUnit, 3);
  EXPECT_TRUE(link.dData.bValid);
  EXPECT_FALSE(link.IsConnected());
  EXPECT_FALSE(TKxCommanderProbe::CheckDataReceived(link));
  // Temperature mode 3 is rejected, which clears bValid in dData.
  KxTest_Line(link, KxTest_Frame13(3, 10, 20, 2, 3, 4));
  EXPECT_FALSE(link.dData.bValid);
  EXPECT_FALSE(link.IsConnected());
}

// Each case runs with and without a worker stamp, and for both a frame and a short line, since
// both set date and time.
TEST_F(LineHandler, DateAndTimeComeFromOneClockReadingOrTheWorkersStamp) {
  struct Case {
    const char* name;
    QDateTime now;
    TDateTime meter;
    TDateTime date, time;
  } cases[] = {
      {"today", QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9, 750)), KxDate_Null,
       KxDate_Encode(2024, 3, 3), KxTime_Encode(14, 5, 9, 0)},
      {"meter date", QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9, 750)), KxDate_Encode(2024, 1, 1),
       KxDate_Encode(2024, 1, 1), KxTime_Encode(14, 5, 9, 0)},
      {"last millisecond of the day", QDateTime(QDate(2024, 3, 3), QTime(23, 59, 59, 999)),
       KxDate_Null, KxDate_Encode(2024, 3, 3), KxTime_Encode(23, 59, 59, 0)},
      {"midnight", QDateTime(QDate(2024, 3, 4), QTime(0, 0, 0, 1)), KxDate_Null,
       KxDate_Encode(2024, 3, 4), 0.0},
  };
  // Milliseconds are dropped, so 23:59:59.999 stays on its own day, and 00:00:00.001 gives a time
  // of exactly 0.
  for (const Case& c : cases) {
    for (const bool stamped : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (stamped ? ", stamped by the worker" : ""));
      // A line the worker stamped keeps its time, however late it is handled: the clock has
      // moved on by then.
      KxClock_Set([now = stamped ? c.now.addSecs(30 * 3600 + 7) : c.now] { return now; });
      for (const QByteArray& line : {KxTest_Frame13(0, 0, 0, 1, 1, 1), QByteArray("short")}) {
        TDmKx_COM_Commander l;
        KxTestRecorder rec(l);
        // KxDate_Null leaves the day to the clock or the stamp. A real meter date replaces the
        // day, while the time still comes from the clock or the stamp.
        l.SetDateMeter(c.meter);
        l.OmniEventMonitor1TaskMessage(nullptr,
                                       TKxTaskMessage(0, line, stamped ? c.now : QDateTime()));
        EXPECT_DOUBLE_EQ(l.dData.dtDate, c.date);
        EXPECT_DOUBLE_EQ(l.dData.dtTime, c.time);
        EXPECT_TRUE(l.dData.bDateValid);
      }
    }
  }
  // A clock without a valid reading leaves date and time as they were.
  KxClock_Set([] { return QDateTime(QDate(2024, 3, 3), QTime(8, 0, 0)); });
  KxTest_Line(link, "x");
  // The clock now returns an invalid QDateTime, so the second "x" line keeps the 2024-03-03
  // 08:00:00 that the first one set.
  KxClock_Set([] { return QDateTime(); });
  KxTest_Line(link, "x");
  EXPECT_DOUBLE_EQ(link.dData.dtDate, KxDate_Encode(2024, 3, 3));
  EXPECT_DOUBLE_EQ(link.dData.dtTime, KxTime_Encode(8, 0, 0, 0));
}

// The reading and every text and flag are filled, then cleared. Everything becomes zero, empty or
// false except iMode 2 and iUnit 3 from the frame.
TEST_F(LineHandler, ClearResetsAllButModeAndUnit) {
  KxTest_Line(link, KxTest_Frame13(2, 10, 20, 2, 3, 4));
  TKxUniqueData& d = link.dData;
  d.strLo = "lo";
  d.strHi = "hi";
  d.strTime = "t";
  d.bTimeValid = d.bA = d.bC = d.bFast = d.bSlow = d.bOver = d.bUnder = d.bMax = true;
  link.KxUniqueData_Clear(d);
  EXPECT_EQ(d.iMode, 2);
  EXPECT_EQ(d.iUnit, 3);
  TKxUniqueData expected;
  expected.iMode = 2;
  expected.iUnit = 3;
  EXPECT_TRUE(d.strLo.isEmpty() && d.strHi.isEmpty() && d.strVal.isEmpty() && d.strTime.isEmpty());
  EXPECT_EQ(std::make_tuple(d.dLo, d.dHi, d.dVal, d.dRH, d.dTamb, d.iTambMode, d.dtTime, d.dtDate),
            std::make_tuple(0.0, 0.0, 0.0, 0.0, 0.0, 0, 0.0, 0.0));
  EXPECT_FALSE(d.bTimeValid || d.bDateValid || d.bA || d.bC || d.bFast || d.bSlow || d.bOver ||
               d.bUnder || d.bMax || d.bValid || d.bLive || d.bConnected);
}

TEST_F(LineHandler, OnlyRejectedFramesNeverPassTheDeviceCheck) {
  // A port that sends nothing but garbage of frame length is not the instrument.
  const QByteArray garbage[] = {
      KxTest_Frame12(1, 1, 1, 1, 1, 0x03, 0x02),
      KxTest_Frame12(1, 1, 1, 1, 1, 0x02),
      KxTest_Frame13(3, 1, 1, 1, 1, 1),
      KxTest_Frame13(0, 1, 1, 0, 1, 1),
      KxTest_Frame13(0, 1, 1, 2, 7, 1),
      KxTest_Frame13(0, 1, 1, 1, 1, 1, 0x00),
      QByteArray(40, '\xff'),
  };
  // Seven lines give seven events, all not valid. The 40 bytes of 0xFF equal 12a + 13b for no
  // counts a and b, so that line also gives one rejected event.
  KxTestRecorder rec(link);
  for (const QByteArray& line : garbage) KxTest_Line(link, line);
  EXPECT_EQ(rec.events.size(), std::size(garbage)) << "each one passed on as not valid";
  for (const auto& e : rec.events) EXPECT_FALSE(e.Data.bValid);
  // Rejected frames alone never satisfy the data-received check; a single valid frame does.
  EXPECT_FALSE(TKxCommanderProbe::CheckDataReceived(link));
  KxTest_Line(link, KxTest_Frame13(0, 100, 200, 1, 1, 500));
  EXPECT_TRUE(TKxCommanderProbe::CheckDataReceived(link)) << "a valid frame passes it";
}

TEST_F(LineHandler, ASecondStatusMessageDoesNotRestartTheTimer) {
  KxTestRecorder rec(link);
  // -1 means no status timer is running before the first message.
  EXPECT_EQ(TKxCommanderProbe::StatusTimerRemaining(link), -1);
  link.FireStatusBarNotify("first", false);
  // msleep blocks the event loop, so the timer cannot fire between the two messages.
  QThread::msleep(60);  // no events handled: the timer cannot fire meanwhile
  link.FireStatusBarNotify("second", false);
  const int remaining = TKxCommanderProbe::StatusTimerRemaining(link);
  EXPECT_GE(remaining, 0);
  // 60 ms of the 100 ms started by "first" have passed, leaving about 40. A restart by "second"
  // would show close to 100.
  EXPECT_LE(remaining, 45) << "the 100 ms run from the first message";
  ASSERT_TRUE(KxTest_WaitFor([&] { return rec.status.size() == 2; }, 5000));
  EXPECT_EQ(rec.status[0].first, QStringLiteral("first"));
  EXPECT_EQ(rec.status[1].first, QStringLiteral("second"));
}

TEST_F(LineHandler, StatusMessagesGoOutTogetherAfter100msInOrder) {
  KxTestRecorder rec(link);
  QElapsedTimer clock;
  clock.start();
  // The frame with end byte 0x02 and the one with temperature mode 5 are both rejected. Their
  // errors and the plain message queue up and go out in one delivery, in queue order.
  KxTest_Line(link, KxTest_Frame12(1, 1, 1, 1, 1, 0x02));
  KxTest_Line(link, KxTest_Frame13(5, 1, 1, 1, 1, 1));
  link.FireStatusBarNotify("plain", false);
  EXPECT_TRUE(rec.status.isEmpty());
  ASSERT_TRUE(KxTest_WaitFor([&] { return !rec.status.isEmpty(); }, 5000));
  // The 90 ms bound leaves a margin below the 100 ms delay.
  EXPECT_GE(clock.elapsed(), 90);
  ASSERT_EQ(rec.status.size(), 3);
  EXPECT_TRUE(rec.status[0].first.startsWith("Err: DecodeRxLine: Frame error 12 - "));
  EXPECT_TRUE(rec.status[1].first.startsWith("Err: DecodeRxLine: Frame error 13 - "));
  EXPECT_EQ(rec.status[2], qMakePair(QStringLiteral("plain"), false));

  // A message queued while the queue is being delivered goes out with the next run.
  rec.status.clear();
  // This handler queues "second" while "first" is being delivered. The wait below checks that it
  // arrives in a later run and is not lost.
  link.OnDoStatusBarNotify = [&](const QString& Msg, bool bLog) {
    rec.status.append(qMakePair(Msg, bLog));
    if (Msg == "first") link.FireStatusBarNotify("second", false);
  };
  link.FireStatusBarNotify("first", true);
  ASSERT_TRUE(KxTest_WaitFor([&] { return rec.status.size() == 2; }, 5000));
  EXPECT_EQ(rec.status[1].first, QStringLiteral("second"));
}

}  // namespace
