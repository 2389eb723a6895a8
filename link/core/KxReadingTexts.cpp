/*
 * Turns a reading's mode, unit and temperature-mode numbers into the texts shown for them. Numbers
 * without a text give an empty string. The speed and flow unit texts live in two tables of static
 * strings, read through pick by a one-based number, so each call copies a shared string instead of
 * building a new one.
 */
#include "KxReadingTexts.h"

#include <array>

namespace {
// Literal texts share static data: the calculated fields ask for them once per record.
const std::array<QString, 6> kSpeedUnits{QStringLiteral("m/s"),   QStringLiteral("km/h"),
                                         QStringLiteral("mil/h"), QStringLiteral("ft/m"),
                                         QStringLiteral("ft/s"),  QStringLiteral("knots")};
const std::array<QString, 3> kFlowUnits{QStringLiteral("CMS"), QStringLiteral("CMM"),
                                        QStringLiteral("CFM")};

// Maps a one-based number to its text in the table. Example: pick(kSpeedUnits, 6) gives "knots";
// 0, negative numbers and anything past N give an empty string, so flow unit 4 has no text.
template <std::size_t N>
QString pick(const std::array<QString, N>& texts, int oneBased) {
  if (oneBased < 1 || oneBased > static_cast<int>(N)) return QString();
  return texts[static_cast<std::size_t>(oneBased - 1)];
}
}  // namespace

QString KxReading_ModeText(int iMode) {
  switch (iMode) {
    case 1:
      return QStringLiteral("Speed");
    case 2:
      return QStringLiteral("Flow");
    default:
      return QString();
  }
}

QString KxReading_UnitText(int iMode, int iUnit) {
  switch (iMode) {
    case 1:
      return pick(kSpeedUnits, iUnit);
    case 2:
      return pick(kFlowUnits, iUnit);
    default:
      return QString();
  }
}

QString KxReading_TambModeText(int iTambMode) {
  switch (iTambMode) {
    case 1:
      return QStringLiteral("DP");
    case 2:
      return QStringLiteral("WB");
    default:
      return QString();
  }
}
