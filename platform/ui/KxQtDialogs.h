#pragma once
// The dialog service of the running program: message boxes and file dialogs of Qt.
#include <QStringList>

#include "KxDialogs.h"

class TKxQtDialogs final : public IKxDialogService {
 public:
  int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                 const QString& caption = QString()) override;
  bool OpenFile(TKxFileDialogRequest& req) override;
  bool SaveFile(TKxFileDialogRequest& req) override;
};

// "Text (*.a)|*.a|All (*.*)|*.*" -> {"Text (*.a)", "All (*.*)"} in the form QFileDialog takes;
// a description without its mask in brackets gets the mask appended.
QStringList KxDialogs_QtFilters(const QString& filter);
