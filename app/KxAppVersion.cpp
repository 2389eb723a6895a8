/*
 * Gives the program's version as text and as its four numbers, all taken from the KX_APP_VERSION
 * macros that the build defines; the file version joins the four numbers with dots.
 */
#include "KxAppVersion.h"

QString KxApp_VersionText() { return QStringLiteral(KX_APP_VERSION); }
int KxApp_VersionMajor() { return KX_APP_VERSION_MAJOR; }
int KxApp_VersionMinor() { return KX_APP_VERSION_MINOR; }
int KxApp_VersionPatch() { return KX_APP_VERSION_PATCH; }
int KxApp_VersionBuild() { return KX_APP_VERSION_BUILD; }
QString KxApp_FileVersionText() {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(KX_APP_VERSION_MAJOR)
      .arg(KX_APP_VERSION_MINOR)
      .arg(KX_APP_VERSION_PATCH)
      .arg(KX_APP_VERSION_BUILD);
}
