/*
 * Installs itself as the dialog service on construction and remembers the service it replaced.
 * Scripted answers and file choices wait in two separate first-in-first-out queues, which
 * MessageDlg and the file dialogs take from the front while they record every message and request.
 * Destruction puts the old service back and fails the test for anything still queued, so a script
 * must match the dialogs that are raised, in their order.
 */
#include "KxScriptedDialogs.h"

#include <gtest/gtest.h>

TKxScriptedDialogs::TKxScriptedDialogs() { FPrevious = KxDialogs_Set(this); }

TKxScriptedDialogs::~TKxScriptedDialogs() {
  KxDialogs_Set(FPrevious);
  EXPECT_TRUE(FAnswers.isEmpty()) << FAnswers.size() << " scripted answer(s) never asked for";
  EXPECT_TRUE(FFiles.isEmpty()) << FFiles.size() << " scripted file choice(s) never asked for";
}

TKxScriptedDialogs& TKxScriptedDialogs::Answer(int result, const QString& expectText) {
  FAnswers.append({result, expectText});
  return *this;
}

TKxScriptedDialogs& TKxScriptedDialogs::ChooseFile(const QString& fileName, int filterIndex) {
  FFiles.append({fileName, filterIndex});
  return *this;
}

QStringList TKxScriptedDialogs::Texts() const {
  QStringList out;
  for (const Shown& s : FMessages) out << s.Text;
  return out;
}

int TKxScriptedDialogs::MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                                   const QString& caption) {
  FMessages.append({msg, type, buttons, caption});
  // An unscripted box fails the test but still returns the default answer for those buttons, so
  // the code under test carries on.
  if (FAnswers.isEmpty()) {
    ADD_FAILURE() << "unexpected message box: " << msg.toStdString();
    return KxDialogs_DefaultAnswer(buttons);
  }
  const Ans a = FAnswers.takeFirst();
  if (!a.Expect.isEmpty()) {
    EXPECT_TRUE(msg.contains(a.Expect))
        << "message box \"" << msg.toStdString() << "\" lacks \"" << a.Expect.toStdString() << "\"";
  }
  return a.Result;
}

bool TKxScriptedDialogs::file(TKxFileDialogRequest& req) {
  FFileRequests.append(req);
  if (FFiles.isEmpty()) {
    ADD_FAILURE() << "unexpected file dialog: " << req.Title.toStdString();
    return false;
  }
  const FileAns a = FFiles.takeFirst();
  // An empty scripted name reports a cancel and leaves req unchanged; a filter index of 0 keeps
  // the request's own index.
  if (a.Name.isEmpty()) return false;
  req.FileName = a.Name;
  if (a.FilterIndex > 0) req.FilterIndex = a.FilterIndex;
  return true;
}

bool TKxScriptedDialogs::OpenFile(TKxFileDialogRequest& req) { return file(req); }
bool TKxScriptedDialogs::SaveFile(TKxFileDialogRequest& req) { return file(req); }
