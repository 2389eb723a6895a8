#pragma once
// The program's icon, for its windows: the PNG sizes rendered from resources/icons/zpxreader.svg,
// compiled in, so a window shows it without the SVG plug-in and wherever the program was copied.
#include <QIcon>
#include <QList>

// The icon sizes that are rendered and installed (hicolor theme folders NxN).
QList<int> KxResources_AppIconSizes();
// The icon with one picture per size; null when the pictures are missing from the resources.
QIcon KxResources_AppIcon();
