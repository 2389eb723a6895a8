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
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = nam->post(req, KxSupport_RequestJson(request));
  auto timedOut = std::make_shared<bool>(false);
  auto* timer = new QTimer(nam);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, reply,
                   KxGuarded(QStringLiteral("KxSupport_SendRequest"), [reply, timedOut](auto&&...) {
                     *timedOut = true;
                     reply->abort();
                   }));
  const int limitMs = KxSupport_TimeLimitMs(cfg);
  timer->start(limitMs);
  QObject::connect(
      reply, &QNetworkReply::finished, nam, KxGuarded(QStringLiteral("KxSupport_SendRequest"), [=] {
        timer->stop();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bool ok = false;
        QString error;
        if (*timedOut) {
          error = QStringLiteral("The support service at %1 did not answer within %2 s")
                      .arg(hostText(url))
                      .arg((qint64(limitMs) + 999) / 1000);
        } else if (status >= 200 && status < 300 && reply->error() == QNetworkReply::NoError) {
          ok = true;
        } else if (status > 0) {
          const QString reason =
              reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
          error = QStringLiteral("The support service answered HTTP %1%2")
                      .arg(status)
                      .arg(reason.isEmpty() ? QString() : QStringLiteral(" ") + reason);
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
