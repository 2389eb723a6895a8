#pragma once
// What the chart and printing views use of the link and the basic data module, in one place.
#include <QString>

class TKdDataSet;
class TKxBaseFormStorage;
class TFrmDxChart;

// The application's full name (the page headers).
QString KxViews_FullAppName();
// The link's recorded-data table; none without the link.
TKdDataSet* KxViews_LinkTable();
// The link's AllowUpdateDS (true without the link).
bool KxViews_AllowUpdateDS();
// The basic module's current data file name (empty without it).
QString KxViews_FileActName();
void KxViews_UpdateMainFormCaption();
// A status bar message through the basic module.
void KxViews_StatusBarNotify(const QString& AMsg, bool ALog);
// The basic module's settings storage ("PrnName"); none without the module.
TKxBaseFormStorage* KxViews_BasicFormStorage();
// Assigns / removes the chart window's handlers of the link's and the basic module's events.
void KxViews_HookChart(TFrmDxChart* AChart);
void KxViews_UnhookChart(TFrmDxChart* AChart);
class QObject;
class QWidget;
// A component of that name owned by the owner, windows included (a window is not a Qt child of
// its owner); any window of that name when the owner is none.
QObject* KxViews_FindComponent(const QObject* AOwner, const QString& AName);
// The owner's first free component name: the name itself, then name_1, name_2, ...
QString KxViews_UniqueComponentName(const QObject* AOwner, const QString& AName);
// The file name with its extension replaced (AExt with the point).
QString KxViews_ChangeFileExt(const QString& AFileName, const QString& AExt);
// Pixels of a window designed at 120 pixels per inch, on the widget's screen.
int KxViews_Scaled(const QWidget* AWidget, int APixels);
