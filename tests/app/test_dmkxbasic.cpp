// The basic data module against a fake link, a scripted dialog service and a small main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QWindow>
#include <memory>
#include <stdexcept>

#include "KxAppIniFileStorage.h"
#include "KxFormStorage.h"
#include "KxGlobalInfo.h"
#include "KxLib.h"
#include "KxScriptedDialogs.h"
#include "KxSettingsFixture.h"
#include "KxSkins.h"
#include "KxStdActns.h"
#include "KxSys_Helper.h"
#include "KxTestSupport.h"
#include "KxTimerList.h"
#include "UDmKxBasic.h"

namespace {

// Returns the part after the last '/', or the whole string when there is none, because lastIndexOf
// then gives -1 and mid(0) keeps everything.
QString fileName(const QString& f) { return f.mid(f.lastIndexOf('/') + 1); }

// Stands in for the link: records the file events in order, creates a missing file on load and
// writes the file on save.
struct FakeLink {
  // Each entry is "Clear", "Load", "Save" or "Export" plus a file name, in call order, so tests
  // can compare exact sequences.
  QStringList events;
  // When false, saving reports failure through bSaved without raising an error.
  bool saveWorks = true;
  bool exportResult = true;
  // Clearing the module's File_ExportName makes it report the export as aborted by the user.
  bool exportWritesNothing = false;
  // Raised by the load or the save, as the storage raises its errors (they name no file).
  QString loadError, saveError;

  // The handlers belong to one module instance, so tests that recreate the module must attach
  // again.
  void attach(TDmKxBasic* dm) {
    dm->OnFile_Clear = [this](QObject*, const QString& f) { events << "Clear " + fileName(f); };
    // The event is recorded before any error is raised, so a failed load still shows up in events.
    dm->OnFile_Load = [this](QObject*, QString& f) {
      events << "Load " + fileName(f);
      if (!loadError.isEmpty()) throw std::runtime_error(loadError.toStdString());
      // A missing file is created with the content "empty". The New tests read that content back
      // to prove a new file is empty.
      if (!QFile::exists(f)) KxTest_WriteFile(f, "empty");
    };
    // bSaved must come in as true. It goes out false when saveWorks is off, the name is empty or
    // the write fails.
    dm->OnFile_Save = [this](QObject*, const QString& f, bool& bSaved) {
      events << "Save " + fileName(f);
      EXPECT_TRUE(bSaved);
      if (!saveError.isEmpty()) throw std::runtime_error(saveError.toStdString());
      bSaved = saveWorks && !f.isEmpty() && KxTest_WriteFile(f, "rows");
    };
    // Records the export name and its extension, then reports exportResult through bSaved.
    dm->OnFile_Export = [this, dm](QObject*, const QString& f, const QString& ext, bool& bSaved) {
      events << "Export " + fileName(f) + " " + ext;
      bSaved = exportResult;
      if (exportWritesNothing) dm->File_ExportName.clear();
    };
  }
};

class Basic : public KxSettingsFixture {
 protected:
  // Builds a main window named FrmKxMain with a status bar named dxStatusBar. Its first label is
  // the panel status() reads. SetMainForm runs last, after every named child exists.
  void SetUp() override {
    KxSettingsFixture::SetUp();
    TKxGlobalInfo::SetDefaults();
    // The default documents folder, below the fixture's root, that the module is expected to use.
    docs = root + "/Documents/Vantaro/ZpxReader/";
    dm = std::make_unique<TDmKxBasic>();
    link.attach(dm.get());
    main = std::make_unique<QMainWindow>();
    main->setObjectName("FrmKxMain");
    auto* bar = new QStatusBar(main.get());
    bar->setObjectName("dxStatusBar");
    panel = new QLabel(bar);
    bar->addWidget(panel);
    bar->addWidget(new QLabel(bar));
    main->setStatusBar(bar);
    // One timer, at index 0. The close tests expect it switched off exactly when closing is
    // allowed.
    timers = new TKxTimerList(main.get());
    timers->setObjectName("JvTimerList1");
    timers->Add(
        0, "JvTimerList1Events0Timer", 100000, true, [] {}, true);
    dm->SetMainForm(main.get());
  }
  // The module is destroyed before the main window it refers to, and the user skin is cleared so
  // later tests start without it.
  void TearDown() override {
    dm.reset();
    main.reset();
    KxSkin_ClearUserSkin();
    KxSettingsFixture::TearDown();
  }
  QString status() const { return panel->text(); }
  // Searches the module's own helper log. logHas, which some tests use, is the fixture's own
  // check.
  bool modLogHas(const QString& part) const {
    for (const QString& l : dm->KxSys_Helper()->SysLog_Get())
      if (l.contains(part)) return true;
    return false;
  }
  // Opens an existing file through the open step, as Next and Previous do.
  void openExisting(const QString& path) {
    KxTest_WriteFile(path, "rows");
    dm->File_NewName = path;
    // Loads File_NewName the way Next and Previous do. The events are cleared afterwards so each
    // test sees only its own.
    dm->FileOpen1Accept();
    link.events.clear();
  }

  QString docs;
  FakeLink link;
  std::unique_ptr<TDmKxBasic> dm;
  std::unique_ptr<QMainWindow> main;
  QLabel* panel = nullptr;
  TKxTimerList* timers = nullptr;
};

// These are the tails of the question texts. Tests put the document-name part in front when they
// need the full text.
const char* kNewQuestion =
    "was modified.\n\nDo you want to save the content before creating new file ?";
const char* kLoadQuestion =
    "document was modified.\n\nDo you want to save the content before loading ?";
const char* kOverwrite =
    "already exists:\n\nDo you want to overwrite this file with the new document ?";

TEST_F(Basic, NewFileNameIsTheSmallestFreeNumber) {
  // With NewFile1 and NewFile3 present, the smallest free number is 2, not 4.
  EXPECT_EQ(dm->File_NewName_Create(), docs + "NewFile1.dat");
  KxTest_WriteFile(docs + "NewFile1.dat", "x");
  KxTest_WriteFile(docs + "NewFile3.dat", "x");
  EXPECT_EQ(dm->File_NewName_Create(), docs + "NewFile2.dat");
  // The templates are reduced to a name and an extension.
  dm->TemplateNewFile_Name = "/elsewhere/Run";
  dm->TemplateNewFile_Ext = "my.dat";
  EXPECT_EQ(dm->File_NewName_Create(), docs + "Run1.dat");
  EXPECT_EQ(dm->TemplateNewFile_Name, "Run");
  EXPECT_EQ(dm->TemplateNewFile_Ext, ".dat");
}

TEST_F(Basic, NewOnAnUnmodifiedDocumentAsksNothingAndCreatesTheFile) {
  TKxScriptedDialogs dialogs;
  QStringList seen;
  dm->OnFileNameChangedEvent = [&](QObject*) { seen << fileName(dm->File_ActName()); };
  dm->ActionFileNew()->trigger();
  // An unmodified document is replaced at once: clear, then load the new name, which FakeLink
  // creates.
  EXPECT_EQ(link.events, QStringList({"Clear NewFile1.dat", "Load NewFile1.dat"}));
  EXPECT_EQ(dm->File_ActName(), docs + "NewFile1.dat");
  EXPECT_TRUE(QFile::exists(docs + "NewFile1.dat"));
  EXPECT_EQ(status(), "File \"NewFile1.dat\" created");
  EXPECT_TRUE(dm->IsFileLoaded());
  EXPECT_FALSE(dm->IsModified());
  // Once used, File_NewName is emptied, and the name-change event fires once, with the new name.
  EXPECT_TRUE(dm->File_NewName.isEmpty());
  EXPECT_EQ(seen, QStringList({"NewFile1.dat"}));
  EXPECT_TRUE(dialogs.Texts().isEmpty());

  // The new file is the document's own: saving it again asks nothing.
  link.events.clear();
  dm->SetIsModified(true);
  // The new file counts as the document's own, so saving it asks no overwrite question.
  dm->FileSaveAs1Accept();
  EXPECT_EQ(link.events, QStringList({"Save NewFile1.dat"}));
  EXPECT_EQ(status(), "File \"NewFile1.dat\" saved");
}

TEST_F(Basic, NewOnAModifiedNamedDocument) {
  struct Case {
    int answer;
    int overwrite;  // mrNone: not asked
    QStringList events;
    QString status;
  };
  // Cancel stops everything. No discards the changes and creates the file. Yes first saves
  // run.dat, which asks the overwrite question, and answering No to that aborts the New.
  const QList<Case> cases = {
      {mrCancel, mrNone, {}, "File \"NewFile1.dat\" not created, aborted by user"},
      {mrNo, mrNone, {"Clear NewFile1.dat", "Load NewFile1.dat"}, "File \"NewFile1.dat\" created"},
      // The last-saved name is cleared first, so the own file's overwrite question comes.
      {mrYes, mrNo, {}, "File \"NewFile1.dat\" not created, aborted by user"},
      {mrYes,
       mrYes,
       {"Save run.dat", "Clear NewFile1.dat", "Load NewFile1.dat"},
       "File \"NewFile1.dat\" created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status.toStdString() + " " + std::to_string(c.answer));
    // The file is removed so every case proposes NewFile1.dat again.
    QFile::remove(docs + "NewFile1.dat");
    openExisting(docs + "run.dat");
    dm->SetIsModified(true);
    TKxScriptedDialogs dialogs;
    dialogs.Answer(c.answer, "The actual document \"run.dat\" " + QString(kNewQuestion));
    if (c.overwrite != mrNone) dialogs.Answer(c.overwrite, docs + "run.dat\n\n" + kOverwrite);
    dm->ActionFileNewExecute();
    EXPECT_EQ(link.events, c.events);
    EXPECT_EQ(status(), c.status);
    const bool created = c.status.endsWith("created");
    EXPECT_EQ(dm->File_ActName(), created ? docs + "NewFile1.dat" : docs + "run.dat");
    // Only when the New did not happen does the document stay modified.
    EXPECT_EQ(dm->IsModified(), !created);
  }
}

// New saves the unnamed recording through the Save-As dialog and then creates a new, empty file:
// the recording is not loaded back as the "new" document, also not when it was saved under the
// very name New had proposed, or under that name by an earlier cancelled Save As.
TEST_F(Basic, NewOnAnUnnamedRecordingSavesItAndCreatesAnEmptyFile) {
  struct Case {
    const char* what;
    QString chosen;      // in the Save-As dialog; empty: no dialog (named by a cancel)
    QStringList events;  // of the New
    QString created;
  };
  const QList<Case> cases = {
      {"another name",
       "rec.dat",
       {"Save rec.dat", "Clear NewFile1.dat", "Load NewFile1.dat"},
       "NewFile1.dat"},
      {"the proposed name",
       "NewFile1.dat",
       {"Save NewFile1.dat", "Clear NewFile2.dat", "Load NewFile2.dat"},
       "NewFile2.dat"},
      {"named by a cancelled Save As",
       QString(),
       {"Save NewFile1.dat", "Clear NewFile2.dat", "Load NewFile2.dat"},
       "NewFile2.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder and the module are new in every case, so numbering starts again at 1.
    QDir(docs).removeRecursively();
    dm.reset();
    dm = std::make_unique<TDmKxBasic>();
    link.attach(dm.get());
    dm->SetMainForm(main.get());
    dm->SetIsModified(true);
    TKxScriptedDialogs dialogs;
    if (c.chosen.isEmpty()) {
      // Exit, Yes, and the Save-As dialog cancelled: the proposal names the recording.
      dialogs.Answer(mrYes, kLoadQuestion).ChooseFile(QString());
      bool canClose = true;
      dm->EvFormCloseQuery(canClose);
      ASSERT_FALSE(canClose);
      ASSERT_EQ(dm->File_ActName(), docs + "NewFile1.dat");
      dialogs.Answer(mrYes, "The actual document \"NewFile1.dat\" " + QString(kNewQuestion));
    } else {
      // An unnamed recording shows an empty name in the question.
      dialogs.Answer(mrYes, "The actual document \"\" " + QString(kNewQuestion));
      dialogs.ChooseFile(docs + c.chosen);
    }
    link.events.clear();
    dm->ActionFileNewExecute();
    if (!c.chosen.isEmpty()) {
      // The dialog proposes NewFile1.dat and is not asked to prompt about overwriting.
      ASSERT_EQ(dialogs.FileRequests().size(), 1);
      EXPECT_EQ(dialogs.FileRequests()[0].FileName, docs + "NewFile1.dat");
      EXPECT_FALSE(dialogs.FileRequests()[0].OverwritePrompt);
    }
    EXPECT_EQ(link.events, c.events);
    EXPECT_EQ(dm->File_ActName(), docs + c.created);
    EXPECT_EQ(status(), "File \"" + c.created + "\" created");
    // The new file holds "empty", written by FakeLink's load, while the recording's file holds
    // "rows", written by its save.
    EXPECT_EQ(KxTest_ReadFile(docs + c.created), "empty") << "a file of its own, empty";
    EXPECT_EQ(KxTest_ReadFile(docs + (c.chosen.isEmpty() ? "NewFile1.dat" : c.chosen)), "rows");
    EXPECT_FALSE(dm->IsModified());
  }
}

TEST_F(Basic, NewOnAnUnnamedRecordingWithTheDialogCancelled) {
  dm->SetIsModified(true);
  TKxScriptedDialogs dialogs;
  // Cancelling the Save-As dialog aborts the New and leaves SaveAsCancelMark at 1.
  dialogs.Answer(mrYes, kNewQuestion).ChooseFile(QString());
  dm->ActionFileNewExecute();
  EXPECT_TRUE(link.events.isEmpty());
  EXPECT_EQ(status(), "File \"NewFile1.dat\" not created, aborted by user");
  EXPECT_EQ(dm->SaveAsCancelMark(), 1);
  EXPECT_TRUE(dm->IsModified());
  // The proposal named the document.
  EXPECT_EQ(dm->File_ActName(), docs + "NewFile1.dat");
}

// A step whose file operation raises an error (a full disk, a missing folder, a damaged file)
// leaves the document as it was: its name (what "Filename:" shows), its modified mark and the
// open dialog's folder; the status bar and the log name the file that failed, and so does the
// error box, also when the storage's message does not.
TEST_F(Basic, AFailedSaveOpenOrNewLeavesTheDocumentAsItWas) {
  struct Case {
    const char* what;
    QString target;
    QString status;
    QString box;  // the error box's text
  };
  // The storage's message names no file, so the error box has to add the file itself.
  const QString storageError = "[KxData][Std]-710. Invalid binary storage";
  const QList<Case> cases = {
      {"save as", root + "/elsewhere/copy.dat", "File \"copy.dat\" NOT saved, please check drive",
       "Cannot save file \"" + root + "/elsewhere/copy.dat\". " + storageError},
      {"open", root + "/elsewhere/foreign.dat",
       "File \"foreign.dat\" NOT loaded, please check the file",
       "Cannot load file \"" + root + "/elsewhere/foreign.dat\". " + storageError},
      {"new", docs + "NewFile1.dat", "File \"NewFile1.dat\" NOT created, please check drive",
       "Cannot create file \"" + docs + "NewFile1.dat\". " + storageError},
      {"new, the error names the file", docs + "NewFile1.dat",
       "File \"NewFile1.dat\" NOT created, please check drive",
       "Cannot open file \"" + docs + "NewFile1.dat\". Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh FakeLink clears the errors and events left by the last case.
    link = FakeLink();
    link.attach(dm.get());
    // Clearing the modified mark first lets openExisting load run.dat without asking anything.
    dm->SetIsModified(false);
    openExisting(docs + "run.dat");
    KxTest_WriteFile(root + "/elsewhere/foreign.dat", "not a data file");
    dm->SetIsModified(true);
    QStringList shown;  // what "Filename:" shows, as the main window follows the event
    dm->OnFileNameChangedEvent = [&](QObject*) { shown << dm->File_ActName(); };
    const QString what = c.what;
    // In the "names" case the handler raises the full box text. That text already names the file,
    // so it must be shown unchanged.
    const QString error =
        what.contains("names") ? c.box : storageError;  // the handler's own message
    TKxScriptedDialogs dialogs;
    if (what == "save as") {
      link.saveError = error;
      // Save As shows only the error box. Open and New also ask their question first, which is why
      // two messages are expected.
      dialogs.ChooseFile(c.target).Answer(mrOk, c.box);
      dm->FileSaveAs1()->trigger();
    } else if (what == "open") {
      link.loadError = error;
      dialogs.ChooseFile(c.target).Answer(mrNo, kLoadQuestion).Answer(mrOk, c.box);
      dm->FileOpen1()->trigger();
    } else {
      link.loadError = error;
      dialogs.Answer(mrNo, kNewQuestion).Answer(mrOk, c.box);
      dm->ActionFileNew()->trigger();
    }
    ASSERT_EQ(dialogs.Messages().size(), 2 - (what == "save as" ? 1 : 0));
    EXPECT_EQ(dialogs.Messages().last().Text, c.box);
    EXPECT_EQ(dialogs.Messages().last().Type, TMsgDlgType::mtError);
    EXPECT_EQ(dm->File_ActName(), docs + "run.dat");
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), docs + "run.dat");
    EXPECT_EQ(dm->File_ActInitialDir(), docs);
    EXPECT_TRUE(dm->IsModified()) << "the recorded data are still not saved";
    EXPECT_TRUE(dm->File_NewName.isEmpty());
    EXPECT_EQ(status(), c.status);
    EXPECT_TRUE(modLogHas("DoStatusBarNotify " + c.status));
    // Saving now saves the document to its own file, without a question.
    link.events.clear();
    link.saveError.clear();
    dm->FileSaveAs1Accept();
    EXPECT_EQ(link.events, QStringList({"Save run.dat"}));
    dm->OnFileNameChangedEvent = nullptr;
  }
}

// A new file's name is one nothing in the folder holds (a link to nowhere neither), in a folder
// the file can be written to: when the current document's folder has vanished, the program's
// folder below the documents.
TEST_F(Basic, NewFileNamesSkipLinksAndVanishedFolders) {
  ASSERT_TRUE(QDir().mkpath(docs));
  // A link pointing nowhere still takes up NewFile1.dat, so the next name is NewFile2.dat.
  ASSERT_TRUE(QFile::link(root + "/nowhere/x.dat", docs + "NewFile1.dat"));
  EXPECT_EQ(dm->File_NewName_Create(), docs + "NewFile2.dat");
  openExisting(root + "/stick/run.dat");
  // New names go into the current document's folder.
  EXPECT_EQ(dm->File_NewName_Create(), root + "/stick/NewFile1.dat");
  ASSERT_TRUE(QDir(root + "/stick").removeRecursively());  // the stick was pulled
  TKxScriptedDialogs dialogs;
  dm->ActionFileNewExecute();
  // With that folder gone, New falls back to the documents folder. The link there still takes up
  // number 1.
  EXPECT_EQ(dm->File_ActName(), docs + "NewFile2.dat");
  EXPECT_EQ(status(), "File \"NewFile2.dat\" created");
}

TEST_F(Basic, SaveAsKeepsOrAsksBeforeOverwriting) {
  openExisting(docs + "run.dat");
  KxTest_WriteFile(docs + "other.dat", "x");
  {
    TKxScriptedDialogs dialogs;
    // Saving under the document's own name asks no overwrite question.
    dialogs.ChooseFile(docs + "run.dat");
    dm->FileSaveAs1()->trigger();
  }
  EXPECT_EQ(link.events, QStringList({"Save run.dat"}));
  EXPECT_EQ(status(), "File \"run.dat\" saved");
  link.events.clear();
  {
    TKxScriptedDialogs dialogs;
    // Cancelling the overwrite question saves nothing and keeps the document's name.
    dialogs.ChooseFile(docs + "other.dat").Answer(mrCancel, docs + "other.dat\n\n" + kOverwrite);
    dm->FileSaveAs1()->trigger();
  }
  EXPECT_TRUE(link.events.isEmpty());
  EXPECT_EQ(status(), "File \"other.dat\" not saved, aborted by user");
  EXPECT_EQ(dm->File_ActName(), docs + "run.dat");
  {
    TKxScriptedDialogs dialogs;
    // Agreeing to overwrite makes other.dat the document and the last saved file.
    dialogs.ChooseFile(docs + "other.dat").Answer(mrYes, kOverwrite);
    dm->FileSaveAs1()->trigger();
  }
  EXPECT_EQ(link.events, QStringList({"Save other.dat"}));
  EXPECT_EQ(dm->File_ActName(), docs + "other.dat");
  EXPECT_EQ(dm->SaveFile_Last(), docs + "other.dat");
}

TEST_F(Basic, SaveAsOfAnUnnamedDocumentProposesANewName) {
  dm->SetIsModified(true);
  TKxScriptedDialogs dialogs;
  dialogs.ChooseFile(QString());
  dm->FileSaveAs1()->trigger();
  ASSERT_EQ(dialogs.FileRequests().size(), 1);
  // An unnamed document is offered NewFile1.dat in the documents folder, with "dat" as the default
  // extension.
  EXPECT_EQ(dialogs.FileRequests()[0].FileName, docs + "NewFile1.dat");
  EXPECT_EQ(dialogs.FileRequests()[0].InitialDir, docs);
  EXPECT_EQ(dialogs.FileRequests()[0].DefaultExt, "dat");
  // The cancelled dialog leaves the mark at 1 and calls no save.
  EXPECT_EQ(dm->SaveAsCancelMark(), 1);
  EXPECT_TRUE(link.events.isEmpty());
}

TEST_F(Basic, AFailingSaveIsReportedAndEndsTheStepsThatNeedIt) {
  openExisting(docs + "run.dat");
  dm->SetIsModified(true);
  link.saveWorks = false;
  // A failed save keeps the modified mark and logs the same text the status bar shows.
  dm->FileSaveAs1Accept();
  EXPECT_EQ(status(), "File \"run.dat\" NOT saved, please check drive");
  EXPECT_TRUE(modLogHas("DoStatusBarNotify File \"run.dat\" NOT saved, please check drive"));
  EXPECT_TRUE(dm->IsModified());
  link.events.clear();
  {
    TKxScriptedDialogs dialogs;
    // Even after both Yes answers, the failed save of run.dat aborts the New before any clear or
    // load.
    dialogs.Answer(mrYes, kNewQuestion).Answer(mrYes, kOverwrite);
    dm->ActionFileNewExecute();
  }
  EXPECT_EQ(link.events, QStringList({"Save run.dat"}));
  EXPECT_EQ(status(), "File \"NewFile1.dat\" not created, aborted by user");
  link.events.clear();
  KxTest_WriteFile(docs + "next.dat", "x");
  {
    TKxScriptedDialogs dialogs;
    dialogs.Answer(mrYes, "The actual \"run.dat\" " + QString(kLoadQuestion));
    // The failed save aborts the open as well, and the pending name is still cleared.
    dm->File_NewName = docs + "next.dat";
    dm->FileOpen1Accept();
  }
  EXPECT_EQ(link.events, QStringList({"Save run.dat"}));
  EXPECT_EQ(status(), "File \"next.dat\" not loaded, aborted by user");
  EXPECT_EQ(dm->File_ActName(), docs + "run.dat");
  EXPECT_TRUE(dm->File_NewName.isEmpty());
}

TEST_F(Basic, OpenThroughItsDialog) {
  KxTest_WriteFile(docs + "a.dat", "x");
  TKxScriptedDialogs dialogs;
  dialogs.ChooseFile(docs + "a.dat");
  // A stale pending name is replaced by the file chosen in the dialog.
  dm->File_NewName = "stale";
  dm->FileOpen1()->trigger();
  ASSERT_EQ(dialogs.FileRequests().size(), 1);
  EXPECT_EQ(dialogs.FileRequests()[0].InitialDir, docs);
  // The filter comes as description and pattern pairs separated by '|'.
  EXPECT_EQ(dialogs.FileRequests()[0].Filter, "Data file (*.dat)|*.dat|All files (*.*)|*.*");
  EXPECT_EQ(link.events, QStringList({"Clear a.dat", "Load a.dat"}));
  EXPECT_EQ(status(), "File \"a.dat\" loaded");
  EXPECT_EQ(dm->File_ActName(), docs + "a.dat");
  EXPECT_EQ(dm->SaveFile_Last(), docs + "a.dat");
  EXPECT_TRUE(dm->IsFileLoaded());
}

TEST_F(Basic, OpenOnAModifiedDocument) {
  KxTest_WriteFile(docs + "b.dat", "x");
  struct Case {
    int answer;
    QStringList events;
    QString status;
  };
  // Cancel loads nothing. No discards the changes and loads. Yes saves a.dat first, then loads.
  const QList<Case> cases = {
      {mrCancel, {}, "File \"b.dat\" not loaded, aborted by user"},
      {mrNo, {"Clear b.dat", "Load b.dat"}, "File \"b.dat\" loaded"},
      {mrYes, {"Save a.dat", "Clear b.dat", "Load b.dat"}, "File \"b.dat\" loaded"},
  };
  for (const Case& c : cases) {
    // a.dat is opened again in each case, so every case starts from the same modified document.
    openExisting(docs + "a.dat");
    dm->SetIsModified(true);
    TKxScriptedDialogs dialogs;
    dialogs.Answer(c.answer, "The actual \"a.dat\" " + QString(kLoadQuestion));
    dm->File_NewName = docs + "b.dat";
    dm->FileOpen1Accept();
    EXPECT_EQ(link.events, c.events);
    EXPECT_EQ(status(), c.status);
  }
}

TEST_F(Basic, OpenOnAnUnnamedRecordingSavesThroughTheDialog) {
  KxTest_WriteFile(docs + "b.dat", "x");
  dm->SetIsModified(true);
  {
    TKxScriptedDialogs dialogs;
    dialogs.Answer(mrYes, "The actual \"\" " + QString(kLoadQuestion)).ChooseFile(docs + "rec.dat");
    dm->File_NewName = docs + "b.dat";
    dm->FileOpen1Accept();
  }
  EXPECT_EQ(link.events, QStringList({"Save rec.dat", "Clear b.dat", "Load b.dat"}));
  EXPECT_TRUE(QFile::exists(docs + "rec.dat"));
  EXPECT_EQ(status(), "File \"b.dat\" loaded");
}

TEST_F(Basic, OpenOnAnUnnamedRecordingWithTheSaveDialogCancelled) {
  KxTest_WriteFile(docs + "b.dat", "x");
  dm->SetIsModified(true);
  TKxScriptedDialogs dialogs;
  dialogs.Answer(mrYes, kLoadQuestion).ChooseFile(QString());
  dm->File_NewName = docs + "b.dat";
  dm->FileOpen1Accept();
  // Nothing written under an empty or made-up name, nothing loaded over the recording.
  EXPECT_TRUE(link.events.isEmpty());
  EXPECT_EQ(status(), "File \"b.dat\" not loaded, aborted by user");
  EXPECT_TRUE(dm->IsModified());
  EXPECT_FALSE(QFile::exists(docs + "NewFile1.dat"));
}

TEST_F(Basic, NextAndPreviousWalkTheFolder) {
  const QString runs = root + "/runs/";
  // b.txt is in the folder so the walk has to skip files that do not end in .dat.
  for (const char* f : {"a.dat", "b.dat", "c.dat", "b.txt"}) KxTest_WriteFile(runs + f, "x");
  openExisting(runs + "b.dat");
  {
    TKxScriptedDialogs dialogs;
    // From b.dat, Next loads c.dat, the next .dat file by name.
    dm->ActionFileNext()->trigger();
  }
  EXPECT_EQ(dm->File_ActName(), runs + "c.dat");
  EXPECT_EQ(status(), "File \"c.dat\" loaded");
  {
    TKxScriptedDialogs dialogs;
    // At the last file Next offers to start from the first one. No leaves c.dat loaded.
    dialogs.Answer(mrNo, "All files were processed.\n\nDo you want to load the first file ?");
    dm->ActionFileNextExecute();
  }
  EXPECT_EQ(dm->File_ActName(), runs + "c.dat");
  {
    TKxScriptedDialogs dialogs;
    // Answering Yes goes back to a.dat, the first .dat file.
    dialogs.Answer(mrYes, "All files were processed.");
    dm->ActionFileNextExecute();
  }
  EXPECT_EQ(dm->File_ActName(), runs + "a.dat");
  link.events.clear();
  {
    TKxScriptedDialogs dialogs;
    // On the first file Previous does nothing and asks nothing.
    dm->ActionFilePrevExecute();  // the first file: nothing
  }
  EXPECT_TRUE(link.events.isEmpty());
  openExisting(runs + "c.dat");
  dm->SetIsModified(true);
  {
    TKxScriptedDialogs dialogs;
    // Previous on a modified document asks first. No discards the changes and loads b.dat.
    dialogs.Answer(mrNo, "The actual \"c.dat\" " + QString(kLoadQuestion));
    dm->ActionFilePrevExecute();
  }
  EXPECT_EQ(link.events, QStringList({"Clear b.dat", "Load b.dat"}));
}

TEST_F(Basic, ExportReportsWhatHappenedAndLeavesModifiedAlone) {
  // Export stays disabled until a file is loaded.
  EXPECT_FALSE(dm->FileExport1()->isEnabled());
  openExisting(root + "/data/run.dat");
  EXPECT_TRUE(dm->FileExport1()->isEnabled());
  dm->SetIsModified(true);
  TKxScriptedDialogs dialogs;  // the action never shows its own dialog
  dm->FileExport1()->trigger();
  // The export name is the document's name with .csv, in the document's folder, and the export
  // folder becomes that folder.
  EXPECT_EQ(link.events, QStringList({"Export run.csv .csv"}));
  EXPECT_EQ(dm->File_ExportName, root + "/data/run.csv");
  EXPECT_EQ(dm->File_ExportInitialDir(), root + "/data/");
  EXPECT_EQ(status(), "File \"run.csv\" exported");
  // Exporting leaves the modified mark alone.
  EXPECT_TRUE(dm->IsModified());

  link.exportResult = false;
  // A false result reports "NOT exported" and logs it. A cleared export name with a true result
  // counts as aborted by the user.
  dm->FileExport1BeforeExecute();
  EXPECT_EQ(status(), "File \"run.csv\" NOT exported, please check drive");
  EXPECT_TRUE(modLogHas("NOT exported, please check drive"));
  link.exportResult = true;
  link.exportWritesNothing = true;
  dm->FileExport1BeforeExecute();
  EXPECT_EQ(status(), "File \"run.csv\" not exported, aborted by user");
}

TEST_F(Basic, EnabledStatesFollowTheDocument) {
  // With no document, only New is enabled among these.
  dm->UpdateActions();
  EXPECT_FALSE(dm->FileSaveAs1()->isEnabled());
  EXPECT_FALSE(dm->ActionFileNext()->isEnabled());
  EXPECT_FALSE(dm->ActionFilePrev()->isEnabled());
  EXPECT_FALSE(dm->ActionPrintPrint()->isEnabled());
  EXPECT_FALSE(dm->ActionFileConnected()->isEnabled());
  EXPECT_TRUE(dm->ActionFileNew()->isEnabled());
  dm->SetIsModified(true);
  // A modified document enables Save As. A loaded file enables print setup and preview.
  EXPECT_TRUE(dm->FileSaveAs1()->isEnabled());
  dm->SetIsFileLoaded(true);
  EXPECT_TRUE(dm->ActionPrintSetup()->isEnabled());
  EXPECT_TRUE(dm->ActionPrintPreview()->isEnabled());
  bool connected = false;
  // The handler gets false and sets the connected state. Connected is enabled only when it sets
  // true.
  dm->OnCheckConnectionEvent = [&](QObject*, bool& b) {
    EXPECT_FALSE(b);
    b = connected;
  };
  connected = true;
  dm->UpdateActions();
  EXPECT_TRUE(dm->ActionFileConnected()->isEnabled());
  // One action per shortcut: Ctrl+A is Save As's.
  int ctrlA = 0;
  // Counts every managed action with Ctrl+A. The count must be exactly one, and that one must be
  // Save As.
  for (QAction* a : dm->ActionManager1())
    if (a->shortcut() == QKeySequence("Ctrl+A")) ++ctrlA;
  EXPECT_EQ(ctrlA, 1);
  EXPECT_EQ(dm->FileSaveAs1()->shortcut(), QKeySequence("Ctrl+A"));
  EXPECT_EQ(TDmKxBasic::ActionCategory(dm->ActionPrintPrint()), "Print");
  EXPECT_FALSE(dm->KxSkinBarComboAction1()->isVisible());
}

TEST_F(Basic, PrintActionsRunTheirEventsWhenAssigned) {
  QStringList calls;
  dm->SetIsFileLoaded(true);
  // Without OnPrintPreviewEvent nothing runs, even when OnPrintPreviewEvent_M is set.
  dm->ActionPrintPreview()->trigger();  // nothing assigned: nothing happens
  dm->OnPrintPreviewEvent_M = [&](QObject* s) { calls << "M " + s->objectName(); };
  dm->ActionPrintPreview()->trigger();  // only the _M event: still nothing
  EXPECT_TRUE(calls.isEmpty());
  dm->OnPrintPreviewEvent = [&](QObject* s) { calls << "E " + s->objectName(); };
  dm->ActionPrintPreview()->trigger();
  // With both assigned, the _M event runs first. Each gets the action as sender.
  EXPECT_EQ(calls, QStringList({"M ActionPrintPreview", "E ActionPrintPreview"}));
}

TEST_F(Basic, CaptionAndStatusBar) {
  EXPECT_EQ(main->windowTitle(), "Zephrix Reader: (Version 1.0.7.428)");
  // The handler flips the value it is given. The expected mark shows that the module ignores that
  // change.
  dm->OnModifiedChanged = [&](QObject*, bool& b) {
    b = !b;  // a change by the handler has no effect
    dm->UpdateMainForm_Caption();
  };
  dm->SetIsModified(true);
  EXPECT_TRUE(dm->IsModified());
  // While modified, the caption starts with '*'.
  EXPECT_EQ(main->windowTitle(), "*Zephrix Reader: (Version 1.0.7.428)");
  dm->SetIsModified(false);
  EXPECT_EQ(main->windowTitle(), "Zephrix Reader: (Version 1.0.7.428)");

  // A bar named dxStatusBar1 is found too; one with neither name is not.
  QMainWindow other;
  auto* bar1 = new QStatusBar(&other);
  bar1->setObjectName("dxStatusBar1");
  auto* p = new QLabel(bar1);
  bar1->addWidget(p);
  // A bar named dxStatusBar1 on the new main window is used. The old panel keeps its text.
  dm->SetMainForm(&other);
  dm->DoStatusBarNotify("hello", false);
  EXPECT_EQ(p->text(), "hello");
  EXPECT_NE(status(), "hello");
}

TEST_F(Basic, StatusGoesToTheEventWhenAssignedAndNowhereWithoutABar) {
  QStringList got;
  // With the event assigned, the status goes to it and not to the bar, but it is still logged.
  dm->OnStatusBarNotify = [&](QObject*, const QString& m) { got << m; };
  dm->DoStatusBarNotify("one", true);
  EXPECT_EQ(got, QStringList({"one"}));
  EXPECT_TRUE(status().isEmpty());
  EXPECT_TRUE(modLogHas("DoStatusBarNotify one"));
  dm->OnStatusBarNotify = nullptr;
  auto fresh = std::unique_ptr<TDmKxBasic>();
  TKxScriptedDialogs dialogs;
  // Creating a second module shows a "Module already loaded" box, answered here before it appears.
  dialogs.Answer(mrOk, "DmKxBasic: Module already loaded");
  fresh = std::make_unique<TDmKxBasic>();
  // Without a main window, or with one that has no status bar, the status is dropped and
  // StatusBar() is null.
  fresh->DoStatusBarNotify("dropped", false);  // no main window: dropped silently
  fresh->UpdateMainForm_Caption();
  QMainWindow bare;
  fresh->SetMainForm(&bare);
  fresh->DoStatusBarNotify("dropped", false);
  EXPECT_EQ(fresh->StatusBar(), nullptr);
}

TEST_F(Basic, CloseQuery) {
  const QString logFile = KxSys_SysLogFile_Name();
  struct Case {
    const char* what;
    bool named;
    int answer;  // mrNone: not modified
    QString chooseFile;
    bool saveWorks;
    bool canClose;
    QStringList events;
    QString status;
  };
  // When closing is allowed, the timer is switched off and the log file is written. When it is
  // refused, the timer keeps running and no log file is written.
  const QList<Case> cases = {
      {"unmodified", true, mrNone, {}, true, true, {}, {}},
      {"cancel",
       true,
       mrCancel,
       {},
       true,
       false,
       {},
       "File \"run.dat\" not saved, aborted by user"},
      {"no", true, mrNo, {}, true, true, {}, {}},
      {"yes", true, mrYes, {}, true, true, {"Save run.dat"}, "File \"run.dat\" saved"},
      {"yes, save fails",
       true,
       mrYes,
       {},
       false,
       false,
       {"Save run.dat"},
       "File \"run.dat\" NOT saved, please check drive"},
      {"yes, unnamed, dialog cancelled",
       false,
       mrYes,
       "",
       true,
       false,
       {},
       "File \"NewFile1.dat\" not saved, aborted by user"},
      {"yes, unnamed, saved",
       false,
       mrYes,
       "rec.dat",
       true,
       true,
       {"Save rec.dat"},
       "File \"rec.dat\" saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh module per case, with the timer switched back on and the log file removed, so each
    // case shows its own effects.
    dm.reset();
    panel->clear();
    dm = std::make_unique<TDmKxBasic>();
    link.attach(dm.get());
    dm->SetMainForm(main.get());
    timers->SetEnabled(0, true);
    QFile::remove(logFile);
    if (c.named) openExisting(docs + "run.dat");
    panel->clear();
    link.events.clear();
    link.saveWorks = c.saveWorks;
    // Adds a log line so a close that is allowed has something to write.
    KxSys_GlobalHelper->SysLog_Add(nullptr, "Test ", c.what);
    TKxScriptedDialogs dialogs;
    if (c.answer != mrNone) {
      dm->SetIsModified(true);
      dialogs.Answer(c.answer,
                     QString("The actual \"%1\" ").arg(c.named ? "run.dat" : "") + kLoadQuestion);
      // An unnamed document is saved through the dialog. An empty choice cancels the dialog, which
      // refuses the close.
      if (!c.named) dialogs.ChooseFile(c.chooseFile.isEmpty() ? QString() : docs + c.chooseFile);
    }
    bool canClose = true;
    dm->EvFormCloseQuery(canClose);
    EXPECT_EQ(canClose, c.canClose);
    EXPECT_EQ(link.events, c.events);
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(timers->Enabled(0), !c.canClose);
    EXPECT_EQ(QFile::exists(logFile), c.canClose);
    if (c.canClose) {
      EXPECT_TRUE(
          QString::fromUtf8(KxTest_ReadFile(logFile)).contains("DmKxBasic In EvFormCloseQuery"));
    }
  }
}

TEST_F(Basic, AnUnwritableLogFileDoesNotKeepTheProgramOpen) {
  const QString logFile = KxSys_SysLogFile_Name();
  // A folder at the log file's path makes writing it fail.
  ASSERT_TRUE(QDir().mkpath(logFile));  // a folder where the file should go
  KxSys_GlobalHelper->SysLog_Add(nullptr, "Test ", "line");
  const int lines = KxSys_GlobalHelper->SysLog_Count();
  TKxScriptedDialogs dialogs;
  dialogs.Answer(mrOk, "could not be written");
  bool canClose = true;
  dm->EvFormCloseQuery(canClose);
  // The failed write is reported in the status bar, but the program may still close and no log
  // lines are lost.
  EXPECT_TRUE(canClose);
  EXPECT_TRUE(status().startsWith("The log file \""));
  EXPECT_GE(KxSys_GlobalHelper->SysLog_Count(), lines);
}

TEST_F(Basic, SettingsRoundTrip) {
  const QString in = root + "/my/input/";
  const QString ex = root + "/my/export/";
  // Both folders are written to the user's ini on destruction, under [%FORM_NAME%] as FOInDir and
  // FOExDir.
  dm->SetFile_ActInitialDir(in);
  dm->SetFile_ExportInitialDir(ex);
  const QString ini = dm->KxAppIniFileStorage()->FullFileName();
  EXPECT_EQ(ini, userIni());
  dm.reset();
  QString text = QString::fromUtf8(KxTest_ReadFile(ini));
  EXPECT_TRUE(text.contains("[%FORM_NAME%]")) << text.toStdString();
  EXPECT_TRUE(text.contains("FOInDir=" + in)) << text.toStdString();
  EXPECT_TRUE(text.contains("FOExDir=" + ex)) << text.toStdString();
  // The folders come back, created when missing.
  EXPECT_FALSE(QFileInfo(in).isDir());
  // A new module reads the folders back and creates any that are missing.
  dm = std::make_unique<TDmKxBasic>();
  EXPECT_EQ(dm->File_ActInitialDir(), in);
  EXPECT_EQ(dm->File_ExportInitialDir(), ex);
  EXPECT_TRUE(QFileInfo(in).isDir());
  EXPECT_TRUE(QFileInfo(ex).isDir());
  // The defaults: the program's folder below the public documents.
  dm.reset();
  QFile::remove(ini);
  // Without the ini file, both folders default to the documents folder.
  dm = std::make_unique<TDmKxBasic>();
  EXPECT_EQ(dm->File_ActInitialDir(), docs);
  EXPECT_EQ(dm->File_ExportInitialDir(), docs);
}

TEST_F(Basic, IniReadsComeFromTheMainWindowSection) {
  // Reads come from the [FrmKxMain] section. A value that is not a number gives the default, so
  // "Bad" reads as 7.
  KxTest_WriteFile(userIni(), "[FrmKxMain]\r\nSkin=Classic\r\nSplashMode=2\r\nBad=x\r\n");
  EXPECT_EQ(KxBase_IniReadString("Skin", "Vantaro"), "Classic");
  EXPECT_EQ(KxBase_IniReadString("Missing", "Vantaro"), "Vantaro");
  EXPECT_EQ(KxBase_IniReadInteger("SplashMode", 0), 2);
  EXPECT_EQ(KxBase_IniReadInteger("Bad", 7), 7);
}

TEST_F(Basic, DockLayoutFileRoundTrip) {
  // chopped(4) drops the ini's ".ini", so the layout file has the same name with ".pos".
  EXPECT_EQ(dm->DockLayoutFileName(), userIni().chopped(4) + ".pos");
  QMainWindow w;
  w.setCentralWidget(new QWidget);
  auto* dock = new QDockWidget("Nav", &w);
  dock->setObjectName("dxNavBarLeft");
  w.addDockWidget(Qt::LeftDockWidgetArea, dock);
  // Loading fails while no layout file exists. After a save, loading moves the dock back to the
  // saved right area, and a damaged file fails to load.
  EXPECT_FALSE(dm->LoadDockLayout(&w));  // no file yet
  w.addDockWidget(Qt::RightDockWidgetArea, dock);
  ASSERT_TRUE(dm->SaveDockLayout(&w));
  w.addDockWidget(Qt::LeftDockWidgetArea, dock);
  EXPECT_TRUE(dm->LoadDockLayout(&w));
  EXPECT_EQ(w.dockWidgetArea(dock), Qt::RightDockWidgetArea);
  KxTest_WriteFile(dm->DockLayoutFileName(), "garbage");
  EXPECT_FALSE(dm->LoadDockLayout(&w));
}

TEST_F(Basic, HelpOpensTheGuideBesideTheProgramOrInstalledInTheBrowser) {
  // An installed program: <prefix>/bin/ZpxReader, its guide in <prefix>/share/zpxreader/.
  KxApp_SetExeFileName(root + "/usr/bin/ZpxReader");
  const QString beside = root + "/usr/bin/ZpxReader.html";
  const QString installed = KxSys_InstalledDataPath() + "ZpxReader.html";
  QStringList launched;
  // The launcher is replaced, so nothing really opens and the tests only record "program args".
  KxSys_SetLauncher([&](const QString& program, const QStringList& args, const QString&) {
    launched << program + " " + args.join(' ');
    return true;
  });
  const struct {
    const char* What;
    bool Beside, Installed;
    QString Opened;  // empty: none, the status says it is missing
  } cases[] = {
      {"none", false, false, QString()},
      {"installed", false, true, installed},
      {"beside the program and installed", true, true, beside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    QFile::remove(beside);
    QFile::remove(installed);
    ASSERT_TRUE(!c.Beside || KxTest_WriteFile(beside, "<html></html>"));
    ASSERT_TRUE(!c.Installed || KxTest_WriteFile(installed, "<html></html>"));
    // A new module in every case, because the help file is chosen when the module is created.
    dm.reset();  // the help file is chosen when the module is created
    dm = std::make_unique<TDmKxBasic>();
    dm->SetMainForm(main.get());
    panel->clear();
    launched.clear();
    dm->ActionOptionHelp()->trigger();
    if (c.Opened.isEmpty()) {
      // With no guide at all, the status names the one beside the program.
      EXPECT_EQ(status(), "Help file \"" + beside + "\" is missing");
      EXPECT_TRUE(logHas("DmKxBasic Help file"));
      EXPECT_TRUE(launched.isEmpty());
    } else {
      // The guide beside the program wins over the installed one.
      EXPECT_EQ(dm->HelpFile(), c.Opened);
      EXPECT_EQ(launched, QStringList({"xdg-open " + c.Opened}));
      EXPECT_EQ(status(), "");
    }
  }
  KxSys_SetLauncher(nullptr);
}

// Help on a machine where the guide cannot be opened says why: no desktop opener, one that
// cannot start, or one that finds no browser (and ends at once saying so).
TEST_F(Basic, HelpThatCannotBeOpenedSaysWhy) {
  KxApp_SetExeFileName(root + "/usr/bin/ZpxReader");
  const QString guide = root + "/usr/bin/ZpxReader.html";
  ASSERT_TRUE(KxTest_WriteFile(guide, "<html></html>"));
  dm.reset();
  dm = std::make_unique<TDmKxBasic>();
  dm->SetMainForm(main.get());
  const struct {
    const char* What;
    bool FailingLauncher;
    QByteArray Opener;  // the stand-in's script; empty: none on the PATH
    QString Why;
  } cases[] = {
      {"no opener", false, "",
       "xdg-open, the desktop's program that opens files, is not installed (package xdg-utils)"},
      {"a launcher that fails", true, "", "xdg-open could not be started"},
      {"no browser", false, "exit 3",
       "xdg-open found no program for it (no desktop, or no program for this kind of file)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Puts the case's script on the PATH as the opener. An empty script means there is no opener.
    KxTestOpener opener(root + "/bin", c.Opener);
    if (c.FailingLauncher)
      KxSys_SetLauncher([](const QString&, const QStringList&, const QString&) { return false; });
    panel->clear();
    dm->ActionOptionHelp()->trigger();
    const QString said = "Help file \"" + guide + "\" could not be opened: " + c.Why;
    // The status may come only after trigger returns, so the test waits for it.
    EXPECT_TRUE(KxTest_WaitFor([&] { return status() == said; }, 20000)) << status().toStdString();
    EXPECT_TRUE(logHas("DmKxBasic " + said));
    KxSys_SetLauncher(nullptr);
  }
}

// ---- skins ----

const char* kTwoSkins =
    "# two skins\n"
    "[First]\n"
    "Window = #102030\n"
    "@style\n"
    "QLabel { color: #010203; }\n"
    "@end\n"
    "\n"
    "[Second]\n"
    "Window = #405060\n"
    "Text.Disabled = #777777\n";

// Its object names match the ones the skin code looks for. The constructor ignores its owner
// argument.
class DockedSkinForm : public QWidget {
 public:
  explicit DockedSkinForm(QObject*) {
    setObjectName("FrmSkinned");
    auto* layout = new QWidget(this);
    layout->setObjectName("dxLayoutControl1");
    ctl = new TKxSkinController(this);
    ctl->setObjectName("dxSkinController1");
    // Records each call as sender, control and the use flag, each as "nil" when null.
    ctl->OnSkinControl = [this](QObject* s, QWidget* c, bool& use) {
      calls << QString("%1 %2 %3")
                   .arg(s ? "sender" : "nil", c ? "control" : "nil", use ? "true" : "false");
    };
  }
  TKxSkinController* ctl;
  QStringList calls;
};

TEST_F(Basic, SkinsFromATwoSkinFile) {
  const QString file = root + "/opt/zpx/ZpxReader.skin";
  TKxGlobalInfo::strSkinFileName = file;
  QComboBox combo;
  KxSkins_ComboBox_Fill(main.get(), &combo);
  EXPECT_EQ(combo.count(), 0);
  EXPECT_TRUE(logHas("FrmKxMain Error: Skin file \"" + file + "\" is missing"));

  // A damaged file: no skins, and the log says where and why.
  KxTest_WriteFile(file, "[First]\n@style\nQLabel {}\n");
  KxSkins_ComboBox_Fill(main.get(), &combo);
  EXPECT_EQ(combo.count(), 0);
  EXPECT_TRUE(
      logHas("FrmKxMain Error: Skin file \"" + file + "\": line 2: style sheet without \"@end\""));

  KxTest_WriteFile(file, kTwoSkins);
  KxSkins_ComboBox_Fill(main.get(), &combo);
  ASSERT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.itemText(0), "First");
  EXPECT_EQ(combo.itemText(1), "Second");

  QWidget host;
  auto* box = new QWidget(&host);
  QObject app;
  // The app owner is set only around creating the docked form.
  KxLib_SetAppOwner(&app);
  auto* form = KxForm_CreateDocked<DockedSkinForm>(box);
  KxLib_SetAppOwner(nullptr);
  // -2 means the style event has not fired yet.
  int style = -2;
  dm->OnStyleChangedEvent = [&](QObject* s, int i) {
    EXPECT_EQ(s, nullptr);
    style = i;
  };
  QString changed;
  dm->OnSkinChangedEvent = [&](QObject*, const QString& n) { changed = n; };
  dm->KxSkinBarComboAction1()->SetControl(&combo);

  // The skin already in use: nothing applied, no message.
  TKxGlobalInfo::strSkinName = "First";
  combo.setCurrentIndex(0);
  dm->KxSkinBarComboAction1()->OnChange(&combo);
  EXPECT_EQ(style, -2);
  EXPECT_TRUE(status().isEmpty());
  EXPECT_EQ(changed, "First");

  // Choosing the second skin applies it as "UserSkin". Its palette reaches the application and
  // every controller.
  combo.setCurrentIndex(1);
  dm->KxSkinBarComboAction1()->OnChange(&combo);
  EXPECT_EQ(style, 1);
  EXPECT_EQ(status(), "Application skin changed to UserSkin");
  EXPECT_EQ(TKxGlobalInfo::strSkinName, "UserSkin");
  EXPECT_EQ(changed, "UserSkin");
  ASSERT_NE(KxSkin_UserSkin(), nullptr);
  EXPECT_EQ(KxSkin_UserSkin()->Name, "Second");
  EXPECT_EQ(KxSkin_UserSkin()->Palette.color(QPalette::Window), QColor("#405060"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#405060"));
  EXPECT_EQ(dm->cxLookAndFeelController1()->SkinName, "UserSkin");
  EXPECT_EQ(dm->dxLayoutSkinLookAndFeel1()->SkinName, "UserSkin");
  EXPECT_EQ(form->ctl->SkinName, "UserSkin");
  // The docked form's controller is asked exactly once, with a null sender and control, and use
  // set to true.
  EXPECT_EQ(form->calls, QStringList({"nil nil true"}));
  EXPECT_EQ(KxLayout_LookAndFeel(form->findChild<QObject*>("dxLayoutControl1")),
            dm->dxLayoutSkinLookAndFeel1());

  // Without the file the item's name is applied as it is, and the missing file logged.
  QFile::remove(file);
  combo.setCurrentIndex(0);
  dm->KxSkinBarComboAction1Execute();
  EXPECT_EQ(status(), "Application skin changed to First");
  EXPECT_TRUE(logHas("Error: Skin file \"" + file + "\" is missing"));
  // Palette and style sheet are application-wide, so they are reset for the tests that follow.
  QApplication::setPalette(QPalette());
  qApp->setStyleSheet(QString());
}

TEST_F(Basic, LookAndFeelComboListsThePainters) {
  TKxLookAndFeelComboBox combo;
  QWidget owner;
  owner.setObjectName("FrmKxMain");
  auto* layout = new QWidget(&owner);
  layout->setObjectName("dxLayoutControl1");
  dm->cxLookAndFeelController1()->SkinName = "Fusion";
  // The combo lists the painters, and the current item is the controller's skin name.
  KxSkins_ComboBox_Fill(&owner, &combo);
  EXPECT_GT(combo.count(), 0);
  EXPECT_EQ(combo.currentText(), "Fusion");
  EXPECT_EQ(KxLayout_LookAndFeel(layout), dm->dxLayoutSkinLookAndFeel1());
  int style = -2;
  dm->OnStyleChangedEvent = [&](QObject*, int i) { style = i; };
  KxSkins_ComboBox_ToSkin(nullptr, &combo);
  EXPECT_EQ(style, combo.currentIndex());
  EXPECT_EQ(status(), "Application skin changed to Fusion");

  // Choosing another painter applies it to the application at once.
  const QString before = QApplication::style()->name();
  // Looks for a painter whose name differs from the current style. If there is one, it is applied
  // and the old style is put back after.
  int other = -1;
  for (int i = 0; i < combo.count() && other < 0; ++i)
    if (combo.itemText(i).compare(before, Qt::CaseInsensitive) != 0) other = i;
  if (other >= 0) {
    combo.setCurrentIndex(other);
    KxSkins_ComboBox_ToSkin(nullptr, &combo);
    EXPECT_EQ(QApplication::style()->name().toLower(), combo.itemText(other).toLower());
    EXPECT_EQ(dm->cxLookAndFeelController1()->SkinName, combo.itemText(other));
    QApplication::setStyle(before);
  }
}

// ---- splash ----

class FakeAbout : public QWidget, public IKxAboutWindow {
 public:
  // Keeps the name of the page shown last. Only "splash" counts as the splash page being visible.
  QString page;
  void About_ShowSplashPage() override { page = "splash"; }
  void About_ShowLogPage() override { page = "log"; }
  void About_ShowAboutPage() override { page = "about"; }
  bool About_SplashPageVisible() const override { return page == "splash"; }
};

TEST_F(Basic, SplashShowsAndHidesByMode) {
  QPointer<FakeAbout> frm;
  // Creates the fake window only when asked to, so AboutForm(false) can check that it is gone.
  KxBase_SetAboutFormProvider([&](bool create) -> QWidget* {
    if (!frm && create) frm = new FakeAbout;
    return frm.data();
  });
  // No wait for the splash during the test. The module's default of 2100 ms is restored at the
  // end.
  KxBase_SetSplashWaitMs(0);
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    KxTest_WriteFile(userIni(), QString("[FrmKxMain]\nSplashMode=%1\n").arg(mode).toUtf8());
    KxBase_AboutForm(true);
    ASSERT_EQ(KxBase_FrmAbout.data(), frm.data());
    KxBase_Splash(true);
    // Mode 2 shows the log page, which stays open when the splash is hidden. Any other mode shows
    // the splash page.
    EXPECT_EQ(frm->page, mode == 2 ? "log" : "splash");
    EXPECT_TRUE(frm->isVisible());
    KxBase_Splash(false);
    EXPECT_EQ(frm->isVisible(), mode == 2);  // the log page stays open
    KxBase_AboutForm(false);
    EXPECT_TRUE(frm.isNull());
    EXPECT_TRUE(KxBase_FrmAbout.isNull());
  }
  EXPECT_TRUE(logHas("KxBase_Splash Show Splash"));
  EXPECT_TRUE(logHas("KxBase_Splash After Hide Splash"));

  // About: the log page without blocking when the keys are held.
  KxBase_AboutForm(true);
  // With the keys reported as held, About shows the log page.
  KxBase_SetLogPageKeysProvider([] { return true; });
  dm->ActionOptionAbout()->trigger();
  EXPECT_EQ(frm->page, "log");
  EXPECT_TRUE(frm->isVisible());
  EXPECT_TRUE(logHas("DmKxBasic Before Show About"));
  EXPECT_TRUE(logHas("DmKxBasic After  Show About"));
  KxBase_AboutForm(false);
  KxBase_SetLogPageKeysProvider(nullptr);
  KxBase_SetAboutFormProvider(nullptr);
  KxBase_SetSplashWaitMs(2100);
}

TEST_F(Basic, FontsLoadByResourceName) {
  // An unknown resource name raises an error. Unloading it is ignored and leaves a count of 0.
  EXPECT_THROW(KxBase_FontLoad("NO_SUCH_FONT"), std::runtime_error);
  KxBase_FontUnload("NO_SUCH_FONT");  // ignored
  EXPECT_EQ(KxBase_FontLoadedCount("NO_SUCH_FONT"), 0);

  // The main window's two names; the names the windows use resolve to the loaded faces.
  ASSERT_NO_THROW(KxBase_FontLoad("LCD_BaseB"));
  ASSERT_NO_THROW(KxBase_FontLoad("lcd_baseb"));  // case does not matter
  ASSERT_NO_THROW(KxBase_FontLoad("DS_Digital"));
  // Names are counted without regard to case, so loading "LCD_BaseB" and "lcd_baseb" counts 2.
  EXPECT_EQ(KxBase_FontLoadedCount("LCD_BaseB"), 2);
  EXPECT_EQ(KxBase_FontLoadedCount("DS_Digital"), 1);
  for (const char* name : {"LCD", "LCD_BaseB", "DS_Digital"}) {
    SCOPED_TRACE(name);
    // Each name the windows use maps to exactly one family, and that family is installed.
    ASSERT_EQ(QFont::substitutes(name).size(), 1);
    const QString family = QFont::substitutes(name).first();
    EXPECT_EQ(QFontInfo(QFont(name)).family().toLower(), family.toLower());
    EXPECT_TRUE(QFontDatabase::families().contains(family, Qt::CaseInsensitive));
  }
  // Each unload takes away one load. The substitution for "LCD" lasts until the count reaches 0,
  // and further unloads are ignored.
  KxBase_FontUnload("LCD_BaseB");
  EXPECT_EQ(KxBase_FontLoadedCount("LCD_BaseB"), 1);
  EXPECT_FALSE(QFont::substitutes("LCD").isEmpty()) << "one entry is still loaded";
  KxBase_FontUnload("LCD_BaseB");
  KxBase_FontUnload("LCD_BaseB");  // nothing left: ignored
  EXPECT_EQ(KxBase_FontLoadedCount("LCD_BaseB"), 0);
  EXPECT_TRUE(QFont::substitutes("LCD").isEmpty());
  KxBase_FontUnload("DS_Digital");
  EXPECT_EQ(KxBase_FontLoadedCount("DS_Digital"), 0);
}

TEST_F(Basic, ScreenDpiHasATestHook) {
  EXPECT_GT(KxBase_ScreenDpi(), 0);
  // The provider overrides the real value. Resetting it to null brings back a real, non-zero
  // value.
  KxBase_SetScreenDpiProvider([] { return 120; });
  EXPECT_EQ(KxBase_ScreenDpi(), 120);
  KxBase_SetScreenDpiProvider(nullptr);
  EXPECT_NE(KxBase_ScreenDpi(), 0);
}

TEST_F(Basic, AboutReadsTheKeyboardWhenNoTestProviderIsInstalled) {
  QPointer<FakeAbout> frm;
  KxBase_SetAboutFormProvider([&](bool create) -> QWidget* {
    if (!frm && create) frm = new FakeAbout;
    return frm.data();
  });
  KxBase_AboutForm(true);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  QWindow* w = main->windowHandle();
  // Shift and Ctrl held, as the window system reports them.
  QTest::keyPress(w, Qt::Key_Shift, Qt::ShiftModifier);
  QTest::keyPress(w, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_TRUE(KxBase_KeyState().LeftShift);
  EXPECT_TRUE(KxBase_KeyState().LeftCtrl);
  dm->ActionOptionAbout()->trigger();
  EXPECT_EQ(frm->page, "log");
  EXPECT_TRUE(frm->isVisible());
  // Shift and Ctrl together show the log page without making it modal.
  EXPECT_FALSE(frm->isModal()) << "the log page does not block";
  frm->hide();

  QTest::keyRelease(w, Qt::Key_Control, Qt::ShiftModifier);
  EXPECT_FALSE(KxBase_KeyState().LeftCtrl);
  dm->ActionOptionAbout()->trigger();
  // With only Shift held, About shows its normal page.
  EXPECT_EQ(frm->page, "about") << "Shift alone is not enough";
  QTest::keyRelease(w, Qt::Key_Shift, Qt::NoModifier);
  KxBase_AboutForm(false);
  KxBase_SetAboutFormProvider(nullptr);
}

TEST_F(Basic, VersionInformationNamesTheApplicationRecordsProgram) {
  dm.reset();
  // The version information is read from TKxGlobalInfo when the module is created. SetDefaults
  // puts the values back for later tests.
  TKxGlobalInfo::strFullAppName = "Other Reader";
  TKxGlobalInfo::strAppFolder_Group = "Other Maker";
  dm = std::make_unique<TDmKxBasic>();
  const TKxVersionInfo& vi = dm->GetVersionInfo();
  EXPECT_EQ(vi.ProductName, "Other Reader");
  EXPECT_EQ(vi.FileDescription, "Other Reader");
  EXPECT_EQ(vi.CompanyName, "Other Maker");
  dm->SetMainForm(main.get());
  EXPECT_TRUE(main->windowTitle().startsWith("Other Reader: (Version "))
      << main->windowTitle().toStdString();
  TKxGlobalInfo::SetDefaults();
}

}  // namespace

namespace {
TEST_F(Basic, ShippedSkinOnTheMainWindow) {
  // Uses the skin file next to the test program. Its first skin must carry the expected name.
  TKxGlobalInfo::strSkinFileName = QCoreApplication::applicationDirPath() + "/ZpxReader.skin";
  QComboBox combo;
  KxSkins_ComboBox_Fill(main.get(), &combo);
  ASSERT_GE(combo.count(), 1);
  EXPECT_EQ(combo.itemText(0), "Vantaro");
  // A different current skin name makes choosing the first skin apply it.
  TKxGlobalInfo::strSkinName = "none yet";
  combo.setCurrentIndex(0);
  KxSkins_ComboBox_ToSkin(nullptr, &combo);
  EXPECT_EQ(status(), "Application skin changed to UserSkin");
  main->resize(480, 160);
  main->setCentralWidget(new QLabel("Zephrix Reader"));
  main->show();
  const QString shots = QCoreApplication::applicationDirPath() + "/../screenshots";
  QDir().mkpath(shots);
  // The screenshot is saved in a screenshots folder beside the test program's folder. Palette and
  // style sheet are reset afterwards.
  EXPECT_TRUE(main->grab().save(shots + "/basic_vantaro_main.png"));
  QApplication::setPalette(QPalette());
  qApp->setStyleSheet(QString());
}
}  // namespace
