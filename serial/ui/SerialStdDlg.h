#pragma once
// TSerStdDlg: the platform's comm configuration dialog for a serial port. The configuration
// record is built once and kept from one call to the next; only the settings the port has
// properties for are written into it before the dialog and read back after OK.
#include <QObject>
#include <QPointer>

#include "KxCommConfigDlg.h"
#include "Serial.h"

class TSerStdDlg : public QObject {
  Q_OBJECT
 public:
  explicit TSerStdDlg(QObject* AOwner = nullptr);

  // The port it works on; forgotten when that port is destroyed.
  TSerial* Serial() const { return FSerial.data(); }
  void SetSerial(TSerial* value) { FSerial = value; }

  // True when the user closed the dialog with OK; the port's settings change only then.
  bool Execute();

  // The configuration record, kept from one call to the next.
  const TKxCommConfig& cc() const { return FCc; }

 private:
  QPointer<TSerial> FSerial;
  TKxCommConfig FCc;
};
