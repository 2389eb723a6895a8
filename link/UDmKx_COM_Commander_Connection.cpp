// Opening and closing the port, and the check for a sending instrument.
#include "UDmKx_COM_Commander.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include "KxAppEnv.h"
#include "KxComm.h"
#include "KxPortResolver.h"
#include "KxSys_Helper.h"
#include "Serial.h"
#include "UDmKx_COM_Commander_Ports.h"

void TDmKx_COM_Commander::DoConnect(bool Act, QString& BtnCap) {
  const int port = FSerial->COMPort();
  if (Act) {
    // The program is on its way out: a port opened now would stay locked with no window.
    if (KxApp_CloseGranted()) {
      BtnCap.clear();
      return;
    }
    if (!COMManager || !COMManager->PortExists(port)) {
      ReportPortMissing(port);
      BtnCap.clear();
      return;
    }
    FSerial->SetActive(true);
    FLastOpenError = FSerial->Active() ? 0 : FSerial->LastError();
    // What helps, from the device as it is now: the close that reports the failure again may
    // come after it went.
    FLastOpenHint = FLastOpenError == 0
                        ? QString()
                        : KxComm_OpenErrorHint(FLastOpenError, KxPortResolver_DevicePathOf(port));
    BtnCap = QStringLiteral("Dis&connect");
    FCheckDataReceived = false;
    if (FLastOpenError == 0) {
      DoStatusBarNotify(KxCommander::PortText(port) + QStringLiteral(" opened"), false);
    } else {
      // A port the user may not open must not look like a silent instrument: the reason goes
      // to the status bar and to the log file.
      const QString failure = OpenFailureText();
      if (KxSys_GlobalHelper)
        KxSys_GlobalHelper->SysLog_Add(this, QStringLiteral("DoConnect"), failure);
      DoStatusBarNotify(failure, false);
    }
    FdtMaxTime = KxDate_Low();
    FdtMinTime = KxDate_High();
    FTimeRangeSet = true;
  } else {
    const bool wasOpen = FSerial->Active();
    FSerial->SetActive(false);
    // A close of an open port succeeded; a closed port reports the failure of its last open.
    if (wasOpen) FLastOpenError = 0;
    BtnCap = QStringLiteral("&Connect");
    FCheckDataReceived = false;
    DoStatusBarNotify(KxCommander::PortText(port) + QStringLiteral(" closed"), false);
    if (FLastOpenError != 0)
      DoStatusBarNotify(OpenFailureText(), false);
    else
      DoStatusBarNotify(KxCommander::PortText(port) + QStringLiteral(" closed"), false);
  }
  if (OnConnectionChange && FSerial->Active() != FPortActive_Last) {
    FPortActive_Last = FSerial->Active();
    OnConnectionChange(this, FPortActive_Last, false);
  }
}

QString TDmKx_COM_Commander::OpenFailureText() const {
  if (FLastOpenError == 0) return QString();
  QString text = KxCommander::PortText(FSerial->COMPort()) +
                 QStringLiteral(" could not be opened: ") + KxComm_ErrorText(FLastOpenError);
  if (!FLastOpenHint.isEmpty()) text += QStringLiteral(" - ") + FLastOpenHint;
  return text;
}

void TDmKx_COM_Commander::ReportPortMissing(int iPort) {
  DoStatusBarNotify(
      KxCommander::PortText(iPort) + QStringLiteral(" is not available as the moment. Please "
                                                    "re-plug in case of a USB style COM port"),
      false);
  OnConnectionChange(this, FSerial->Active(), false);
}

int TDmKx_COM_Commander::CheckDeviceAvailable() {
  if (!FSerial->Active()) return -1;
  const QPointer<TDmKx_COM_Commander> self(this);
  // The whole second even when the port closes meanwhile: a reconnect within it may still
  // find the instrument.
  for (int i = 0; i < 101; ++i) {
    QThread::msleep(10);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!self) return -1;  // the module ended inside the wait
  }
  // Each connect and disconnect clears the flag, so it holds only lines of the port as it is
  // now; a line still in flight when the port closed is no instrument on a closed port.
  return FCheckDataReceived && FSerial->Active() ? FSerial->COMPort() : -1;
}
