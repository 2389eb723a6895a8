// The serial port: settings, open and close, transfers and the transmit-rate timer.
#include "Serial.h"

#include <algorithm>
#include <cerrno>

using namespace KxWin;

namespace {

// The range SetBaudrate clamps to.
constexpr int kMinBaud = 50;
constexpr int kMaxBaud = 921600;
// The smallest queue size accepted for either buffer.
constexpr int kMinQueue = 4096;
const char* const kDefaultMode = "baud=9600 parity=N data=8 stop=1";

// Ports up to 9 use the short name. Higher ones get the device-namespace prefix; for example, 12
// becomes "\\.\COM12".
QString deviceName(int port) {
  if (port <= 9) return QStringLiteral("COM") + QString::number(port);
  return QStringLiteral("\\\\.\\COM") + QStringLiteral("%1").arg(port, 2, 10, QLatin1Char('0'));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TSerEvent& TSerEvent::operator=(Handler h) {
  // The handler is replaced under the lock, so it never changes while the reader thread copies it.
  std::lock_guard<std::mutex> lock(FMutex);
  FHandler = std::move(h);
  return *this;
}

TSerEvent& TSerEvent::operator=(std::nullptr_t) {
  std::lock_guard<std::mutex> lock(FMutex);
  FHandler = nullptr;
  return *this;
}

bool TSerEvent::Assigned() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return static_cast<bool>(FHandler);
}

TSerEvent::Handler TSerEvent::Get() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FHandler;
}

void TSerEvent::operator()(QObject* sender) const {
  // The handler is copied under the lock and called outside it, so a handler can reassign its own
  // event without deadlocking.
  const Handler h = Get();
  if (h) h(sender);
}

// ---------------------------------------------------------------------------------------------

TCustomSerial::TCustomSerial(QObject* AOwner) : QObject(AOwner) {
  // A new instance starts on the first listed port, or on 0 when the manager has none.
  if (COMManager && COMManager->Ports().Count() > 0)
    FCOMPort = COMManager->Ports().Objects(0)->Port;
}

TCustomSerial::~TCustomSerial() {
  // The manager drops every entry this instance still owns.
  if (COMManager) COMManager->ReleaseOwner(this);
}

void TCustomSerial::SetCOMPort(int value) {
  // 0 (no port) is always accepted. Other numbers are accepted only when the manager lists them;
  // anything else is silently ignored.
  if (value == 0 || (COMManager && COMManager->PortExists(value))) FCOMPort = value;
}

void TCustomSerial::SetActive(bool value) { FActive = value; }

void TCustomSerial::PortByIndex(int Index) {
  if (!COMManager) return;
  const TCOMPortList& ports = COMManager->Ports();
  // An index outside the list is ignored.
  if (Index < 0 || Index >= ports.Count()) return;
  FCOMPort = ports.Objects(Index)->Port;
}

void TCustomSerial::COMRemoved() {
  // The flag is cleared before OnCOMRemoved runs, so the handler sees the port as inactive.
  FActive = false;
  OnCOMRemoved(this);
}

// ---------------------------------------------------------------------------------------------

uint32_t TSerial::TTData::operator()(const void* Data, uint32_t DataSize) const {
  // The variant is read atomically on each call, so a transfer from any thread follows the latest
  // open, close or removal.
  switch (FSelf->FVariant.load()) {
    case vNT:
      return FSelf->TrmDataNT(Data, DataSize);
    case v9x:
      return FSelf->TrmData9x(Data, DataSize);
    default:
      return FSelf->TrmDataClosed(Data, DataSize);
  }
}

uint32_t TSerial::TRData::operator()(void* Buf, uint32_t BufSize) const {
  switch (FSelf->FVariant.load()) {
    case vNT:
      return FSelf->RecDataNT(Buf, BufSize);
    case v9x:
      return FSelf->RecData9x(Buf, BufSize);
    default:
      return FSelf->RecDataClosed(Buf, BufSize);
  }
}

uint32_t TSerial::TTText::operator()(const QByteArray& s) const {
  switch (FSelf->FVariant.load()) {
    case vNT:
      return FSelf->TrmTextNT(s);
    case v9x:
      return FSelf->TrmText9x(s);
    default:
      return FSelf->TrmTextClosed(s);
  }
}

QByteArray TSerial::TRText::operator()() const {
  switch (FSelf->FVariant.load()) {
    case vNT:
      return FSelf->RecTextNT();
    case v9x:
      return FSelf->RecText9x();
    default:
      return FSelf->RecTextClosed();
  }
}

TSerial::TSerial(QObject* AOwner) : TCustomSerial(AOwner) {
  // Bound closed from the start, so transfers before the first open return 0.
  bindVariants(vClosed);
  // The timer is parented to this object, which ties it to the thread that created it.
  // setTimerRunning relies on that.
  TimerTrmRate = new QTimer(this);
  TimerTrmRate->setInterval(1000);
  connect(TimerTrmRate, &QTimer::timeout, this, &TSerial::TimerTrmRateTimer);
}

TSerial::~TSerial() {
  if (FActive) CloseComm();
  stopReaderThread();  // a thread left by a removal is already gone; this only makes sure
  joinLeftThread();    // a handler that closed its port has returned before the port is freed
  FSerHandle.reset();
}

// --- setters ---------------------------------------------------------------------------------

void TSerial::SetActive(bool value) {
  // A request matching the current state does nothing.
  if (value && !FActive)
    OpenComm();
  else if (!value && FActive)
    CloseComm();
}

void TSerial::SetBaudrate(int value) {
  long long v;
  if (value <= 0) {
    v = kMinBaud;  // no rate below the lowest one
  } else if (FFrequency > 0) {
    // The clock divides by a whole number: the nearest rate the divider can make.
    const long long divisor = FFrequency / value;
    // Example: with 9216000 and 100000 the divisor is 92, giving 100173. With 115200 the divisor
    // is 80, giving exactly 115200. A rate above the clock gives divisor 0, which falls back to
    // the clock itself and is then clamped.
    v = divisor > 0 ? FFrequency / divisor : FFrequency;
  } else {
    v = value;
  }
  FBaudrate = int(std::clamp<long long>(v, kMinBaud, kMaxBaud));
}

void TSerial::SetParityBit(TParityBit value) {
  FParityBit = value;
  // The parity check is enabled for every parity except none.
  FParityCheck = value != TParityBit::none;
}

void TSerial::SetBufSizeTrm(int value) { FBufSizeTrm = value < kMinQueue ? kMinQueue : value; }

void TSerial::SetBufSizeRec(int value) {
  // XOnLimit < XOffLimit <= FBufSizeRec is kept here. Example: with limits 512/8192, a receive
  // size of 4096 brings XOff down to 4096 and leaves XOn at 512.
  FBufSizeRec = value < kMinQueue ? kMinQueue : value;
  if (FXOffLimit > FBufSizeRec) FXOffLimit = FBufSizeRec;
  if (FXOnLimit >= FXOffLimit) FXOnLimit = FXOffLimit - 1;
}

void TSerial::SetXOffLimit(int value) {
  // XOff is forced above XOn first, then capped at the receive size. The cap wins when the two
  // conflict.
  if (value <= FXOnLimit) value = FXOnLimit + 1;
  if (value > FBufSizeRec) value = FBufSizeRec;
  FXOffLimit = value;
}

void TSerial::SetXOnLimit(int value) {
  // XOn is forced below XOff and then raised to at least 0.
  if (value >= FXOffLimit) value = FXOffLimit - 1;
  if (value < 0) value = 0;
  FXOnLimit = value;
}

void TSerial::SetDataSize(int value) {
  if (value < 0) value = 0;
  if (value > FBufSizeRec) value = FBufSizeRec;
  FDataSize = value;
}

void TSerial::SetCommBreak(bool value) {
  FCommBreak = value;
  // While closed only the flag is stored. OpenComm applies it.
  if (FActive && FSerHandle) {
    if (value)
      FSerHandle->SetCommBreak();
    else
      FSerHandle->ClearCommBreak();
  }
}

// --- open and close --------------------------------------------------------------------------

bool TSerial::OpenComm() {
  // A thread left behind by an earlier close from a handler is joined before anything new starts.
  joinLeftThread();
  // Both refusals return false and leave FLastError as it was.
  if (FActive || FCOMPort <= 0) return false;
  int err = 0;
  // Each failing step closes what was opened and leaves its own error.
  auto failed = [&](std::unique_ptr<CommDevice>& dev) {
    err = KxComm_LastError();
    if (err == 0) err = EIO;
    dev.reset();
  };
  std::unique_ptr<CommDevice> dev = KxComm_CreateFile(deviceName(FCOMPort));
  // ENOENT is used when creation failed without an error code.
  if (!dev) err = KxComm_LastError() ? KxComm_LastError() : ENOENT;
  if (dev && !dev->SetupComm(uint32_t(FBufSizeRec), uint32_t(FBufSizeTrm))) failed(dev);
  if (dev) {
    dcb = TKxDCB{};
    dcb.DCBlength = 28;
    // The default mode fills the fields not set below. If it cannot be built, the open fails.
    if (KxComm_BuildCommDCB(QLatin1String(kDefaultMode), dcb)) {
      dcb.BaudRate = uint32_t(FBaudrate);
      dcb.ByteSize = uint8_t(int(FDataBits) + 4);
      dcb.Parity = uint8_t(FParityBit);
      dcb.StopBits = uint8_t(FStopBits);
      // Flags are zeroed so only those set below apply. Binary mode is always on.
      dcb.Flags = 0;
      dcb.SetFlag(dcb_fBinary, 1);
      dcb.SetFlag(dcb_fParity, FParityCheck);
      dcb.SetFlag(dcb_fOutxCtsFlow, FHandshakeRtsCts);
      dcb.SetFlag(dcb_fOutxDsrFlow, FHandshakeDtrDsr);
      // DTR handshaking overrides the manual DTR level. RTS below follows the same rule.
      dcb.SetFlag(dcb_fDtrControl, FHandshakeDtrDsr ? DTR_CONTROL_HANDSHAKE
                                   : FDTRActive     ? DTR_CONTROL_ENABLE
                                                    : DTR_CONTROL_DISABLE);
      dcb.SetFlag(dcb_fDsrSensitivity, 0);
      dcb.SetFlag(dcb_fTXContinueOnXoff, FContinueOnXOff);
      dcb.SetFlag(dcb_fOutX, FHandshakeXOnXOff);
      dcb.SetFlag(dcb_fInX, FHandshakeXOnXOff);
      dcb.SetFlag(dcb_fErrorChar, FUseErrorChar);
      dcb.SetFlag(dcb_fNull, FEliminateNullChar);
      dcb.SetFlag(dcb_fRtsControl, FHandshakeRtsCts ? RTS_CONTROL_HANDSHAKE
                                   : FRTSActive     ? RTS_CONTROL_ENABLE
                                                    : RTS_CONTROL_DISABLE);
      dcb.SetFlag(dcb_fAbortOnError, FAbortOnError);
      dcb.XonChar = FXOnChar;
      dcb.XoffChar = FXOffChar;
      // Limits above 65535 are cut to their low 16 bits.
      dcb.XonLim = uint16_t(FXOnLimit & 0xFFFF);
      dcb.XoffLim = uint16_t(FXOffLimit & 0xFFFF);
      dcb.ErrorChar = FErrorChar;
      dcb.EofChar = FEofChar;
      dcb.EvtChar = FEventChar;
      if (!dev->SetCommState(dcb)) failed(dev);
    } else {
      failed(dev);
    }
  }
  if (dev && (FRecTimeOut > 0 || FTrmTimeOut > 0)) {
    // Example: 9600 gives 1 ms per byte, 1200 gives 10, and 115200 gives 0, which is raised to 1.
    uint32_t m = dcb.BaudRate ? 12000u / dcb.BaudRate : 1u;  // ms of 12 bit times
    if (m == 0) m = 1;
    TKxCommTimeouts t;
    if (FRecTimeOut > 0) {
      t.ReadIntervalTimeout = uint32_t(FRecTimeOut);
      t.ReadTotalTimeoutMultiplier = m;
      t.ReadTotalTimeoutConstant = uint32_t(FRecTimeOut);
    }
    if (FTrmTimeOut > 0) {
      t.WriteTotalTimeoutMultiplier = m;
      t.WriteTotalTimeoutConstant = uint32_t(FTrmTimeOut);
    }
    dev->SetCommTimeouts(t);  // a failure here leaves the driver's time-outs
  }
  // The mask covers only the handlers assigned at this moment. A handler assigned later is not
  // watched until the next open.
  uint32_t mask = 0;
  if (dev) {
    if (OnBreak.Assigned()) mask |= EV_BREAK;
    if (OnCts.Assigned()) mask |= EV_CTS;
    if (OnDsr.Assigned()) mask |= EV_DSR;
    if (OnError.Assigned()) mask |= EV_ERR;
    if (OnRing.Assigned()) mask |= EV_RING;
    if (OnDcd.Assigned()) mask |= EV_RLSD;
    if (OnRxChar.Assigned() || OnData.Assigned()) mask |= EV_RXCHAR;
    if (OnEventChar.Assigned()) mask |= EV_RXFLAG;
    if (OnTxEmpty.Assigned()) mask |= EV_TXEMPTY;
    // If the mask cannot be set, the device is closed and the open fails.
    if (dev->SetCommMask(mask)) {
      MasterEventMask = mask;
    } else {
      failed(dev);
      MasterEventMask = 0;
    }
  }
  SerThread = nullptr;
  FDeviceFailed = false;
  // The device moves into FSerHandle even on failure, where dev is null, so a failed open leaves
  // no handle.
  const bool open = dev != nullptr;
  FSerHandle = std::move(dev);
  // The variants are bound before the reader thread starts, so its first handler can read.
  bindVariants(!open ? vClosed : IsNT ? vNT : v9x);
  FActive = open;
  if (open) {
    // The stored break state is applied to the fresh device.
    if (FCommBreak)
      FSerHandle->SetCommBreak();
    else
      FSerHandle->ClearCommBreak();
    LastTrmBuf = 0;
    FTrmRate = 0;
    StalledFlag = false;
    // The rate timer runs only when something listens to it.
    if (OnMeasure.Assigned() || OnStalled.Assigned()) setTimerRunning(true);
    if (COMManager) COMManager->AssignCOM(this);
    // Without any watched event no reader thread is started.
    if (mask != 0) new TSerThread(this);  // sets SerThread before it starts
  }
  FLastError = open ? 0 : err;
  return open;
}

void TSerial::stopReaderThread() {
  // The exchange gives the thread to exactly one caller, so two stops cannot both join and delete
  // it.
  TSerThread* t = SerThread.exchange(nullptr);
  if (!t) return;
  t->RequestStop();
  if (FSerHandle) FSerHandle->Cancel();  // ends the wait and any blocking transfer
  if (QThread::currentThread() == t) {
    // Closed from one of its own handlers: the thread leaves as soon as the handler returns; the
    // next open, close or the destruction joins and frees it.
    TSerThread* older = FLeftThread.exchange(t);
    if (older) {
      older->wait();
      delete older;
    }
    return;
  }
  t->wait();
  delete t;
}

void TSerial::joinLeftThread() {
  // A left thread cannot wait on itself. It is joined later from another thread.
  if (FLeftThread.load() == QThread::currentThread()) return;
  if (TSerThread* t = FLeftThread.exchange(nullptr)) {
    t->wait();
    delete t;
  }
}

bool TSerial::onOwnReaderThread() const {
  // True only when this call runs on this port's own reader thread.
  const auto* t = dynamic_cast<const TSerThread*>(QThread::currentThread());
  return t && t->Serial == this;
}

void TSerial::CloseComm() {
  // One close at a time. A handler that closes its port while another thread closes it leaves
  // the work to that close, which stops the reader thread anyway (waiting here would deadlock).
  std::unique_lock<std::mutex> lock(FCloseLock, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (onOwnReaderThread()) return;
    lock.lock();
  }
  // Runs under the close lock, so it cannot race a concurrent close.
  joinLeftThread();
  if (!FActive) return;
  setTimerRunning(false);
  FTrmRate = 0;
  LastTrmBuf = 0;
  int err = 0;
  // Stop is requested before the mask is cleared, so a wait that ends finds the request already
  // set.
  if (TSerThread* t = SerThread) t->RequestStop();
  // A failure to clear the mask becomes the close's LastError. The close still completes.
  if (FSerHandle && !FSerHandle->SetCommMask(0)) err = KxComm_LastError();
  MasterEventMask = 0;
  // The thread is stopped before the handle is released, so it never uses a freed device.
  stopReaderThread();
  FSerHandle.reset();
  bindVariants(vClosed);
  FActive = false;
  if (COMManager) {
    COMManager->AssignCOM(this);
    COMManager->ReleaseOwner(this);
  }
  FLastError = err;
}

void TSerial::COMRemoved() {
  // Unlike CloseComm this takes no close lock. FActive is cleared by the base class, which then
  // raises OnCOMRemoved.
  stopReaderThread();
  // The descriptor is closed too: a kept one would stop a re-plugged adapter from getting its
  // old device name back.
  FSerHandle.reset();
  MasterEventMask = 0;
  bindVariants(vClosed);
  FLastError = ENODEV;
  TCustomSerial::COMRemoved();
}

void TSerial::setTimerRunning(bool on) {
  // A handler on the reader thread may open or close the port; the timer belongs to the
  // user-interface thread.
  if (QThread::currentThread() == TimerTrmRate->thread()) {
    if (on)
      TimerTrmRate->start();
    else
      TimerTrmRate->stop();
  } else {
    // From another thread the start or stop is queued to the timer's thread, so it takes effect
    // later.
    QMetaObject::invokeMethod(TimerTrmRate, on ? "start" : "stop", Qt::QueuedConnection);
  }
}

// --- state -----------------------------------------------------------------------------------

int TSerial::BufRec() const {
  CommDevice* dev = FSerHandle.get();
  uint32_t errors = 0, in = 0, out = 0;
  // The queue counts come from ClearCommError. Closed ports and failed queries report 0.
  if (!FActive || !dev || !dev->ClearCommError(errors, in, out)) return 0;
  return int(in);
}

int TSerial::BufTrm() const {
  CommDevice* dev = FSerHandle.get();
  uint32_t errors = 0, in = 0, out = 0;
  if (!FActive || !dev || !dev->ClearCommError(errors, in, out)) return 0;
  return int(out);
}

bool TSerial::CanTransmitt() const {
  if (!FActive || !FSerHandle) return false;
  // Without hardware handshaking, sending is always allowed while open. With both handshakes, CTS
  // and DSR must both be on.
  if (!FHandshakeRtsCts && !FHandshakeDtrDsr) return true;
  uint32_t status = 0;
  if (!FSerHandle->GetCommModemStatus(status)) return false;
  const bool cts = status & MS_CTS_ON, dsr = status & MS_DSR_ON;
  if (FHandshakeRtsCts && FHandshakeDtrDsr) return cts && dsr;
  return FHandshakeRtsCts ? cts : dsr;
}

bool TSerial::Purge(bool TxAbort, bool RxAbort, bool TxClear, bool RxClear) {
  if (!FActive || !FSerHandle) return false;
  // Each flag adds one purge action. With all false, PurgeComm is called with 0.
  uint32_t flags = 0;
  if (TxAbort) flags |= PURGE_TXABORT;
  if (RxAbort) flags |= PURGE_RXABORT;
  if (TxClear) flags |= PURGE_TXCLEAR;
  if (RxClear) flags |= PURGE_RXCLEAR;
  return FSerHandle->PurgeComm(flags);
}

bool TSerial::ForceChar(char c) {
  // Refused during a break, while closed, or without a device.
  if (!FActive || !FSerHandle || FCommBreak) return false;
  return FSerHandle->TransmitCommChar(c);
}

TSerialConfig TSerial::GetConfig() const {
  TSerialConfig c;
  // A record taken from a port is always marked valid.
  c.Valid = true;
  c.COMPort = FCOMPort;
  c.Baudrate = FBaudrate;
  c.DataBits = FDataBits;
  c.ParityBit = FParityBit;
  c.StopBits = FStopBits;
  c.BufSizeTrm = FBufSizeTrm;
  c.BufSizeRec = FBufSizeRec;
  c.HandshakeRtsCts = FHandshakeRtsCts;
  c.HandshakeDtrDsr = FHandshakeDtrDsr;
  c.HandshakeXOnXOff = FHandshakeXOnXOff;
  c.RTSActive = FRTSActive;
  c.DTRActive = FDTRActive;
  c.XOnChar = FXOnChar;
  c.XOffChar = FXOffChar;
  c.XOffLimit = FXOffLimit;
  c.XOnLimit = FXOnLimit;
  c.ErrorChar = FErrorChar;
  c.EofChar = FEofChar;
  c.EventChar = FEventChar;
  c.ContinueOnXOff = FContinueOnXOff;
  c.UseErrorChar = FUseErrorChar;
  c.EliminateNullChar = FEliminateNullChar;
  c.AbortOnError = FAbortOnError;
  c.RecTimeOut = FRecTimeOut;
  c.TrmTimeOut = FTrmTimeOut;
  return c;
}

void TSerial::SetConfig(const TSerialConfig& c) {
  // An invalid record is ignored. The order matters: the receive size is set before the limits,
  // and XOff before XOn, so each clamp sees the new bounds.
  if (!c.Valid) return;
  SetCOMPort(c.COMPort);
  SetBaudrate(c.Baudrate);
  FDataBits = c.DataBits;
  SetParityBit(c.ParityBit);
  FStopBits = c.StopBits;
  SetBufSizeTrm(c.BufSizeTrm);
  SetBufSizeRec(c.BufSizeRec);
  FHandshakeRtsCts = c.HandshakeRtsCts;
  FHandshakeDtrDsr = c.HandshakeDtrDsr;
  FHandshakeXOnXOff = c.HandshakeXOnXOff;
  FRTSActive = c.RTSActive;
  FDTRActive = c.DTRActive;
  FXOnChar = c.XOnChar;
  FXOffChar = c.XOffChar;
  SetXOffLimit(c.XOffLimit);
  SetXOnLimit(c.XOnLimit);
  FErrorChar = c.ErrorChar;
  FEofChar = c.EofChar;
  FEventChar = c.EventChar;
  FContinueOnXOff = c.ContinueOnXOff;
  FUseErrorChar = c.UseErrorChar;
  FEliminateNullChar = c.EliminateNullChar;
  FAbortOnError = c.AbortOnError;
  SetRecTimeOut(c.RecTimeOut);
  SetTrmTimeOut(c.TrmTimeOut);
}

// --- transfer variants -----------------------------------------------------------------------

uint32_t TSerial::recData(void* Buf, uint32_t BufSize, bool wait) {
  CommDevice* dev = FSerHandle.get();
  if (BufSize == 0 || !dev) return 0;
  // With FSyncWait the full BufSize is requested, which may block. Otherwise the request is capped
  // at what is queued; for example, BufSize 100 with 30 queued reads 30.
  const uint32_t n = FSyncWait ? BufSize : qMin<uint32_t>(BufSize, uint32_t(BufRec()));
  uint32_t done = 0;
  if (n > 0) dev->ReadFile(Buf, n, done, wait);
  // When nothing was requested, no read happens and LastError is 0.
  FLastError = n > 0 ? KxComm_LastError() : 0;
  return done;
}

uint32_t TSerial::trmData(const void* Data, uint32_t DataSize, bool wait) {
  CommDevice* dev = FSerHandle.get();
  if (!dev) return 0;
  uint32_t done = 0;
  dev->WriteFile(Data, DataSize, done, wait);
  FLastError = KxComm_LastError();
  // The requested size, not the count written, feeds the transmit-rate measurement.
  LastTrmBuf += int(DataSize);
  return done;
}

QByteArray TSerial::RecTextClosed() { return QByteArray(); }

QByteArray TSerial::RecText9x() {
  CommDevice* dev = FSerHandle.get();
  const int n = BufRec();
  // Only what is already queued is read. An empty queue gives an empty array.
  if (n <= 0 || !dev) return QByteArray();
  QByteArray s(n, '\0');
  uint32_t done = 0;
  // The 9x variants never wait. The NT ones wait as FSyncWait says.
  dev->ReadFile(s.data(), uint32_t(n), done, false);
  FLastError = KxComm_LastError();
  // Trimmed to the bytes actually read.
  s.truncate(int(done));
  return s;
}

QByteArray TSerial::RecTextNT() {
  CommDevice* dev = FSerHandle.get();
  const int n = BufRec();
  if (n <= 0 || !dev) return QByteArray();
  QByteArray s(n, '\0');
  uint32_t done = 0;
  dev->ReadFile(s.data(), uint32_t(n), done, FSyncWait);
  FLastError = KxComm_LastError();
  s.truncate(int(done));
  return s;
}

uint32_t TSerial::TrmDataClosed(const void*, uint32_t) { return 0; }
uint32_t TSerial::TrmData9x(const void* Data, uint32_t DataSize) {
  return trmData(Data, DataSize, false);
}
uint32_t TSerial::TrmDataNT(const void* Data, uint32_t DataSize) {
  return trmData(Data, DataSize, FSyncWait);
}

uint32_t TSerial::RecDataClosed(void*, uint32_t) { return 0; }
uint32_t TSerial::RecData9x(void* Buf, uint32_t BufSize) { return recData(Buf, BufSize, false); }
uint32_t TSerial::RecDataNT(void* Buf, uint32_t BufSize) {
  return recData(Buf, BufSize, FSyncWait);
}

uint32_t TSerial::TrmTextClosed(const QByteArray&) { return 0; }
uint32_t TSerial::TrmText9x(const QByteArray& s) {
  return trmData(s.constData(), uint32_t(s.size()), false);
}
uint32_t TSerial::TrmTextNT(const QByteArray& s) {
  return trmData(s.constData(), uint32_t(s.size()), FSyncWait);
}

// --- transmit rate ---------------------------------------------------------------------------

void TSerial::TimerTrmRateTimer() {
  if (!FActive) {
    FTrmRate = 0;
    return;
  }
  const int q = BufTrm();
  // Bytes sent during the last second: what was queued at the last tick plus what was written
  // since, minus what is queued now. Example: 300 left queued plus 1000 written, with 500 queued
  // now, gives 800. The current queue becomes the next baseline.
  FTrmRate = LastTrmBuf - q;
  LastTrmBuf = q;
  if (OnMeasure.Assigned() && FEnableEvents) OnMeasure(this);
  // OnStalled fires once per stall: data is queued but nothing left during the interval. The flag
  // resets as soon as data moves, the queue empties, or no handler is assigned.
  if (OnStalled.Assigned() && q > 0 && FTrmRate == 0) {
    if (FEnableEvents && !StalledFlag) {
      StalledFlag = true;
      OnStalled(this);
    }
  } else {
    StalledFlag = false;
  }
}
