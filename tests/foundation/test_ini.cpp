// The template translator and the application INI storage.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include "KxAppIniFileStorage.h"
#include "KxFormStorage.h"
#include "KxSettingsFixture.h"
#include "KxTestSupport.h"

// ---------------------------------------------------------------- translator

using Translator = KxSettingsFixture;

// The application name, organization and version are set first because the translator reads them
// for its version keywords. Each case pins one keyword or one parsing rule, e.g. "%FOO%bar": FOO
// is unknown, so its left delimiter is dropped, "FOO" stays, and the "%" after it starts the next
// search; none follows, so "bar" is kept.
TEST_F(Translator, EveryKeyword) {
  QCoreApplication::setApplicationName("Zephrix Reader");
  QCoreApplication::setOrganizationName("Vantaro");
  QCoreApplication::setApplicationVersion("1.0.7.428");
  TKxTranslateString tr;
  const QString exe = root + "/opt/zpx/ZpxReader";
  const struct {
    const char* in;
    QString out;
  } cases[] = {
      {"%APPL_NAME%", "Zephrix Reader"},
      {"%COMPANY_NAME%", "Vantaro"},
      {"%FILEVERSION%", "1.0.7.428"},
      {"%PRODUCTVERSION%", "1.0.7.428"},
      {"%DATE%", "09_12_2026"},
      {"%TIME%", "14_05_33"},
      {"%DATETIME%", "09_12_2026 14_05_33"},
      {"%EXENAME%", exe},
      {"%FILENAME%", "ZpxReader"},
      {"%FULLDIREXE%", root + "/opt/zpx"},
      {"%SUBPATH%", "/Vantaro/"},
      {"%APPPATH%", "/ZpxReader/"},
      {"%FORMNAME%", ""},
      {"%FORMCAPTION%", ""},
      {"%SCREENSIZE%", "1920x1080"},
      {"%DESKTOPSIZE%", "3840x1080"},
      // Keywords match without regard to case and blanks.
      {"%  screensize %", "1920x1080"},
      {"%FileName%.log", "ZpxReader.log"},
      // Unknown: the keyword text stays, its right delimiter opens the next search.
      {"%FOO%bar", "FOO%bar"},
      {"%foo%FILENAME%", "fooZpxReader"},
      {"a%FILENAME", "a%FILENAME"},
      {"100%", "100%"},
      {"%%", "%"},
      {"no keywords", "no keywords"},
      {"", ""},
      {"%FULLDIREXE%%SUBPATH%%APPPATH%%FILENAME%_%SCREENSIZE%.ini",
       root + "/opt/zpx/Vantaro//ZpxReader/ZpxReader_1920x1080.ini"},
  };
  // The input is streamed into the failure message so a broken case names its own keyword.
  for (const auto& c : cases) EXPECT_EQ(tr.TranslateString(c.in), c.out) << c.in;

  // The version texts are read once per translator.
  QCoreApplication::setApplicationName("Changed");
  EXPECT_EQ(tr.TranslateString("%APPL_NAME%"), "Zephrix Reader");
  // The identity is reset to empty so later tests in the same process do not inherit these texts.
  QCoreApplication::setApplicationName(QString());
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setApplicationVersion(QString());
}

// Clearing the global sub-path and app-path texts makes the next translation fill them again. The
// refilled values stay in the globals, and "%SUBPATH%%APPPATH%" wraps each in slashes, giving
// "/Orvex//Default/".
TEST_F(Translator, EmptyFolderTextsAreRefilledAndKept) {
  TKxTranslateString tr;
  KxTranslateString_SubPath.clear();
  KxTranslateString_AppPath.clear();
  EXPECT_EQ(tr.TranslateString("%SUBPATH%%APPPATH%"), "/Orvex//Default/");
  EXPECT_EQ(KxTranslateString_SubPath, "Orvex");
  EXPECT_EQ(KxTranslateString_AppPath, "Default");
  // Finalization is what empties the two globals again; translating alone never does.
  KxTranslateString_Finalization();
  EXPECT_TRUE(KxTranslateString_SubPath.isEmpty());
  EXPECT_TRUE(KxTranslateString_AppPath.isEmpty());
}

// The handler runs once per keyword, known or not. It gets the keyword upper-cased, the handled
// flag and a result already filled in: the translation with handled set for a known keyword, the
// bare keyword text with handled clear for an unknown one.
TEST_F(Translator, ProcessCommandSeesEveryKeywordAndMayAnswer) {
  TKxTranslateString tr;
  QStringList seen;
  // The sender passed to the handler is the translator itself.
  tr.OnProcessCommand = [&](QObject* sender, const QString& cmd, bool& handled, QString& result) {
    EXPECT_EQ(sender, &tr);
    seen << QString("%1:%2:%3").arg(cmd).arg(handled).arg(result);
    // Setting handled and result turns an unknown keyword into a known one for this call only.
    if (cmd == "USER") {
      handled = true;
      result = "anna";
    }
  };
  // Traced: "%FileName%" gives the file name, "%user%" is answered by the handler, and "%x%" stays
  // unhandled, so "x" is kept and its right "%" remains because nothing follows it.
  EXPECT_EQ(tr.TranslateString("%FileName%-%user%-%x%"), "ZpxReader-anna-x%");
  EXPECT_EQ(seen, QStringList({"FILENAME:1:ZpxReader", "USER:0:user", "X:0:x"}));
}

// Both delimiters can be changed. "{foo}x" keeps "foo}x" as an unknown keyword does, and "{open"
// has no right delimiter, so it stays whole.
TEST_F(Translator, OtherDelimiters) {
  TKxTranslateString tr;
  tr.LeftDelimiter = "{";
  tr.RightDelimiter = "}";
  EXPECT_EQ(tr.TranslateString("{filename}-{foo}x-{open"), "ZpxReader-foo}x-{open");
  // With an empty left delimiter no keyword is recognized, and the text comes back unchanged.
  tr.LeftDelimiter.clear();
  EXPECT_EQ(tr.TranslateString("%FILENAME%"), "%FILENAME%");
}

// ---------------------------------------------------------------- full file names

using FullFileName = KxSettingsFixture;

// Every location is resolved with the default template against the fixture's folders under root,
// and the resulting file name ends in the fixture's screen size.
TEST_F(FullFileName, EveryLocation) {
  const QString tmp = QDir::tempPath() + "/";
  const QString exeDir = root + "/opt/zpx/";
  const QString tmpl = TKxAppIniFileStorage::DefaultFileName;
  const QString n = "ZpxReader_1920x1080.ini";
  const struct {
    QString fileName;
    TFileLocation location;
    QString full;
  } cases[] = {
      {tmpl, flCustom, root + "/opt/zpx/Vantaro//ZpxReader/" + n},
      {tmpl, flWindows, root + "/etc/" + n},
      {tmpl, flTemp, tmp + n},
      {tmpl, flExeFile, exeDir + n},
      {tmpl, flUserFolder, root + "/config/Vantaro/ZpxReader/" + n},
      {tmpl, flAllUserFolder, root + "/data/Vantaro/ZpxReader/" + n},
      // The folder levels come only from the keywords written in capitals.
      {"%FULLDIREXE%%subpath%%APPPATH%x.ini", flUserFolder, root + "/config/ZpxReader/x.ini"},
      // A relative template is appended whole after the folder levels.
      {"rel/%SUBPATH%%FILENAME%.ini", flUserFolder,
       root + "/config/Vantaro/rel//Vantaro/ZpxReader.ini"},
      // A text that begins with "/" is a full path: only its file name part is used.
      {"%SUBPATH%x.ini", flUserFolder, root + "/config/Vantaro/x.ini"},
      {"plain.ini", flUserFolder, root + "/config/plain.ini"},
      {"", flUserFolder, ""},
      {"", flCustom, ""},
  };
  for (const auto& c : cases) {
    // A fresh storage per case keeps one case's file name or location from carrying into the next.
    TKxBaseAppIniFileStorage s;
    s.ReadOnly = true;  // the temporary folder is the machine's
    s.SetFileName(c.fileName);
    s.SetLocation(c.location);
    // The message names the template and the location, because several cases share a template.
    EXPECT_EQ(s.FullFileName(), c.full) << c.fileName.toStdString() << " @" << c.location;
  }
}

// The handler receives the name the storage computed and may replace it. "%FILENAME%.ini" arrives
// as "ZpxReader.ini" and leaves as root + "/custom/ZpxReader.ini".
TEST_F(FullFileName, CustomEventAndUnknownFolder) {
  TKxBaseAppIniFileStorage s;
  s.OnGetFileName = [&](QObject* sender, QString& name) {
    EXPECT_EQ(sender, &s);
    name = root + "/custom/" + name;
  };
  s.SetFileName("%FILENAME%.ini");
  EXPECT_EQ(s.FullFileName(), root + "/custom/ZpxReader.ini");
  // A folder the system does not know gives no file at all, never one below "/".
  KxSys_SetFolderProvider([](int) { return QString(); });
  // The location is set after the empty folder provider is installed, so the user folder resolves
  // to nothing and no full name is built.
  s.SetLocation(flUserFolder);
  EXPECT_EQ(s.FullFileName(), "");
}

// ---------------------------------------------------------------- application storage

using AppIni = KxSettingsFixture;

// A default storage uses the user folder and the default template, and creating it registers its
// file as the system log file.
TEST_F(AppIni, ReadsWhereItWritesAndRegistersTheLogBase) {
  ASSERT_TRUE(KxTest_WriteFile(userIni(), "[FrmKxMain]\nSkin=Dark\n"));
  {
    TKxAppIniFileStorage s;
    EXPECT_EQ(s.Location(), flUserFolder);
    EXPECT_EQ(s.FileName(), TKxAppIniFileStorage::DefaultFileName);
    EXPECT_EQ(s.FullFileName(), userIni());
    EXPECT_EQ(KxSys_SysLogFile_Get(), userIni());
    // The key's last segment is the value name; everything before it is the section.
    EXPECT_EQ(s.ReadString("FrmKxMain\\Skin", "Vantaro"), "Dark");
    s.WriteString("FrmKxMain\\SkinIdx", "3");
    // Nothing is written before the storage goes.
    EXPECT_EQ(KxTest_ReadFile(userIni()), "[FrmKxMain]\nSkin=Dark\n");
  }
  // At destruction the changed contents are written, and the new key is appended inside its
  // existing section.
  EXPECT_EQ(KxTest_ReadFile(userIni()), "[FrmKxMain]\nSkin=Dark\nSkinIdx=3\n");
}

// The start-up's storages only read: a file that nothing changed is not written again, and a
// change keeps the rest of a hand-edited file as it was.
TEST_F(AppIni, UnchangedSettingsAreNotWritten) {
  // This hand-edited file has a comment, CRLF endings, a byte that is not valid UTF-8 and a
  // section header without its closing bracket. The test checks that all of it survives.
  const QByteArray hand = "; kept\r\n[FrmKxMain]\r\nSkin=M\xfcller\r\n[broken\r\nLost=1\r\n";
  ASSERT_TRUE(KxTest_WriteFile(userIni(), hand));
  struct stat before {};
  // The inode is recorded so that replacing the file, even with identical bytes, would show up as
  // a new inode.
  ASSERT_EQ(::stat(QFile::encodeName(userIni()).constData(), &before), 0);
  {
    TKxAppIniFileStorage s;
    EXPECT_EQ(s.ReadString("FrmKxMain\\Skin"), QString::fromUtf8("Müller"));
    // Writing back the value just read leaves the contents unmodified, so Flush succeeds without
    // touching the file.
    s.WriteString("FrmKxMain\\Skin", s.ReadString("FrmKxMain\\Skin"));
    EXPECT_TRUE(s.Flush());
  }
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(userIni()).constData(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(KxTest_ReadFile(userIni()), hand);
  {
    TKxAppIniFileStorage s;
    // A real change inserts the key at the end of its section, before the broken header, in the
    // file's own CRLF form.
    s.WriteString("FrmKxMain\\SkinIdx", "2");
  }
  EXPECT_EQ(KxTest_ReadFile(userIni()),
            "; kept\r\n[FrmKxMain]\r\nSkin=M\xfcller\r\nSkinIdx=2\r\n[broken\r\nLost=1\r\n");
}

// The executable's name differs from the sub-path text, and the folder follows the executable's
// name.
TEST_F(AppIni, ExecutableNamedOtherThanTheSubPathKeepsItsSettings) {
  // The start-up's sub-path "ZpxReader" and an executable "zpxreader-dev": every storage reads
  // and writes the file in the folder named after the executable.
  KxApp_SetExeFileName(root + "/opt/zpx/zpxreader-dev");
  const QString file = root + "/config/Vantaro/zpxreader-dev/zpxreader-dev_1920x1080.ini";
  {
    TKxAppIniFileStorage first;
    EXPECT_EQ(first.FullFileName(), file);
    first.WriteString("FrmKxMain\\Skin", "Dark");
  }
  // Resetting the global app path as a fresh start would must not move the second storage to
  // another folder.
  KxTranslateString_AppPath = "ZpxReader";  // as a fresh start sets it
  {
    TKxAppIniFileStorage second;
    EXPECT_EQ(second.ReadString("FrmKxMain\\Skin", ""), "Dark");
  }
  EXPECT_EQ(KxTest_ReadFile(file), "[FrmKxMain]\nSkin=Dark\n");
  // No folder is ever created under the sub-path's name.
  EXPECT_FALSE(QFileInfo::exists(root + "/config/Vantaro/ZpxReader"));
}

TEST_F(AppIni, WithoutGlobalHelperTheSubPathStays) {
  // Without the global helper, the cleared app path is refilled with "Default" and the file sits
  // in that folder. The helper is restored at the end for the tests that follow.
  KxSys_Helper_Finalization();
  KxTranslateString_AppPath.clear();
  TKxAppIniFileStorage s;
  EXPECT_EQ(s.FullFileName(), root + "/config/Vantaro/Default/ZpxReader_1920x1080.ini");
  KxSys_Helper_Initialization();
}

TEST_F(AppIni, BooleansAndTypedValues) {
  ASSERT_TRUE(KxTest_WriteFile(userIni(),
                               "[S]\nb1=yes\nb2=n\nb3=True\nb4=maybe\ni1= 42 \ni2=4x\nf1=2.5\n"
                               "f2=2,5\n"));
  TKxAppIniFileStorage s;
  // Booleans accept words such as "yes", "n" and "True" in any case. "maybe" is no value, so
  // either default comes back as given.
  EXPECT_TRUE(s.ReadBoolean("S\\b1", false));
  EXPECT_FALSE(s.ReadBoolean("S\\b2", true));
  EXPECT_TRUE(s.ReadBoolean("S\\b3", false));
  EXPECT_TRUE(s.ReadBoolean("S\\b4", true));
  EXPECT_FALSE(s.ReadBoolean("S\\b4", false));
  EXPECT_FALSE(s.ReadBoolean("S\\missing", false));
  // Blanks around a number are allowed, but trailing text such as "4x" makes the read return the
  // default.
  EXPECT_EQ(s.ReadInteger("S\\i1", -1), 42);
  EXPECT_EQ(s.ReadInteger("S\\i2", -1), -1);
  // A leading backslash on the key is ignored.
  EXPECT_EQ(s.ReadInteger("\\S\\i1", -1), 42);
  EXPECT_DOUBLE_EQ(s.ReadFloat("S\\f1", 0), 2.5);
  // A comma is not read as a decimal point, so "2,5" gives the default.
  EXPECT_DOUBLE_EQ(s.ReadFloat("S\\f2", -1), -1);
  s.WriteBoolean("S\\w1", true);
  s.WriteBoolean("S\\w2", false);
  s.WriteFloat("S\\w3", 0.1);
  s.WriteInteger("S\\w4", -7);
  s.WriteString("Deep\\Path\\Key", "v");
  // Booleans are written as TRUE or FALSE, and floats in their shortest form.
  EXPECT_EQ(s.ReadString("S\\w1"), "TRUE");
  EXPECT_EQ(s.ReadString("S\\w2"), "FALSE");
  EXPECT_EQ(s.ReadString("S\\w3"), "0.1");
  // A multi-level key keeps its backslashes inside the section name, here "Deep\\Path".
  EXPECT_EQ(s.Contents().ReadString("Deep\\Path", "Key", ""), "v");
  // Section and value names match without regard to case.
  EXPECT_TRUE(s.ValueStored("s\\W4"));
  s.DeleteValue("S\\w4");
  EXPECT_FALSE(s.ValueStored("S\\w4"));
  // A subtree path ending in a backslash removes the whole section.
  s.DeleteSubTree("Deep\\Path\\");
  EXPECT_FALSE(s.Contents().SectionExists("Deep\\Path"));
}

// Booleans, numbers written with the value they already have keep the line as it is spelt; a
// changed value, or a text that reads as no value, is written in the storage's own form.
TEST_F(AppIni, UnchangedValuesKeepTheirSpelling) {
  // Each value is spelt differently from the storage's own form: "yes", "Y", " 42 ", "+7", "2.50".
  const QByteArray hand =
      "[S]\r\nb1=yes\r\nb2=Y\r\nb3=n\r\nb4=No\r\ni1= 42 \r\ni2=+7\r\nf1=2.50\r\n";
  ASSERT_TRUE(KxTest_WriteFile(userIni(), hand));
  {
    TKxAppIniFileStorage s;
    s.WriteBoolean("S\\b1", true);
    s.WriteBoolean("S\\b2", true);
    s.WriteBoolean("S\\b3", false);
    s.WriteBoolean("S\\b4", false);
    s.WriteInteger("S\\i1", 42);
    // "+7" reads as 7, so writing 7 counts as no change; likewise 2.5 against "2.50".
    s.WriteInteger("S\\i2", 7);
    s.WriteFloat("S\\f1", 2.5);
    // Since every write matched the value already there, the contents stay unmodified and nothing
    // is written at destruction.
    EXPECT_FALSE(s.Contents().Modified());
  }
  EXPECT_EQ(KxTest_ReadFile(userIni()), hand);
  {
    TKxAppIniFileStorage s;
    // Only b1 and i1 really change, so only their lines are rewritten in the storage's form; b2
    // and f1 keep their spelling.
    s.WriteBoolean("S\\b1", false);
    s.WriteBoolean("S\\b2", true);
    s.WriteInteger("S\\i1", 43);
    s.WriteFloat("S\\f1", 2.5);
    // A text that reads as no value is replaced by the storage's own form even when the boolean
    // written is false.
    s.WriteString("S\\b3", "maybe");
    s.WriteBoolean("S\\b3", false);  // "maybe" reads as no value
  }
  EXPECT_EQ(KxTest_ReadFile(userIni()),
            "[S]\r\nb1=FALSE\r\nb2=Y\r\nb3=FALSE\r\nb4=No\r\ni1=43\r\ni2=+7\r\nf1=2.50\r\n");
}

TEST_F(AppIni, FailedWriteIsLoggedAndKeepsTheOldFile) {
  ASSERT_TRUE(KxTest_WriteFile(userIni(), "[S]\nk=old\n"));
  // A file-size limit makes every larger write fail, for root as well.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored, so exceeding the file-size limit gives a write error instead of ending the
  // process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  {
    TKxAppIniFileStorage s;
    // The value is set before the limit, so only the flush runs into it: 4096 characters cannot
    // fit into 64 bytes.
    s.WriteString("S\\k", QString(4096, QChar('x')));
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_FALSE(s.Flush());
  }  // the destructor's write fails as well, without throwing
  // The limit and the handler are restored before any later file work.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  // The old contents survive the failed flush and the failed write at destruction, and the failure
  // is logged.
  EXPECT_EQ(KxTest_ReadFile(userIni()), "[S]\nk=old\n");
  EXPECT_TRUE(logHas("Settings not saved"));
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(QFileInfo(userIni()).absolutePath()).entryList(QDir::Files).size(), 1);
}

TEST_F(AppIni, FolderThatCannotBeCreatedIsLogged) {
  // A plain file stands where the organization folder must go, so the settings folder cannot be
  // made.
  ASSERT_TRUE(KxTest_WriteFile(root + "/config/Vantaro", "a file where a folder belongs"));
  {
    TKxAppIniFileStorage s;
    s.WriteString("S\\k", "v");
  }
  EXPECT_TRUE(logHas("cannot be created"));
  // The blocking file is left untouched.
  EXPECT_EQ(KxTest_ReadFile(root + "/config/Vantaro"), "a file where a folder belongs");
}

TEST_F(AppIni, UnreadableFileIsNeverReplaced) {
  // A folder or a FIFO in place of the file cannot be read (a FIFO would block the start-up);
  // the storage reads as empty and writes nothing.
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "fifo" : "folder");
    // Both removals clear whatever the previous iteration left, whether a folder or a FIFO.
    QDir(userIni()).removeRecursively();
    QFile::remove(userIni());
    if (fifo) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(userIni()).path()));
      ASSERT_EQ(::mkfifo(QFile::encodeName(userIni()).constData(), 0600), 0);
    } else {
      ASSERT_TRUE(QDir().mkpath(userIni()));
    }
    {
      TKxAppIniFileStorage s;
      // The read fails, the storage acts as empty, and defaults come back.
      EXPECT_TRUE(s.ReadFailed());
      EXPECT_EQ(s.ReadString("S\\k", "dflt"), "dflt");
      s.WriteString("S\\k", "v");
      // Flush refuses to write over a path it could not read.
      EXPECT_FALSE(s.Flush());
    }
    const QFileInfo after(userIni());
    // The folder or FIFO is still there and has not been turned into a regular file.
    EXPECT_TRUE(fifo ? !after.isFile() && after.exists() : after.isDir());
  }
}

TEST_F(AppIni, ScreenSizeSelectsTheFile) {
  {
    TKxAppIniFileStorage s;
    s.WriteString("S\\k", "small");
  }
  const QString first = userIni();
  // The fixture's screen size feeds %SCREENSIZE%, so a new size selects a new file. Settings are
  // therefore kept per screen size, and the first file is not changed.
  screen = QSize(2560, 1440);
  {
    TKxAppIniFileStorage s;
    EXPECT_EQ(s.FullFileName(), userIni());
    EXPECT_EQ(s.ReadString("S\\k", "none"), "none");
    s.WriteString("S\\k", "large");
  }
  EXPECT_EQ(KxTest_ReadFile(first), "[S]\nk=small\n");
  EXPECT_EQ(KxTest_ReadFile(root + "/config/Vantaro/ZpxReader/ZpxReader_2560x1440.ini"),
            "[S]\nk=large\n");
}

TEST_F(AppIni, FileNameOrLocationChangeReadsAgain) {
  ASSERT_TRUE(KxTest_WriteFile(root + "/opt/zpx/ZpxReader_1920x1080.ini", "[S]\nk=exe\n"));
  ASSERT_TRUE(KxTest_WriteFile(userIni(), "[S]\nk=user\n"));
  TKxAppIniFileStorage s;
  // Read-only, so the storages here never write on their own.
  s.ReadOnly = true;
  EXPECT_EQ(s.ReadString("S\\k"), "user");
  // Changing the location reads again, from the executable folder's file.
  s.SetLocation(flExeFile);
  EXPECT_EQ(s.ReadString("S\\k"), "exe");
  // The new relative name resolves to a file that does not exist, so defaults come back.
  s.SetFileName("other.ini");
  EXPECT_EQ(s.ReadString("S\\k", "none"), "none");
}

TEST_F(AppIni, IsIniFileExistsCopiesFromTheExecutableFolder) {
  TKxAppIniFileStorage s;
  s.ReadOnly = true;
  // With no file in either place, the check fails.
  EXPECT_FALSE(s.IsIniFileExists());
  EXPECT_EQ(s.Location(), flUserFolder);
  ASSERT_TRUE(KxTest_WriteFile(root + "/opt/zpx/ZpxReader_1920x1080.ini", "[S]\nk=shipped\n"));
  // Once the executable folder has the file, it is copied into the user folder; the location stays
  // the user folder, and reads come from the copy.
  EXPECT_TRUE(s.IsIniFileExists());
  EXPECT_EQ(s.Location(), flUserFolder);
  EXPECT_EQ(KxTest_ReadFile(userIni()), "[S]\nk=shipped\n");
  EXPECT_EQ(s.ReadString("S\\k"), "shipped");
  ASSERT_TRUE(KxTest_WriteFile(root + "/opt/zpx/ZpxReader_1920x1080.ini", "[S]\nk=newer\n"));
  // When the user file exists, no copy is made, so the newer shipped file is not picked up.
  EXPECT_TRUE(s.IsIniFileExists());
  EXPECT_EQ(KxTest_ReadFile(userIni()), "[S]\nk=shipped\n");
}

// ---------------------------------------------------------------- data module storage

using ModuleStorage = KxSettingsFixture;

TEST_F(ModuleStorage, DataModuleValuesLiveInTheLiteralSection) {
  {
    QObject module;
    module.setObjectName("DmKxBasic");
    auto* ini = new TKxAppIniFileStorage(&module);
    ini->setObjectName("KxAppIniFileStorage");
    auto* fs = new TKxFormStorage(&module);
    fs->setObjectName("KxFormStorage1");
    // FormCreate binds the form storage to the module's child named "KxAppIniFileStorage".
    KxLib_FormStorage_FormCreate(&module, fs);
    ASSERT_EQ(fs->AppStorage(), ini);
    fs->OnSavePlacement = [&](QObject* sender) {
      EXPECT_EQ(sender, fs);
      fs->WriteString("FOInDir", root + "/Documents/Vantaro/ZpxReader/");
    };
    fs->OnRestorePlacement = [&](QObject*) { fs->ReadString("FOInDir", "x"); };
    // Restoring runs the restore handler and marks the storage restored; only a restored storage
    // saves at unbinding.
    fs->RestoreFormPlacement();
    // For a module the path keeps the literal "%FORM_NAME%", and the file's section is spelt the
    // same way.
    EXPECT_EQ(fs->AppStoragePath(), "%FORM_NAME%\\");
    // Destroy saves through the save handler first, then unbinds, which leaves the binding empty
    // and Saved true.
    KxLib_FormStorage_FormDestroy(fs);
    EXPECT_EQ(fs->AppStorage(), nullptr);
    EXPECT_TRUE(fs->Saved());
  }
  // The file is written when the module, and with it the INI storage, is destroyed at the end of
  // the scope.
  EXPECT_EQ(KxTest_ReadFile(userIni()),
            ("[%FORM_NAME%]\nFOInDir=" + root + "/Documents/Vantaro/ZpxReader/\n").toUtf8());
}

TEST_F(ModuleStorage, StartUpReadsThroughShortLivedStorages) {
  ASSERT_TRUE(KxTest_WriteFile(userIni(), "[FrmKxMain]\nSkin=Dark\nSplashMode=2\n"));
  // Each read builds and deletes its own pair. The form storage is deleted first, so it never
  // outlives the INI storage it points to.
  auto readKey = [](const QString& key) {
    auto* ini = new TKxAppIniFileStorage;
    auto* fs = new TKxFormStorage;
    fs->SetAppStorage(ini);
    // A path without a trailing backslash still reaches the [FrmKxMain] section.
    fs->SetAppStoragePath("FrmKxMain");
    fs->Active = true;
    const QString v = fs->ReadString(key, "default");
    delete fs;
    delete ini;
    return v;
  };
  EXPECT_EQ(readKey("Skin"), "Dark");
  EXPECT_EQ(readKey("SplashMode"), "2");
  EXPECT_EQ(readKey("Missing"), "default");
  // Reads alone leave the file byte for byte as it was.
  EXPECT_EQ(KxTest_ReadFile(userIni()), "[FrmKxMain]\nSkin=Dark\nSplashMode=2\n");
}

TEST_F(ModuleStorage, FormCreateBindingAndItsErrors) {
  QObject module;
  auto* fs = new TKxFormStorage(&module);
  // Without an owner nothing happens, whatever is passed.
  QObject notAStorage;
  // A null owner returns at once, even for an object that is not a form storage.
  EXPECT_NO_THROW(KxLib_FormStorage_FormCreate(nullptr, &notAStorage));
  // With an owner, an object that is not a TKxFormStorage throws EKxInvalidCast.
  EXPECT_THROW(KxLib_FormStorage_FormCreate(&module, &notAStorage), EKxInvalidCast);
  // Nothing of either name: the binding stays as it was.
  KxLib_FormStorage_FormCreate(&module, fs);
  EXPECT_EQ(fs->AppStorage(), nullptr);
  auto* second = new TKxAppIniFileStorage(&module);
  // Read-only, so destroying the module writes no file.
  second->ReadOnly = true;
  second->setObjectName("KxAppIniFileStorage1");
  // With no child named "KxAppIniFileStorage", the child named "KxAppIniFileStorage1" is bound.
  KxLib_FormStorage_FormCreate(&module, fs);
  EXPECT_EQ(fs->AppStorage(), second);
  auto* wrong = new QObject(&module);
  wrong->setObjectName("KxAppIniFileStorage");
  // A child named "KxAppIniFileStorage" that is not an INI storage makes the call throw, even
  // while the suffixed one exists.
  EXPECT_THROW(KxLib_FormStorage_FormCreate(&module, fs), EKxInvalidCast);
  // Only a TKxFormStorage is unbound.
  TKxBaseFormStorage base;
  base.SetAppStorage(second);
  // FormDestroy acts only on a TKxFormStorage, so a base storage keeps its binding.
  KxLib_FormStorage_FormDestroy(&base);
  EXPECT_EQ(base.AppStorage(), second);
}
