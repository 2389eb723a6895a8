#pragma once
// Message and file dialogs go through one service, so tests can answer them.
#include <QString>
#include <QStringList>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons, combinable.
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
  mbClose = 1u << 10,
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// Modal results.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
  mrAll = 12,
  mrNoToAll = 13,
  mrYesToAll = 14,
};

struct TKxFileDialogRequest {
  QString Title;
  QString Filter;       // "Data files (*.dat)|*.dat|All files (*.*)|*.*" as the program writes it
  int FilterIndex = 1;  // 1-based, in and out
  QString InitialDir;
  QString FileName;    // in: proposed name; out: the chosen full name
  QString DefaultExt;  // without the point
  bool OverwritePrompt = true;
  bool FileMustExist = true;
};

class IKxDialogService {
 public:
  virtual ~IKxDialogService() = default;
  // Returns the modal result of the button pressed.
  virtual int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                         const QString& caption = QString()) = 0;
  // True when the user chose a file; the request then holds the chosen name.
  virtual bool OpenFile(TKxFileDialogRequest& req) = 0;
  virtual bool SaveFile(TKxFileDialogRequest& req) = 0;
  // As MessageDlg, for a box that reports news of one kind (a non-empty kind): a box of that
  // kind still open is closed first and answered as KxDialogs_DefaultAnswer gives, so the newer
  // news replaces the older one and boxes of a kind never pile up.
  virtual int MessageDlgOfKind(const QString& kind, const QString& msg, TMsgDlgType type,
                               TMsgDlgButtons buttons, const QString& caption = QString()) {
    Q_UNUSED(kind);
    return MessageDlg(msg, type, buttons, caption);
  }
  // Closes every box and file dialog the service has open: a box answers as
  // KxDialogs_DefaultAnswer gives (Cancel, or No where Cancel is not offered), a file dialog
  // chooses nothing. The granted close of the main form calls it: no box outlives the window.
  virtual void CloseAll() {}
};

// The service in force. Until one is installed, a silent service answers every question with
// Cancel (or No where Cancel is not offered) and chooses no file.
IKxDialogService& KxDialogs();
// Installs a service (not owned); nullptr restores the silent one. Returns the previous one.
IKxDialogService* KxDialogs_Set(IKxDialogService* service);

// The button order and texts the program uses, for services that draw buttons.
QString KxDialogs_ButtonText(TMsgDlgBtn button);
int KxDialogs_ResultOf(TMsgDlgBtn button);
// The answer a silent service gives for a set of buttons.
int KxDialogs_DefaultAnswer(TMsgDlgButtons buttons);
