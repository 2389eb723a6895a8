/*
 * Runs the two serial port windows. TSerSel shows a port chooser and writes the chosen port back.
 * TSerExtDlg fills a parameter record and a control block from the port, runs TFormCOMSetup, and
 * copies the results back after OK. Both hold the port through a guarded pointer and read it again
 * after the window closes, because the port can be destroyed while the window is open. FDcb is
 * kept between calls, so fields the port has no properties for keep their values from the last
 * run.
 */
#include "SerAddons.h"

#include <memory>

#include "KxComponent.h"
#include "KxDialogs.h"

using namespace KxWin;

TSerSel::TSerSel(QObject* AOwner) : QObject(AOwner) {}

bool TSerSel::Execute() {
  auto form = std::make_unique<TFormSerSel>();
  // Without a port the chooser starts on port 1.
  form->SetCurPort(FSerial ? FSerial->COMPort() : 1);
  const bool ok = form->exec() == mrOk;
  // With nothing selected (a port that is not listed) the port stays as it is.
  if (ok && FSerial && form->PortSelected()) FSerial->SetCOMPort(form->CurPort());
  return ok;
}

TSerExtDlg::TSerExtDlg(QObject* AOwner) : QObject(AOwner) {
  // This default record is built once. Each Execute overwrites only the fields the port has
  // properties for.
  KxComm_BuildCommDCB(QStringLiteral("baud=9600 parity=N data=8 stop=1"), FDcb);
}

bool TSerExtDlg::Execute() {
  TCOMExtParams p;
  if (TSerial* s = FSerial.data()) {
    p.APort = s->COMPort();
    FDcb.BaudRate = uint32_t(s->Baudrate());
    // TDataBits counts from 4 data bits: index 0 stands for 4 bits and index 4 for 8, so 8 data
    // bits are stored as enum value 4.
    FDcb.ByteSize = uint8_t(int(s->DataBits()) + 4);
    FDcb.Parity = uint8_t(s->ParityBit());
    SetDCBFlag(FDcb, dcb_fParity, s->ParityBit() != TParityBit::none);
    FDcb.StopBits = uint8_t(s->StopBits());
    SetDCBFlag(FDcb, dcb_fOutxCtsFlow, s->HandshakeRtsCts());
    // The RTS and DTR control fields take a mode value here, either handshake or disabled, rather
    // than a plain bool.
    SetDCBFlag(FDcb, dcb_fRtsControl,
               s->HandshakeRtsCts() ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE);
    SetDCBFlag(FDcb, dcb_fOutxDsrFlow, s->HandshakeDtrDsr());
    SetDCBFlag(FDcb, dcb_fDtrControl,
               s->HandshakeDtrDsr() ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE);
    SetDCBFlag(FDcb, dcb_fOutX, s->HandshakeXOnXOff());
    SetDCBFlag(FDcb, dcb_fInX, s->HandshakeXOnXOff());
    p.ABufSizeR = s->BufSizeRec();
    p.ABufSizeT = s->BufSizeTrm();
  } else {
    // Without a port the window starts on port 1 with both queue sizes at 2048.
    p.APort = 1;
    p.ABufSizeR = 2048;
    p.ABufSizeT = 2048;
  }

  // Held by a guarded pointer: with a parent the window may go together with it.
  QPointer<TFormCOMSetup> form = new TFormCOMSetup;
  form->SetGroupEnabled(TCOMSetupGroup::Format, HasParamSettings);
  form->SetGroupEnabled(TCOMSetupGroup::Handshake, HasHandshakeSettings);
  form->SetGroupEnabled(TCOMSetupGroup::Buffers, HasBufferSettings);

  p.ADCB = FDcb;
  p.APosition = PositionDlg;
  p.ALeft = LeftDlg;
  p.ATop = TopDlg;
  // A window owner that sits inside another window lends that one as the parent.
  auto* ownerForm = qobject_cast<QWidget*>(KxComponent_Owner(this));
  p.AParent = ownerForm ? ownerForm->parentWidget() : nullptr;

  const bool ok = form->CommConfigDialogEx(p);
  // The guarded pointer is null if the window is already gone, and delete then does nothing.
  delete form.data();
  TSerial* s = FSerial.data();  // the port may have gone while the window was open
  if (!ok || !s) return ok;
  s->SetCOMPort(p.APort);
  FDcb = p.ADCB;
  // Only rates listed in BaudRateTable reach the port. Any other rate leaves the port's rate
  // unchanged.
  for (int rate : BaudRateTable)
    if (uint32_t(rate) == FDcb.BaudRate) s->SetBaudrate(rate);
  if (FDcb.ByteSize >= 4 && FDcb.ByteSize <= 8) s->SetDataBits(TDataBits(FDcb.ByteSize - 4));
  if (FDcb.Parity <= SPACEPARITY) s->SetParityBit(TParityBit(FDcb.Parity));
  if (FDcb.StopBits <= TWOSTOPBITS) s->SetStopBits(TStopBits(FDcb.StopBits));
  // The handshakes are read back from the CTS and DSR output flow flags and from fInX. The RTS and
  // DTR control modes are not read back.
  s->SetHandshakeRtsCts(GetDCBFlag(FDcb, dcb_fOutxCtsFlow) != 0);
  s->SetHandshakeDtrDsr(GetDCBFlag(FDcb, dcb_fOutxDsrFlow) != 0);
  s->SetHandshakeXOnXOff(GetDCBFlag(FDcb, dcb_fInX) != 0);
  s->SetBufSizeRec(p.ABufSizeR);
  s->SetBufSizeTrm(p.ABufSizeT);
  return true;
}
