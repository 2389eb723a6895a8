/*
 * Builds and runs a modal settings window for one serial port: the port, rate, data bits, parity,
 * stop bits, three handshake switches, and the receive and send queue sizes. The constructor lays
 * out the widgets, wires the handlers and fills the port list once. Each program-made show then
 * saves the controls into FLast and loads them from the working copies FUsedPort, FDcb, FBufSizeR
 * and FBufSizeT. CommConfigDialogEx sets those copies from the caller's record before exec and
 * writes them back only after OK. OK turns the controls into the copies; Abbrechen puts the
 * controls and sizes back to the saved state.
 */
#include "FormCOMSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <bit>

#include "KxDialogs.h"
#include "KxGuard.h"
#include "Serial.h"

using namespace KxWin;

const int BaudRateTable[21] = {50,    110,    150,    300,    600,    1200,   2400,
                               4800,  9600,   14400,  19200,  28800,  38400,  56000,
                               57600, 115200, 128000, 230400, 256000, 460800, 921600};
const char* const ParityNames[5] = {"none", "odd", "even", "mark", "space"};
const char* const StopBitNames[3] = {"1", "1,5", "2"};

namespace {

// This must stay the position of 9600 in BaudRateTable, because it is the rate shown when the
// control block's rate is not in the table.
constexpr int kBaud9600Index = 8;
// Queue sizes move in powers of two, so up-down positions 4 to 20 give sizes from 1 << 4 = 16 up
// to 1 << 20 = 1048576.
constexpr int kMinBufPower = 4;
constexpr int kMaxBufPower = 20;

QComboBox* makeList(QWidget* parent, const char* name) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  return c;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->setBuddy(buddy);
  return l;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& text) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(QLatin1String(name));
  return c;
}

// Tight spacing, so the window keeps close to its designed size.
void compact(QLayout* l) {
  l->setContentsMargins(6, 4, 6, 4);
  l->setSpacing(2);
}

void fillList(QComboBox* c, const QStringList& items) {
  c->clear();
  c->addItems(items);
}

// The power of two a queue size holds; sizes of 0 or less have none and leave the up-down.
void showBufSize(int size, QLineEdit* edit, TKxUpDown* upDown) {
  edit->setText(QString::number(size));
  // countr_zero gives the exponent of a power of two, so 4096 gives 12. For 3000 it gives 3, which
  // SetPosition raises to the range minimum of 4, while the edit still shows 3000.
  if (size > 0) upDown->SetPosition(std::countr_zero(unsigned(size)));
}

}  // namespace

uint32_t GetDCBFlag(const TKxDCB& dcb, int position) { return dcb.Flag(position); }

void SetDCBFlag(TKxDCB& dcb, int position, uint32_t value) { dcb.SetFlag(position, value); }

// The order matters: buildWidgets creates every pointer that connectHandlers and FormCreate use.
// FormCreate fills the port list only here, so the list is fixed for the life of the window.
TFormCOMSetup::TFormCOMSetup(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FormCOMSetup"));
  buildWidgets();
  connectHandlers();
  FormCreate();
}

void TFormCOMSetup::buildWidgets() {
  setWindowTitle(QStringLiteral("Einstellungen"));
  // KxForm_SetFont takes a negative height as a pixel size, so the font is 11 pixels high.
  KxForm_SetFont(this, QStringLiteral("MS Sans Serif"), -11);

  ComboBoxPort = makeList(this, "ComboBoxPort");
  // The & in the text gives an Alt shortcut, which moves focus to the buddy list.
  Label1 = makeLabel(this, "Label1", QStringLiteral("&Schnittstelle"), ComboBoxPort);

  GroupBox1 = new QGroupBox(QStringLiteral(" Format "), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  ComboBoxBaudrate = makeList(GroupBox1, "ComboBoxBaudrate");
  ComboBoxDatabit = makeList(GroupBox1, "ComboBoxDatabit");
  ComboBoxParity = makeList(GroupBox1, "ComboBoxParity");
  ComboBoxStop = makeList(GroupBox1, "ComboBoxStop");
  Label2 = makeLabel(GroupBox1, "Label2", QStringLiteral("&Baudrate"), ComboBoxBaudrate);
  Label3 = makeLabel(GroupBox1, "Label3", QStringLiteral("&Datenbit"), ComboBoxDatabit);
  Label4 = makeLabel(GroupBox1, "Label4", QString::fromUtf8("&Paritätsbit"), ComboBoxParity);
  Label5 = makeLabel(GroupBox1, "Label5", QStringLiteral("St&oppbits"), ComboBoxStop);
  auto* format = new QGridLayout(GroupBox1);
  compact(format);
  format->addWidget(Label2, 0, 0);
  format->addWidget(Label3, 0, 1);
  format->addWidget(ComboBoxBaudrate, 1, 0);
  format->addWidget(ComboBoxDatabit, 1, 1);
  format->addWidget(Label4, 2, 0);
  format->addWidget(Label5, 2, 1);
  format->addWidget(ComboBoxParity, 3, 0);
  format->addWidget(ComboBoxStop, 3, 1);

  GroupBox2 = new QGroupBox(QStringLiteral(" Handshake "), this);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  CheckBoxRTSCTS = makeCheck(GroupBox2, "CheckBoxRTSCTS", QStringLiteral("RTS/CTS-Handshake"));
  CheckBoxDTRDSR = makeCheck(GroupBox2, "CheckBoxDTRDSR", QStringLiteral("D&TR/DSR-Handshake"));
  CheckBoxSoft = makeCheck(GroupBox2, "CheckBoxSoft", QStringLiteral("&XOn/XOff-Protokoll"));
  auto* handshake = new QVBoxLayout(GroupBox2);
  compact(handshake);
  handshake->addWidget(CheckBoxRTSCTS);
  handshake->addWidget(CheckBoxDTRDSR);
  handshake->addWidget(CheckBoxSoft);

  GroupBox3 = new QGroupBox(QString::fromUtf8(" Übertragungspuffer "), this);
  GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
  auto* buffers = new QGridLayout(GroupBox3);
  compact(buffers);
  auto addBuffer = [&](int row, const char* label, const QString& text, const char* edit,
                       const char* upDown, QLabel*& l, QLineEdit*& e, TKxUpDown*& u) {
    e = new QLineEdit(GroupBox3);
    e->setObjectName(QLatin1String(edit));
    e->setReadOnly(true);
    u = new TKxUpDown(GroupBox3);
    u->setObjectName(QLatin1String(upDown));
    u->SetRange(kMinBufPower, kMaxBufPower);
    // The up-down starts at 11 (2048) until FormShow loads the real size.
    u->SetPosition(11);
    u->SetWrap(false);
    l = makeLabel(GroupBox3, label, text, e);
    buffers->addWidget(l, row, 0);
    buffers->addWidget(e, row, 1);
    buffers->addWidget(u, row, 2);
  };
  addBuffer(0, "Label6", QStringLiteral("&Empfangspuffer"), "EditBufR", "UpDown1", Label6, EditBufR,
            UpDown1);
  addBuffer(1, "Label7", QStringLiteral("Se&ndepuffer"), "EditBufT", "UpDown2", Label7, EditBufT,
            UpDown2);

  ButtonOk = new QPushButton(QStringLiteral("&Ok"), this);
  ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
  ButtonAbort = new QPushButton(QStringLiteral("&Abbrechen"), this);
  ButtonAbort->setObjectName(QStringLiteral("ButtonAbort"));
  // This keeps Enter from pressing Abbrechen while it has focus.
  ButtonAbort->setAutoDefault(false);

  auto* portRow = new QHBoxLayout;
  portRow->addWidget(Label1);
  portRow->addWidget(ComboBoxPort, 1);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(ButtonOk);
  buttonRow->addWidget(ButtonAbort);
  auto* top = new QVBoxLayout(this);
  compact(top);
  top->addLayout(portRow);
  top->addWidget(GroupBox1);
  top->addWidget(GroupBox2);
  top->addWidget(GroupBox3);
  top->addStretch();
  top->addLayout(buttonRow);
  // The designed size of 256 × 297 grows only where the laid-out widgets need more, and is then
  // fixed so the window cannot be resized.
  setFixedSize(QSize(256, 297).expandedTo(minimumSizeHint()));
}

void TFormCOMSetup::connectHandlers() {
  // The up-downs report clicks through their OnClick member, not a signal. TKxUpDown::Click has
  // already moved Position when this handler runs.
  UpDown1->OnClick =
      KxGuarded(QStringLiteral("UpDown1Click"), [this](TUDBtnType b) { UpDown1Click(b); });
  UpDown2->OnClick =
      KxGuarded(QStringLiteral("UpDown2Click"), [this](TUDBtnType b) { UpDown2Click(b); });
  // activated fires only on a user choice, so FBaudChosen marks that the user picked a rate, even
  // the 9600 shown for an unlisted one.
  connect(ComboBoxBaudrate, &QComboBox::activated, this,
          KxGuarded(QStringLiteral("ComboBoxBaudrateChange"),
                    [this](auto&&...) { FBaudChosen = true; }));
  connect(ButtonOk, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("ButtonOkClick"), [this](auto&&...) {
            // ButtonOkClick must run before done, because done ends exec and CommConfigDialogEx
            // copies FUsedPort, FDcb and the sizes right after that.
            ButtonOkClick();
            done(mrOk);
          }));
  connect(ButtonAbort, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("ButtonAbortClick"), [this](auto&&...) {
            // The controls and sizes are reset to FLast before the window closes with mrCancel.
            ButtonAbortClick();
            done(mrCancel);
          }));
}

void TFormCOMSetup::SetGroupEnabled(TCOMSetupGroup group, bool enabled) {
  // Any value other than Format or Handshake selects the queue-size group.
  QGroupBox* box = group == TCOMSetupGroup::Format      ? GroupBox1
                   : group == TCOMSetupGroup::Handshake ? GroupBox2
                                                        : GroupBox3;
  // Only direct children are touched: the group's lists, check boxes, edits and up-downs. Labels
  // are skipped.
  for (QWidget* w : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!qobject_cast<QLabel*>(w)) w->setEnabled(enabled);
}

void TFormCOMSetup::FormCreate() {
  ComboBoxPort->clear();
  // With no port manager the list stays empty, so nothing is ever selected and OK keeps FUsedPort.
  if (COMManager) {
    const TCOMPortList& ports = COMManager->Ports();
    for (int i = 0; i < ports.Count(); ++i)
      ComboBoxPort->addItem(ports.Strings(i), ports.Objects(i)->Port);
  }
  ComboBoxPort->setCurrentIndex(ComboBoxPort->count() > 0 ? 0 : -1);
  // poDesigned with 0, 0 moves the frame to the top left and then keeps it inside the usable
  // screen area. CommConfigDialogEx places the window again before showing it.
  KxForm_SetPosition(this, poDesigned, 0, 0);
}

bool TFormCOMSetup::CommConfigDialogEx(TCOMExtParams& COMExtParams) {
  // Port numbers go up to 99; only a value outside that proposes COM1.
  FUsedPort = COMExtParams.APort < 1 || COMExtParams.APort > 99 ? 1 : COMExtParams.APort;
  // The dialog works on copies, so the caller's record changes only on the OK path below.
  FDcb = COMExtParams.ADCB;
  FBufSizeT = COMExtParams.ABufSizeT;
  FBufSizeR = COMExtParams.ABufSizeR;
  // Passing windowFlags() keeps the dialog flags, which setParent with only a parent would reset,
  // so the window stays a separate dialog window.
  if (COMExtParams.AParent) setParent(COMExtParams.AParent, windowFlags());
  KxForm_SetPosition(this, COMExtParams.APosition, COMExtParams.ALeft, COMExtParams.ATop,
                     COMExtParams.AParent);
  const QPointer<TFormCOMSetup> alive(this);  // the parent may take the window with it
  // exec returns after done. If the window was deleted during exec, no member is touched, the
  // record stays as it was and false is returned.
  if (exec() != mrOk || !alive) return false;
  COMExtParams.APort = FUsedPort;
  COMExtParams.ADCB = FDcb;
  COMExtParams.ABufSizeT = FBufSizeT;
  COMExtParams.ABufSizeR = FBufSizeR;
  return true;
}

void TFormCOMSetup::FormShow() {
  // The state is saved before the lists are refilled below. On a first showing the format lists
  // are still empty, so they are saved as -1 and the check boxes as unchecked.
  FLast.LastPort = ComboBoxPort->currentIndex();
  FLast.LastBaud = ComboBoxBaudrate->currentIndex();
  FLast.LastData = ComboBoxDatabit->currentIndex();
  FLast.LastParity = ComboBoxParity->currentIndex();
  FLast.LastStop = ComboBoxStop->currentIndex();
  FLast.LastCTS = CheckBoxRTSCTS->isChecked();
  FLast.LastDSR = CheckBoxDTRDSR->isChecked();
  FLast.LastSoft = CheckBoxSoft->isChecked();
  // The sizes are saved from the working copies, which CommConfigDialogEx has just set.
  FLast.LastBufR = FBufSizeR;
  FLast.LastBufT = FBufSizeT;

  ComboBoxPort->setCurrentIndex(ComboBoxPort->findData(FUsedPort));  // nothing when not listed
  QStringList rates;
  int shown = -1;
  for (int i = 0; i < 21; ++i) {
    rates << QString::number(BaudRateTable[i]);
    // Only an exact match counts, so a rate of 9601 leaves shown at -1.
    if (uint32_t(BaudRateTable[i]) == FDcb.BaudRate) shown = i;
  }
  FBaudListed = shown >= 0;
  FBaudChosen = false;
  // For example, with a rate of 12345 the list shows 9600, but ButtonOkClick keeps 12345 unless
  // the user picks a rate.
  if (!FBaudListed) shown = kBaud9600Index;
  fillList(ComboBoxBaudrate, rates);
  ComboBoxBaudrate->setCurrentIndex(shown);
  fillList(ComboBoxDatabit, {"4", "5", "6", "7", "8"});
  // The items start at 4 data bits, so a ByteSize of 8 selects row 4.
  ComboBoxDatabit->setCurrentIndex(int(FDcb.ByteSize) - 4);
  fillList(ComboBoxParity,
           {ParityNames[0], ParityNames[1], ParityNames[2], ParityNames[3], ParityNames[4]});
  // Codes 0 to 4 follow ParityNames. Any other code selects nothing, and OK then leaves that code
  // in FDcb.
  ComboBoxParity->setCurrentIndex(FDcb.Parity < 5 ? FDcb.Parity : -1);
  fillList(ComboBoxStop, {StopBitNames[0], StopBitNames[1], StopBitNames[2]});
  ComboBoxStop->setCurrentIndex(FDcb.StopBits < 3 ? FDcb.StopBits : -1);
  // fRtsControl and fDtrControl are two-bit fields, so any nonzero mode, not only handshake,
  // checks the box.
  CheckBoxRTSCTS->setChecked(GetDCBFlag(FDcb, dcb_fRtsControl) > 0 ||
                             GetDCBFlag(FDcb, dcb_fOutxCtsFlow));
  CheckBoxDTRDSR->setChecked(GetDCBFlag(FDcb, dcb_fDtrControl) > 0 ||
                             GetDCBFlag(FDcb, dcb_fOutxDsrFlow));
  CheckBoxSoft->setChecked(GetDCBFlag(FDcb, dcb_fOutX) || GetDCBFlag(FDcb, dcb_fInX));
  showBufSize(FBufSizeR, EditBufR, UpDown1);
  showBufSize(FBufSizeT, EditBufT, UpDown2);
}

void TFormCOMSetup::UpDown1Click(TUDBtnType) {
  // Click has already moved Position and kept it within 4 to 20, so position 12 gives 4096.
  FBufSizeR = 1 << UpDown1->Position();
  EditBufR->setText(QString::number(FBufSizeR));
}

void TFormCOMSetup::UpDown2Click(TUDBtnType) {
  FBufSizeT = 1 << UpDown2->Position();
  EditBufT->setText(QString::number(FBufSizeT));
}

void TFormCOMSetup::ButtonOkClick() {
  // A list with nothing selected keeps its value: OK alone never moves the port or the format.
  if (ComboBoxPort->currentIndex() >= 0) FUsedPort = ComboBoxPort->currentData().toInt();
  const int baud = ComboBoxBaudrate->currentIndex();
  // A rate the table lacks is shown as 9600 but kept unless the user chooses a rate.
  if (baud >= 0 && (FBaudListed || FBaudChosen)) FDcb.BaudRate = uint32_t(BaudRateTable[baud]);
  if (ComboBoxDatabit->currentIndex() >= 0)
    FDcb.ByteSize = uint8_t(ComboBoxDatabit->currentIndex() + 4);
  if (ComboBoxParity->currentIndex() >= 0) FDcb.Parity = uint8_t(ComboBoxParity->currentIndex());
  if (ComboBoxStop->currentIndex() >= 0) FDcb.StopBits = uint8_t(ComboBoxStop->currentIndex());
  FDcb.Flags = 1;  // fBinary only
  const bool rtsCts = CheckBoxRTSCTS->isChecked();
  const bool dtrDsr = CheckBoxDTRDSR->isChecked();
  const bool soft = CheckBoxSoft->isChecked();
  // Every flag not set below stays cleared by the Flags = 1 above, whatever the block held before.
  // Parity code 0 is "none", so only codes 1 to 4 set fParity.
  SetDCBFlag(FDcb, dcb_fParity, FDcb.Parity > 0);
  SetDCBFlag(FDcb, dcb_fOutxCtsFlow, rtsCts);
  SetDCBFlag(FDcb, dcb_fOutxDsrFlow, dtrDsr);
  // An unchecked box writes the DISABLE mode, so a block whose DTR or RTS line was merely enabled
  // comes back disabled after OK.
  SetDCBFlag(FDcb, dcb_fDtrControl, dtrDsr ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE);
  SetDCBFlag(FDcb, dcb_fOutX, soft);
  SetDCBFlag(FDcb, dcb_fInX, soft);
  SetDCBFlag(FDcb, dcb_fRtsControl, rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE);
  FDcb.XonChar = 17;
  FDcb.XoffChar = 19;
  bool ok = false;
  // The edits are read-only, so their text is whatever showBufSize or an up-down click wrote. Text
  // that does not parse keeps the current size.
  int v = EditBufR->text().toInt(&ok);
  if (ok) FBufSizeR = v;
  v = EditBufT->text().toInt(&ok);
  if (ok) FBufSizeT = v;
}

void TFormCOMSetup::ButtonAbortClick() {
  // A -1 saved on a first showing clears the list's selection again.
  ComboBoxPort->setCurrentIndex(FLast.LastPort);
  ComboBoxBaudrate->setCurrentIndex(FLast.LastBaud);
  ComboBoxDatabit->setCurrentIndex(FLast.LastData);
  ComboBoxParity->setCurrentIndex(FLast.LastParity);
  ComboBoxStop->setCurrentIndex(FLast.LastStop);
  CheckBoxRTSCTS->setChecked(FLast.LastCTS);
  CheckBoxDTRDSR->setChecked(FLast.LastDSR);
  CheckBoxSoft->setChecked(FLast.LastSoft);
  // The sizes are restored as well, so BufSizeR and BufSizeT read the values from before the
  // showing.
  FBufSizeR = FLast.LastBufR;
  FBufSizeT = FLast.LastBufT;
  EditBufR->setText(QString::number(FBufSizeR));
  EditBufT->setText(QString::number(FBufSizeT));
}

void TFormCOMSetup::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored. Only shows made by the program reload the controls, so a restore keeps the user's
  // edits.
  if (!event->spontaneous()) KxGuard(QStringLiteral("FormShow"), [this] { FormShow(); });
  QDialog::showEvent(event);
}
