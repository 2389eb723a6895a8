// The simulated instrument's frames follow the instrument's frame rules.
#include <gtest/gtest.h>

#include "KxSimInstrument.h"

namespace {
// Reads the big-endian 16-bit word at the positions at and at + 1.
int word(const QByteArray& f, int at) { return (uint8_t(f[at]) << 8) | uint8_t(f[at + 1]); }
}  // namespace

TEST(InstrumentSim, FramesCarryTheReadingBigEndianInTheirUnits) {
  TKxSimReading r;
  r.TambMode = 2;
  r.RH = 45.5;
  r.Tamb = 21.3;
  r.Mode = 2;
  r.Unit = 3;
  r.Value = 655.35;
  const QByteArray f12 = KxSim_Frame12(r);
  ASSERT_EQ(f12.size(), 12);
  EXPECT_EQ(uint8_t(f12[0]), 0x01);
  // RH and Tamb travel in tenths (45.5 gives 455, 21.3 gives 213) and Value in hundredths, where
  // 655.35 gives 65535, the largest word.
  EXPECT_EQ(word(f12, 1), 455);
  EXPECT_EQ(word(f12, 5), 213);
  EXPECT_EQ(f12[7], 2);
  EXPECT_EQ(f12[8], 3);
  EXPECT_EQ(word(f12, 9), 65535);
  EXPECT_EQ(uint8_t(f12[11]), 0x01);
  EXPECT_EQ(uint8_t(KxSim_Frame12(r, 0x03)[11]), 0x03);

  // The 13-byte frame starts with 2, carries the same fields one byte later and ends with a byte
  // that is not zero here.
  const QByteArray f13 = KxSim_Frame13(r);
  ASSERT_EQ(f13.size(), 13);
  EXPECT_EQ(f13[0], 2);
  EXPECT_EQ(word(f13, 2), 455);
  EXPECT_EQ(word(f13, 6), 213);
  EXPECT_EQ(f13[8], 2);
  EXPECT_EQ(f13[9], 3);
  EXPECT_EQ(word(f13, 10), 65535);
  EXPECT_NE(f13[12], 0);

  // A rejected 12-byte frame ends with 0x02; a rejected 13-byte frame starts with 3.
  EXPECT_EQ(uint8_t(KxSim_RejectedFrame(12, r)[11]), 0x02);
  EXPECT_EQ(KxSim_RejectedFrame(13, r)[0], 3);
  EXPECT_NE(KxSim_Reading(0, 1, 1, 0).Value, KxSim_Reading(5, 1, 1, 0).Value) << "values change";
}
