// Application folders, the executable's name, the network questions and opening files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "KxScriptedDialogs.h"
#include "KxSettingsFixture.h"
#include "KxTestSupport.h"

using Folders = KxSettingsFixture;

// Names are matched without case. The empty name and PGM, PGMDIR, EXE and EXEDIR all give the
// executable's folder with a trailing '/'.
TEST_F(Folders, AppFolderNames) {
  const QString exeDir = root + "/opt/zpx/";
  const QString levels = "Vantaro/ZpxReader/";
  const struct {
    const char* name;
    QString path;
  } cases[] = {
      {"PGM", exeDir},
      {"pgmdir", exeDir},
      {"Exe", exeDir},
      {"EXEDIR", exeDir},
      {"", exeDir},
      {"COMMONDOCS", root + "/Documents/" + levels},
      {"userappdata", root + "/config/" + levels},
      {"COMMONAPPDATA", root + "/data/" + levels},
      {"USERAPPDTA", root + "/data/" + levels},  // misspelt: common data
  };
  // With false nothing is created, which is why the Documents base is still missing afterwards.
  for (const auto& c : cases) EXPECT_EQ(KxSys_AppFolder_Get(c.name, false), c.path) << c.name;
  EXPECT_FALSE(QFileInfo::exists(root + "/Documents"));
  // With true the folder is created, both levels included, and the same path is returned.
  EXPECT_EQ(KxSys_AppFolder_Get("COMMONDOCS", true), root + "/Documents/" + levels);
  EXPECT_TRUE(QFileInfo(root + "/Documents/" + levels).isDir());
}

TEST_F(Folders, AppFoldersSetCreatesBothLevelsWithDefaults) {
  // Setting the two levels creates them under the data base and the config base, but not under
  // Documents.
  KxSys_AppFolders_Set("Vantaro", "ZpxReader");
  EXPECT_TRUE(QFileInfo(root + "/data/Vantaro/ZpxReader").isDir());
  EXPECT_TRUE(QFileInfo(root + "/config/Vantaro/ZpxReader").isDir());
  EXPECT_FALSE(QFileInfo::exists(root + "/Documents"));

  // Empty names fall back to the defaults checked below, and those folders are created as well.
  KxSys_AppFolders_Set("", "");
  EXPECT_EQ(KxTranslateString_SubPath, "Orvex");
  EXPECT_EQ(KxTranslateString_AppPath, "Default");
  EXPECT_TRUE(QFileInfo(root + "/data/Orvex/Default").isDir());
  EXPECT_TRUE(QFileInfo(root + "/config/Orvex/Default").isDir());
  EXPECT_EQ(KxSys_AppFolder_Get("USERAPPDATA", false), root + "/config/Orvex/Default/");
}

TEST_F(Folders, DefaultProviderIsXdg) {
  // nullptr restores the default provider, which maps the folder numbers to places under the home
  // folder and /etc; an unknown number gives "".
  KxSys_SetFolderProvider(nullptr);
  const QString home = KxTest_Home();
  EXPECT_EQ(KxSys_ShellFolderPath(CSIDL_APPDATA), home + "/.config");
  EXPECT_EQ(KxSys_ShellFolderPath(CSIDL_COMMON_APPDATA), home + "/.local/share");
  EXPECT_TRUE(KxSys_ShellFolderPath(CSIDL_COMMON_DOCUMENTS).startsWith(home + "/"));
  EXPECT_EQ(KxSys_ShellFolderPath(CSIDL_WINDOWS), "/etc");
  EXPECT_EQ(KxSys_ShellFolderPath(5), "");
}

TEST_F(Folders, UnknownSystemFolderLeavesTheLevelsAlone) {
  // With a provider that knows no folder, the user folder is "" and the application folder is just
  // the relative levels with no base.
  KxSys_SetFolderProvider([](int) { return QString(); });
  EXPECT_EQ(KxSys_Folder_UserAppData(), "");
  EXPECT_EQ(KxSys_AppFolder_Get("USERAPPDATA", false), "Vantaro/ZpxReader/");
}

TEST_F(Folders, OnlyTheFirstDisagreementIsRecorded) {
  // config is a link to real/config and docs-link is a link to data, so two of the three provider
  // paths differ from their resolved paths, while data is a real folder.
  ASSERT_TRUE(QDir().mkpath(root + "/real/config"));
  ASSERT_TRUE(QDir().mkpath(root + "/data"));
  ASSERT_TRUE(QFile::link(root + "/real/config", root + "/config"));
  ASSERT_TRUE(QFile::link(root + "/data", root + "/docs-link"));
  KxSys_SetFolderProvider([this](int csidl) -> QString {
    switch (csidl) {
      case CSIDL_APPDATA:
        return root + "/config";
      case CSIDL_COMMON_APPDATA:
        return root + "/data/";
      case CSIDL_COMMON_DOCUMENTS:
        return root + "/docs-link";
      default:
        return QString();
    }
  });
  // The data path is no link, so asking for it records nothing, and its trailing '/' is not
  // doubled.
  EXPECT_EQ(KxSys_Folder_CommonAppData(), root + "/data/");
  EXPECT_FALSE(KxSys_FolderMismatch_Recorded);
  EXPECT_EQ(KxSys_FolderMismatch, "");
  // The path handed back is always the provider's.
  EXPECT_EQ(KxSys_Folder_UserAppData(), root + "/config/");
  EXPECT_EQ(KxSys_Folder_CommonDocs(), root + "/docs-link/");
  // The record gives the resolved path, then the provider's path, each ending in '/', and finishes
  // with CRLF; the docs-link mismatch found afterwards is not added.
  EXPECT_EQ(KxSys_FolderMismatch, root + "/real/config/ <> " + root + "/config/\r\n");
  EXPECT_TRUE(KxSys_FolderMismatch_Recorded);
  EXPECT_TRUE(KxSys_FolderMismatch_UseCSIDL);
  // Finalization clears the text and initialization clears the flag, so after both nothing is
  // recorded.
  KxSys_Helper_Finalization();
  EXPECT_EQ(KxSys_FolderMismatch, "");
  KxSys_Helper_Initialization();
  EXPECT_FALSE(KxSys_FolderMismatch_Recorded);
}

TEST_F(Folders, AFolderThatDoesNotExistYetAgrees) {
  // A path that does not exist yet cannot be resolved, counts as agreeing, and is handed back with
  // a trailing '/'.
  KxSys_SetFolderProvider([this](int csidl) -> QString {
    return csidl == CSIDL_COMMON_DOCUMENTS ? root + "/not-yet/Documents" : QString();
  });
  EXPECT_EQ(KxSys_Folder_CommonDocs(), root + "/not-yet/Documents/");
  EXPECT_FALSE(KxSys_FolderMismatch_Recorded);
  EXPECT_EQ(KxSys_FolderMismatch, "");
}

TEST_F(Folders, ExecutableNameAndEnumNames) {
  EXPECT_EQ(KxSys_ExePath(), root + "/opt/zpx/");
  EXPECT_EQ(KxSys_ExeFileName(), "ZpxReader");
  KxApp_SetExeFileName(root + "/bin/zpx.reader.bin");
  // The whole file name is kept, dots included, and PGM follows the new folder.
  EXPECT_EQ(KxSys_ExeFileName(), "zpx.reader.bin");
  EXPECT_EQ(KxSys_AppFolder_Get("PGM", false), root + "/bin/");
  EXPECT_EQ(KxSys_EnumName(Qt::Vertical), "Vertical");
  // A value that has no enum name comes back as its number in text.
  EXPECT_EQ(KxSys_EnumName(QMetaEnum::fromType<Qt::Orientation>(), 99), "99");
}

TEST_F(Folders, ShippedFilesBesideTheExecutableFirstThenInTheInstalledDataFolder) {
  // An installation: <prefix>/bin/ZpxReader and <prefix>/share/zpxreader/.
  KxApp_SetExeFileName(root + "/usr/bin/ZpxReader");
  const QString beside = root + "/usr/bin/";
  // The installed data folder is KX_DATA_FROM_BIN taken relative to the executable's folder,
  // cleaned, with a trailing '/'.
  const QString installed = QDir::cleanPath(beside + KX_DATA_FROM_BIN) + "/";
  EXPECT_EQ(KxSys_InstalledDataPath(), installed);
  const struct {
    const char* What;
    const char* Name;
    bool Beside, Installed;
    bool Folder;
    QString Expected;
  } cases[] = {
      {"in neither: named beside", "ZpxReader.skin", false, false, false, beside},
      {"installed only", "ZpxReader.html", false, true, false, installed},
      {"beside only (a build)", "ZpxReader.skin", true, false, false, beside},
      {"in both: beside wins", "ZpxReader.html", true, true, false, beside},
      {"a folder, installed", "Libraries", false, true, true, installed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Both folders are emptied first, so one case's files cannot affect the next.
    for (const QString& folder : {beside, installed}) QDir(folder).removeRecursively();
    for (const auto& [wanted, folder] : {std::pair{c.Beside, beside}, {c.Installed, installed}}) {
      if (!wanted) continue;
      if (c.Folder)
        ASSERT_TRUE(QDir().mkpath(folder + c.Name));
      else
        ASSERT_TRUE(KxTest_WriteFile(folder + c.Name, "x"));
    }
    // The file is looked for beside the executable first, then in the installed folder. When it is
    // in neither, the path beside the executable is returned, and a folder is found just like a
    // file.
    EXPECT_EQ(KxSys_ShippedFile(c.Name), c.Expected + c.Name);
  }
}

// ---------------------------------------------------------------- network

namespace {
// Answers the network questions from its public fields. HostName fails with code 36 when HostOk is
// false, and ResolveIPv4 records the name it was asked for and fails with Error when that is
// nonzero.
class FakeFacts : public IKxNetworkFacts {
 public:
  bool Present = true;
  bool HostOk = true;
  QString Host = "bench";
  int Error = 0;  // resolver error, 0: resolves
  QList<quint32> Addresses;
  QString Asked;

  bool NetworkPresent() override { return Present; }
  bool HostName(QString& name, int& errorCode) override {
    if (!HostOk) errorCode = 36;
    name = Host;
    return HostOk;
  }
  bool ResolveIPv4(const QString& name, QList<quint32>& addresses, int& errorCode) override {
    Asked = name;
    if (Error) errorCode = Error;
    addresses = Addresses;
    return Error == 0;
  }
};

// Packs four octets into one number with the first octet in the top byte: ip(10, 0, 0, 7) is 10 <<
// 24 | 7.
constexpr quint32 ip(int a, int b, int c, int d) {
  return (quint32(a) << 24) | (quint32(b) << 16) | (quint32(c) << 8) | quint32(d);
}

class Network : public KxSettingsFixture {
 protected:
  void SetUp() override {
    KxSettingsFixture::SetUp();
    // The facts member is installed here and removed in TearDown before the fixture goes away.
    KxSys_SetNetworkFacts(&facts);
  }
  void TearDown() override {
    KxSys_SetNetworkFacts(nullptr);
    // The route file is reset too, so no later test reads this test's file.
    KxSys_SetRouteFile(QString());
    KxSettingsFixture::TearDown();
  }
  FakeFacts facts;
};
}  // namespace

TEST_F(Network, ConnectedMeansAFirstAddressOutsideLoopback) {
  TKxScriptedDialogs dialogs;
  const struct {
    QList<quint32> addrs;
    bool connected;
    QString local;
  } cases[] = {
      {{ip(192, 168, 1, 5), ip(127, 0, 0, 1)}, true, "127.0.0.1"},
      {{ip(127, 0, 1, 1), ip(10, 0, 0, 7)}, false, "10.0.0.7"},  // Debian's host entry
      {{ip(127, 0, 0, 1)}, false, "127.0.0.1"},
      {{ip(128, 0, 0, 1)}, true, "128.0.0.1"},
      {{}, false, ""},
  };
  for (const auto& c : cases) {
    facts.Addresses = c.addrs;
    EXPECT_EQ(KxSys_IsNetworkConnected(), c.connected) << c.local.toStdString();
    EXPECT_EQ(KxSys_LocalIP(), c.local);
  }
  // The resolver is asked for the host name that HostName gave.
  EXPECT_EQ(facts.Asked, "bench");
  // Successful lookups show no dialog.
  EXPECT_TRUE(dialogs.Texts().isEmpty());
  EXPECT_TRUE(KxSys_IsNetworkPresent());
  facts.Present = false;
  // Presence is passed through from the facts unchanged.
  EXPECT_FALSE(KxSys_IsNetworkPresent());
}

TEST_F(Network, UnresolvableNameShowsTheResolverError) {
  TKxScriptedDialogs dialogs;
  facts.Error = -2;
  // The scripted answer closes the error message that the failed lookup shows, whose text carries
  // the resolver's code.
  dialogs.Answer(mrOk, "WinSock Error -2");
  EXPECT_FALSE(KxSys_IsNetworkConnected());
  // The local address stays silent.
  EXPECT_EQ(KxSys_LocalIP(), "");
  facts.Error = 0;
  facts.HostOk = false;
  // A failed host-name query shows its own code, 36, in the same kind of message.
  dialogs.Answer(mrOk, "WinSock Error 36");
  EXPECT_FALSE(KxSys_IsNetworkConnected());
  // Two messages, one for each failed connection check, show that KxSys_LocalIP added none.
  ASSERT_EQ(dialogs.Messages().size(), 2);
  EXPECT_EQ(dialogs.Messages().at(0).Text, "WinSock Error -2");
  EXPECT_EQ(dialogs.Messages().at(0).Type, TMsgDlgType::mtError);
  EXPECT_EQ(dialogs.Messages().at(0).Buttons, TMsgDlgButtons(mbOK));
}

TEST_F(Network, DefaultGatewayOfTheLastDefaultRoute) {
  TKxScriptedDialogs dialogs;
  const QString routes = root + "/route";
  // KxSys_DefaultGateway reads the table from this path; with no file yet it gives "".
  KxSys_SetRouteFile(routes);
  EXPECT_EQ(KxSys_DefaultGateway(), "");  // no table
  // Addresses as the kernel prints them on a little-endian machine.
  ASSERT_TRUE(KxTest_WriteFile(
      routes,
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
      "eth1\t00000000\t0102A8C0\t0003\t0\t0\t200\t00000000\t0\t0\t0\n"
      "ppp0\t00000000\t00000000\t0001\t0\t0\t300\t00000000\t0\t0\t0\n"
      "short line\n"
      "bad0\t00000000\tZZZ\t0003\t0\t0\t400\t00000000\t0\t0\t0\n"
      "wlan0\t0002A8C0\t0103A8C0\t0003\t0\t0\t50\t00FFFFFF\t0\t0\t0\n"));
  // bad0's gateway cannot be read, so a custom-type message names it, and the scripted answer
  // closes it.
  dialogs.Answer(mrOk, "Gateway aus Key bad0: \r\n");
  // eth1 is the last default route with a gateway: ppp0 has none, bad0 is reported and skipped.
  EXPECT_EQ(KxSys_DefaultGateway(), "192.168.2.1");
  EXPECT_EQ(dialogs.Messages().at(0).Type, TMsgDlgType::mtCustom);
}

// ---------------------------------------------------------------- opening files

TEST_F(Folders, ShellExecuteStartsTheViewerDetached) {
  struct Call {
    QString program;
    QStringList args;
    QString workDir;
  };
  QList<Call> calls;
  bool starts = true;
  // The launcher receives the program, the arguments and the working folder, and returns whether
  // it started.
  KxSys_SetLauncher([&](const QString& p, const QStringList& a, const QString& w) {
    calls.append({p, a, w});
    return starts;
  });
  // An empty or missing file fails before anything is launched.
  EXPECT_FALSE(KxSys_ShellExecuteAndWait("", "", 1));
  EXPECT_FALSE(KxSys_ShellExecuteAndWait(root + "/missing.csv", "", 1));
  EXPECT_TRUE(calls.isEmpty());

  const QString file = root + "/export/My data.csv";
  ASSERT_TRUE(KxTest_WriteFile(file, "x"));
  EXPECT_TRUE(KxSys_ShellExecuteAndWait(file, "", 1));
  // The argument string is split at spaces after the file, with double quotes keeping "two words"
  // together.
  EXPECT_TRUE(KxSys_ShellExecuteAndWait(file, "--one \"two words\"", 1));
  starts = false;
  // A launcher that does not start makes the call fail, but it was still called, hence three
  // calls.
  EXPECT_FALSE(KxSys_ShellExecuteAndWait(file, "", 1));
  ASSERT_EQ(calls.size(), 3);
  EXPECT_EQ(calls[0].program, "xdg-open");
  EXPECT_EQ(calls[0].args, QStringList({file}));
  // The working folder is the file's own folder, without a trailing '/'.
  EXPECT_EQ(calls[0].workDir, root + "/export");
  EXPECT_EQ(calls[1].args, QStringList({file, "--one", "two words"}));
  KxSys_SetLauncher(nullptr);
}

// Opening with an outcome: the opener is watched for a moment, and why a file could not be
// opened is said, never from within the call. Stand-ins for the desktop's opener note what they
// were asked and end as xdg-open does (3: no program for the file).
TEST_F(Folders, ShellExecuteSaysWhyAFileCouldNotBeOpened) {
  const QString file = root + "/export/My data.csv";
  ASSERT_TRUE(KxTest_WriteFile(file, "x"));
  const QString asked = root + "/asked.txt";
  // The shell line the opener runs appends its working folder and its arguments, joined by '|', to
  // asked.
  const QByteArray note = "printf '%s|%s\\n' \"$PWD\" \"$*\" >> '" + asked.toUtf8() + "'\n";
  const struct {
    const char* What;
    QByteArray Script;  // empty: no opener on the PATH
    QString File;
    bool Started;
    QString Why;
  } cases[] = {
      {"opened", note + "exit 0", file, true, ""},
      {"no program for the file", note + "exit 3", file, true,
       "xdg-open found no program for it (no desktop, or no program for this kind of file)"},
      {"its program failed", note + "exit 4", file, true,
       "the program xdg-open chose for it failed"},
      {"killed", note + "kill -9 $$", file, true, "xdg-open ended abnormally"},
      {"no opener", "", file, false,
       "xdg-open, the desktop's program that opens files, is not installed (package xdg-utils)"},
      {"no file", note + "exit 0", root + "/missing.csv", false, "the file does not exist"},
  };
  QObject context;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    QFile::remove(asked);
    // Each case gets its own opener in root/bin, or none when the script is empty.
    KxTestOpener opener(root + "/bin", c.Script);
    bool told = false;
    QString why = "(untold)";
    // The call returns only whether the opener started; the reason arrives later through the
    // callback bound to context.
    EXPECT_EQ(KxSys_ShellExecuteAndWait(c.File, "", 1, &context,
                                        [&](const QString& w) {
                                          told = true;
                                          why = w;
                                        }),
              c.Started);
    EXPECT_FALSE(told) << "said after the call";
    // Calls that return false still tell their reason, later.
    ASSERT_TRUE(KxTest_WaitFor([&] { return told; }, 20000));
    EXPECT_EQ(why, c.Why);
    if (c.Started) {
      // The opener ran in the file's folder with the file as its only argument.
      EXPECT_EQ(KxTest_ReadFile(asked), (root + "/export|" + file + "\n").toUtf8());
    }
  }
  // An opener still running when the watch ends (the viewer it started is open) has opened it.
  {
    // exec keeps the process alive past the watch period, so the outcome is taken as opened.
    KxTestOpener opener(root + "/bin", "exec /bin/sleep 30");
    bool told = false;
    QString why = "(untold)";
    ASSERT_TRUE(KxSys_ShellExecuteAndWait(file, "", 1, &context, [&](const QString& w) {
      told = true;
      why = w;
    }));
    // The wait allows for the whole watch period, KxSys_OpenerWatchMs, before the answer comes.
    ASSERT_TRUE(KxTest_WaitFor([&] { return told; }, KxSys_OpenerWatchMs + 20000));
    EXPECT_EQ(why, "");
  }
  // A launcher of the tests' own that fails.
  KxSys_SetLauncher([](const QString&, const QStringList&, const QString&) { return false; });
  QString why;
  EXPECT_FALSE(
      KxSys_ShellExecuteAndWait(file, "", 1, &context, [&](const QString& w) { why = w; }));
  ASSERT_TRUE(KxTest_WaitFor([&] { return !why.isEmpty(); }, 5000));
  EXPECT_EQ(why, "xdg-open could not be started");
  KxSys_SetLauncher(nullptr);
}

// An address opens through the same opener and says why it could not be opened the same way.
TEST_F(Folders, OpenUrlSaysWhyAnAddressCouldNotBeOpened) {
  const QString asked = root + "/asked.txt";
  const QByteArray note = "printf '%s\\n' \"$*\" >> '" + asked.toUtf8() + "'\n";
  const QString url = "https://vantaro.example/";
  const struct {
    const char* What;
    QByteArray Script;  // empty: no opener on the PATH
    QString Url;
    bool Started;
    QString Why;
  } cases[] = {
      {"opened", note + "exit 0", url, true, ""},
      {"an e-mail address", note + "exit 0", "mailto:service@vantaro.example", true, ""},
      {"no browser", note + "exit 3", url, true,
       "xdg-open found no program for it (no desktop, or no program for this kind of file)"},
      {"no opener", "", url, false,
       "xdg-open, the desktop's program that opens files, is not installed (package xdg-utils)"},
      {"no address", note + "exit 0", " ", false, "no address is given"},
  };
  QObject context;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    QFile::remove(asked);
    KxTestOpener opener(root + "/bin", c.Script);
    bool told = false;
    QString why = "(untold)";
    // Outcomes follow the file case: the return says whether the opener started and the reason
    // comes later, while a blank address is refused with its own reason and nothing is started.
    EXPECT_EQ(KxSys_OpenUrl(c.Url, &context,
                            [&](const QString& w) {
                              told = true;
                              why = w;
                            }),
              c.Started);
    EXPECT_FALSE(told) << "said after the call";
    ASSERT_TRUE(KxTest_WaitFor([&] { return told; }, 20000));
    EXPECT_EQ(why, c.Why);
    if (c.Started) {
      // The opener is given the address as its only argument, mailto addresses included.
      EXPECT_EQ(KxTest_ReadFile(asked), (c.Url + "\n").toUtf8());
    }
  }
  // A launcher of the tests' own: asked for the address, and its failure told.
  QStringList calls;
  bool starts = true;
  KxSys_SetLauncher([&](const QString& p, const QStringList& a, const QString&) {
    calls << p + " " + a.join(" ");
    return starts;
  });
  // Without a context and callback the address is still opened.
  EXPECT_TRUE(KxSys_OpenUrl(url));
  starts = false;
  QString why;
  EXPECT_FALSE(KxSys_OpenUrl(url, &context, [&](const QString& w) { why = w; }));
  ASSERT_TRUE(KxTest_WaitFor([&] { return !why.isEmpty(); }, 5000));
  EXPECT_EQ(why, "xdg-open could not be started");
  // Both calls reach the launcher as xdg-open followed by the address.
  EXPECT_EQ(calls, QStringList({"xdg-open " + url, "xdg-open " + url}));
  KxSys_SetLauncher(nullptr);
}
