#pragma once
// The support-request sender: delivers the Contact window's request to the maker's support as an
// HTTP POST of a JSON document to the endpoint named in the settings file:
//
//   [Support]
//   Endpoint=https://support.example.com/api/requests
//   TimeoutMs=15000
//
// Without an endpoint (or with one that is not an http or https address) nothing can be sent.
#include <QObject>
#include <QString>
#include <functional>

constexpr int kKxSupportDefaultTimeoutMs = 15000;
struct TKxSupportConfig {
  QString Endpoint;
  int TimeoutMs = kKxSupportDefaultTimeoutMs;  // 0 or less: the default
};
// The configuration in force: the [Support] section of the application's settings (through the
// basic data module's settings storage). Tests install their own; empty restores it.
void KxSupport_SetConfigProvider(std::function<TKxSupportConfig()> provider);
TKxSupportConfig KxSupport_Config();

// The time limit in force: TimeoutMs, or the default when that is 0 or less.
int KxSupport_TimeLimitMs(const TKxSupportConfig& config);

// True when a request can be sent: an http or https endpoint is configured.
bool KxSupport_IsAvailable();

struct TKxSupportRequest {
  QString SenderName;
  QString SenderEmail;
  QString Subject;
  QString Body;
};
// The JSON document that goes out: {"name", "email", "subject", "body"}, UTF-8.
QByteArray KxSupport_RequestJson(const TKxSupportRequest& request);

// Sends the request without blocking; done(success, errorDescription) runs on the calling
// thread once the outcome is known (within the time limit), unless context was destroyed before,
// which also abandons the request. Success is a 2xx answer to the POST. A redirect is followed
// only to the same scheme, host and port, and only one that repeats the POST (307, 308); any
// other ends the request unsent. The answer is read up to a small size; a longer one ends the
// request as soon as that much of it is in, its status deciding.
void KxSupport_SendRequest(const TKxSupportRequest& request, QObject* context,
                           std::function<void(bool ok, const QString& error)> done);
