#include "SerialStdDlg.h"

#include <algorithm>
#include <iterator>

using namespace KxWin;

TSerStdDlg::TSerStdDlg(QObject* AOwner) : QObject(AOwner) {
  KxComm_BuildCommDCB(QStringLiteral("baud=9600 parity=N data=8 stop=1"), FCc.dcb);
}

bool TSerStdDlg::Execute() {
  TSerial* s = FSerial.data();
  const QString name = QStringLiteral("COM") + QString::number(s ? s->COMPort() : 1);
  TKxDCB& d = FCc.dcb;
  if (s) {
    d.BaudRate = uint32_t(s->Baudrate());
    d.ByteSize = uint8_t(int(s->DataBits()) + 4);
    d.Parity = uint8_t(s->ParityBit());
    d.SetFlag(dcb_fParity, s->ParityBit() != TParityBit::none);
    d.StopBits = uint8_t(s->StopBits());
    // All four handshake bits follow the port, so a handshake switched off since the last call
    // does not come back from the kept record.
    d.SetFlag(dcb_fOutxCtsFlow, s->HandshakeRtsCts());
    d.SetFlag(dcb_fRtsControl, s->HandshakeRtsCts() ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE);
    d.SetFlag(dcb_fOutX, s->HandshakeXOnXOff());
    d.SetFlag(dcb_fInX, s->HandshakeXOnXOff());
  }
  const bool ok = KxComm_CommConfigDialog(name, nullptr, FCc);
  s = FSerial.data();  // the port may have gone while the dialog was open
  if (!ok || !s) return ok;
  const uint32_t* const rates = std::begin(KxComm_ConfigDialogRates);
  const uint32_t* const ratesEnd = std::end(KxComm_ConfigDialogRates);
  if (std::find(rates, ratesEnd, d.BaudRate) != ratesEnd) s->SetBaudrate(int(d.BaudRate));
  if (d.ByteSize >= 4 && d.ByteSize <= 8) s->SetDataBits(TDataBits(d.ByteSize - 4));
  if (d.Parity <= SPACEPARITY) s->SetParityBit(TParityBit(d.Parity));
  if (d.StopBits <= TWOSTOPBITS) s->SetStopBits(TStopBits(d.StopBits));
  s->SetHandshakeRtsCts(d.Flag(dcb_fRtsControl) != 0);
  s->SetHandshakeXOnXOff(d.Flag(dcb_fOutX) != 0);
  return true;
}
