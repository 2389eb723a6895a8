#pragma once
// The port selection (TSerSel) and the settings window (TSerExtDlg) for a serial port. Both
// change the port's settings only when the user closes their window with OK; each forgets its
// port when that port is destroyed.
#include <QObject>
#include <QPointer>

#include "FormCOMSetup.h"
#include "FormSerSel.h"
#include "KxFormControls.h"
#include "Serial.h"

class TSerSel : public QObject {
  Q_OBJECT
 public:
  explicit TSerSel(QObject* AOwner = nullptr);

  TCustomSerial* Serial() const { return FSerial.data(); }
  void SetSerial(TCustomSerial* value) { FSerial = value; }

  // Shows TFormSerSel; after OK the chosen port (0 after "keine") goes to the port's COMPort.
  bool Execute();

 private:
  QPointer<TCustomSerial> FSerial;
};

class TSerExtDlg : public QObject {
  Q_OBJECT
 public:
  explicit TSerExtDlg(QObject* AOwner = nullptr);

  TSerial* Serial() const { return FSerial.data(); }
  void SetSerial(TSerial* value) { FSerial = value; }

  TPosition PositionDlg = poDesigned;
  int LeftDlg = 0;
  int TopDlg = 0;
  // Which groups of the window can be used: format, handshake, queue sizes.
  bool HasParamSettings = true;
  bool HasHandshakeSettings = true;
  bool HasBufferSettings = true;

  // Shows TFormCOMSetup; after OK its port, format, handshake and queue sizes go to the port.
  bool Execute();

  // The control block, kept from one call to the next.
  const TKxDCB& dcb() const { return FDcb; }

 private:
  QPointer<TSerial> FSerial;
  TKxDCB FDcb;
};
