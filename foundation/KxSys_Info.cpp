/*
 * Gathers operating-system and computer facts for the About and Contact windows, and turns the
 * enumeration values into their identifier texts. KxSys_SysInfoFacts asks the installed provider
 * and falls back to KxSys_SystemSysInfoFacts when no provider is installed. That function builds
 * the facts from os-release, uname, sysconf, the password database and environment variables. Any
 * fact it cannot read keeps its default or gets a fixed fallback such as "Linux".
 */
#include "KxSys_Info.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <array>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "KxSys_Folders.h"

namespace {
TKxSysInfoProvider& provider() {
  // A local static, so the provider exists on first use, whatever order globals are set up in; it
  // is empty until one is installed.
  static TKxSysInfoProvider fn;
  return fn;
}

template <std::size_t N>
QString nameOf(const std::array<const char*, N>& names, int v) {
  // A value outside the table gives its number, e.g. 20 gives "20".
  return v >= 0 && v < int(N) ? QString::fromLatin1(names[std::size_t(v)]) : QString::number(v);
}

// A value of /etc/os-release (KEY=value, the value possibly quoted).
QString osRelease(const QByteArray& data, const QString& key) {
  for (const QByteArray& raw : data.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    // Compared with "=" appended, so key "ID" does not match "VERSION_ID=...". The first matching
    // line wins.
    if (!line.startsWith(key + QLatin1Char('='))) continue;
    QString v = line.mid(key.size() + 1);
    // Quotes are removed only when they match at both ends: PRETTY_NAME="Debian GNU/Linux 12"
    // gives Debian GNU/Linux 12.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front())
      v = v.mid(1, v.size() - 2);
    return v;
  }
  return QString();
}

QString env(const char* name) { return qEnvironmentVariable(name); }
}  // namespace

QString KxSys_Name(TPJOSPlatform v) {
  // Each table lists the names in the order the enumeration declares them, so the value's ordinal
  // is its index.
  static constexpr std::array<const char*, 3> n{"ospWinNT", "ospWin9x", "ospWin32s"};
  return nameOf(n, int(v));
}
QString KxSys_Name(TPJOSProduct v) {
  static constexpr std::array<const char*, 17> n{
      "osUnknownWinNT", "osWinNT",       "osWin2K",        "osWinXP",         "osUnknownWin9x",
      "osWin95",        "osWin98",       "osWinMe",        "osUnknownWin32s", "osWinSvr2003",
      "osUnknown",      "osWinVista",    "osWinSvr2003R2", "osWinSvr2008",    "osWinLater",
      "osWin7",         "osWinSvr2008R2"};
  return nameOf(n, int(v));
}
QString KxSys_Name(TPJProcessorArchitecture v) {
  static constexpr std::array<const char*, 4> n{"paUnknown", "paX64", "paIA64", "paX86"};
  return nameOf(n, int(v));
}
QString KxSys_Name(TPJBootMode v) {
  static constexpr std::array<const char*, 4> n{"bmUnknown", "bmNormal", "bmSafeMode",
                                                "bmSafeModeNetwork"};
  return nameOf(n, int(v));
}
QString KxSys_Name(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }

void KxSys_SetSysInfoProvider(TKxSysInfoProvider fn) { provider() = std::move(fn); }

TKxSysInfoFacts KxSys_SysInfoFacts() {
  return provider() ? provider()() : KxSys_SystemSysInfoFacts();
}

TKxSysInfoFacts KxSys_SystemSysInfoFacts() {
  TKxSysInfoFacts f;
  QByteArray release;
  // The first file that opens is used, and at most 64 KiB of it is read. With neither file, every
  // key is empty and the fallbacks apply.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    QFile file(QString::fromLatin1(path));
    if (file.open(QIODevice::ReadOnly)) {
      release = file.read(64 * 1024);
      break;
    }
  }
  f.ProductName = osRelease(release, QStringLiteral("PRETTY_NAME"));
  if (f.ProductName.isEmpty()) f.ProductName = QStringLiteral("Linux");
  f.Edition = osRelease(release, QStringLiteral("VERSION"));
  f.ProductId = osRelease(release, QStringLiteral("ID"));
  if (f.ProductId.isEmpty()) f.ProductId = QStringLiteral("linux");  // os-release's default

  utsname u{};
  QString machine;
  if (uname(&u) == 0) {
    machine = QString::fromLatin1(u.machine);
    // "6.1.0-18-amd64": the first three numbers.
    const auto m = QRegularExpression(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"))
                       .match(QString::fromLatin1(u.release));
    if (m.hasMatch()) {
      // A missing part gives an empty capture and so 0: a release of "5" gives 5, 0, 0.
      f.MajorVersion = m.captured(1).toInt();
      f.MinorVersion = m.captured(2).toInt();
      f.BuildNumber = m.captured(3).toInt();
    }
    f.ComputerName = QString::fromLocal8Bit(u.nodename);
    f.PlatformName = QString::fromLatin1(u.sysname);
  }
  if (f.PlatformName.isEmpty()) f.PlatformName = QStringLiteral("Linux");
  if (machine == QLatin1String("x86_64") || machine == QLatin1String("amd64"))
    f.ProcessorArchitecture = TPJProcessorArchitecture::paX64;
  else if (machine == QLatin1String("ia64"))
    f.ProcessorArchitecture = TPJProcessorArchitecture::paIA64;
  else if (QRegularExpression(QStringLiteral("^i[3-6]86$")).match(machine).hasMatch())
    f.ProcessorArchitecture = TPJProcessorArchitecture::paX86;
  // This checks the machine name only: "aarch64" sets Is64Bit, but the architecture stays
  // paUnknown.
  f.Is64Bit = machine.contains(QLatin1String("64"));
  // A 64-bit kernel running a build with 4-byte pointers.
  f.IsWow64 = f.Is64Bit && sizeof(void*) == 4;
  f.IsRemoteSession = !env("SSH_CONNECTION").isEmpty() || !env("SSH_CLIENT").isEmpty();

  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  // A failed sysconf (-1) or 0 is reported as one processor.
  f.ProcessorCount = n > 0 ? int(n) : 1;

  // Falls back to $USER when the user ID has no entry in the password database.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
    f.UserName = QString::fromLocal8Bit(pw->pw_name);
  else
    f.UserName = env("USER");

  f.IsNetworkPresent = KxSys_IsNetworkPresent();

  for (const char* name :
       {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    // The first variable that is set wins; when none is set, ProxyHost ends empty.
    f.ProxyHost = env(name);
    if (!f.ProxyHost.isEmpty()) break;
  }
  f.ProxyBypass = env("no_proxy");
  if (f.ProxyBypass.isEmpty()) f.ProxyBypass = env("NO_PROXY");
  return f;
}
