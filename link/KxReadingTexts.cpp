/*
 * Maps numeric mode, unit and ambient-mode codes to their display texts; any code outside the
 * tables gives an empty string.
 */
#include "KxReadingTexts.h"

#include <array>

namespace {
constexpr std::array<const char*, 6> kSpeedUnits{"m/s", "km/h", "mil/h", "ft/m", "ft/s", "knots"};
constexpr std::array<const char*, 3> kFlowUnits{"CMS", "CMM", "CFM"};

template <std::size_t N>
QString pick(const std::array<const char*, N>& texts, int oneBased) {
  // Bounds-checked against N: mode 2 with unit 3 gives "CFM", unit 4 gives empty.
  if (oneBased < 1 || oneBased > static_cast<int>(N)) return QString();
  return QString::fromLatin1(texts[static_cast<std::size_t>(oneBased - 1)]);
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
