/*
 * Builds the Contact dialog, gathers a support request from its fields and hands it to the support
 * sender. The checkbox fills a read-only memo with machine lines from KxContact_MachineLines, and
 * RequestSubject and RequestBody turn the fields into the request's text. On send, the e-mail,
 * subject and message are checked, then FSending is set and the sender is called with sendDone as
 * its completion. While FSending is true, a repeated send, Cancel, Escape and the title-bar close
 * are all refused. sendDone clears the flag, reports the outcome and ends the dialog as Accepted.
 */
#include "UKxContact.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "KxAppRegistry.h"
#include "KxDialogs.h"
#include "KxGuard.h"
#include "KxScreen.h"
#include "KxStr_Helper.h"
#include "KxSupport.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "UDmKxBasic.h"
#include "UDmKxProjectInfo.h"
#include "UKxAbout.h"

// Points to the first dialog constructed; the destructor clears it only when it points to that
// same instance.
TFormKxContact* FormKxContact = nullptr;

namespace {
const char* const kNoSenderTip =
    "No support service is configured: set Endpoint in the [Support] section of the settings file";

// Without the basic data module only ProductName is filled, from the global application name; the
// other fields stay default-constructed, so the title and product field lose the company and
// version.
TKxVersionInfo versionInfo() {
  if (DmKxBasic) return DmKxBasic->GetVersionInfo();
  TKxVersionInfo v;
  v.ProductName = TKxGlobalInfo::strFullAppName;
  return v;
}
}  // namespace

QStringList KxContact_MachineLines(const TKxSysInfoFacts& s, const QString& pathPGM,
                                   const QString& pathCommonDocs, const QString& pathCommonAppData,
                                   const QString& pathUserAppData) {
  using F = TFrmKxAbout;
  // Begins with the About window's system lines, then adds the network state and the four folders
  // under fixed, padded labels.
  QStringList l = KxAbout_SystemLines(s, 12);
  l << QStringLiteral("Network     : ") + F::DisplayItem(QString(), s.IsNetworkPresent);
  l << QStringLiteral("System paths: ");
  l << QStringLiteral("  PGM       : ") + pathPGM
    << QStringLiteral("  COMMONDOCS: ") + pathCommonDocs
    << QStringLiteral("  COMMONAPPDATA: ") + pathCommonAppData
    << QStringLiteral("  USERAPPDATA: ") + pathUserAppData;
  return l;
}

// Counts lines the way the user sees them: "a\nb\n" splits into "a", "b" and "", the empty tail is
// dropped, and the result is 2. Empty text gives 0.
int KxContact_MemoLineCount(const QPlainTextEdit* memo) {
  const QString t = memo->toPlainText();
  if (t.isEmpty()) return 0;
  QStringList lines = t.split(QLatin1Char('\n'));
  // A final line break ends the last line; it does not open another.
  if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
  return static_cast<int>(lines.size());
}

// Uses the same split and trimming as the line count, so "a\nb\n" becomes "a\r\nb\r\n"; empty text
// yields an empty string rather than a lone line break.
QString KxContact_MemoText(const QPlainTextEdit* memo) {
  const QString t = memo->toPlainText();
  if (t.isEmpty()) return QString();
  QStringList lines = t.split(QLatin1Char('\n'));
  if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
  QString out;
  for (const QString& l : lines) out += l + QStringLiteral("\r\n");
  return out;
}

TFormKxContact::TFormKxContact(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("FormKxContact"));
  // A second dialog created while the first exists leaves the global pointer on the first.
  if (!FormKxContact) FormKxContact = this;
  buildWidgets();
  connectHandlers();
}

TFormKxContact::~TFormKxContact() {
  if (FormKxContact == this) FormKxContact = nullptr;
  // A request still on its way is abandoned with the window (its manager is a child).
}

void TFormKxContact::buildWidgets() {
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(14);
  setFont(f);
  setWindowTitle(QStringLiteral("Contact"));
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  resize(638, 517);

  dxLayoutControl1 = new QWidget(this);
  dxLayoutControl1->setObjectName(QStringLiteral("dxLayoutControl1"));
  auto* form = new QFormLayout(dxLayoutControl1);
  form->setObjectName(QStringLiteral("dxLayoutControl1Group_Root"));
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

  // Each editor gets a buddy label in the form layout, and the label is returned so that callers
  // can disable it together with its editor.
  auto addItem = [&](const char* itemName, const QString& caption, QWidget* editor) {
    auto* label = new QLabel(caption, dxLayoutControl1);
    label->setObjectName(QString::fromLatin1(itemName));
    label->setBuddy(editor);
    form->addRow(label, editor);
    return label;
  };
  cxTextEditName = new QLineEdit(dxLayoutControl1);
  cxTextEditName->setObjectName(QStringLiteral("cxTextEditName"));
  addItem("dxLayoutControl1Item1", QStringLiteral("Your name"), cxTextEditName);
  cxTextEditEmail = new QLineEdit(dxLayoutControl1);
  cxTextEditEmail->setObjectName(QStringLiteral("cxTextEditEmail"));
  addItem("dxLayoutControl1Item2", QStringLiteral("Your Email"), cxTextEditEmail);
  cxTextEditProduct = new QLineEdit(dxLayoutControl1);
  cxTextEditProduct->setObjectName(QStringLiteral("cxTextEditProduct"));
  cxTextEditProduct->setReadOnly(true);
  cxTextEditProduct->setEnabled(false);
  addItem("dxLayoutControl1Item5", QStringLiteral("Product"), cxTextEditProduct)->setEnabled(false);
  cxTextEditSubject = new QLineEdit(dxLayoutControl1);
  cxTextEditSubject->setObjectName(QStringLiteral("cxTextEditSubject"));
  addItem("dxLayoutControl1Item3", QStringLiteral("Subject"), cxTextEditSubject);
  cxMemoMessage = new QPlainTextEdit(dxLayoutControl1);
  cxMemoMessage->setObjectName(QStringLiteral("cxMemoMessage"));
  cxMemoMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  addItem("dxLayoutControl1Item4", QStringLiteral("Message"), cxMemoMessage);
  // Parented to the dialog, but adding it as a form row moves it into dxLayoutControl1.
  cxCheckBox1 = new QCheckBox(QStringLiteral("Add local computer info for support purposes"), this);
  cxCheckBox1->setObjectName(QStringLiteral("cxCheckBox1"));
  addItem("dxLayoutControl1Item6", QStringLiteral("Machine info"), cxCheckBox1);
  cxMemoSupport = new QPlainTextEdit(dxLayoutControl1);
  cxMemoSupport->setObjectName(QStringLiteral("cxMemoSupport"));
  cxMemoSupport->setReadOnly(true);
  cxMemoSupport->setEnabled(false);
  cxMemoSupport->setLineWrapMode(QPlainTextEdit::NoWrap);
  cxMemoSupport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  cxMemoSupport->setFont(KxAbout_FixedFont());
  addItem("dxLayoutControl1Item7", QStringLiteral("  "), cxMemoSupport)->setEnabled(false);

  cxButton2 = new QPushButton(QStringLiteral("Cancel"), this);
  cxButton2->setObjectName(QStringLiteral("cxButton2"));
  cxButtonSend = new QPushButton(QStringLiteral("Send mail"), this);
  cxButtonSend->setObjectName(QStringLiteral("cxButtonSend"));
  // With auto-default off, Enter in a line edit presses neither button, so a request is sent only
  // by an explicit click.
  cxButtonSend->setAutoDefault(false);
  cxButton2->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cxButton2);
  buttons->addStretch(1);
  buttons->addWidget(cxButtonSend);
  auto* main = new QVBoxLayout(this);
  main->addWidget(dxLayoutControl1, 1);
  main->addLayout(buttons);
}

void TFormKxContact::connectHandlers() {
  // The lambdas accept and ignore clicked's checked argument, and each handler runs inside
  // KxGuarded under its name.
  connect(
      cxButtonSend, &QPushButton::clicked, this,
      KxGuarded(QStringLiteral("cxButtonSendClick"), [this](auto&&...) { cxButtonSendClick(); }));
  connect(cxButton2, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("cxButton2Click"), [this](auto&&...) { cxButton2Click(); }));
  connect(cxCheckBox1, &QCheckBox::clicked, this,
          KxGuarded(QStringLiteral("cxCheckBox1Click"), [this](auto&&...) { cxCheckBox1Click(); }));
}

void TFormKxContact::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Runs on every show, after the base class, so the product text, the send state and the position
  // are refreshed each time the dialog appears.
  KxGuard(QStringLiteral("FormShow"), [this] { FormShow(); });
}

void TFormKxContact::FormShow() {
  const TKxVersionInfo v = versionInfo();
  setWindowTitle(QStringLiteral("Contact ") + v.CompanyName);
  cxTextEditProduct->setText(v.ProductName + QStringLiteral(" V") + v.FileVersion);
  const bool available = KxSupport_IsAvailable();
  // Send stays disabled while a request is pending, even when the dialog is shown again.
  cxButtonSend->setEnabled(available && !FSending);
  cxButtonSend->setToolTip(available ? QString() : QString::fromLatin1(kNoSenderTip));
  // Centres the dialog on the main form, for example main x=100, width 800 and dialog width 638
  // give x = 100 + 81 = 181; there is no move when the main form is missing or is this dialog.
  if (QWidget* main = KxAppRegistry ? KxAppRegistry->MainForm() : nullptr; main && main != this)
    move(main->x() + (main->width() - width()) / 2, main->y() + (main->height() - height()) / 2);
  // Its designed size is about as large as a scaled small screen.
  KxScreen_FitWindow(this);
}

QString TFormKxContact::productName() const { return versionInfo().ProductName; }

void TFormKxContact::cxCheckBox1Click() {
  const bool on = cxCheckBox1->isChecked();
  cxMemoSupport->setEnabled(on);
  // Clearing every time means unchecking drops the machine block and checking again rebuilds it
  // from current facts.
  cxMemoSupport->clear();
  if (!on) return;
  const QStringList lines = KxContact_MachineLines(
      KxSys_SysInfoFacts(), KxSys_AppFolder_Get(QStringLiteral("PGM"), false),
      KxSys_AppFolder_Get(QStringLiteral("COMMONDOCS"), false),
      KxSys_AppFolder_Get(QStringLiteral("COMMONAPPDATA"), false),
      KxSys_AppFolder_Get(QStringLiteral("USERAPPDATA"), false));
  cxMemoSupport->setPlainText(lines.join(QLatin1Char('\n')));
}

QString TFormKxContact::RequestSubject() const {
  // For a product named "Foo" this gives "Foo application: Direct support request".
  return KxStr_ReplaceAll(QStringLiteral("<PRODUCTNAME> application: Direct support request"),
                          QStringLiteral("<PRODUCTNAME>"), productName());
}

QString TFormKxContact::RequestBody() const {
  // The "<CR>" markers are written as literal text, while the memo parts already end each line
  // with CR LF; the machine section is empty when the box was not checked.
  return QStringLiteral("<CR>User Name: ") + cxTextEditName->text() +
         QStringLiteral("<CR>User Email: ") + cxTextEditEmail->text() +
         QStringLiteral("<CR>User product: ") + cxTextEditProduct->text() +
         QStringLiteral("<CR>User subject: ") + cxTextEditSubject->text() + QStringLiteral("<CR>") +
         QStringLiteral("<CR>User message: <CR>") + KxContact_MemoText(cxMemoMessage) +
         QStringLiteral("<CR>") + QStringLiteral("<CR>User machine: <CR>") +
         KxContact_MemoText(cxMemoSupport) + QStringLiteral("<CR>");
}

void TFormKxContact::cxButtonSendClick() {
  // Ignores clicks while a request is pending, even though the button is also disabled.
  if (FSending) return;
  // The trimmed address is both validated and sent; the name is sent as typed.
  const QString email = cxTextEditEmail->text().trimmed();
  if (!KxStr_IsValidEmail(email)) {
    KxDialogs().MessageDlg(QStringLiteral("Please enter a valid Email adress."),
                           TMsgDlgType::mtWarning, mbOK);
    return;
  }
  // Needs a non-empty subject and at least one message line as counted by KxContact_MemoLineCount.
  if (cxTextEditSubject->text().isEmpty() || KxContact_MemoLineCount(cxMemoMessage) < 1) {
    KxDialogs().MessageDlg(QStringLiteral("Please enter your subject and message."),
                           TMsgDlgType::mtWarning, mbOK);
    return;
  }
  TKxSupportRequest req;
  req.SenderName = cxTextEditName->text();
  req.SenderEmail = email;
  req.Subject = RequestSubject();
  req.Body = RequestBody();
  // The window stays responsive while the request is on its way; sending again waits for it.
  FSending = true;
  cxButtonSend->setEnabled(false);
  cxButton2->setEnabled(false);
  setCursor(Qt::BusyCursor);
  KxSupport_SendRequest(req, this, [this](bool ok, const QString& error) { sendDone(ok, error); });
}

void TFormKxContact::sendDone(bool ok, const QString& error) {
  FSending = false;
  unsetCursor();
  cxButton2->setEnabled(true);
  // Send is re-enabled only if the support service is still available.
  cxButtonSend->setEnabled(KxSupport_IsAvailable());
  if (ok)
    KxDialogs().MessageDlg(
        QStringLiteral("Your message has been sent successfully\r\n\r\nPlease wait until our "
                       "service team will be able to send you an answer."),
        TMsgDlgType::mtInformation, mbOK);
  else
    KxDialogs().MessageDlg(QStringLiteral("Error: ") + error, TMsgDlgType::mtError, mbOK);
  // Accepted after the close request too, so the close does not turn the result into Cancel.
  setResult(QDialog::Accepted);
  done(QDialog::Accepted);
}

void TFormKxContact::cxButton2Click() { reject(); }

// Both Escape and the Cancel button reach this override.
void TFormKxContact::reject() {
  // A request handed to the sender ends as OK whatever its outcome: no Cancel meanwhile.
  if (FSending) return;
  QDialog::reject();
}

// The title-bar close is ignored rather than accepted while sending, so the dialog cannot vanish
// with a request outstanding.
void TFormKxContact::closeEvent(QCloseEvent* e) {
  if (FSending) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}
