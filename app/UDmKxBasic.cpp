// The module's creation and destruction, its actions with their update handlers, the actions
// that only hand on (print, exit, help) and its own settings. File actions, the About window,
// skins, the main window's services and the display live in UDmKxBasic_<concern>.cpp.
#include "UDmKxBasic.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "KxAppIniFileStorage.h"
#include "KxComponent.h"
#include "KxComponentNames.h"
#include "KxFormStorage.h"
#include "KxGlobalInfo.h"
#include "KxGuard.h"
#include "KxSkins.h"
#include "KxStdActns.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "UDmKxBasic_Internal.h"

// Points at the first module constructed. Only that module's destructor resets it to null, so a
// second module never takes over the global.
TDmKxBasic* DmKxBasic = nullptr;

namespace {
// Set by the first module and cleared only when the module held in DmKxBasic is destroyed. A
// module constructed while it is set still gets built, but it shows an error box first.
bool gModuleLoaded = false;

// Creates an action owned by owner and keeps its category in the dynamic property "Category",
// which ActionCategory reads. With an empty hint the tooltip falls back to the caption, while the
// status tip stays empty.
QAction* makeAction(QObject* owner, const char* name, const char* category, const QString& caption,
                    const QKeySequence& shortcut, const QString& hint) {
  auto* a = new QAction(caption, owner);
  a->setObjectName(QString::fromLatin1(name));
  a->setProperty("Category", QString::fromLatin1(category));
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  a->setStatusTip(hint);
  a->setToolTip(hint.isEmpty() ? caption : hint);
  return a;
}

// Fills the parts of a file-dialog request that the open, save and export templates share; each
// caller then sets FileMustExist itself.
TKxFileDialogRequest dialogTemplate(const QString& filter, const QString& defExt,
                                    const QString& title = QString()) {
  TKxFileDialogRequest r;
  r.Filter = filter;
  r.DefaultExt = defExt;
  r.Title = title;
  // The module asks its own overwrite question (or none for the document's own file).
  r.OverwritePrompt = false;
  return r;
}
}  // namespace

// Returns the text after the last '/', so "C:/data/a.dat" gives "a.dat". With no '/', lastIndexOf
// gives -1 and the whole name comes back. Backslashes are not treated as separators.
QString TDmKxBasic::namePart(const QString& fileName) {
  return fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

// Returns the text up to and including the last '/', so "C:/data/a.dat" gives "C:/data/". With no
// '/', left(0) gives an empty string.
QString TDmKxBasic::folderPart(const QString& fileName) {
  return fileName.left(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

// This is the fallback for both initial folders in KxFormStorage1RestorePlacement, which asks for
// it without creating it.
QString TDmKxBasic::defaultDocFolder(bool create) {
  return KxSys_AppFolder_Get(QStringLiteral("COMMONDOCS"), create);
}

void TDmKxBasic::log(const QString& msg) { KxBasic::globalLog(this, QString(), msg); }

// ---------------------------------------------------------------------------------------------
// Creation and destruction

TDmKxBasic::TDmKxBasic(QObject* AOwner) : QObject(AOwner) {
  setObjectName(QStringLiteral("DmKxBasic"));
  KxComponent_MarkRoot(this);
  // A second module shows an error but is still built. DmKxBasic and the loaded flag stay with the
  // first module.
  if (gModuleLoaded) {
    KxBase_Splash(false);
    KxDialogs().MessageDlg(QStringLiteral("DmKxBasic: Module already loaded"), TMsgDlgType::mtError,
                           mbOK);
  } else {
    gModuleLoaded = true;
  }
  if (!DmKxBasic) DmKxBasic = this;

  TemplateNewFile_Name = QStringLiteral("NewFile");
  TemplateNewFile_Ext = QStringLiteral(".dat");
  // A help file named at start-up wins. Otherwise the shipped file is the executable's name with
  // its extension changed to strAppHelpFileExt, so ZpxReader.exe with ".html" gives
  // ZpxReader.html.
  FHelpFile = !TKxGlobalInfo::strAppHelpFile.isEmpty()
                  ? TKxGlobalInfo::strAppHelpFile
                  : KxSys_ShippedFile(
                        KxSys_ChangeFileExt(KxSys_ExeFileName(), TKxGlobalInfo::strAppHelpFileExt));

  FKxSys_Helper = new TKxSys_Helper(this);
  FKxSys_Helper->setObjectName(QStringLiteral("KxSys_Helper"));
  FKxAppIniFileStorage = new TKxAppIniFileStorage(this);
  FKxAppIniFileStorage->setObjectName(QStringLiteral("KxAppIniFileStorage"));
  // The form storage reads and writes through the module's INI storage under the path
  // %FORM_NAME%\\. Its placement callbacks store the dialogs' initial folders.
  FKxFormStorage1 = new TKxFormStorage(this);
  FKxFormStorage1->setObjectName(QStringLiteral("KxFormStorage1"));
  FKxFormStorage1->SetAppStorage(FKxAppIniFileStorage);
  FKxFormStorage1->SetAppStoragePath(QStringLiteral("%FORM_NAME%\\"));
  FKxFormStorage1->Options = 0;
  FKxFormStorage1->OnRestorePlacement = [this](QObject*) { KxFormStorage1RestorePlacement(); };
  FKxFormStorage1->OnSavePlacement = [this](QObject*) { KxFormStorage1SavePlacement(); };

  // All three skin objects start on KxSkin_UserSkinName; DataModuleCreate sets the name again.
  FdxSkinController1 = new TKxSkinController(this);
  FdxSkinController1->setObjectName(QStringLiteral("dxSkinController1"));
  FdxSkinController1->SkinName = QString::fromLatin1(KxSkin_UserSkinName);
  FcxLookAndFeelController1 = new TKxSkinController(this);
  FcxLookAndFeelController1->setObjectName(QStringLiteral("cxLookAndFeelController1"));
  FcxLookAndFeelController1->SkinName = QString::fromLatin1(KxSkin_UserSkinName);
  FdxLayoutSkinLookAndFeel1 = new TKxLayoutLookAndFeel(this);
  FdxLayoutSkinLookAndFeel1->setObjectName(KxName_dxLayoutSkinLookAndFeel1);
  FdxLayoutSkinLookAndFeel1->SkinName = QString::fromLatin1(KxSkin_UserSkinName);

  // Open and save share the filter and the default extension. Only the open dialog demands an
  // existing file.
  FOpenDialog1 = dialogTemplate(QStringLiteral("Data file (*.dat)|*.dat|All files (*.*)|*.*"),
                                QStringLiteral("dat"));
  FOpenDialog1.FileMustExist = true;
  // The save request is a copy, so changing its FileMustExist leaves the open request unchanged.
  FSaveDialog1 = FOpenDialog1;
  FSaveDialog1.FileMustExist = false;
  FExportDialog1 =
      dialogTemplate(QStringLiteral("Comma separated file (*.csv;*.txt)|*.csv;*.txt|XML data file "
                                    "(*.xml)|*.xml|All files (*.*)|*.*"),
                     QStringLiteral("csv"), QStringLiteral("Export to file"));
  FExportDialog1.FileMustExist = false;

  // Actions must exist before the update timer and DataModuleCreate, since both use them.
  buildActions();

  // Enabled states are polled every 250 ms rather than updated on each change, so a change shows
  // within a quarter second.
  FUpdateTimer = new QTimer(this);
  FUpdateTimer->setInterval(250);
  connect(FUpdateTimer, &QTimer::timeout, this,
          KxGuarded("UpdateActions", [this](auto&&...) { UpdateActions(); }));
  FUpdateTimer->start();

  // Runs last, once the actions, dialog templates and storages exist: it copies the templates and
  // restores the stored folders.
  DataModuleCreate();
}

TDmKxBasic::~TDmKxBasic() {
  log(QStringLiteral("In Destroy"));
  // Stopped first, so that no update tick runs while the module is being taken apart.
  FUpdateTimer->stop();
  // Writes the initial folders back through OnSavePlacement. The guard catches a failure there, so
  // the rest of the destructor still runs.
  KxGuard(QStringLiteral("DataModuleDestroy"), [this] { FKxFormStorage1->SaveFormPlacement(); });
  verI.reset();
  // Only the module installed in DmKxBasic releases the global and the loaded flag; a second
  // module leaves both to the first.
  if (DmKxBasic == this) {
    DmKxBasic = nullptr;
    gModuleLoaded = false;
  }
}

void TDmKxBasic::buildActions() {
  // Has no handler: it only shows the connection state, which ActionFileConnectedUpdate sets.
  FActionFileConnected =
      makeAction(this, "ActionFileConnected", "File", QStringLiteral("Is &Connected"), {},
                 QStringLiteral("Indicates is a connection to the USB-Device is established"));
  FActionFileNew = makeAction(this, "ActionFileNew", "File", QStringLiteral("Ne&w"),
                              QKeySequence(QStringLiteral("Ctrl+W")),
                              QStringLiteral("Creates a new document file"));
  FFileOpen1 = makeAction(this, "FileOpen1", "File", QStringLiteral("&Open..."),
                          QKeySequence(QStringLiteral("Ctrl+O")),
                          QStringLiteral("Opens and loads an existing document file"));
  FFileSaveAs1 = makeAction(this, "FileSaveAs1", "File", QStringLiteral("Save &As..."),
                            QKeySequence(QStringLiteral("Ctrl+A")),
                            QStringLiteral("Saves the active document file with a new name"));
  FActionFileNext = makeAction(this, "ActionFileNext", "File", QStringLiteral("&Next"),
                               QKeySequence(QStringLiteral("Ctrl+N")),
                               QStringLiteral("Opens the next document file in the same folder"));
  FActionFilePrev =
      makeAction(this, "ActionFilePrev", "File", QStringLiteral("&Previous"),
                 QKeySequence(QStringLiteral("Ctrl+P")),
                 QStringLiteral("Opens the previous document file in the same folder"));
  FActionPrintSetup =
      makeAction(this, "ActionPrintSetup", "Print", QStringLiteral("Printer &setup"), {}, {});
  FActionPrintPreview =
      makeAction(this, "ActionPrintPreview", "Print", QStringLiteral("Print pre&view"), {}, {});
  FActionPrintPrint =
      makeAction(this, "ActionPrintPrint", "Print", QStringLiteral("&Print"), {}, {});
  FFileExport1 = makeAction(this, "FileExport1", "File", QStringLiteral("&Export to file"),
                            QKeySequence(QStringLiteral("Ctrl+E")),
                            QStringLiteral("Export the actual document to an external data file"));
  FActionFileExit =
      makeAction(this, "ActionFileExit", "File", QStringLiteral("E&xit"),
                 QKeySequence(QStringLiteral("Ctrl+X")), QStringLiteral("Exists the main program"));
  FActionOptionHelp = makeAction(this, "ActionOptionHelp", "Option", QStringLiteral("&Help"),
                                 QKeySequence(QStringLiteral("Ctrl+H")),
                                 QStringLiteral("Opens the applications help file"));
  // No shortcut: Ctrl+A is Save As's, and one shortcut on two actions disables both.
  FActionOptionAbout =
      makeAction(this, "ActionOptionAbout", "Option", QStringLiteral("&About"), {},
                 QStringLiteral("Shows the applications about and configuration dialog"));

  // Hidden until DataModuleCreate shows it, and only when TKxGlobalInfo::bAllowSkinChange is set.
  FKxSkinBarComboAction1 = new TKxSkinBarComboAction(this);
  FKxSkinBarComboAction1->setObjectName(QStringLiteral("KxSkinBarComboAction1"));
  FKxSkinBarComboAction1->setText(QStringLiteral("S&kin"));
  FKxSkinBarComboAction1->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
  FKxSkinBarComboAction1->setProperty("Category", QStringLiteral("Option"));
  FKxSkinBarComboAction1->setVisible(false);

  // Each action's handler runs through the exception guard under the handler's name.
  auto bind = [this](QAction* action, const char* where, std::function<void()> handler) {
    connect(action, &QAction::triggered, this,
            KxGuarded(QString::fromLatin1(where), [handler](auto&&...) { handler(); }));
  };
  bind(FActionFileNew, "ActionFileNewExecute", [this] { ActionFileNewExecute(); });
  bind(FFileOpen1, "FileOpen1Execute", [this] { FileOpen1Execute(); });
  bind(FFileSaveAs1, "FileSaveAs1Execute", [this] { FileSaveAs1Execute(); });
  bind(FActionFileNext, "ActionFileNextExecute", [this] { ActionFileNextExecute(); });
  bind(FActionFilePrev, "ActionFilePrevExecute", [this] { ActionFilePrevExecute(); });
  // Each print action passes itself as Sender to its event handlers.
  bind(FActionPrintSetup, "ActionPrintSetupExecute",
       [this] { ActionPrintSetupExecute(FActionPrintSetup); });
  bind(FActionPrintPreview, "ActionPrintPreviewExecute",
       [this] { ActionPrintPreviewExecute(FActionPrintPreview); });
  bind(FActionPrintPrint, "ActionPrintPrintExecute",
       [this] { ActionPrintPrintExecute(FActionPrintPrint); });
  bind(FFileExport1, "FileExport1BeforeExecute", [this] { FileExport1BeforeExecute(); });
  bind(FActionFileExit, "ActionFileExitExecute", [this] { ActionFileExitExecute(); });
  bind(FActionOptionHelp, "ActionOptionHelpExecute", [this] { ActionOptionHelpExecute(); });
  bind(FActionOptionAbout, "ActionOptionAboutExecute", [this] { ActionOptionAboutExecute(); });
  bind(FKxSkinBarComboAction1, "KxSkinBarComboAction1Execute",
       [this] { KxSkinBarComboAction1Execute(); });
  // OnChange is a plain callback rather than a signal, so the guard is applied here by hand.
  FKxSkinBarComboAction1->OnChange = [this](QObject*) {
    KxGuard(QStringLiteral("KxSkinBarComboAction1Change"),
            [this] { KxSkinBarComboAction1Change(); });
  };
  // Sets the first enabled states at once instead of waiting for the first timer tick.
  UpdateActions();
}

// Lists all fourteen actions in the order buildActions creates them, the skin action included.
QList<QAction*> TDmKxBasic::ActionManager1() const {
  return {FActionFileConnected, FActionFileNew,        FFileOpen1,        FFileSaveAs1,
          FActionFileNext,      FActionFilePrev,       FActionPrintSetup, FActionPrintPreview,
          FActionPrintPrint,    FFileExport1,          FActionFileExit,   FActionOptionHelp,
          FActionOptionAbout,   FKxSkinBarComboAction1};
}

// Returns "File", "Print" or "Option" as makeAction or buildActions stored it; empty for null or
// for an action without the property.
QString TDmKxBasic::ActionCategory(const QAction* action) {
  return action ? action->property("Category").toString() : QString();
}

void TDmKxBasic::DataModuleCreate() {
  // The working requests start as copies of the templates, so changes made while the program runs
  // leave the templates as the constructor set them.
  FFileOpen1Dialog = FOpenDialog1;
  FFileSaveAs1Dialog = FSaveDialog1;
  FFileExport1Dialog = FExportDialog1;

  FKxSkinBarComboAction1->setVisible(TKxGlobalInfo::bAllowSkinChange);
  log(QStringLiteral("In Create"));
  log(QStringLiteral("Before Initial SkinName setup UserSkin"));
  // The controller's name is set before the layout look-and-feel copies it, so the two agree.
  FdxSkinController1->SkinName = QString::fromLatin1(KxSkin_UserSkinName);
  FdxLayoutSkinLookAndFeel1->SkinName = FdxSkinController1->SkinName;
  log(QStringLiteral("After  Initial SkinName setup UserSkin"));

  // Restoring fills the initial folders through OnRestorePlacement, that is,
  // KxFormStorage1RestorePlacement.
  FKxFormStorage1->RestoreFormPlacement();
}

// Each folder falls back to the common documents folder, which is not created here. A stored
// folder that no longer exists is created again with its parents; an empty value is left alone.
// The check reads the folder back through its getter after setting it.
void TDmKxBasic::KxFormStorage1RestorePlacement() {
  const QString def = defaultDocFolder(false);
  auto ensure = [](const QString& dir) {
    if (!dir.isEmpty() && !QFileInfo(dir).isDir()) QDir().mkpath(dir);
  };
  SetFile_ActInitialDir(FKxFormStorage1->ReadString(QStringLiteral("FOInDir"), def));
  ensure(File_ActInitialDir());
  SetFile_ExportInitialDir(FKxFormStorage1->ReadString(QStringLiteral("FOExDir"), def));
  ensure(File_ExportInitialDir());
}

// The keys FOInDir and FOExDir must match the ones KxFormStorage1RestorePlacement reads.
void TDmKxBasic::KxFormStorage1SavePlacement() {
  FKxFormStorage1->WriteString(QStringLiteral("FOInDir"), File_ActInitialDir());
  FKxFormStorage1->WriteString(QStringLiteral("FOExDir"), File_ExportInitialDir());
}

// ---------------------------------------------------------------------------------------------
// Actions

void TDmKxBasic::UpdateActions() {
  ActionFileConnectedUpdate();
  FileSaveAs1Update();
  ActionFileNextUpdate();
  ActionFilePrevUpdate();
  ActionPrintSetupUpdate();
  ActionPrintPreviewUpdate();
  ActionPrintPrintUpdate();
  FileExport1Update();
}

void TDmKxBasic::ActionFileConnectedUpdate() {
  // Stays false unless OnCheckConnectionEvent sets it, so the action is disabled when nothing
  // reports a connection.
  bool bConnected = false;
  OnCheckConnectionEvent(this, bConnected);
  FActionFileConnected->setEnabled(bConnected);
}

void TDmKxBasic::FileSaveAs1Update() {
  // Save As is allowed for a named document, or for a modified one that has no name yet.
  FFileSaveAs1->setEnabled(!File_ActName().isEmpty() || FIsModified);
}
// Next, Previous and Export all need a document name.
void TDmKxBasic::ActionFileNextUpdate() { FActionFileNext->setEnabled(!File_ActName().isEmpty()); }
void TDmKxBasic::ActionFilePrevUpdate() { FActionFilePrev->setEnabled(!File_ActName().isEmpty()); }
void TDmKxBasic::FileExport1Update() { FFileExport1->setEnabled(!File_ActName().isEmpty()); }
// The print actions need a loaded file, which FIsFileLoaded records (set through SetIsFileLoaded).
void TDmKxBasic::ActionPrintSetupUpdate() { FActionPrintSetup->setEnabled(FIsFileLoaded); }
void TDmKxBasic::ActionPrintPreviewUpdate() { FActionPrintPreview->setEnabled(FIsFileLoaded); }
void TDmKxBasic::ActionPrintPrintUpdate() { FActionPrintPrint->setEnabled(FIsFileLoaded); }

// Only the main event decides whether anything runs. The _M handler runs just before it, and the
// main form is repainted afterwards.
void TDmKxBasic::runPrintEvent(const TNotifyEvent& before, const TNotifyEvent& event,
                               QObject* Sender) {
  if (!event) return;
  before(Sender);
  event(Sender);
  if (FMainForm) FMainForm->update();
}

void TDmKxBasic::ActionPrintSetupExecute(QObject* Sender) {
  runPrintEvent(OnPrintSetupEvent_M, OnPrintSetupEvent, Sender);
}
void TDmKxBasic::ActionPrintPreviewExecute(QObject* Sender) {
  runPrintEvent(OnPrintPreviewEvent_M, OnPrintPreviewEvent, Sender);
}
void TDmKxBasic::ActionPrintPrintExecute(QObject* Sender) {
  runPrintEvent(OnPrintPrintEvent_M, OnPrintPrintEvent, Sender);
}

void TDmKxBasic::ActionFileExitExecute() {
  log(QStringLiteral("Before UserExit"));
  // close() only asks: the form's close handling may refuse it. The two log lines bracket whatever
  // questions are asked meanwhile.
  if (FMainForm) FMainForm->close();
  log(QStringLiteral("After  UserExit"));
}

void TDmKxBasic::ActionOptionHelpExecute() {
  const auto report = [this](const QString& problem) {
    log(problem);
    DoStatusBarNotify(problem, false);
  };
  // A missing file is reported to the log and the status bar instead of being handed to the
  // desktop.
  if (!QFileInfo(FHelpFile).isFile()) {
    report(QStringLiteral("Help file \"%1\" is missing").arg(FHelpFile));
    return;
  }
  // The opener may find no browser a moment later; that is said too.
  KxSys_ShellExecuteAndWait(
      FHelpFile, QString(), 0, this, [report, file = FHelpFile](const QString& why) {
        // An empty reason means the file was opened, so only a failure is reported. The file name
        // is captured by value, so the message names the file that was asked for.
        if (!why.isEmpty())
          report(QStringLiteral("Help file \"%1\" could not be opened: %2").arg(file, why));
      });
}

// ---------------------------------------------------------------------------------------------
// Free procedures

namespace {
// Reads one value from the application's INI file under the main form's path, using short-lived
// storages of its own rather than the module's, so it works without DmKxBasic.
template <class T>
T iniRead(const std::function<T(TKxFormStorage&)>& read) {
  TKxAppIniFileStorage ini;
  T value;
  {
    // The form storage lives in its own scope, so it is gone before ini, whose address it holds.
    TKxFormStorage storage;
    storage.SetAppStorage(&ini);
    storage.SetAppStoragePath(TKxGlobalInfo::strAppFolder_MainForm);
    storage.Active = true;
    value = read(storage);
  }
  return value;
}
}  // namespace

// Reads key under strAppFolder_MainForm; def is passed to ReadString as the default.
QString KxBase_IniReadString(const QString& key, const QString& def) {
  return iniRead<QString>([&](TKxFormStorage& s) { return s.ReadString(key, def); });
}

// Reads key as an integer in the same way, with def passed on as the default.
int KxBase_IniReadInteger(const QString& key, int def) {
  return iniRead<int>([&](TKxFormStorage& s) { return s.ReadInteger(key, def); });
}
