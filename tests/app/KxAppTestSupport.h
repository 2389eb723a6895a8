/*
 * Test helpers that give the About and Contact windows the same machine and network facts on every
 * run, and save widget grabs as PNG files for review.
 */
#pragma once
// Fixed system facts for the About and Contact windows, and the screenshot folder.
#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QString>
#include <QWidget>

#include "KxSys_Folders.h"
#include "KxSys_Info.h"

// Each call builds a new fact set from constants, so what the windows show never depends on the
// machine running the tests.
inline TKxSysInfoFacts KxTest_Facts() {
  TKxSysInfoFacts f;
  f.ProductName = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
  f.Product = TPJOSProduct::osUnknown;
  f.ProductId = QStringLiteral("debian");
  f.Edition = QStringLiteral("12 (bookworm)");
  f.MajorVersion = 6;
  f.MinorVersion = 1;
  f.BuildNumber = 76;
  f.Platform = TPJOSPlatform::ospWinNT;
  f.PlatformName = QStringLiteral("Linux");
  f.IsServer = true;
  f.ComputerName = QStringLiteral("bench-pc");
  f.UserName = QStringLiteral("anna");
  f.ProcessorCount = 8;
  f.ProcessorArchitecture = TPJProcessorArchitecture::paX64;
  f.Is64Bit = true;
  f.BootMode = TPJBootMode::bmNormal;
  f.IsNetworkPresent = true;
  return f;
}

// Network answers without the resolver: a host that resolves to 192.168.1.20.
class KxTest_NetworkFacts : public IKxNetworkFacts {
 public:
  bool Present = true;
  // Picks which of two fixed addresses ResolveIPv4 reports, so a test can change the shown address
  // without any real lookup.
  bool Connected = true;
  bool NetworkPresent() override { return Present; }
  bool HostName(QString& name, int&) override {
    name = QStringLiteral("bench-pc");
    return true;
  }
  // The host asked for is ignored; exactly one address comes back, and the call never fails.
  bool ResolveIPv4(const QString&, QList<quint32>& addresses, int&) override {
    addresses = {Connected ? 0xC0A80114u : 0x7F000101u};
    return true;
  }
};

inline void KxTest_Screenshot(QWidget* w, const QString& name) {
  const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
  // mkpath also creates missing parent folders and succeeds when the folder already exists.
  QDir().mkpath(dir);
  // The ".png" suffix makes QPixmap::save choose the PNG format.
  w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
