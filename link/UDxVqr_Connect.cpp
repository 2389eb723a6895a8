/*
 * A frameless panel for choosing a COM port, connecting to the instrument, searching every port
 * for it and switching recording. All of this runs through the COM commander data module and a
 * TKxConnectState that holds the phase and signals when the controls must be repainted. The port
 * list is built from the port-name records and COMManager; each entry carries its port number and
 * a flag for the simulation entry. FInside keeps list rebuilds and the panel's own reselections
 * from acting as user changes. The link reports connection and port-list changes through a hook
 * that the panel installs, and the panel removes it only while it is still its own. A timer steps
 * the search one port at a time. The saved port, connect and record wish is applied at start or
 * when the port appears, and is written back unchanged while it is still pending.
 */
#include "UDxVqr_Connect.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "KxAppEnv.h"
#include "KxAppIniFileStorage.h"
#include "KxComponent.h"
#include "KxComponentNames.h"
#include "KxConnectState.h"
#include "KxFormStorage.h"
#include "KxGuard.h"
#include "KxLib.h"
#include "KxLinkBasic.h"
#include "KxPortNames.h"
#include "KxSkins.h"
#include "KxSys_Helper.h"
#include "KxTimerList.h"
#include "Serial.h"
#include "UDmKx_COM_Commander.h"

// Only the first panel created registers itself here; the destructor clears the pointer only while
// it still points to that panel.
TFrmVqr_Connect* FrmVqr_Connect = nullptr;

namespace {
const QString kConnect = QStringLiteral("&Connect");
const QString kDisconnect = QStringLiteral("Dis&connect");
const QString kSearch = QStringLiteral("&Search");
const QString kSearchStop = QStringLiteral("&Search stop");
const QString kSeek = QStringLiteral("&Seek");
const QString kNone = QStringLiteral("<none>");
const QString kSimulation = QStringLiteral("Simulation");

// Timer events.
constexpr int kTimerSearch = 0;
constexpr int kTimerColour = 1;
constexpr int kTimerWaitLastCom = 2;
constexpr int kTimerWaitNoCom = 3;
constexpr int kTimerSimulate = 4;

// Record switch: the button's Tag and its image.
constexpr int kRecordOff = 3;
constexpr int kRecordOn = 5;

// The list entry's data: its port (0 none) and its object (1 for "Simulation").
constexpr int kRolePort = Qt::UserRole;
constexpr int kRoleObject = Qt::UserRole + 1;

// The Tag is a dynamic property named "Tag", read back with property("Tag").
void setTag(QWidget* w, int tag) { w->setProperty("Tag", tag); }

// Both return null while the data module does not exist; the panel's calls check for that before
// use.
TDmKx_COM_Commander* link() { return DmKx_COM_Commander; }
TSerial* serial() { return DmKx_COM_Commander ? DmKx_COM_Commander->Serial() : nullptr; }

// The panel's handler of the link's connection changes, recognisable as its own.
struct ConnectionChangeHook {
  // A named type rather than a lambda, so the destructor can recover it with target<>() and
  // compare Panel with itself.
  TFrmVqr_Connect* Panel;
  void operator()(QObject* Sender, bool Connected, bool bNewPortList) const {
    KxGuard(QStringLiteral("EvConnectionChange"),
            [&] { Panel->EvConnectionChange(Sender, Connected, bNewPortList); });
  }
};

// Fallback record image: a 16x16 circle with a dark outline, red when on and grey when off.
QIcon drawnRecordImage(bool on) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(70, 70, 70), 1));
  p.setBrush(on ? QColor(220, 30, 30) : QColor(190, 190, 190));
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
  return QIcon(pm);
}
}  // namespace

// The basic module's image list is asked first with the index itself (3 or 5); only a missing
// module or a null icon falls back to the drawn circle.
QIcon KxConnect_RecordImage(int index) {
  if (IKxLinkBasic* basic = KxLink_Basic()) {
    const QIcon icon = basic->ImageListIcon(index);
    if (!icon.isNull()) return icon;
  }
  return drawnRecordImage(index == kRecordOn);
}

// The state object is created before createWidgets, whose paintState reads it and connects to its
// Changed signal.
TFrmVqr_Connect::TFrmVqr_Connect(QObject* AOwner) : QWidget(nullptr) {
  setObjectName(QStringLiteral("FrmVqr_Connect"));
  KxComponent_SetOwner(this, AOwner);
  log(QStringLiteral("In Create"));
  FState = new TKxConnectState(this);
  FState->setObjectName(QStringLiteral("ConnectState"));
  FInside = false;
  // A later panel leaves the global pointer as it is.
  if (!FrmVqr_Connect) FrmVqr_Connect = this;
  createWidgets();
  if (TDmKx_COM_Commander* l = link()) {
    // Replaces any earlier handler; FHookedLink records which link to clear when the panel is
    // destroyed.
    l->OnConnectionChange = ConnectionChangeHook{this};
    FHookedLink = l;
  }
  KxGuard(QStringLiteral("FormCreate"), [this] { FormCreate(); });
}

TFrmVqr_Connect::~TFrmVqr_Connect() {
  // Timers are disabled first, so none fires into a panel that is being taken down.
  JvTimerList1->disableAll();
  KxGuard(QStringLiteral("endSearch"), [this] { endSearch(); });
  KxGuard(QStringLiteral("FormDestroy"), [this] { FormDestroy(); });
  // Cleared only while it is still this panel's: a later panel's handler stays.
  if (FHookedLink) {
    const auto* hook = FHookedLink->OnConnectionChange.Get().target<ConnectionChangeHook>();
    if (hook && hook->Panel == this) FHookedLink->OnConnectionChange = nullptr;
  }
  if (FrmVqr_Connect == this) FrmVqr_Connect = nullptr;
}

void TFrmVqr_Connect::createWidgets() {
  setWindowTitle(QStringLiteral("COM connection"));
  setWindowFlag(Qt::FramelessWindowHint);
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  resize(475, 165);

  dxLayoutControl1 = new QWidget(this);
  dxLayoutControl1->setObjectName(KxName_dxLayoutControl1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(dxLayoutControl1);
  // The layout's look and feel lives on the basic data module, found like its INI storage.
  if (auto* lf = qobject_cast<TKxLayoutLookAndFeel*>(
          KxComponent_Find(KxLib_AppOwner(), KxName_dxLayoutSkinLookAndFeel1)))
    KxLayout_SetLookAndFeel(dxLayoutControl1, lf);

  Shape1 = new QFrame(dxLayoutControl1);
  Shape1->setObjectName(QStringLiteral("Shape1"));
  Shape1->setFrameShape(QFrame::VLine);
  Shape1->setFrameShadow(QFrame::Sunken);
  Shape1->setFixedSize(2, 33);

  cxButtonSeek = new QPushButton(kSearch, dxLayoutControl1);
  cxButtonSeek->setObjectName(QStringLiteral("cxButtonSeek"));
  cxButtonSeek->setToolTip(
      QStringLiteral("Automatic search the instrument on all available COM ports. !! The "
                     "instrument must be in SENDING mode for this feature."));
  setTag(cxButtonSeek, 0);

  cxComboBoxCOM = new QComboBox(dxLayoutControl1);
  cxComboBoxCOM->setObjectName(QStringLiteral("cxComboBoxCOM"));
  // The box shows the short port text ("COM 3") under the long entries.
  cxComboBoxCOM->setEditable(true);
  // Editable only so the shown text can differ from the entry's text; read-only and NoInsert stop
  // the user from typing text or adding entries.
  cxComboBoxCOM->lineEdit()->setReadOnly(true);
  cxComboBoxCOM->setInsertPolicy(QComboBox::NoInsert);
  cxComboBoxCOM->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
  cxComboBoxCOM->setMinimumContentsLength(18);
  // A first entry until EnumComPorts fills the list.
  cxComboBoxCOM->addItem(kNone);
  cxComboBoxCOM->setEditText(kNone);
  cxComboBoxCOM->setToolTip(
      QStringLiteral("Selection of the actual COM port where the instrument should be plugged"));

  cxButtonConnect = new QPushButton(kConnect, dxLayoutControl1);
  cxButtonConnect->setObjectName(QStringLiteral("cxButtonConnect"));
  cxButtonConnect->setToolTip(
      QStringLiteral("Connect or disconnect to the plugged instrument at the selected COM port"));

  cxButtonRecordDataCaption = new QLabel(QStringLiteral("Record:"), dxLayoutControl1);
  cxButtonRecordDataCaption->setObjectName(QStringLiteral("dxLayoutControl1Item_RecordData"));
  cxButtonRecordData = new QPushButton(dxLayoutControl1);
  cxButtonRecordData->setObjectName(QStringLiteral("cxButtonRecordData"));
  cxButtonRecordData->setIcon(KxConnect_RecordImage(kRecordOff));
  cxButtonRecordData->setIconSize(QSize(16, 16));
  cxButtonRecordData->setFixedSize(33, 25);
  cxButtonRecordData->setEnabled(false);
  cxButtonRecordData->setToolTip(
      QStringLiteral("Enables or disables data recording to table and chart"));
  setTag(cxButtonRecordData, kRecordOff);

  // The hidden horizontal group: the four controls left to right.
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(Shape1);
  row->addWidget(cxButtonSeek);
  // Only the combo box stretches to take the row's spare width.
  row->addWidget(cxComboBoxCOM, 1);
  row->addWidget(cxButtonConnect);
  row->addWidget(cxButtonRecordDataCaption);
  row->addWidget(cxButtonRecordData);
  auto* client = new QVBoxLayout(dxLayoutControl1);
  client->setContentsMargins(8, 8, 8, 8);
  client->addLayout(row);
  client->addStretch(1);

  // Clicks and choices of the user; the program's own calls of the handlers are none.
  connect(cxButtonSeek, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("cxButtonSeekClick"), [this](bool) {
            // userChoice runs before each handler, so the click counts as the user's and cancels a
            // pending saved wish before the handler acts.
            userChoice();
            cxButtonSeekClick();
          }));
  connect(cxButtonConnect, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("cxButtonConnectClick"), [this](bool) {
            userChoice();
            cxButtonConnectClick();
          }));
  connect(cxButtonRecordData, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("cxButtonRecordDataClick"), [this](bool) {
            userChoice();
            cxButtonRecordDataClick();
          }));
  // Choosing an entry only counts as a user choice; the port follows from currentIndexChanged.
  connect(cxComboBoxCOM, &QComboBox::activated, this,
          KxGuarded(QStringLiteral("cxComboBoxCOMActivated"), [this](int) { userChoice(); }));
  // Passes the box as Sender, so the handler also selects the entry's port; EvConnectionChange is
  // the only caller that passes a null sender.
  connect(cxComboBoxCOM, &QComboBox::currentIndexChanged, this,
          KxGuarded(QStringLiteral("cxComboBoxCOMPropertiesChange"),
                    [this](int) { cxComboBoxCOMPropertiesChange(cxComboBoxCOM); }));

  KxFormStorage1 = new TKxFormStorage(this);
  KxFormStorage1->setObjectName(KxName_KxFormStorage1);
  KxFormStorage1->SetAppStoragePath(QStringLiteral("%FORM_NAME%\\"));
  // Only the list index is stored automatically; the port, connect and record values are written
  // by KxFormStorage1SavePlacement.
  KxFormStorage1->StoredProps = {QStringLiteral("cxComboBoxCOM.ItemIndex")};
  KxFormStorage1->OnRestorePlacement =
      KxGuarded(QStringLiteral("KxFormStorage1RestorePlacement"),
                [this](QObject*) { KxFormStorage1RestorePlacement(); });
  KxFormStorage1->OnSavePlacement = KxGuarded(QStringLiteral("KxFormStorage1SavePlacement"),
                                              [this](QObject*) { KxFormStorage1SavePlacement(); });

  dxSkinController1 = new TKxSkinController(this);
  dxSkinController1->setObjectName(KxName_dxSkinController1);
  dxSkinController1->Kind = TKxLookAndFeelKind::lfFlat;
  dxSkinController1->NativeStyle = false;
  dxSkinController1->SkinName = QString::fromLatin1(KxSkin_UserSkinName);
  dxSkinController1->OnSkinControl = [this](QObject* Sender, QWidget* AControl, bool& UseSkin) {
    KxGuard(QStringLiteral("dxSkinController1SkinControl"),
            [&] { dxSkinController1SkinControl(Sender, AControl, UseSkin); });
  };
  // Both text buttons carry the controller's skin name as a property; the skin-control handler
  // sets it again.
  for (QPushButton* b : {cxButtonSeek, cxButtonConnect})
    b->setProperty("SkinName", dxSkinController1->SkinName);

  JvTimerList1 = new TKxTimerList(this);
  JvTimerList1->setObjectName(QStringLiteral("JvTimerList1"));
  // Intervals in milliseconds: search step 200, colour 1600, each of the two waits 2000,
  // simulation 1000.
  JvTimerList1->Add(kTimerSearch, QStringLiteral("JvTimerList1Events0Timer"), 200, true,
                    [this] { JvTimerList1Events0Timer(); });
  JvTimerList1->Add(kTimerColour, QStringLiteral("JvTimerList1Events1Timer"), 1600, true,
                    [this] { JvTimerList1Events1Timer(); });
  JvTimerList1->Add(kTimerWaitLastCom, QStringLiteral("JvTimerList1Events2Timer"), 2000, false,
                    [this] { JvTimerList1Events2Timer(); });
  JvTimerList1->Add(kTimerWaitNoCom, QStringLiteral("JvTimerList1Events3Timer"), 2000, false,
                    [this] { JvTimerList1Events3Timer(); });
  JvTimerList1->Add(kTimerSimulate, QStringLiteral("JvTimerList1Events4Timer"), 1000, false,
                    [this] { JvTimerList1Events4Timer(); });

  // Painted once with the initial state, then again on every Changed signal.
  paintState();
  connect(FState, &TKxConnectState::Changed, this,
          KxGuarded(QStringLiteral("paintState"), [this] { paintState(); }));
}

void TFrmVqr_Connect::FormCreate() {
  log(QStringLiteral("In FormCreate"));
  log(QStringLiteral("Before KxLib_FormStorage_FormCreate"));
  KxLib_FormStorage_FormCreate(KxLib_AppOwner(), KxFormStorage1);
  log(QStringLiteral("Before Enum Ports"));
  EnumComPorts();
}

void TFrmVqr_Connect::FormDestroy() {
  log(QStringLiteral("in FormDestroy"));
  KxLib_FormStorage_FormDestroy(KxFormStorage1);
}

// ---- helpers ----

void TFrmVqr_Connect::log(const QString& msg) {
  if (KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Add(this, QString(), msg);
}

// Sent straight to the link's status receiver without logging; nothing is shown while the data
// module is missing.
void TFrmVqr_Connect::status(const QString& msg) {
  if (TDmKx_COM_Commander* l = link()) l->DoStatusBarNotify(msg, false);
}

// Without a serial port the text is "COM0".
QString TFrmVqr_Connect::portText() const {
  return QStringLiteral("COM") + QString::number(serial() ? serial()->COMPort() : 0);
}

void TFrmVqr_Connect::setCaptionRed(QPushButton* button, bool red) {
  // The CaptionRed property records the current colour, so the palette is not reset when nothing
  // changed.
  if (button->property("CaptionRed").toBool() == red) return;
  if (red) {
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, Qt::red);
    button->setPalette(pal);
  } else {
    button->setPalette(QPalette());  // the inherited colours again
  }
  button->setProperty("CaptionRed", red);
}

void TFrmVqr_Connect::paintState() {
  // Every control is derived from FState. Connect is disabled while searching. The port box is
  // enabled only when the panel is neither connected nor searching. Search is disabled while
  // connected, and record is enabled only while connected.
  const bool searching = FState->Searching();
  const bool connected = FState->ConnectedLook();
  cxButtonConnect->setText(connected ? kDisconnect : kConnect);
  setCaptionRed(cxButtonConnect, FState->NoInstrument());
  cxButtonConnect->setEnabled(!searching);
  cxComboBoxCOM->setEnabled(!connected && !searching);
  // "Search stop" while searching, "Seek" after a failed search, "Search" otherwise.
  cxButtonSeek->setText(searching ? kSearchStop : FState->SearchFailed() ? kSeek : kSearch);
  setCaptionRed(cxButtonSeek, FState->SearchCaptionRed());
  cxButtonSeek->setEnabled(!connected);
  // Others read the Tags: the search button's is 1 while searching, the record button's is the
  // switch.
  setTag(cxButtonSeek, searching ? 1 : 0);
  const int record = FState->RecordSwitch() ? kRecordOn : kRecordOff;
  // The icon is replaced only when the switch changes; the Tag holds the current image index.
  if (cxButtonRecordData->property("Tag").toInt() != record) {
    cxButtonRecordData->setIcon(KxConnect_RecordImage(record));
    setTag(cxButtonRecordData, record);
  }
  cxButtonRecordData->setEnabled(connected);
  // Enabling the running colour timer does not restart it.
  JvTimerList1->SetEnabled(kTimerColour, connected);
}

// When the entry is already current no signal fires, so the handler is called directly.
void TFrmVqr_Connect::selectEntry(int index) {
  // A change with a sender: the handler selects the entry's port.
  if (cxComboBoxCOM->currentIndex() != index)
    cxComboBoxCOM->setCurrentIndex(index);
  else
    cxComboBoxCOMPropertiesChange(cxComboBoxCOM);
}

// Returns false only when the entry's port could not be made the serial port's; an entry without a
// port, or a missing serial port, passes.
bool TFrmVqr_Connect::takeShownPort(int index) {
  const int port = EntryPort(index);
  TSerial* s = serial();
  if (port <= 0 || !s) return true;  // no entry for a port: the selected port as it is
  // An open port keeps its number, so the entry then passes only if it already is that port.
  if (!s->Active()) s->SetCOMPort(port);
  if (s->COMPort() == port) return true;
  // The serial port refuses a number the manager no longer knows.
  if (TDmKx_COM_Commander* l = link()) l->ReportPortMissing(port);
  return false;
}

int TFrmVqr_Connect::EntryPort(int index) const {
  if (index < 0 || index >= cxComboBoxCOM->count()) return 0;
  return cxComboBoxCOM->itemData(index, kRolePort).toInt();
}

bool TFrmVqr_Connect::IsSimulationEntry(int index) const {
  if (index < 0 || index >= cxComboBoxCOM->count()) return false;
  return cxComboBoxCOM->itemData(index, kRoleObject).toInt() == 1;
}

// ---- the port list ----

QStringList TFrmVqr_Connect::GetRegistryComPorts() {
  return KxPortNames_List(KxPortNames_Records());
}

void TFrmVqr_Connect::EnumComPorts() {
  // The caller's FInside is restored at the end, so a caller that had set it keeps it set.
  const bool inside = FInside;
  FInside = true;  // rebuilding is no user's change
  // Clearing and adding fire currentIndexChanged; with FInside set, the handler returns at once.
  cxComboBoxCOM->clear();
  const QStringList names = GetRegistryComPorts();
  if (!names.isEmpty() && COMManager) {
    const TCOMPortList& ports = COMManager->Ports();
    for (int i = 0; i < ports.Count(); ++i) {
      const int port = ports.Objects(i)->Port;
      const QString text = KxPortNames_Value(names, QStringLiteral("COM") + QString::number(port));
      if (text.isEmpty()) continue;
      cxComboBoxCOM->addItem(text);
      cxComboBoxCOM->setItemData(cxComboBoxCOM->count() - 1, port, kRolePort);
      cxComboBoxCOM->setItemData(cxComboBoxCOM->count() - 1, 0, kRoleObject);
    }
  }
  if (cxComboBoxCOM->count() == 0) {
    cxComboBoxCOM->addItem(kNone);
    cxComboBoxCOM->setItemData(0, 0, kRolePort);
    cxComboBoxCOM->setItemData(0, 0, kRoleObject);
  }
  // "Simulation" is always the last entry; its object value of 1 marks it.
  cxComboBoxCOM->addItem(kSimulation);
  cxComboBoxCOM->setItemData(cxComboBoxCOM->count() - 1, 0, kRolePort);
  cxComboBoxCOM->setItemData(cxComboBoxCOM->count() - 1, 1, kRoleObject);
  cxComboBoxCOM->setCurrentIndex(-1);
  cxComboBoxCOM->setEditText(kNone);
  FInside = inside;
}

// -1 for a port of 0 or less and for a port that has no entry; the first matching entry wins.
int TFrmVqr_Connect::IndexFromPort(int iPort) const {
  if (iPort <= 0) return -1;
  for (int i = 0; i < cxComboBoxCOM->count(); ++i)
    if (EntryPort(i) == iPort) return i;
  return -1;
}

void TFrmVqr_Connect::SelectPort(int Port) {
  // Ports outside 1..99, or unknown to COMManager, are ignored: neither the box nor the serial
  // port changes.
  if (Port < 1 || Port > 99 || !COMManager || !COMManager->PortExists(Port)) return;
  // Setting the index again would put the entry's whole text back into the box.
  const int index = IndexFromPort(Port);
  if (cxComboBoxCOM->currentIndex() != index) cxComboBoxCOM->setCurrentIndex(index);
  if (TSerial* s = serial()) s->SetCOMPort(Port);
}

void TFrmVqr_Connect::cxComboBoxCOMPropertiesChange(QObject* Sender) {
  // Guards against re-entry: SelectPort below can change the index again.
  if (FInside) return;
  FInside = true;
  // Clears FInside on every return path, including when an exception leaves the function.
  struct Leave {
    bool& f;
    ~Leave() { f = false; }
  } leave{FInside};
  const int index = cxComboBoxCOM->currentIndex();
  // The simulation entry keeps its text, and the simulation timer keeps its state.
  if (IsSimulationEntry(index)) return;
  // Any other entry stops the simulation ticks.
  JvTimerList1->SetEnabled(kTimerSimulate, false);
  if (index < 0) {
    cxComboBoxCOM->setEditText(kNone);
    return;
  }
  const int port = EntryPort(index);
  // Only a change with a sender moves the serial port; a null sender only refreshes the shown
  // text.
  if (Sender && port > 0) SelectPort(port);
  // An entry without a port ("<none>") shows its whole text.
  cxComboBoxCOM->setEditText(port > 0 ? cxComboBoxCOM->itemText(index).left(5)
                                      : cxComboBoxCOM->itemText(index));
}

// ---- the link's connection changes ----

void TFrmVqr_Connect::EvConnectionChange(QObject* Sender, bool Connected, bool bNewPortList) {
  Q_UNUSED(Sender);
  if (bNewPortList) {
    // The port the search is at, so it goes on from there in the new list.
    const int searchPort = EntryPort(FState->ComFound());
    // The rebuild and the reselection run with FInside set, so neither selects a port; the call
    // with a null sender afterwards only refreshes the text.
    FInside = true;
    EnumComPorts();
    // Selects the serial port's current number in the new list, or no entry when that port has
    // none.
    cxComboBoxCOM->setCurrentIndex(IndexFromPort(serial() ? serial()->COMPort() : 0));
    FInside = false;
    cxComboBoxCOMPropertiesChange(nullptr);
    if (FState->Searching() && FState->ComFound() >= 0) {
      // The entry of that port, or the last one before where it stood.
      int at = -1;
      for (int i = 0; i < cxComboBoxCOM->count(); ++i) {
        const int p = EntryPort(i);
        // at ends as the last entry whose port is at most searchPort, e.g. a search at COM5 with
        // COM5 gone and COM3 and COM7 left resumes from COM3's entry.
        if (p > 0 && p <= searchPort) at = i;
      }
      FState->SearchListRebuilt(at);
    }
  }
  FState->PortChanged(Connected);
  // A port that opened is what the settings will keep.
  if (Connected) FSavedWish.Pending = false;
  // The settings' port has appeared: while the program starts it is taken as the settings say;
  // later it is selected, so that the arrival asks whether to connect to it.
  const int saved = FSavedWish.Port;
  // Applies only on a new list, with a pending wish, while disconnected rather than searching, and
  // only once the saved port exists and has an entry.
  if (bNewPortList && FSavedWish.Pending && saved > 0 && !Connected &&
      FState->Phase() == TKxConnectPhase::cpDisconnected && COMManager &&
      COMManager->PortExists(saved) && IndexFromPort(saved) >= 0) {
    if (JvTimerList1->Enabled(kTimerWaitLastCom)) {
      restoreSaved();
    } else {
      SelectPort(saved);
    }
  }
}

// ---- connect, record, search ----

void TFrmVqr_Connect::cxButtonConnectClick() {
  TDmKx_COM_Commander* l = link();
  if (!l) return;
  const int index = cxComboBoxCOM->currentIndex();
  // Index -1 is never the simulation, so it goes through takeShownPort as a real port.
  const bool sim = index >= 0 && IsSimulationEntry(index);
  QString cap;
  // FState decides from its phase whether the click connects or disconnects; any other action does
  // nothing.
  const TKxConnectAction action = FState->ConnectClick();
  if (action == TKxConnectAction::caConnect) {
    if (!sim) {
      // The shown entry's port must become the serial port before opening; an empty cap after
      // DoConnect ends the click before the state is touched.
      if (!takeShownPort(index)) return;
      l->DoConnect(true, cap);
      if (cap.isEmpty()) return;
    }
    FState->ConnectBegin(sim);
    status(sim ? QStringLiteral("COM simulation checking ...")
               : portText() + QStringLiteral(" checking ..."));
    if (!sim) {
      const QPointer<TFrmVqr_Connect> self(this);
      // -1 means no instrument answered; any other value counts as found.
      const int found = l->CheckDeviceAvailable();
      // The check runs the event loop: the panel may be gone, or a disconnect, a search or the
      // port's removal may have overtaken this click.
      if (!self) return;
      const TKxCheckOutcome outcome = FState->ConnectCheckEnd(found != -1);
      if (outcome == TKxCheckOutcome::coIgnore) return;
      if (outcome == TKxCheckOutcome::coNoInstrument) {
        // A port that did not open keeps its reason in the status bar.
        const QString failure = l->Serial()->Active() ? QString() : l->OpenFailureText();
        status(!failure.isEmpty() ? failure
                                  : portText() + QStringLiteral(" opened, instrument not available "
                                                                "(not connected to this port or "
                                                                "not in SENDING mode)"));
        JvTimerList1->SetEnabled(kTimerSimulate, false);
        return;
      }
      l->DoConnect(true, cap);
    } else {
      // The simulation skips the device check and counts as found.
      FState->ConnectCheckEnd(true);
    }
    status(sim ? QStringLiteral("COM simulation  found, instrument available and connected")
               : portText() + QStringLiteral(" found, instrument available and connected"));
    if (sim) JvTimerList1->SetEnabled(kTimerSimulate, true);
  } else if (action == TKxConnectAction::caDisconnect) {
    // The simulation never opened the port, so only a real connection is closed; recording stops
    // in both cases.
    if (!FState->Simulation()) l->DoConnect(false, cap);
    FState->Disconnect();
    l->SetIsRecording(false);
    JvTimerList1->SetEnabled(kTimerSimulate, false);
  }
}

void TFrmVqr_Connect::cxButtonRecordDataClick() {
  TDmKx_COM_Commander* l = link();
  if (!l) return;
  // True turns the link's recording on, false turns it off.
  if (FState->RecordClick()) {
    l->SetIsRecording(true);
    status(portText() + QStringLiteral(" started recording to data table ..."));
  } else {
    l->SetIsRecording(false);
    status(portText() + QStringLiteral(" stop recording"));
  }
}

void TFrmVqr_Connect::cxButtonSeekClick() {
  TDmKx_COM_Commander* l = link();
  if (!l) return;
  // Both actions first stop recording and close the port, so a search never starts on an open
  // port.
  const TKxSearchAction action = FState->SearchClick();
  l->SetIsRecording(false);
  QString cap;
  l->DoConnect(false, cap);
  if (action == TKxSearchAction::saStart) {
    // From here the search proceeds in the steps of JvTimerList1Events0Timer.
    JvTimerList1->SetEnabled(kTimerSearch, true);
  } else {
    JvTimerList1->SetEnabled(kTimerSearch, false);
    status(QStringLiteral("COM port search aborted"));
  }
}

void TFrmVqr_Connect::JvTimerList1Events0Timer() {
  // Each step disables its own timer and enables it again only when another step is needed, since
  // the event loop may run inside the step.
  JvTimerList1->SetEnabled(kTimerSearch, false);
  JvTimerList1->SetEnabled(kTimerSimulate, false);
  TDmKx_COM_Commander* l = link();
  // A tick left over after the search stopped does nothing.
  if (!l || FState->Phase() != TKxConnectPhase::cpSearching) return;
  TSerial* s = l->Serial();
  QString cap;
  if (KxApp_CloseGranted()) {
    // The program is on its way out: no further port is tried.
    endSearch();
    return;
  }
  // A closed port means the next entry is tried; an open one is either reconnected and marked
  // opened or, once DevFound, checked for the instrument.
  if (!s->Active()) {
    // The next entry that stands for a port; "<none>" and "Simulation" are no ports to try.
    int next = FState->ComFound() + 1;
    while (next < cxComboBoxCOM->count() && EntryPort(next) <= 0) ++next;
    // E.g. from ComFound 1 in the list COM3, COM4, Simulation, next is 2, whose port is 0, so next
    // reaches 3, which equals count, and the search fails.
    if (next < cxComboBoxCOM->count()) {
      FState->SearchAt(next);
      selectEntry(next);
      // A port gone since the list was built is skipped, never swapped for the one before.
      if (takeShownPort(next)) {
        l->DoConnect(true, cap);
        status(portText() + QStringLiteral(" searching ..."));
      }
      // Re-enabled whether or not the port was taken, so a skipped port leads on to the next one.
      JvTimerList1->SetEnabled(kTimerSearch, true);
    } else {
      // Past the last entry, the search ends without a port.
      FState->SearchNotFound();
      status(QStringLiteral("COM port search failed, no sending instrument found on any port"));
    }
  } else if (!FState->DevFound()) {
    selectEntry(FState->ComFound());
    l->DoConnect(true, cap);
    status(portText() + QStringLiteral(" found ..."));
    FState->SearchOpened();
    JvTimerList1->SetEnabled(kTimerSearch, true);
  } else {
    status(portText() + QStringLiteral(" checking ..."));
    FState->SearchCheckBegin();
    const QPointer<TFrmVqr_Connect> self(this);
    // As in the connect click, the panel may be gone once the check returns.
    const int found = l->CheckDeviceAvailable();
    if (!self) return;
    // A close granted during the check ends the search as a stop would.
    if (KxApp_CloseGranted()) FState->CloseGranted();
    switch (FState->SearchCheckEnd(found != -1)) {
      case TKxCheckOutcome::coFound:
        // Found even when the search was stopped meanwhile: the port is opened and kept.
        l->DoConnect(true, cap);
        status(portText() + QStringLiteral(" found, instrument available and connected"));
        break;
      // Closing the port makes the next tick try the entry after this one.
      case TKxCheckOutcome::coNextPort:
        l->DoConnect(false, cap);
        l->SetIsRecording(false);
        JvTimerList1->SetEnabled(kTimerSearch, true);
        break;
      // Closes without another step, because the search has ended.
      case TKxCheckOutcome::coClose:
        l->DoConnect(false, cap);
        l->SetIsRecording(false);
        break;
      case TKxCheckOutcome::coIgnore:
      case TKxCheckOutcome::coNoInstrument:
        break;
    }
  }
}

// Closes an open port only when FState->CloseGranted() returns true; the destructor and a granted
// close during a search call it.
void TFrmVqr_Connect::endSearch() {
  if (!FState->CloseGranted()) return;
  TDmKx_COM_Commander* l = link();
  if (l && l->Serial()->Active()) {
    QString cap;
    l->DoConnect(false, cap);
  }
}

// ---- the other timers ----

void TFrmVqr_Connect::JvTimerList1Events1Timer() {
  // Each tick passes the link's connection to the state, whose change then repaints through
  // Changed.
  TDmKx_COM_Commander* l = link();
  FState->ColourTick(l && l->IsConnected());
}

namespace {
// True only when the basic module's About window exists and is visible.
bool aboutVisible() {
  IKxLinkBasic* basic = KxLink_Basic();
  QWidget* about = basic ? basic->AboutForm() : nullptr;
  return about && about->isVisible();
}
}  // namespace

// Keeps running while the About window is shown and stops at the first tick after it closes;
// EvConnectionChange reads this timer's running to tell the start phase.
void TFrmVqr_Connect::JvTimerList1Events2Timer() {
  JvTimerList1->SetEnabled(kTimerWaitLastCom, aboutVisible());
}

// The same for the wait that starts when no port was known at all.
void TFrmVqr_Connect::JvTimerList1Events3Timer() {
  JvTimerList1->SetEnabled(kTimerWaitNoCom, aboutVisible());
}

// Stopped during DoSimulateTick and started again afterwards, so the next tick counts from the end
// of this one.
void TFrmVqr_Connect::JvTimerList1Events4Timer() {
  JvTimerList1->SetEnabled(kTimerSimulate, false);
  if (TDmKx_COM_Commander* l = link()) l->DoSimulateTick();
  JvTimerList1->SetEnabled(kTimerSimulate, true);
}

void TFrmVqr_Connect::dxSkinController1SkinControl(QObject* Sender, QWidget* AControl,
                                                   bool& UseSkin) {
  Q_UNUSED(UseSkin);
  // Only a call with neither sender nor control refreshes the buttons' skin name; calls for single
  // controls change nothing and leave UseSkin as it is.
  if (Sender || AControl) return;
  for (QPushButton* b : {cxButtonSeek, cxButtonConnect})
    b->setProperty("SkinName", dxSkinController1->SkinName);
}

// ---- settings ----

void TFrmVqr_Connect::KxFormStorage1RestorePlacement() {
  log(QStringLiteral("In RestorePlacement"));
  const QString itemIndexKey = QStringLiteral("cxComboBoxCOM_ItemIndex");
  // Starts from an empty wish, so values from an earlier restore do not remain.
  FSavedWish = TKxSavedWish{};
  FSavedWish.Port = KxFormStorage1->ReadInteger(QStringLiteral("SerialCom"), 0);
  FSavedWish.Conn = KxFormStorage1->ReadBoolean(QStringLiteral("SerialConn"), false);
  FSavedWish.Recv = KxFormStorage1->ReadBoolean(QStringLiteral("SerialRecv"), false);
  // The stored list index is kept only when present, so saving can write it back unchanged.
  if (KxFormStorage1->ValueStored(itemIndexKey))
    FSavedWish.ItemIndex = KxFormStorage1->ReadString(itemIndexKey);
  iLastCom = FSavedWish.Port;
  // With no saved port, the first port that COMManager lists is taken.
  if (iLastCom <= 0 && COMManager && COMManager->Ports().Count() > 0)
    iLastCom = COMManager->Ports().Objects(0)->Port;
  // With no port at all, the wish stays pending and the no-port wait runs.
  if (iLastCom <= 0) {
    log(QStringLiteral("Probably no COM ports at all available"));
    JvTimerList1->SetEnabled(kTimerWaitNoCom, true);
    FSavedWish.Pending = true;
    return;
  }
  // A port unknown to the manager stays pending until EvConnectionChange finds it in a new list.
  if (!COMManager || !COMManager->PortExists(iLastCom)) {
    log(QStringLiteral("Last COM port ") + QString::number(iLastCom) +
        QStringLiteral(" doesnt exist"));
    JvTimerList1->SetEnabled(kTimerWaitLastCom, true);
    FSavedWish.Pending = true;
    return;
  }
  FSavedWish.Port = iLastCom;
  restoreSaved();
}

void TFrmVqr_Connect::restoreSaved() {
  const int port = FSavedWish.Port;
  // Cleared before the connect click, so a connection change during the check does not apply the
  // wish a second time.
  FSavedWish.Pending = false;
  if (TSerial* s = serial()) s->SetCOMPort(port);
  SelectPort(port);
  const QPointer<TFrmVqr_Connect> self(this);
  // The count of user choices before connecting; a different count afterwards means the user acted
  // during the check.
  const int choices = FUserChoices;
  if (FSavedWish.Conn) cxButtonConnectClick();
  // The check ran the event loop: the panel may be gone, or the user may have taken over.
  if (!self || FUserChoices != choices) return;
  FState->RecordOff();
  if (FSavedWish.Conn && !(serial() && serial()->Active())) {
    // Not opened (another program has it, or the user may not): the connect click has said why,
    // as for the user's click; nothing records, and the settings keep what they asked for.
    FSavedWish.Pending = true;
  } else if (FSavedWish.Recv) {
    // Recording starts only after a connect that opened the port, or when no connect was asked
    // for.
    cxButtonRecordDataClick();
  }
  log(QStringLiteral("Last COM port ") + QString::number(port) + QStringLiteral(" selected"));
}

void TFrmVqr_Connect::userChoice() {
  ++FUserChoices;
  FSavedWish.Pending = false;
}

void TFrmVqr_Connect::KxFormStorage1SavePlacement() {
  log(QStringLiteral("In FormPlacement"));
  // A wish that was never applied is written back as it was read, so an absent port is asked for
  // again at the next start.
  if (FSavedWish.Pending) {
    KxFormStorage1->WriteInteger(QStringLiteral("SerialCom"), FSavedWish.Port);
    KxFormStorage1->WriteBoolean(QStringLiteral("SerialConn"), FSavedWish.Conn);
    KxFormStorage1->WriteBoolean(QStringLiteral("SerialRecv"), FSavedWish.Recv);
    // The storage has just written the list's index of now.
    if (!FSavedWish.ItemIndex.isEmpty())
      KxFormStorage1->WriteString(QStringLiteral("cxComboBoxCOM_ItemIndex"), FSavedWish.ItemIndex);
    return;
  }
  TSerial* s = serial();
  TDmKx_COM_Commander* l = link();
  // Otherwise the live state is saved: the current port, whether it is open, and whether the link
  // is recording.
  KxFormStorage1->WriteInteger(QStringLiteral("SerialCom"), s ? s->COMPort() : 0);
  KxFormStorage1->WriteBoolean(QStringLiteral("SerialConn"), s && s->Active());
  KxFormStorage1->WriteBoolean(QStringLiteral("SerialRecv"), l && l->IsRecording());
}
