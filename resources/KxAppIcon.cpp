/*
 * Builds the window icon from the compiled-in PNGs, one picture per listed size, skipping any size
 * whose file is absent.
 */
#include "KxAppIcon.h"

#include <QFileInfo>
#include <QString>

QList<int> KxResources_AppIconSizes() { return {16, 32, 48, 64, 128, 256}; }

QIcon KxResources_AppIcon() {
  QIcon icon;
  for (const int size : KxResources_AppIconSizes()) {
    const QString file = QStringLiteral(":/icons/zpxreader_%1.png").arg(size);
    if (QFileInfo::exists(file)) icon.addFile(file, QSize(size, size));
  }
  return icon;
}
