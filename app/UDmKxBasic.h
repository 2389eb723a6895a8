#pragma once
// The basic data module: the program's common actions (new, open, save as, next, previous,
// export, print, help, about, exit, skin), the current data file's name and state, the events
// through which other modules load, save, clear and export the recorded data, the status-bar
// message service, the main window's caption and close query, skins, the application's INI
// storage and version information.
//
// The module never reads or writes a data file itself: every file operation is handed on
// through its events (the link handles them).
#include <QAction>
#include <QComboBox>
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QStatusBar>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "KxDateTime.h"
#include "KxDialogs.h"
#include "KxEvent.h"

class TKxAppIniFileStorage;
class TKxFormStorage;
class TKxSys_Helper;
class TKxSkinBarComboAction;
class TKxSkinController;
class TKxLayoutLookAndFeel;
class QTimer;
class QLabel;

// Events of the module; the sender comes first, a reference parameter is a "var" one.
using TKxFileLoadEvent = TKxEvent<QObject*, QString&>;               // var sFileName
using TKxFileSaveEvent = TKxEvent<QObject*, const QString&, bool&>;  // sFileName, var bSaved
using TKxFileClearEvent = TKxEvent<QObject*, const QString&>;        // sFileName
using TKxFileExportEvent =
    TKxEvent<QObject*, const QString&, const QString&, bool&>;   // sFileName, sFileExt, var bSaved
using TKxModifiedChangedEvent = TKxEvent<QObject*, bool&>;       // var bModified
using TKxCheckConnectionEvent = TKxEvent<QObject*, bool&>;       // var bConnected
using TKxSkinChangedEvent = TKxEvent<QObject*, const QString&>;  // SkinName
using TKxStyleChangedEvent = TKxEvent<QObject*, int>;            // iStyle
using TKxStatusBarEvent = TKxEvent<QObject*, const QString&>;    // Msg

// The executable's version information.
struct TKxVersionInfo {
  QString ProductName;
  QString FileVersion;  // "1.0.7.428"
  QString ProductVersion;
  QString CompanyName;
  QString FileDescription;
  QString LegalCopyright;
  QString InternalName;
  QString OriginalFilename;
};

class TDmKxBasic : public QObject {
  Q_OBJECT
 public:
  explicit TDmKxBasic(QObject* AOwner = nullptr);
  ~TDmKxBasic() override;

  // ---- file state ----
  // The current data file's full name (the Save-As dialog's file name); empty while unnamed.
  QString File_ActName() const;
  void SetFile_ActName(const QString& value);
  // Folder the Open dialog starts in (ends in "/").
  QString File_ActInitialDir() const;
  void SetFile_ActInitialDir(const QString& value);
  // The name the next open or New step uses.
  QString File_NewName;
  QString File_ExportName;
  QString File_ExportExt;
  // The file an export handler was to write when it wrote none or failed; the status message
  // names it. Cleared before the export event; empty: the proposed File_ExportName.
  QString File_ExportTarget;
  QString File_ExportInitialDir() const { return FFile_ExportInitialDir; }
  void SetFile_ExportInitialDir(const QString& value);
  QString TemplateNewFile_Name;
  QString TemplateNewFile_Ext;
  // Writing a different value raises OnModifiedChanged.
  bool IsModified() const { return FIsModified; }
  void SetIsModified(bool value);
  bool IsFileLoaded() const { return FIsFileLoaded; }
  void SetIsFileLoaded(bool value);
  // Instrument firmware texts for the About window; nothing sets them.
  QString FirmwareVersion;
  QString FirmwareDate;
  // The name the Save-As overwrite rule treats as the document's own.
  QString SaveFile_Last() const { return FSaveFile_Last; }
  // The Save-As action's cancel mark (its tag): 1 after a cancelled dialog.
  int SaveAsCancelMark() const { return FSaveAsTag; }

  // A free full name for a new data file: <File_ActInitialDir>NewFile<N>.dat, smallest N; a
  // name held by anything (a folder, a link to nowhere) is not free. When File_ActInitialDir is
  // no folder the user may write in, the program's folder below the documents is used.
  QString File_NewName_Create();
  void Table_Clear();
  void SetLoadSave_Filter(const QString& sFilter, const QString& sDef);

  // ---- events ----
  TKxFileClearEvent OnFile_Clear;
  TKxFileLoadEvent OnFile_Load;
  TKxFileSaveEvent OnFile_Save;
  // The handler may set File_ExportName to the file it really wrote, or clear it when nothing
  // was written (the status then says so, naming File_ExportTarget when the handler set it);
  // bSaved false reports a failed write.
  TKxFileExportEvent OnFile_Export;
  TKxModifiedChangedEvent OnModifiedChanged;
  TNotifyEvent OnFileNameChangedEvent;
  TKxCheckConnectionEvent OnCheckConnectionEvent;
  TNotifyEvent OnPrintSetupEvent;
  TNotifyEvent OnPrintPreviewEvent;
  TNotifyEvent OnPrintPrintEvent;
  TNotifyEvent OnPrintSetupEvent_M;
  TNotifyEvent OnPrintPreviewEvent_M;
  TNotifyEvent OnPrintPrintEvent_M;
  TNotifyEvent OnTable_Clear;
  TNotifyEvent OnRequestSaveFileEvent;  // declared, never raised
  TKxStatusBarEvent OnStatusBarNotify;
  TKxStyleChangedEvent OnStyleChangedEvent;
  TKxSkinChangedEvent OnSkinChangedEvent;

  // ---- actions (owned by the module; objectName = component name) ----
  QAction* ActionFileConnected() const { return FActionFileConnected; }
  QAction* ActionFileNew() const { return FActionFileNew; }
  QAction* FileOpen1() const { return FFileOpen1; }
  QAction* FileSaveAs1() const { return FFileSaveAs1; }
  QAction* ActionFileNext() const { return FActionFileNext; }
  QAction* ActionFilePrev() const { return FActionFilePrev; }
  QAction* ActionPrintSetup() const { return FActionPrintSetup; }
  QAction* ActionPrintPreview() const { return FActionPrintPreview; }
  QAction* ActionPrintPrint() const { return FActionPrintPrint; }
  QAction* FileExport1() const { return FFileExport1; }
  QAction* ActionFileExit() const { return FActionFileExit; }
  QAction* ActionOptionHelp() const { return FActionOptionHelp; }
  QAction* ActionOptionAbout() const { return FActionOptionAbout; }
  TKxSkinBarComboAction* KxSkinBarComboAction1() const { return FKxSkinBarComboAction1; }
  // ActionManager1: every action above, in the order of the table of actions.
  QList<QAction*> ActionManager1() const;
  // The action's category ("File", "Print", "Option"), kept as its property "Category".
  static QString ActionCategory(const QAction* action);

  // The dialogs: templates and the standard actions' own.
  const TKxFileDialogRequest& OpenDialog1() const { return FOpenDialog1; }
  const TKxFileDialogRequest& SaveDialog1() const { return FSaveDialog1; }
  const TKxFileDialogRequest& ExportDialog1() const { return FExportDialog1; }
  const TKxFileDialogRequest& FileOpen1Dialog() const { return FFileOpen1Dialog; }
  const TKxFileDialogRequest& FileSaveAs1Dialog() const { return FFileSaveAs1Dialog; }
  const TKxFileDialogRequest& FileExport1Dialog() const { return FFileExport1Dialog; }

  // ---- action handlers (also run directly by other modules) ----
  void ActionFileConnectedUpdate();
  void ActionFileNewExecute();
  // The whole Open action: before-execute step, dialog, accept step.
  void FileOpen1Execute();
  void FileOpen1BeforeExecute();
  void FileOpen1Accept();
  // The whole Save-As action: before-execute step, dialog, accept or cancel step. False when the
  // action did not run.
  bool FileSaveAs1Execute();
  void FileSaveAs1BeforeExecute();
  void FileSaveAs1Accept();
  void FileSaveAs1Cancel();
  void FileSaveAs1Update();
  void ActionFileNextExecute();
  void ActionFileNextUpdate();
  void ActionFilePrevExecute();
  void ActionFilePrevUpdate();
  void ActionPrintSetupExecute(QObject* Sender = nullptr);
  void ActionPrintSetupUpdate();
  void ActionPrintPreviewExecute(QObject* Sender = nullptr);
  void ActionPrintPreviewUpdate();
  void ActionPrintPrintExecute(QObject* Sender = nullptr);
  void ActionPrintPrintUpdate();
  void FileExport1BeforeExecute();
  void FileExport1Update();
  void ActionFileExitExecute();
  void ActionOptionHelpExecute();
  void ActionOptionAboutExecute();
  void KxSkinBarComboAction1Execute();
  void KxSkinBarComboAction1Change();
  // Runs every update handler (the platform's action update); also runs on a short timer.
  void UpdateActions();

  // ---- status bar, main window, caption, close query ----
  // Shows Msg in panel 0 of the main window's status bar (or hands it to OnStatusBarNotify);
  // with bLog also adds it to the log view through the module's own helper.
  void DoStatusBarNotify(const QString& Msg, bool bLog);
  void DoStyleChangedNotify(int iStyle);
  void SetMainForm(QWidget* frmMain);
  QWidget* MainForm() const { return FMainForm; }
  QStatusBar* StatusBar() const { return FStatusBar; }
  void UpdateMainForm_Caption();
  // The main window's close query; CanClose false keeps the program open.
  void EvFormCloseQuery(bool& CanClose);

  // ---- version, web, bar layout ----
  const TKxVersionInfo& GetVersionInfo();
  QString GetProductWeb() const;
  // The bar-layout file: the INI file's full name with extension ".pos".
  QString DockLayoutFileName() const;
  bool SaveDockLayout(QMainWindow* barMan);
  bool LoadDockLayout(QMainWindow* barMan);

  // The application's help file (set at creation).
  QString HelpFile() const { return FHelpFile; }

  // ---- components ----
  TKxAppIniFileStorage* KxAppIniFileStorage() const { return FKxAppIniFileStorage; }
  TKxFormStorage* KxFormStorage1() const { return FKxFormStorage1; }
  TKxSys_Helper* KxSys_Helper() const { return FKxSys_Helper; }
  TKxSkinController* dxSkinController1() const { return FdxSkinController1; }
  TKxSkinController* cxLookAndFeelController1() const { return FcxLookAndFeelController1; }
  TKxLayoutLookAndFeel* dxLayoutSkinLookAndFeel1() const { return FdxLayoutSkinLookAndFeel1; }

 private:
  void buildActions();
  void DataModuleCreate();
  void KxFormStorage1RestorePlacement();
  void KxFormStorage1SavePlacement();
  // The open step's shared part (Next and Previous run it after setting File_NewName).
  void openStep();
  // The document's name and the Open dialog's folder, to return to after a failed step.
  struct TDocName {
    QString Name;
    QString InitialDir;
  };
  TDocName docName() const;
  void restoreDocName(const TDocName& before);
  // Clears the table and loads target as the document (a file that does not exist is made
  // first). On failure the document before stays, the status bar gets failed with the file's
  // name, and the error is raised again naming the file ("Cannot <verb> file ..."). target is
  // a copy: the dialogs' names it may come from change on the way.
  void loadDocument(QString target, const QString& failed, const QString& verb);
  // The Save-As accept step for the target name; a save that fails returns the document to
  // `before`.
  void saveAsAccept(const QString& target, const TDocName& before);
  // The save question's "Yes" for a modified document: the accept step for a named document,
  // the whole Save-As action (with its dialog) for an unnamed one. True when it saved.
  bool saveBeforeLeaving();
  void fileNextPrev(bool next);
  void log(const QString& msg);
  static QString namePart(const QString& fileName);
  static QString folderPart(const QString& fileName);
  static QString defaultDocFolder(bool create);
  // An initial folder: the default one for an empty value, always ending in "/".
  static QString initialDir(const QString& value);
  void runPrintEvent(const TNotifyEvent& before, const TNotifyEvent& event, QObject* Sender);

  QAction* FActionFileConnected = nullptr;
  QAction* FActionFileNew = nullptr;
  QAction* FFileOpen1 = nullptr;
  QAction* FFileSaveAs1 = nullptr;
  QAction* FActionFileNext = nullptr;
  QAction* FActionFilePrev = nullptr;
  QAction* FActionPrintSetup = nullptr;
  QAction* FActionPrintPreview = nullptr;
  QAction* FActionPrintPrint = nullptr;
  QAction* FFileExport1 = nullptr;
  QAction* FActionFileExit = nullptr;
  QAction* FActionOptionHelp = nullptr;
  QAction* FActionOptionAbout = nullptr;
  TKxSkinBarComboAction* FKxSkinBarComboAction1 = nullptr;

  TKxFileDialogRequest FOpenDialog1;
  TKxFileDialogRequest FSaveDialog1;
  TKxFileDialogRequest FExportDialog1;
  TKxFileDialogRequest FFileOpen1Dialog;
  TKxFileDialogRequest FFileSaveAs1Dialog;
  TKxFileDialogRequest FFileExport1Dialog;
  int FSaveAsTag = 0;

  QString FSaveFile_Last;
  QString FFile_ExportInitialDir;
  bool FIsModified = false;
  bool FIsFileLoaded = false;
  QString FHelpFile;

  TKxAppIniFileStorage* FKxAppIniFileStorage = nullptr;
  TKxFormStorage* FKxFormStorage1 = nullptr;
  TKxSys_Helper* FKxSys_Helper = nullptr;
  TKxSkinController* FdxSkinController1 = nullptr;
  TKxSkinController* FcxLookAndFeelController1 = nullptr;
  TKxLayoutLookAndFeel* FdxLayoutSkinLookAndFeel1 = nullptr;
  QTimer* FUpdateTimer = nullptr;

  QPointer<QWidget> FMainForm;
  QPointer<QStatusBar> FStatusBar;
  std::unique_ptr<TKxVersionInfo> verI;
};

// The module; set while it exists.
extern TDmKxBasic* DmKxBasic;
// The recorded time range's seeds are KxDate_Low() and KxDate_High() (KxDateTime.h).

// Panel `index` of a status bar: the bar's QLabel children in the order they were added; none
// when it has fewer.
QLabel* KxStatusBar_Panel(QStatusBar* bar, int index);

// ---- free procedures ----
QString KxBase_IniReadString(const QString& key, const QString& def);
int KxBase_IniReadInteger(const QString& key, int def);

// The About window as the splash screen sees it; the About window implements it.
class IKxAboutWindow {
 public:
  virtual ~IKxAboutWindow() = default;
  virtual void About_ShowSplashPage() = 0;
  virtual void About_ShowLogPage() = 0;
  // The about page with fresh system information.
  virtual void About_ShowAboutPage() = 0;
  virtual bool About_SplashPageVisible() const = 0;
};
// The shared About window, used as splash screen.
extern QPointer<QWidget> KxBase_FrmAbout;
// How the About window comes to be: the About module installs a provider that returns its
// window (FrmKxAbout), creating it (without owner) when `create` is true and it is missing.
using TKxAboutFormProvider = std::function<QWidget*(bool create)>;
void KxBase_SetAboutFormProvider(TKxAboutFormProvider provider);
// true: creates the About window; false: hides, closes and frees it.
void KxBase_AboutForm(bool create);
// true: shows the About window as splash (log page when "SplashMode" is 2); false: waits 2.1 s
// processing messages, then hides it when it shows its splash page.
void KxBase_Splash(bool show);
// The wait of KxBase_Splash(false) in milliseconds (2100); tests shorten it.
void KxBase_SetSplashWaitMs(int ms);
// The keys and mouse button the windows look at. The platform does not tell the left keys from
// the right ones: either counts.
struct TKxKeyState {
  bool LeftShift = false;
  bool LeftCtrl = false;
  bool LeftButton = false;
};
TKxKeyState KxBase_KeyState();
// Whether the keys that open the About window on its log page (left Shift and left Ctrl) are
// held: read from KxBase_KeyState unless a test installs its own (an empty function restores
// the default).
void KxBase_SetLogPageKeysProvider(std::function<bool()> provider);

void KxBase_SetMainForm(QWidget* frmMain);
void KxSkins_ComboBox_Fill(QObject* owner, QComboBox* combo);
void KxSkins_ComboBox_ToSkin(QObject* component, QComboBox* combo);

// Registers the display font of that resource name (matched without regard to case) with the
// application under the name the windows use (KxResources_FontLoad); std::runtime_error when
// there is no such resource. Loading a name twice keeps two entries; unloading removes one per
// call.
void KxBase_FontLoad(const QString& name);
void KxBase_FontUnload(const QString& name);
// The number of loaded entries of that name (tests).
int KxBase_FontLoadedCount(const QString& name);
// The screen's horizontal logical pixels per inch, as the system's text-size setting gives them
// (120 for 125 %), whether Qt scales the windows by it or not.
int KxBase_ScreenDpi();
// Tests replace the screen's value (an empty function restores it).
void KxBase_SetScreenDpiProvider(std::function<int()> provider);
