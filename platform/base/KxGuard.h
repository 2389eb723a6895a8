#pragma once
// The one exception boundary. Every slot, action, timer and event handler runs through KxGuard,
// so no exception ever reaches the event loop: what escapes a handler is shown as an error box
// through the dialog service and written as a line into the system log, as the application
// object of the program reports it.
#include <QString>
#include <exception>
#include <functional>
#include <utility>

// The message an escaped exception shows: what() of a standard exception, "Unknown error"
// otherwise.
QString KxGuard_Message(std::exception_ptr e);

// Shows the error box and writes the log line. Never throws.
void KxGuard_Report(const QString& where, std::exception_ptr e) noexcept;

// Where the log line goes: installed by the system log's start-up (the base library sits below
// the log). Without a sink only the error box is shown.
using TKxGuardLogSink = std::function<void(const QString& where, const QString& msg)>;
void KxGuard_SetLogSink(TKxGuardLogSink sink);

// Runs f; true when nothing escaped it.
template <class F>
bool KxGuard(const QString& where, F&& f) noexcept {
  try {
    std::forward<F>(f)();
    return true;
  } catch (...) {
    KxGuard_Report(where, std::current_exception());
    return false;
  }
}

// Writes the log line only. Never throws.
void KxGuard_Log(const QString& where, const QString& msg) noexcept;

// Runs f where no error box may show (a destruction, a chain of callbacks that must go on):
// what escapes is handed to report(message) instead, which should log it. True when nothing
// escaped; report never lets an exception out either.
template <class F, class R>
bool KxGuard(const QString& where, F&& f, R&& report) noexcept {
  try {
    std::forward<F>(f)();
    return true;
  } catch (...) {
    try {
      report(KxGuard_Message(std::current_exception()));
    } catch (...) {
      KxGuard_Log(where, QStringLiteral("error while reporting an error"));
    }
    return false;
  }
}

// The report of KxGuard that writes the log line and nothing else.
inline auto KxGuard_LogOnly(QString where) {
  return [where = std::move(where)](const QString& msg) { KxGuard_Log(where, msg); };
}

// A guarded copy of a handler, for QObject::connect, QTimer and QAction:
//   connect(btn, &QPushButton::clicked, this, KxGuarded("btnOkClick", [this] { ... }));
template <class F>
auto KxGuarded(QString where, F f) {
  return [where = std::move(where), f = std::move(f)](auto&&... args) mutable {
    KxGuard(where, [&] { f(std::forward<decltype(args)>(args)...); });
  };
}
