/*
 * Shows a small modal window where the user picks one serial port from the port manager's list,
 * with the result kept in FCurPort. The constructor builds the widgets, wires the buttons and the
 * list, and fills the list once. Each program-made show centres the window and selects FCurPort,
 * or shows the single item "keine" when the manager gave no port. User choices update FCurPort
 * through ComboBox1Change.
 */
#include "FormSerSel.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "KxDialogs.h"
#include "KxFormControls.h"
#include "KxGuard.h"
#include "Serial.h"

TFormSerSel::TFormSerSel(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("FormSerSel"));
  buildWidgets();
  connectHandlers();
  FormCreate();
}

void TFormSerSel::buildWidgets() {
  setWindowTitle(QStringLiteral("Serielle Schnittstelle"));
  KxForm_SetFont(this, QStringLiteral("MS Sans Serif"), -11);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Label1 = new QLabel(QStringLiteral("&Schnittstelle"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  ComboBox1 = new QComboBox(Panel1);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  Label1->setBuddy(ComboBox1);
  auto* panel = new QVBoxLayout(Panel1);
  panel->setContentsMargins(6, 4, 6, 4);
  panel->setSpacing(2);
  panel->addWidget(Label1);
  panel->addWidget(ComboBox1);

  ButtonOk = new QPushButton(QStringLiteral("&Ok"), this);
  ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
  // Enter presses OK.
  ButtonOk->setDefault(true);
  ButtonCancel = new QPushButton(QStringLiteral("&Abbruch"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  ButtonCancel->setAutoDefault(false);
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(4);
  buttons->addWidget(ButtonOk);
  buttons->addWidget(ButtonCancel);

  auto* top = new QHBoxLayout(this);
  top->setContentsMargins(4, 4, 4, 4);
  top->addWidget(Panel1, 1);
  top->addLayout(buttons);
  setFixedSize(QSize(185, 72).expandedTo(minimumSizeHint()));
}

void TFormSerSel::connectHandlers() {
  connect(ButtonOk, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("ButtonOkClick"), [this](auto&&...) { done(mrOk); }));
  connect(ButtonCancel, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("ButtonCancelClick"), [this](auto&&...) { done(mrCancel); }));
  // Only the user's choices, not the selections made in code.
  connect(ComboBox1, &QComboBox::activated, this,
          KxGuarded(QStringLiteral("ComboBox1Change"), [this](auto&&...) { ComboBox1Change(); }));
}

bool TFormSerSel::PortSelected() const { return ComboBox1->currentIndex() >= 0; }

void TFormSerSel::FormCreate() {
  ComboBox1->clear();
  // Without a port manager the list stays empty, and FormShow then shows "keine".
  if (!COMManager) return;
  const TCOMPortList& ports = COMManager->Ports();
  for (int i = 0; i < ports.Count(); ++i)
    ComboBox1->addItem(ports.Strings(i), ports.Objects(i)->Port);
}

void TFormSerSel::FormShow() {
  KxForm_SetPosition(this, poScreenCenter, 0, 0);
  if (ComboBox1->count() == 0) {
    // The data 0 matches an FCurPort of 0, which stands for no port.
    ComboBox1->addItem(QStringLiteral("keine"), 0);
    ComboBox1->setCurrentIndex(0);
    FCurPort = 0;
    FPortsAvail = false;
    return;
  }
  // With no port preselected, port 1 is proposed. If port 1 is not listed, nothing is selected and
  // PortSelected returns false.
  if (FCurPort == 0) FCurPort = 1;
  ComboBox1->setCurrentIndex(ComboBox1->findData(FCurPort));  // nothing when it is not listed
  FPortsAvail = true;
}

void TFormSerSel::ComboBox1Change() {
  // The port kept with the item: the manager's list may have changed while the window is open.
  if (FPortsAvail && ComboBox1->currentIndex() >= 0) FCurPort = ComboBox1->currentData().toInt();
}

void TFormSerSel::showEvent(QShowEvent* event) {
  // Only shows made by the program centre and reload the window. A window-system show, such as a
  // restore, keeps the user's selection.
  if (!event->spontaneous()) KxGuard(QStringLiteral("FormShow"), [this] { FormShow(); });
  QDialog::showEvent(event);
}
