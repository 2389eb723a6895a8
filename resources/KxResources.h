#pragma once
// Makes the resources of this static library available; call once before the first use (later
// calls do nothing).
void KxResources_Init();

// Registers the display fonts from the resources (needs a GUI application) under the names the
// windows use: the family "LCD" (resource "LCD_BaseB", bold segment digits) and "DS_Digital"
// (regular segment digits); "Arial" falls back to its metric twin when the system lacks it.
// False when a font could not be loaded. Later calls only report the first result.
bool KxResources_RegisterFonts();
