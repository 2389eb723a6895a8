#pragma once
// TFormSerSel: the port selection window ("Serielle Schnittstelle"), a list of the port
// manager's ports, or the single item "keine" when there is none.
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

class TFormSerSel : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSerSel(QWidget* parent = nullptr);

  bool PortsAvail = false;
  int CurPort = 0;  // the chosen port, 0 for none

  QFrame* Panel1;
  QLabel* Label1;
  QComboBox* ComboBox1;  // items "COM" + number, each with its port number as data
  QPushButton* ButtonOk;
  QPushButton* ButtonCancel;

  void FormCreate();
  void FormShow();
  void ComboBox1Change();

 protected:
  void showEvent(QShowEvent* event) override;
};
