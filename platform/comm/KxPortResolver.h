#pragma once
// Port numbers ("COMn") for Linux serial devices.
//  - The port-map folder (per user) holds symlinks "comN" -> device; it is consulted first.
//  - An on-board UART /dev/ttyS<k> with a real UART behind it (sysfs "type" not 0) is COM<k+1>.
//  - USB and ACM adapters get persistent numbers from 17 up: discovery adds a "comN" link to
//    their /dev/serial/by-id name (or to the device itself when udev gave it no such name).
// A port is probed from the file system only; opening a tty raises DTR and RTS.
#include <QString>
#include <QStringList>

struct TKxPortFolders {
  QString MapFolder;  // the port-map folder
  QString DevFolder = QStringLiteral("/dev");
  QString ByIdFolder = QStringLiteral("/dev/serial/by-id");
  QString SysTtyFolder = QStringLiteral("/sys/class/tty");
};

// The default port-map folder: <user config>/KxSerial/ports.
QString KxPortResolver_DefaultMapFolder();
// The folders in use (tests point them at a temporary tree).
TKxPortFolders KxPortResolver_Folders();
void KxPortResolver_SetFolders(const TKxPortFolders& folders);
// A port tree of its own under ARoot, laid out as the system's (map, dev, dev/serial/by-id, sys),
// its map and dev folders made: for tests and benchmarks that touch no device of the machine.
TKxPortFolders KxPortResolver_TreeUnder(const QString& ARoot);
// Back to the defaults.
void KxPortResolver_Reset();

// The port number of a name: "COM3", "com3", "\\.\COM12" -> 3, 12; 0 for anything else.
int KxPortResolver_PortOfName(const QString& name);
// The device path of a port number, empty when the port does not exist (a dangling link or a
// missing device counts as absent). Device paths that are given directly are returned as they
// are when they exist.
QString KxPortResolver_DevicePath(const QString& name);
QString KxPortResolver_DevicePathOf(int port);
// Adds map links for USB/ACM adapters that have none yet, numbers from 17 up. Returns the ports
// it added.
QList<int> KxPortResolver_Discover();
// The first number from `from` to 99 that is neither mapped nor an on-board UART; 0 if none.
int KxPortResolver_FirstFreePort(int from = 1);
// Links port -> device in the map folder (replacing a link of that number). False on failure.
bool KxPortResolver_Link(int port, const QString& device);
bool KxPortResolver_Unlink(int port);
// The folders whose changes can add or remove ports (for the device-change watcher).
QStringList KxPortResolver_WatchFolders();
