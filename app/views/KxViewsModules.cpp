/*
 * Forwards the views' and main window's requests to the link module and the basic data module.
 * Each forwarder first checks that the module's global pointer is set, and otherwise returns a
 * neutral value: none, empty, true or false, or does nothing. The hook functions assign the
 * modules' event handlers. The chart hooks are remembered through a QPointer, so only the window
 * hooked last can remove them. Component lookup by name and scaling to the screen's dots per inch
 * complete the file.
 */
#include "KxViewsModules.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "KxAppIniFileStorage.h"
#include "KxComponent.h"
#include "KxFormStorage.h"
#include "KxGlobalInfo.h"
#include "KxLinkBasic.h"
#include "KxSys_Folders.h"
#include "Serial.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UDxChart.h"

QString KxViews_FullAppName() { return TKxGlobalInfo::strFullAppName; }

TKdDataSet* KxViews_LinkTable() {
  return DmKx_COM_Commander ? DmKx_COM_Commander->KdMemTable() : nullptr;
}

bool KxViews_AllowUpdateDS() {
  // Without the link, updating the data set counts as allowed.
  return DmKx_COM_Commander ? DmKx_COM_Commander->AllowUpdateDS() : true;
}

QString KxViews_FileActName() { return DmKxBasic ? DmKxBasic->File_ActName() : QString(); }

void KxViews_UpdateMainFormCaption() {
  if (DmKxBasic) DmKxBasic->UpdateMainForm_Caption();
}

void KxViews_StatusBarNotify(const QString& AMsg, bool ALog) {
  if (DmKxBasic) DmKxBasic->DoStatusBarNotify(AMsg, ALog);
}

TKxBaseFormStorage* KxViews_BasicFormStorage() {
  return DmKxBasic ? DmKxBasic->KxFormStorage1() : nullptr;
}

TDmKxBasic* KxViews_Basic() { return DmKxBasic; }

void KxViews_SetIsModified(bool AValue) {
  if (IKxLinkBasic* basic = KxLink_Basic()) basic->SetIsModified(AValue);
}

void KxViews_SetIsFileLoaded(bool AValue) {
  if (IKxLinkBasic* basic = KxLink_Basic()) basic->SetIsFileLoaded(AValue);
}

bool KxViews_HasLink() { return DmKx_COM_Commander != nullptr; }

void KxViews_AddData(const TKxUniqueData& AData) {
  if (DmKx_COM_Commander) DmKx_COM_Commander->AddData(AData);
}

bool KxViews_IsRecording() { return DmKx_COM_Commander && DmKx_COM_Commander->IsRecording(); }

bool KxViews_InstrumentSending() {
  // Needs a port that exists, is open and is connected.
  return DmKx_COM_Commander && DmKx_COM_Commander->Serial() &&
         DmKx_COM_Commander->Serial()->Active() && DmKx_COM_Commander->IsConnected();
}

void KxViews_SetDateMeter(TDateTime AValue) {
  if (DmKx_COM_Commander) DmKx_COM_Commander->SetDateMeter(AValue);
}

TKxUniqueData KxViews_ClearedReading() {
  TKxUniqueData cleared;
  // Without the link the reading stays as default-constructed.
  if (DmKx_COM_Commander) DmKx_COM_Commander->KxUniqueData_Clear(cleared);
  return cleared;
}

void KxViews_UpdateDataSet() {
  if (DmKx_COM_Commander) DmKx_COM_Commander->UpdateDataSet();
}

void KxViews_ClearChart(QObject* ASender) {
  if (DmKx_COM_Commander) DmKx_COM_Commander->OnClearChart(ASender);
}

void KxViews_HookMainForm(const TKxViewsMainFormHooks& AHooks) {
  if (DmKxBasic) {
    DmKxBasic->OnModifiedChanged = AHooks.OnModifiedChanged;
    DmKxBasic->OnStyleChangedEvent = AHooks.OnStyleChanged;
    DmKxBasic->OnCheckConnectionEvent = AHooks.OnCheckConnection;
    DmKxBasic->OnFileNameChangedEvent = AHooks.OnFileNameChanged;
    DmKxBasic->OnSkinChangedEvent = AHooks.OnSkinChanged;
  }
  // The data handler is assigned even when the basic module is absent.
  if (DmKx_COM_Commander) DmKx_COM_Commander->OnDataReceived = AHooks.OnDataReceived;
}

void KxViews_UnhookStyleChanged() {
  if (DmKxBasic) DmKxBasic->OnStyleChangedEvent = nullptr;
}

namespace {
// The chart window whose handlers are assigned: only it removes them again, so destroying an
// earlier window leaves the later one's hooks in force.
QPointer<TFrmDxChart> HookedChart;
}  // namespace

void KxViews_HookChart(TFrmDxChart* AChart) {
  // A later chart window's hooks replace an earlier one's.
  HookedChart = AChart;
  if (DmKx_COM_Commander)
    DmKx_COM_Commander->OnUpdateDataSet = [AChart](QObject* s) { AChart->EvUpdateDataSet(s); };
  if (DmKxBasic) {
    DmKxBasic->OnPrintSetupEvent = [AChart](QObject* s) { AChart->EvPrintSetup(s); };
    DmKxBasic->OnPrintPreviewEvent = [AChart](QObject* s) { AChart->EvPrintPreview(s); };
    DmKxBasic->OnPrintPrintEvent = [AChart](QObject* s) { AChart->EvPrintPrint(s); };
  }
}

void KxViews_UnhookChart(TFrmDxChart* AChart) {
  // An earlier window unhooking while a later one is hooked changes nothing; once the hooked
  // window is gone, the QPointer reads null and any unhook proceeds.
  if (HookedChart && HookedChart != AChart) return;
  HookedChart = nullptr;
  if (DmKx_COM_Commander) DmKx_COM_Commander->OnUpdateDataSet = nullptr;
  if (DmKxBasic) {
    DmKxBasic->OnPrintSetupEvent = nullptr;
    DmKxBasic->OnPrintPreviewEvent = nullptr;
    DmKxBasic->OnPrintPrintEvent = nullptr;
  }
}

QString KxViews_ChangeFileExt(const QString& AFileName, const QString& AExt) {
  return KxSys_ChangeFileExt(AFileName, AExt);
}

QObject* KxViews_FindComponent(const QObject* AOwner, const QString& AName) {
  // An empty name never matches.
  if (AName.isEmpty()) return nullptr;
  if (AOwner)
    if (QObject* found = KxComponent_Find(AOwner, AName)) return found;
  // Windows are not Qt children of their owner, so every widget is scanned; with no owner, the
  // first widget of that name is returned.
  for (QWidget* w : QApplication::allWidgets())
    if (w->objectName() == AName && (!AOwner || KxComponent_Owner(w) == AOwner)) return w;
  return nullptr;
}

QString KxViews_UniqueComponentName(const QObject* AOwner, const QString& AName) {
  // Without an owner the name is returned unchanged.
  if (!AOwner || !KxViews_FindComponent(AOwner, AName)) return AName;
  for (int n = 1;; ++n) {
    // Worked example: with "Chart" and "Chart_1" taken, the result is "Chart_2".
    const QString candidate = AName + QLatin1Char('_') + QString::number(n);
    if (!KxViews_FindComponent(AOwner, candidate)) return candidate;
  }
}

int KxViews_Scaled(const QWidget* AWidget, int APixels) {
  const QScreen* s = AWidget ? AWidget->screen() : nullptr;
  const double dpi = s ? s->logicalDotsPerInch() : 96.0;
  // Worked example: 120 designed pixels give 96 on a 96 dpi screen and 144 on a 144 dpi one;
  // without a widget or screen, 96 dpi is assumed.
  return qRound(APixels * dpi / 120.0);
}
