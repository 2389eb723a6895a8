#pragma once
#include <QString>

// Makes the resources of this static library available; call once before the first use (later
// calls do nothing).
void KxResources_Init();

// The display fonts in the resources, by resource name: "LCD_BaseB" (bold segment digits) and
// "DS_Digital" (regular segment digits), matched without regard to case. Loading registers the
// font data with the application (needs a GUI application) and makes the names the windows use
// resolve to it: the resource name, and for "LCD_BaseB" also the family "LCD". A missing
// resource or unusable data throws std::runtime_error. Loading a name twice keeps two entries;
// unloading removes one per call, and the names go with the last one; unknown names are ignored.
void KxResources_FontLoad(const QString& name);
void KxResources_FontUnload(const QString& name);
int KxResources_FontLoadedCount(const QString& name);

// Makes sure the display fonts are there for a window that needs them: loads each of the two
// that is not loaded yet (KxResources_FontLoad); "Arial" falls back to its metric twin when the
// system lacks it. False when a font could not be loaded. Later calls only report the first
// result.
bool KxResources_RegisterFonts();
