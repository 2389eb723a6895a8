#pragma once
// The texts of a reading's mode, unit and temperature mode, in one place: the display, the
// table's calculated fields, the export and the printout all show them.
#include <QString>

// "Speed" for mode 1, "Flow" for mode 2, empty otherwise.
QString KxReading_ModeText(int iMode);
// Speed (mode 1): 1 "m/s", 2 "km/h", 3 "mil/h", 4 "ft/m", 5 "ft/s", 6 "knots"; flow (mode 2):
// 1 "CMS", 2 "CMM", 3 "CFM"; empty for any other combination.
QString KxReading_UnitText(int iMode, int iUnit);
// "DP" for 1 (dew point), "WB" for 2 (wet bulb), empty otherwise (0 is the ambient temperature).
QString KxReading_TambModeText(int iTambMode);
