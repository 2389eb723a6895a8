/*
 * Builds the connection panel's port list. KxPortNames_Records asks COMManager for its port
 * numbers, resolves each device path through KxPortResolver and names it with deviceName,
 * appending " (COMn)" so records read like the system's. KxPortNames_List turns records into
 * sorted name=value lines, and KxPortNames_Value looks a name up in them.
 */
#include "KxPortNames.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSerialPortInfo>
#include <algorithm>

#include "KxPortResolver.h"
#include "Serial.h"

namespace {
const QString kSimulated = QStringLiteral("Simulated instrument");

// Unix98 pseudo-terminal slaves: majors 136 to 143.
bool isPseudoTerminal(const QString& path) {
  struct stat st {};
  // stat follows links; a path that cannot be read counts as no pseudo-terminal.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  const unsigned maj = major(st.st_rdev);
  return S_ISCHR(st.st_mode) && maj >= 136 && maj <= 143;
}

QString readLine(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  // Only the first line, trimmed; an unreadable file gives empty so sysfsName tries the next.
  return QString::fromUtf8(f.readLine(256)).trimmed();
}

QString sysfsName(const QString& base) {
  const QString device =
      KxPortResolver_Folders().SysTtyFolder + QLatin1Char('/') + base + QStringLiteral("/device");
  // A USB interface names itself, or its device does (one level up).
  for (const QString& file : {QStringLiteral("/interface"), QStringLiteral("/../product"),
                              QStringLiteral("/../../product")}) {
    const QString s = readLine(device + file);
    if (!s.isEmpty()) return s;
  }
  // A ttyS device with no names gets a generic name; any other nameless base gives empty.
  if (base.startsWith(QStringLiteral("ttyS")) && QFileInfo::exists(device))
    return QStringLiteral("Communications Port");
  return QString();
}
}  // namespace

QStringList KxPortNames_List(const QList<TKxPortNameRecord>& records) {
  QMap<QString, QString> byPort;  // upper-case port name -> line
  for (const TKxPortNameRecord& r : records) {
    if (!r.PortName.startsWith(QStringLiteral("COM"))) continue;
    bool ok = false;
    // Example: "COM3" with "USB Serial Port (COM3)" gives "COM3=COM 3 - USB Serial Port", the
    // number padded to two places; "COMx" fails toInt and is skipped.
    const int n = r.PortName.mid(3).toInt(&ok);
    if (!ok) continue;
    QString name = r.FriendlyName;
    const qsizetype cut = name.indexOf(QStringLiteral(" ("));
    if (cut >= 0) name.truncate(cut);
    byPort[r.PortName.toUpper()] =
        r.PortName + QLatin1Char('=') + QStringLiteral("COM%1 - %2").arg(n, 2).arg(name);
  }
  QStringList list = byPort.values();
  // Sorted as text, so "COM10=..." comes before "COM3=...".
  std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  return list;
}

QString KxPortNames_Value(const QStringList& list, const QString& name) {
  for (const QString& line : list) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // The name is the text before the first '='; everything after it is returned.
    if (eq >= 0 && QString::compare(line.left(eq), name, Qt::CaseInsensitive) == 0)
      return line.mid(eq + 1);
  }
  return QString();
}

namespace {
QString deviceName(const QString& devicePath, const QList<QSerialPortInfo>& infos) {
  QString real = QFileInfo(devicePath).canonicalFilePath();
  // canonicalFilePath is empty for a path that does not exist; the path is then used as given.
  if (real.isEmpty()) real = devicePath;
  if (isPseudoTerminal(real)) return kSimulated;
  for (const QSerialPortInfo& info : infos) {
    // The port info is matched on its location against the resolved path; description first, then
    // manufacturer, skipping blank ones.
    if (info.systemLocation() != real) continue;
    if (!info.description().trimmed().isEmpty()) return info.description().trimmed();
    if (!info.manufacturer().trimmed().isEmpty()) return info.manufacturer().trimmed();
  }
  const QString base = QFileInfo(real).fileName();
  const QString s = sysfsName(base);
  // Last fallback: the device file's own name, such as ttyUSB0.
  return s.isEmpty() ? base : s;
}
}  // namespace

QString KxPortNames_DeviceName(const QString& devicePath) {
  return deviceName(devicePath, QSerialPortInfo::availablePorts());
}

QList<TKxPortNameRecord> KxPortNames_Records() {
  QList<TKxPortNameRecord> records;
  // No port manager or no ports gives an empty list; ports without a device path are skipped.
  if (!COMManager) return records;
  const TCOMPortList& ports = COMManager->Ports();
  if (ports.Count() == 0) return records;
  // Read once per call and shared by every port's lookup.
  const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
  for (int i = 0; i < ports.Count(); ++i) {
    const int port = ports.Objects(i)->Port;
    const QString path = KxPortResolver_DevicePathOf(port);
    if (path.isEmpty()) continue;
    const QString portName = QStringLiteral("COM") + QString::number(port);
    records.append(
        {portName, deviceName(path, infos) + QStringLiteral(" (") + portName + QLatin1Char(')')});
  }
  return records;
}
