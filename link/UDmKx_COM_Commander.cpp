// The module's life: its components and their settings, the single-instance guard, creation
// and destruction. The other concerns live in UDmKx_COM_Commander_<concern>.cpp.
#include "UDmKx_COM_Commander.h"

#include <QTimer>

#include "KxDialogs.h"
#include "KxGuard.h"
#include "KxTimerList.h"
#include "SerAddons.h"
#include "Serial.h"
#include "SerialStdDlg.h"

TDmKx_COM_Commander* DmKx_COM_Commander = nullptr;

namespace {
// Set while an instance exists. Only the instance that set it binds the basic module's file
// events and the port manager's OnPortAdded, and only it unbinds them: a second instance
// neither takes them over nor leaves the first one deaf when it goes.
bool gModuleLoaded = false;

// The serial port as the receive path reads it.
class TKxSerialRxPort : public TKxRxPort {
 public:
  explicit TKxSerialRxPort(TSerial* serial) : FSerial(serial) {}
  int BufRec() override { return FSerial->BufRec(); }
  quint32 ReceiveData(void* Buf, quint32 BufSize) override {
    return FSerial->ReceiveData(Buf, BufSize);
  }

 private:
  TSerial* FSerial;
};
}  // namespace

TDmKx_COM_Commander::TDmKx_COM_Commander(QObject* AOwner)
    : QObject(AOwner),
      FOmniEventMonitor1(new TKxTaskMonitor(this)),
      FTimerStatusBar(new QTimer(this)) {
  setObjectName(QStringLiteral("DmKx_COM_Commander"));

  // ---- the layout: the components with their settings ----
  FSerial = new TSerial(this);
  FSerial->setObjectName(QStringLiteral("Serial"));
  FSerial->SetCOMPort(1);
  FSerial->SetFrequency(9216000);
  FSerial->SetBaudrate(9600);
  FSerial->SetDataBits(TDataBits::db_8);
  FSerial->SetParityBit(TParityBit::none);
  FSerial->SetStopBits(TStopBits::sb_1);
  FSerial->SetBufSizeTrm(16384);
  FSerial->SetBufSizeRec(16384);
  FSerial->SetHandshakeRtsCts(false);
  FSerial->SetHandshakeDtrDsr(false);
  FSerial->SetHandshakeXOnXOff(false);
  FSerial->SetRTSActive(false);
  FSerial->SetDTRActive(false);
  FSerial->SetXOffLimit(8192);
  FSerial->SetXOnLimit(512);
  FSerial->SetXOnChar(0x11);
  FSerial->SetXOffChar(0x13);
  FSerial->SetErrorChar('?');
  FSerial->SetEofChar(0x1A);
  FSerial->SetEventChar(0x0A);
  FSerial->SetDataSize(0);
  FSerial->SetContinueOnXOff(false);
  FSerial->SetUseErrorChar(false);
  FSerial->SetEliminateNullChar(false);
  FSerial->SetAbortOnError(false);
  FSerial->SetRecTimeOut(0);
  FSerial->SetTrmTimeOut(1000);
  FSerial->SetSyncEventHandling(false);
  FSerial->SetEnableEvents(true);
  FSerial->SetSyncWait(true);
  FSerial->SetThreadPriority(TThreadPriority::tpNormal);
  FSerialRx = std::make_unique<TKxSerialRxPort>(FSerial);
  SetRxPort(FSerialRx.get());
  FSerial->OnRxChar = [this](QObject* Sender) { SerialRxChar(Sender); };
  FSerial->OnCOMRemoved = KxGuarded(QStringLiteral("SerialCOMRemoved"),
                                    [this](QObject* Sender) { SerialCOMRemoved(Sender); });

  FSerStdDlg = new TSerStdDlg(this);
  FSerStdDlg->setObjectName(QStringLiteral("SerStdDlg"));
  FSerStdDlg->SetSerial(FSerial);
  FSerExtDlg = new TSerExtDlg(this);
  FSerExtDlg->setObjectName(QStringLiteral("SerExtDlg"));
  FSerExtDlg->SetSerial(FSerial);
  FSerExtDlg->PositionDlg = poOwnerFormCenter;
  FSerExtDlg->HasParamSettings = false;
  FSerExtDlg->HasHandshakeSettings = false;
  FSerExtDlg->HasBufferSettings = false;
  FSerSel = new TSerSel(this);
  FSerSel->setObjectName(QStringLiteral("SerSel"));
  FSerSel->SetSerial(FSerial);

  // The timer list's one event: not cycled, disabled, 1000 ms.
  FJvTimerList1 = new TKxTimerList(this);
  FJvTimerList1->setObjectName(QStringLiteral("JvTimerList1"));
  FJvTimerList1->Add(0, QStringLiteral("JvTimerList1Events0Timer"), 1000, false,
                     [this] { JvTimerList1Events0Timer(this); });

  FKdMemTable = new TKdMemTable(this);
  FKdMemTable->setObjectName(QStringLiteral("KdMemTable"));
  SetUpTable();

  // ---- the single-instance guard ----
  if (gModuleLoaded) {
    if (IKxLinkBasic* basic = KxLink_Basic()) basic->HideSplash();
    KxDialogs().MessageDlg(QStringLiteral("DmKxBasic: Module already loaded"), TMsgDlgType::mtError,
                           mbOK);
  } else {
    gModuleLoaded = true;
    FOwnsInstanceFlag = true;
    DmKx_COM_Commander = this;
  }

  // ---- state ----
  FTimerStatusBar->setInterval(100);
  FTimerStatusBar->setSingleShot(true);
  connect(FTimerStatusBar, &QTimer::timeout, this,
          KxGuarded(QStringLiteral("TimerStatusBarTimer"),
                    [this](auto&&...) { TimerStatusBarTimer(); }));
  if (COMManager && FOwnsInstanceFlag) {
    COMManager->OnPortAdded =
        KxGuarded(QStringLiteral("EvPortAdded"), [this](QObject* Sender) { EvPortAdded(Sender); });
    COMManager->OnPortsChanged = KxGuarded(QStringLiteral("EvPortsChanged"),
                                           [this](QObject* Sender) { EvPortsChanged(Sender); });
  }

  DataModuleCreate();
}

TDmKx_COM_Commander::~TDmKx_COM_Commander() {
  DataModuleDestroy();
  if (FOwnsInstanceFlag && COMManager) {
    COMManager->OnPortAdded = nullptr;
    COMManager->OnPortsChanged = nullptr;
  }
  FTimerStatusBar->stop();
  FJvTimerList1->disableAll();
  // The table goes with the module's children: nothing of it may call back into a module being
  // destroyed.
  FKdMemTable->AfterOpen = nullptr;
  FKdMemTable->BeforeClose = nullptr;
  FKdMemTable->AfterPost = nullptr;
  FKdMemTable->AfterDelete = nullptr;
  FKdMemTable->OnCalcFields = nullptr;
  FSerial->OnRxChar = nullptr;
  FSerial->OnCOMRemoved = nullptr;
  SetRxPort(nullptr);
  if (FOwnsInstanceFlag) {
    gModuleLoaded = false;
    if (DmKx_COM_Commander == this) DmKx_COM_Commander = nullptr;
  }
}

void TDmKx_COM_Commander::DataModuleCreate() {
  if (COMManager) COMManager->CheckPorts(99);
  // Taken once the list covers COM1 to COM99: a port above 16 that goes away must be found in it.
  FPortsLast = ManagerPorts();
  FPortsShown = FPortsLast;
  // The table: named after the INI file, but it never loads or saves that file by itself.
  FKdMemTable->Close();
  if (IKxLinkBasic* basic = KxLink_Basic()) {
    FKdMemTable->SetFileName(KdFile_ChangeExt(basic->IniFileName(), QStringLiteral(".dat")));
    TKxLinkFileHandlers h;
    h.OnFile_Clear = [this](QObject* Sender, const QString& sFileName) {
      EvFileClear(Sender, sFileName);
    };
    h.OnFile_Load = [this](QObject* Sender, QString& sFileName) { EvFileLoad(Sender, sFileName); };
    h.OnFile_Save = [this](QObject* Sender, const QString& sFileName, bool& bSaved) {
      EvFileSave(Sender, sFileName, bSaved);
    };
    h.OnFile_Export = [this](QObject* Sender, const QString& sFileName, const QString& sFileExt,
                             bool& bSaved) { EvFileExport(Sender, sFileName, sFileExt, bSaved); };
    if (FOwnsInstanceFlag) basic->BindFileEvents(h);
  }
  FKdMemTable->CreateDataSet();
  FKdMemTable->Open();

  FOmniEventMonitor1->setObjectName(QStringLiteral("OmniEventMonitor1"));
  FOmniEventMonitor1->OnTaskMessage = [this](TKxTaskControl* task, const TKxTaskMessage& msg) {
    OmniEventMonitor1TaskMessage(task, msg);
  };
  FOmniEventMonitor1->OnTaskTerminated = [this](TKxTaskControl* task) {
    OmniEventMonitor1TaskTerminated(task);
  };
  Create_AsyncTimerDecoder();
}

void TDmKx_COM_Commander::DataModuleDestroy() {
  // The port first: its reader thread feeds the worker.
  FSerial->SetActive(false);
  Destroy_AsyncTimeDecoder();
  FOmniEventMonitor1->OnTaskMessage = nullptr;
  FOmniEventMonitor1->OnTaskTerminated = nullptr;
  // The basic data module outlives the link: its events must not reach a freed module.
  if (FOwnsInstanceFlag) {
    if (IKxLinkBasic* basic = KxLink_Basic()) basic->BindFileEvents({});
  }
}

QStringList TDmKx_COM_Commander::ManagerPorts() const {
  return COMManager ? COMManager->Ports().Texts() : QStringList();
}

void TDmKx_COM_Commander::KxUniqueData_Clear(TKxUniqueData& Data) {
  const int iMode = Data.iMode;
  const int iUnit = Data.iUnit;
  Data = TKxUniqueData();
  Data.iMode = iMode;
  Data.iUnit = iUnit;
}
