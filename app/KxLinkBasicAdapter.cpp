/*
 * Passes each IKxLinkBasic call on to the basic data module in DmKxBasic. The module is looked up
 * at each call, so the adapter works whether the module comes before or after it. With no module,
 * setters do nothing and getters return an empty string.
 */
#include "KxLinkBasicAdapter.h"

#include "KxAppIniFileStorage.h"
#include "UDmKxBasic.h"

TKxLinkBasicAdapter::TKxLinkBasicAdapter(QObject* AOwner) : QObject(AOwner) {
  setObjectName(QStringLiteral("KxLinkBasic"));
  KxLink_SetBasic(this);
}

// Clearing only its own installation leaves a newer adapter in place when this one is destroyed
// later.
TKxLinkBasicAdapter::~TKxLinkBasicAdapter() {
  if (KxLink_Basic() == this) KxLink_SetBasic(nullptr);
}

// Replaces the module's four file handlers with the ones given; with no module they are dropped,
// not kept for later.
void TKxLinkBasicAdapter::BindFileEvents(const TKxLinkFileHandlers& Handlers) {
  if (!DmKxBasic) return;
  DmKxBasic->OnFile_Clear = Handlers.OnFile_Clear;
  DmKxBasic->OnFile_Load = Handlers.OnFile_Load;
  DmKxBasic->OnFile_Save = Handlers.OnFile_Save;
  DmKxBasic->OnFile_Export = Handlers.OnFile_Export;
}

void TKxLinkBasicAdapter::SetIsModified(bool Value) {
  if (DmKxBasic) DmKxBasic->SetIsModified(Value);
}

void TKxLinkBasicAdapter::SetIsFileLoaded(bool Value) {
  if (DmKxBasic) DmKxBasic->SetIsFileLoaded(Value);
}

QString TKxLinkBasicAdapter::IniFileName() const {
  return DmKxBasic && DmKxBasic->KxAppIniFileStorage()
             ? DmKxBasic->KxAppIniFileStorage()->FullFileName()
             : QString();
}

QString TKxLinkBasicAdapter::ExportFilter() const {
  return DmKxBasic ? DmKxBasic->ExportDialog1().Filter : QString();
}

// Needs no module: the splash is hidden through KxBase_Splash directly.
void TKxLinkBasicAdapter::HideSplash() { KxBase_Splash(false); }

void TKxLinkBasicAdapter::SetExportFileName(const QString& Name) {
  if (DmKxBasic) DmKxBasic->File_ExportName = Name;
}

void TKxLinkBasicAdapter::SetExportTarget(const QString& Name) {
  if (DmKxBasic) DmKxBasic->File_ExportTarget = Name;
}
