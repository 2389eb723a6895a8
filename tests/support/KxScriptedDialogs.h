#pragma once
// A dialog service for tests: answers questions in the order they were scripted, records every
// text it was shown, and fails the running test on a question nobody expected.
#include <QList>
#include <QString>
#include <QStringList>

#include "KxDialogs.h"

class TKxScriptedDialogs final : public IKxDialogService {
 public:
  struct Shown {
    QString Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
    QString Caption;
  };

  TKxScriptedDialogs();            // installs itself
  ~TKxScriptedDialogs() override;  // restores the previous service; fails on unused answers

  // The next message box is answered with result; when expectText is given, the message must
  // contain it.
  TKxScriptedDialogs& Answer(int result, const QString& expectText = QString());
  // The next file dialog (open or save) chooses fileName; an empty name cancels it.
  TKxScriptedDialogs& ChooseFile(const QString& fileName, int filterIndex = 0);

  const QList<Shown>& Messages() const { return FMessages; }
  QStringList Texts() const;
  const QList<TKxFileDialogRequest>& FileRequests() const { return FFileRequests; }
  int Pending() const { return static_cast<int>(FAnswers.size() + FFiles.size()); }

  int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                 const QString& caption = QString()) override;
  bool OpenFile(TKxFileDialogRequest& req) override;
  bool SaveFile(TKxFileDialogRequest& req) override;

 private:
  bool file(TKxFileDialogRequest& req);
  struct Ans {
    int Result;
    QString Expect;
  };
  struct FileAns {
    QString Name;
    int FilterIndex;
  };
  QList<Ans> FAnswers;
  QList<FileAns> FFiles;
  QList<Shown> FMessages;
  QList<TKxFileDialogRequest> FFileRequests;
  IKxDialogService* FPrevious = nullptr;
};
