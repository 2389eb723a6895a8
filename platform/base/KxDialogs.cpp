/*
 * Holds the installed dialog service in an atomic pointer and falls back to a static silent
 * service that answers without showing anything. It also maps single button flags to their
 * captions and modal results, and picks the default answer that silent services use for a set of
 * buttons.
 */
#include "KxDialogs.h"

#include <atomic>

namespace {
class TSilentDialogs final : public IKxDialogService {
 public:
  int MessageDlg(const QString&, TMsgDlgType, TMsgDlgButtons buttons, const QString&) override {
    // Answers at once with the default for the offered buttons, so mbYesNo gives mrNo.
    return KxDialogs_DefaultAnswer(buttons);
  }
  // Returning false leaves the request as it came in, meaning no file was chosen.
  bool OpenFile(TKxFileDialogRequest&) override { return false; }
  bool SaveFile(TKxFileDialogRequest&) override { return false; }
};

TSilentDialogs gSilent;
std::atomic<IKxDialogService*> gService{nullptr};
}  // namespace

IKxDialogService& KxDialogs() {
  IKxDialogService* s = gService.load();
  return s ? *s : gSilent;
}

// Swaps the pointer atomically and returns the previous one, which the caller can install again
// later.
IKxDialogService* KxDialogs_Set(IKxDialogService* service) { return gService.exchange(service); }

QString KxDialogs_ButtonText(TMsgDlgBtn button) {
  switch (button) {
    case mbYes:
      // The ampersand marks the next letter as the mnemonic, as Qt buttons read it; OK and Cancel
      // carry none.
      return QStringLiteral("&Yes");
    case mbNo:
      return QStringLiteral("&No");
    case mbOK:
      return QStringLiteral("OK");
    case mbCancel:
      return QStringLiteral("Cancel");
    case mbAbort:
      return QStringLiteral("&Abort");
    case mbRetry:
      return QStringLiteral("&Retry");
    case mbIgnore:
      return QStringLiteral("&Ignore");
    case mbAll:
      return QStringLiteral("&All");
    case mbNoToAll:
      return QStringLiteral("N&o to All");
    case mbYesToAll:
      return QStringLiteral("Yes to &All");
    case mbClose:
      return QStringLiteral("&Close");
  }
  // A value that is not exactly one button, such as a combination, gives an empty text.
  return QString();
}

int KxDialogs_ResultOf(TMsgDlgBtn button) {
  switch (button) {
    case mbYes:
      return mrYes;
    case mbNo:
      return mrNo;
    case mbOK:
      return mrOk;
    case mbCancel:
      return mrCancel;
    case mbAbort:
      return mrAbort;
    case mbRetry:
      return mrRetry;
    case mbIgnore:
      return mrIgnore;
    case mbAll:
      return mrAll;
    case mbNoToAll:
      return mrNoToAll;
    case mbYesToAll:
      return mrYesToAll;
    case mbClose:
      return mrClose;
  }
  // A combination or an unknown value gives mrNone.
  return mrNone;
}

int KxDialogs_DefaultAnswer(TMsgDlgButtons buttons) {
  // Preference runs Cancel, No, OK, Close: mbYesNoCancel gives mrCancel, and mbYes alone, which
  // offers none of the four, still gives mrCancel.
  if (buttons & mbCancel) return mrCancel;
  if (buttons & mbNo) return mrNo;
  if (buttons & mbOK) return mrOk;
  if (buttons & mbClose) return mrClose;
  return mrCancel;
}
