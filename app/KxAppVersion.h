#pragma once
// The program's version, from the build.
#include <QString>

QString KxApp_VersionText();  // "1.0.0"
int KxApp_VersionMajor();
int KxApp_VersionMinor();
int KxApp_VersionPatch();
int KxApp_VersionBuild();
// The executable's file version, all four numbers: "1.0.7.428".
QString KxApp_FileVersionText();
