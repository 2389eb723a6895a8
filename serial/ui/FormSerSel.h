#pragma once
// TFormSerSel: the port selection window ("Serielle Schnittstelle"), a list of the port
// manager's ports, or the single item "keine" when there is none.
#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

class TFormSerSel : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSerSel(QWidget* parent = nullptr);

  // The chosen port, 0 for none; set before the window is shown to preselect it.
  int CurPort() const { return FCurPort; }
  void SetCurPort(int value) { FCurPort = value; }
  // False when the machine has no port and the list shows "keine".
  bool PortsAvail() const { return FPortsAvail; }
  // Whether an item of the list is selected (a port that is not listed selects none).
  bool PortSelected() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildWidgets();
  void connectHandlers();
  void FormCreate();
  void FormShow();
  void ComboBox1Change();

  bool FPortsAvail = false;
  int FCurPort = 0;

  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* ComboBox1 = nullptr;  // items "COM" + number, each with its port number as data
  QPushButton* ButtonOk = nullptr;
  QPushButton* ButtonCancel = nullptr;
};
