#pragma once
// The dialog service of the running program: message boxes and file dialogs of Qt.
#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "KxDialogs.h"

class QDialog;
class QWidget;

class TKxQtDialogs final : public IKxDialogService {
 public:
  int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                 const QString& caption = QString()) override;
  int MessageDlgOfKind(const QString& kind, const QString& msg, TMsgDlgType type,
                       TMsgDlgButtons buttons, const QString& caption = QString()) override;
  bool OpenFile(TKxFileDialogRequest& req) override;
  bool SaveFile(TKxFileDialogRequest& req) override;
  void CloseAll() override;

  // The boxes and file dialogs showing now, the newest last.
  QList<QDialog*> OpenDialogs() const;

 private:
  struct TOpen {
    QPointer<QDialog> Dialog;
    QString Kind;
    bool Closed = false;  // closed by the service, not answered by the user
  };
  // Runs a dialog modally while it is listed; false when the service closed it.
  bool run(QDialog& dlg, const QString& kind);
  bool runFileDialog(TKxFileDialogRequest& req, bool save);
  // The window a new dialog belongs to: the active one, unless the service has just closed it.
  QWidget* owner() const;
  void close(TOpen& open);

  QList<std::shared_ptr<TOpen>> FOpen;
};

// "Text (*.a)|*.a|All (*.*)|*.*" -> {"Text (*.a)", "All (*.*)"} in the form QFileDialog takes;
// a description without its mask in brackets gets the mask appended.
QStringList KxDialogs_QtFilters(const QString& filter);
