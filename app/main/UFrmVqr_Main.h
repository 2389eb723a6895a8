#pragma once
// The main window: bars and navigation bar over the basic module's actions, the header row with
// the connection panel and the date override, the current file's name, the view tabs into which
// the display, table and chart are docked, and the status bar. It receives the link's readings
// and, once per 50 ms burst, records every one that arrived, titles and rescales the chart and
// shows the newest.
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "KxDateEdit.h"
#include "KxDateTime.h"
#include "KxNavBar.h"
#include "KxUniqueData.h"

class QAction;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class TKxFormStorage;
class TKxTimerList;
class TKxAppRegistry;
class TDmKx_COM_Commander;

class TFrmKxMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFrmKxMain(QObject* AOwner = nullptr);
  ~TFrmKxMain() override;

  // Copy of the latest reading, and the texts received since the last display run (CR LF
  // between them).
  TKxUniqueData dDataCpy;
  QString strDataCpy;
  // The frames' readings the next display run hands to the table, in arrival order: each that
  // arrived while recording was on, and those that arrived before the views existed (recorded
  // when recording is on at the first run after). The display shows only the newest.
  struct TKxHeldReading {
    TKxUniqueData Data;
    bool WhileRecording = false;
  };
  const QList<TKxHeldReading>& HeldReadings() const { return FHeldReadings; }

  // The index of the display event in JvTimerList1 and its interval.
  static constexpr int DisplayEvent = 3;
  static constexpr int DisplayIntervalMs = 50;

  // The link's OnDataReceived.
  void EvDataReceived(QObject* Sender, const QString& strData, const TKxUniqueData& Data);
  // The display event: records the readings held since the last run (while recording) and shows
  // the newest.
  void JvTimerList1Events3Timer();
  void dxLayoutControl1GroupMainTabChanged();
  void cxDateEditMeterPropertiesChange();
  void DmKxBasicActionPrintPreviewExecute(QObject* Sender);
  void dxNavBarLeftItem11Click();
  void dxNavBarLeftItem13Click();
  void dxBarComboSkinsChange();
  void cxButtonClearClick();

  // The series title for a reading's mode and unit: "Wind speed - <unit>" or "Airflow - <unit>".
  static QString SeriesTitle(int iMode, int iUnit);
  // "UseDT": the date as the locale's short date with a four-digit year; empty for the null
  // date. Reading takes the locale's short date with a two- or four-digit year (two digits read
  // as 20yy); anything else gives the null date.
  static QString UseDT_ToText(TDateTime AValue);
  static TDateTime UseDT_FromText(const QString& AText);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void createWidgets();
  void createBars();
  void createNavBar();
  void connectWidgets();
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void KxFormStorage1RestorePlacement();
  void KxFormStorage1SavePlacement();
  void createDockedViews();
  void fitMinimumToScreen();
  void EvModifiedChanged(QObject* Sender, bool& bModified);
  void EvStyleChanged(QObject* Sender, int iStyle);
  void EvCheckConnection(QObject* Sender, bool& bConnected);
  void EvFileNameChanged(QObject* Sender);
  void EvSkinChanged(QObject* Sender, const QString& SkinName);
  void memoInsertFirst(const QString& line);
  void log(const QString& msg);

  QWidget* dxLayoutControl1 = nullptr;
  QBoxLayout* FRightColumn = nullptr;
  QBoxLayout* FHeaderRow = nullptr;
  TKxNavBar* dxNavBarLeft = nullptr;
  QGroupBox* cxGroupBoxConnect = nullptr;
  QCheckBox* cxCheckBoxDate_Use = nullptr;
  TKxDateEdit* cxDateEditMeter = nullptr;
  QLabel* cxLabelFilename = nullptr;
  QTabWidget* dxLayoutControl1GroupMain = nullptr;
  QGroupBox* cxGroupBoxDisplay = nullptr;
  QGroupBox* cxGroupBoxDataTable = nullptr;
  QGroupBox* cxGroupBox_Chart = nullptr;
  QWidget* dxLayoutControl1Group_ComData1 = nullptr;
  QPlainTextEdit* cxMemo_ComData = nullptr;
  QPushButton* cxButtonClear = nullptr;
  QFrame* ShapeVantaro = nullptr;
  QStatusBar* dxStatusBar = nullptr;
  QLabel* dxStatusBarPanel0 = nullptr;
  QComboBox* dxBarComboSkins = nullptr;
  QAction* dxBarComboSkinsItem = nullptr;
  TKxFormStorage* KxFormStorage1 = nullptr;
  TKxTimerList* JvTimerList1 = nullptr;
  bool FShown = false;
  bool FSkinComboQuiet = false;
  QList<TKxHeldReading> FHeldReadings;
};

// The main window; set while it exists.
extern TFrmKxMain* FrmKxMain;

// What the program wires between the link and the modules above it once the link exists: its
// status messages to the basic module, its export request to the export window (created on
// first use, owned by the main window), its chart clearing to the chart window.
void KxMain_WireLink(TDmKx_COM_Commander* ALink);
// The program's modules and windows after the basic module, in their creation order.
void KxMain_CreateModulesAndWindows(TKxAppRegistry& app);
