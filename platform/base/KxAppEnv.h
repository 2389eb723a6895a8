#pragma once
// Facts about the running program that tests need to fix.
#include <QString>

// The executable's full file name ("/usr/lib/zpxreader/ZpxReader"); tests may replace it.
QString KxApp_ExeFileName();
// Replaces the executable's file name; an empty text restores the real one.
void KxApp_SetExeFileName(const QString& fileName);
