#pragma once
// Friendly names of the serial ports, as the connection panel lists them: "COM 3 - USB Serial
// Port". The system's records pair a port name with the device's friendly name, which carries
// the port in brackets ("USB Serial Port (COM3)"); the list keeps one line per port,
// "COM3=COM 3 - USB Serial Port", sorted as text.
#include <QList>
#include <QString>
#include <QStringList>

struct TKxPortNameRecord {
  QString PortName;      // "COM3"; anything else is skipped
  QString FriendlyName;  // cut at its first " (" for the list
};

// The name=value list of the records: records whose port name does not begin with "COM" or
// whose rest is not a number are skipped; a later record of a port name replaces an earlier one.
QStringList KxPortNames_List(const QList<TKxPortNameRecord>& records);
// The value of name in a name=value list (names compared without regard to case); empty when
// the list has no such line.
QString KxPortNames_Value(const QStringList& list, const QString& name);

// The device's friendly name: a pseudo-terminal is a simulated instrument; otherwise the udev
// model, then the vendor; otherwise what sysfs tells (the USB interface or product, an on-board
// UART); at last the device's own name. Never empty for an existing path.
QString KxPortNames_DeviceName(const QString& devicePath);
// One record per port the port manager lists, named after its device.
QList<TKxPortNameRecord> KxPortNames_Records();
