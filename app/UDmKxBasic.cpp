#include "UDmKxBasic.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <stdexcept>

#include "KxAppEnv.h"
#include "KxAppIniFileStorage.h"
#include "KxAppVersion.h"
#include "KxComponent.h"
#include "KxFormStorage.h"
#include "KxGlobalInfo.h"
#include "KxGuard.h"
#include "KxLib.h"
#include "KxResources.h"
#include "KxSkins.h"
#include "KxStdActns.h"
#include "KxStr_Helper.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "KxTimerList.h"

TDmKxBasic* DmKxBasic = nullptr;
QPointer<QWidget> KxBase_FrmAbout;

namespace {
bool gModuleLoaded = false;
TKxAboutFormProvider gAboutProvider;
int gSplashWaitMs = 2100;
std::function<bool()> gLogPageKeys;

// Texts are written with CR LF as the program's; the dialogs break lines at LF.
QString msgText(QString s) { return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

int ask(const QString& text, TMsgDlgButtons buttons) {
  return KxDialogs().MessageDlg(msgText(text), TMsgDlgType::mtConfirmation, buttons);
}

// What escaped a file handler, naming the file when its message does not: a storage error
// ("[KxData][Std]-710. Invalid binary storage") says nothing of the file it was reading.
[[noreturn]] void raiseNamingFile(std::exception_ptr e, const QString& verb,
                                  const QString& fileName) {
  const QString msg = KxGuard_Message(e);
  if (fileName.isEmpty() || msg.contains(fileName)) std::rethrow_exception(e);
  throw std::runtime_error(
      QStringLiteral("Cannot %1 file \"%2\". %3").arg(verb, fileName, msg).toStdString());
}

void globalLog(const QObject* cmp, const QString& pre, const QString& msg) {
  if (KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Add(cmp, pre, msg);
}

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

QString TDmKxBasic::namePart(const QString& fileName) {
  return fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

QString TDmKxBasic::folderPart(const QString& fileName) {
  return fileName.left(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

QString TDmKxBasic::defaultDocFolder(bool create) {
  return KxSys_AppFolder_Get(QStringLiteral("COMMONDOCS"), create);
}

void TDmKxBasic::log(const QString& msg) { globalLog(this, QString(), msg); }

// ---------------------------------------------------------------------------------------------
// Creation and destruction

TDmKxBasic::TDmKxBasic(QObject* AOwner) : QObject(AOwner) {
  setObjectName(QStringLiteral("DmKxBasic"));
  KxComponent_MarkRoot(this);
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
  FHelpFile = !TKxGlobalInfo::strAppHelpFile.isEmpty()
                  ? TKxGlobalInfo::strAppHelpFile
                  : KxSys_ShippedFile(
                        KxSys_ChangeFileExt(KxSys_ExeFileName(), TKxGlobalInfo::strAppHelpFileExt));

  FKxSys_Helper = new TKxSys_Helper(this);
  FKxSys_Helper->setObjectName(QStringLiteral("KxSys_Helper"));
  FKxAppIniFileStorage = new TKxAppIniFileStorage(this);
  FKxAppIniFileStorage->setObjectName(QStringLiteral("KxAppIniFileStorage"));
  FKxFormStorage1 = new TKxFormStorage(this);
  FKxFormStorage1->setObjectName(QStringLiteral("KxFormStorage1"));
  FKxFormStorage1->SetAppStorage(FKxAppIniFileStorage);
  FKxFormStorage1->SetAppStoragePath(QStringLiteral("%FORM_NAME%\\"));
  FKxFormStorage1->Options = 0;
  FKxFormStorage1->OnRestorePlacement = [this](QObject*) { KxFormStorage1RestorePlacement(); };
  FKxFormStorage1->OnSavePlacement = [this](QObject*) { KxFormStorage1SavePlacement(); };

  FdxSkinController1 = new TKxSkinController(this);
  FdxSkinController1->setObjectName(QStringLiteral("dxSkinController1"));
  FdxSkinController1->SkinName = QString::fromLatin1(KxSkin_UserSkinName);
  FcxLookAndFeelController1 = new TKxSkinController(this);
  FcxLookAndFeelController1->setObjectName(QStringLiteral("cxLookAndFeelController1"));
  FcxLookAndFeelController1->SkinName = QString::fromLatin1(KxSkin_UserSkinName);
  FdxLayoutSkinLookAndFeel1 = new TKxLayoutLookAndFeel(this);
  FdxLayoutSkinLookAndFeel1->setObjectName(QStringLiteral("dxLayoutSkinLookAndFeel1"));
  FdxLayoutSkinLookAndFeel1->SkinName = QString::fromLatin1(KxSkin_UserSkinName);

  FOpenDialog1 = dialogTemplate(QStringLiteral("Data file (*.dat)|*.dat|All files (*.*)|*.*"),
                                QStringLiteral("dat"));
  FOpenDialog1.FileMustExist = true;
  FSaveDialog1 = FOpenDialog1;
  FSaveDialog1.FileMustExist = false;
  FExportDialog1 =
      dialogTemplate(QStringLiteral("Comma separated file (*.csv;*.txt)|*.csv;*.txt|XML data file "
                                    "(*.xml)|*.xml|All files (*.*)|*.*"),
                     QStringLiteral("csv"), QStringLiteral("Export to file"));
  FExportDialog1.FileMustExist = false;

  buildActions();

  FUpdateTimer = new QTimer(this);
  FUpdateTimer->setInterval(250);
  connect(FUpdateTimer, &QTimer::timeout, this,
          KxGuarded("UpdateActions", [this](auto&&...) { UpdateActions(); }));
  FUpdateTimer->start();

  DataModuleCreate();
}

TDmKxBasic::~TDmKxBasic() {
  log(QStringLiteral("In Destroy"));
  FUpdateTimer->stop();
  KxGuard(QStringLiteral("DataModuleDestroy"), [this] { FKxFormStorage1->SaveFormPlacement(); });
  verI.reset();
  if (DmKxBasic == this) {
    DmKxBasic = nullptr;
    gModuleLoaded = false;
  }
}

void TDmKxBasic::buildActions() {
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
  FKxSkinBarComboAction1->OnChange = [this](QObject*) {
    KxGuard(QStringLiteral("KxSkinBarComboAction1Change"),
            [this] { KxSkinBarComboAction1Change(); });
  };
  UpdateActions();
}

QList<QAction*> TDmKxBasic::ActionManager1() const {
  return {FActionFileConnected, FActionFileNew,        FFileOpen1,        FFileSaveAs1,
          FActionFileNext,      FActionFilePrev,       FActionPrintSetup, FActionPrintPreview,
          FActionPrintPrint,    FFileExport1,          FActionFileExit,   FActionOptionHelp,
          FActionOptionAbout,   FKxSkinBarComboAction1};
}

QString TDmKxBasic::ActionCategory(const QAction* action) {
  return action ? action->property("Category").toString() : QString();
}

void TDmKxBasic::DataModuleCreate() {
  FFileOpen1Dialog = FOpenDialog1;
  FFileSaveAs1Dialog = FSaveDialog1;
  FFileExport1Dialog = FExportDialog1;

  FKxSkinBarComboAction1->setVisible(TKxGlobalInfo::bAllowSkinChange);
  log(QStringLiteral("In Create"));
  log(QStringLiteral("Before Initial SkinName setup UserSkin"));
  FdxSkinController1->SkinName = QString::fromLatin1(KxSkin_UserSkinName);
  FdxLayoutSkinLookAndFeel1->SkinName = FdxSkinController1->SkinName;
  log(QStringLiteral("After  Initial SkinName setup UserSkin"));

  FKxFormStorage1->RestoreFormPlacement();
}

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

void TDmKxBasic::KxFormStorage1SavePlacement() {
  FKxFormStorage1->WriteString(QStringLiteral("FOInDir"), File_ActInitialDir());
  FKxFormStorage1->WriteString(QStringLiteral("FOExDir"), File_ExportInitialDir());
}

// ---------------------------------------------------------------------------------------------
// File state

QString TDmKxBasic::File_ActName() const { return FFileSaveAs1Dialog.FileName; }

void TDmKxBasic::SetFile_ActName(const QString& value) {
  if (FFileOpen1Dialog.FileName == value && FFileSaveAs1Dialog.FileName == value) return;
  FFileOpen1Dialog.FileName = value;
  FFileSaveAs1Dialog.FileName = value;
  SetFile_ActInitialDir(folderPart(value));
  OnFileNameChangedEvent(this);
  UpdateActions();
}

QString TDmKxBasic::File_ActInitialDir() const { return FFileOpen1Dialog.InitialDir; }

QString TDmKxBasic::initialDir(const QString& value) {
  QString v = value.isEmpty() ? defaultDocFolder(true) : value;
  if (!v.isEmpty() && !v.endsWith(QLatin1Char('/'))) v += QLatin1Char('/');
  return v;
}

void TDmKxBasic::SetFile_ActInitialDir(const QString& value) {
  const QString v = initialDir(value);
  FFileOpen1Dialog.InitialDir = folderPart(v);
  FFileSaveAs1Dialog.InitialDir = FFileOpen1Dialog.InitialDir;
}

void TDmKxBasic::SetFile_ExportInitialDir(const QString& value) {
  const QString v = initialDir(value);
  FFileExport1Dialog.InitialDir = folderPart(v);
  FFile_ExportInitialDir = FFileExport1Dialog.InitialDir;
}

void TDmKxBasic::SetIsModified(bool value) {
  if (value == FIsModified) return;
  FIsModified = value;
  bool bModified = value;  // a copy: the handler's change has no effect
  OnModifiedChanged(this, bModified);
  UpdateActions();
}

void TDmKxBasic::SetIsFileLoaded(bool value) {
  FIsFileLoaded = value;
  UpdateActions();
}

QString TDmKxBasic::File_NewName_Create() {
  TemplateNewFile_Name = namePart(TemplateNewFile_Name);
  if (!TemplateNewFile_Ext.isEmpty() && !TemplateNewFile_Ext.startsWith(QLatin1Char('.')))
    TemplateNewFile_Ext.prepend(QLatin1Char('.'));
  TemplateNewFile_Ext = KxSys_ExtractFileExt(TemplateNewFile_Ext);
  QString folder = File_ActInitialDir();
  // A folder that vanished or that the user may not write in cannot take the new file: every
  // New would fail there again.
  const QFileInfo dir(folder);
  if (!dir.isDir() || !dir.isWritable()) folder = defaultDocFolder(true);
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  for (qint64 n = 1;; ++n) {
    const QString name = folder + TemplateNewFile_Name + QString::number(n) + TemplateNewFile_Ext;
    // Anything of that name counts as taken: a folder cannot become the new data file either,
    // and a link (even to nowhere) is not replaced.
    const QFileInfo fi(name);
    if (!fi.exists() && !fi.isSymLink()) return name;
  }
}

void TDmKxBasic::Table_Clear() { OnTable_Clear(this); }

void TDmKxBasic::SetLoadSave_Filter(const QString& sFilter, const QString& sDef) {
  FOpenDialog1.Filter = sFilter;
  FOpenDialog1.DefaultExt = sDef;
  FSaveDialog1.Filter = sFilter;
  FSaveDialog1.DefaultExt = sDef;
  FFileOpen1Dialog.Filter = sFilter;
  FFileOpen1Dialog.DefaultExt = sDef;
  FFileSaveAs1Dialog.Filter = sFilter;
  FFileSaveAs1Dialog.DefaultExt = sDef;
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
  bool bConnected = false;
  OnCheckConnectionEvent(this, bConnected);
  FActionFileConnected->setEnabled(bConnected);
}

void TDmKxBasic::FileSaveAs1Update() {
  FFileSaveAs1->setEnabled(!File_ActName().isEmpty() || FIsModified);
}
void TDmKxBasic::ActionFileNextUpdate() { FActionFileNext->setEnabled(!File_ActName().isEmpty()); }
void TDmKxBasic::ActionFilePrevUpdate() { FActionFilePrev->setEnabled(!File_ActName().isEmpty()); }
void TDmKxBasic::FileExport1Update() { FFileExport1->setEnabled(!File_ActName().isEmpty()); }
void TDmKxBasic::ActionPrintSetupUpdate() { FActionPrintSetup->setEnabled(FIsFileLoaded); }
void TDmKxBasic::ActionPrintPreviewUpdate() { FActionPrintPreview->setEnabled(FIsFileLoaded); }
void TDmKxBasic::ActionPrintPrintUpdate() { FActionPrintPrint->setEnabled(FIsFileLoaded); }

bool TDmKxBasic::saveBeforeLeaving() {
  if (File_ActName().isEmpty()) {
    // An unnamed recording is saved under a name the user chooses, never under an empty one.
    if (!FileSaveAs1Execute()) return false;
  } else {
    FileSaveAs1Accept();
  }
  return FSaveAsTag == 0 && !FIsModified;
}

void TDmKxBasic::ActionFileNewExecute() {
  File_NewName = File_NewName_Create();
  if (FIsModified) {
    const int r =
        ask(QStringLiteral("The actual document \"%1\" was modified.\r\n\r\nDo you want to "
                           "save the content before creating new file ?")
                .arg(namePart(File_ActName())),
            mbYesNoCancel);
    const QString notCreated =
        QStringLiteral("File \"%1\" not created, aborted by user").arg(namePart(File_NewName));
    if (r == mrYes) {
      FSaveFile_Last.clear();
      bool ran = true;
      if (File_ActName().isEmpty()) {
        // Proposing the name names the document at once, also when the dialog is cancelled.
        FFileSaveAs1Dialog.FileName = File_NewName;
        ran = FileSaveAs1Execute();
      } else {
        FileSaveAs1Accept();
      }
      if (!ran || FSaveAsTag != 0 || FIsModified) {
        DoStatusBarNotify(notCreated, false);
        return;
      }
    } else if (r != mrNo) {
      DoStatusBarNotify(notCreated, false);
      return;
    }
  }
  // New always ends with an empty document under a name no file has: the save just made may
  // have written the proposed name (a recording named by a cancelled Save As), and loading that
  // would bring the recording back as the "new" file.
  const QFileInfo proposed(File_NewName);
  if (proposed.exists() || proposed.isSymLink()) File_NewName = File_NewName_Create();
  const TDocName before = docName();
  const QString target = File_NewName;
  if (File_ActName() != File_NewName) SetFile_ActName(File_NewName);
  try {
    OnFile_Clear(this, File_ActName());
    if (OnFile_Load) {
      QString s = File_ActName();
      OnFile_Load(this, s);
      SetFile_ActName(s);
    }
  } catch (...) {
    const std::exception_ptr e = std::current_exception();
    // The file could not be made: the loaded document stays, under its own name.
    restoreDocName(before);
    File_NewName.clear();
    DoStatusBarNotify(
        QStringLiteral("File \"%1\" NOT created, please check drive").arg(namePart(target)), true);
    raiseNamingFile(e, QStringLiteral("create"), target);
  }
  SetIsFileLoaded(true);
  DoStatusBarNotify(QStringLiteral("File \"%1\" created").arg(namePart(File_ActName())), false);
  SetIsModified(false);
  File_NewName.clear();
  // The new file is the document's own: saving it again asks no overwrite question.
  FSaveFile_Last = File_ActName();
}

void TDmKxBasic::FileOpen1Execute() {
  FileOpen1BeforeExecute();
  TKxFileDialogRequest req = FFileOpen1Dialog;
  req.OverwritePrompt = false;
  req.FileMustExist = true;
  if (!KxDialogs().OpenFile(req)) return;
  FFileOpen1Dialog.FileName = req.FileName;
  FFileOpen1Dialog.FilterIndex = req.FilterIndex;
  FileOpen1Accept();
}

void TDmKxBasic::FileOpen1BeforeExecute() {
  FFileOpen1Dialog.InitialDir = File_ActInitialDir();
  File_NewName.clear();
}

void TDmKxBasic::FileOpen1Accept() { openStep(); }

void TDmKxBasic::openStep() {
  if (File_NewName.isEmpty()) File_NewName = FFileOpen1Dialog.FileName;
  if (FIsModified) {
    const int r =
        ask(QStringLiteral("The actual \"%1\" document was modified.\r\n\r\nDo you want to "
                           "save the content before loading ?")
                .arg(namePart(File_ActName())),
            mbYesNoCancel);
    const QString notLoaded =
        QStringLiteral("File \"%1\" not loaded, aborted by user").arg(namePart(File_NewName));
    const bool stop = (r == mrYes) ? !saveBeforeLeaving() : (r != mrNo);
    if (stop) {
      DoStatusBarNotify(notLoaded, false);
      File_NewName.clear();
      return;
    }
  }
  const TDocName before = docName();
  if (!File_NewName.isEmpty()) FFileOpen1Dialog.FileName = File_NewName;
  const QString target = FFileOpen1Dialog.FileName;
  SetFile_ActName(target);
  try {
    OnFile_Clear(this, File_ActName());
    if (OnFile_Load) {
      QString s = File_ActName();
      OnFile_Load(this, s);
      SetFile_ActName(s);
    }
  } catch (...) {
    const std::exception_ptr e = std::current_exception();
    // A damaged or foreign file: the document loaded before stays, under its own name.
    restoreDocName(before);
    File_NewName.clear();
    DoStatusBarNotify(
        QStringLiteral("File \"%1\" NOT loaded, please check the file").arg(namePart(target)),
        true);
    raiseNamingFile(e, QStringLiteral("load"), target);
  }
  DoStatusBarNotify(QStringLiteral("File \"%1\" loaded").arg(namePart(File_ActName())), false);
  SetIsModified(false);
  SetIsFileLoaded(true);
  FSaveFile_Last = FFileOpen1Dialog.FileName;
  File_NewName.clear();
}

bool TDmKxBasic::FileSaveAs1Execute() {
  const TDocName before = docName();
  FileSaveAs1BeforeExecute();
  TKxFileDialogRequest req = FFileSaveAs1Dialog;
  req.OverwritePrompt = false;
  req.FileMustExist = false;
  if (KxDialogs().SaveFile(req)) {
    FFileSaveAs1Dialog.FilterIndex = req.FilterIndex;
    saveAsAccept(req.FileName, before);
  } else {
    FileSaveAs1Cancel();
  }
  return true;
}

void TDmKxBasic::FileSaveAs1BeforeExecute() {
  FSaveAsTag = 0;
  FSaveFile_Last = FFileSaveAs1Dialog.FileName;
  if (FSaveFile_Last.isEmpty()) FFileSaveAs1Dialog.FileName = File_NewName_Create();
}

void TDmKxBasic::FileSaveAs1Cancel() { FSaveAsTag = 1; }

void TDmKxBasic::FileSaveAs1Accept() { saveAsAccept(FFileSaveAs1Dialog.FileName, docName()); }

TDmKxBasic::TDocName TDmKxBasic::docName() const { return {File_ActName(), File_ActInitialDir()}; }

void TDmKxBasic::restoreDocName(const TDocName& before) {
  const bool changed =
      FFileOpen1Dialog.FileName != before.Name || FFileSaveAs1Dialog.FileName != before.Name;
  FFileOpen1Dialog.FileName = before.Name;
  FFileSaveAs1Dialog.FileName = before.Name;
  SetFile_ActInitialDir(before.InitialDir);
  if (changed) OnFileNameChangedEvent(this);
  UpdateActions();
}

void TDmKxBasic::saveAsAccept(const QString& target, const TDocName& before) {
  SetFile_ActName(target);
  const QString name = File_ActName();
  if (name != FSaveFile_Last && QFileInfo::exists(name)) {
    const int r =
        ask(QStringLiteral("The file \r\n\r\n%1\r\n\r\nalready exists:\r\n\r\nDo you want "
                           "to overwrite this file with the new document ?")
                .arg(name),
            mbYesNoCancel);
    if (r != mrYes) {
      DoStatusBarNotify(
          QStringLiteral("File \"%1\" not saved, aborted by user").arg(namePart(name)), false);
      if (!FSaveFile_Last.isEmpty()) SetFile_ActName(FSaveFile_Last);
      return;
    }
  }
  bool bSaved = true;
  try {
    OnFile_Save(this, name, bSaved);
  } catch (...) {
    const std::exception_ptr e = std::current_exception();
    // Nothing was written under the new name: the document keeps the one it had.
    restoreDocName(before);
    DoStatusBarNotify(
        QStringLiteral("File \"%1\" NOT saved, please check drive").arg(namePart(name)), true);
    raiseNamingFile(e, QStringLiteral("save"), name);
  }
  FSaveFile_Last = name;
  if (bSaved) {
    SetIsModified(false);
    FSaveAsTag = 0;
    DoStatusBarNotify(QStringLiteral("File \"%1\" saved").arg(namePart(name)), false);
  } else {
    DoStatusBarNotify(
        QStringLiteral("File \"%1\" NOT saved, please check drive").arg(namePart(name)), true);
  }
}

void TDmKxBasic::fileNextPrev(bool next) {
  const QString act = File_ActName();
  // Without a current file there is no folder to look in.
  if (act.isEmpty()) return;
  const QString ext = KxSys_ExtractFileExt(act);
  QString found = next ? KxFile_FindNext(act, ext) : KxFile_FindPrev(act, ext);
  if (found.isEmpty() && next) {
    if (ask(QStringLiteral("All files were processed.\r\n\r\nDo you want to load the first file ?"),
            mbYesNo) == mrYes)
      found = KxFile_FindNext(folderPart(act), ext);
  }
  if (found.isEmpty()) return;
  File_NewName = found;
  openStep();
}

void TDmKxBasic::ActionFileNextExecute() { fileNextPrev(true); }
void TDmKxBasic::ActionFilePrevExecute() { fileNextPrev(false); }

void TDmKxBasic::FileExport1BeforeExecute() {
  const QString proposed = KxSys_ChangeFileExt(File_ActName(), QStringLiteral(".csv"));
  File_ExportName = proposed;
  File_ExportExt = KxSys_ExtractFileExt(File_ExportName);
  File_ExportTarget.clear();
  SetFile_ExportInitialDir(folderPart(File_ExportName));
  bool bSaved = true;
  OnFile_Export(this, File_ExportName, File_ExportExt, bSaved);
  // The handler may name the file it really wrote in File_ExportName, or clear it when nothing
  // was written; the recorded data's own file is not touched, so IsModified stays. A message
  // about a file not written names the one the user had chosen when the handler knows it.
  const QString target = !File_ExportTarget.isEmpty() ? File_ExportTarget : proposed;
  if (!bSaved) {
    DoStatusBarNotify(
        QStringLiteral("File \"%1\" NOT exported, please check drive").arg(namePart(target)), true);
  } else if (File_ExportName.isEmpty()) {
    DoStatusBarNotify(
        QStringLiteral("File \"%1\" not exported, aborted by user").arg(namePart(target)), false);
  } else {
    DoStatusBarNotify(QStringLiteral("File \"%1\" exported").arg(namePart(File_ExportName)), false);
  }
  // The action ends here: its own dialog never shows.
}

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
  if (FMainForm) FMainForm->close();
  log(QStringLiteral("After  UserExit"));
}

void TDmKxBasic::ActionOptionHelpExecute() {
  QString problem;
  if (!QFileInfo(FHelpFile).isFile())
    problem = QStringLiteral("Help file \"%1\" is missing").arg(FHelpFile);
  else if (!KxSys_ShellExecuteAndWait(FHelpFile, QString(), 0))
    problem = QStringLiteral("Help file \"%1\" could not be opened").arg(FHelpFile);
  if (problem.isEmpty()) return;
  log(problem);
  DoStatusBarNotify(problem, false);
}

void TDmKxBasic::ActionOptionAboutExecute() {
  log(QStringLiteral("Before Show About"));
  QWidget* about = gAboutProvider ? gAboutProvider(false) : nullptr;
  if (about) {
    auto* pages = dynamic_cast<IKxAboutWindow*>(about);
    bool logPage = false;
    if (gLogPageKeys) {
      logPage = gLogPageKeys();
    } else {
      const TKxKeyState keys = KxBase_KeyState();
      logPage = keys.LeftShift && keys.LeftCtrl;
    }
    if (logPage) {
      if (pages) pages->About_ShowLogPage();
      about->show();
    } else {
      if (pages) pages->About_ShowAboutPage();
      if (auto* dlg = qobject_cast<QDialog*>(about))
        dlg->exec();
      else {
        about->setWindowModality(Qt::ApplicationModal);
        about->show();
      }
    }
  }
  log(QStringLiteral("After  Show About"));
}

void TDmKxBasic::KxSkinBarComboAction1Execute() {
  KxSkins_ComboBox_ToSkin(nullptr, FKxSkinBarComboAction1->Control());
}

void TDmKxBasic::KxSkinBarComboAction1Change() {
  KxSkins_ComboBox_ToSkin(nullptr, FKxSkinBarComboAction1->Control());
  OnSkinChangedEvent(this, TKxGlobalInfo::strSkinName);
}

// ---------------------------------------------------------------------------------------------
// Status bar, main window, caption, close query

QLabel* KxStatusBar_Panel(QStatusBar* bar, int index) {
  if (!bar || index < 0) return nullptr;
  const auto panels = bar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  return index < panels.size() ? panels.at(index) : nullptr;
}

void TDmKxBasic::DoStatusBarNotify(const QString& Msg, bool bLog) {
  if (OnStatusBarNotify) {
    OnStatusBarNotify(this, Msg);
  } else if (QLabel* panel = KxStatusBar_Panel(FStatusBar, 0)) {
    panel->setText(Msg);
    FStatusBar->repaint();
  }
  if (bLog) FKxSys_Helper->SysLog_Add(nullptr, QStringLiteral("DoStatusBarNotify"), Msg);
}

void TDmKxBasic::DoStyleChangedNotify(int iStyle) { OnStyleChangedEvent(nullptr, iStyle); }

void TDmKxBasic::SetMainForm(QWidget* frmMain) {
  log(QStringLiteral("Before SetMainForm"));
  if (frmMain) {
    FMainForm = frmMain;
    UpdateMainForm_Caption();
    auto* bar = frmMain->findChild<QStatusBar*>(QStringLiteral("dxStatusBar"));
    if (!bar) bar = frmMain->findChild<QStatusBar*>(QStringLiteral("dxStatusBar1"));
    if (bar) FStatusBar = bar;
  }
  log(QStringLiteral("After  SetMainForm"));
}

void TDmKxBasic::UpdateMainForm_Caption() {
  if (!FMainForm) return;
  const TKxVersionInfo& vi = GetVersionInfo();
  FMainForm->setWindowTitle((FIsModified ? QStringLiteral("*") : QString()) + vi.ProductName +
                            QStringLiteral(": (Version ") + vi.FileVersion + QStringLiteral(")"));
}

void TDmKxBasic::EvFormCloseQuery(bool& CanClose) {
  log(QStringLiteral("In EvFormCloseQuery"));
  if (FIsModified) {
    const QString name = namePart(File_ActName());
    const int r =
        ask(QStringLiteral("The actual \"%1\" document was modified.\r\n\r\nDo you want to "
                           "save the content before loading ?")
                .arg(name),
            mbYesNoCancel);
    const QString notSaved = QStringLiteral("File \"%1\" not saved, aborted by user");
    if (r == mrYes) {
      // A save that did not complete keeps the program open: the recording would be lost.
      if (!saveBeforeLeaving()) {
        if (FSaveAsTag != 0) DoStatusBarNotify(notSaved.arg(namePart(File_ActName())), false);
        CanClose = false;
        return;
      }
    } else if (r != mrNo) {
      DoStatusBarNotify(notSaved.arg(name), false);
      CanClose = false;
      return;
    }
  }
  if (FMainForm) {
    auto* timers = FMainForm->findChild<TKxTimerList*>(QStringLiteral("JvTimerList"));
    if (!timers) timers = FMainForm->findChild<TKxTimerList*>(QStringLiteral("JvTimerList1"));
    if (timers) timers->disableAll();
  }
  if (KxSys_GlobalHelper && !KxSys_GlobalHelper->SysLog_Flush()) {
    // The lines stay in memory; closing goes on, telling the user why the log is missing.
    const QString msg =
        QStringLiteral("The log file \"%1\" could not be written").arg(KxSys_SysLogFile_Name());
    DoStatusBarNotify(msg, false);
    KxDialogs().MessageDlg(msg, TMsgDlgType::mtError, mbOK);
  }
}

// ---------------------------------------------------------------------------------------------
// Version, web address, bar layout

const TKxVersionInfo& TDmKxBasic::GetVersionInfo() {
  if (!verI) {
    verI = std::make_unique<TKxVersionInfo>();
    // The version block of this program: names from the application record.
    verI->ProductName = TKxGlobalInfo::strFullAppName;
    verI->FileVersion = KxApp_FileVersionText();
    verI->ProductVersion = KxApp_VersionText();
    verI->CompanyName = TKxGlobalInfo::strAppFolder_Group;
    verI->FileDescription = TKxGlobalInfo::strFullAppName;
    verI->LegalCopyright = TKxGlobalInfo::strAppFolder_Group;
    verI->InternalName = TKxGlobalInfo::strAppFolder_SubPath;
    verI->OriginalFilename = KxSys_ExeFileName();
  }
  return *verI;
}

QString TDmKxBasic::GetProductWeb() const { return QStringLiteral("https://vantaro.example/"); }

QString TDmKxBasic::DockLayoutFileName() const {
  const QString ini = FKxAppIniFileStorage->FullFileName();
  return ini.isEmpty() ? QString() : KxSys_ChangeFileExt(ini, QStringLiteral(".pos"));
}

bool TDmKxBasic::SaveDockLayout(QMainWindow* barMan) {
  const QString file = DockLayoutFileName();
  if (!barMan || file.isEmpty()) return false;
  QDir().mkpath(QFileInfo(file).absolutePath());
  QString error;
  if (KxSys_SaveFileAtomic(file, barMan->saveState(), &error)) return true;
  log(QStringLiteral("Error: bar layout \"%1\" not saved: %2").arg(file, error));
  return false;
}

bool TDmKxBasic::LoadDockLayout(QMainWindow* barMan) {
  const QString file = DockLayoutFileName();
  if (!barMan || file.isEmpty()) return false;
  QByteArray bytes;
  if (!KxSys_ReadSmallFile(file, 16 * 1024 * 1024, bytes)) return false;
  // A damaged layout is refused by restoreState and the bars stay as built.
  if (barMan->restoreState(bytes)) return true;
  log(QStringLiteral("Error: bar layout \"%1\" not readable").arg(file));
  return false;
}

// ---------------------------------------------------------------------------------------------
// Free procedures

namespace {
template <class T>
T iniRead(const std::function<T(TKxFormStorage&)>& read) {
  TKxAppIniFileStorage ini;
  T value;
  {
    TKxFormStorage storage;
    storage.SetAppStorage(&ini);
    storage.SetAppStoragePath(TKxGlobalInfo::strAppFolder_MainForm);
    storage.Active = true;
    value = read(storage);
  }
  return value;
}
}  // namespace

QString KxBase_IniReadString(const QString& key, const QString& def) {
  return iniRead<QString>([&](TKxFormStorage& s) { return s.ReadString(key, def); });
}

int KxBase_IniReadInteger(const QString& key, int def) {
  return iniRead<int>([&](TKxFormStorage& s) { return s.ReadInteger(key, def); });
}

void KxBase_SetAboutFormProvider(TKxAboutFormProvider provider) {
  gAboutProvider = std::move(provider);
}

void KxBase_AboutForm(bool create) {
  if (create) {
    QWidget* about = gAboutProvider ? gAboutProvider(true) : nullptr;
    if (!KxBase_FrmAbout) KxBase_FrmAbout = about;
    return;
  }
  if (QWidget* about = KxBase_FrmAbout.data()) {
    about->hide();
    about->close();
    KxBase_FrmAbout.clear();
    delete about;
  }
}

void KxBase_Splash(bool show) {
  const QString ctx = QStringLiteral("KxBase_Splash");
  if (show) {
    globalLog(nullptr, ctx, QStringLiteral("Show Splash"));
    if (!KxBase_FrmAbout && gAboutProvider) KxBase_FrmAbout = gAboutProvider(false);
    const int mode = KxBase_IniReadInteger(QStringLiteral("SplashMode"), 0);
    if (QWidget* about = KxBase_FrmAbout.data()) {
      if (auto* pages = dynamic_cast<IKxAboutWindow*>(about)) {
        if (mode <= 1)
          pages->About_ShowSplashPage();
        else if (mode == 2)
          pages->About_ShowLogPage();
      }
      about->show();
    }
    QCoreApplication::processEvents();
    return;
  }
  globalLog(nullptr, ctx, QStringLiteral("Hide Splash"));
  if (KxBase_FrmAbout) {
    const int rounds = 21;
    for (int i = 0; i < rounds; ++i) {
      QThread::msleep(static_cast<unsigned long>(gSplashWaitMs / rounds));
      QCoreApplication::processEvents();
    }
    if (QWidget* about = KxBase_FrmAbout.data()) {
      auto* pages = dynamic_cast<IKxAboutWindow*>(about);
      if (pages && pages->About_SplashPageVisible()) about->hide();
    }
  }
  globalLog(nullptr, ctx, QStringLiteral("After Hide Splash"));
}

void KxBase_SetSplashWaitMs(int ms) { gSplashWaitMs = ms < 0 ? 0 : ms; }

TKxKeyState KxBase_KeyState() {
  const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
  TKxKeyState s;
  s.LeftShift = mods.testFlag(Qt::ShiftModifier);
  s.LeftCtrl = mods.testFlag(Qt::ControlModifier);
  s.LeftButton = QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
  return s;
}

void KxBase_SetLogPageKeysProvider(std::function<bool()> provider) {
  gLogPageKeys = std::move(provider);
}

void KxBase_SetMainForm(QWidget* frmMain) {
  if (DmKxBasic && frmMain) DmKxBasic->SetMainForm(frmMain);
}

void KxSkins_ComboBox_Fill(QObject* owner, QComboBox* combo) {
  if (!DmKxBasic || !combo) return;
  if (qobject_cast<TKxLookAndFeelComboBox*>(combo)) {
    combo->clear();
    combo->addItems(KxSkin_PainterNames());
    const int i = combo->findText(DmKxBasic->cxLookAndFeelController1()->SkinName);
    if (i >= 0) combo->setCurrentIndex(i);
    if (owner) {
      QObject* layout = KxComponent_Find(owner, QStringLiteral("dxLayoutControl"));
      if (!layout) layout = KxComponent_Find(owner, QStringLiteral("dxLayoutControl1"));
      if (layout) KxLayout_SetLookAndFeel(layout, DmKxBasic->dxLayoutSkinLookAndFeel1());
      if (QObject* item = KxComponent_Find(owner, QStringLiteral("dxLayoutControl1ItemNavBarLeft")))
        KxLayout_SetLookAndFeel(item, DmKxBasic->dxLayoutSkinLookAndFeel1());
    }
    return;
  }
  combo->clear();
  const QString file = TKxGlobalInfo::strSkinFileName;
  if (QFileInfo(file).isFile())
    combo->addItems(KxSkin_FileNames(file));
  else
    globalLog(owner, QString(), QStringLiteral("Error: Skin file \"%1\" is missing").arg(file));
}

void KxSkins_ComboBox_ToSkin(QObject* component, QComboBox* combo) {
  QString applied;
  int style = -1;
  if (!DmKxBasic || !combo) return;
  TDmKxBasic* dm = DmKxBasic;
  if (qobject_cast<TKxLookAndFeelComboBox*>(combo)) {
    if (combo->currentIndex() >= 0) {
      applied = combo->currentText();
      style = combo->currentIndex();
    }
  } else if (combo->currentIndex() >= 0) {
    const QString text = combo->currentText();
    if (text == TKxGlobalInfo::strSkinName) {
      applied.clear();
    } else {
      TKxGlobalInfo::strSkinName = text;
      const QString file = TKxGlobalInfo::strSkinFileName;
      if (QFileInfo(file).isFile()) {
        QString error;
        if (!KxSkin_LoadUserSkin(file, text, &error))
          globalLog(component, QString(), QStringLiteral("Error: ") + error);
        applied = QString::fromLatin1(KxSkin_UserSkinName);
        TKxSkinController* ctl = dm->dxSkinController1();
        ctl->NativeStyle = false;
        ctl->SkinName = applied;
        ctl->UseSkins = true;
        ctl->Refresh();
      } else {
        globalLog(component, QString(),
                  QStringLiteral("Error: Skin file \"%1\" is missing").arg(file));
        applied = text;
      }
      style = combo->currentIndex();
    }
  }
  if (applied.isEmpty()) return;

  TKxGlobalInfo::strSkinName = applied;
  TKxSkinController* lf = dm->cxLookAndFeelController1();
  lf->SkinName = applied;
  // The controller takes its new painter at once, as the application-wide look and feel.
  lf->Refresh();
  dm->dxLayoutSkinLookAndFeel1()->SkinName = lf->SkinName;
  if (QStatusBar* bar = dm->StatusBar()) bar->setProperty("SkinName", lf->SkinName);
  if (KxLib_DockedForms) {
    for (QWidget* form : KxLib_DockedForms->Forms()) {
      if (QObject* layout = KxComponent_Find(form, QStringLiteral("dxLayoutControl1")))
        KxLayout_SetLookAndFeel(layout, dm->dxLayoutSkinLookAndFeel1());
      if (auto* ctl = qobject_cast<TKxSkinController*>(
              KxComponent_Find(form, QStringLiteral("dxSkinController1")))) {
        ctl->SkinName = lf->SkinName;
        bool useSkin = true;
        ctl->OnSkinControl(nullptr, nullptr, useSkin);
      }
    }
  }
  dm->DoStyleChangedNotify(style);
  dm->DoStatusBarNotify(QStringLiteral("Application skin changed to ") + applied, false);
}

// ---- fonts ----

void KxBase_FontLoad(const QString& name) { KxResources_FontLoad(name); }

void KxBase_FontUnload(const QString& name) { KxResources_FontUnload(name); }

int KxBase_FontLoadedCount(const QString& name) { return KxResources_FontLoadedCount(name); }

namespace {
std::function<int()> gScreenDpiProvider;
}  // namespace

void KxBase_SetScreenDpiProvider(std::function<int()> provider) {
  gScreenDpiProvider = std::move(provider);
}

int KxBase_ScreenDpi() {
  if (gScreenDpiProvider) return gScreenDpiProvider();
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Qt's high-dpi scaling reports a multiple of 96 as the logical dpi and moves the rest of the
  // setting into the device pixel ratio (120 dpi: 96 and 1.25).
  return screen ? qRound(screen->logicalDotsPerInchX() * screen->devicePixelRatio()) : 96;
}
