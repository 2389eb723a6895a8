#include "KxSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "KxAppIniFileStorage.h"
#include "KxGuard.h"
#include "UDmKxBasic.h"

namespace {
std::function<TKxSupportConfig()>& configProvider() {
  static std::function<TKxSupportConfig()> fn;
  return fn;
}

bool usableUrl(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

QString hostText(const QUrl& url) {
  return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

// The answer's text is never used: this much of it is read, the rest is not waited for.
constexpr qint64 kMaxAnswerBytes = 64 * 1024;

// Scheme, host and port: the request goes nowhere else.
bool sameService(const QUrl& a, const QUrl& b) {
  const auto port = [](const QUrl& u) {
    return u.port(u.scheme() == QLatin1String("https") ? 443 : 80);
  };
  return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         port(a) == port(b);
}

// A redirect that carries the request on as it was: 307 and 308 keep the POST and its body; the
// others turn it into a GET without the request.
bool keepsThePost(int status) { return status == 307 || status == 308; }

QString statusText(QNetworkReply* reply) {
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  return reason.isEmpty() ? QString::number(status)
                          : QStringLiteral("%1 %2").arg(status).arg(reason);
}

struct TSendState {
  bool TimedOut = false;
  bool Overlong = false;    // more answer than is read: the request ended once it was known
  QString RefusedRedirect;  // why a redirect was not followed
  qint64 AnswerBytes = 0;
  int Status = 0;  // of the answer in hand when the request was ended early
};
}  // namespace

void KxSupport_SetConfigProvider(std::function<TKxSupportConfig()> provider) {
  configProvider() = std::move(provider);
}

TKxSupportConfig KxSupport_Config() {
  if (configProvider()) return configProvider()();
  TKxSupportConfig c;
  if (DmKxBasic && DmKxBasic->KxAppIniFileStorage()) {
    const TKxAppIniFileStorage* ini = DmKxBasic->KxAppIniFileStorage();
    c.Endpoint = ini->ReadString(QStringLiteral("Support\\Endpoint")).trimmed();
    c.TimeoutMs = ini->ReadInteger(QStringLiteral("Support\\TimeoutMs"), c.TimeoutMs);
  }
  return c;
}

int KxSupport_TimeLimitMs(const TKxSupportConfig& config) {
  return config.TimeoutMs > 0 ? config.TimeoutMs : kKxSupportDefaultTimeoutMs;
}

bool KxSupport_IsAvailable() { return usableUrl(QUrl(KxSupport_Config().Endpoint)); }

QByteArray KxSupport_RequestJson(const TKxSupportRequest& r) {
  QJsonObject o;
  o.insert(QStringLiteral("name"), r.SenderName);
  o.insert(QStringLiteral("email"), r.SenderEmail);
  o.insert(QStringLiteral("subject"), r.Subject);
  o.insert(QStringLiteral("body"), r.Body);
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void KxSupport_SendRequest(const TKxSupportRequest& request, QObject* context,
                           std::function<void(bool ok, const QString& error)> done) {
  const TKxSupportConfig cfg = KxSupport_Config();
  const QUrl url(cfg.Endpoint);
  if (!usableUrl(url)) {
    QTimer::singleShot(0, context, KxGuarded(QStringLiteral("KxSupport_SendRequest"), [done] {
                         done(false, QStringLiteral("No support service is configured"));
                       }));
    return;
  }
  // One manager per request, owned by the context: closing the window abandons the request.
  auto* nam = new QNetworkAccessManager(context);
  QNetworkRequest req(url);
  req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  // Each redirect is checked before it is followed (below).
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkReply* reply = nam->post(req, KxSupport_RequestJson(request));
  // A large answer is not held in memory: at most this much waits to be read.
  reply->setReadBufferSize(kMaxAnswerBytes);
  auto state = std::make_shared<TSendState>();
  auto* timer = new QTimer(nam);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, reply,
                   KxGuarded(QStringLiteral("KxSupport_SendRequest"), [reply, state](auto&&...) {
                     state->TimedOut = true;
                     reply->abort();
                   }));
  const int limitMs = KxSupport_TimeLimitMs(cfg);
  timer->start(limitMs);
  // Followed only to the same service and only where the POST goes on whole; anything else
  // ends the request, which then did not reach the support service.
  QObject::connect(
      reply, &QNetworkReply::redirected, nam,
      KxGuarded(QStringLiteral("KxSupport_SendRequest"), [reply, state, url](const QUrl& target) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (sameService(url, target) && keepsThePost(status)) {
          emit reply->redirectAllowed();
          return;
        }
        state->RefusedRedirect =
            QStringLiteral(
                "The support service at %1 answered HTTP %2, a redirect to %3 that is "
                "not followed")
                .arg(hostText(url), statusText(reply),
                     target.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery |
                                            QUrl::RemoveFragment));
        reply->abort();
      }));
  QObject::connect(reply, &QNetworkReply::readyRead, nam,
                   KxGuarded(QStringLiteral("KxSupport_SendRequest"), [reply, state](auto&&...) {
                     char buffer[4096];
                     while (reply->bytesAvailable() > 0) {
                       const qint64 n = reply->read(buffer, sizeof buffer);
                       if (n <= 0) break;
                       state->AnswerBytes += n;
                     }
                     if (state->AnswerBytes > kMaxAnswerBytes && !state->Overlong) {
                       // The status is known; the rest of the answer is not waited for.
                       state->Overlong = true;
                       state->Status =
                           reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                       reply->abort();
                     }
                   }));
  QObject::connect(
      reply, &QNetworkReply::finished, nam, KxGuarded(QStringLiteral("KxSupport_SendRequest"), [=] {
        timer->stop();
        const int status = state->Overlong
                               ? state->Status
                               : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool answered = state->Overlong || reply->error() == QNetworkReply::NoError;
        bool ok = false;
        QString error;
        if (!state->RefusedRedirect.isEmpty()) {
          error = state->RefusedRedirect;
        } else if (state->TimedOut) {
          error = QStringLiteral("The support service at %1 did not answer within %2 s")
                      .arg(hostText(url))
                      .arg((qint64(limitMs) + 999) / 1000);
        } else if (status >= 200 && status < 300 && answered) {
          ok = true;
        } else if (status > 0) {
          error = QStringLiteral("The support service answered HTTP %1").arg(statusText(reply));
        } else if (reply->error() == QNetworkReply::ConnectionRefusedError) {
          error =
              QStringLiteral("The support service at %1 refused the connection").arg(hostText(url));
        } else {
          error = QStringLiteral("The support service at %1 could not be reached: %2")
                      .arg(hostText(url), reply->errorString());
        }
        reply->deleteLater();
        nam->deleteLater();
        done(ok, error);
      }));
}
