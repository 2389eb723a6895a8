/*
 * Edits serial port settings in a fixed-size modal dialog. The constructor builds the widgets, and
 * FormCreate fills the port list from COMManager. CommConfigDialogEx copies the record into
 * members and then calls exec(); the resulting programmatic show runs FormShow, which first
 * snapshots the widgets into the Last fields and then fills them from dcb and the queue sizes. OK
 * writes the widgets back into dcb and the members, which are copied to the record, while
 * Abbrechen restores the snapshot. Queue sizes are powers of two stepped by the two up-downs.
 */
#include "FormCOMSetup.h"

#include <QGridLayout>
#include <QPointer>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>
#include <bit>

#include "KxDialogs.h"
#include "Serial.h"

using namespace KxWin;

// A combo box index is the index into this table, both when filling the list and when reading it
// back in ButtonOkClick.
const int BaudRateTable[21] = {50,    110,   150,    300,    600,    1200,   2400,
                               4800,  9600,  14400,  19200,  28800,  38400,  56000,
                               57600, 115200, 128000, 230400, 256000, 460800, 921600};
// The list index is the parity code stored in dcb.Parity.
const char* const ParityNames[5] = {"none", "odd", "even", "mark", "space"};
// The list index is the stop-bit code, so 0 is one bit, 1 is one and a half, and 2 is two.
const char* const StopBitNames[3] = {"1", "1,5", "2"};

namespace {

// Must stay equal to the position of 9600 in BaudRateTable.
constexpr int kBaud9600Index = 8;
// The up-down positions are exponents, so 4..20 means queues of 16 to 1048576 bytes.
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
  // The trailing-zero count is the exponent for a power of two, so 4096 gives position 12; the
  // edit always shows the size itself.
  if (size > 0) upDown->SetPosition(std::countr_zero(unsigned(size)));
}

}  // namespace

uint32_t GetDCBFlag(const TKxDCB& dcb, int position) { return dcb.Flag(position); }

void SetDCBFlag(TKxDCB& dcb, int position, uint32_t value) { dcb.SetFlag(position, value); }

TFormCOMSetup::TFormCOMSetup(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FormCOMSetup"));
  setWindowTitle(QStringLiteral("Einstellungen"));
  KxForm_SetFont(this, QStringLiteral("MS Sans Serif"), -11);

  ComboBoxPort = makeList(this, "ComboBoxPort");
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
    // Position 11 (2048) stands until FormShow sets the real size.
    u->SetPosition(11);
    u->Wrap = false;
    l = makeLabel(GroupBox3, label, text, e);
    buffers->addWidget(l, row, 0);
    buffers->addWidget(e, row, 1);
    buffers->addWidget(u, row, 2);
  };
  addBuffer(0, "Label6", QStringLiteral("&Empfangspuffer"), "EditBufR", "UpDown1", Label6,
            EditBufR, UpDown1);
  addBuffer(1, "Label7", QStringLiteral("Se&ndepuffer"), "EditBufT", "UpDown2", Label7, EditBufT,
            UpDown2);
  UpDown1->OnClick = [this](TUDBtnType b) { UpDown1Click(b); };
  // activated fires only on a user's choice, not on setCurrentIndex, so filling the list in
  // FormShow never sets FBaudChosen.
  connect(ComboBoxBaudrate, &QComboBox::activated, this, [this] { FBaudChosen = true; });
  UpDown2->OnClick = [this](TUDBtnType b) { UpDown2Click(b); };

  ButtonOk = new QPushButton(QStringLiteral("&Ok"), this);
  ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
  ButtonAbort = new QPushButton(QStringLiteral("&Abbrechen"), this);
  ButtonAbort->setObjectName(QStringLiteral("ButtonAbort"));
  ButtonAbort->setAutoDefault(false);
  connect(ButtonOk, &QPushButton::clicked, this, [this] {
    // ButtonOkClick runs before done(mrOk), so the members are updated when exec() returns mrOk to
    // CommConfigDialogEx.
    ButtonOkClick();
    done(mrOk);
  });
  connect(ButtonAbort, &QPushButton::clicked, this, [this] {
    ButtonAbortClick();
    done(mrCancel);
  });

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
  // The designed size is a floor; the window grows if the layout needs more and can't be resized
  // afterwards.
  setFixedSize(QSize(256, 297).expandedTo(minimumSizeHint()));

  FormCreate();
}

void TFormCOMSetup::FormCreate() {
  ComboBoxPort->clear();
  // Without a COMManager the list stays empty and has no selection.
  if (COMManager) {
    const TCOMPortList& ports = COMManager->Ports();
    for (int i = 0; i < ports.Count(); ++i)
      ComboBoxPort->addItem(ports.Strings(i), ports.Objects(i)->Port);
  }
  ComboBoxPort->setCurrentIndex(ComboBoxPort->count() > 0 ? 0 : -1);
  KxForm_SetPosition(this, poDesigned, 0, 0);
}

bool TFormCOMSetup::CommConfigDialogEx(TCOMExtParams& COMExtParams) {
  // Port numbers go up to 99; only a value outside that proposes COM1.
  UsedPort = COMExtParams.APort < 1 || COMExtParams.APort > 99 ? 1 : COMExtParams.APort;
  dcb = COMExtParams.ADCB;
  BufSizeT = COMExtParams.ABufSizeT;
  BufSizeR = COMExtParams.ABufSizeR;
  // Passing windowFlags() keeps the dialog flags, which setParent would otherwise reset.
  if (COMExtParams.AParent) setParent(COMExtParams.AParent, windowFlags());
  KxForm_SetPosition(this, COMExtParams.APosition, COMExtParams.ALeft, COMExtParams.ATop,
                     COMExtParams.AParent);
  const QPointer<TFormCOMSetup> alive(this);  // the parent may take the window with it
  if (exec() != mrOk || !alive) return false;
  COMExtParams.APort = UsedPort;
  COMExtParams.ADCB = dcb;
  COMExtParams.ABufSizeT = BufSizeT;
  COMExtParams.ABufSizeR = BufSizeR;
  return true;
}

void TFormCOMSetup::FormShow() {
  // Taken before the lists are refilled, so the Last fields hold the previous show's selection (or
  // their initial -1/false), and Abbrechen restores that.
  LastPort = ComboBoxPort->currentIndex();
  LastBaud = ComboBoxBaudrate->currentIndex();
  LastData = ComboBoxDatabit->currentIndex();
  LastParity = ComboBoxParity->currentIndex();
  LastStop = ComboBoxStop->currentIndex();
  LastCTS = CheckBoxRTSCTS->isChecked();
  LastDSR = CheckBoxDTRDSR->isChecked();
  LastSoft = CheckBoxSoft->isChecked();
  LastBufR = BufSizeR;
  LastBufT = BufSizeT;

  // findData gives -1 for an unlisted port, which leaves no selection so OK keeps UsedPort.
  ComboBoxPort->setCurrentIndex(ComboBoxPort->findData(UsedPort));  // nothing when not listed
  QStringList rates;
  int shown = -1;
  for (int i = 0; i < 21; ++i) {
    rates << QString::number(BaudRateTable[i]);
    if (uint32_t(BaudRateTable[i]) == dcb.BaudRate) shown = i;
  }
  FBaudListed = shown >= 0;
  FBaudChosen = false;
  // An unlisted rate shows 9600; FBaudListed false makes OK keep the original rate.
  if (!FBaudListed) shown = kBaud9600Index;
  fillList(ComboBoxBaudrate, rates);
  ComboBoxBaudrate->setCurrentIndex(shown);
  fillList(ComboBoxDatabit, {"4", "5", "6", "7", "8"});
  // Data bits 4..8 map to indices 0..4.
  ComboBoxDatabit->setCurrentIndex(int(dcb.ByteSize) - 4);
  fillList(ComboBoxParity, {ParityNames[0], ParityNames[1], ParityNames[2], ParityNames[3],
                            ParityNames[4]});
  ComboBoxParity->setCurrentIndex(dcb.Parity < 5 ? dcb.Parity : -1);
  fillList(ComboBoxStop, {StopBitNames[0], StopBitNames[1], StopBitNames[2]});
  ComboBoxStop->setCurrentIndex(dcb.StopBits < 3 ? dcb.StopBits : -1);
  // Any RTS mode other than 0, or CTS output flow, counts as RTS/CTS handshake; DTR/DSR below is
  // read the same way.
  CheckBoxRTSCTS->setChecked(GetDCBFlag(dcb, dcb_fRtsControl) > 0 ||
                             GetDCBFlag(dcb, dcb_fOutxCtsFlow));
  CheckBoxDTRDSR->setChecked(GetDCBFlag(dcb, dcb_fDtrControl) > 0 ||
                             GetDCBFlag(dcb, dcb_fOutxDsrFlow));
  CheckBoxSoft->setChecked(GetDCBFlag(dcb, dcb_fOutX) || GetDCBFlag(dcb, dcb_fInX));
  showBufSize(BufSizeR, EditBufR, UpDown1);
  showBufSize(BufSizeT, EditBufT, UpDown2);
}

void TFormCOMSetup::UpDown1Click(TUDBtnType) {
  // An exponent becomes a size, so position 12 gives 4096.
  BufSizeR = 1 << UpDown1->Position();
  EditBufR->setText(QString::number(BufSizeR));
}

void TFormCOMSetup::UpDown2Click(TUDBtnType) {
  BufSizeT = 1 << UpDown2->Position();
  EditBufT->setText(QString::number(BufSizeT));
}

void TFormCOMSetup::ButtonOkClick() {
  // A list with nothing selected keeps its value: OK alone never moves the port or the format.
  if (ComboBoxPort->currentIndex() >= 0) UsedPort = ComboBoxPort->currentData().toInt();
  const int baud = ComboBoxBaudrate->currentIndex();
  // A rate the table lacks is shown as 9600 but kept unless the user chooses a rate.
  if (baud >= 0 && (FBaudListed || FBaudChosen)) dcb.BaudRate = uint32_t(BaudRateTable[baud]);
  if (ComboBoxDatabit->currentIndex() >= 0) dcb.ByteSize = uint8_t(ComboBoxDatabit->currentIndex() + 4);
  if (ComboBoxParity->currentIndex() >= 0) dcb.Parity = uint8_t(ComboBoxParity->currentIndex());
  if (ComboBoxStop->currentIndex() >= 0) dcb.StopBits = uint8_t(ComboBoxStop->currentIndex());
  // The flag word is rebuilt from scratch, so flag bits the window doesn't show are cleared on OK.
  dcb.Flags = 1;  // fBinary only
  const bool rtsCts = CheckBoxRTSCTS->isChecked();
  const bool dtrDsr = CheckBoxDTRDSR->isChecked();
  const bool soft = CheckBoxSoft->isChecked();
  // Parity checking is on whenever a parity other than "none" is chosen.
  SetDCBFlag(dcb, dcb_fParity, dcb.Parity > 0);
  SetDCBFlag(dcb, dcb_fOutxCtsFlow, rtsCts);
  SetDCBFlag(dcb, dcb_fOutxDsrFlow, dtrDsr);
  SetDCBFlag(dcb, dcb_fDtrControl, dtrDsr ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE);
  SetDCBFlag(dcb, dcb_fOutX, soft);
  SetDCBFlag(dcb, dcb_fInX, soft);
  SetDCBFlag(dcb, dcb_fRtsControl, rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE);
  // XON and XOFF are the ASCII DC1 and DC3 codes, 17 and 19.
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  bool ok = false;
  // The edits are read-only and mirror BufSizeR and BufSizeT, so text that isn't a number leaves
  // the size unchanged.
  int v = EditBufR->text().toInt(&ok);
  if (ok) BufSizeR = v;
  v = EditBufT->text().toInt(&ok);
  if (ok) BufSizeT = v;
}

void TFormCOMSetup::ButtonAbortClick() {
  ComboBoxPort->setCurrentIndex(LastPort);
  ComboBoxBaudrate->setCurrentIndex(LastBaud);
  ComboBoxDatabit->setCurrentIndex(LastData);
  ComboBoxParity->setCurrentIndex(LastParity);
  ComboBoxStop->setCurrentIndex(LastStop);
  CheckBoxRTSCTS->setChecked(LastCTS);
  CheckBoxDTRDSR->setChecked(LastDSR);
  CheckBoxSoft->setChecked(LastSoft);
  BufSizeR = LastBufR;
  BufSizeT = LastBufT;
  EditBufR->setText(QString::number(BufSizeR));
  EditBufT->setText(QString::number(BufSizeT));
}

void TFormCOMSetup::showEvent(QShowEvent* event) {
  // Spontaneous shows come from the window system, for example restoring a minimised window;
  // refilling only on programmatic shows keeps the user's unsaved choices.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}
