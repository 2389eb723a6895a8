/*
 * Runs message boxes and file dialogs for the program modally through run(). run() lists each
 * dialog in FOpen while its exec() loop runs and unlists it when the loop returns, whether it
 * returns normally or by exception. CloseAll and a message box of an already open kind mark
 * entries Closed and reject them. run() then reports false, and callers answer with the default
 * instead of the user's choice. owner() chooses the parent of each new dialog, passing over
 * windows the service has closed whose loops have not yet ended.
 */
#include "KxQtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "KxAppEnv.h"

QStringList KxDialogs_QtFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // Requiring i + 1 keeps every step on a full pair, so a trailing description without masks is
  // dropped, and an empty filter gives an empty list.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i];
    QString masks = parts[i + 1];
    masks.replace(QLatin1Char(';'), QLatin1Char(' '));
    if (!desc.contains(QLatin1Char('(')))
      desc += QStringLiteral(" (") + masks + QLatin1Char(')');
    else {
      // Qt reads the masks from the brackets; make sure they are the real ones.
      desc = desc.left(desc.indexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") + masks +
             QLatin1Char(')');
    }
    out << desc;
  }
  return out;
}

int TKxQtDialogs::MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                             const QString& caption) {
  return MessageDlgOfKind(QString(), msg, type, buttons, caption);
}

QList<QDialog*> TKxQtDialogs::OpenDialogs() const {
  QList<QDialog*> out;
  for (const auto& o : FOpen)
    if (o->Dialog && !o->Closed) out << o->Dialog.data();
  return out;
}

void TKxQtDialogs::close(TOpen& open) {
  // Closed is set before done() so that run() sees it when exec() returns and reports a service
  // close rather than a user answer.
  open.Closed = true;
  // Its event loop ends once the dialogs opened above it have returned.
  if (open.Dialog) open.Dialog->done(QDialog::Rejected);
}

void TKxQtDialogs::CloseAll() {
  // The newest first, as a user would close them.
  for (auto it = FOpen.crbegin(); it != FOpen.crend(); ++it)
    if (!(*it)->Closed) close(**it);
}

// Climbs from the active window past dialogs the service has closed. For example, if closed box B
// sits over closed box A over the main window, the result is the main window.
QWidget* TKxQtDialogs::owner() const {
  QWidget* w = QApplication::activeWindow();
  for (bool again = true; w && again;) {
    again = false;
    for (const auto& o : FOpen)
      if (o->Closed && o->Dialog == w) {
        // The scan restarts after each step up, because the parent's window may itself be a closed
        // dialog further back in FOpen.
        w = w->parentWidget() ? w->parentWidget()->window() : nullptr;
        again = true;
        break;
      }
  }
  return w;
}

bool TKxQtDialogs::run(QDialog& dlg, const QString& kind) {
  // The entry lives on the heap, so references that close() and CloseAll hold stay valid when
  // nested dialogs append to FOpen during exec().
  auto open = std::make_shared<TOpen>();
  open->Dialog = &dlg;
  open->Kind = kind;
  FOpen.append(open);
  struct TUnlist {
    QList<std::shared_ptr<TOpen>>& List;
    const std::shared_ptr<TOpen>& Item;
    // Removal goes by pointer identity, so only this call's entry leaves the list, even while
    // nested dialogs are still listed.
    ~TUnlist() { List.removeOne(Item); }
  } unlist{FOpen, open};
  dlg.exec();
  return !open->Closed;
}

int TKxQtDialogs::MessageDlgOfKind(const QString& kind, const QString& msg, TMsgDlgType type,
                                   TMsgDlgButtons buttons, const QString& caption) {
  // The program is on its way out: nothing may stay on screen or decide anything.
  if (KxApp_CloseGranted()) return KxDialogs_DefaultAnswer(buttons);
  // A kind names a message that replaces its predecessor, so earlier open boxes of the same kind
  // are rejected before the new one shows; an empty kind replaces nothing.
  if (!kind.isEmpty()) {
    for (const auto& o : FOpen)
      if (!o->Closed && o->Kind == kind) close(*o);
  }
  QMessageBox box(owner());
  switch (type) {
    case TMsgDlgType::mtWarning:
      box.setIcon(QMessageBox::Warning);
      break;
    case TMsgDlgType::mtError:
      box.setIcon(QMessageBox::Critical);
      break;
    case TMsgDlgType::mtInformation:
      box.setIcon(QMessageBox::Information);
      break;
    case TMsgDlgType::mtConfirmation:
      box.setIcon(QMessageBox::Question);
      break;
    case TMsgDlgType::mtCustom:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  QString title = caption;
  if (title.isEmpty()) {
    switch (type) {
      case TMsgDlgType::mtWarning:
        title = QStringLiteral("Warning");
        break;
      case TMsgDlgType::mtError:
        title = QStringLiteral("Error");
        break;
      case TMsgDlgType::mtInformation:
        title = QStringLiteral("Information");
        break;
      case TMsgDlgType::mtConfirmation:
        title = QStringLiteral("Confirm");
        break;
      case TMsgDlgType::mtCustom:
        title = KxApp_Title();
        if (title.isEmpty()) title = QApplication::applicationName();
        break;
    }
  }
  box.setWindowTitle(title);
  box.setText(msg);
  QList<QPair<QAbstractButton*, int>> map;
  // Fixes the order in which the flagged buttons are added. OK, Retry and Ignore keep AcceptRole.
  static const TMsgDlgBtn order[] = {mbYes,    mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                                     mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbClose};
  for (TMsgDlgBtn b : order) {
    if (!(buttons & b)) continue;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
    if (b == mbNo || b == mbNoToAll)
      role = QMessageBox::NoRole;
    else if (b == mbYes || b == mbYesToAll || b == mbAll)
      role = QMessageBox::YesRole;
    else if (b == mbCancel || b == mbClose || b == mbAbort)
      role = QMessageBox::RejectRole;
    // Each added button is paired with its result code so the clicked button can be matched back
    // after exec().
    map.append({box.addButton(KxDialogs_ButtonText(b), role), KxDialogs_ResultOf(b)});
  }
  // With no button flags set, a single OK is shown and answers mrOk.
  if (map.isEmpty())
    map.append({box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole), mrOk});
  if (!run(box, kind)) return KxDialogs_DefaultAnswer(buttons);
  for (const auto& p : map)
    if (box.clickedButton() == p.first) return p.second;
  // Reached when no listed button was clicked, so the answer is the same default a service close
  // gives.
  return KxDialogs_DefaultAnswer(buttons);
}

bool TKxQtDialogs::runFileDialog(TKxFileDialogRequest& req, bool save) {
  if (KxApp_CloseGranted()) return false;
  QFileDialog dlg(owner(), req.Title);
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // A save dialog accepts any name; an open dialog insists on an existing file only when
  // FileMustExist is set.
  dlg.setFileMode(save ? QFileDialog::AnyFile
                       : (req.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
  if (!req.OverwritePrompt) dlg.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = KxDialogs_QtFilters(req.Filter);
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    // FilterIndex counts from 1 and is clamped. With two filters, 0 selects the first and 5
    // selects the second.
    const int idx = qBound(1, req.FilterIndex, static_cast<int>(filters.size())) - 1;
    dlg.selectNameFilter(filters.at(idx));
  }
  if (!req.DefaultExt.isEmpty()) dlg.setDefaultSuffix(req.DefaultExt);
  QString dir = req.InitialDir;
  // When no InitialDir is given, the folder of FileName is used; only the bare name is preselected
  // below.
  if (dir.isEmpty() && !req.FileName.isEmpty()) dir = QFileInfo(req.FileName).absolutePath();
  if (!dir.isEmpty()) dlg.setDirectory(dir);
  if (!req.FileName.isEmpty()) dlg.selectFile(QFileInfo(req.FileName).fileName());
  if (!run(dlg, QString()) || dlg.result() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
    return false;
  req.FileName = QDir::cleanPath(dlg.selectedFiles().first());
  // indexOf gives -1 when the chosen filter isn't listed or there are no filters, which becomes 0
  // and is raised to 1.
  req.FilterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
  if (req.FilterIndex < 1) req.FilterIndex = 1;
  return true;
}

bool TKxQtDialogs::OpenFile(TKxFileDialogRequest& req) { return runFileDialog(req, false); }
bool TKxQtDialogs::SaveFile(TKxFileDialogRequest& req) { return runFileDialog(req, true); }
