#include "KxPortResolver.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

namespace {

QMutex gMutex;
TKxPortFolders gFolders;
bool gFoldersSet = false;

constexpr int kFirstUsbPort = 17;
constexpr int kMaxPort = 99;

TKxPortFolders folders() {
  QMutexLocker lock(&gMutex);
  if (!gFoldersSet) {
    gFolders = TKxPortFolders{};
    gFolders.MapFolder = KxPortResolver_DefaultMapFolder();
    gFoldersSet = true;
  }
  return gFolders;
}

bool isCharDevice(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Whether a map link leads to a port: a serial device (a tty with a device behind it in sysfs,
// which /dev/null, virtual consoles and /dev/tty lack) or a pseudo-terminal reached through its
// maker's /proc/<pid>/fd entry, which vanishes with the maker. A link straight to /dev/pts/N
// would outlive its simulator and later reach an unrelated terminal that reuses the number.
bool isPortLink(const TKxPortFolders& f, const QString& link) {
  struct stat st {};
  const QByteArray path = QFile::encodeName(link);
  if (::stat(path.constData(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned maj = major(st.st_rdev);
  if (maj >= 136 && maj <= 143) {  // the pseudo-terminal slaves
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
    if (n <= 0) return false;
    static const QRegularExpression held(QStringLiteral("^/proc/[0-9]+/fd/[0-9]+$"));
    if (!held.match(QFile::decodeName(QByteArray(target, int(n)))).hasMatch()) return false;
    // The terminal's far end is still open: its /dev/pts entry goes when that end closes.
    struct stat real {};
    const QByteArray dev = QFile::encodeName(QFileInfo(link).canonicalFilePath());
    return !dev.isEmpty() && ::stat(dev.constData(), &real) == 0 && real.st_rdev == st.st_rdev;
  }
  const QString name = QFileInfo(QFileInfo(link).canonicalFilePath()).fileName();
  return !name.isEmpty() &&
         QFileInfo::exists(f.SysTtyFolder + QLatin1Char('/') + name + QStringLiteral("/device"));
}

QString linkPath(const TKxPortFolders& f, int port) {
  return f.MapFolder + QStringLiteral("/com") + QString::number(port);
}

// Whether /dev/ttyS<k> has a UART behind it: serial core reports type 0 for an empty slot.
bool isRealUart(const TKxPortFolders& f, int k) {
  QFile type(f.SysTtyFolder + QStringLiteral("/ttyS") + QString::number(k) +
             QStringLiteral("/type"));
  if (!type.open(QIODevice::ReadOnly)) return false;
  bool ok = false;
  const int t = type.readAll().trimmed().toInt(&ok);
  return ok && t != 0;
}

// Map links by number, whether or not their targets exist.
QMap<int, QString> mapLinks(const TKxPortFolders& f) {
  QMap<int, QString> links;
  static const QRegularExpression re(QStringLiteral("^com([1-9][0-9]?)$"),
                                     QRegularExpression::CaseInsensitiveOption);
  const QFileInfoList entries =
      QDir(f.MapFolder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& fi : entries) {
    const auto m = re.match(fi.fileName());
    if (!m.hasMatch() || !fi.isSymLink()) continue;
    links.insert(m.captured(1).toInt(), fi.symLinkTarget());
  }
  return links;
}

}  // namespace

QString KxPortResolver_DefaultMapFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/KxSerial/ports");
}

TKxPortFolders KxPortResolver_Folders() { return folders(); }

TKxPortFolders KxPortResolver_TreeUnder(const QString& ARoot) {
  TKxPortFolders f;
  f.MapFolder = ARoot + QStringLiteral("/map");
  f.DevFolder = ARoot + QStringLiteral("/dev");
  f.ByIdFolder = ARoot + QStringLiteral("/dev/serial/by-id");
  f.SysTtyFolder = ARoot + QStringLiteral("/sys");
  QDir().mkpath(f.MapFolder);
  QDir().mkpath(f.DevFolder);
  return f;
}

void KxPortResolver_SetFolders(const TKxPortFolders& f) {
  QMutexLocker lock(&gMutex);
  gFolders = f;
  gFoldersSet = true;
}

void KxPortResolver_Reset() {
  QMutexLocker lock(&gMutex);
  gFoldersSet = false;
}

int KxPortResolver_PortOfName(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^(?:\\\\\\\\\\.\\\\)?COM([0-9]{1,2})$"),
                                     QRegularExpression::CaseInsensitiveOption);
  const auto m = re.match(name);
  if (!m.hasMatch()) return 0;
  const int n = m.captured(1).toInt();
  return n >= 1 && n <= kMaxPort ? n : 0;
}

QString KxPortResolver_DevicePathOf(int port) {
  if (port < 1 || port > kMaxPort) return QString();
  const TKxPortFolders f = folders();
  const QString link = linkPath(f, port);
  const QFileInfo li(link);
  if (li.isSymLink()) {
    // A mapped number never falls back to the UART: the map decides.
    return isPortLink(f, link) ? link : QString();
  }
  const int k = port - 1;
  if (isRealUart(f, k)) {
    const QString dev = f.DevFolder + QStringLiteral("/ttyS") + QString::number(k);
    if (isCharDevice(dev)) return dev;
  }
  return QString();
}

QString KxPortResolver_DevicePath(const QString& name) {
  const int port = KxPortResolver_PortOfName(name);
  if (port > 0) return KxPortResolver_DevicePathOf(port);
  if (name.startsWith(QLatin1Char('/')) && isCharDevice(name)) return name;
  return QString();
}

QList<int> KxPortResolver_Discover() {
  const TKxPortFolders f = folders();
  QList<int> added;
  const QMap<int, QString> links = mapLinks(f);
  // Devices already mapped, compared by their real path.
  QSet<QString> mapped;
  for (auto it = links.cbegin(); it != links.cend(); ++it) {
    const QString real = QFileInfo(linkPath(f, it.key())).canonicalFilePath();
    if (!real.isEmpty()) mapped.insert(real);
    mapped.insert(it.value());
  }
  QStringList candidates;
  for (const QFileInfo& fi :
       QDir(f.ByIdFolder)
           .entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
    candidates << fi.absoluteFilePath();
  QSet<QString> viaById;
  for (const QString& c : candidates) viaById.insert(QFileInfo(c).canonicalFilePath());
  for (const QFileInfo& fi :
       QDir(f.DevFolder)
           .entryInfoList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                          QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
    const QString real = fi.canonicalFilePath();
    if (!viaById.contains(real.isEmpty() ? fi.absoluteFilePath() : real))
      candidates << fi.absoluteFilePath();
  }
  for (const QString& c : candidates) {
    const QString real = QFileInfo(c).canonicalFilePath();
    if (mapped.contains(c) || (!real.isEmpty() && mapped.contains(real))) continue;
    if (!isCharDevice(c)) continue;
    const int port = KxPortResolver_FirstFreePort(kFirstUsbPort);
    if (port == 0 || !KxPortResolver_Link(port, c)) break;
    mapped.insert(c);
    if (!real.isEmpty()) mapped.insert(real);
    added << port;
  }
  return added;
}

int KxPortResolver_FirstFreePort(int from) {
  const TKxPortFolders f = folders();
  const QMap<int, QString> links = mapLinks(f);
  for (int n = qMax(1, from); n <= kMaxPort; ++n) {
    if (links.contains(n) || QFileInfo(linkPath(f, n)).exists()) continue;
    if (isRealUart(f, n - 1)) continue;
    return n;
  }
  return 0;
}

bool KxPortResolver_Link(int port, const QString& device) {
  if (port < 1 || port > kMaxPort) return false;
  const TKxPortFolders f = folders();
  if (!QDir().mkpath(f.MapFolder)) return false;
  const QByteArray link = QFile::encodeName(linkPath(f, port));
  const QByteArray tmp = link + ".new";
  ::unlink(tmp.constData());
  if (::symlink(QFile::encodeName(device).constData(), tmp.constData()) != 0) return false;
  // rename replaces an older link in one step, so watchers never see a gap.
  if (::rename(tmp.constData(), link.constData()) != 0) {
    ::unlink(tmp.constData());
    return false;
  }
  return true;
}

bool KxPortResolver_Unlink(int port) {
  const TKxPortFolders f = folders();
  return ::unlink(QFile::encodeName(linkPath(f, port)).constData()) == 0;
}

QStringList KxPortResolver_WatchFolders() {
  const TKxPortFolders f = folders();
  QStringList out{f.MapFolder, f.DevFolder, f.ByIdFolder};
  const QMap<int, QString> links = mapLinks(f);
  for (auto it = links.cbegin(); it != links.cend(); ++it) {
    // The target's folder and, for a link through /proc/<pid>/fd, the real device's (/dev/pts),
    // where the device's end shows (inotify sees nothing in /proc).
    const QString real = QFileInfo(linkPath(f, it.key())).canonicalFilePath();
    for (const QString& t : {it.value(), real}) {
      if (t.isEmpty()) continue;
      const QString dir = QFileInfo(t).absolutePath();
      if (!out.contains(dir)) out << dir;
    }
  }
  return out;
}
