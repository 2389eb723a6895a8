#include "KxViewsModules.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include "KxAppIniFileStorage.h"
#include "KxComponent.h"
#include "KxFormStorage.h"
#include "KxGlobalInfo.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UDxChart.h"

QString KxViews_FullAppName() { return TKxGlobalInfo::strFullAppName; }

TKdDataSet* KxViews_LinkTable() {
  return DmKx_COM_Commander ? DmKx_COM_Commander->KdMemTable() : nullptr;
}

bool KxViews_AllowUpdateDS() {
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
  const QFileInfo fi(AFileName);
  const QString suffix = fi.suffix();
  QString base = AFileName;
  if (!suffix.isEmpty() || AFileName.endsWith(QLatin1Char('.'))) base.chop(suffix.size() + 1);
  return base + AExt;
}

QObject* KxViews_FindComponent(const QObject* AOwner, const QString& AName) {
  if (AName.isEmpty()) return nullptr;
  if (AOwner)
    if (QObject* found = KxComponent_Find(AOwner, AName)) return found;
  for (QWidget* w : QApplication::allWidgets())
    if (w->objectName() == AName && (!AOwner || KxComponent_Owner(w) == AOwner)) return w;
  return nullptr;
}

QString KxViews_UniqueComponentName(const QObject* AOwner, const QString& AName) {
  if (!AOwner || !KxViews_FindComponent(AOwner, AName)) return AName;
  for (int n = 1;; ++n) {
    const QString candidate = AName + QLatin1Char('_') + QString::number(n);
    if (!KxViews_FindComponent(AOwner, candidate)) return candidate;
  }
}
