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
// The main form's close was granted: the program is on its way out. From then on no box is
// shown (the dialog service answers at once as it would on Cancel) and no port is opened.
bool KxApp_CloseGranted();
// Set by the application object when it grants the close; false again for a new run (tests).
void KxApp_SetCloseGranted(bool granted);

// Programs of one user started with the same settings folder each hold a numbered slot there
// while they run (a lock file, freed when the program ends or found stale after a crash); the
// lowest free one is taken. This program's slot, 0 for the first, also before one is taken.
int KxApp_InstanceSlot();
// Takes the lowest free slot of the folder and returns it (0 when the folder cannot hold one).
int KxApp_TakeInstanceSlot(const QString& folder);
// Frees the slot taken.
void KxApp_ReleaseInstanceSlot();
