/*
 * Checks the text lookups for reading modes, for units within each mode and for
 * ambient-temperature modes, including that codes outside the known ranges give an empty text.
 */
#include <gtest/gtest.h>

#include "KxReadingTexts.h"

TEST(ReadingTexts, ModesUnitsAndTemperatureModes) {
  EXPECT_EQ(KxReading_ModeText(1), "Speed");
  EXPECT_EQ(KxReading_ModeText(2), "Flow");
  EXPECT_EQ(KxReading_ModeText(0), "");
  EXPECT_EQ(KxReading_ModeText(3), "");

  // The same unit code names a different unit under each mode: unit 1 is "m/s" for mode 1 but
  // "CMS" for mode 2, and unit 5 exists only for mode 1.
  const struct {
    int mode, unit;
    const char* text;
  } units[] = {{1, 1, "m/s"},   {1, 2, "km/h"}, {1, 3, "mil/h"}, {1, 4, "ft/m"}, {1, 5, "ft/s"},
               {1, 6, "knots"}, {2, 1, "CMS"},  {2, 2, "CMM"},   {2, 3, "CFM"},  {2, 5, ""},
               {1, 0, ""},      {1, 7, ""},     {0, 1, ""},      {3, 1, ""},     {2, -1, ""}};
  // A failure names its mode/unit pair, such as "2/5".
  for (const auto& u : units)
    EXPECT_EQ(KxReading_UnitText(u.mode, u.unit), QString::fromLatin1(u.text))
        << u.mode << "/" << u.unit;

  EXPECT_EQ(KxReading_TambModeText(0), "");
  EXPECT_EQ(KxReading_TambModeText(1), "DP");
  EXPECT_EQ(KxReading_TambModeText(2), "WB");
  EXPECT_EQ(KxReading_TambModeText(3), "");
}
