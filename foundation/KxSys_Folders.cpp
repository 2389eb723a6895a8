/*
 * Provides the program's folders, network facts and file opening. Windows-style folder ids (CSIDL)
 * are mapped to XDG locations unless a replacement folder provider is set, and the result is
 * extended with the group and application sub-paths to form the application's own folders. The
 * network questions go through a replaceable IKxNetworkFacts, backed by getifaddrs, gethostname
 * and getaddrinfo. The default gateway is read from the kernel routing table. Files and addresses
 * are opened with xdg-open. When the caller passes a context and an outcome callback, the child is
 * watched, and the outcome is reported later from the event loop, never within the call.
 */
#include "KxSys_Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <cstring>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KxAppEnv.h"
#include "KxDialogs.h"
#include "KxGuard.h"
#include "KxSys_Helper.h"
#include "KxTranslateString.h"

namespace {
// An empty function, the default, means xdgFolder answers.
TKxFolderProvider& folderProvider() {
  static TKxFolderProvider fn;
  return fn;
}

// Ids without a mapping give an empty path.
QString xdgFolder(int csidl) {
  switch (csidl) {
    case CSIDL_APPDATA:
      return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    case CSIDL_COMMON_APPDATA:
      return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    case CSIDL_COMMON_DOCUMENTS:
      return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case CSIDL_WINDOWS:
      return QStringLiteral("/etc");
    default:
      return QString();
  }
}

// An empty path stays empty, so a missing folder never turns into "/".
QString withSlash(const QString& path) {
  return path.isEmpty() || path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// For example, "/home/u/.config/" with sub-path "Grp" and app path "App" gives
// "/home/u/.config/Grp/App/". The folder is expected to end in "/" already.
QString appLevels(const QString& folder) {
  return folder + KxTranslateString_SubPath + QLatin1Char('/') + KxTranslateString_AppPath +
         QLatin1Char('/');
}

// mkpath also creates any missing parent folders.
void makeFolder(const QString& path) {
  if (!path.isEmpty() && !QFileInfo(path).isDir()) QDir().mkpath(path);
}

// The system's facts: interfaces from getifaddrs, names from the resolver.
class TKxSystemNetworkFacts final : public IKxNetworkFacts {
 public:
  bool NetworkPresent() override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool present = false;
    // Stops at the first entry that is not loopback. An interface appears once per address family,
    // and its up or down state is not looked at.
    for (const ifaddrs* a = list; a && !present; a = a->ifa_next)
      present = !(a->ifa_flags & IFF_LOOPBACK);
    freeifaddrs(list);
    return present;
  }
  bool HostName(QString& name, int& errorCode) override {
    // The buffer is zeroed and one byte is held back, so the name stays terminated even if
    // gethostname truncates it.
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) {
      errorCode = errno;
      return false;
    }
    name = QString::fromLocal8Bit(buf);
    return true;
  }
  bool ResolveIPv4(const QString& name, QList<quint32>& addresses, int& errorCode) override {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Restricting the socket type gives one entry per address instead of one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo(name.toLocal8Bit().constData(), nullptr, &hints, &res);
    if (rc != 0) {
      // This is getaddrinfo's EAI code, not errno.
      errorCode = rc;
      return false;
    }
    for (const addrinfo* a = res; a; a = a->ai_next) {
      if (a->ai_family != AF_INET || !a->ai_addr) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      addresses.append(qFromBigEndian<quint32>(in->sin_addr.s_addr));
    }
    freeaddrinfo(res);
    return true;
  }
};

TKxSystemNetworkFacts gSystemFacts;
// This points back at gSystemFacts whenever no replacement is installed; see
// KxSys_SetNetworkFacts.
IKxNetworkFacts* gFacts = &gSystemFacts;

QString& routeFile() {
  static QString path;
  return path;
}

TKxLauncher& launcher() {
  static TKxLauncher fn;
  return fn;
}

bool resolveHost(QList<quint32>& addresses, int& errorCode) {
  QString host;
  // The resolve step is skipped when the host name fails, and errorCode then holds the gethostname
  // errno.
  return gFacts->HostName(host, errorCode) && gFacts->ResolveIPv4(host, addresses, errorCode);
}
}  // namespace

void KxSys_SetFolderProvider(TKxFolderProvider provider) { folderProvider() = std::move(provider); }

QString KxSys_ShellFolderPath(int csidl) {
  return folderProvider() ? folderProvider()(csidl) : xdgFolder(csidl);
}

QString KxSys_SpecialFolder(const QString& knownFolderId, int csidl) {
  Q_UNUSED(knownFolderId);
  const QString path = withSlash(KxSys_ShellFolderPath(csidl));
  // The cross-check: the same folder with every link resolved. A folder that does not exist yet
  // (a new user's documents) has no canonical path and agrees.
  const QString resolved = QFileInfo(path).canonicalFilePath();
  const QString canonical = withSlash(resolved);
  if (!resolved.isEmpty() && path != canonical && !KxSys_FolderMismatch_Recorded) {
    KxSys_FolderMismatch += canonical + QStringLiteral(" <> ") + path + QStringLiteral("\r\n");
    KxSys_FolderMismatch_Recorded = true;
    KxSys_FolderMismatch_UseCSIDL = true;
  }
  return path;
}

QString KxSys_Folder_CommonDocs() {
  return KxSys_SpecialFolder(QString::fromLatin1(FOLDERID_PublicDocuments), CSIDL_COMMON_DOCUMENTS);
}
QString KxSys_Folder_CommonAppData() {
  return KxSys_SpecialFolder(QString::fromLatin1(FOLDERID_ProgramData), CSIDL_COMMON_APPDATA);
}
QString KxSys_Folder_UserAppData() {
  return KxSys_SpecialFolder(QString::fromLatin1(FOLDERID_RoamingAppData), CSIDL_APPDATA);
}
QString KxSys_Folder_Windows() {
  return KxSys_SpecialFolder(QString::fromLatin1(FOLDERID_Windows), CSIDL_WINDOWS);
}

void KxSys_AppFolders_Set(const QString& group, const QString& subPath) {
  KxTranslateString_SubPath =
      group.isEmpty() ? QString::fromLatin1(KxTranslateString_SubPathDefault) : group;
  KxTranslateString_AppPath =
      subPath.isEmpty() ? QString::fromLatin1(KxTranslateString_AppPathDefault) : subPath;
  // Both application folders are created now, so later readers and writers find them.
  makeFolder(appLevels(KxSys_Folder_CommonAppData()));
  makeFolder(appLevels(KxSys_Folder_UserAppData()));
}

QString KxSys_AppFolder_Get(const QString& name, bool create) {
  // Names are matched without regard to case. An empty name or an exe alias gives the executable's
  // folder without the sub-paths, and any unknown name falls back to the common application data
  // folder.
  const QString upper = name.toUpper();
  QString result;
  if (upper.isEmpty() || upper == QLatin1String("PGM") || upper == QLatin1String("PGMDIR") ||
      upper == QLatin1String("EXE") || upper == QLatin1String("EXEDIR")) {
    result = KxSys_ExePath();
  } else if (upper == QLatin1String("COMMONDOCS")) {
    result = appLevels(KxSys_Folder_CommonDocs());
  } else if (upper == QLatin1String("USERAPPDATA")) {
    result = appLevels(KxSys_Folder_UserAppData());
  } else {
    result = appLevels(KxSys_Folder_CommonAppData());
  }
  if (create) makeFolder(result);
  return result;
}

QString KxSys_ExePath() {
  const QString exe = KxApp_ExeFileName();
  if (exe.isEmpty()) return QString();
  // The result keeps the trailing "/", so "/opt/x/bin/app" gives "/opt/x/bin/". A name without a
  // slash gives an empty string, because lastIndexOf returns -1.
  return exe.left(exe.lastIndexOf(QLatin1Char('/')) + 1);
}

QString KxSys_ExeFileName() {
  const QString exe = KxApp_ExeFileName();
  // With no slash, lastIndexOf returns -1, so the whole name is returned.
  return exe.mid(exe.lastIndexOf(QLatin1Char('/')) + 1);
}

QString KxSys_InstalledDataPath() {
  const QString exePath = KxSys_ExePath();
  if (exePath.isEmpty()) return QString();
  return withSlash(QDir::cleanPath(exePath + QStringLiteral(KX_DATA_FROM_BIN)));
}

QString KxSys_ShippedFile(const QString& name) {
  const QString beside = KxSys_ExePath() + name;
  // A file next to the executable wins over the installed data folder. When neither exists, the
  // path next to the executable is still returned.
  if (QFileInfo::exists(beside)) return beside;
  const QString dataPath = KxSys_InstalledDataPath();
  if (!dataPath.isEmpty() && QFileInfo::exists(dataPath + name)) return dataPath + name;
  return beside;
}

QString KxSys_ExtractFileExt(const QString& fileName) {
  const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  // Requiring the dot after the last slash stops "dir.d/file" from giving ".d/file". For example,
  // "/a/b.tar.gz" gives ".gz", and "/a/b" gives "".
  return dot > slash ? fileName.mid(dot) : QString();
}

QString KxSys_ChangeFileExt(const QString& fileName, const QString& ext) {
  // For example, "/a/b.txt" with ".ini" gives "/a/b.ini". A name without an extension simply gets
  // ext appended.
  return fileName.left(fileName.size() - KxSys_ExtractFileExt(fileName).size()) + ext;
}

QString KxSys_EnumName(const QMetaEnum& typeInfo, int value) {
  const char* key = typeInfo.isValid() ? typeInfo.valueToKey(value) : nullptr;
  // An invalid enum, or a value with no key, falls back to the number.
  return key ? QString::fromLatin1(key) : QString::number(value);
}

IKxNetworkFacts* KxSys_SetNetworkFacts(IKxNetworkFacts* facts) {
  // Returns the previously installed replacement, or null when the system facts were in use. A
  // null argument restores the system facts. Ownership of the object is never taken.
  IKxNetworkFacts* previous = gFacts == &gSystemFacts ? nullptr : gFacts;
  gFacts = facts ? facts : &gSystemFacts;
  return previous;
}

bool KxSys_IsNetworkPresent() { return gFacts->NetworkPresent(); }

QString KxSys_DottedIPv4(quint32 address) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(address >> 24)
      .arg((address >> 16) & 0xFF)
      .arg((address >> 8) & 0xFF)
      .arg(address & 0xFF);
}

bool KxSys_IsNetworkConnected() {
  QList<quint32> addresses;
  int errorCode = 0;
  if (!resolveHost(addresses, errorCode)) {
    KxDialogs().MessageDlg(QStringLiteral("WinSock Error %1").arg(errorCode), TMsgDlgType::mtError,
                           mbOK);
    return false;
  }
  // Any loopback address means no network: Debian maps the host name to 127.0.1.1.
  return !addresses.isEmpty() && (addresses.first() >> 24) != 127;
}

QString KxSys_LocalIP() {
  QList<quint32> addresses;
  int errorCode = 0;
  if (!resolveHost(addresses, errorCode) || addresses.isEmpty()) return QString();
  // The last resolved address is used, while KxSys_IsNetworkConnected checks the first.
  return KxSys_DottedIPv4(addresses.last());
}

void KxSys_SetRouteFile(const QString& path) { routeFile() = path; }

QString KxSys_DefaultGateway() {
  QFile file(routeFile().isEmpty() ? QStringLiteral("/proc/net/route") : routeFile());
  if (!file.open(QIODevice::ReadOnly)) return QString();
  // The routing table is small; anything beyond this is not one.
  const QByteArray data = file.read(1 << 20);
  QString result;
  const QList<QByteArray> lines = data.split('\n');
  // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...; addresses are the
  // kernel's 32-bit words in hexadecimal, their memory bytes in network order.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> f = lines.at(i).simplified().split(' ');
    if (f.size() < 8) continue;
    bool okDest = false, okMask = false;
    const quint32 dest = f.at(1).toUInt(&okDest, 16);
    const quint32 mask = f.at(7).toUInt(&okMask, 16);
    // Only the default route has destination and mask both 0. When several default routes exist,
    // the last usable one wins.
    if (!okDest || !okMask || dest != 0 || mask != 0) continue;
    bool okGw = false;
    const quint32 gw = f.at(2).toUInt(&okGw, 16);
    if (!okGw) {
      KxDialogs().MessageDlg(
          QStringLiteral("Gateway aus Key ") + QString::fromLocal8Bit(f.at(0)) +
              QStringLiteral(": \r\n") +
              QStringLiteral("Invalid gateway \"%1\"").arg(QString::fromLocal8Bit(f.at(2))),
          TMsgDlgType::mtCustom, mbOK);
      continue;
    }
    if (gw == 0) continue;  // a route without a gateway contributes nothing
    unsigned char bytes[4];
    std::memcpy(bytes, &gw, sizeof bytes);
    result = KxSys_DottedIPv4(qFromBigEndian<quint32>(bytes));
  }
  return result;
}

void KxSys_SetLauncher(TKxLauncher fn) { launcher() = std::move(fn); }

bool KxSys_StartDetached(const QString& program, const QStringList& args, const QString& workDir) {
  // A replacement launcher set by KxSys_SetLauncher takes over every detached start, including the
  // opener's unwatched path.
  if (launcher()) return launcher()(program, args, workDir);
  return QProcess::startDetached(program, args, workDir);
}

namespace {
const QString kOpener = QStringLiteral("xdg-open");

// What the opener's exit status says (its manual's codes).
QString openerFailure(int code, QProcess::ExitStatus status) {
  if (status != QProcess::NormalExit) return kOpener + QStringLiteral(" ended abnormally");
  switch (code) {
    case 1:
      return kOpener + QStringLiteral(" did not understand the request");
    case 2:
      return kOpener + QStringLiteral(" found no such file");
    case 3:
      return kOpener + QStringLiteral(
                           " found no program for it (no desktop, or no program for "
                           "this kind of file)");
    case 4:
      return QStringLiteral("the program %1 chose for it failed").arg(kOpener);
    default:
      return kOpener + QStringLiteral(" ended with exit status %1").arg(code);
  }
}

// The opener started as a child, so that its exit status can be seen; it is not waited for, and
// what it starts does not depend on it.
bool startWatched(const QStringList& args, const QString& workDir, QObject* context,
                  TKxOpenOutcome outcome, const std::function<void(const QString&)>& report) {
  const QString program = QStandardPaths::findExecutable(kOpener);
  if (program.isEmpty()) {
    report(kOpener +
           QStringLiteral(", the desktop's program that opens files, is not installed (package "
                          "xdg-utils)"));
    return false;
  }
  // The process is parented to the application, so it outlives the caller. It is deleted by
  // deleteLater once it finishes.
  auto* p = new QProcess(QCoreApplication::instance());
  p->setProgram(program);
  p->setArguments(args);
  p->setWorkingDirectory(workDir);
  // No pipes: the viewer it starts inherits them and must not depend on this program.
  p->setStandardInputFile(QProcess::nullDevice());
  p->setStandardOutputFile(QProcess::nullDevice());
  p->setStandardErrorFile(QProcess::nullDevice());
  p->start();
  // waitForStarted blocks until the child has started or failed to.
  if (!p->waitForStarted()) {
    report(QStringLiteral("%1 could not be started: %2").arg(kOpener, p->errorString()));
    delete p;
    return false;
  }
  // Is shared by the finished handler and the timer. Settled makes the outcome be told once, by
  // whichever fires first. Outcome runs only while the caller's context still exists.
  struct TWatch {
    QPointer<QObject> Context;
    TKxOpenOutcome Outcome;
    bool Settled = false;
    void Settle(const QString& why) {
      if (Settled) return;
      Settled = true;
      if (Context) Outcome(why);
    }
  };
  auto watch = std::make_shared<TWatch>(TWatch{context, std::move(outcome)});
  QObject::connect(p, &QProcess::finished, p,
                   KxGuarded(QStringLiteral("KxSys_ShellExecute"),
                             [p, watch](int code, QProcess::ExitStatus status) {
                               watch->Settle(code == 0 && status == QProcess::NormalExit
                                                 ? QString()
                                                 : openerFailure(code, status));
                               p->deleteLater();
                             }));
  // If the opener has not exited within KxSys_OpenerWatchMs, success is assumed: an empty reason.
  // The timer's context is p, so it is dropped if p is deleted first.
  QTimer::singleShot(KxSys_OpenerWatchMs, p,
                     KxGuarded(QStringLiteral("KxSys_ShellExecute"),
                               [watch](auto&&...) { watch->Settle(QString()); }));
  return true;
}

// Tells the outcome, never from within the opening call: the caller may still have its own word
// to say first.
std::function<void(const QString&)> reporter(QObject* context, const TKxOpenOutcome& outcome) {
  const QPointer<QObject> ctx(context);
  // The report is posted through a zero timer on the context, so it is dropped when the context is
  // destroyed first. An empty reason means success.
  return [ctx, outcome](const QString& why) {
    if (!outcome || !ctx) return;
    QTimer::singleShot(0, ctx.data(),
                       KxGuarded(QStringLiteral("KxSys_ShellExecute"),
                                 [outcome, why](auto&&...) { outcome(why); }));
  };
}

// The opener on the arguments, watched when there is an outcome to tell.
bool open(const QStringList& args, const QString& workDir, QObject* context,
          const TKxOpenOutcome& outcome, const std::function<void(const QString&)>& report) {
  // Watching needs signals and timers, so it needs an application. It is used only when a caller
  // can receive the outcome and no replacement launcher is set.
  if (!launcher() && outcome && context && QCoreApplication::instance())
    return startWatched(args, workDir, context, outcome, report);
  const bool started = KxSys_StartDetached(kOpener, args, workDir);
  // On this path, an empty reason only means the opener started, not that the file opened.
  report(started ? QString() : kOpener + QStringLiteral(" could not be started"));
  return started;
}
}  // namespace

bool KxSys_ShellExecuteAndWait(const QString& fileName, const QString& parameters,
                               quint16 showCommand, QObject* context, TKxOpenOutcome outcome) {
  // showCommand is ignored. The result tells only whether the opener started; the call does not
  // wait for the opened program.
  Q_UNUSED(showCommand);
  const auto report = reporter(context, outcome);
  if (fileName.isEmpty()) {
    report(QStringLiteral("no file is named"));
    return false;
  }
  const QFileInfo fi(fileName);
  if (!fi.exists()) {
    report(QStringLiteral("the file does not exist"));
    return false;
  }
  QStringList args{fi.absoluteFilePath()};
  // The parameters are split like a shell command line and follow the file's absolute path. The
  // opener runs in the file's folder.
  args += QProcess::splitCommand(parameters);
  return open(args, fi.absolutePath(), context, outcome, report);
}

bool KxSys_OpenUrl(const QString& url, QObject* context, TKxOpenOutcome outcome) {
  const auto report = reporter(context, outcome);
  if (url.trimmed().isEmpty()) {
    report(QStringLiteral("no address is given"));
    return false;
  }
  // The address is passed trimmed, with no working directory, so the opener inherits the current
  // one.
  return open({url.trimmed()}, QString(), context, outcome, report);
}
