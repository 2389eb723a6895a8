// Ports that vanish or appear: the removal of the open port, the port manager's changes, and
// the port-change timer with its boxes.
#include "UDmKx_COM_Commander.h"

#include "KxAppEnv.h"
#include "KxDialogs.h"
#include "KxTimerList.h"
#include "Serial.h"
#include "UDmKx_COM_Commander_Ports.h"

void TDmKx_COM_Commander::SerialCOMRemoved(QObject* Sender) {
  Q_UNUSED(Sender);
  FireStatusBarNotify(
      QStringLiteral("! The COM port interface in use was removed from the computer (probably a "
                     "USB type COM port was unplugged)"),
      false);
  FRemovedPort = FSerial->COMPort();
  FSerial->SetActive(false);
  // Reported below as closed, so the next open is a change again.
  FPortActive_Last = FSerial->Active();
  ReportNewPortList();
  FJvTimerList1Tag = 1;
  FJvTimerList1->SetEnabled(0, true);
}

void TDmKx_COM_Commander::EvPortAdded(QObject* Sender) {
  Q_UNUSED(Sender);
  FJvTimerList1Tag = 2;
  FJvTimerList1->SetEnabled(0, true);
}

void TDmKx_COM_Commander::ReportNewPortList() {
  FPortsShown = ManagerPorts();
  OnConnectionChange(this, FSerial->Active(), true);
}

void TDmKx_COM_Commander::EvPortsChanged(QObject* Sender) {
  Q_UNUSED(Sender);
  const bool pending = FJvTimerList1->Enabled(0);
  // An arrival's run rebuilds the list itself; the removal of the open port has been reported.
  if (!(pending && FJvTimerList1Tag == 2) && ManagerPorts() != FPortsShown) ReportNewPortList();
  // A change no box will report (a port that was not open went away): the next change is
  // measured from here, so a port plugged in again is seen as new.
  if (!pending) FPortsLast = ManagerPorts();
}

bool TDmKx_COM_Commander::AskReconnect(const QString& s) {
  const int answer = KxDialogs().MessageDlgOfKind(
      PortChangeBoxKind,
      QStringLiteral("A new COM port \"COM") + s.mid(3) +
          QStringLiteral("\" was detected.\r\n(Probably a USB style port was plugged)\r\n\r\n"
                         "Do you want to re-connect to the port now ?"),
      TMsgDlgType::mtConfirmation, mbYesNoCancel);
  // The question ran an event loop: the port may be open by now, or the program closing
  // (DoConnect opens nothing then).
  if (answer != mrYes || FSerial->Active()) return false;
  QString cap;
  DoConnect(true, cap);
  return true;
}

void TDmKx_COM_Commander::JvTimerList1Events0Timer(QObject* Sender) {
  Q_UNUSED(Sender);
  FJvTimerList1->SetEnabled(0, false);
  const int removedPort = FRemovedPort;
  const int run = ++FPortChangeRun;
  // Nothing to tell and nothing to open once the program is closing.
  if (KxApp_CloseGranted()) return;
  const QStringList ports = ManagerPorts();
  QString s = QStringLiteral("COM0");
  if (FJvTimerList1Tag == 1) {
    for (const QString& entry : FPortsLast)
      if (!ports.contains(entry)) s = entry;
    // The box is about the port in use: when several went at once (a hub unplugged), it is
    // the one named, and it is named also when it is back under its number before the rescan
    // (a quick re-plug, a restarted device) and the list lost nothing.
    if (removedPort > 0) s = KxCommander::PortText(removedPort);
    const int n = KxCommander::PortOfEntry(s);
    if (n > 0 && n == FSerial->COMPort()) {
      QString cap;
      DoConnect(false, cap);
    }
    KxDialogs().MessageDlgOfKind(
        PortChangeBoxKind,
        QStringLiteral("The COM port \"COM") + s.mid(3) +
            QStringLiteral("\" interface in use was removed from the computer\r\n\r\n(probably a "
                           "USB type COM port was unplugged)"),
        TMsgDlgType::mtError, mbOK);
    // Plugged in again before anything could see it gone (within milliseconds): no arrival
    // follows, so the question comes now, unless a later change has taken over meanwhile.
    if (n > 0 && run == FPortChangeRun && !FJvTimerList1->Enabled(0) && !FSerial->Active() &&
        n == FSerial->COMPort() && COMManager && COMManager->PortExists(n))
      AskReconnect(s);
  } else if (FJvTimerList1Tag == 2) {
    ReportNewPortList();
    for (const QString& entry : ports)
      if (!FPortsLast.contains(entry)) s = entry;
    // The open port that went away and is back before its removal was reported.
    if (KxCommander::PortOfEntry(s) == 0 && removedPort > 0 &&
        ports.contains(KxCommander::PortText(removedPort)))
      s = KxCommander::PortText(removedPort);
    const int n = KxCommander::PortOfEntry(s);
    // A change that leaves no port to name (gone again already) is no news.
    if (!FSerial->Active() && n > 0) {
      if (n == FSerial->COMPort() && COMManager && COMManager->PortExists(n)) {
        AskReconnect(s);
      } else {
        KxDialogs().MessageDlgOfKind(
            PortChangeBoxKind,
            QStringLiteral("A new COM port \"COM") + s.mid(3) +
                QStringLiteral("\" was detected.\r\n(Probably a USB style port was plugged)"),
            TMsgDlgType::mtInformation, mbOK);
      }
    }
  }
  // At the end, after any box: changes that came while a box was open are still new to the
  // runs they started (a later box replaces this one).
  FPortsLast = ManagerPorts();
  if (FRemovedPort == removedPort) FRemovedPort = 0;
}
