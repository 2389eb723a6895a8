#pragma once
// TFormCOMSetup: the settings window ("Einstellungen") for port, format, handshake and queue
// sizes, working on a device control block; and the tables and flag helpers it uses.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include "KxComm.h"
#include "KxFormControls.h"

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

class TFormCOMSetup : public QDialog {
  Q_OBJECT
 public:
  explicit TFormCOMSetup(QWidget* parent = nullptr);

  // Shows the window modally on the record; after OK the record holds the chosen port, control
  // block and queue sizes. True when it was closed with OK.
  bool CommConfigDialogEx(TCOMExtParams& COMExtParams);

  // The state before the window was filled, which "Abbrechen" restores.
  int LastPort = -1, LastBaud = -1, LastData = -1, LastParity = -1, LastStop = -1;
  int LastBufR = 0, LastBufT = 0;
  bool LastCTS = false, LastDSR = false, LastSoft = false;

  int UsedPort = 0;
  int BufSizeR = 0;
  int BufSizeT = 0;
  TKxDCB dcb;

  QLabel* Label1;
  QComboBox* ComboBoxPort;  // items "COM" + number, each with its port number as data
  QGroupBox* GroupBox1;
  QLabel *Label2, *Label3, *Label4, *Label5;
  QComboBox *ComboBoxBaudrate, *ComboBoxDatabit, *ComboBoxParity, *ComboBoxStop;
  QGroupBox* GroupBox2;
  QCheckBox *CheckBoxRTSCTS, *CheckBoxDTRDSR, *CheckBoxSoft;
  QGroupBox* GroupBox3;
  QLabel *Label6, *Label7;
  QLineEdit *EditBufR, *EditBufT;
  TKxUpDown *UpDown1, *UpDown2;
  QPushButton* ButtonOk;
  QPushButton* ButtonAbort;

  void FormCreate();
  void FormShow();
  void UpDown1Click(TUDBtnType Button);
  void UpDown2Click(TUDBtnType Button);
  void ButtonOkClick();
  void ButtonAbortClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool FBaudListed = false;  // whether the control block's rate is one of the table
  bool FBaudChosen = false;  // the user picked a rate in the list
};
