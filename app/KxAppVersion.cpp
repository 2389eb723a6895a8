#include "KxAppVersion.h"

QString KxApp_VersionText() { return QStringLiteral(KX_APP_VERSION); }
int KxApp_VersionMajor() { return KX_APP_VERSION_MAJOR; }
int KxApp_VersionMinor() { return KX_APP_VERSION_MINOR; }
int KxApp_VersionPatch() { return KX_APP_VERSION_PATCH; }
