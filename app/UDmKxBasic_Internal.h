#pragma once
// What the basic data module's files share: the questions it asks and its log lines.
#include <QObject>
#include <QString>

#include "KxDialogs.h"
#include "KxSys_Helper.h"

namespace KxBasic {
// Texts are written with CR LF as the program's; the dialogs break lines at LF.
inline QString msgText(QString s) {
  return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

inline int ask(const QString& text, TMsgDlgButtons buttons) {
  return KxDialogs().MessageDlg(msgText(text), TMsgDlgType::mtConfirmation, buttons);
}

inline void globalLog(const QObject* cmp, const QString& pre, const QString& msg) {
  if (KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Add(cmp, pre, msg);
}
}  // namespace KxBasic
