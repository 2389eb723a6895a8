#pragma once
// Port names as the link's connection and port-change code writes and reads them.
#include <QString>

namespace KxCommander {
inline QString PortText(int port) { return QStringLiteral("COM") + QString::number(port); }

// "COM<n>" -> n; 0 when the rest is not a number.
inline int PortOfEntry(const QString& entry) {
  bool ok = false;
  const int n = entry.mid(3).toInt(&ok);
  return ok ? n : 0;
}
}  // namespace KxCommander
