#pragma once
// The instrument-link data module: owns the serial port, receives the instrument's bytes on the
// serial reader thread, has the decoder worker cut them into lines, decodes each line into the
// current reading and passes it on through OnDataReceived; keeps the recorded-data table and
// answers the basic data module's file events; follows ports that vanish or appear.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "KdCompClient.h"
#include "KxAsyncTimeDecoder.h"
#include "KxDateTime.h"
#include "KxEvent.h"
#include "KxFrameDecoder.h"
#include "KxLinkBasic.h"
#include "KxRxPort.h"
#include "KxUniqueData.h"

class QTimer;
class TKxTimerList;
class TSerial;
class TSerStdDlg;
class TSerExtDlg;
class TSerSel;

// Sender, the frame's hexadecimal dump or "<SOT>"/"<EOT>", and the link's current reading
// (valid only during the call).
using TKxDataReceivedEvent = TKxEvent<QObject*, const QString&, const TKxUniqueData&>;
// A status message and whether it is to be logged.
using TKxStatusNotifyEvent = TKxEvent<const QString&, bool>;
// Sender and message.
using TKxStatusBarEvent = TKxEvent<QObject*, const QString&>;
// Sender, the port's open state, and whether the port list changed.
using TKxOnConnectionChangeEvent = TKxEvent<QObject*, bool, bool>;
// Sender and the new port number.
using TKxOnComPortChangeEvent = TKxEvent<QObject*, int>;

// What the export window did with a request.
enum class TKxExportOutcome { eoWritten, eoNotWritten, eoFailed };

// An export for the export window: the proposed name, the export dialog's filter and the table
// (for the delimited text and for the XML). Whoever shows the window sets Outcome and, for a
// written file, WrittenFileName (the user may have chosen another folder, name or extension);
// TargetFileName is the file the window wrote or was to write when it ended (empty: unknown).
struct TKxExportRequest {
  QString ExportFileName;
  QString ExportFileFilter;
  TKdDataSet* ExportDataSet = nullptr;
  TKdMemTable* ExportDataSet_XML = nullptr;
  TKxExportOutcome Outcome = TKxExportOutcome::eoNotWritten;
  QString WrittenFileName;
  QString TargetFileName;
};
// Sender and the request; shows the export window modally (created on first use, owned by the
// main window).
using TKxShowExportEvent = TKxEvent<QObject*, TKxExportRequest&>;

// A transmit buffer of the helpers nothing calls.
using TKxBuf = std::array<quint8, 257>;

class TDmKx_COM_Commander : public QObject {
  Q_OBJECT
 public:
  explicit TDmKx_COM_Commander(QObject* AOwner = nullptr);
  // Ends and joins the decoder worker. The serial port must be closed before (its reader thread
  // calls SerialRxChar).
  ~TDmKx_COM_Commander() override;

  // ---- the reading ----
  TKxUniqueData dData;
  // Resets a reading; iMode and iUnit keep their values.
  void KxUniqueData_Clear(TKxUniqueData& Data);
  TKxDataReceivedEvent OnDataReceived;

  // ---- properties ----
  TKxStatusBarEvent OnStatusBarNotify;  // declared; never raised
  TKxOnConnectionChangeEvent OnConnectionChange;
  TKxOnComPortChangeEvent OnComPortChange;
  // False only while a data file loads.
  bool AllowUpdateDS() const { return FAllowUpdateDS; }
  TNotifyEvent OnUpdateDataSet;
  // An instrument is sending.
  bool IsConnected() const { return FIsConnected; }
  bool IsRecording() const { return FIsRecording; }
  void SetIsRecording(bool Value) { FIsRecording = Value; }
  // A date that replaces today's in every reading; KxDate_Null: none.
  TDateTime DateMeter() const { return FDateMeter; }
  void SetDateMeter(TDateTime Value) { FDateMeter = Value; }
  // The earliest and latest recorded date and time since the last connect.
  TDateTime dtMinTime() const { return FdtMinTime; }
  void SetdtMinTime(TDateTime Value) {
    FdtMinTime = Value;
    FTimeRangeSet = true;
  }
  TDateTime dtMaxTime() const { return FdtMaxTime; }
  void SetdtMaxTime(TDateTime Value) {
    FdtMaxTime = Value;
    FTimeRangeSet = true;
  }

  // ---- components ----
  TSerial* Serial() const { return FSerial; }
  TSerStdDlg* SerStdDlg() const { return FSerStdDlg; }
  TSerExtDlg* SerExtDlg() const { return FSerExtDlg; }
  TSerSel* SerSel() const { return FSerSel; }
  // The recorded-data table and its two indexes on DT.
  TKdMemTable* KdMemTable() const { return FKdMemTable; }
  inline static const QString KdMemTableIndex_DT_ASC = QStringLiteral("KdMemTableIndex_DT_ASC");
  inline static const QString KdMemTableIndex_DT_DESC = QStringLiteral("KdMemTableIndex_DT_DESC");

  // ---- connection ----
  // Opens (Act) or closes the port with status messages; BtnCap receives the connect button's
  // caption. Once the program's close was granted nothing is opened (BtnCap empty).
  void DoConnect(bool Act, QString& BtnCap);
  // The status text of the last open when it failed: the port, the system's reason and what
  // helps; empty when the last open succeeded or a close of the open port came after it.
  QString OpenFailureText() const;
  // The port is not known to the port manager (any more): says so and reports the unchanged
  // state through OnConnectionChange.
  void ReportPortMissing(int iPort);
  // Waits about one second, even when the port closes meanwhile, for a decodable line; the port
  // number when one arrived since the last connect or disconnect and the port is open at the
  // end, else -1.
  int CheckDeviceAvailable();
  // Serial.OnCOMRemoved: the open port vanished.
  void SerialCOMRemoved(QObject* Sender);
  // The port manager's OnPortAdded.
  void EvPortAdded(QObject* Sender);
  // The port manager's OnPortsChanged: the connection panel's list follows every change; a
  // change that no port-change box will report becomes the base of the next one.
  void EvPortsChanged(QObject* Sender);
  // The port-change timer, one second after a removal or an arrival. Its boxes name the port;
  // one box at a time: a newer change's box replaces an open one (answered as Cancel).
  void JvTimerList1Events0Timer(QObject* Sender);
  // The kind of the port-change boxes (IKxDialogService::MessageDlgOfKind).
  inline static const QString PortChangeBoxKind = QStringLiteral("PortChange");
  // The timer list holding the port-change timer (event 0).
  TKxTimerList* JvTimerList1() const { return FJvTimerList1; }

  // ---- the recorded-data table ----
  // Appends a reading that is valid and connected; one that comes while the export window writes
  // the table waits until the write has ended.
  void AddData(const TKxUniqueData& dDataCpy);
  // Raises OnUpdateDataSet.
  void UpdateDataSet();
  void KdMemTableAfterOpen(TKdDataSet* DataSet);
  void KdMemTableBeforeClose(TKdDataSet* DataSet);
  void KdMemTableAfterPost(TKdDataSet* DataSet);
  void KdMemTableAfterDelete(TKdDataSet* DataSet);
  void KdMemTableCalcFields(TKdDataSet* DataSet);

  // ---- the basic data module's file events ----
  void EvFileClear(QObject* Sender, const QString& sFileName);
  // Loads sFileName, creating it with an empty table when it does not exist. When the file
  // cannot be created or read the error passes on and the table keeps the rows it had.
  void EvFileLoad(QObject* Sender, QString& sFileName);
  // Saves in the binary format whatever the extension; bSaved false when no file results.
  void EvFileSave(QObject* Sender, const QString& sFileName, bool& bSaved);
  // Shows the export window. Written: the basic module's File_ExportName becomes the file really
  // written; nothing written (cancelled, overwrite refused): it is cleared; a failed write sets
  // bSaved false. When nothing was written the module learns the file the user had chosen.
  void EvFileExport(QObject* Sender, const QString& sFileName, const QString& sFileExt,
                    bool& bSaved);
  // Shows the export window (set by the application).
  TKxShowExportEvent OnShowExport;
  // Clears every series of the chart window's chart (set by the chart window).
  TNotifyEvent OnClearChart;

  // ---- operations nothing in the program calls ----
  void SetComPort(int iPort);
  void SendToTarget(const QByteArray& Data);
  void DlgComPort();
  void DlgWinParameter();
  void DlgExtParameter();
  void Stop_AsyncTimerDecoder();
  void TrmBuf_Clear(TKxBuf& Buf);
  // Shifts the first Count bytes out; zeros come in at the end.
  void TrmBuf_Delete(TKxBuf& Buf, int Count);
  // Appends Data at Len; returns the new length (at most the buffer's size).
  int TrmBuf_Append(TKxBuf& Buf, int Len, const QByteArray& Data);
  QString TrmBuf_ToHex(const TKxBuf& Buf, int Len);
  QString TrmBuf_ToDec(const TKxBuf& Buf, int Len);
  // The 16-bit sum of the first Len bytes.
  quint16 TrmBuf_CalcChecksum(const TKxBuf& Buf, int Len);
  void TrmBuf_Prepare(TKxBuf& Buf);
  // Once a second in simulation mode; produces no reading.
  void DoSimulateTick();

  // ---- the line handler (user-interface thread) ----
  void OmniEventMonitor1TaskMessage(TKxTaskControl* task, const TKxTaskMessage& msg);

  // ---- the decoder worker and the receive path ----
  void Create_AsyncTimerDecoder();
  void Destroy_AsyncTimeDecoder();
  void OmniEventMonitor1TaskTerminated(TKxTaskControl* task);
  // Reader thread: hands one chunk of received bytes to the worker; dropped without a worker.
  void Populate_AsyncTimerDecoder(const QByteArray& strRx);
  // Reader thread: drains the port in reads of at most 256 bytes and hands the text to the
  // worker, in parts of 16 KiB while the port does not empty. An error is caught here and
  // reported on the user-interface thread; the reader thread goes on.
  void SerialRxChar(QObject* Sender);
  // The port SerialRxChar reads from (not owned); nullptr reads nothing.
  void SetRxPort(TKxRxPort* Port) { FRxPort.store(Port); }
  TKxRxPort* RxPort() const { return FRxPort.load(); }
  TKxTaskMonitor* OmniEventMonitor1() const { return FOmniEventMonitor1; }

  // ---- status messages ----
  // Queues a message; the queue goes out 100 ms after the first one.
  void FireStatusBarNotify(const QString& Msg, bool bLog);
  // Hands a message on at once, through OnDoStatusBarNotify.
  void DoStatusBarNotify(const QString& Msg, bool bLog);
  // Where DoStatusBarNotify delivers: bound by the basic data module.
  TKxStatusNotifyEvent OnDoStatusBarNotify;
  // Handler of the 100 ms status timer: delivers the queue in order.
  void TimerStatusBarTimer();

 private:
  friend struct TKxCommanderProbe;  // tests look at the private flags

  bool InvokeDecoder(void (TKxAsyncTimeDecoder::*Method)(int), int Value);
  void DrainRxPort();
  void HandleDataLine(QByteArray s, const QDateTime& Received);
  void HandleFrame(const TKxFrame& frame);

  // Connection flags; FIsReceiving is shared with the reader thread.
  std::atomic<bool> FIsReceiving{false};
  bool FIsConnected = false;
  bool FIsConnected_Last = false;
  bool FCheckDataReceived = false;
  // The last data line when it was shorter than a frame: the start of a frame whose rest may
  // lead the next line.
  QByteArray FLineFragment;
  // The reader thread's "bytes arrived": folded into dData.bConnected on this thread.
  std::atomic<bool> FRxConnected{false};
  TDateTime FDateMeter = KxDate_Null;

  // The worker task; guarded so the reader thread never posts to a task being destroyed.
  std::mutex FDecoderTaskLock;
  std::unique_ptr<TKxTaskControl> FDecoderTask;
  std::atomic<int> FTimerSpeed{80};
  std::atomic<TKxRxPort*> FRxPort{nullptr};
  TKxTaskMonitor* FOmniEventMonitor1;

  QTimer* FTimerStatusBar;
  QList<QPair<QString, bool>> FStatusBarNotify;

  void DataModuleCreate();
  void DataModuleDestroy();
  void SetUpTable();
  void MergeChanges();
  void AppendReading(const TKxUniqueData& dDataCpy);
  void AppendHeldReadings();
  QStringList ManagerPorts() const;
  void ReportComPortChange(int iPort);
  // OnConnectionChange with a new port list, remembering the list it stands for.
  void ReportNewPortList();

  bool FOwnsInstanceFlag = false;
  bool FIsRecording = false;
  bool FAllowUpdateDS = true;
  // The export window is showing; the readings recorded while it wrote.
  int FExportDepth = 0;
  QList<TKxUniqueData> FHeldReadings;
  TDateTime FdtMinTime = 0;
  TDateTime FdtMaxTime = 0;
  bool FTimeRangeSet = false;  // false until a reading or a connect set the range
  bool FPortActive_Last = false;
  // The error of the last failed open, 0 after a successful one (the close reports it).
  int FLastOpenError = 0;
  QString FLastOpenHint;  // and what helps with it
  QStringList FPortsLast;
  // The manager's list as last reported with bNewPortList.
  QStringList FPortsShown;
  // The open port that the last rescan found gone, until a port-change run has reported it.
  int FRemovedPort = 0;
  // Counts the port-change runs: a run whose box was open while another began leaves the rest
  // to that one.
  int FPortChangeRun = 0;
  // The re-connect question for the port of "COM<n>" s; Yes opens it when it is still closed.
  bool AskReconnect(const QString& s);

  TSerial* FSerial = nullptr;
  std::unique_ptr<TKxRxPort> FSerialRx;
  TSerStdDlg* FSerStdDlg = nullptr;
  TSerExtDlg* FSerExtDlg = nullptr;
  TSerSel* FSerSel = nullptr;
  TKxTimerList* FJvTimerList1 = nullptr;
  int FJvTimerList1Tag = 0;
  TKdMemTable* FKdMemTable = nullptr;
  TKdField* FFieldDT = nullptr;
  // The fields the calculated-field handler reads and sets, found once: it runs for every record
  // a view or an export reads.
  struct TCalcFields {
    TKdField *ModeS, *UMode, *iUnit, *UUnit, *ModeT, *UTamb;
  } FCalcFields{};
};

// The one instance the program creates; nullptr before and after.
extern TDmKx_COM_Commander* DmKx_COM_Commander;
