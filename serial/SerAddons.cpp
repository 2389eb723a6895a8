/*
 * Two non-visual helpers run dialogs for the TSerial held in FSerial. TSerSel picks a port number
 * with TFormSerSel. TSerExtDlg edits parameters, handshake and buffer sizes through TFormCOMSetup.
 * TSerExtDlg copies the port's settings into its dcb and a TCOMExtParams record, runs the window,
 * then maps the result back through the port's setters, skipping values they cannot take. Without
 * a port, defaults are shown and nothing is written back.
 */
#include "SerAddons.h"

#include <memory>

#include "KxComponent.h"
#include "KxDialogs.h"

using namespace KxWin;

namespace {

// Only direct children are switched, and labels keep their enabled state.
void enableGroup(QGroupBox* box, bool enabled) {
  for (QWidget* w : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!qobject_cast<QLabel*>(w)) w->setEnabled(enabled);
}

}  // namespace

TSerSel::TSerSel(QObject* AOwner) : QObject(AOwner) {}

bool TSerSel::Execute() {
  auto form = std::make_unique<TFormSerSel>();
  // Without a port the window starts on port 1.
  form->CurPort = FSerial ? FSerial->COMPort() : 1;
  const bool ok = form->exec() == mrOk;
  // With nothing selected (a port that is not listed) the port stays as it is.
  if (ok && FSerial && form->ComboBox1->currentIndex() >= 0) FSerial->SetCOMPort(form->CurPort);
  return ok;
}

TSerExtDlg::TSerExtDlg(QObject* AOwner) : QObject(AOwner) {
  // This dcb is what the window shows when Execute runs without a port. After a run with a port it
  // holds the last accepted result.
  KxComm_BuildCommDCB(QStringLiteral("baud=9600 parity=N data=8 stop=1"), dcb);
}

bool TSerExtDlg::Execute() {
  TCOMExtParams p;
  if (TSerial* s = FSerial.data()) {
    p.APort = s->COMPort();
    dcb.BaudRate = uint32_t(s->Baudrate());
    // The DCB byte size is the TDataBits index plus 4, so db_8 (index 4) becomes 8.
    dcb.ByteSize = uint8_t(int(s->DataBits()) + 4);
    // TParityBit and TStopBits are stored as plain numbers here and cast back below, so their
    // order must match the DCB codes.
    dcb.Parity = uint8_t(s->ParityBit());
    SetDCBFlag(dcb, dcb_fParity, s->ParityBit() != TParityBit::none);
    dcb.StopBits = uint8_t(s->StopBits());
    SetDCBFlag(dcb, dcb_fOutxCtsFlow, s->HandshakeRtsCts());
    SetDCBFlag(dcb, dcb_fRtsControl, s->HandshakeRtsCts() ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE);
    SetDCBFlag(dcb, dcb_fOutxDsrFlow, s->HandshakeDtrDsr());
    SetDCBFlag(dcb, dcb_fDtrControl, s->HandshakeDtrDsr() ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE);
    SetDCBFlag(dcb, dcb_fOutX, s->HandshakeXOnXOff());
    SetDCBFlag(dcb, dcb_fInX, s->HandshakeXOnXOff());
    p.ABufSizeR = s->BufSizeRec();
    p.ABufSizeT = s->BufSizeTrm();
  } else {
    // Defaults used when no port is attached: port 1 and 2048-byte buffers both ways.
    p.APort = 1;
    p.ABufSizeR = 2048;
    p.ABufSizeT = 2048;
  }

  // Held by a guarded pointer: with a parent the window may go together with it.
  QPointer<TFormCOMSetup> form = new TFormCOMSetup;
  // Each group is enabled only when its Has...Settings switch is set.
  enableGroup(form->GroupBox1, HasParamSettings);
  enableGroup(form->GroupBox2, HasHandshakeSettings);
  enableGroup(form->GroupBox3, HasBufferSettings);

  p.ADCB = dcb;
  p.APosition = PositionDlg;
  p.ALeft = LeftDlg;
  p.ATop = TopDlg;
  // A window owner that sits inside another window lends that one as the parent.
  auto* ownerForm = qobject_cast<QWidget*>(KxComponent_Owner(this));
  // With no widget owner, or an owner without a parent widget, the dialog gets no parent.
  p.AParent = ownerForm ? ownerForm->parentWidget() : nullptr;

  const bool ok = form->CommConfigDialogEx(p);
  // Deleting through the guarded pointer does nothing when the window is already gone.
  delete form.data();
  TSerial* s = FSerial.data();  // the port may have gone while the window was open
  if (!ok || !s) return ok;
  s->SetCOMPort(p.APort);
  dcb = p.ADCB;
  // The rate is applied only when it appears in BaudRateTable. Otherwise the port keeps its rate.
  for (int rate : BaudRateTable)
    if (uint32_t(rate) == dcb.BaudRate) s->SetBaudrate(rate);
  // Byte sizes 4 to 8 map back to db_4 to db_8. Other sizes leave the port's data bits unchanged.
  if (dcb.ByteSize >= 4 && dcb.ByteSize <= 8) s->SetDataBits(TDataBits(dcb.ByteSize - 4));
  if (dcb.Parity <= SPACEPARITY) s->SetParityBit(TParityBit(dcb.Parity));
  if (dcb.StopBits <= TWOSTOPBITS) s->SetStopBits(TStopBits(dcb.StopBits));
  s->SetHandshakeRtsCts(GetDCBFlag(dcb, dcb_fOutxCtsFlow) != 0);
  s->SetHandshakeDtrDsr(GetDCBFlag(dcb, dcb_fOutxDsrFlow) != 0);
  // Xon/Xoff handshaking is read from the input flag alone.
  s->SetHandshakeXOnXOff(GetDCBFlag(dcb, dcb_fInX) != 0);
  s->SetBufSizeRec(p.ABufSizeR);
  s->SetBufSizeTrm(p.ABufSizeT);
  return true;
}
