// The port operations and transmit helpers that the module offers and nothing in the program
// calls.
#include "UDmKx_COM_Commander.h"

#include <QThread>
#include <algorithm>

#include "KxAppEnv.h"
#include "KxFrameDecoder.h"
#include "SerAddons.h"
#include "Serial.h"
#include "SerialStdDlg.h"

// Serial-port actions and byte-buffer helpers for transmitting. A port change, whether made
// directly or through the port and parameter dialogs, is reported through OnComPortChange and a
// status message. Lines are sent character by character. The helpers fill, shift, append to, print
// and sum a fixed-size TKxBuf.
void TDmKx_COM_Commander::ReportComPortChange(int iPort) {
  OnComPortChange(this, iPort);
  DoStatusBarNotify(QStringLiteral("COM port changed to COM") + QString::number(iPort), false);
}

void TDmKx_COM_Commander::SetComPort(int iPort) {
  // For the same port nothing is closed or reported as a change, but the status message still goes
  // out.
  if (iPort != FSerial->COMPort()) {
    const bool wasOpen = FSerial->Active();
    FSerial->SetActive(false);
    FSerial->SetCOMPort(iPort);
    // The port is reopened on its new number only if it was open before and the program is not
    // closing.
    if (wasOpen && !KxApp_CloseGranted()) FSerial->SetActive(true);
    OnComPortChange(this, iPort);
  }
  DoStatusBarNotify(QStringLiteral("COM port changed to COM") + QString::number(iPort), false);
}

void TDmKx_COM_Commander::SendToTarget(const QByteArray& Data) {
  QByteArray out = Data;
  // Every CR and LF is removed and a single LF ends the data, so "A\r\nB" goes out as "AB\n".
  out.replace('\r', QByteArray()).replace('\n', QByteArray());
  out.append('\n');
  int count = 0;
  for (char c : out) {
    // One byte per call, with a 1 ms pause after each; count adds each call's returned value, not
    // the line's length.
    count += int(FSerial->TransmittData(&c, 1));
    QThread::msleep(1);
  }
  DoStatusBarNotify(QString::number(count) + QStringLiteral(" Characters sended"), false);
}

void TDmKx_COM_Commander::DlgComPort() {
  const int old = FSerial->COMPort();
  // A change is reported only when the dialog was accepted and left a different port.
  if (FSerSel->Execute() && FSerial->COMPort() != old) ReportComPortChange(FSerial->COMPort());
}

void TDmKx_COM_Commander::DlgWinParameter() { FSerStdDlg->Execute(); }

void TDmKx_COM_Commander::DlgExtParameter() {
  const int old = FSerial->COMPort();
  if (FSerExtDlg->Execute() && FSerial->COMPort() != old) ReportComPortChange(FSerial->COMPort());
}

void TDmKx_COM_Commander::Stop_AsyncTimerDecoder() { Destroy_AsyncTimeDecoder(); }

void TDmKx_COM_Commander::TrmBuf_Clear(TKxBuf& Buf) { Buf.fill(0); }

// Count is clamped to 0..size; the rest moves to the front and the freed tail is zeroed, e.g.
// Count 2 on {1,2,3,4} gives {3,4,0,0}.
void TDmKx_COM_Commander::TrmBuf_Delete(TKxBuf& Buf, int Count) {
  const int n = std::clamp(Count, 0, int(Buf.size()));
  std::move(Buf.begin() + n, Buf.end(), Buf.begin());
  std::fill(Buf.end() - n, Buf.end(), quint8(0));
}

int TDmKx_COM_Commander::TrmBuf_Append(TKxBuf& Buf, int Len, const QByteArray& Data) {
  // Writes from position Len until the data or the buffer ends and returns the new length; bytes
  // beyond the buffer are dropped.
  int at = std::clamp(Len, 0, int(Buf.size()));
  for (char c : Data) {
    if (at >= int(Buf.size())) break;
    Buf[size_t(at++)] = quint8(c);
  }
  return at;
}

QString TDmKx_COM_Commander::TrmBuf_ToHex(const TKxBuf& Buf, int Len) {
  const int n = std::clamp(Len, 0, int(Buf.size()));
  return KxFrame_HexDump(QByteArray(reinterpret_cast<const char*>(Buf.data()), n));
}

// Each byte becomes a decimal with a leading space, e.g. {1,255} with Len 2 gives " 1 255".
QString TDmKx_COM_Commander::TrmBuf_ToDec(const TKxBuf& Buf, int Len) {
  QString s;
  for (int i = 0, n = std::clamp(Len, 0, int(Buf.size())); i < n; ++i)
    s += QLatin1Char(' ') + QString::number(Buf[size_t(i)]);
  return s;
}

// The quint16 sum wraps at 65536, e.g. 258 bytes of 255 make 65790, which returns 254.
quint16 TDmKx_COM_Commander::TrmBuf_CalcChecksum(const TKxBuf& Buf, int Len) {
  quint16 sum = 0;
  for (int i = 0, n = std::clamp(Len, 0, int(Buf.size())); i < n; ++i)
    sum = quint16(sum + Buf[size_t(i)]);
  return sum;
}

void TDmKx_COM_Commander::TrmBuf_Prepare(TKxBuf& Buf) { Q_UNUSED(Buf); }

void TDmKx_COM_Commander::DoSimulateTick() {
  // The simulation mode of the connection panel produces no reading.
}
