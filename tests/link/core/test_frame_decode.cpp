// The frame decoder on its own: which lines are frames, the layouts' rules, the scaling, the dump,
// and what a decoded frame writes into a reading.
#include <gtest/gtest.h>

#include <QLocale>

#include "KxFrameDecoder.h"
#include "KxFrameTestSupport.h"

namespace {

QByteArray WithByte(QByteArray AFrame, int AIndex, int AValue) {
  AFrame[AIndex] = static_cast<char>(AValue);
  return AFrame;
}

TEST(FrameDecode, LayoutsRulesAndScaling) {
  const QByteArray f12 = KxTest_Frame12(600, 258, 2, 3, 150, 0x01);
  const QByteArray f13 = KxTest_Frame13(1, 455, 231, 1, 2, 1234);
  const struct {
    const char* name;
    QByteArray line;
    int length;
    bool valid;
    int iTambMode, iMode, iUnit;
    double dRH, dTamb, dVal;
  } cases[] = {
      {"12 bytes, end 0x01", f12, 12, true, 0, 2, 3, 60.0, 25.8, 1.5},
      {"12 bytes, end 0x03", KxTest_Frame12(0, 0, 1, 6, 0, 0x03), 12, true, 0, 1, 6, 0, 0, 0},
      {"12 bytes: mode and unit are not checked", KxTest_Frame12(10, 20, 7, 9, 30), 12, true, 0, 7,
       9, 1.0, 2.0, 0.3},
      {"12 bytes, start 0x02", WithByte(f12, 0, 0x02), 12, false, 0, 2, 3, 60.0, 25.8, 1.5},
      {"12 bytes, end 0x00", WithByte(f12, 11, 0x00), 12, false, 0, 2, 3, 60.0, 25.8, 1.5},
      {"12 bytes, end 0x02", WithByte(f12, 11, 0x02), 12, false, 0, 2, 3, 60.0, 25.8, 1.5},
      {"13 bytes", f13, 13, true, 1, 1, 2, 45.5, 23.1, 12.34},
      {"13 bytes, wet bulb, end 0xFF", KxTest_Frame13(2, 999, 1, 2, 1, 7, 0xFF), 13, true, 2, 2, 1,
       99.9, 0.1, 0.07},
      {"13 bytes, unsigned words", KxTest_Frame13(0, 0x8000, 0xFFFF, 2, 6, 0xFFFF, 0x80), 13, true,
       0, 2, 6, 3276.8, 6553.5, 655.35},
      {"13 bytes, temperature mode 3", WithByte(f13, 0, 3), 13, false, 3, 1, 2, 45.5, 23.1, 12.34},
      {"13 bytes, mode 0", WithByte(f13, 8, 0), 13, false, 1, 0, 2, 45.5, 23.1, 12.34},
      {"13 bytes, mode 3", WithByte(f13, 8, 3), 13, false, 1, 3, 2, 45.5, 23.1, 12.34},
      {"13 bytes, unit 0", WithByte(f13, 9, 0), 13, false, 1, 1, 0, 45.5, 23.1, 12.34},
      {"13 bytes, unit 7", WithByte(f13, 9, 7), 13, false, 1, 1, 7, 45.5, 23.1, 12.34},
      {"13 bytes, end 0x00", WithByte(f13, 12, 0), 13, false, 1, 1, 2, 45.5, 23.1, 12.34},
      {"a longer line: its first 13 bytes", f13 + "XYZ", 13, true, 1, 1, 2, 45.5, 23.1, 12.34},
      {"a 12-byte frame in a longer line is read as 13 bytes", f12 + "\x01", 13, false, 1, 3, 0,
       2264.7, 51.4, 384.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TKxFrame f = KxFrame_Decode(c.line);
    EXPECT_EQ(f.Length, c.length);
    EXPECT_EQ(f.Valid, c.valid);
    EXPECT_EQ(f.Bytes, c.line.left(c.length));
    EXPECT_EQ(f.Dump, KxFrame_HexDump(c.line.left(c.length)));
    if (c.length == 13) {
      EXPECT_EQ(f.iTambMode, c.iTambMode);
    }
    EXPECT_EQ(f.iMode, c.iMode);
    EXPECT_EQ(f.iUnit, c.iUnit);
    EXPECT_DOUBLE_EQ(f.dRH, c.dRH);
    EXPECT_DOUBLE_EQ(f.dTamb, c.dTamb);
    EXPECT_DOUBLE_EQ(f.dVal, c.dVal);
  }
}

// Lines of bytes that piled up while the program stood still: cut into their whole frames, each
// checked on its own; a line whose frames cannot be told apart is one rejected frame.
TEST(FrameDecode, BacklogLinesAreCutIntoTheirWholeFrames) {
  // The first 13 bytes of two such 12-byte frames pass the 13-byte rules.
  const QByteArray a12 = KxTest_Frame12(455, 231, 1, 1, 300, 0x01);
  const QByteArray b12 = KxTest_Frame12(460, 232, 1, 2, 310, 0x03);
  const QByteArray c12 = KxTest_Frame12(470, 233, 2, 3, 320, 0x01);
  const QByteArray a13 = KxTest_Frame13(0, 455, 231, 1, 1, 500);
  // Dew point: begins with 0x01 as a 12-byte frame does.
  const QByteArray b13 = KxTest_Frame13(1, 460, 232, 2, 3, 510, 0x03);
  const QByteArray bad12 = KxTest_Frame12(1, 1, 1, 1, 1, 0x02);
  const QByteArray bad13 = KxTest_Frame13(3, 1, 1, 1, 1, 1);
  // A 12- and a 13-byte frame that pass their rules whichever comes first.
  const QByteArray twoWays =
      KxTest_Bytes({0x01, 0x01, 0xC7, 0x77, 0x66, 0x00, 0xE7, 0x01, 0x01, 0x02, 0x05, 0x01, 0x02,
                    0x01, 0x01, 0xC8, 0xAA, 0xBB, 0x00, 0xE8, 0x01, 0x02, 0x01, 0x40, 0x03});
  struct Frame {
    int length;
    bool valid;
  };
  const struct {
    const char* name;
    QByteArray line;
    QList<Frame> frames;  // a single rejected 13: the line is no run of frames
  } cases[] = {
      {"12 + 12", a12 + b12, {{12, true}, {12, true}}},
      {"12 + 13", a12 + b13, {{12, true}, {13, true}}},
      {"13 + 12", b13 + a12, {{13, true}, {12, true}}},
      {"13 + 13", a13 + b13, {{13, true}, {13, true}}},
      {"three frames", a12 + b13 + c12, {{12, true}, {13, true}, {12, true}}},
      {"ten frames",
       (a13 + b12) + (b13 + c12) + (a12 + a13) + (b12 + b13) + (c12 + a12),
       {{13, true},
        {12, true},
        {13, true},
        {12, true},
        {12, true},
        {13, true},
        {12, true},
        {13, true},
        {12, true},
        {12, true}}},
      {"a rejected 12-byte frame inside", a12 + bad12 + c12, {{12, true}, {12, false}, {12, true}}},
      {"a rejected 13-byte frame inside", a13 + bad13 + b13, {{13, true}, {13, false}, {13, true}}},
      {"a frame with a trailing byte", a13 + "X", {{13, true}}},
      {"14 bytes are a 13-byte frame, as ever", a12 + "\x01\x02", {{13, true}}},
      {"two frames and part of a third", a12 + b12 + c12.left(5), {{13, false}}},
      {"the tail of a frame before two", a12.right(4) + b12 + c12, {{13, false}}},
      {"a frame with three bytes after it", a13 + "XYZ", {{13, false}}},
      {"frames that can be cut two ways", twoWays, {{13, false}}},
      {"noise of the length of three frames", QByteArray(36, '\xff'), {{13, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<TKxFrame> frames = KxFrame_DecodeLine(c.line);
    ASSERT_EQ(frames.size(), c.frames.size());
    QByteArray joined;
    for (int i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(frames[i].Length, c.frames[i].length);
      EXPECT_EQ(frames[i].Valid, c.frames[i].valid);
      EXPECT_EQ(frames[i].Dump, KxFrame_HexDump(frames[i].Bytes));
      joined += frames[i].Bytes;
    }
    // A run is the whole line; anything else the line's first 13 bytes.
    EXPECT_EQ(joined, frames.size() > 1 ? c.line : c.line.left(frames[0].Length));
    if (frames.size() > 1) {
      for (const TKxFrame& f : frames) {
        if (f.Valid) {
          EXPECT_EQ(f.Dump, KxFrame_Decode(f.Bytes).Dump);
        }
      }
    }
  }
  // The frames' own readings, never one of two frames' bytes.
  ASSERT_TRUE(KxFrame_Decode(a12 + b12).Valid) << "taken as one 13-byte frame it would pass";
  const QList<TKxFrame> two = KxFrame_DecodeLine(a12 + b12);
  ASSERT_EQ(two.size(), 2);
  EXPECT_DOUBLE_EQ(two[0].dRH, 45.5);
  EXPECT_DOUBLE_EQ(two[0].dTamb, 23.1);
  EXPECT_DOUBLE_EQ(two[0].dVal, 3.0);
  EXPECT_DOUBLE_EQ(two[1].dRH, 46.0);
  EXPECT_DOUBLE_EQ(two[1].dVal, 3.1);
  // Lines of one frame keep their rule.
  EXPECT_TRUE(KxFrame_DecodeLine(QByteArray(11, '\x01')).isEmpty());
  EXPECT_EQ(KxFrame_DecodeLine(a12).size(), 1);
  EXPECT_EQ(KxFrame_DecodeLine(b13).size(), 1);
}

TEST(FrameDecode, LinesShorterThanAFrameAreNone) {
  for (const QByteArray& line : {QByteArray(), QByteArray("<EOT>"), QByteArray(11, '\x01')}) {
    const TKxFrame f = KxFrame_Decode(line);
    EXPECT_EQ(f.Length, 0) << line.toHex().toStdString();
    EXPECT_FALSE(f.Valid);
    EXPECT_TRUE(f.Bytes.isEmpty());
    EXPECT_TRUE(f.Dump.isEmpty());
  }
}

TEST(FrameDecode, DumpIsABlankAndTwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(KxFrame_HexDump(KxTest_Bytes({0x00, 0x0a, 0xff, 0x7f})), " 00 0A FF 7F");
  EXPECT_EQ(KxFrame_HexDump(QByteArray()), "");
}

TEST(FrameDecode, ValueTextIsFivePlacesWithTheUsersDecimalSeparator) {
  EXPECT_EQ(KxFrame_FormatValue(1.5), " 1.50");
  EXPECT_EQ(KxFrame_FormatValue(655.35), "655.35");
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(KxFrame_FormatValue(0.07), " 0,07");
  QLocale::setDefault(QLocale::c());
}

TEST(FrameDecode, ApplyWritesTheLayoutsFieldsOnly) {
  TKxUniqueData before;
  before.iTambMode = 2;
  before.dLo = 5;
  before.dHi = 7;
  before.strLo = QStringLiteral("lo");
  before.bConnected = true;

  // 13 bytes: every field of the layout, live, the display range of modes 1 and 2.
  TKxUniqueData d = before;
  KxFrame_Apply(KxFrame_Decode(KxTest_Frame13(1, 455, 231, 1, 2, 1234)), d);
  EXPECT_EQ(d.iTambMode, 1);
  EXPECT_EQ(d.iMode, 1);
  EXPECT_EQ(d.iUnit, 2);
  EXPECT_DOUBLE_EQ(d.dVal, 12.34);
  EXPECT_EQ(d.strVal, "12.34");
  EXPECT_DOUBLE_EQ(d.dRH, 45.5);
  EXPECT_DOUBLE_EQ(d.dTamb, 23.1);
  EXPECT_TRUE(d.bLive);
  EXPECT_DOUBLE_EQ(d.dLo, 0);
  EXPECT_DOUBLE_EQ(d.dHi, 30);
  EXPECT_EQ(d.strLo, "lo");
  EXPECT_TRUE(d.bConnected);

  // 12 bytes: the temperature mode stays; a mode other than 1 or 2 keeps the range.
  d = before;
  KxFrame_Apply(KxFrame_Decode(KxTest_Frame12(10, 20, 7, 9, 30)), d);
  EXPECT_EQ(d.iTambMode, 2);
  EXPECT_EQ(d.iMode, 7);
  EXPECT_FALSE(d.bLive);
  EXPECT_DOUBLE_EQ(d.dLo, 5);
  EXPECT_DOUBLE_EQ(d.dHi, 7);

  // A frame that breaks its layout's rules changes nothing.
  d = before;
  KxFrame_Apply(KxFrame_Decode(KxTest_Frame13(3, 455, 231, 1, 2, 1234)), d);
  EXPECT_EQ(d.iMode, 0);
  EXPECT_TRUE(d.strVal.isEmpty());
  EXPECT_FALSE(d.bLive);
  EXPECT_DOUBLE_EQ(d.dLo, 5);
}

}  // namespace
