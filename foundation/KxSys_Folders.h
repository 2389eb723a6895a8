#pragma once
// Well-known folders, the application's folders below them, the executable's name, the network
// questions of the About window, and opening a file with its associated program. Part of the
// KxSys_Helper module (the system log is in KxSys_Helper.h).
//
// Folder paths end in "/". System folders come from a provider (XDG through QStandardPaths by
// default): user application data = GenericConfigLocation, common application data =
// GenericDataLocation, public documents = DocumentsLocation, the system folder = "/etc".
#include <QList>
#include <QMetaEnum>
#include <QString>
#include <QStringList>
#include <functional>

// The system folders by their CSIDL numbers.
constexpr int CSIDL_APPDATA = 26;
constexpr int CSIDL_COMMON_APPDATA = 35;
constexpr int CSIDL_WINDOWS = 36;
constexpr int CSIDL_COMMON_DOCUMENTS = 46;

// Known-folder identifiers, kept with the folders they name.
constexpr const char* FOLDERID_PublicDocuments = "{ED4824AF-DCE4-45A8-81E2-FC7965083634}";
constexpr const char* FOLDERID_ProgramData = "{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}";
constexpr const char* FOLDERID_RoamingAppData = "{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}";
constexpr const char* FOLDERID_Windows = "{F38BF404-1D43-42F2-9305-67DE0B28FC23}";

// The path of a system folder by CSIDL, empty when unknown. Tests install their own.
using TKxFolderProvider = std::function<QString(int csidl)>;
// Replaces the provider; an empty function restores the XDG one.
void KxSys_SetFolderProvider(TKxFolderProvider provider);

// The provider's path for the folder, as it gives it (empty when it has none).
QString KxSys_ShellFolderPath(int csidl);
// The provider's path with a trailing "/", cross-checked against its canonical path: the first
// disagreement of the run is recorded in KxSys_FolderMismatch as "<canonical> <> <path>\r\n".
// The provider's path is returned in every case.
QString KxSys_SpecialFolder(const QString& knownFolderId, int csidl);
QString KxSys_Folder_CommonDocs();
QString KxSys_Folder_CommonAppData();
QString KxSys_Folder_UserAppData();
QString KxSys_Folder_Windows();

// Sets KxTranslateString_SubPath (group, "Orvex" when empty) and KxTranslateString_AppPath
// (sub-path, "Default" when empty) and creates <common data>/group/sub-path/ and
// <user data>/group/sub-path/.
void KxSys_AppFolders_Set(const QString& group, const QString& subPath);
// "PGM", "PGMDIR", "EXE", "EXEDIR" or "": the executable's folder. "COMMONDOCS", "USERAPPDATA",
// "COMMONAPPDATA" (and any other name, as "COMMONAPPDATA"): that system folder + group + "/" +
// sub-path + "/". Names are compared without regard to case. With create, a missing folder is
// created with its parents.
QString KxSys_AppFolder_Get(const QString& name, bool create);

// The executable's folder with a trailing "/", and its file name; empty when unknown.
QString KxSys_ExePath();
QString KxSys_ExeFileName();

// The folder of the files an installed program ships (skin, help, diagram libraries): for an
// executable in <prefix>/bin/ it is <prefix>/share/zpxreader/, with a trailing "/"; empty when
// the executable's folder is unknown.
QString KxSys_InstalledDataPath();
// A file or folder the program ships, by its name: beside the executable when it is there (a
// build, or a copy kept together), else in KxSys_InstalledDataPath() when it is there; when it
// is in neither, the name beside the executable, so a message names the first place looked at.
QString KxSys_ShippedFile(const QString& name);

// A file name's extension: from its last "." after the last "/"; empty when it has none.
QString KxSys_ExtractFileExt(const QString& fileName);
// The file name with its extension replaced by ext (appended when it has none).
QString KxSys_ChangeFileExt(const QString& fileName, const QString& ext);

// The name of an enumeration value; a value without a name gives its number.
QString KxSys_EnumName(const QMetaEnum& typeInfo, int value);
template <class E>
QString KxSys_EnumName(E value) {
  return KxSys_EnumName(QMetaEnum::fromType<E>(), static_cast<int>(value));
}

// System facts behind the network questions. Tests install a fake.
class IKxNetworkFacts {
 public:
  virtual ~IKxNetworkFacts() = default;
  // A network interface other than the loopback one is installed.
  virtual bool NetworkPresent() = 0;
  // False with an error code when the host name cannot be read.
  virtual bool HostName(QString& name, int& errorCode) = 0;
  // The IPv4 addresses of a host name in the resolver's order (host byte order), or false with
  // the resolver's error code.
  virtual bool ResolveIPv4(const QString& name, QList<quint32>& addresses, int& errorCode) = 0;
};
// Installs facts (not owned); nullptr restores the system's. Returns the previous ones.
IKxNetworkFacts* KxSys_SetNetworkFacts(IKxNetworkFacts* facts);

bool KxSys_IsNetworkPresent();
// True when the host name resolves to a first IPv4 address outside 127.0.0.0/8. A name that
// cannot be resolved shows "WinSock Error <code>" and gives false.
bool KxSys_IsNetworkConnected();
// The last IPv4 address of the host name in dotted form, empty when it cannot be resolved.
QString KxSys_LocalIP();
// The gateway of the last default route in the routing table (/proc/net/route), empty without.
QString KxSys_DefaultGateway();
// Replaces the routing table's path; an empty text restores /proc/net/route.
void KxSys_SetRouteFile(const QString& path);
QString KxSys_DottedIPv4(quint32 address);

// Starts a program detached; true when it started. Tests install their own.
using TKxLauncher =
    std::function<bool(const QString& program, const QStringList& args, const QString& workDir)>;
// Replaces the launcher; an empty function restores QProcess::startDetached.
void KxSys_SetLauncher(TKxLauncher launcher);
bool KxSys_StartDetached(const QString& program, const QStringList& args, const QString& workDir);

// Why a file could not be opened, or empty when it was.
using TKxOpenOutcome = std::function<void(const QString& why)>;

// Opens the file with its associated program ("xdg-open", the file's folder as working folder;
// parameters, when given, follow the file name) and returns whether that started. It does not
// wait for the program: the display keeps running while a viewer is open. An empty or missing
// file gives false and starts nothing. The show command has no meaning here.
//
// With an outcome, the opener is watched for a few seconds without blocking, since it ends at
// once with an error when it finds no program for the file (no desktop, nothing installed for
// the kind of file). outcome(why) then runs on the calling thread, never within this call, and
// not once context is gone: empty when the opener started and had not failed within that time,
// else why the file could not be opened. Without an outcome the opener is started detached.
bool KxSys_ShellExecuteAndWait(const QString& fileName, const QString& parameters,
                               quint16 showCommand, QObject* context = nullptr,
                               TKxOpenOutcome outcome = {});
// Opens the address (a web page, an e-mail address) with the desktop's program for it, as
// KxSys_ShellExecuteAndWait opens a file, outcome included. An empty address starts nothing.
bool KxSys_OpenUrl(const QString& url, QObject* context = nullptr, TKxOpenOutcome outcome = {});
// How long an opener's failure is waited for.
constexpr int KxSys_OpenerWatchMs = 5000;
