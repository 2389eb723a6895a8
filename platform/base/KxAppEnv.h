#pragma once
// Facts about the running program that tests need to fix.
#include <QString>

// The executable's full file name ("/usr/lib/zpxreader/ZpxReader"); tests may replace it.
QString KxApp_ExeFileName();
// Replaces the executable's file name; an empty text restores the real one.
void KxApp_SetExeFileName(const QString& fileName);

// The application's title ("Zephrix Reader"), the caption of a message box that brings none of
// its own. Set by start-up; empty before.
QString KxApp_Title();
void KxApp_SetTitle(const QString& title);
