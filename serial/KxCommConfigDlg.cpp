/*
 * Builds a modal port-settings dialog from the DCB inside a TKxCommConfig and writes back only the
 * settings the user changed. Each setting is a combo box whose item data holds the DCB value.
 * selectValue shows the current value and adds it to the list when it is missing. The index it
 * returns is kept, so after OK a field is written only if its index moved. Flow control is read
 * from the DCB flags, with hardware taking precedence over Xon/Xoff. Cancel leaves cc untouched
 * and returns false.
 */
#include "KxCommConfigDlg.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "KxDialogs.h"

using namespace KxWin;

// The offered rates, in ascending order. A DCB rate outside this list is inserted in order by
// selectValue, so it is still shown.
const uint32_t KxComm_ConfigDialogRates[19] = {110,   300,   600,    1200,   2400,   4800,  9600,
                                               14400, 19200, 28800,  38400,  56000,  57600, 115200,
                                               128000, 230400, 256000, 460800, 921600};

namespace {

// Item data of the flow list. These values exist only inside the dialog and are mapped to and from
// the DCB flags.
enum TFlow { flowXOnXOff, flowHardware, flowNone };

// The combo box is parented to the dialog, which deletes it. The object name makes it findable by
// name.
QComboBox* addList(QDialog* dlg, QFormLayout* form, const char* name, const QString& label) {
  auto* c = new QComboBox(dlg);
  c->setObjectName(QLatin1String(name));
  form->addRow(label, c);
  return c;
}

// Selects the item of that value, adding one in value order when the list lacks it; returns the
// index selected.
int selectValue(QComboBox* c, int value) {
  // at starts past the end and becomes the index of the first larger value, so an inserted item
  // keeps an ascending list in order. Example: items 110, 300, 600 and value 450 give at = 2, and
  // "450" lands before 600.
  int at = c->count();
  for (int i = 0; i < c->count(); ++i) {
    const int v = c->itemData(i).toInt();
    if (v == value) {
      c->setCurrentIndex(i);
      return i;
    }
    // Only the first larger item is recorded, because the test requires at to still be at its
    // start value.
    if (v > value && at == c->count()) at = i;
  }
  c->insertItem(at, QString::number(value), value);
  c->setCurrentIndex(at);
  return at;
}

}  // namespace

bool KxComm_CommConfigDialog(const QString& name, QWidget* owner, TKxCommConfig& cc) {
  QDialog dlg(owner);
  dlg.setObjectName(QStringLiteral("KxCommConfigDlg"));
  dlg.setWindowTitle(QStringLiteral("Port Settings - ") + name);
  dlg.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* top = new QVBoxLayout(&dlg);
  auto* form = new QFormLayout;
  top->addLayout(form);

  TKxDCB& d = cc.dcb;
  QComboBox* rate = addList(&dlg, form, "BitsPerSecond", QStringLiteral("&Bits per second:"));
  for (uint32_t r : KxComm_ConfigDialogRates) rate->addItem(QString::number(r), int(r));
  QComboBox* data = addList(&dlg, form, "DataBits", QStringLiteral("&Data bits:"));
  for (int b = 5; b <= 8; ++b) data->addItem(QString::number(b), b);
  QComboBox* parity = addList(&dlg, form, "Parity", QStringLiteral("&Parity:"));
  parity->addItem(QStringLiteral("None"), NOPARITY);
  parity->addItem(QStringLiteral("Odd"), ODDPARITY);
  parity->addItem(QStringLiteral("Even"), EVENPARITY);
  parity->addItem(QStringLiteral("Mark"), MARKPARITY);
  parity->addItem(QStringLiteral("Space"), SPACEPARITY);
  QComboBox* stop = addList(&dlg, form, "StopBits", QStringLiteral("&Stop bits:"));
  stop->addItem(QStringLiteral("1"), ONESTOPBIT);
  stop->addItem(QStringLiteral("1.5"), ONE5STOPBITS);
  stop->addItem(QStringLiteral("2"), TWOSTOPBITS);
  QComboBox* flow = addList(&dlg, form, "FlowControl", QStringLiteral("&Flow control:"));
  flow->addItem(QStringLiteral("Xon / Xoff"), flowXOnXOff);
  flow->addItem(QStringLiteral("Hardware"), flowHardware);
  flow->addItem(QStringLiteral("None"), flowNone);

  // These starting indices are compared after exec to tell which fields the user touched.
  const int rate0 = selectValue(rate, int(d.BaudRate));
  const int data0 = selectValue(data, d.ByteSize);
  const int parity0 = selectValue(parity, d.Parity);
  const int stop0 = selectValue(stop, d.StopBits);
  // CTS output flow or RTS handshaking counts as hardware flow. When Xon/Xoff flags are also set,
  // the list shows Hardware.
  const bool hardware =
      d.Flag(dcb_fOutxCtsFlow) || d.Flag(dcb_fRtsControl) == RTS_CONTROL_HANDSHAKE;
  const bool xon = d.Flag(dcb_fOutX) || d.Flag(dcb_fInX);
  const int flow0 = selectValue(flow, hardware ? flowHardware : xon ? flowXOnXOff : flowNone);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), &dlg);
  ok->setObjectName(QStringLiteral("ButtonOk"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dlg);
  cancel->setObjectName(QStringLiteral("ButtonCancel"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  top->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, &dlg, [&dlg] { dlg.done(mrOk); });
  QObject::connect(cancel, &QPushButton::clicked, &dlg, [&dlg] { dlg.done(mrCancel); });

  // Any ending other than mrOk, such as closing the window, returns false before anything is
  // written.
  if (dlg.exec() != mrOk) return false;
  // Only what the user changed is written: a value shown as it was stays exactly as it was.
  if (rate->currentIndex() != rate0) d.BaudRate = uint32_t(rate->currentData().toInt());
  if (data->currentIndex() != data0) d.ByteSize = uint8_t(data->currentData().toInt());
  if (parity->currentIndex() != parity0) {
    d.Parity = uint8_t(parity->currentData().toInt());
    // The parity check flag follows the choice: set for every parity except None.
    d.SetFlag(dcb_fParity, d.Parity != NOPARITY);
  }
  if (stop->currentIndex() != stop0) d.StopBits = uint8_t(stop->currentData().toInt());
  // A changed flow choice rewrites all four flags so nothing of the former mode remains. For
  // example, Xon/Xoff clears CTS flow and disables RTS control. DTR/DSR flags are left as they
  // were.
  if (flow->currentIndex() != flow0) {
    const int f = flow->currentData().toInt();
    d.SetFlag(dcb_fOutxCtsFlow, f == flowHardware);
    d.SetFlag(dcb_fRtsControl, f == flowHardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE);
    d.SetFlag(dcb_fOutX, f == flowXOnXOff);
    d.SetFlag(dcb_fInX, f == flowXOnXOff);
  }
  return true;
}
