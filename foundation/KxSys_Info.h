#pragma once
// Operating-system and computer facts for the About and Contact windows, with the enumerations of
// the operating-system information library they were written against.
// The facts come from a provider: uname, /etc/os-release, sysconf, getpwuid and the environment
// by default; tests install a fake. Where a value has no Linux meaning the Linux fact is given:
// the version numbers are the kernel's, and the texts shown for the product and the platform are
// the distribution's ID and the kernel's name (the enumerations keep osUnknown and ospWinNT).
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
  QString ProductId;  // shown for Product: os-release ID ("debian"), else "linux"
  QString Edition;    // os-release VERSION
  int MajorVersion = 0, MinorVersion = 0, BuildNumber = 0;  // the kernel release
  TPJOSPlatform Platform = TPJOSPlatform::ospWinNT;
  QString PlatformName;  // shown for Platform: the kernel's name ("Linux")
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
