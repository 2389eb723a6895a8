// The Contact window: machine information, the checks, the exact subject and body, and the
// support-request sender against an HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "KxAppRegistry.h"
#include "KxAppTestSupport.h"
#include "KxScreen.h"
#include "KxScriptedDialogs.h"
#include "KxSupport.h"
#include "KxSys_Helper.h"
#include "KxTestSupport.h"
#include "UDmKxBasic.h"
#include "UDmKxProjectInfo.h"
#include "UKxContact.h"

namespace {
// A one-shot HTTP server: keeps the request it received and answers with the given status line
// (none: never answers).
class TinyHttpServer : public QObject {
 public:
  explicit TinyHttpServer(QByteArray statusLine) : FStatus(std::move(statusLine)) {
    FServer.listen(QHostAddress::LocalHost, 0);
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
      QTcpSocket* s = FServer.nextPendingConnection();
      connect(s, &QTcpSocket::readyRead, this, [this, s] {
        Request += s->readAll();
        const int end = Request.indexOf("\r\n\r\n");
        if (end < 0) return;
        const int lenAt = Request.toLower().indexOf("content-length:");
        const int len = lenAt < 0
                            ? 0
                            : Request.mid(lenAt + 15, Request.indexOf("\r\n", lenAt) - lenAt - 15)
                                  .trimmed()
                                  .toInt();
        if (Request.size() < end + 4 + len) return;
        Body = Request.mid(end + 4, len);
        if (FStatus.isEmpty()) return;
        s->write(FStatus + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        s->disconnectFromHost();
      });
    });
  }
  QString Url() const {
    return QStringLiteral("http://127.0.0.1:%1/requests").arg(FServer.serverPort());
  }
  QByteArray Request, Body;

 private:
  QTcpServer FServer;
  QByteArray FStatus;
};
}  // namespace

TEST(ContactText, MachineLines) {
  TKxSysInfoFacts f = KxTest_Facts();
  QStringList l = KxContact_MachineLines(f, "/opt/zpx/", "/d/", "/c/", "/u/");
  const QStringList expected{
      "OS Product  : Product: Debian GNU/Linux 12 (bookworm) ( debian )",
      "OS Edition  : 12 (bookworm)",
      "OS Version  : V6.1.76",
      "OS Platform : Linux",
      " MediaCenter: False",
      "      Tablet: False",
      "      Server: True",
      "       Wow64: False",
      "      Remote: False",
      "Computername: bench-pc",
      "Username    : anna",
      "CPU Info    : Processor Count: 8 ( paX64 )",
      "      64-Bit: True",
      "Boot-Mode   : bmNormal",
      "Network     : True",
      "System paths: ",
      "  PGM       : /opt/zpx/",
      "  COMMONDOCS: /d/",
      "  COMMONAPPDATA: /c/",
      "  USERAPPDATA: /u/",
  };
  EXPECT_EQ(l, expected);
  f.ServicePack = "SP1";
  f.ServicePackMajor = 1;
  l = KxContact_MachineLines(f, "", "", "", "");
  EXPECT_EQ(l[9], "OS SvcPack  : SP1 V1.1");
}

class ContactWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    KxSys_Helper_Initialization();
    UDmKxProjectInfo_Initialization();
    KxSys_SetSysInfoProvider([] { return KxTest_Facts(); });
    KxSupport_SetConfigProvider([this] { return FConfig; });
    new TDmKxBasic(nullptr);
  }
  void TearDown() override {
    delete FForm;
    delete DmKxBasic;
    KxSupport_SetConfigProvider(nullptr);
    KxSys_SetSysInfoProvider(nullptr);
    UDmKxProjectInfo_Finalization();
    KxSys_Helper_Finalization();
  }
  TFormKxContact* form() {
    if (!FForm) {
      FForm = new TFormKxContact(nullptr);
      FForm->show();
    }
    return FForm;
  }
  template <class T>
  T* child(const char* name) {
    return form()->findChild<T*>(QString::fromLatin1(name));
  }
  void fill(const QString& name, const QString& email, const QString& subject,
            const QString& message) {
    child<QLineEdit>("cxTextEditName")->setText(name);
    child<QLineEdit>("cxTextEditEmail")->setText(email);
    child<QLineEdit>("cxTextEditSubject")->setText(subject);
    child<QPlainTextEdit>("cxMemoMessage")->setPlainText(message);
  }
  QString product() const {
    const TKxVersionInfo& v = DmKxBasic->GetVersionInfo();
    return v.ProductName + " V" + v.FileVersion;
  }

  TKxSupportConfig FConfig;
  TFormKxContact* FForm = nullptr;
};

TEST_F(ContactWindow, ShowingSetsCaptionProductAndSendState) {
  TFormKxContact* w = form();
  EXPECT_EQ(w->windowTitle(), "Contact " + DmKxBasic->GetVersionInfo().CompanyName);
  EXPECT_EQ(child<QLineEdit>("cxTextEditProduct")->text(), product());
  auto* send = child<QPushButton>("cxButtonSend");
  EXPECT_FALSE(send->isEnabled());
  EXPECT_TRUE(send->toolTip().contains("Endpoint"));
  EXPECT_FALSE(child<QPlainTextEdit>("cxMemoSupport")->isEnabled());
  KxTest_Screenshot(w, "FormKxContact");
  w->hide();
  FConfig.Endpoint = "ftp://example.org/";  // not an HTTP address
  w->show();
  EXPECT_FALSE(send->isEnabled());
  w->hide();
  FConfig.Endpoint = "https://support.example.org/requests";
  w->show();
  EXPECT_TRUE(send->isEnabled());
  EXPECT_TRUE(send->toolTip().isEmpty());
}

TEST_F(ContactWindow, ChecksInOrder) {
  FConfig.Endpoint = "http://127.0.0.1:9/x";
  TKxScriptedDialogs dialogs;
  struct Case {
    QString Email, Subject, Message, Warning;
  };
  const QList<Case> cases{
      {"", "", "", "Please enter a valid Email adress."},
      {"not an address", "s", "m", "Please enter a valid Email adress."},
      {"anna@example.org", "", "m", "Please enter your subject and message."},
      {"anna@example.org", "s", "", "Please enter your subject and message."},
  };
  for (const Case& c : cases) {
    fill("Anna", c.Email, c.Subject, c.Message);
    dialogs.Answer(mrOk, c.Warning);
    form()->cxButtonSendClick();
    EXPECT_EQ(dialogs.Messages().last().Text, c.Warning) << c.Email.toStdString();
    EXPECT_EQ(dialogs.Messages().last().Type, TMsgDlgType::mtWarning);
    EXPECT_FALSE(form()->Sending());
    EXPECT_EQ(child<QLineEdit>("cxTextEditEmail")->text(), c.Email);  // entries kept
  }
}

TEST_F(ContactWindow, ExactSubjectAndBody) {
  fill("", "  anna@example.org ", "   ", "first line\nsecond line");
  const QString p = product();
  EXPECT_EQ(form()->RequestSubject(),
            DmKxBasic->GetVersionInfo().ProductName + " application: Direct support request");
  EXPECT_EQ(form()->RequestBody(),
            "<CR>User Name: <CR>User Email:   anna@example.org <CR>User product: " + p +
                "<CR>User subject:    <CR><CR>User message: <CR>first line\r\nsecond "
                "line\r\n<CR><CR>User machine: <CR><CR>");
  // The machine information goes in with the check box; off again empties it.
  auto* box = child<QCheckBox>("cxCheckBox1");
  box->click();
  EXPECT_TRUE(child<QPlainTextEdit>("cxMemoSupport")->isEnabled());
  EXPECT_TRUE(form()->RequestBody().contains("<CR>User machine: <CR>OS Product  : Product: "));
  EXPECT_TRUE(form()->RequestBody().endsWith(
      "USERAPPDATA: " + KxSys_AppFolder_Get("USERAPPDATA", false) + "\r\n<CR>"));
  box->click();
  EXPECT_TRUE(child<QPlainTextEdit>("cxMemoSupport")->toPlainText().isEmpty());
  EXPECT_TRUE(form()->RequestBody().endsWith("<CR>User machine: <CR><CR>"));
}

TEST_F(ContactWindow, SendOutcomes) {
  struct Case {
    QByteArray Status;  // empty: no answer
    bool Refused;
    QString Shown;
    TMsgDlgType Type;
  };
  const QList<Case> cases{
      {"HTTP/1.1 201 Created", false,
       "Your message has been sent successfully\r\n\r\nPlease wait until our service team will "
       "be able to send you an answer.",
       TMsgDlgType::mtInformation},
      {"HTTP/1.1 503 Service Unavailable", false,
       "Error: The support service answered HTTP 503 Service Unavailable", TMsgDlgType::mtError},
      {"", false, "Error: The support service at 127.0.0.1:%1 did not answer within 1 s",
       TMsgDlgType::mtError},
      {"", true, "Error: The support service at 127.0.0.1:%1 refused the connection",
       TMsgDlgType::mtError},
  };
  for (const Case& c : cases) {
    auto server = std::make_unique<TinyHttpServer>(c.Status);
    FConfig.Endpoint = server->Url();
    FConfig.TimeoutMs = 600;
    const QString port = QUrl(FConfig.Endpoint).port() > 0
                             ? QString::number(QUrl(FConfig.Endpoint).port())
                             : QString();
    if (c.Refused) server.reset();  // the port is free again: nobody listens
    TKxScriptedDialogs dialogs;
    TFormKxContact* w = form();
    fill("Anna", " anna@example.org", "Display", "It shows 0");
    auto* send = child<QPushButton>("cxButtonSend");
    ASSERT_TRUE(send->isEnabled());
    const QString body = w->RequestBody();
    const QString subject = w->RequestSubject();
    dialogs.Answer(mrOk);
    w->cxButtonSendClick();
    // Never blocks: the request is on its way with Send disabled and a busy cursor.
    EXPECT_TRUE(w->Sending());
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(w->cursor().shape(), Qt::BusyCursor);
    ASSERT_TRUE(KxTest_WaitFor([&] { return !w->Sending(); }, 10000));
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_EQ(dialogs.Messages()[0].Text, c.Shown.contains("%1") ? c.Shown.arg(port) : c.Shown);
    EXPECT_EQ(dialogs.Messages()[0].Type, c.Type);
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_FALSE(w->isVisible());
    if (server) {
      EXPECT_TRUE(server->Request.startsWith("POST /requests HTTP/1.1\r\n"));
      EXPECT_TRUE(server->Request.toLower().contains("content-type: application/json"));
      const QJsonObject o = QJsonDocument::fromJson(server->Body).object();
      EXPECT_EQ(o.value("name").toString(), "Anna");
      EXPECT_EQ(o.value("email").toString(), "anna@example.org");
      EXPECT_EQ(o.value("subject").toString(), subject);
      EXPECT_EQ(o.value("body").toString(), body);
    }
    delete FForm;
    FForm = nullptr;
  }
}

TEST_F(ContactWindow, ClosingWhileSendingAbandonsTheRequest) {
  TinyHttpServer server("");
  FConfig.Endpoint = server.Url();
  FConfig.TimeoutMs = 300;
  TKxScriptedDialogs dialogs;  // no outcome box may appear
  fill("Anna", "anna@example.org", "s", "m");
  form()->cxButtonSendClick();
  ASSERT_TRUE(form()->Sending());
  delete FForm;
  FForm = nullptr;
  KxTest_Process(600);
  EXPECT_TRUE(dialogs.Messages().isEmpty());
}

// Once handed to the sender the request ends as OK: Cancel, Esc and the title bar's close are
// refused until its outcome is known.
TEST_F(ContactWindow, CancelEscAndCloseAreRefusedWhileSending) {
  TinyHttpServer server("");  // never answers: the time limit ends the request
  FConfig.Endpoint = server.Url();
  FConfig.TimeoutMs = 800;
  TKxScriptedDialogs dialogs;
  fill("Anna", "anna@example.org", "s", "m");
  TFormKxContact* w = form();
  w->cxButtonSendClick();
  ASSERT_TRUE(w->Sending());
  auto* cancel = child<QPushButton>("cxButton2");
  EXPECT_FALSE(cancel->isEnabled());
  w->cxButton2Click();
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_FALSE(w->close());
  w->reject();
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->Sending());
  dialogs.Answer(mrOk, "did not answer within 1 s");
  ASSERT_TRUE(KxTest_WaitFor([&] { return !w->Sending(); }, 10000));
  EXPECT_EQ(w->result(), QDialog::Accepted);
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(cancel->isEnabled());
  // Not sending: Cancel works again.
  w->show();
  w->cxButton2Click();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->result(), QDialog::Rejected);
}

TEST(ContactSender, TimeLimitInForce) {
  struct Case {
    int TimeoutMs, LimitMs;
  };
  for (const Case c : {Case{0, 15000}, Case{-1, 15000}, Case{600, 600}, Case{20000, 20000}}) {
    TKxSupportConfig cfg;
    cfg.TimeoutMs = c.TimeoutMs;
    EXPECT_EQ(KxSupport_TimeLimitMs(cfg), c.LimitMs) << c.TimeoutMs;
  }
  EXPECT_EQ(KxSupport_TimeLimitMs(TKxSupportConfig()), 15000);
}

// Its designed size is about that of a 1280x1024 screen at a scale factor of 2: centred over a
// main window larger than that, it is shrunk and moved into the usable area.
TEST_F(ContactWindow, FittedIntoASmallOrScaledScreen) {
  const QRect area(0, 24, 640, 488);
  KxScreen_SetAreaProvider([&] { return QList<QRect>{area}; });
  TKxAppRegistry app;
  QWidget main;
  main.setGeometry(0, 24, 1038, 702);
  main.show();
  app.SetMainForm(&main);
  KxAppRegistry = &app;
  TFormKxContact* w = form();
  KxTest_Process(50);
  EXPECT_TRUE(area.contains(w->frameGeometry()))
      << w->frameGeometry().width() << "x" << w->frameGeometry().height();
  for (const char* name : {"cxButtonSend", "cxButton2", "cxMemoMessage"}) {
    auto* c = child<QWidget>(name);
    EXPECT_TRUE(area.contains(QRect(c->mapToGlobal(QPoint(0, 0)), c->size()))) << name;
  }
  KxTest_Screenshot(w, "FormKxContact_640x488");
  delete FForm;
  FForm = nullptr;
  KxAppRegistry = nullptr;
  KxScreen_SetAreaProvider(nullptr);
}
