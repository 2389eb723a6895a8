#pragma once
// TFormCOMSetup: the settings window ("Einstellungen") for port, format, handshake and queue
// sizes, working on a device control block; and the tables and flag helpers it uses.
#include <QDialog>
#include <QString>

#include "KxComm.h"
#include "KxFormControls.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The rates the window offers (9600 at index 8).
extern const int BaudRateTable[21];
// Parity names by parity code, stop-bit names by stop-bit code.
extern const char* const ParityNames[5];
extern const char* const StopBitNames[3];

// A flag field of the control block's flag word: two bits at positions 4 (fDtrControl) and 12
// (fRtsControl), one bit elsewhere.
uint32_t GetDCBFlag(const TKxDCB& dcb, int position);
void SetDCBFlag(TKxDCB& dcb, int position, uint32_t value);

// What the settings window is given and, after OK, gives back.
struct TCOMExtParams {
  int APort = 0;
  TKxDCB ADCB;
  int ABufSizeR = 0;
  int ABufSizeT = 0;
  TPosition APosition = poDesigned;
  int ALeft = 0;
  int ATop = 0;
  QWidget* AParent = nullptr;  // the window it belongs to, or none
};

// The state of the window before it was filled, which "Abbrechen" restores: the selections of
// the five lists, the three check boxes and the queue sizes.
struct TCOMSetupLast {
  int LastPort = -1, LastBaud = -1, LastData = -1, LastParity = -1, LastStop = -1;
  int LastBufR = 0, LastBufT = 0;
  bool LastCTS = false, LastDSR = false, LastSoft = false;
};

// The groups of the window: format, handshake, queue sizes.
enum class TCOMSetupGroup { Format, Handshake, Buffers };

class TFormCOMSetup : public QDialog {
  Q_OBJECT
 public:
  explicit TFormCOMSetup(QWidget* parent = nullptr);

  // Shows the window modally on the record; after OK the record holds the chosen port, control
  // block and queue sizes. True when it was closed with OK.
  bool CommConfigDialogEx(TCOMExtParams& COMExtParams);

  // Enables or disables the controls of a group; its labels stay as they are.
  void SetGroupEnabled(TCOMSetupGroup group, bool enabled);

  // The state "Abbrechen" goes back to, and the queue sizes as the window stands.
  const TCOMSetupLast& Last() const { return FLast; }
  int BufSizeR() const { return FBufSizeR; }
  int BufSizeT() const { return FBufSizeT; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildWidgets();
  void connectHandlers();
  void FormCreate();
  void FormShow();
  void UpDown1Click(TUDBtnType Button);
  void UpDown2Click(TUDBtnType Button);
  void ButtonOkClick();
  void ButtonAbortClick();

  TCOMSetupLast FLast;
  int FUsedPort = 0;
  int FBufSizeR = 0;
  int FBufSizeT = 0;
  TKxDCB FDcb;
  bool FBaudListed = false;  // whether the control block's rate is one of the table
  bool FBaudChosen = false;  // the user picked a rate in the list

  QLabel* Label1 = nullptr;
  QComboBox* ComboBoxPort = nullptr;  // items "COM" + number, each with its port number as data
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QComboBox* ComboBoxBaudrate = nullptr;
  QComboBox* ComboBoxDatabit = nullptr;
  QComboBox* ComboBoxParity = nullptr;
  QComboBox* ComboBoxStop = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QCheckBox* CheckBoxRTSCTS = nullptr;
  QCheckBox* CheckBoxDTRDSR = nullptr;
  QCheckBox* CheckBoxSoft = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLineEdit* EditBufR = nullptr;
  QLineEdit* EditBufT = nullptr;
  TKxUpDown* UpDown1 = nullptr;
  TKxUpDown* UpDown2 = nullptr;
  QPushButton* ButtonOk = nullptr;
  QPushButton* ButtonAbort = nullptr;
};
