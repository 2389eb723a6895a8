/*
 * Before the application object exists, mirrors Qt's choice of windowing platform and probes each
 * candidate's display with a short-lived socket connection, returning the collected reasons only
 * if none answers. Separately, TKxPlatformStartGuard replaces Qt's message handler with
 * holdMessage for the duration of application construction. The two share gHeld and gPrevious:
 * messages are buffered, a fatal one ends the process with one line, and Release restores the
 * earlier handler and replays the buffer.
 */
#include "KxAppDisplay.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString env(const char* name) { return qEnvironmentVariable(name); }

// The value after a command-line option of Qt ("-platform xcb", also with two dashes).
QString optionValue(int argc, char** argv, const char* name) {
  const QByteArray one = QByteArray("-") + name, two = QByteArray("--") + name;
  // The option needs a following value, so a trailing "-platform" with nothing after it is
  // ignored.
  for (int i = 1; i + 1 < argc; ++i)
    if (one == argv[i] || two == argv[i]) return QString::fromLocal8Bit(argv[i + 1]);
  return QString();
}

// The platform plugins Qt tries, in its order of choice: the argument, the environment, the
// desktop's kind (XDG_SESSION_TYPE), the default.
QStringList platformCandidates(int argc, char** argv) {
  QString list = optionValue(argc, argv, "platform");
  if (list.isEmpty()) list = env("QT_QPA_PLATFORM");
  if (list.isEmpty())
    list = env("XDG_SESSION_TYPE") == QLatin1String("wayland") ? QStringLiteral("wayland;xcb")
                                                               : QStringLiteral("xcb");
  QStringList names;
  for (const QString& entry : list.split(QLatin1Char(';'), Qt::SkipEmptyParts))
    names << entry.section(QLatin1Char(':'), 0, 0).trimmed();  // options follow a colon
  return names;
}

bool connectUnix(const QByteArray& path, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An abstract-namespace name starts with a NUL byte, which the zero-initialised address already
  // supplies at offset 0.
  const std::size_t offset = abstract ? 1 : 0;
  // Path plus offset must fit strictly inside sun_path; longer or empty paths count as
  // unreachable.
  if (path.isEmpty() || std::size_t(path.size()) + offset >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path + offset, path.constData(), std::size_t(path.size()));
  // The length covers only the bytes used, which matters for abstract names, where trailing NULs
  // would become part of the name.
  const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return ok;
}

bool connectLocalTcp(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Why the X display cannot be reached; empty when it answers, or when it lies on another host
// (Qt's own attempt tells then).
QString xReason(int argc, char** argv) {
  QString display = optionValue(argc, argv, "display");
  if (display.isEmpty()) display = env("DISPLAY");
  if (display.isEmpty()) return QStringLiteral("DISPLAY is not set");
  const QString answer = QStringLiteral("the X display \"%1\" does not answer").arg(display);
  if (display.startsWith(QLatin1Char('/'))) {
    // A socket path, possibly followed by ":screen".
    const QString path = display.section(QLatin1Char(':'), 0, 0);
    return connectUnix(QFile::encodeName(path), false) ? QString() : answer;
  }
  const int colon = int(display.lastIndexOf(QLatin1Char(':')));
  if (colon < 0) return answer;
  QString host = display.left(colon);
  // "host/unix:0" is treated as host "host".
  if (host.endsWith(QLatin1String("/unix"))) host.chop(5);
  bool numeric = false;
  // "localhost:10.0" gives number 10, and the screen after the dot is ignored.
  const int number = display.mid(colon + 1).section(QLatin1Char('.'), 0, 0).toInt(&numeric);
  if (!numeric || number < 0) return answer;
  if (host.isEmpty() || host == QLatin1String("unix")) {
    const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(number);
    // ":1" tries the abstract name /tmp/.X11-unix/X1 first, then the file of that path.
    return connectUnix(socket, true) || connectUnix(socket, false) ? QString() : answer;
  }
  if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"))
    return connectLocalTcp(6000 + number) ? QString() : answer;
  return QString();
}

QString waylandReason() {
  if (!env("WAYLAND_SOCKET").isEmpty()) return QString();  // handed over by the compositor
  QString name = env("WAYLAND_DISPLAY");
  // An unset WAYLAND_DISPLAY falls back to "wayland-0", and a relative name is resolved under
  // XDG_RUNTIME_DIR.
  if (name.isEmpty()) name = QStringLiteral("wayland-0");
  QString path = name;
  if (!name.startsWith(QLatin1Char('/'))) {
    const QString runtime = env("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return QStringLiteral("XDG_RUNTIME_DIR is not set for Wayland");
    path = runtime + QLatin1Char('/') + name;
  }
  return connectUnix(QFile::encodeName(path), false)
             ? QString()
             : QStringLiteral("the Wayland display \"%1\" does not answer").arg(name);
}

// Qt's messages while the application object comes up.
struct THeldMessage {
  QtMsgType Type;
  QByteArray File, Function, Category;
  int Line;
  QString Text;
};
std::vector<THeldMessage> gHeld;
QtMessageHandler gPrevious = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
  if (type == QtFatalMsg) {
    // No platform plugin could start: Qt aborts after this. Its own complaint about the display
    // (held) says why.
    QString reason;
    for (const THeldMessage& m : gHeld)
      if (m.Category.startsWith("qt.qpa") && reason.isEmpty()) reason = m.Text.trimmed();
    if (reason.isEmpty()) reason = msg.section(QLatin1Char('\n'), 0, 0).trimmed();
    // Writes straight to the stderr descriptor and leaves with status 1 through _Exit, so neither
    // Qt's abort nor exit handlers run.
    const QByteArray line = KxApp_NoDisplayLine(reason).toLocal8Bit() + '\n';
    [[maybe_unused]] const ssize_t n =
        ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    std::_Exit(1);
  }
  // The context strings are copied so that each held entry keeps its own data after the caller's
  // context is gone.
  gHeld.push_back({type, QByteArray(ctx.file), QByteArray(ctx.function), QByteArray(ctx.category),
                   ctx.line, msg});
}

}  // namespace

QString KxApp_NoDisplayLine(const QString& reason) {
  return QStringLiteral("ZpxReader: no display could be opened (%1)").arg(reason);
}

QString KxApp_NoDisplayReason(int argc, char** argv) {
  QStringList reasons;
  for (const QString& name : platformCandidates(argc, argv)) {
    QString reason;
    if (name == QLatin1String("xcb"))
      reason = xReason(argc, argv);
    else if (name.startsWith(QLatin1String("wayland")))
      reason = waylandReason();
    // One answering candidate is enough. Platforms other than xcb and wayland get an empty reason
    // and also end the search.
    if (reason.isEmpty()) return QString();  // this one can start, or needs no display
    // Identical reasons from different candidates appear once, and distinct ones are joined with
    // "; ".
    if (!reasons.contains(reason)) reasons << reason;
  }
  return reasons.join(QStringLiteral("; "));
}

TKxPlatformStartGuard::TKxPlatformStartGuard() {
  gHeld.clear();
  // Keeps the earlier handler so Release can restore it, and clears any messages held from an
  // earlier guard.
  gPrevious = qInstallMessageHandler(holdMessage);
  FActive = true;
}

TKxPlatformStartGuard::~TKxPlatformStartGuard() { Release(); }

void TKxPlatformStartGuard::Release() {
  // Guarded by FActive, so an explicit Release followed by the destructor replays the messages
  // only once.
  if (!FActive) return;
  FActive = false;
  qInstallMessageHandler(gPrevious);
  // The handler is restored and the buffer moved out first, so the replayed messages go through
  // the earlier handler and are not held again.
  const std::vector<THeldMessage> held = std::move(gHeld);
  gHeld.clear();
  for (const THeldMessage& m : held) {
    const QMessageLogContext ctx(m.File.constData(), m.Line, m.Function.constData(),
                                 m.Category.constData());
    qt_message_output(m.Type, ctx, m.Text);
  }
}
