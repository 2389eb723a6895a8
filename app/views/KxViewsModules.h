#pragma once
// What the views and the main window use of the link and the basic data module, in one place.
#include <QString>

#include "KxDateTime.h"
#include "KxEvent.h"
#include "KxUniqueData.h"

class TDmKxBasic;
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
// The basic module whose actions, dialogs and settings storage the main window's bars and close
// carry; none without it.
TDmKxBasic* KxViews_Basic();
// The basic module's IsModified and IsFileLoaded, as the link sets them (nothing without it).
void KxViews_SetIsModified(bool AValue);
void KxViews_SetIsFileLoaded(bool AValue);

// The link exists.
bool KxViews_HasLink();
// The link's AddData: records a reading that is valid and connected (nothing without the link).
void KxViews_AddData(const TKxUniqueData& AData);
// The link's IsRecording (false without the link).
bool KxViews_IsRecording();
// The link's port is open and an instrument is sending on it.
bool KxViews_InstrumentSending();
// The link's DateMeter: the date that replaces today's in every reading, KxDate_Null for none.
void KxViews_SetDateMeter(TDateTime AValue);
// A reading as the link's KxUniqueData_Clear leaves a new one.
TKxUniqueData KxViews_ClearedReading();
// The link's UpdateDataSet and OnClearChart (nothing without the link).
void KxViews_UpdateDataSet();
void KxViews_ClearChart(QObject* ASender);

// The main window's handlers of the basic module's and the link's events; an empty one removes
// what was assigned.
struct TKxViewsMainFormHooks {
  TKxEvent<QObject*, bool&> OnModifiedChanged;
  TKxEvent<QObject*, int> OnStyleChanged;
  TKxEvent<QObject*, bool&> OnCheckConnection;
  TNotifyEvent OnFileNameChanged;
  TKxEvent<QObject*, const QString&> OnSkinChanged;
  TKxEvent<QObject*, const QString&, const TKxUniqueData&> OnDataReceived;
};
void KxViews_HookMainForm(const TKxViewsMainFormHooks& AHooks);
// Removes the handler of the basic module's style change alone: the main window's first step
// when it is destroyed.
void KxViews_UnhookStyleChanged();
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
