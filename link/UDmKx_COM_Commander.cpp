#include "UDmKx_COM_Commander.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>
#include <utility>

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>

#include "KdDataSetModel.h"
#include "KxAppEnv.h"
#include "KxClock.h"
#include "KxComm.h"
#include "KxDialogs.h"
#include "KxFrameDecoder.h"
#include "KxGuard.h"
#include "KxReadingTexts.h"
#include "KxSys_Helper.h"
#include "KxTimerList.h"
#include "SerAddons.h"
#include "Serial.h"
#include "SerialStdDlg.h"

TDmKx_COM_Commander* DmKx_COM_Commander = nullptr;

namespace {
const QByteArray kSOT = QByteArrayLiteral("<SOT>");
const QByteArray kEOT = QByteArrayLiteral("<EOT>");
constexpr int kEotSilenceMs = 1500;
constexpr int kLineSilenceMs = 80;
constexpr int kRxBlock = 256;
// A sender that outpaces the reader never lets the drain end: what it has read goes to the
// worker in parts of this size instead of piling up here.
constexpr qsizetype kRxPost = 16384;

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

QString portText(int port) { return QStringLiteral("COM") + QString::number(port); }

// "COM<n>" -> n; 0 when the rest is not a number.
int portOfEntry(const QString& entry) {
  bool ok = false;
  const int n = entry.mid(3).toInt(&ok);
  return ok ? n : 0;
}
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

// ---- the line handler ----

void TDmKx_COM_Commander::OmniEventMonitor1TaskMessage(TKxTaskControl* task,
                                                       const TKxTaskMessage& msg) {
  if (FRxConnected.exchange(false)) dData.bConnected = true;
  QByteArray s = msg.MsgData;

  if (s.startsWith(kSOT)) {
    FIsReceiving = true;
    OnDataReceived(this, QStringLiteral("<SOT>"), dData);
    s.remove(0, kSOT.size());
  }

  if (s == kEOT) {
    FIsConnected = false;
    FIsReceiving = false;
    if (FIsConnected_Last != FIsConnected) {
      FIsConnected_Last = false;
      if (OnDataReceived) {
        dData.bLive = false;
        dData.bConnected = false;
        OnDataReceived(this, QStringLiteral("<EOT>"), dData);
      }
    }
    return;
  }
  HandleDataLine(std::move(s), msg.Received);
}

void TDmKx_COM_Commander::HandleDataLine(QByteArray s, const QDateTime& Received) {
  dData.bDateValid = true;
  dData.bValid = true;
  dData.bConnected = true;
  // The time the worker received the line, not the time this thread got to it: lines that wait
  // here while the user interface is busy keep their own times. Date and time from that one
  // reading of the clock, so midnight cannot split them.
  const QDateTime now = Received.isValid() ? Received : KxClock_Now();
  if (FDateMeter != KxDate_Null)
    dData.dtDate = FDateMeter;
  else if (now.date().isValid())
    dData.dtDate = KxDateTime_FromQDate(now.date());
  const QTime t = now.time();
  if (t.isValid()) dData.dtTime = KxTime_Encode(t.hour(), t.minute(), t.second(), 0);

  if (s.size() < 12) {
    // Too short for a frame: it only keeps the connection alive.
    FCheckDataReceived = true;
    FIsConnected = true;
    FIsConnected_Last = true;
    InvokeDecoder(&TKxAsyncTimeDecoder::ArmEndOfSending, kEotSilenceMs);
    return;
  }

  const TKxFrame frame = KxFrame_Decode(s);
  if (frame.Valid) {
    KxFrame_Apply(frame, dData);
    if (OnDataReceived) {
      FCheckDataReceived = true;
      FIsConnected = true;
      FIsConnected_Last = true;
      InvokeDecoder(&TKxAsyncTimeDecoder::ArmEndOfSending, kEotSilenceMs);
      OnDataReceived(this, frame.Dump, dData);
    }
    return;
  }

  // Rejected: the decoded fields keep the last valid frame's values.
  dData.bValid = false;
  FireStatusBarNotify(QStringLiteral("Err: DecodeRxLine: Frame error %1 - ").arg(frame.Length) +
                          QString::fromLatin1(frame.Bytes),
                      true);
  if (OnDataReceived) {
    // The reading goes out as sending, so an "<EOT>" must follow when the instrument falls
    // silent; the device check still waits for a decodable line.
    FIsConnected = true;
    FIsConnected_Last = true;
    InvokeDecoder(&TKxAsyncTimeDecoder::ArmEndOfSending, kEotSilenceMs);
  }
  OnDataReceived(this, frame.Dump, dData);
}

// ---- the decoder worker and the receive path ----

void TDmKx_COM_Commander::Create_AsyncTimerDecoder() {
  Destroy_AsyncTimeDecoder();  // a second call starts afresh rather than leaking a thread
  auto* worker = new TKxAsyncTimeDecoder;
  FTimerSpeed = kLineSilenceMs;
  FIsReceiving = false;
  auto task = std::make_unique<TKxTaskControl>(worker, QStringLiteral("TKxAsyncTimeDecoder"));
  FOmniEventMonitor1->Monitor(task.get());
  task->SetParameter(QStringLiteral("Delay"), kLineSilenceMs);
  task->SetParameter(QStringLiteral("Message"), QString());
  task->Run();
  {
    std::lock_guard<std::mutex> lock(FDecoderTaskLock);
    FDecoderTask = std::move(task);
  }
  InvokeDecoder(&TKxAsyncTimeDecoder::TimerState, 0);
}

void TDmKx_COM_Commander::Destroy_AsyncTimeDecoder() {
  std::unique_ptr<TKxTaskControl> task;
  {
    std::lock_guard<std::mutex> lock(FDecoderTaskLock);
    task = std::move(FDecoderTask);
  }
  // No one can reach the task any more; end its thread and wait for it.
  if (task) task->Terminate();
}

void TDmKx_COM_Commander::OmniEventMonitor1TaskTerminated(TKxTaskControl* task) {
  std::unique_ptr<TKxTaskControl> ended;
  {
    std::lock_guard<std::mutex> lock(FDecoderTaskLock);
    if (FDecoderTask && FDecoderTask.get() == task && !FDecoderTask->Running())
      ended = std::move(FDecoderTask);
  }
}

bool TDmKx_COM_Commander::InvokeDecoder(void (TKxAsyncTimeDecoder::*Method)(int), int Value) {
  std::lock_guard<std::mutex> lock(FDecoderTaskLock);
  return FDecoderTask && FDecoderTask->Invoke(Method, Value);
}

void TDmKx_COM_Commander::Populate_AsyncTimerDecoder(const QByteArray& strRx) {
  const auto arrived = std::chrono::steady_clock::now();
  // Held across the invocations: the task cannot be destroyed half-way through them.
  std::lock_guard<std::mutex> lock(FDecoderTaskLock);
  if (!FDecoderTask) return;
  if (!FIsReceiving.load()) FDecoderTask->Invoke(&TKxAsyncTimeDecoder::AddCharacters, kSOT);
  FDecoderTask->Invoke(&TKxAsyncTimeDecoder::TimerState, 0);
  FDecoderTask->Invoke(&TKxAsyncTimeDecoder::AddChunk, TKxRxChunk{strRx, arrived});
  FIsReceiving = true;
  FDecoderTask->Invoke(&TKxAsyncTimeDecoder::TimerState, FTimerSpeed.load());
}

void TDmKx_COM_Commander::SerialRxChar(QObject* Sender) {
  Q_UNUSED(Sender);
  // The reader thread has no event loop of its own to report to, and no dialog may show off the
  // user-interface thread: the error is handed to this module's thread as a logged status text.
  try {
    DrainRxPort();
  } catch (...) {
    const QString msg =
        QStringLiteral("Err: SerialRxChar: ") + KxGuard_Message(std::current_exception());
    QMetaObject::invokeMethod(
        this,
        [this, msg] {
          if (KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Add(this, QString(), msg);
          FireStatusBarNotify(msg, true);
        },
        Qt::QueuedConnection);
  }
}

void TDmKx_COM_Commander::DrainRxPort() {
  TKxRxPort* port = FRxPort.load();
  if (!port) return;
  int nrCount = port->BufRec();
  if (nrCount <= 0) return;
  QByteArray strRecBuf;
  char buf[kRxBlock];
  while (nrCount > 0) {
    const auto want = static_cast<quint32>(qMin(nrCount, kRxBlock));
    const quint32 got = port->ReceiveData(buf, want);
    // A failed or empty read ends the drain even while BufRec still reports bytes: a vanished
    // device must not keep this thread spinning.
    if (got == 0 || got > want) break;
    strRecBuf.append(buf, static_cast<qsizetype>(got));
    if (strRecBuf.size() >= kRxPost) {
      Populate_AsyncTimerDecoder(strRecBuf);
      FRxConnected = true;
      strRecBuf.clear();
    }
    nrCount = port->BufRec();
  }
  if (!strRecBuf.isEmpty()) {
    Populate_AsyncTimerDecoder(strRecBuf);
    FRxConnected = true;
  }
}

// ---- status messages ----

void TDmKx_COM_Commander::FireStatusBarNotify(const QString& Msg, bool bLog) {
  FStatusBarNotify.append(qMakePair(Msg, bLog));
  // Enabling a running timer does not restart it: the first message sets the 100 ms.
  if (!FTimerStatusBar->isActive()) FTimerStatusBar->start();
}

void TDmKx_COM_Commander::DoStatusBarNotify(const QString& Msg, bool bLog) {
  OnDoStatusBarNotify(Msg, bLog);
}

void TDmKx_COM_Commander::TimerStatusBarTimer() {
  FTimerStatusBar->stop();
  // Taken first, so a message queued by a receiver waits for the next run instead of being lost.
  const auto queue = std::exchange(FStatusBarNotify, {});
  for (const auto& [msg, bLog] : queue) DoStatusBarNotify(msg, bLog);
}

// ---- connection ----

void TDmKx_COM_Commander::DoConnect(bool Act, QString& BtnCap) {
  const int port = FSerial->COMPort();
  if (Act) {
    // The program is on its way out: a port opened now would stay locked with no window.
    if (KxApp_CloseGranted()) {
      BtnCap.clear();
      return;
    }
    if (!COMManager || !COMManager->PortExists(port)) {
      ReportPortMissing(port);
      BtnCap.clear();
      return;
    }
    FSerial->SetActive(true);
    FLastOpenError = FSerial->Active() ? 0 : FSerial->LastError();
    BtnCap = QStringLiteral("Dis&connect");
    FCheckDataReceived = false;
    if (FLastOpenError == 0) {
      DoStatusBarNotify(portText(port) + QStringLiteral(" opened"), false);
    } else {
      // A port the user may not open must not look like a silent instrument: the reason goes
      // to the status bar and to the log file.
      const QString failure = OpenFailureText();
      if (KxSys_GlobalHelper)
        KxSys_GlobalHelper->SysLog_Add(this, QStringLiteral("DoConnect"), failure);
      DoStatusBarNotify(failure, false);
    }
    FdtMaxTime = KxDate_Low();
    FdtMinTime = KxDate_High();
    FTimeRangeSet = true;
  } else {
    const bool wasOpen = FSerial->Active();
    FSerial->SetActive(false);
    // A close of an open port succeeded; a closed port reports the failure of its last open.
    if (wasOpen) FLastOpenError = 0;
    BtnCap = QStringLiteral("&Connect");
    FCheckDataReceived = false;
    DoStatusBarNotify(portText(port) + QStringLiteral(" closed"), false);
    if (FLastOpenError != 0)
      DoStatusBarNotify(OpenFailureText(), false);
    else
      DoStatusBarNotify(portText(port) + QStringLiteral(" closed"), false);
  }
  if (OnConnectionChange && FSerial->Active() != FPortActive_Last) {
    FPortActive_Last = FSerial->Active();
    OnConnectionChange(this, FPortActive_Last, false);
  }
}

QString TDmKx_COM_Commander::OpenFailureText() const {
  if (FLastOpenError == 0) return QString();
  QString text = portText(FSerial->COMPort()) + QStringLiteral(" could not be opened: ") +
                 KxComm_ErrorText(FLastOpenError);
  const QString hint = KxComm_OpenErrorHint(FLastOpenError);
  if (!hint.isEmpty()) text += QStringLiteral(" - ") + hint;
  return text;
}

void TDmKx_COM_Commander::ReportPortMissing(int iPort) {
  DoStatusBarNotify(portText(iPort) + QStringLiteral(" is not available as the moment. Please "
                                                     "re-plug in case of a USB style COM port"),
                    false);
  OnConnectionChange(this, FSerial->Active(), false);
}

int TDmKx_COM_Commander::CheckDeviceAvailable() {
  if (!FSerial->Active()) return -1;
  const QPointer<TDmKx_COM_Commander> self(this);
  // The whole second even when the port closes meanwhile: a reconnect within it may still
  // find the instrument.
  for (int i = 0; i < 101; ++i) {
    QThread::msleep(10);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!self) return -1;  // the module ended inside the wait
  }
  // Each connect and disconnect clears the flag, so it holds only lines of the port as it is
  // now; a line still in flight when the port closed is no instrument on a closed port.
  return FCheckDataReceived && FSerial->Active() ? FSerial->COMPort() : -1;
}

void TDmKx_COM_Commander::SerialCOMRemoved(QObject* Sender) {
  Q_UNUSED(Sender);
  FireStatusBarNotify(
      QStringLiteral("! The COM port interface in use was removed from the computer (probably a "
                     "USB type COM port was unplugged)"),
      false);
  FRemovedPort = FSerial->COMPort();
  FSerial->SetActive(false);
  // Reported below as closed, so the next open is a change again.
  FPortActive_Last = FSerial->Active();
  ReportNewPortList();
  FJvTimerList1Tag = 1;
  FJvTimerList1->SetEnabled(0, true);
}

void TDmKx_COM_Commander::EvPortAdded(QObject* Sender) {
  Q_UNUSED(Sender);
  FJvTimerList1Tag = 2;
  FJvTimerList1->SetEnabled(0, true);
}

void TDmKx_COM_Commander::ReportNewPortList() {
  FPortsShown = ManagerPorts();
  OnConnectionChange(this, FSerial->Active(), true);
}

void TDmKx_COM_Commander::EvPortsChanged(QObject* Sender) {
  Q_UNUSED(Sender);
  const bool pending = FJvTimerList1->Enabled(0);
  // An arrival's run rebuilds the list itself; the removal of the open port has been reported.
  if (!(pending && FJvTimerList1Tag == 2) && ManagerPorts() != FPortsShown) ReportNewPortList();
  // A change no box will report (a port that was not open went away): the next change is
  // measured from here, so a port plugged in again is seen as new.
  if (!pending) FPortsLast = ManagerPorts();
}

void TDmKx_COM_Commander::JvTimerList1Events0Timer(QObject* Sender) {
  Q_UNUSED(Sender);
  FJvTimerList1->SetEnabled(0, false);
  const int removedPort = FRemovedPort;
  // Nothing to tell and nothing to open once the program is closing.
  if (KxApp_CloseGranted()) return;
  const QStringList ports = ManagerPorts();
  QString s = QStringLiteral("COM0");
  if (FJvTimerList1Tag == 1) {
    for (const QString& entry : FPortsLast)
      if (!ports.contains(entry)) s = entry;
    // Back under its number before the rescan (a quick re-plug, a restarted device): the list
    // lost nothing, yet the port that was open is the one that went.
    if (portOfEntry(s) == 0 && removedPort > 0) s = portText(removedPort);
    const int n = portOfEntry(s);
    if (n > 0 && n == FSerial->COMPort()) {
      QString cap;
      DoConnect(false, cap);
    }
    KxDialogs().MessageDlgOfKind(
        PortChangeBoxKind,
        QStringLiteral("The COM port \"COM") + s.mid(3) +
            QStringLiteral("\" interface in use was removed from the computer\r\n\r\n(probably a "
                           "USB type COM port was unplugged)"),
        TMsgDlgType::mtError, mbOK);
  } else if (FJvTimerList1Tag == 2) {
    ReportNewPortList();
    for (const QString& entry : ports)
      if (!FPortsLast.contains(entry)) s = entry;
    // The open port that went away and is back before its removal was reported.
    if (portOfEntry(s) == 0 && removedPort > 0 && ports.contains(portText(removedPort)))
      s = portText(removedPort);
    const int n = portOfEntry(s);
    // A change that leaves no port to name (gone again already) is no news.
    if (!FSerial->Active() && n > 0) {
      if (n == FSerial->COMPort() && COMManager && COMManager->PortExists(n)) {
        const int answer = KxDialogs().MessageDlgOfKind(
            PortChangeBoxKind,
            QStringLiteral("A new COM port \"COM") + s.mid(3) +
                QStringLiteral("\" was detected.\r\n(Probably a USB style port was plugged)\r\n\r\n"
                               "Do you want to re-connect to the port now ?"),
            TMsgDlgType::mtConfirmation, mbYesNoCancel);
        // The question ran an event loop: the port may be open by now, or the program closing
        // (DoConnect opens nothing then).
        if (answer == mrYes && !FSerial->Active()) {
          QString cap;
          DoConnect(true, cap);
        }
      } else {
        KxDialogs().MessageDlgOfKind(
            PortChangeBoxKind,
            QStringLiteral("A new COM port \"COM") + s.mid(3) +
                QStringLiteral("\" was detected.\r\n(Probably a USB style port was plugged)"),
            TMsgDlgType::mtInformation, mbOK);
      }
    }
  }
  // At the end, after any box: changes that came while a box was open are still new to the
  // runs they started (a later box replaces this one).
  FPortsLast = ManagerPorts();
  if (FRemovedPort == removedPort) FRemovedPort = 0;
}

// ---- the recorded-data table ----

void TDmKx_COM_Commander::SetUpTable() {
  TKdMemTable* t = FKdMemTable;
  auto add = [t](const QString& name, TKdFieldType type, const QString& label = QString(),
                 bool centred = false, int size = 0, TKdFieldKind kind = fkData) {
    TKdField* f = t->AddField(name, type, size, kind);
    if (!label.isEmpty()) f->SetDisplayLabel(label);
    if (centred) f->SetAlignment(Qt::AlignHCenter);
    return f;
  };
  add(QStringLiteral("RecId"), ftAutoInc);
  FFieldDT = add(QStringLiteral("DT"), ftDateTime, QStringLiteral("Date Time"));
  add(QStringLiteral("Y"), ftFloat, QStringLiteral("Wind"), true);
  add(QStringLiteral("ModeS"), ftInteger);
  add(QStringLiteral("UMode"), ftString, QStringLiteral("Mode"), true, 8, fkCalculated);
  add(QStringLiteral("iUnit"), ftInteger);
  add(QStringLiteral("UUnit"), ftString, QStringLiteral("Unit"), false, 8, fkCalculated);
  add(QStringLiteral("Tamb"), ftFloat, QStringLiteral("Temp"), true);
  add(QStringLiteral("RH"), ftFloat, QString(), true);
  add(QStringLiteral("ModeT"), ftInteger);
  add(QStringLiteral("UTamb"), ftString, QStringLiteral("Mode T"), false, 4, fkCalculated);
  FCalcFields = {t->FieldByName(QStringLiteral("ModeS")), t->FieldByName(QStringLiteral("UMode")),
                 t->FieldByName(QStringLiteral("iUnit")), t->FieldByName(QStringLiteral("UUnit")),
                 t->FieldByName(QStringLiteral("ModeT")), t->FieldByName(QStringLiteral("UTamb"))};
  t->AddIndex(KdMemTableIndex_DT_ASC, QStringLiteral("DT"));
  t->AddIndex(KdMemTableIndex_DT_DESC, QStringLiteral("DT"), ixDescending);
  t->SetIndexName(KdMemTableIndex_DT_ASC);
  t->ResourceOptions().SetSilentMode(true);
  t->SetCheckRequired(false);

  t->AfterOpen = [this](TKdDataSet* DataSet) { KdMemTableAfterOpen(DataSet); };
  t->BeforeClose = [this](TKdDataSet* DataSet) { KdMemTableBeforeClose(DataSet); };
  t->AfterPost = [this](TKdDataSet* DataSet) { KdMemTableAfterPost(DataSet); };
  t->AfterDelete = [this](TKdDataSet* DataSet) { KdMemTableAfterDelete(DataSet); };
  t->OnCalcFields = [this](TKdDataSet* DataSet) { KdMemTableCalcFields(DataSet); };
  // Active as the layout is read.
  t->Open();
}

void TDmKx_COM_Commander::MergeChanges() {
  if (FKdMemTable->ChangeCount() > 0) FKdMemTable->MergeChangeLog();
}

void TDmKx_COM_Commander::KdMemTableAfterOpen(TKdDataSet* DataSet) {
  Q_UNUSED(DataSet);
  UpdateDataSet();
}

void TDmKx_COM_Commander::KdMemTableBeforeClose(TKdDataSet* DataSet) {
  Q_UNUSED(DataSet);
  if (FKdMemTable->ChangeCount() > 0) {
    FKdMemTable->MergeChangeLog();
    if (IKxLinkBasic* basic = KxLink_Basic()) basic->SetIsModified(true);
  }
}

void TDmKx_COM_Commander::KdMemTableAfterPost(TKdDataSet* DataSet) {
  Q_UNUSED(DataSet);
  MergeChanges();
}

void TDmKx_COM_Commander::KdMemTableAfterDelete(TKdDataSet* DataSet) {
  Q_UNUSED(DataSet);
  KdMemTableBeforeClose(DataSet);
}

void TDmKx_COM_Commander::KdMemTableCalcFields(TKdDataSet* DataSet) {
  TCalcFields f = FCalcFields;
  if (DataSet != FKdMemTable || !f.ModeS)
    f = {DataSet->FieldByName(QStringLiteral("ModeS")),
         DataSet->FieldByName(QStringLiteral("UMode")),
         DataSet->FieldByName(QStringLiteral("iUnit")),
         DataSet->FieldByName(QStringLiteral("UUnit")),
         DataSet->FieldByName(QStringLiteral("ModeT")),
         DataSet->FieldByName(QStringLiteral("UTamb"))};
  const int modeS = f.ModeS->AsInteger();
  f.UMode->SetAsString(KxReading_ModeText(modeS));
  f.UUnit->SetAsString(KxReading_UnitText(modeS, f.iUnit->AsInteger()));
  f.UTamb->SetAsString(KxReading_TambModeText(f.ModeT->AsInteger()));
}

void TDmKx_COM_Commander::AddData(const TKxUniqueData& dDataCpy) {
  if (!dDataCpy.bConnected || !dDataCpy.bValid) return;
  // The export window writes with the table's controls disabled and lets messages through
  // between its rows: it walks by record number, and a reading that sorted before its place
  // would move the walk. Such a reading waits for the write to end.
  if (FExportDepth > 0 && FKdMemTable->ControlsDisabled()) {
    FHeldReadings.append(dDataCpy);
    return;
  }
  AppendHeldReadings();
  AppendReading(dDataCpy);
}

void TDmKx_COM_Commander::AppendHeldReadings() {
  // In arrival order; a failing one does not cost the others.
  std::exception_ptr failure;
  for (const TKxUniqueData& d : std::exchange(FHeldReadings, {})) {
    try {
      AppendReading(d);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TDmKx_COM_Commander::AppendReading(const TKxUniqueData& dDataCpy) {
  TKdMemTable* t = FKdMemTable;
  if (!t->Active()) t->Open();
  t->Append();
  const TDateTime dt = KxDateTime_Compose(dDataCpy.dtDate, dDataCpy.dtTime);
  t->FieldByName(QStringLiteral("DT"))->SetAsDateTime(dt);
  if (!FTimeRangeSet) {
    FdtMinTime = FdtMaxTime = dt;
    FTimeRangeSet = true;
  } else {
    if (KxDateTime_Compare(dt, FdtMaxTime) > 0) FdtMaxTime = dt;
    if (KxDateTime_Compare(dt, FdtMinTime) < 0) FdtMinTime = dt;
  }
  t->FieldByName(QStringLiteral("Y"))->SetAsFloat(dDataCpy.dVal);
  t->FieldByName(QStringLiteral("ModeS"))->SetAsInteger(dDataCpy.iMode);
  t->FieldByName(QStringLiteral("iUnit"))->SetAsInteger(dDataCpy.iUnit);
  t->FieldByName(QStringLiteral("RH"))->SetAsFloat(dDataCpy.dRH);
  t->FieldByName(QStringLiteral("Tamb"))->SetAsFloat(dDataCpy.dTamb);
  t->FieldByName(QStringLiteral("ModeT"))->SetAsInteger(dDataCpy.iTambMode);
  t->Post();
  t->First();
  if (IKxLinkBasic* basic = KxLink_Basic()) {
    basic->SetIsModified(true);
    basic->SetIsFileLoaded(true);
  }
}

void TDmKx_COM_Commander::UpdateDataSet() { OnUpdateDataSet(this); }

// ---- the basic data module's file events ----

void TDmKx_COM_Commander::EvFileClear(QObject* Sender, const QString& sFileName) {
  Q_UNUSED(Sender);
  Q_UNUSED(sFileName);
  OnClearChart(this);
}

void TDmKx_COM_Commander::EvFileLoad(QObject* Sender, QString& sFileName) {
  Q_UNUSED(Sender);
  TKdMemTable* t = FKdMemTable;
  FAllowUpdateDS = false;
  // The recorded data as they are, until the file has loaded: a file that cannot be made or
  // read leaves them as they were.
  QBuffer kept;
  bool replaced = false;  // the table no longer holds the kept data
  try {
    MergeChanges();
    kept.open(QIODevice::ReadWrite);
    t->SaveToStream(&kept, sfBinary);
    replaced = true;
    t->Close();
    t->CreateDataSet();
    MergeChanges();
    // The name the storage really uses (the default extension added).
    const QString real = t->ResourceOptions().ResolveFileName(sFileName);
    // A link whose target is missing (a loop, an unmounted drive) is not replaced by a new file.
    if (!QFileInfo::exists(real) && !QFileInfo(real).isSymLink()) {
      // A new data file exists on disk at once, in the format the load below chooses for it.
      const bool xml =
          KdFile_ExtractExt(real).compare(QStringLiteral(".xml"), Qt::CaseInsensitive) == 0;
      t->SaveToFile(sFileName, xml ? sfXML : sfBinary);
    }
    t->LoadFromFile(sFileName, sfAuto);
    if (!t->Active()) t->Open();
    MergeChanges();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    // Back to the data shown before; should even that fail, the views keep a working, empty
    // table that recording goes on into.
    try {
      if (replaced && kept.size() > 0) {
        kept.seek(0);
        t->LoadFromStream(&kept, sfBinary);
        if (!t->Active()) t->Open();
        MergeChanges();
      }
    } catch (...) {
    }
    if (!t->Active()) t->CreateDataSet();
    // The chart was cleared for the file: it shows the kept data again.
    FAllowUpdateDS = true;
    UpdateDataSet();
    std::rethrow_exception(failure);
  }
  FAllowUpdateDS = true;
  UpdateDataSet();
}

void TDmKx_COM_Commander::EvFileSave(QObject* Sender, const QString& sFileName, bool& bSaved) {
  Q_UNUSED(Sender);
  // No name: the storage would fall back to the table's own file.
  if (sFileName.trimmed().isEmpty()) {
    bSaved = false;
    return;
  }
  FKdMemTable->SaveToFile(sFileName, sfBinary);
  if (!QFileInfo::exists(FKdMemTable->ResourceOptions().ResolveFileName(sFileName))) bSaved = false;
}

void TDmKx_COM_Commander::EvFileExport(QObject* Sender, const QString& sFileName,
                                       const QString& sFileExt, bool& bSaved) {
  Q_UNUSED(Sender);
  Q_UNUSED(sFileExt);
  // Rows go out oldest first; the index stays selected.
  FKdMemTable->SetIndexName(FKdMemTable->IndexDef(0).Name);
  TKxExportRequest req;
  req.ExportFileName = sFileName;
  if (IKxLinkBasic* basic = KxLink_Basic()) req.ExportFileFilter = basic->ExportFilter();
  req.ExportDataSet = FKdMemTable;
  req.ExportDataSet_XML = FKdMemTable;
  ++FExportDepth;
  try {
    OnShowExport(this, req);
  } catch (...) {
    --FExportDepth;
    try {
      AppendHeldReadings();
    } catch (...) {
    }
    throw;
  }
  --FExportDepth;
  AppendHeldReadings();
  // sFileName may be the basic module's File_ExportName itself: not read past this point.
  IKxLinkBasic* basic = KxLink_Basic();
  switch (req.Outcome) {
    case TKxExportOutcome::eoWritten:
      if (basic)
        basic->SetExportFileName(req.WrittenFileName.isEmpty() ? req.ExportFileName
                                                               : req.WrittenFileName);
      break;
    case TKxExportOutcome::eoNotWritten:
      // Cancelled, refused, or no export window: nothing to report as exported, nor as a drive
      // fault; the message names the file the user had chosen.
      if (basic) {
        basic->SetExportFileName(QString());
        if (!req.TargetFileName.isEmpty()) basic->SetExportTarget(req.TargetFileName);
      }
      break;
    case TKxExportOutcome::eoFailed:
      bSaved = false;
      if (basic && !req.TargetFileName.isEmpty()) basic->SetExportTarget(req.TargetFileName);
      break;
  }
}

// ---- operations nothing in the program calls ----

void TDmKx_COM_Commander::ReportComPortChange(int iPort) {
  OnComPortChange(this, iPort);
  DoStatusBarNotify(QStringLiteral("COM port changed to COM") + QString::number(iPort), false);
}

void TDmKx_COM_Commander::SetComPort(int iPort) {
  if (iPort != FSerial->COMPort()) {
    const bool wasOpen = FSerial->Active();
    FSerial->SetActive(false);
    FSerial->SetCOMPort(iPort);
    if (wasOpen && !KxApp_CloseGranted()) FSerial->SetActive(true);
    OnComPortChange(this, iPort);
  }
  DoStatusBarNotify(QStringLiteral("COM port changed to COM") + QString::number(iPort), false);
}

void TDmKx_COM_Commander::SendToTarget(const QByteArray& Data) {
  QByteArray out = Data;
  out.replace('\r', QByteArray()).replace('\n', QByteArray());
  out.append('\n');
  int count = 0;
  for (char c : out) {
    count += int(FSerial->TransmittData(&c, 1));
    QThread::msleep(1);
  }
  DoStatusBarNotify(QString::number(count) + QStringLiteral(" Characters sended"), false);
}

void TDmKx_COM_Commander::DlgComPort() {
  const int old = FSerial->COMPort();
  if (FSerSel->Execute() && FSerial->COMPort() != old) ReportComPortChange(FSerial->COMPort());
}

void TDmKx_COM_Commander::DlgWinParameter() { FSerStdDlg->Execute(); }

void TDmKx_COM_Commander::DlgExtParameter() {
  const int old = FSerial->COMPort();
  if (FSerExtDlg->Execute() && FSerial->COMPort() != old) ReportComPortChange(FSerial->COMPort());
}

void TDmKx_COM_Commander::Stop_AsyncTimerDecoder() { Destroy_AsyncTimeDecoder(); }

void TDmKx_COM_Commander::TrmBuf_Clear(TKxBuf& Buf) { Buf.fill(0); }

void TDmKx_COM_Commander::TrmBuf_Delete(TKxBuf& Buf, int Count) {
  const int n = std::clamp(Count, 0, int(Buf.size()));
  std::move(Buf.begin() + n, Buf.end(), Buf.begin());
  std::fill(Buf.end() - n, Buf.end(), quint8(0));
}

int TDmKx_COM_Commander::TrmBuf_Append(TKxBuf& Buf, int Len, const QByteArray& Data) {
  int at = std::clamp(Len, 0, int(Buf.size()));
  for (char c : Data) {
    if (at >= int(Buf.size())) break;
    Buf[size_t(at++)] = quint8(c);
  }
  return at;
}

QString TDmKx_COM_Commander::TrmBuf_ToHex(const TKxBuf& Buf, int Len) {
  const int n = std::clamp(Len, 0, int(Buf.size()));
  return KxFrame_HexDump(QByteArray(reinterpret_cast<const char*>(Buf.data()), n));
}

QString TDmKx_COM_Commander::TrmBuf_ToDec(const TKxBuf& Buf, int Len) {
  QString s;
  for (int i = 0, n = std::clamp(Len, 0, int(Buf.size())); i < n; ++i)
    s += QLatin1Char(' ') + QString::number(Buf[size_t(i)]);
  return s;
}

quint16 TDmKx_COM_Commander::TrmBuf_CalcChecksum(const TKxBuf& Buf, int Len) {
  quint16 sum = 0;
  for (int i = 0, n = std::clamp(Len, 0, int(Buf.size())); i < n; ++i)
    sum = quint16(sum + Buf[size_t(i)]);
  return sum;
}

void TDmKx_COM_Commander::TrmBuf_Prepare(TKxBuf& Buf) { Q_UNUSED(Buf); }

void TDmKx_COM_Commander::DoSimulateTick() {
  // The simulation mode of the connection panel produces no reading.
}
