/*
 * Turns an escaped exception into a message, hands it to a replaceable log sink, and shows it
 * through the dialog service as an error box.
 */
#include "KxGuard.h"

#include <QMutex>
#include <QMutexLocker>

#include "KxDialogs.h"

namespace {
QMutex gSinkLock;
TKxGuardLogSink& sink() {
  static TKxGuardLogSink s;
  return s;
}
}  // namespace

QString KxGuard_Message(std::exception_ptr e) {
  try {
    // A null pointer skips the rethrow and gives "Unknown error", as does an exception not derived
    // from std::exception.
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

void KxGuard_SetLogSink(TKxGuardLogSink s) {
  QMutexLocker lock(&gSinkLock);
  sink() = std::move(s);
}

void KxGuard_Log(const QString& where, const QString& msg) noexcept {
  try {
    TKxGuardLogSink s;
    {
      QMutexLocker lock(&gSinkLock);
      // The sink is copied under the lock and called outside it, so a slow sink, or one that
      // replaces the sink, neither holds nor deadlocks the mutex.
      s = sink();
    }
    if (s) s(where, msg);
  } catch (...) {
  }
}

void KxGuard_Report(const QString& where, std::exception_ptr e) noexcept {
  try {
    const QString msg = KxGuard_Message(e);
    KxGuard_Log(where, msg);
    KxDialogs().MessageDlg(msg, TMsgDlgType::mtError, mbOK);
  } catch (...) {
    // Reporting must never throw into the event loop; nothing more can be said.
  }
}
