// Port numbers from the port map, on-board UARTs and USB adapters; the device-change watcher.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "KxComm.h"
#include "KxDeviceWatcher.h"
#include "KxPortResolver.h"
#include "KxTestSupport.h"

using namespace KxWin;

namespace {

// A small /dev and /sys tree; "devices" are links to /dev/null or /dev/zero (character devices).
class PortTree : public ::testing::Test {
 protected:
  // KxPortResolver_TreeUnder places the resolver's folders under the temporary directory, and
  // SetFolders points the resolver at them until TearDown resets it.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    f = KxPortResolver_TreeUnder(tmp.path());
    QDir().mkpath(f.SysTtyFolder);
    // The tree's sysfs calls /dev/null and /dev/zero serial devices.
    QDir().mkpath(f.SysTtyFolder + QStringLiteral("/null/device"));
    QDir().mkpath(f.SysTtyFolder + QStringLiteral("/zero/device"));
    KxPortResolver_SetFolders(f);
  }
  void TearDown() override { KxPortResolver_Reset(); }
  // Builds on-board UART k as the tree shows it: a type file holding the number, and ttySk in the
  // dev folder linked to /dev/null, which the tree counts as a serial device.
  void uart(int k, int type) {
    const QString dir = f.SysTtyFolder + QStringLiteral("/ttyS%1").arg(k);
    ASSERT_TRUE(KxTest_WriteFile(dir + QStringLiteral("/type"), QByteArray::number(type) + "\n"));
    link(QStringLiteral("/dev/null"), f.DevFolder + QStringLiteral("/ttyS%1").arg(k));
  }
  // Creates the link's folder first; the target need not exist, which is how dangling links are
  // made.
  static void link(const QString& target, const QString& at) {
    QDir().mkpath(QFileInfo(at).absolutePath());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()),
              0);
  }
  QTemporaryDir tmp;
  TKxPortFolders f;
};

}  // namespace

// COM3, com7 and \\.\COM12 give their number; COM0, COM100, a bare COM, LPT1 and a device path
// give 0.
TEST(PortResolver, PortNumbersOfNames) {
  struct Case {
    const char* name;
    int port;
  } cases[] = {{"COM3", 3}, {"com7", 7},   {"COM12", 12}, {"\\\\.\\COM12", 12}, {"\\\\.\\COM5", 5},
               {"COM0", 0}, {"COM100", 0}, {"LPT1", 0},   {"COM", 0},           {"/dev/ttyS0", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(KxPortResolver_PortOfName(QLatin1String(c.name)), c.port) << c.name;
}

TEST_F(PortTree, UartsMapLinksAndDanglingLinks) {
  uart(0, 4);  // a 16550A: COM1
  uart(1, 0);  // an empty slot: no port
  link(QStringLiteral("/dev/zero"), f.MapFolder + QStringLiteral("/com5"));
  link(tmp.path() + QStringLiteral("/gone"), f.MapFolder + QStringLiteral("/com6"));
  // Port n is ttyS(n-1), so port 1 is ttyS0; port 2's UART has type 0 and gives no port.
  EXPECT_EQ(KxPortResolver_DevicePathOf(1), f.DevFolder + QStringLiteral("/ttyS0"));
  EXPECT_TRUE(KxPortResolver_DevicePathOf(2).isEmpty());
  // A mapped port resolves to the map link itself, not to its target.
  EXPECT_EQ(KxPortResolver_DevicePath(QStringLiteral("COM5")),
            f.MapFolder + QStringLiteral("/com5"));
  EXPECT_TRUE(KxPortResolver_DevicePath(QStringLiteral("COM6")).isEmpty()) << "dangling link";
  EXPECT_TRUE(KxComm_GetDefaultCommConfig(QStringLiteral("COM1")));
  EXPECT_TRUE(KxComm_GetDefaultCommConfig(QStringLiteral("\\\\.\\COM5")));
  EXPECT_FALSE(KxComm_GetDefaultCommConfig(QStringLiteral("COM2")));
  EXPECT_FALSE(KxComm_GetDefaultCommConfig(QStringLiteral("COM6")));

  // A map link decides over the UART behind the same number.
  link(tmp.path() + QStringLiteral("/gone"), f.MapFolder + QStringLiteral("/com1"));
  EXPECT_TRUE(KxPortResolver_DevicePathOf(1).isEmpty());

  // Gives the lowest number from the argument up that neither a map link nor a UART holds: 1 is
  // taken, so 2; 5 and 6 are mapped, so 7.
  EXPECT_EQ(KxPortResolver_FirstFreePort(1), 2);
  EXPECT_EQ(KxPortResolver_FirstFreePort(5), 7) << "5 and 6 are mapped, even when dangling";
}

TEST_F(PortTree, UsbAdaptersGetPersistentNumbersFrom17) {
  link(QStringLiteral("/dev/null"), f.ByIdFolder + QStringLiteral("/usb-FTDI_FT232R-if00-port0"));
  link(QStringLiteral("/dev/zero"), f.DevFolder + QStringLiteral("/ttyACM0"));  // no by-id name
  link(QStringLiteral("/dev/zero"), f.MapFolder + QStringLiteral("/com17"));    // taken already
  // ttyACM0 and com17 both lead to /dev/zero, so the ACM device counts as mapped. The FTDI
  // adapter, found by its by-id name, gets the lowest free number from 17, which is 18, linked to
  // the by-id path rather than the device node.
  const QList<int> added = KxPortResolver_Discover();
  ASSERT_EQ(added, (QList<int>{18}))
      << "the ACM device is mapped through com17 already; the FTDI one gets the next number";
  EXPECT_EQ(QFileInfo(f.MapFolder + QStringLiteral("/com18")).symLinkTarget(),
            f.ByIdFolder + QStringLiteral("/usb-FTDI_FT232R-if00-port0"));
  EXPECT_TRUE(KxPortResolver_Discover().isEmpty()) << "a second pass adds nothing";
  EXPECT_EQ(KxPortResolver_DevicePath(QStringLiteral("COM18")),
            f.MapFolder + QStringLiteral("/com18"));
  // Removing the link frees the number, so COM18 no longer resolves.
  EXPECT_TRUE(KxPortResolver_Unlink(18));
  EXPECT_FALSE(KxComm_GetDefaultCommConfig(QStringLiteral("COM18")));
}

TEST_F(PortTree, WatcherReportsArrivalAndRemoval) {
  QList<QPair<uintptr_t, uint32_t>> seen;
  // The callback gets the message, the change kind as wParam, and a header or null; seen keeps the
  // kind and the header's device type, or 0 without a header.
  TKxDeviceWatcher w([&](uint32_t msg, uintptr_t wParam, const void* lParam) {
    EXPECT_EQ(msg, WM_DEVICECHANGE);
    const auto* hdr = static_cast<const TKxDevBroadcastHdr*>(lParam);
    seen.append({wParam, hdr ? hdr->dbch_devicetype : 0u});
  });
  ASSERT_TRUE(w.IsActive());
  // A short quiet time, so events arrive well within the waits below.
  w.SetDebounceMs(50);
  ASSERT_TRUE(KxPortResolver_Link(4, QStringLiteral("/dev/null")));
  ASSERT_TRUE(KxTest_WaitFor([&] { return !seen.isEmpty(); }, 3000));
  EXPECT_EQ(seen.first(), qMakePair(DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT));
  seen.clear();
  ASSERT_TRUE(KxPortResolver_Unlink(4));
  ASSERT_TRUE(KxTest_WaitFor([&] { return !seen.isEmpty(); }, 3000));
  EXPECT_EQ(seen.first(), qMakePair(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT));
  seen.clear();
  // A link and an unlink within one quiet time: one "nodes changed" without a header.
  ASSERT_TRUE(KxPortResolver_Link(8, QStringLiteral("/dev/null")));
  ASSERT_TRUE(KxPortResolver_Unlink(8));
  ASSERT_TRUE(KxTest_WaitFor([&] { return !seen.isEmpty(); }, 3000));
  // Lets any later events arrive, so the count of exactly one is meaningful.
  KxTest_Process(150);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen.first(), qMakePair(DBT_DEVNODES_CHANGED, 0u));
}

// Here the machine's real sysfs decides which devices are serial, so neither null device
// qualifies. The pty slave reached through this process's open descriptor counts; its bare
// /dev/pts path does not.
TEST(PortResolverReal, OnlySerialDevicesAndHeldTerminalsArePorts) {
  // The real sysfs decides what a serial device is; the map is a temporary folder.
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  TKxPortFolders f;
  f.MapFolder = tmp.path() + QStringLiteral("/map");
  f.DevFolder = tmp.path() + QStringLiteral("/dev");
  f.ByIdFolder = tmp.path() + QStringLiteral("/by-id");
  KxPortResolver_SetFolders(f);
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  const QString pts = QFile::decodeName(name);
  // held names the slave through this process's descriptor table, so it can reach the terminal
  // only while that descriptor is open.
  const QString held = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(slave);
  ASSERT_TRUE(KxPortResolver_Link(1, QStringLiteral("/dev/null")));
  ASSERT_TRUE(KxPortResolver_Link(2, QStringLiteral("/dev/zero")));
  ASSERT_TRUE(KxPortResolver_Link(3, pts));  // outlives whoever made it
  ASSERT_TRUE(KxPortResolver_Link(4, held));
  EXPECT_EQ(KxPortResolver_DevicePathOf(1), QString()) << "/dev/null is no serial port";
  EXPECT_EQ(KxPortResolver_DevicePathOf(2), QString()) << "/dev/zero is no serial port";
  EXPECT_EQ(KxPortResolver_DevicePathOf(3), QString()) << "a bare /dev/pts link";
  EXPECT_EQ(KxPortResolver_DevicePathOf(4), f.MapFolder + QStringLiteral("/com4"));
  EXPECT_FALSE(KxComm_GetDefaultCommConfig(QStringLiteral("COM3")));
  EXPECT_TRUE(KxComm_GetDefaultCommConfig(QStringLiteral("COM4")));
  // /dev/pts is among the watched folders, so terminals coming and going are noticed.
  EXPECT_TRUE(KxPortResolver_WatchFolders().contains(QStringLiteral("/dev/pts")));
  // The maker lets go of its terminal (as a killed simulator does): the port is gone, and
  // opening it can never reach a terminal that reuses the number.
  ::close(master);
  EXPECT_EQ(KxPortResolver_DevicePathOf(4), QString()) << "far end closed";
  ::close(slave);
  EXPECT_EQ(KxPortResolver_DevicePathOf(4), QString()) << "descriptor closed";
  int m2 = -1, s2 = -1;
  ASSERT_EQ(::openpty(&m2, &s2, nullptr, nullptr, nullptr), 0);
  // A new pty may reuse the old number; COM3 still links to that pts path and must not open it.
  EXPECT_EQ(KxComm_CreateFile(QStringLiteral("COM3")), nullptr);
  ::close(m2);
  ::close(s2);
  // There is no fixture here, so the folders are reset by hand.
  KxPortResolver_Reset();
}
