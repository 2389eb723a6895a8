#pragma once
// A port map in a temporary folder, the port manager made for it, and links to /dev/null as
// ports that "exist" (a character device that the tree's sysfs calls a serial device) for tests
// with fake devices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "KxPortResolver.h"
#include "Serial.h"

class SerialTree : public ::testing::Test {
 protected:
  // Ports that exist before the manager is made.
  virtual QList<int> InitialPorts() const { return {1, 3, 12}; }

  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    const TKxPortFolders f = KxPortResolver_TreeUnder(tmp.path());
    QDir().mkpath(f.SysTtyFolder + QStringLiteral("/null/device"));  // /dev/null: a serial device
    KxPortResolver_SetFolders(f);
    for (int p : InitialPorts()) AddPort(p);
    Serial_Initialization();
    ASSERT_NE(COMManager, nullptr);
  }
  void TearDown() override {
    Serial_Finalization();
    KxPortResolver_Reset();
  }
  static void AddPort(int p) { ASSERT_TRUE(KxPortResolver_Link(p, QStringLiteral("/dev/null"))); }
  static void RemovePort(int p) { ASSERT_TRUE(KxPortResolver_Unlink(p)); }
  static void Notify(uintptr_t code) {
    TKxDevBroadcastHdr hdr;
    hdr.dbch_devicetype = KxWin::DBT_DEVTYP_PORT;
    COMManager->HandleDeviceChange(KxWin::WM_DEVICECHANGE, code,
                                   code == KxWin::DBT_DEVNODES_CHANGED ? nullptr : &hdr);
  }

  QTemporaryDir tmp;
};
