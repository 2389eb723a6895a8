/*
 * Offers a modal dialog for one port's rate, data bits, parity, stop bits and flow control,
 * working on a control block. KxComm_CommConfigDialog creates it on the stack. Restore selects
 * each list's item for the block's values, inserts items for values a list lacks, and records the
 * indices shown. After OK, Save writes back only the lists whose index changed, so untouched
 * fields and flags keep their exact bits. Every list item carries its value as data; Restore
 * matches on that data and Save writes it.
 */
#include "KxCommConfigDlg.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "KxDialogs.h"
#include "KxGuard.h"

using namespace KxWin;

// Ascending order matters, because selectValue inserts a missing rate before the first larger
// item.
const uint32_t KxComm_ConfigDialogRates[19] = {110,    300,    600,    1200,   2400,  4800,  9600,
                                               14400,  19200,  28800,  38400,  56000, 57600, 115200,
                                               128000, 230400, 256000, 460800, 921600};

namespace {

// These are item data values for FlowControl, not control block fields. Save turns them into flag
// bits.
enum TFlow { flowXOnXOff, flowHardware, flowNone };

// Selects the item of that value, adding one in value order when the list lacks it; returns the
// index selected.
int selectValue(QComboBox* c, int value) {
  // at starts past the end, so a value larger than every item is appended.
  int at = c->count();
  for (int i = 0; i < c->count(); ++i) {
    const int v = c->itemData(i).toInt();
    if (v == value) {
      c->setCurrentIndex(i);
      return i;
    }
    // Only the first larger item counts. For 1000 in the rate list, 1200 at row 3 is the first
    // larger item, so 1000 goes in at row 3 and 1200 moves to row 4.
    if (v > value && at == c->count()) at = i;
  }
  // The inserted item shifts the later rows, which is why Restore stores the index returned after
  // the insertion.
  c->insertItem(at, QString::number(value), value);
  c->setCurrentIndex(at);
  return at;
}

class TKxCommConfigDlg : public QDialog {
 public:
  TKxCommConfigDlg(const QString& name, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("KxCommConfigDlg"));
    buildWidgets(name);
    connectHandlers();
  }

  // Shows the control block's settings and remembers what was shown.
  void Restore(const TKxDCB& d);
  // Writes what the user changed into the control block, leaving the rest as it was.
  void Save(TKxDCB& d) const;

 private:
  void buildWidgets(const QString& name);
  void connectHandlers();
  QComboBox* addList(QFormLayout* form, const char* name, const QString& label);

  QComboBox* BitsPerSecond = nullptr;
  QComboBox* DataBits = nullptr;
  QComboBox* Parity = nullptr;
  QComboBox* StopBits = nullptr;
  QComboBox* FlowControl = nullptr;
  QPushButton* ButtonOk = nullptr;
  QPushButton* ButtonCancel = nullptr;
  // The selections shown at first.
  int FRate0 = -1, FData0 = -1, FParity0 = -1, FStop0 = -1, FFlow0 = -1;
};

QComboBox* TKxCommConfigDlg::addList(QFormLayout* form, const char* name, const QString& label) {
  auto* c = new QComboBox(this);
  c->setObjectName(QLatin1String(name));
  form->addRow(label, c);
  return c;
}

void TKxCommConfigDlg::buildWidgets(const QString& name) {
  setWindowTitle(QStringLiteral("Port Settings - ") + name);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* top = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  top->addLayout(form);

  BitsPerSecond = addList(form, "BitsPerSecond", QStringLiteral("&Bits per second:"));
  for (uint32_t r : KxComm_ConfigDialogRates) BitsPerSecond->addItem(QString::number(r), int(r));
  DataBits = addList(form, "DataBits", QStringLiteral("&Data bits:"));
  // Only 5 to 8 are offered, so a ByteSize of 4 is shown as an extra item "4".
  for (int b = 5; b <= 8; ++b) DataBits->addItem(QString::number(b), b);
  Parity = addList(form, "Parity", QStringLiteral("&Parity:"));
  Parity->addItem(QStringLiteral("None"), NOPARITY);
  Parity->addItem(QStringLiteral("Odd"), ODDPARITY);
  Parity->addItem(QStringLiteral("Even"), EVENPARITY);
  Parity->addItem(QStringLiteral("Mark"), MARKPARITY);
  Parity->addItem(QStringLiteral("Space"), SPACEPARITY);
  StopBits = addList(form, "StopBits", QStringLiteral("&Stop bits:"));
  StopBits->addItem(QStringLiteral("1"), ONESTOPBIT);
  StopBits->addItem(QStringLiteral("1.5"), ONE5STOPBITS);
  StopBits->addItem(QStringLiteral("2"), TWOSTOPBITS);
  FlowControl = addList(form, "FlowControl", QStringLiteral("&Flow control:"));
  FlowControl->addItem(QStringLiteral("Xon / Xoff"), flowXOnXOff);
  FlowControl->addItem(QStringLiteral("Hardware"), flowHardware);
  FlowControl->addItem(QStringLiteral("None"), flowNone);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ButtonOk = new QPushButton(QStringLiteral("OK"), this);
  ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
  ButtonOk->setDefault(true);
  ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  buttons->addWidget(ButtonOk);
  buttons->addWidget(ButtonCancel);
  top->addLayout(buttons);
}

void TKxCommConfigDlg::connectHandlers() {
  connect(ButtonOk, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("ButtonOkClick"), [this](auto&&...) { done(mrOk); }));
  connect(ButtonCancel, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("ButtonCancelClick"), [this](auto&&...) { done(mrCancel); }));
}

void TKxCommConfigDlg::Restore(const TKxDCB& d) {
  FRate0 = selectValue(BitsPerSecond, int(d.BaudRate));
  FData0 = selectValue(DataBits, d.ByteSize);
  FParity0 = selectValue(Parity, d.Parity);
  FStop0 = selectValue(StopBits, d.StopBits);
  // RTS merely enabled does not count as hardware, only the handshake mode or CTS output flow
  // does.
  const bool hardware =
      d.Flag(dcb_fOutxCtsFlow) || d.Flag(dcb_fRtsControl) == RTS_CONTROL_HANDSHAKE;
  const bool xon = d.Flag(dcb_fOutX) || d.Flag(dcb_fInX);
  // Hardware wins when both kinds are set, so a block with CTS flow and XOn/XOff shows Hardware.
  // The DTR/DSR bits are not read, so a block using only DTR/DSR flow shows None.
  FFlow0 = selectValue(FlowControl, hardware ? flowHardware : xon ? flowXOnXOff : flowNone);
}

void TKxCommConfigDlg::Save(TKxDCB& d) const {
  // Only what the user changed is written: a value shown as it was stays exactly as it was.
  if (BitsPerSecond->currentIndex() != FRate0)
    d.BaudRate = uint32_t(BitsPerSecond->currentData().toInt());
  // An unchanged extra item such as "4" keeps ByteSize at 4, while choosing 8 writes 8.
  if (DataBits->currentIndex() != FData0) d.ByteSize = uint8_t(DataBits->currentData().toInt());
  if (Parity->currentIndex() != FParity0) {
    d.Parity = uint8_t(Parity->currentData().toInt());
    // fParity is rewritten only when the parity list changed. Otherwise it keeps whatever the
    // block held.
    d.SetFlag(dcb_fParity, d.Parity != NOPARITY);
  }
  if (StopBits->currentIndex() != FStop0) d.StopBits = uint8_t(StopBits->currentData().toInt());
  // A changed flow choice rewrites all four flags, so switching to Xon / Xoff also clears CTS
  // output flow and sets RTS to disable.
  if (FlowControl->currentIndex() != FFlow0) {
    const int f = FlowControl->currentData().toInt();
    d.SetFlag(dcb_fOutxCtsFlow, f == flowHardware);
    d.SetFlag(dcb_fRtsControl, f == flowHardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE);
    d.SetFlag(dcb_fOutX, f == flowXOnXOff);
    d.SetFlag(dcb_fInX, f == flowXOnXOff);
  }
}

}  // namespace

bool KxComm_CommConfigDialog(const QString& name, QWidget* owner, TKxCommConfig& cc) {
  // The dialog lives on the stack and is destroyed on return. Any result other than mrOk leaves cc
  // untouched.
  TKxCommConfigDlg dlg(name, owner);
  dlg.Restore(cc.dcb);
  if (dlg.exec() != mrOk) return false;
  dlg.Save(cc.dcb);
  return true;
}
