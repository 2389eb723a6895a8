#pragma once
// The connection panel: the strip through which the user chooses the serial port, connects to
// the instrument or lets the program search every port for a sending instrument, and switches
// recording on and off. It drives the instrument link (DmKx_COM_Commander) and follows its
// connection changes; port, connection and recording switch are kept in the INI file.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class TDmKx_COM_Commander;
class TKxConnectState;
class TKxFormStorage;
class TKxSkinController;
class TKxTimerList;

class TFrmVqr_Connect : public QWidget {
  Q_OBJECT
 public:
  explicit TFrmVqr_Connect(QObject* AOwner = nullptr);
  ~TFrmVqr_Connect() override;

  // Rebuilds the port list: one entry per port of the port manager that has a name, then
  // "Simulation"; "<none>" stands for the ports when no name is known at all.
  void EnumComPorts();
  // The ports' names as a sorted name=value list ("COM3=COM 3 - USB Serial Port").
  QStringList GetRegistryComPorts();
  // The list index of a port, -1 when the list has no entry for it.
  int IndexFromPort(int iPort) const;
  // Selects a port the manager knows (1 to 99) in the list and on the serial port.
  void SelectPort(int Port);
  // The link's OnConnectionChange.
  void EvConnectionChange(QObject* Sender, bool Connected, bool bNewPortList);

  // The port an entry stands for; 0 for "<none>" and "Simulation".
  int EntryPort(int index) const;
  bool IsSimulationEntry(int index) const;

 private:
  void createWidgets();
  void FormCreate();
  void FormDestroy();

  void cxButtonConnectClick();
  void cxButtonSeekClick();
  void cxButtonRecordDataClick();
  void cxComboBoxCOMPropertiesChange(QObject* Sender);
  void JvTimerList1Events0Timer();
  void JvTimerList1Events1Timer();
  void JvTimerList1Events2Timer();
  void JvTimerList1Events3Timer();
  void JvTimerList1Events4Timer();
  void KxFormStorage1RestorePlacement();
  void KxFormStorage1SavePlacement();
  void dxSkinController1SkinControl(QObject* Sender, QWidget* AControl, bool& UseSkin);

  void log(const QString& msg);
  void status(const QString& msg);
  QString portText() const;
  void setCaptionRed(QPushButton* button, bool red);
  // Shows the state: captions, their colours, what is enabled, the record switch, the colour
  // timer.
  void paintState();
  void selectEntry(int index);
  // Sets the serial port to the port of the entry at index (the one the list shows); false, with
  // the not-available text, when that port has gone meanwhile.
  bool takeShownPort(int index);
  // The program is on its way out: a running search ends, and the port it was trying, which is
  // no connection to restore at the next start, closes.
  void endSearch();
  // Selects the settings' port, connects when they say so and, once the port is open, switches
  // recording on when they say so. The settings stay as they are while the port did not open.
  void restoreSaved();
  // The user acted on the port, the connection or the recording: from now on the settings
  // keep what the panel shows.
  void userChoice();

  // The settings as read at start while they have not come true (the port missing, or it did
  // not open) and the user has chosen nothing else: written back unchanged.
  struct TKxSavedWish {
    bool Pending = false;
    int Port = 0;
    bool Conn = false;
    bool Recv = false;
    QString ItemIndex;  // the list index as stored; empty when none was
  };
  TKxSavedWish FSavedWish;
  int FUserChoices = 0;

  QFrame* Shape1 = nullptr;
  QWidget* dxLayoutControl1 = nullptr;
  QPushButton* cxButtonSeek = nullptr;
  QComboBox* cxComboBoxCOM = nullptr;
  QPushButton* cxButtonConnect = nullptr;
  QLabel* cxButtonRecordDataCaption = nullptr;
  QPushButton* cxButtonRecordData = nullptr;
  TKxFormStorage* KxFormStorage1 = nullptr;
  TKxSkinController* dxSkinController1 = nullptr;
  TKxTimerList* JvTimerList1 = nullptr;

  // Connected, connecting or searching, with the search's FComFound and FDevFound.
  TKxConnectState* FState = nullptr;
  bool FInside = false;
  int iLastCom = 0;
  // The link whose OnConnectionChange this panel assigned.
  QPointer<TDmKx_COM_Commander> FHookedLink;
};

// The panel; set while the first one exists.
extern TFrmVqr_Connect* FrmVqr_Connect;

// The pictures of the record switch: image 3 (off) and 5 (on) of the basic module's image list,
// or drawn ones when it has none.
QIcon KxConnect_RecordImage(int index);
