#pragma once
// The Contact window: the user's support request (name, e-mail address, subject, message and, on
// request, a block of machine information), checked, assembled and handed to the support-request
// sender. Created by the About window's Contact button for one use and shown modally; its result
// is OK once a request was handed to the sender, whatever the outcome.
#include <QDialog>
#include <QString>
#include <QStringList>

#include "KxSys_Info.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The machine-information lines for these facts and the program's folders.
QStringList KxContact_MachineLines(const TKxSysInfoFacts& facts, const QString& pathPGM,
                                   const QString& pathCommonDocs, const QString& pathCommonAppData,
                                   const QString& pathUserAppData);

// A memo's text as the request carries it: every line followed by CR LF.
QString KxContact_MemoText(const QPlainTextEdit* memo);
int KxContact_MemoLineCount(const QPlainTextEdit* memo);

class TFormKxContact : public QDialog {
  Q_OBJECT
 public:
  explicit TFormKxContact(QWidget* AOwner = nullptr);
  ~TFormKxContact() override;

  // The request's subject and body from the fields as they stand.
  QString RequestSubject() const;
  QString RequestBody() const;
  // True while a request is on its way.
  bool Sending() const { return FSending; }

  void cxButtonSendClick();
  void cxButton2Click();
  void cxCheckBox1Click();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void buildWidgets();
  void connectHandlers();
  void FormShow();
  void sendDone(bool ok, const QString& error);
  QString productName() const;

  QWidget* dxLayoutControl1 = nullptr;
  QLineEdit* cxTextEditName = nullptr;
  QLineEdit* cxTextEditEmail = nullptr;
  QLineEdit* cxTextEditProduct = nullptr;
  QLineEdit* cxTextEditSubject = nullptr;
  QPlainTextEdit* cxMemoMessage = nullptr;
  QCheckBox* cxCheckBox1 = nullptr;
  QPlainTextEdit* cxMemoSupport = nullptr;
  QPushButton* cxButton2 = nullptr;
  QPushButton* cxButtonSend = nullptr;
  bool FSending = false;
};

// The window while it exists.
extern TFormKxContact* FormKxContact;
