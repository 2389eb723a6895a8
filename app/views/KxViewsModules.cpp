#include "KxViewsModules.h"

#include <QFileInfo>

#include "KxAppIniFileStorage.h"
#include "KxFormStorage.h"
#include "UDxChart.h"

QString KxViews_FullAppName() { return QStringLiteral("Zephrix Reader"); }
TKdDataSet* KxViews_LinkTable() { return nullptr; }
bool KxViews_AllowUpdateDS() { return true; }
QString KxViews_FileActName() { return QString(); }
void KxViews_UpdateMainFormCaption() {}
void KxViews_StatusBarNotify(const QString&, bool) {}
TKxBaseFormStorage* KxViews_BasicFormStorage() { return nullptr; }
void KxViews_HookChart(TFrmDxChart*) {}
void KxViews_UnhookChart(TFrmDxChart*) {}

QString KxViews_ChangeFileExt(const QString& AFileName, const QString& AExt) {
  const QFileInfo fi(AFileName);
  const QString suffix = fi.suffix();
  QString base = AFileName;
  if (!suffix.isEmpty() || AFileName.endsWith(QLatin1Char('.'))) base.chop(suffix.size() + 1);
  return base + AExt;
}
