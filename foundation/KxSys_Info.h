#pragma once
// Operating-system and computer facts for the About and Contact windows, in the shape of the
// operating-system information library they were written against (TPJOSInfo, TPJComputerInfo).
// The facts come from a provider: uname, /etc/os-release, sysconf, getpwuid and the environment
// by default; tests install a fake. Where a value has no Linux meaning the Linux fact is given:
// the version numbers are the kernel's, the product is osUnknown and the platform ospWinNT.
#include <QString>
#include <functional>

enum class TPJOSPlatform { ospWinNT, ospWin9x, ospWin32s };
enum class TPJOSProduct {
  osUnknownWinNT,
  osWinNT,
  osWin2K,
  osWinXP,
  osUnknownWin9x,
  osWin95,
  osWin98,
  osWinMe,
  osUnknownWin32s,
  osWinSvr2003,
  osUnknown,
  osWinVista,
  osWinSvr2003R2,
  osWinSvr2008,
  osWinLater,
  osWin7,
  osWinSvr2008R2
};
enum class TPJProcessorArchitecture { paUnknown, paX64, paIA64, paX86 };
enum class TPJBootMode { bmUnknown, bmNormal, bmSafeMode, bmSafeModeNetwork };

// The identifiers of the values, as the About and Contact windows show them.
QString KxSys_Name(TPJOSPlatform v);
QString KxSys_Name(TPJOSProduct v);
QString KxSys_Name(TPJProcessorArchitecture v);
QString KxSys_Name(TPJBootMode v);
QString KxSys_Name(bool v);  // "False", "True"

struct TKxSysInfoFacts {
  // Operating system.
  QString ProductName;  // os-release PRETTY_NAME, else "Linux"
  TPJOSProduct Product = TPJOSProduct::osUnknown;
  QString Edition;                                          // os-release VERSION
  int MajorVersion = 0, MinorVersion = 0, BuildNumber = 0;  // the kernel release
  TPJOSPlatform Platform = TPJOSPlatform::ospWinNT;
  bool IsMediaCenter = false, IsTablet = false, IsServer = false;
  bool IsWow64 = false;          // a 32-bit program on a 64-bit kernel
  bool IsRemoteSession = false;  // started over SSH
  QString ServicePack;           // none on Linux
  int ServicePackMajor = 0;
  // Computer.
  QString ComputerName, UserName;
  int ProcessorCount = 0;
  TPJProcessorArchitecture ProcessorArchitecture = TPJProcessorArchitecture::paUnknown;
  bool Is64Bit = false;
  TPJBootMode BootMode = TPJBootMode::bmNormal;
  bool IsNetworkPresent = false;
  // The proxy of the environment (https_proxy, http_proxy, all_proxy, each also upper case, in
  // this order) and its bypass list (no_proxy); empty when none is set.
  QString ProxyHost, ProxyBypass;
};

using TKxSysInfoProvider = std::function<TKxSysInfoFacts()>;
// Replaces the provider; an empty function restores the system's.
void KxSys_SetSysInfoProvider(TKxSysInfoProvider provider);
// The facts of this moment.
TKxSysInfoFacts KxSys_SysInfoFacts();
// The system's facts, whatever provider is installed.
TKxSysInfoFacts KxSys_SystemSysInfoFacts();

// Operating-system facts, read once when created.
class TPJOSInfo {
 public:
  TPJOSInfo() : F(KxSys_SysInfoFacts()) {}
  QString ProductName() const { return F.ProductName; }
  TPJOSProduct Product() const { return F.Product; }
  QString Edition() const { return F.Edition; }
  int MajorVersion() const { return F.MajorVersion; }
  int MinorVersion() const { return F.MinorVersion; }
  int BuildNumber() const { return F.BuildNumber; }
  TPJOSPlatform Platform() const { return F.Platform; }
  bool IsMediaCenter() const { return F.IsMediaCenter; }
  bool IsTablet() const { return F.IsTablet; }
  bool IsServer() const { return F.IsServer; }
  bool IsWow64() const { return F.IsWow64; }
  bool IsRemoteSession() const { return F.IsRemoteSession; }
  QString ServicePack() const { return F.ServicePack; }
  int ServicePackMajor() const { return F.ServicePackMajor; }

 private:
  TKxSysInfoFacts F;
};

// Computer facts, read once when created.
class TPJComputerInfo {
 public:
  TPJComputerInfo() : F(KxSys_SysInfoFacts()) {}
  QString ComputerName() const { return F.ComputerName; }
  QString UserName() const { return F.UserName; }
  int ProcessorCount() const { return F.ProcessorCount; }
  TPJProcessorArchitecture ProcessorArchitecture() const { return F.ProcessorArchitecture; }
  bool Is64Bit() const { return F.Is64Bit; }
  TPJBootMode BootMode() const { return F.BootMode; }
  bool IsNetworkPresent() const { return F.IsNetworkPresent; }

 private:
  TKxSysInfoFacts F;
};
