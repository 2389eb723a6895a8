// The Contact window: machine information, the checks, the exact subject and body, and the
// support-request sender against an HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <memory>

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
// An HTTP server on a loopback address: keeps every request it receives and answers each with
// the answer for its path (the default one for any other path): a status line, headers and a
// body of BodyBytes bytes, written as fast as the client reads them. An empty status line never
// answers.
class TinyHttpServer : public QObject {
 public:
  // One path's reply. An empty StatusLine means the server writes nothing back, so the client only
  // gets its time limit. Headers must already end each line with CR LF, because Answer writes them
  // out as given.
  struct TAnswer {
    QByteArray StatusLine;
    QByteArray Headers;  // each ended by CR LF
    qint64 BodyBytes = 0;
  };
  // Listens on port 0, so the system picks a free port, and Url reads that port back. Each
  // accepted connection gets its own receive buffer, and requests on it are parsed one at a time.
  explicit TinyHttpServer(QByteArray statusLine,
                          const QHostAddress& address = QHostAddress::LocalHost) {
    Default.StatusLine = std::move(statusLine);
    FServer.listen(address, 0);
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
      QTcpSocket* s = FServer.nextPendingConnection();
      // The buffer is held by a shared pointer so that the readyRead lambda keeps it alive between
      // reads. Bytes from several reads pile up in it until a whole request is there.
      auto buffer = std::make_shared<QByteArray>();
      connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
        *buffer += s->readAll();
        // Until the blank line that ends the headers has arrived, nothing can be parsed, so a
        // partial read just waits for more data.
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        // The search runs on a lowercased copy, so the header name's case does not matter; ASCII
        // lowercasing keeps the length, so the offset fits the original too. The added 15 skips
        // the 15 characters of "content-length:", and the value runs to the next CR LF.
        const qsizetype lenAt = buffer->toLower().indexOf("content-length:");
        const qsizetype len =
            lenAt < 0 ? 0
                      : buffer->mid(lenAt + 15, buffer->indexOf("\r\n", lenAt) - lenAt - 15)
                            .trimmed()
                            .toLongLong();
        // Waits for the whole body. For example, headers ending at offset 100 with a length of 20
        // need 100 + 4 + 20 = 124 bytes in the buffer.
        if (buffer->size() < end + 4 + len) return;
        // Request keeps only the request line and headers, including the closing blank line. Body
        // is exactly the announced number of bytes.
        Request = buffer->left(end + 4);
        Body = buffer->mid(end + 4, len);
        Requests << Request;
        Bodies << Body;
        // Clearing the buffer gets it ready for the next request on the same connection.
        buffer->clear();
        // The path is the second space-separated word of the request line, so "POST /v2 HTTP/1.1"
        // picks Answers["/v2"]. A path that is not in Answers gets Default.
        Answer(s, Answers.value(Request.split(' ').value(1), Default));
      });
    });
  }
  bool Listening() const { return FServer.isListening(); }
  // Builds the address from the real listening address and the port the system chose. The default
  // path is the one every test posts to first.
  QString Url(const QString& path = "/requests") const {
    return QStringLiteral("http://%1:%2%3")
        .arg(FServer.serverAddress().toString())
        .arg(FServer.serverPort())
        .arg(path);
  }
  // Used for every path that has no entry in Answers.
  TAnswer Default;
  QMap<QByteArray, TAnswer> Answers;  // by path
  // Filled in arrival order, and the two lists run in step: Bodies[i] belongs to Requests[i].
  QList<QByteArray> Requests, Bodies;
  QByteArray Request, Body;  // the last ones
  // Adds up the body bytes of every answer written so far. The large-answer test checks this to
  // see that the client stopped reading early.
  qint64 BodySent = 0;       // of the answers, handed to the connection

 private:
  // The headers always announce the full BodyBytes as Content-Length and ask for the connection to
  // close. The body then follows in chunks.
  void Answer(QTcpSocket* s, const TAnswer& a) {
    if (a.StatusLine.isEmpty()) return;
    s->write(a.StatusLine + "\r\n" + a.Headers + "Content-Length: " +
             QByteArray::number(a.BodyBytes) + "\r\nConnection: close\r\n\r\n");
    // The count sits in a shared pointer so that each bytesWritten call picks up where the last
    // one stopped.
    auto sent = std::make_shared<qint64>(0);
    const qint64 total = a.BodyBytes;
    // Keeps fewer than four 64 KiB chunks, that is 256 KiB, waiting in the socket. A client that
    // stops reading therefore stalls the writer instead of letting it queue the whole body. A 10
    // KiB body goes out in one write of 10240 bytes.
    auto pump = [this, s, sent, total] {
      static const QByteArray chunk(64 * 1024, 'x');
      while (*sent < total && s->state() == QAbstractSocket::ConnectedState &&
             s->bytesToWrite() < 4 * chunk.size()) {
        const qint64 n = std::min<qint64>(chunk.size(), total - *sent);
        s->write(chunk.constData(), n);
        *sent += n;
        BodySent += n;
      }
      // Disconnects only once the whole body is queued. disconnectFromHost waits for pending data
      // to be written before it closes.
      if (*sent >= total) s->disconnectFromHost();
    };
    // Each time the client drains some data, pump runs again and tops the socket back up.
    connect(s, &QTcpSocket::bytesWritten, this, pump);
    pump();
  }
  QTcpServer FServer;
};
}  // namespace

TEST(ContactText, MachineLines) {
  TKxSysInfoFacts f = KxTest_Facts();
  // The four path arguments appear word for word under "System paths". Every other line comes from
  // the fixed facts of KxTest_Facts.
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
  // Setting a service pack adds an "OS SvcPack" line, which the test expects at index 9. Empty
  // path arguments are enough for that check.
  f.ServicePack = "SP1";
  f.ServicePackMajor = 1;
  l = KxContact_MachineLines(f, "", "", "", "");
  EXPECT_EQ(l[9], "OS SvcPack  : SP1 V1.1");
}

class ContactWindow : public ::testing::Test {
 protected:
  // Installs fixed machine facts and a config provider that reads FConfig on every call. A test
  // then changes the endpoint or time limit just by assigning FConfig before showing or sending.
  void SetUp() override {
    KxSys_Helper_Initialization();
    UDmKxProjectInfo_Initialization();
    KxSys_SetSysInfoProvider([] { return KxTest_Facts(); });
    KxSupport_SetConfigProvider([this] { return FConfig; });
    // The created module is not kept here. The tests reach it through DmKxBasic, which TearDown
    // deletes.
    new TDmKxBasic(nullptr);
  }
  // The form is deleted before the module it reads version data from. The providers are then reset
  // so later tests see the real ones.
  void TearDown() override {
    delete FForm;
    delete DmKxBasic;
    KxSupport_SetConfigProvider(nullptr);
    KxSys_SetSysInfoProvider(nullptr);
    UDmKxProjectInfo_Finalization();
    KxSys_Helper_Finalization();
  }
  // Creates and shows the form once, the first time it is needed. Tests that want a fresh form
  // delete FForm and set it to null.
  TFormKxContact* form() {
    if (!FForm) {
      FForm = new TFormKxContact(nullptr);
      FForm->show();
    }
    return FForm;
  }
  // Looks a widget up by object name. findChild returns null when there is no such name.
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
  // Sends a filled-in request to the endpoint and waits for its outcome box, which it returns.
  TKxScriptedDialogs::Shown SendTo(const QString& endpoint, int timeLimitMs) {
    FConfig.Endpoint = endpoint;
    FConfig.TimeoutMs = timeLimitMs;
    TKxScriptedDialogs dialogs;
    TFormKxContact* w = form();
    fill("Anna", "anna@example.org", "Display", "It shows 0");
    // The answer is queued before the click so that the outcome box is consumed as soon as it
    // shows.
    dialogs.Answer(mrOk);
    w->cxButtonSendClick();
    // Waits longer than the request's own time limit, so a timeout outcome still arrives within
    // the wait.
    EXPECT_TRUE(KxTest_WaitFor([&] { return !w->Sending(); }, timeLimitMs + 10000));
    // If no box appeared, an empty Shown is returned instead of failing.
    return dialogs.Messages().value(0, TKxScriptedDialogs::Shown{});
  }
  // The text the Product field must show: the product name, " V", then the file version.
  QString product() const {
    const TKxVersionInfo& v = DmKxBasic->GetVersionInfo();
    return v.ProductName + " V" + v.FileVersion;
  }

  TKxSupportConfig FConfig;
  TFormKxContact* FForm = nullptr;
};

// FConfig starts with no endpoint, so Send is disabled and its tooltip mentions Endpoint. Hiding
// and showing the form makes it read the config again.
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
  // Any scheme but HTTP(S) keeps Send disabled.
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
  // A usable endpoint keeps Send enabled, but the checks below must stop every case before
  // anything is sent.
  FConfig.Endpoint = "http://127.0.0.1:9/x";
  TKxScriptedDialogs dialogs;
  struct Case {
    QString Email, Subject, Message, Warning;
  };
  // The email is checked first: the all-empty case gets the email warning, not the subject one. An
  // invalid address gets it even with a subject and a message.
  const QList<Case> cases{
      {"", "", "", "Please enter a valid Email adress."},
      {"not an address", "s", "m", "Please enter a valid Email adress."},
      {"anna@example.org", "", "m", "Please enter your subject and message."},
      {"anna@example.org", "s", "", "Please enter your subject and message."},
  };
  for (const Case& c : cases) {
    fill("Anna", c.Email, c.Subject, c.Message);
    // The answer is tied to the expected warning text.
    dialogs.Answer(mrOk, c.Warning);
    form()->cxButtonSendClick();
    EXPECT_EQ(dialogs.Messages().last().Text, c.Warning) << c.Email.toStdString();
    EXPECT_EQ(dialogs.Messages().last().Type, TMsgDlgType::mtWarning);
    EXPECT_FALSE(form()->Sending());
    EXPECT_EQ(child<QLineEdit>("cxTextEditEmail")->text(), c.Email);  // entries kept
  }
}

TEST_F(ContactWindow, ExactSubjectAndBody) {
  // An empty name, an email with spaces around it and a subject of spaces all go into the body
  // exactly as typed.
  fill("", "  anna@example.org ", "   ", "first line\nsecond line");
  const QString p = product();
  EXPECT_EQ(form()->RequestSubject(),
            DmKxBasic->GetVersionInfo().ProductName + " application: Direct support request");
  // Fields are separated by literal "<CR>" markers, and the message's line breaks become CR LF.
  // With the box unchecked, the machine section stays empty.
  EXPECT_EQ(form()->RequestBody(),
            "<CR>User Name: <CR>User Email:   anna@example.org <CR>User product: " + p +
                "<CR>User subject:    <CR><CR>User message: <CR>first line\r\nsecond "
                "line\r\n<CR><CR>User machine: <CR><CR>");
  // The machine information goes in with the check box; off again empties it.
  auto* box = child<QCheckBox>("cxCheckBox1");
  // Checking the box enables the support memo and fills it with the machine lines. Each line ends
  // in CR LF, and the body ends in "<CR>".
  box->click();
  EXPECT_TRUE(child<QPlainTextEdit>("cxMemoSupport")->isEnabled());
  EXPECT_TRUE(form()->RequestBody().contains("<CR>User machine: <CR>OS Product  : Product: "));
  EXPECT_TRUE(form()->RequestBody().endsWith(
      "USERAPPDATA: " + KxSys_AppFolder_Get("USERAPPDATA", false) + "\r\n<CR>"));
  // Unchecking empties the memo, so the body's machine section is empty again.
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
  // An empty status with the server kept means nobody answers, so the 600 ms limit runs out. The
  // box reports that as "within 1 s". The refused case destroys the server before sending.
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
    // The port is read before the server may be destroyed, so the refused case can still name it.
    const QString port = QUrl(FConfig.Endpoint).port() > 0
                             ? QString::number(QUrl(FConfig.Endpoint).port())
                             : QString();
    // Destroying the server closes its listener, so the connection is refused.
    if (c.Refused) server.reset();  // the port is free again: nobody listens
    TKxScriptedDialogs dialogs;
    TFormKxContact* w = form();
    // The leading space in the email must be trimmed in the JSON that is sent.
    fill("Anna", " anna@example.org", "Display", "It shows 0");
    auto* send = child<QPushButton>("cxButtonSend");
    ASSERT_TRUE(send->isEnabled());
    // Subject and body are taken before the click so they can be compared with the JSON the server
    // got.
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
    // Whatever the outcome, the window ends accepted and hidden.
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_FALSE(w->isVisible());
    // Only a live server can show what was posted: a POST to the path, a JSON content type, and
    // the four fields.
    if (server) {
      EXPECT_TRUE(server->Request.startsWith("POST /requests HTTP/1.1\r\n"));
      EXPECT_TRUE(server->Request.toLower().contains("content-type: application/json"));
      const QJsonObject o = QJsonDocument::fromJson(server->Body).object();
      EXPECT_EQ(o.value("name").toString(), "Anna");
      EXPECT_EQ(o.value("email").toString(), "anna@example.org");
      EXPECT_EQ(o.value("subject").toString(), subject);
      EXPECT_EQ(o.value("body").toString(), body);
    }
    // Each case gets a fresh form, so no send state carries over.
    delete FForm;
    FForm = nullptr;
  }
}

// A redirect is followed only to the same scheme, host and port, and only where the POST goes on
// whole (307, 308); success is a 2xx answer to the POST. Another port and another address stand
// in for another host.
TEST_F(ContactWindow, RedirectsStayWithTheServiceAndKeepThePost) {
  struct Case {
    const char* What;
    QByteArray Status;
    const char* Target;  // "port", "address" or a path of the same service
    bool Followed;
  };
  const Case cases[] = {
      {"302 to another port", "HTTP/1.1 302 Found", "port", false},
      {"307 to another port", "HTTP/1.1 307 Temporary Redirect", "port", false},
      {"308 to another address", "HTTP/1.1 308 Permanent Redirect", "address", false},
      {"302 to the same service", "HTTP/1.1 302 Found", "/v2", false},
      {"303 to the same service", "HTTP/1.1 303 See Other", "/v2", false},
      {"307 to the same service", "HTTP/1.1 307 Temporary Redirect", "/v2", true},
      {"308 to the same service", "HTTP/1.1 308 Permanent Redirect", "/v2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The service answers the first POST with the case's status. The other server is the place a
    // redirect to another port or address points to.
    TinyHttpServer service(c.Status);
    TinyHttpServer other("HTTP/1.1 201 Created",
                         QHostAddress(QString(c.Target) == "address" ? "127.0.0.2" : "127.0.0.1"));
    ASSERT_TRUE(service.Listening());
    ASSERT_TRUE(other.Listening());
    const bool elsewhere = QString(c.Target) == "port" || QString(c.Target) == "address";
    const QString target = elsewhere ? other.Url() : service.Url(c.Target);
    // The Location header goes on the default answer, so the first POST gets the redirect.
    service.Default.Headers = "Location: " + target.toUtf8() + "\r\n";
    // The target path answers 201, but only if the client follows the redirect there. The "port"
    // and "address" keys never match a requested path.
    service.Answers[c.Target] = {"HTTP/1.1 201 Created", {}, 0};
    const TKxScriptedDialogs::Shown outcome = SendTo(service.Url(), 20000);
    const QString shown = outcome.Text;
    EXPECT_TRUE(other.Requests.isEmpty()) << "nothing reaches another host";
    if (c.Followed) {
      EXPECT_TRUE(shown.startsWith("Your message has been sent successfully"))
          << shown.toStdString();
      // A followed redirect makes a second POST to /v2 on the same service, with a body identical
      // to the first.
      ASSERT_EQ(service.Requests.size(), 2);
      EXPECT_TRUE(service.Requests[1].startsWith("POST /v2 HTTP/1.1\r\n"));
      EXPECT_EQ(service.Bodies[1], service.Bodies[0]);
    } else {
      // authority() gives the host and port. mid(9) drops "HTTP/1.1 " from the status, leaving for
      // example "302 Found".
      EXPECT_EQ(shown, "Error: The support service at " + QUrl(FConfig.Endpoint).authority() +
                           " answered HTTP " + QString::fromLatin1(c.Status.mid(9)) +
                           ", a redirect to " + target + " that is not followed");
      EXPECT_EQ(outcome.Type, TMsgDlgType::mtError);
      EXPECT_EQ(service.Requests.size(), 1);
    }
    delete FForm;
    FForm = nullptr;
  }
}

// An answer of 1 GiB is read only in part: its status decides, and the rest is not waited for.
TEST_F(ContactWindow, ALargeAnswerIsReadOnlyInPart) {
  struct Case {
    QByteArray Status;
    qint64 Bytes;
    QString Shown;
  };
  // 1 << 30 bytes is 1 GiB. The 10 KiB case checks that a small body is still handled the same
  // way.
  const Case cases[] = {
      {"HTTP/1.1 200 OK", qint64(1) << 30, "Your message has been sent successfully"},
      {"HTTP/1.1 500 Internal Server Error", qint64(1) << 30,
       "Error: The support service answered HTTP 500 Internal Server Error"},
      {"HTTP/1.1 200 OK", 10 * 1024, "Your message has been sent successfully"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bytes);
    TinyHttpServer server(c.Status);
    // Every answer of this server carries a body of this size.
    server.Default.BodyBytes = c.Bytes;
    const QString shown = SendTo(server.Url(), 30000).Text;
    EXPECT_TRUE(shown.startsWith(c.Shown)) << shown.toStdString();
    // What the connection took in besides what was read: a few socket buffers at most.
    EXPECT_LT(server.BodySent, 32 * 1024 * 1024);
    delete FForm;
    FForm = nullptr;
  }
}

TEST_F(ContactWindow, ClosingWhileSendingAbandonsTheRequest) {
  // An empty status line means the server never answers, so only the time limit or closing the
  // window can end the request.
  TinyHttpServer server("");
  FConfig.Endpoint = server.Url();
  FConfig.TimeoutMs = 300;
  TKxScriptedDialogs dialogs;  // no outcome box may appear
  fill("Anna", "anna@example.org", "s", "m");
  form()->cxButtonSendClick();
  ASSERT_TRUE(form()->Sending());
  // Deleting the form while the request is running must drop it without showing anything.
  delete FForm;
  FForm = nullptr;
  // Events run for 600 ms, which is longer than the 300 ms limit, so a timer that still fired
  // would show a box.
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
  // The Cancel button is disabled for as long as a request is running.
  auto* cancel = child<QPushButton>("cxButton2");
  EXPECT_FALSE(cancel->isEnabled());
  // Clicking Cancel, pressing Esc, closing the window and reject() are all tried. None may hide
  // the window.
  w->cxButton2Click();
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_FALSE(w->close());
  w->reject();
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->Sending());
  // The 800 ms limit is reported as "within 1 s". Queuing the answer consumes the outcome box when
  // it shows.
  dialogs.Answer(mrOk, "did not answer within 1 s");
  ASSERT_TRUE(KxTest_WaitFor([&] { return !w->Sending(); }, 10000));
  EXPECT_EQ(w->result(), QDialog::Accepted);
  EXPECT_FALSE(w->isVisible());
  // Once the outcome is known, Cancel is enabled again.
  EXPECT_TRUE(cancel->isEnabled());
  // Not sending: Cancel works again.
  w->show();
  // With no request running, Cancel rejects the dialog and hides it.
  w->cxButton2Click();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->result(), QDialog::Rejected);
}

TEST(ContactSender, TimeLimitInForce) {
  struct Case {
    int TimeoutMs, LimitMs;
  };
  // A zero or negative timeout falls back to 15000 ms. Any positive value is used as it is.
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
  // A usable area of 640x488, starting 24 pixels down.
  const QRect area(0, 24, 640, 488);
  KxScreen_SetAreaProvider([&] { return QList<QRect>{area}; });
  TKxAppRegistry app;
  QWidget main;
  // The main window is larger than the usable area, so a form centred over it would hang outside.
  main.setGeometry(0, 24, 1038, 702);
  main.show();
  app.SetMainForm(&main);
  // The registry points to this app, so the form finds the main window to centre over. It is reset
  // at the end of the test.
  KxAppRegistry = &app;
  TFormKxContact* w = form();
  // Lets the queued events run so the form is placed before its frame is measured.
  KxTest_Process(50);
  EXPECT_TRUE(area.contains(w->frameGeometry()))
      << w->frameGeometry().width() << "x" << w->frameGeometry().height();
  // The frame alone is not enough: these widgets must each lie fully inside the area too.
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
