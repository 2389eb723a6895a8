#pragma once
// The serial port component: the global port manager COMManager, the serial port TSerial with
// its reader thread TSerThread and its transfer variants.
//
// Threads: everything runs on the user-interface thread except the reader thread of an open
// port, which waits for comm events and runs the event handlers (or hands them to the
// user-interface thread when SyncEventHandling is set). Close, removal and destruction stop and
// join the reader thread, so no handler runs once they have returned.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "KxComm.h"
#include "KxDeviceWatcher.h"
#include "KxEvent.h"

class TCustomSerial;
class TSerial;
class TSerThread;
class TKxDeviceWatcher;

// ---------------------------------------------------------------------------------------------
// Port manager

struct TCOMPortEntry {
  int Port = 0;
  TCustomSerial* Owner = nullptr;
};

// The port list: items "COM" + number, each with its entry, in ascending port order.
class TCOMPortList {
 public:
  int Count() const { return int(FItems.size()); }
  QString Strings(int index) const;
  TCOMPortEntry* Objects(int index) const;
  int IndexOf(const QString& text) const;
  QStringList Texts() const;
  void Add(int port);
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TCOMPortEntry>> FItems;
};

// A feedback procedure: a method without parameters. Two procedures are the same when their
// code is, whatever object they are bound to.
struct TFeedbackProc {
  std::function<void()> Call;
  QByteArray Code;

  template <class C>
  static TFeedbackProc Method(C* obj, void (C::*method)()) {
    TFeedbackProc p;
    p.Call = [obj, method] { (obj->*method)(); };
    p.Code = QByteArray(typeid(C).name()) + '#' +
             QByteArray(reinterpret_cast<const char*>(&method), sizeof method);
    return p;
  }
  static TFeedbackProc Function(void (*fn)()) {
    TFeedbackProc p;
    p.Call = fn;
    p.Code = QByteArray("fn#") + QByteArray(reinterpret_cast<const char*>(&fn), sizeof fn);
    return p;
  }
};

// The manager's hidden window: on Linux a device-change watcher, created once the application
// object exists.
using TObjProc = std::function<void(uint32_t Message, uintptr_t wParam, const void* lParam)>;
class TMsgWindow {
 public:
  TMsgWindow(const QString& Name, TObjProc MsgProc);
  ~TMsgWindow();
  TMsgWindow(const TMsgWindow&) = delete;
  TMsgWindow& operator=(const TMsgWindow&) = delete;

  // Creates the watcher when the application object exists and the window has none yet.
  void CreateHandle();

  QString CName;                      // at most 255 characters
  QPointer<TKxDeviceWatcher> Handle;  // none until created
  TObjProc TheObjProc;
};

class TCOMManager : public QObject {
 public:
  TCOMManager();
  ~TCOMManager() override;

  int CheckedPorts() const { return FCheckedPorts; }
  const TCOMPortList& Ports() const { return *FPorts; }

  TNotifyEvent OnPortAdded;
  TNotifyEvent OnPortRemoved;
  // After a device notification's rescan that changed the list in any way (a port added,
  // removed, or one replaced by another, which leaves the count alone), after OnPortAdded or
  // OnPortRemoved: what shows the list follows it from here.
  TNotifyEvent OnPortsChanged;

  void CheckPorts(int ToPort);
  int RecheckPorts();
  bool PortExists(int Port) const;
  int Port2Index(int Port) const;
  void AssignCOM(TCustomSerial* Instance);
  void RegisterFeedback(const TFeedbackProc& Proc);
  void UnregisterFeedback(const TFeedbackProc& Proc);
  // The window procedure: WM_DEVICECHANGE with DBT_DEVICEARRIVAL/DBT_DEVICEREMOVECOMPLETE (lParam a
  // TKxDevBroadcastHdr of type DBT_DEVTYP_PORT) or DBT_DEVNODES_CHANGED.
  void HandleDeviceChange(uint32_t Message, uintptr_t wParam, const void* lParam);

  // Clears every entry that Instance owns (its port number may have changed while open).
  // AssignCOM and ReleaseOwner may also run on a port's reader thread (a handler that opens or
  // closes its port) while the user-interface thread rescans.
  void ReleaseOwner(TCustomSerial* Instance);
  // From any thread: a rescan on the user-interface thread (a device failed without a
  // notification).
  static void RequestRescan();

  TMsgWindow* MsgWindow = nullptr;

 private:
  void callFeedback();
  void raise(TNotifyEvent& event);
  // The numbers from FromPort to ToPort that have a device.
  static std::vector<int> probePorts(int FromPort, int ToPort);
  static int indexOf(const TCOMPortList& list, int Port);

  int FCheckedPorts = 0;
  std::unique_ptr<TCOMPortList> FPorts;
  TCOMPortList* FOldPorts = nullptr;  // the list a rescan set aside, while it tells owners
  // Guards the lists' owners and their exchange against a reader thread's AssignCOM and
  // ReleaseOwner; never held while an owner is told or a handler runs.
  mutable std::mutex FLock;
  std::vector<TFeedbackProc> FFeedback;
};

extern TCOMManager* COMManager;
// The module's start-up and finalization: the program calls the first before it creates its
// windows and modules (the watcher starts as soon as the application object exists) and the
// second after all of them are gone.
void Serial_Initialization();
void Serial_Finalization();

// ---------------------------------------------------------------------------------------------
// Serial port

enum TDataBits { db_4, db_5, db_6, db_7, db_8 };
enum class TParityBit { none, odd, even, mark, space };
enum TStopBits { sb_1, sb_15, sb_2 };
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// An event that the reader thread raises: assigning and raising copy the handler under a lock.
class TSerEvent {
 public:
  using Handler = std::function<void(QObject*)>;
  TSerEvent& operator=(Handler h);
  TSerEvent& operator=(std::nullptr_t);
  bool Assigned() const;
  Handler Get() const;
  void operator()(QObject* sender) const;

 private:
  mutable std::mutex FMutex;
  Handler FHandler;
};

struct TSerialConfig {
  bool Valid = false;
  int COMPort = 0;
  int Baudrate = 0;
  TDataBits DataBits = db_8;
  TParityBit ParityBit = TParityBit::none;
  TStopBits StopBits = sb_1;
  int BufSizeTrm = 0;
  int BufSizeRec = 0;
  bool HandshakeRtsCts = false;
  bool HandshakeDtrDsr = false;
  bool HandshakeXOnXOff = false;
  bool RTSActive = false;
  bool DTRActive = false;
  char XOnChar = 0;
  char XOffChar = 0;
  int XOffLimit = 0;
  int XOnLimit = 0;
  char ErrorChar = 0;
  char EofChar = 0;
  char EventChar = 0;
  bool ContinueOnXOff = false;
  bool UseErrorChar = false;
  bool EliminateNullChar = false;
  bool AbortOnError = false;
  int RecTimeOut = 0;
  int TrmTimeOut = 0;
  bool operator==(const TSerialConfig&) const = default;
};

class TCustomSerial : public QObject {
  Q_OBJECT
 public:
  explicit TCustomSerial(QObject* AOwner = nullptr);
  ~TCustomSerial() override;

  int COMPort() const { return FCOMPort; }
  void SetCOMPort(int value);
  TThreadPriority ThreadPriority() const { return FThreadPriority; }
  void SetThreadPriority(TThreadPriority value) { FThreadPriority = value; }
  bool Active() const { return FActive; }
  virtual void SetActive(bool value);
  // The open device, null while closed.
  CommDevice* SerHandle() const { return FSerHandle.get(); }
  int BufSizeTrm() const { return FBufSizeTrm; }
  int BufSizeRec() const { return FBufSizeRec; }

  void PortByIndex(int Index);
  // Called by COMManager when a rescan no longer finds the port this instance has open, or finds
  // its number again while the open device has failed.
  virtual void COMRemoved();
  // The open device failed under the reader thread (a hang-up, a vanished adapter).
  virtual bool DeviceFailed() const { return false; }

  TNotifyEvent OnCOMRemoved;

 protected:
  std::atomic<bool> FActive{false};
  int FCOMPort = 0;
  std::unique_ptr<CommDevice> FSerHandle;
  int FBufSizeTrm = 16384;
  int FBufSizeRec = 16384;
  TThreadPriority FThreadPriority = tpNormal;
  TKxDCB dcb;
  std::atomic<uint32_t> MasterEventMask{0};
};

class TSerial : public TCustomSerial {
  Q_OBJECT
 public:
  // The transfer entry points: each calls the closed, 9x or NT variant bound by the open, close
  // and removal sequences.
  struct TTData {
    uint32_t operator()(const void* Data, uint32_t DataSize) const;
    TSerial* FSelf;
  };
  struct TRData {
    uint32_t operator()(void* Buf, uint32_t BufSize) const;
    TSerial* FSelf;
  };
  struct TTText {
    uint32_t operator()(const QByteArray& s) const;
    TSerial* FSelf;
  };
  struct TRText {
    QByteArray operator()() const;
    TSerial* FSelf;
  };

  explicit TSerial(QObject* AOwner = nullptr);
  ~TSerial() override;

  // The operating system is of the NT family (always so here); the 9x variants are bound when
  // this is set false before opening.
  bool IsNT = true;

  TTData TransmittData{this};
  TRData ReceiveData{this};
  TTText TransmittText{this};
  TRText ReceiveText{this};

  // Properties.
  void SetActive(bool value) override;
  int Frequency() const { return FFrequency; }
  void SetFrequency(int value) { FFrequency = value; }
  int Baudrate() const { return FBaudrate; }
  void SetBaudrate(int value);
  TDataBits DataBits() const { return FDataBits; }
  void SetDataBits(TDataBits value) { FDataBits = value; }
  TParityBit ParityBit() const { return FParityBit; }
  void SetParityBit(TParityBit value);
  TStopBits StopBits() const { return FStopBits; }
  void SetStopBits(TStopBits value) { FStopBits = value; }
  void SetBufSizeTrm(int value);
  void SetBufSizeRec(int value);
  bool HandshakeRtsCts() const { return FHandshakeRtsCts; }
  void SetHandshakeRtsCts(bool value) { FHandshakeRtsCts = value; }
  bool HandshakeDtrDsr() const { return FHandshakeDtrDsr; }
  void SetHandshakeDtrDsr(bool value) { FHandshakeDtrDsr = value; }
  bool HandshakeXOnXOff() const { return FHandshakeXOnXOff; }
  void SetHandshakeXOnXOff(bool value) { FHandshakeXOnXOff = value; }
  bool RTSActive() const { return FRTSActive; }
  void SetRTSActive(bool value) { FRTSActive = value; }
  bool DTRActive() const { return FDTRActive; }
  void SetDTRActive(bool value) { FDTRActive = value; }
  int XOffLimit() const { return FXOffLimit; }
  void SetXOffLimit(int value);
  int XOnLimit() const { return FXOnLimit; }
  void SetXOnLimit(int value);
  char XOnChar() const { return FXOnChar; }
  void SetXOnChar(char value) { FXOnChar = value; }
  char XOffChar() const { return FXOffChar; }
  void SetXOffChar(char value) { FXOffChar = value; }
  char ErrorChar() const { return FErrorChar; }
  void SetErrorChar(char value) { FErrorChar = value; }
  char EofChar() const { return FEofChar; }
  void SetEofChar(char value) { FEofChar = value; }
  char EventChar() const { return FEventChar; }
  void SetEventChar(char value) { FEventChar = value; }
  int DataSize() const { return FDataSize; }
  void SetDataSize(int value);
  bool ParityCheck() const { return FParityCheck; }
  bool ContinueOnXOff() const { return FContinueOnXOff; }
  void SetContinueOnXOff(bool value) { FContinueOnXOff = value; }
  bool UseErrorChar() const { return FUseErrorChar; }
  void SetUseErrorChar(bool value) { FUseErrorChar = value; }
  bool EliminateNullChar() const { return FEliminateNullChar; }
  void SetEliminateNullChar(bool value) { FEliminateNullChar = value; }
  bool AbortOnError() const { return FAbortOnError; }
  void SetAbortOnError(bool value) { FAbortOnError = value; }
  int RecTimeOut() const { return FRecTimeOut; }
  void SetRecTimeOut(int value) { FRecTimeOut = value < 0 ? 0 : value; }
  int TrmTimeOut() const { return FTrmTimeOut; }
  void SetTrmTimeOut(int value) { FTrmTimeOut = value < 0 ? 0 : value; }
  bool SyncEventHandling() const { return FSyncEventHandling; }
  void SetSyncEventHandling(bool value) { FSyncEventHandling = value; }
  bool EnableEvents() const { return FEnableEvents; }
  void SetEnableEvents(bool value) { FEnableEvents = value; }
  bool SyncWait() const { return FSyncWait; }
  void SetSyncWait(bool value) { FSyncWait = value; }
  bool CommBreak() const { return FCommBreak; }
  void SetCommBreak(bool value);

  TSerEvent OnBreak, OnCts, OnDsr, OnError, OnRing, OnDcd, OnRxChar, OnEventChar, OnTxEmpty, OnData,
      OnMeasure, OnStalled;

  // Read-only state.
  int BufRec() const;
  int BufTrm() const;
  bool CanTransmitt() const;
  int LastError() const { return FLastError; }
  int TrmRate() const { return FTrmRate; }

  bool Purge(bool TxAbort, bool RxAbort, bool TxClear, bool RxClear);
  bool ForceChar(char c);
  TSerialConfig GetConfig() const;
  virtual void SetConfig(const TSerialConfig& SerialConfig);
  // The configuration as a 95-character text: "RRS1", the fields as zero-filled decimal numbers
  // (a value wider than its field cut to the field's first characters) and a three-digit XOR
  // checksum. Empty for a record that is not valid.
  virtual QByteArray ConfigToStr(const TSerialConfig& SerialConfig) const;
  // Reads such a text on top of the current settings; Valid tells whether it was accepted. The
  // caller applies an accepted result with SetConfig.
  virtual TSerialConfig StrToConfig(const QByteArray& CfgStr) const;

  virtual bool OpenComm();
  virtual void CloseComm();
  void COMRemoved() override;
  bool DeviceFailed() const override { return FDeviceFailed; }

  // Transfer variants.
  virtual QByteArray RecTextClosed();
  virtual QByteArray RecText9x();
  virtual QByteArray RecTextNT();
  virtual uint32_t TrmDataClosed(const void* Data, uint32_t DataSize);
  virtual uint32_t TrmData9x(const void* Data, uint32_t DataSize);
  virtual uint32_t TrmDataNT(const void* Data, uint32_t DataSize);
  virtual uint32_t RecDataClosed(void* Buf, uint32_t BufSize);
  virtual uint32_t RecData9x(void* Buf, uint32_t BufSize);
  virtual uint32_t RecDataNT(void* Buf, uint32_t BufSize);
  virtual uint32_t TrmTextClosed(const QByteArray& s);
  virtual uint32_t TrmText9x(const QByteArray& s);
  virtual uint32_t TrmTextNT(const QByteArray& s);

  // The 1 s transmit-rate timer and its handler.
  QTimer* TimerTrmRate = nullptr;
  void TimerTrmRateTimer();

  // The reader thread of the open port, null when none runs. Set by the thread's constructor
  // before it starts, cleared by whoever stops it (a handler closing its port included).
  std::atomic<TSerThread*> SerThread{nullptr};

 private:
  friend class TSerThread;
  enum TVariant : int { vClosed, v9x, vNT };
  void bindVariants(TVariant v) { FVariant = v; }
  void stopReaderThread();
  void joinLeftThread();
  bool onOwnReaderThread() const;
  void setTimerRunning(bool on);
  uint32_t recData(void* Buf, uint32_t BufSize, bool wait);
  uint32_t trmData(const void* Data, uint32_t DataSize, bool wait);

  std::mutex FCloseLock;
  // A reader thread that a handler stopped by closing its port, still returning from it.
  std::atomic<TSerThread*> FLeftThread{nullptr};
  std::atomic<int> FVariant{vClosed};
  std::atomic<int> FLastError{0};
  // Set by the reader thread when its wait failed; cleared by the next open.
  std::atomic<bool> FDeviceFailed{false};
  std::atomic<int> FTrmRate{0};
  std::atomic<int> LastTrmBuf{0};
  bool StalledFlag = false;

  int FFrequency = 9216000;
  int FBaudrate = 9600;
  TDataBits FDataBits = db_8;
  TParityBit FParityBit = TParityBit::none;
  TStopBits FStopBits = sb_1;
  bool FHandshakeRtsCts = false;
  bool FHandshakeDtrDsr = false;
  bool FHandshakeXOnXOff = false;
  bool FRTSActive = false;
  bool FDTRActive = false;
  int FXOffLimit = 8192;
  int FXOnLimit = 512;
  char FXOnChar = 17;
  char FXOffChar = 19;
  char FErrorChar = '?';
  char FEofChar = 26;
  char FEventChar = 13;
  std::atomic<int> FDataSize{0};
  bool FParityCheck = false;
  bool FContinueOnXOff = false;
  bool FUseErrorChar = false;
  bool FEliminateNullChar = false;
  bool FAbortOnError = false;
  int FRecTimeOut = 0;
  int FTrmTimeOut = 0;
  std::atomic<bool> FSyncEventHandling{false};
  std::atomic<bool> FEnableEvents{true};
  std::atomic<bool> FSyncWait{true};
  bool FCommBreak = false;
};

// ---------------------------------------------------------------------------------------------
// Reader thread

// What the reader thread shares with dispatches it handed to the user-interface thread; it
// outlives both.
struct TSerThreadShared {
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  int generation = 0;  // of the synchronised dispatch in flight
  enum { idle, pending, running, done } state = idle;
};

class TSerThread : public QThread {
 public:
  explicit TSerThread(TSerial* SerComp);
  ~TSerThread() override;

  uint32_t Event = 0;
  uint32_t EventMask = 0;
  TSerial* Serial = nullptr;

  void DispatchEvents();
  // Ends the wait loop and any synchronised dispatch that has not started yet.
  void RequestStop();
  bool StopRequested() const;
  // A synchronised dispatch has been handed to the user-interface thread, which has not begun
  // it yet; this thread waits for it.
  bool SyncDispatchWaiting() const;

 protected:
  void run() override;  // Execute

 private:
  friend class TSerial;
  static void dispatch(TSerial* serial, uint32_t events,
                       const std::shared_ptr<TSerThreadShared>& sh);
  void synchronize();

  std::shared_ptr<TSerThreadShared> FShared;
  CommDevice* FDevice = nullptr;
};
