/*
 * The program's main window and its start-up wiring. It builds a navigation bar, a menu and
 * toolbars, a header with the connection panel and a date override, and a tab widget holding the
 * device display, data table, chart and a hidden COM data page. When placement is restored, it
 * docks the connection, table, chart and display views into those pages and then lets the layout
 * give way until the window fits the screen. Readings arrive through hooks on the basic module
 * into EvDataReceived, which buffers them in strDataCpy, dDataCpy and FHeldReadings and enables a
 * timer event. That timer event hands the buffered readings to the memo, table, chart and display
 * in one run. KxMain_CreateModulesAndWindows creates the modules in order, wires the COM
 * commander's callbacks, then creates the main form and the hidden chart and table windows.
 */
#include "UFrmVqr_Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <utility>

#include "KdCompDataSet.h"
#include "KxAppEnv.h"
#include "KxAppIniFileStorage.h"
#include "KxAppRegistry.h"
#include "KxClock.h"
#include "KxComponent.h"
#include "KxComponentNames.h"
#include "KxFormStorage.h"
#include "KxGlobalInfo.h"
#include "KxGuard.h"
#include "KxLib.h"
#include "KxLinkBasicAdapter.h"
#include "KxReadingTexts.h"
#include "KxScreen.h"
#include "KxStdActns.h"
#include "KxSys_Helper.h"
#include "KxTimerList.h"
#include "KxViewsModules.h"
#include "Serial.h"
#include "UDmDxPrinting.h"
#include "UDmKxBasic.h"
#include "UDmKxDiagramEditor.h"
#include "UDmKx_COM_Commander.h"
#include "UDxChart.h"
#include "UDxExport.h"
#include "UDxTable.h"
#include "UDxVqrDisplay.h"
#include "UDxVqr_Connect.h"

// Set by the constructor and cleared by the destructor only while it still points to that window;
// the export callback in KxMain_WireLink reads it when it runs.
TFrmKxMain* FrmKxMain = nullptr;

namespace {

// Start and end markers of a transmission; frames of one burst are joined with kCRLF in
// strDataCpy.
const QString kSOT = QStringLiteral("<SOT>");
const QString kEOT = QStringLiteral("<EOT>");
const QString kCRLF = QStringLiteral("\r\n");

// Indices follow the order of the addTab calls in createWidgets; reordering those calls breaks
// every comparison against these values.
enum TKxMainTab { tabDisplay = 0, tabDataTable = 1, tabChart = 2, tabComData = 3 };

// The design is laid out at 120 pixels per inch.
int Scaled(int designPx120) { return qRound(designPx120 * 96.0 / 120.0); }

// A view docked into a tab comes after everything the window held before in the Tab order; its
// widgets are put right after the tab bar instead, in their own order, as a tab's page is.
void FollowInTabOrder(QWidget*& APrevious, QWidget* AView) {
  // A view that was not created leaves the chain and APrevious unchanged.
  if (!AView) return;
  QList<QWidget*> chain;
  // The walk stops at the first widget in the focus chain that is not inside the view, and only
  // widgets that accept Tab focus are collected.
  for (QWidget* w = AView->nextInFocusChain(); AView->isAncestorOf(w); w = w->nextInFocusChain())
    if (w->focusPolicy() & Qt::TabFocus) chain << w;
  for (QWidget* w : chain) {
    // Each widget is placed right after APrevious, which then advances, so the next view continues
    // the same chain.
    QWidget::setTabOrder(APrevious, w);
    APrevious = w;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TFrmKxMain: construction

TFrmKxMain::TFrmKxMain(QObject* AOwner) : QMainWindow(nullptr) {
  setObjectName(QStringLiteral("FrmKxMain"));
  // The Qt parent stays null so the form is a top-level window; an owner is recorded only through
  // KxComponent_SetOwner, and only when one is given.
  if (AOwner) KxComponent_SetOwner(this, AOwner);
  KxComponent_MarkRoot(this);
  FrmKxMain = this;
  setFont(QFont(QStringLiteral("Tahoma")));
  // 1297 x 820 design pixels at 120 dpi become 1038 x 656 (1297 * 0.8 = 1037.6, rounded).
  resize(Scaled(1297), Scaled(820));
  // The order matters: createBars and createNavBar use widgets made here, and connectWidgets needs
  // both KxFormStorage1 from here and the skin combo from createBars.
  createWidgets();
  createBars();
  createNavBar();
  connectWidgets();
  // FormCreate runs under KxGuard; its result is not checked here, so construction finishes either
  // way.
  KxGuard(QStringLiteral("FormCreate"), [this] { FormCreate(); });
}

TFrmKxMain::~TFrmKxMain() {
  // The destructor body runs before QObject deletes the children, so FormDestroy still finds
  // KxFormStorage1 and the widgets alive.
  KxGuard(QStringLiteral("FormDestroy"), [this] { FormDestroy(); });
  if (FrmKxMain == this) FrmKxMain = nullptr;
}

void TFrmKxMain::createWidgets() {
  // Holds everything except the menu, toolbars and status bar; fitMinimumToScreen may later move
  // it into a scroll area, which is why it is compared with centralWidget() there.
  dxLayoutControl1 = new QWidget(this);
  dxLayoutControl1->setObjectName(KxName_dxLayoutControl1);
  setCentralWidget(dxLayoutControl1);
  auto* outer = new QVBoxLayout(dxLayoutControl1);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* body = new QHBoxLayout;
  body->setContentsMargins(6, 6, 6, 6);
  body->setSpacing(8);
  // The body takes all spare height; the stripe added later to outer stays at its fixed height.
  outer->addLayout(body, 1);

  dxNavBarLeft = new TKxNavBar(dxLayoutControl1);
  dxNavBarLeft->setObjectName(QStringLiteral("dxNavBarLeft"));
  body->addWidget(dxNavBarLeft);

  auto* right = new QVBoxLayout;
  right->setSpacing(4);
  body->addLayout(right, 1);
  // Kept so that fitMinimumToScreen can insert a row for the date override below the header.
  FRightColumn = right;

  // Header row: connection panel, then the date override.
  auto* header = new QHBoxLayout;
  // Kept so that fitMinimumToScreen can take the date widgets out of this row.
  FHeaderRow = header;
  header->setSpacing(12);
  cxGroupBoxConnect = new QGroupBox(dxLayoutControl1);
  cxGroupBoxConnect->setObjectName(QStringLiteral("cxGroupBoxConnect"));
  cxGroupBoxConnect->setFlat(true);
  // 62 design pixels become 50; createDockedViews later fixes the height to the connection view's
  // size hint plus 6.
  cxGroupBoxConnect->setMinimumHeight(Scaled(62));
  header->addWidget(cxGroupBoxConnect);
  cxCheckBoxDate_Use = new QCheckBox(QStringLiteral("Overwrite date:"), dxLayoutControl1);
  cxCheckBoxDate_Use->setObjectName(QStringLiteral("cxCheckBoxDate_Use"));
  const QString dateHint = QStringLiteral("Use this date to overwrite the original meter date");
  cxCheckBoxDate_Use->setToolTip(dateHint);
  cxCheckBoxDate_Use->setLayoutDirection(Qt::RightToLeft);  // caption left of the box
  header->addWidget(cxCheckBoxDate_Use);
  cxDateEditMeter = new TKxDateEdit(dxLayoutControl1);
  cxDateEditMeter->setObjectName(QStringLiteral("cxDateEditMeter"));
  cxDateEditMeter->setToolTip(dateHint);
  // 150 design pixels become 120.
  cxDateEditMeter->setMinimumWidth(Scaled(150));
  header->addWidget(cxDateEditMeter);
  // The stretch keeps the header items packed to the left.
  header->addStretch(1);
  right->addLayout(header);

  auto* fileRow = new QHBoxLayout;
  auto* fileCaption = new QLabel(QStringLiteral("Filename:"), dxLayoutControl1);
  fileCaption->setObjectName(QStringLiteral("dxLayoutControl1ItemFilename"));
  cxLabelFilename = new QLabel(dxLayoutControl1);
  cxLabelFilename->setObjectName(QStringLiteral("cxLabelFilename"));
  cxLabelFilename->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // An ignored horizontal size hint lets a long path be clipped instead of widening the window.
  cxLabelFilename->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  fileCaption->setBuddy(cxLabelFilename);
  fileRow->addWidget(fileCaption);
  fileRow->addWidget(cxLabelFilename, 1);
  right->addLayout(fileRow);

  dxLayoutControl1GroupMain = new QTabWidget(dxLayoutControl1);
  dxLayoutControl1GroupMain->setObjectName(QStringLiteral("dxLayoutControl1GroupMain"));
  dxLayoutControl1GroupMain->setDocumentMode(false);
  // Every tab page is a flat group box with a zero-margin vertical layout; createDockedViews docks
  // one view into that layout, and scrollDocked relies on it holding exactly that one item.
  auto addTab = [this](QGroupBox*& box, const char* name, const QString& caption) {
    box = new QGroupBox(dxLayoutControl1GroupMain);
    box->setObjectName(QString::fromLatin1(name));
    box->setFlat(true);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    dxLayoutControl1GroupMain->addTab(box, caption);
  };
  addTab(cxGroupBoxDisplay, "cxGroupBoxDisplay", QStringLiteral("Device display"));
  addTab(cxGroupBoxDataTable, "cxGroupBoxDataTable", QStringLiteral("Data table"));
  addTab(cxGroupBox_Chart, "cxGroupBox_Chart", QStringLiteral("Line chart"));
  // The COM data page is a plain widget holding the Clear button above a monospaced memo that
  // takes the spare height.
  dxLayoutControl1Group_ComData1 = new QWidget(dxLayoutControl1GroupMain);
  dxLayoutControl1Group_ComData1->setObjectName(QStringLiteral("dxLayoutControl1Group_ComData1"));
  auto* com = new QVBoxLayout(dxLayoutControl1Group_ComData1);
  cxButtonClear = new QPushButton(QStringLiteral("Clear"), dxLayoutControl1Group_ComData1);
  cxButtonClear->setObjectName(QStringLiteral("cxButtonClear"));
  cxMemo_ComData = new QPlainTextEdit(dxLayoutControl1Group_ComData1);
  cxMemo_ComData->setObjectName(QStringLiteral("cxMemo_ComData"));
  cxMemo_ComData->setFont(QFont(QStringLiteral("Courier New")));
  com->addWidget(cxButtonClear, 0, Qt::AlignLeft);
  com->addWidget(cxMemo_ComData, 1);
  dxLayoutControl1GroupMain->addTab(dxLayoutControl1Group_ComData1, QStringLiteral("COM Data"));
  // The page still exists at index 3 while hidden; the timer writes to the memo only while it is
  // the current tab.
  dxLayoutControl1GroupMain->setTabVisible(tabComData, false);
  right->addWidget(dxLayoutControl1GroupMain, 1);

  // The stripe over the full width, right above the status bar.
  ShapeVantaro = new QFrame(dxLayoutControl1);
  ShapeVantaro->setObjectName(QStringLiteral("ShapeVantaro"));
  ShapeVantaro->setFixedHeight(7);
  ShapeVantaro->setAutoFillBackground(true);
  QPalette pal = ShapeVantaro->palette();
  pal.setColor(QPalette::Window, QColor(255, 128, 0));
  ShapeVantaro->setPalette(pal);
  ShapeVantaro->setStyleSheet(QStringLiteral("background-color: rgb(255, 128, 0); border: none;"));
  // Added to outer after the body, so it spans the navigation bar and the right column together.
  outer->addWidget(ShapeVantaro);

  // Panel 0 is the bar's first label.
  dxStatusBar = new QStatusBar(this);
  dxStatusBar->setObjectName(KxName_dxStatusBar);
  dxStatusBar->setSizeGripEnabled(true);
  dxStatusBarPanel0 = new QLabel(QStringLiteral("Startup"), dxStatusBar);
  dxStatusBarPanel0->setObjectName(QStringLiteral("dxStatusBarPanel0"));
  // A stretch factor of 1 lets panel 0 take the bar's free width.
  dxStatusBar->addWidget(dxStatusBarPanel0, 1);
  setStatusBar(dxStatusBar);

  JvTimerList1 = new TKxTimerList(this);
  JvTimerList1->setObjectName(KxName_JvTimerList1);
  // EvDataReceived enables this event, and JvTimerList1Events3Timer disables it on entry, so it
  // runs once per enable.
  JvTimerList1->Add(DisplayEvent, QStringLiteral("JvTimerList1Events3Timer"), DisplayIntervalMs,
                    false, [this] { JvTimerList1Events3Timer(); });
  // The 50 ms are part of every reading's way to the screen; a coarse timer adds up to 2.5 ms.
  JvTimerList1->SetPrecise(DisplayEvent, true);

  KxFormStorage1 = new TKxFormStorage(this);
  KxFormStorage1->setObjectName(KxName_KxFormStorage1);
  KxFormStorage1->SetAppStoragePath(QStringLiteral("%FORM_NAME%\\"));
  KxFormStorage1->StoredProps = {QStringLiteral("cxCheckBoxDate_Use.Checked")};
  // A second program of the same settings opens a title bar's height below and right of the
  // first, not hidden behind it.
  constexpr int instanceStep = 32;
  // The offset grows with the instance slot, e.g. slot 2 gives QPoint(64, 64).
  KxFormStorage1->PlaceOffset = QPoint(1, 1) * (KxApp_InstanceSlot() * instanceStep);
}

void TFrmKxMain::createBars() {
  TDmKxBasic* dm = KxViews_Basic();
  // Without the basic module there are no actions, so no icons, menu, toolbars or skin combo are
  // built; connectWidgets and KxFormStorage1RestorePlacement test the combo before using it.
  if (!dm) return;
  // The actions carry no pictures of their own; the bars show the style's standard ones.
  auto icon = [this](QAction* a, QStyle::StandardPixmap sp) {
    // Null actions are skipped, and an icon the action already has is kept.
    if (a && a->icon().isNull()) a->setIcon(style()->standardIcon(sp));
  };
  icon(dm->ActionFileConnected(), QStyle::SP_DriveNetIcon);
  icon(dm->ActionFileNew(), QStyle::SP_FileIcon);
  icon(dm->FileOpen1(), QStyle::SP_DialogOpenButton);
  icon(dm->FileSaveAs1(), QStyle::SP_DialogSaveButton);
  icon(dm->ActionFileNext(), QStyle::SP_ArrowForward);
  icon(dm->ActionFilePrev(), QStyle::SP_ArrowBack);
  icon(dm->FileExport1(), QStyle::SP_FileLinkIcon);
  icon(dm->ActionFileExit(), QStyle::SP_DialogCloseButton);
  icon(dm->ActionPrintSetup(), QStyle::SP_FileDialogDetailedView);
  icon(dm->ActionPrintPreview(), QStyle::SP_FileDialogContentsView);
  icon(dm->ActionPrintPrint(), QStyle::SP_DialogApplyButton);
  icon(dm->ActionOptionHelp(), QStyle::SP_DialogHelpButton);
  icon(dm->ActionOptionAbout(), QStyle::SP_MessageBoxInformation);

  // ActionManager1: the module's shortcuts work in this window.
  addActions(dm->ActionManager1());

  // "MainMenu": one container item "&File".
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("dxBarSubItemFile"));
  file->setToolTip(QStringLiteral("File related commands"));
  file->setToolTipsVisible(true);
  file->addAction(dm->FileOpen1());
  file->addAction(dm->ActionFilePrev());
  file->addAction(dm->ActionFileNext());
  file->addSection(QStringLiteral("Application"));
  file->addAction(dm->ActionFileExit());

  auto toolBar = [this](const char* name, const QString& caption) {
    auto* tb = new QToolBar(caption, this);
    tb->setObjectName(QString::fromLatin1(name));
    tb->setIconSize(QSize(20, 20));
    tb->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addToolBar(Qt::TopToolBarArea, tb);
    return tb;
  };
  QToolBar* tbFile = toolBar("dxBarManager1Bar_File", QStringLiteral("&File"));
  tbFile->addActions({dm->ActionFileNew(), dm->FileOpen1(), dm->FileSaveAs1(), dm->ActionFilePrev(),
                      dm->ActionFileNext(), dm->FileExport1()});
  QToolBar* tbPrint = toolBar("dxBarManager1Bar_Print", QStringLiteral("&Print"));
  tbPrint->addActions({dm->ActionPrintSetup(), dm->ActionPrintPreview(), dm->ActionPrintPrint()});
  QToolBar* tbOptions = toolBar("dxBarManager1Bar_Options", QStringLiteral("&Options"));
  tbOptions->addActions({dm->ActionOptionHelp(), dm->ActionOptionAbout()});

  dxBarComboSkins = new QComboBox(tbOptions);
  dxBarComboSkins->setObjectName(QStringLiteral("dxBarComboSkins"));
  // 148 is scaled to 118, then multiplied back by 120/96 with integer division, giving 147.
  dxBarComboSkins->setFixedWidth(Scaled(148) * 120 / 96);
  // The tooltip reuses the skin action's text with its mnemonic ampersands removed.
  dxBarComboSkins->setToolTip(dm->KxSkinBarComboAction1()->text().remove(QLatin1Char('&')));
  // A widget placed in a toolbar is shown and hidden through the QAction that addWidget returns,
  // not through the widget itself.
  dxBarComboSkinsItem = tbOptions->addWidget(dxBarComboSkins);
  dxBarComboSkinsItem->setObjectName(QStringLiteral("dxBarComboSkinsItem"));
  // Shown only while the skin action is visible.
  TKxSkinBarComboAction* skinAction = dm->KxSkinBarComboAction1();
  auto syncSkin = [this, skinAction] { dxBarComboSkinsItem->setVisible(skinAction->isVisible()); };
  syncSkin();
  // QAction::changed also fires when the action's visibility changes, so the combo item follows it
  // from now on.
  connect(skinAction, &QAction::changed, this, syncSkin);
}

void TFrmKxMain::createNavBar() {
  TDmKxBasic* dm = KxViews_Basic();
  // As in createBars, nothing is added without the basic module.
  if (!dm) return;
  QWidget* gFile = dxNavBarLeft->AddGroup(
      QStringLiteral("dxNavBarLeftGroupFile"), QStringLiteral("File"),
      QStringLiteral("Group of document file and instrument related actions"));
  dxNavBarLeft->AddItem(gFile, dm->ActionFileConnected());
  dxNavBarLeft->AddSeparator(gFile);
  for (QAction* a : {dm->ActionFileNew(), dm->FileOpen1(), dm->FileSaveAs1(), dm->ActionFileNext(),
                     dm->ActionFilePrev()})
    dxNavBarLeft->AddItem(gFile, a);
  dxNavBarLeft->AddSeparator(gFile);
  dxNavBarLeft->AddItem(gFile, dm->FileExport1());
  dxNavBarLeft->AddSeparator(gFile);
  dxNavBarLeft->AddItem(gFile, dm->ActionFileExit());

  QWidget* gPrint =
      dxNavBarLeft->AddGroup(QStringLiteral("dxNavBarLeftGroupPrint"), QStringLiteral("Print"),
                             QStringLiteral("Group of print related actions"));
  // Setup and Print go through handlers that pass a null sender; Preview passes its own action as
  // Sender and goes through this form so the PDF file name is set first.
  dxNavBarLeft->AddItem(gPrint, dm->ActionPrintSetup(), [this] { dxNavBarLeftItem11Click(); });
  QAction* preview = dm->ActionPrintPreview();
  dxNavBarLeft->AddItem(gPrint, preview,
                        [this, preview] { DmKxBasicActionPrintPreviewExecute(preview); });
  dxNavBarLeft->AddItem(gPrint, dm->ActionPrintPrint(), [this] { dxNavBarLeftItem13Click(); });

  QWidget* gOptions =
      dxNavBarLeft->AddGroup(QStringLiteral("dxNavBarLeftGroupOptions"), QStringLiteral("Options"),
                             QStringLiteral("Group of misceallaneous actions"), false);
  dxNavBarLeft->AddItem(gOptions, dm->ActionOptionHelp());
  dxNavBarLeft->AddItem(gOptions, dm->ActionOptionAbout());
}

void TFrmKxMain::connectWidgets() {
  // Each slot is wrapped by KxGuarded under its handler's name; the generic lambdas ignore the
  // signal's arguments.
  connect(dxLayoutControl1GroupMain, &QTabWidget::currentChanged, this,
          KxGuarded(QStringLiteral("dxLayoutControl1GroupMainTabChanged"),
                    [this](auto&&...) { dxLayoutControl1GroupMainTabChanged(); }));
  // Both a new date and a toggled checkbox recompute the override pushed to the views.
  connect(cxDateEditMeter, &TKxDateEdit::DateChanged, this,
          KxGuarded(QStringLiteral("cxDateEditMeterPropertiesChange"),
                    [this](auto&&...) { cxDateEditMeterPropertiesChange(); }));
  connect(cxCheckBoxDate_Use, &QCheckBox::toggled, this,
          KxGuarded(QStringLiteral("cxDateEditMeterPropertiesChange"),
                    [this](auto&&...) { cxDateEditMeterPropertiesChange(); }));
  connect(
      cxButtonClear, &QPushButton::clicked, this,
      KxGuarded(QStringLiteral("cxButtonClearClick"), [this](auto&&...) { cxButtonClearClick(); }));
  if (dxBarComboSkins)
    connect(dxBarComboSkins, &QComboBox::currentIndexChanged, this,
            KxGuarded(QStringLiteral("dxBarComboSkinsChange"), [this](auto&&...) {
              // KxFormStorage1RestorePlacement sets FSkinComboQuiet while it selects the stored
              // index, so restoring does not count as a user's skin change.
              if (!FSkinComboQuiet) dxBarComboSkinsChange();
            }));
  KxFormStorage1->OnRestorePlacement =
      KxGuarded(QStringLiteral("KxFormStorage1RestorePlacement"),
                [this](QObject*) { KxFormStorage1RestorePlacement(); });
  KxFormStorage1->OnSavePlacement = KxGuarded(QStringLiteral("KxFormStorage1SavePlacement"),
                                              [this](QObject*) { KxFormStorage1SavePlacement(); });
  // The settings go to the basic module's ini storage; without the module no storage is set.
  if (TDmKxBasic* dm = KxViews_Basic()) KxFormStorage1->SetAppStorage(dm->KxAppIniFileStorage());
}

void TFrmKxMain::log(const QString& msg) {
  // Nothing is logged until the global helper exists.
  if (KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Add(this, QString(), msg);
}

void TFrmKxMain::FormCreate() {
  log(QStringLiteral("in FoCre"));
  // Loaded here and unloaded by the same names in FormDestroy.
  KxBase_FontLoad(QStringLiteral("LCD_BaseB"));
  KxBase_FontLoad(QStringLiteral("DS_Digital"));
  KxBase_SetMainForm(this);
  TKxViewsMainFormHooks hooks;
  hooks.OnModifiedChanged = KxGuarded(QStringLiteral("EvModifiedChanged"),
                                      [this](QObject* s, bool& m) { EvModifiedChanged(s, m); });
  hooks.OnStyleChanged = KxGuarded(QStringLiteral("EvStyleChanged"),
                                   [this](QObject* s, int i) { EvStyleChanged(s, i); });
  hooks.OnDataReceived = KxGuarded(
      QStringLiteral("EvDataReceived"),
      [this](QObject* s, const QString& t, const TKxUniqueData& d) { EvDataReceived(s, t, d); });
  hooks.OnCheckConnection = KxGuarded(QStringLiteral("EvCheckConnection"),
                                      [this](QObject* s, bool& c) { EvCheckConnection(s, c); });
  hooks.OnFileNameChanged =
      KxGuarded(QStringLiteral("EvFileNameChanged"), [this](QObject* s) { EvFileNameChanged(s); });
  hooks.OnSkinChanged = KxGuarded(QStringLiteral("EvSkinChanged"),
                                  [this](QObject* s, const QString& n) { EvSkinChanged(s, n); });
  // Each hook wraps a member under KxGuarded; FormDestroy passes an empty hook set so that no
  // callback reaches the window after it is gone.
  KxViews_HookMainForm(hooks);
  log(QStringLiteral("After  KxBase_FormCreate"));
}

void TFrmKxMain::FormDestroy() {
  log(QStringLiteral("In FormDestroy"));
  KxViews_UnhookStyleChanged();
  log(QStringLiteral("Before KxLib_FormStorage_FormDestroy"));
  // Runs while the date edit and skin combo that KxFormStorage1SavePlacement reads are still
  // alive.
  KxLib_FormStorage_FormDestroy(KxFormStorage1);
  log(QStringLiteral("After  KxLib_FormStorage_FormDestroy"));
  KxViews_HookMainForm({});
  KxBase_FontUnload(QStringLiteral("LCD_BaseB"));
  KxBase_FontUnload(QStringLiteral("DS_Digital"));
}

// ---------------------------------------------------------------------------------------------
// Settings and docked views

void TFrmKxMain::KxFormStorage1RestorePlacement() {
  cxDateEditMeter->SetDate(KxDate_Of(KxClock_NowDT()));
  // -1 marks a missing entry and is resolved below by the current skin's name.
  int idx = KxFormStorage1->ReadInteger(QStringLiteral("SkinIdx"), -1);
  const QString useDT = KxFormStorage1->ReadString(QStringLiteral("UseDT"), QString());
  // Text that is not a date leaves the edit empty, as an empty entry does.
  cxDateEditMeter->SetDate(useDT.isEmpty() ? KxDate_Null : UseDT_FromText(useDT));

  log(QStringLiteral("Before LoadDockLayout"));
  if (TDmKxBasic* dm = KxViews_Basic()) dm->LoadDockLayout(this);

  if (dxBarComboSkins) {
    KxSkins_ComboBox_Fill(this, dxBarComboSkins);
    // findText returns -1 when the name is not in the list.
    if (idx == -1) idx = dxBarComboSkins->findText(TKxGlobalInfo::strSkinName);
    // A stored index below -1 is outside the items too: the selection stays as filled.
    if (idx >= -1 && idx < dxBarComboSkins->count()) {
      FSkinComboQuiet = true;
      // setCurrentIndex emits currentIndexChanged synchronously, so the quiet flag is cleared only
      // afterwards.
      dxBarComboSkins->setCurrentIndex(idx);
      FSkinComboQuiet = false;
    }
    // Reports an unknown name when the name was not found, when the index was out of range, or
    // when nothing ended up selected.
    if (idx < 0 || dxBarComboSkins->currentIndex() < 0 || idx >= dxBarComboSkins->count())
      log(QStringLiteral("Unknown SkinName"));
    else
      log(QStringLiteral("After set new SkinName: ") + dxBarComboSkins->currentText());
    // The action keeps the combo as its control; KxFormStorage1SavePlacement reads it back through
    // Control().
    if (TDmKxBasic* dm = KxViews_Basic()) dm->KxSkinBarComboAction1()->SetControl(dxBarComboSkins);
    dxBarComboSkins->setEnabled(true);
  }

  log(QStringLiteral("Before KxForm_CreateDocked"));
  createDockedViews();
  // This must follow docking, because the minimum it fits comes from the heights of the docked
  // views.
  fitMinimumToScreen();

  // With a link, the display starts from a cleared reading instead of staying blank until the
  // first frame.
  if (KxViews_HasLink() && FrmDxVqrDisplay) FrmDxVqrDisplay->Data2Display(KxViews_ClearedReading());
  // Pushes the restored checkbox state and date to the views once, because restoring them did not
  // go through the user's path.
  cxDateEditMeterPropertiesChange();
  log(QStringLiteral("Before Setup Channels"));
  log(QStringLiteral("After  KxForm_CreateDocked"));
  log(QStringLiteral("Before KxSkins_ComboBox_ToSkin"));
  log(QStringLiteral("After  KxSkins_ComboBox_ToSkin"));
}

void TFrmKxMain::createDockedViews() {
  // Every docked view gets the application owner, not this window.
  QObject* owner = KxLib_AppOwner();
  auto itemHeight = [](QGroupBox* box, QWidget* form) {
    // The tab page's minimum is the view's height plus 6 pixels.
    if (form) box->setMinimumHeight(form->height() + 6);
  };
  FrmVqr_Connect = KxForm_CreateDocked<TFrmVqr_Connect>(cxGroupBoxConnect, owner);
  // The header row keeps the connection view's natural height instead of growing.
  if (FrmVqr_Connect) cxGroupBoxConnect->setFixedHeight(FrmVqr_Connect->sizeHint().height() + 6);
  auto* table = KxForm_CreateDocked<TFrmDxTable>(cxGroupBoxDataTable, owner);
  // From here on FrmDxTable points to the docked table; FrmDxChart is reassigned the same way
  // below, replacing any earlier value such as the hidden window's.
  FrmDxTable = table;
  itemHeight(cxGroupBoxDataTable, table);
  auto* chart = KxForm_CreateDocked<TFrmDxChart>(cxGroupBox_Chart, owner);
  FrmDxChart = chart;
  itemHeight(cxGroupBox_Chart, chart);
  auto* display = KxForm_CreateDocked<TFrmDxVqrDisplay>(cxGroupBoxDisplay, owner);
  FrmDxVqrDisplay = display;
  itemHeight(cxGroupBoxDisplay, display);
  // The chain starts at the tab bar and visits display, table and chart in the tabs' own order,
  // although the display is created last.
  QWidget* previous = dxLayoutControl1GroupMain->tabBar();
  for (QWidget* view :
       {static_cast<QWidget*>(display), static_cast<QWidget*>(table), static_cast<QWidget*>(chart)})
    FollowInTabOrder(previous, view);
}

void TFrmKxMain::fitMinimumToScreen() {
  // The design's minimum (the docked views' heights, the navigation bar's width, the header in
  // one row) exceeds a small or scaled screen. What can give way does, a step at a time, until
  // the window fits; the settings storage then fits the window itself. Record, at the top, and
  // the status bar, outside the scrolled areas, stay in view.
  const QSize room = KxScreen_WindowRoom(this);
  // Without a known room nothing changes.
  if (room.isEmpty()) return;
  // The minimum is measured again at every test, because each step below changes it.
  const auto tooWide = [&] { return KxScreen_MinimumSize(this).width() > room.width(); };
  const auto tooHigh = [&] { return KxScreen_MinimumSize(this).height() > room.height(); };
  // A view docked in its tab scrolls inside it when the tab is smaller than the view's minimum.
  const auto scrollDocked = [](QGroupBox* box, const char* scrollName) {
    // Drops the minimum that itemHeight set, so the tab page can shrink below the view.
    box->setMinimumHeight(0);
    QLayout* l = box->layout();
    QWidget* form = l && l->count() == 1 ? l->itemAt(0)->widget() : nullptr;
    // A page whose view is already wrapped, or that holds anything but a single widget, is left
    // alone.
    if (!form || qobject_cast<QScrollArea*>(form)) return;
    auto* scroll = new QScrollArea(box);
    scroll->setObjectName(QString::fromLatin1(scrollName));
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable scroll widget lets the view fill the page whenever there is room.
    scroll->setWidgetResizable(true);
    l->removeWidget(form);
    scroll->setWidget(form);
    l->addWidget(scroll);
  };
  // First step: the navigation bar gives up its fixed minimum, down to its own minimum size hint.
  if (tooWide()) dxNavBarLeft->setMinimumWidth(dxNavBarLeft->minimumSizeHint().width());
  // The indexOf test makes the move happen only once, while the date widgets are still in the
  // header.
  if (tooWide() && FHeaderRow->indexOf(cxDateEditMeter) >= 0) {
    // The date override goes to a row of its own below the connection panel.
    FHeaderRow->removeWidget(cxCheckBoxDate_Use);
    FHeaderRow->removeWidget(cxDateEditMeter);
    auto* dateRow = new QHBoxLayout;
    dateRow->setSpacing(12);
    dateRow->addWidget(cxCheckBoxDate_Use);
    dateRow->addWidget(cxDateEditMeter);
    dateRow->addStretch(1);
    // Inserted right after the header row in the right column.
    FRightColumn->insertLayout(FRightColumn->indexOf(FHeaderRow) + 1, dateRow);
  }
  if (tooWide() || tooHigh()) {
    scrollDocked(cxGroupBoxDisplay, "cxScrollBoxDisplay");
    scrollDocked(cxGroupBoxDataTable, "cxScrollBoxDataTable");
    scrollDocked(cxGroupBox_Chart, "cxScrollBox_Chart");
  }
  // Last resort; the centralWidget test keeps the area from being wrapped a second time.
  if ((tooWide() || tooHigh()) && centralWidget() == dxLayoutControl1) {
    // Still too large (a very small screen): everything but the bars scrolls.
    takeCentralWidget();
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dxLayoutControl1Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(dxLayoutControl1);
    setCentralWidget(scroll);
  }
}

void TFrmKxMain::KxFormStorage1SavePlacement() {
  log(QStringLiteral("In FormPlacement"));
  TDmKxBasic* dm = KxViews_Basic();
  if (dm) dm->SaveDockLayout(this);
  // The combo held by the skin action comes first, and this window's combo is the fallback; with
  // neither, an empty name and -1 are written, and restoring treats -1 as no stored index.
  QComboBox* combo = dm ? dm->KxSkinBarComboAction1()->Control() : nullptr;
  if (!combo) combo = dxBarComboSkins;
  KxFormStorage1->WriteString(QStringLiteral("Skin"), combo ? combo->currentText() : QString());
  KxFormStorage1->WriteInteger(QStringLiteral("SkinIdx"), combo ? combo->currentIndex() : -1);
  // A null date is stored as empty text, which UseDT_FromText turns back into a null date.
  KxFormStorage1->WriteString(QStringLiteral("UseDT"), UseDT_ToText(cxDateEditMeter->Date()));
}

QString TFrmKxMain::UseDT_ToText(TDateTime AValue) {
  if (AValue == KxDate_Null) return QString();
  // The text follows the current locale, which is why UseDT_FromText tries more than one format.
  return QLocale().toString(KxDateTime_ToQDate(AValue), TKxDateEntry::DefaultFormat());
}

TDateTime TFrmKxMain::UseDT_FromText(const QString& AText) {
  // Surrounding spaces are ignored, so blank text counts as empty.
  const QString text = AText.trimmed();
  if (text.isEmpty()) return KxDate_Null;
  const QLocale loc;
  QDate d = loc.toDate(text, TKxDateEntry::DefaultFormat());
  if (!d.isValid()) {
    // A two-digit year: Qt reads it as 19yy, the platform as 20yy.
    d = loc.toDate(text, QLocale::ShortFormat);
    if (d.isValid() && d.year() < 2000 &&
        !loc.dateFormat(QLocale::ShortFormat).contains(QStringLiteral("yyyy")))
      d = d.addYears(100);
  }
  if (!d.isValid()) {
    // Last attempt: a date with a time in the short format, where the time is dropped.
    const QDateTime dt = loc.toDateTime(text, QLocale::ShortFormat);
    if (dt.isValid()) d = dt.date();
  }
  // Text that no format accepts yields the null date.
  return d.isValid() ? KxDateTime_FromQDate(d) : KxDate_Null;
}

// ---------------------------------------------------------------------------------------------
// Show and close

void TFrmKxMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // FShown limits FormShow to the first show; later shows, such as a restore from minimised, skip
  // it.
  if (FShown) return;
  FShown = true;
  KxGuard(QStringLiteral("FormShow"), [this] { FormShow(); });
}

void TFrmKxMain::FormShow() {
  log(QStringLiteral("In FormShow"));
  log(QStringLiteral("Before KxBase_Flash"));
  KxBase_Splash(false);
  log(QStringLiteral("After  KxBase_Flash"));
}

void TFrmKxMain::closeEvent(QCloseEvent* e) {
  // Starts as true, so without the basic module the window closes.
  bool CanClose = true;
  // An error in the close query (a save that raised one) ends the close, as a refusal does: the
  // recording must not go with the window.
  const bool asked = KxGuard(QStringLiteral("FormCloseQuery"), [&] {
    // The basic module may clear CanClose, for example when a save is refused.
    if (TDmKxBasic* dm = KxViews_Basic()) dm->EvFormCloseQuery(CanClose);
  });
  if (asked && CanClose)
    e->accept();
  else
    e->ignore();
}

// ---------------------------------------------------------------------------------------------
// Readings

void TFrmKxMain::EvDataReceived(QObject* Sender, const QString& strData,
                                const TKxUniqueData& Data) {
  // The newest frame's data is kept even for markers; the timer passes it to the display.
  dDataCpy = Data;
  // Every frame's reading is held for the table, not only the newest: when this thread falls
  // behind, several arrive within one run. The markers carry no reading of their own.
  if (strData != kSOT && strData != kEOT) {
    const bool recording = KxViews_IsRecording();
    // Held while recording, or while the display does not exist yet; an entry flagged as not
    // recording is kept at handover only if recording has started by then.
    if (recording || !FrmDxVqrDisplay) FHeldReadings.append({Data, recording});
  }
  // Frames in one burst are joined, e.g. "<SOT>" then "a" gives "<SOT>\r\na".
  if (strDataCpy.isEmpty())
    strDataCpy = strData;
  else
    strDataCpy += kCRLF + strData;
  // A running display event keeps its interval: one run per burst.
  JvTimerList1->SetEnabled(DisplayEvent, true);
}

void TFrmKxMain::memoInsertFirst(const QString& line) {
  QTextCursor c(cxMemo_ComData->document());
  // The newest text goes on top of the memo.
  c.movePosition(QTextCursor::Start);
  QString text = line;
  // QPlainTextEdit separates blocks with '\n', so CRLF pairs are reduced to it, and the appended
  // '\n' ends the inserted block.
  text.replace(kCRLF, QStringLiteral("\n"));
  c.insertText(text + QLatin1Char('\n'));
}

QString TFrmKxMain::SeriesTitle(int iMode, int iUnit) {
  // A mode of 2 or higher titles the series as airflow with unit group 2; every other mode titles
  // it as wind speed with group 1.
  if (iMode >= 2) return QStringLiteral("Airflow - ") + KxReading_UnitText(2, iUnit);
  return QStringLiteral("Wind speed - ") + KxReading_UnitText(1, iUnit);
}

void TFrmKxMain::JvTimerList1Events3Timer() {
  // Disabled first, so that only a new frame starts the next run.
  JvTimerList1->SetEnabled(DisplayEvent, false);
  // Readings that arrive before the views exist wait for the next run.
  if (!FrmDxVqrDisplay) return;
  const bool comTab = dxLayoutControl1GroupMain->currentIndex() == tabComData;
  // Only a buffer holding the end marker alone takes this path; a burst such as "x\r\n<EOT>" goes
  // on as data. The display then shows the reading as neither live nor connected, and the held
  // readings wait.
  if (strDataCpy == kEOT) {
    if (comTab) memoInsertFirst(strDataCpy);
    dDataCpy.bLive = false;
    dDataCpy.bConnected = false;
    FrmDxVqrDisplay->Data2Display(dDataCpy);
    strDataCpy.clear();
    return;
  }
  if (strDataCpy.startsWith(kSOT)) {
    // A start marker with nothing after it writes only a marker line to the memo and clears the
    // buffer, without updating the display.
    if (strDataCpy.size() <= kSOT.size()) {
      if (comTab) memoInsertFirst(QStringLiteral("<SOT"));
      strDataCpy.clear();
      return;
    }
    // Removes the marker and its CRLF, e.g. "<SOT>\r\nabc" becomes "abc" (7 characters removed).
    strDataCpy.remove(0, kSOT.size() + kCRLF.size());
    if (comTab) memoInsertFirst(QStringLiteral("<SOT"));
  }
  if (comTab) memoInsertFirst(strDataCpy);
  strDataCpy.clear();
  // Handed over together, in arrival order; without a table they are not recorded.
  QList<TKxUniqueData> readings;
  const bool recording = KxViews_IsRecording();
  // std::exchange empties the held list in one step, so readings that arrive later start a new
  // list.
  for (const TKxHeldReading& h : std::exchange(FHeldReadings, {}))
    if (h.WhileRecording || recording) readings.append(h.Data);
  // With a link and a table, the table is called while recording even with an empty list, and
  // otherwise only when readings were kept.
  if (KxViews_HasLink() && FrmDxTable && (recording || !readings.isEmpty())) {
    FrmDxTable->AddData(readings);
    if (FrmDxChart) {
      // Series 0 takes its title from the newest reading's mode and unit, and the axis is reset to
      // the full range.
      FrmDxChart->DBChart()->SetSeriesTitle(0, SeriesTitle(dDataCpy.iMode, dDataCpy.iUnit));
      FrmDxChart->cxButtonShowAxisFullClick(this);
    }
  }
  FrmDxVqrDisplay->Data2Display(dDataCpy);
}

// ---------------------------------------------------------------------------------------------
// Tabs, print entries, date override, skins, memo

void TFrmKxMain::dxLayoutControl1GroupMainTabChanged() {
  // The chart tab makes print link 0 current and active; any other tab does the same for link 1,
  // and the other link is deactivated.
  const bool chart = dxLayoutControl1GroupMain->currentIndex() == tabChart;
  if (DmDxPrinting) {
    TKxComponentPrinter* printer = DmDxPrinting->dxComponentPrinter1();
    TKxReportLink* chartLink = DmDxPrinting->ReportLink(0);
    TKxReportLink* tableLink = DmDxPrinting->ReportLink(1);
    TKxReportLink* off = chart ? tableLink : chartLink;
    TKxReportLink* on = chart ? chartLink : tableLink;
    if (off) off->Active = false;
    if (on) {
      printer->SetCurrentLink(on);
      on->Active = true;
    }
  }
  if (TKdDataSet* table = KxViews_LinkTable()) {
    const int def = chart ? 0 : 1;
    // Index definition 0 is used on the chart tab and 1 elsewhere; with only one definition, the
    // table tab leaves the index as it is.
    if (def < table->IndexDefCount()) table->SetIndexName(table->IndexDef(def).Name);
  }
}

void TFrmKxMain::DmKxBasicActionPrintPreviewExecute(QObject* Sender) {
  const int tab = dxLayoutControl1GroupMain->currentIndex();
  TDmKxBasic* dm = KxViews_Basic();
  // Only the data table and chart tabs set the PDF file name, taken from the current file name
  // with a ".pdf" extension.
  if ((tab == tabDataTable || tab == tabChart) && DmDxPrinting && dm) {
    if (TKxReportLink* link = DmDxPrinting->dxComponentPrinter1()->CurrentLink())
      link->PDFDefaultFileName = KxViews_ChangeFileExt(dm->File_ActName(), QStringLiteral(".pdf"));
  }
  if (dm) dm->ActionPrintPreviewExecute(Sender);
  // The chart is repainted after the preview has returned.
  if (FrmDxChart) FrmDxChart->DBChart()->update();
}

void TFrmKxMain::dxNavBarLeftItem11Click() {
  if (TDmKxBasic* dm = KxViews_Basic()) dm->ActionPrintSetupExecute(nullptr);
}

void TFrmKxMain::dxNavBarLeftItem13Click() {
  if (TDmKxBasic* dm = KxViews_Basic()) dm->ActionPrintPrintExecute(nullptr);
}

void TFrmKxMain::cxDateEditMeterPropertiesChange() {
  // An unchecked box sends the null date, whatever the edit holds.
  KxViews_SetDateMeter(cxCheckBoxDate_Use->isChecked() ? cxDateEditMeter->Date() : KxDate_Null);
}

void TFrmKxMain::dxBarComboSkinsChange() {
  TDmKxBasic* dm = KxViews_Basic();
  if (!dm) return;
  TKxSkinBarComboAction* action = dm->KxSkinBarComboAction1();
  // Forwards to the skin action's own handler with the combo as the sender; without a handler
  // nothing happens.
  if (action->OnChange) action->OnChange(dxBarComboSkins);
}

void TFrmKxMain::cxButtonClearClick() { cxMemo_ComData->clear(); }

// ---------------------------------------------------------------------------------------------
// Hooks on the basic module

void TFrmKxMain::EvModifiedChanged(QObject*, bool&) { KxViews_UpdateMainFormCaption(); }

void TFrmKxMain::EvStyleChanged(QObject*, int) { cxGroupBoxDataTable->setFlat(true); }

void TFrmKxMain::EvCheckConnection(QObject*, bool& bConnected) {
  // Can only set the flag to true; it never clears it.
  if (KxViews_InstrumentSending()) bConnected = true;
}

void TFrmKxMain::EvFileNameChanged(QObject*) {
  if (KxViews_Basic()) cxLabelFilename->setText(KxViews_FileActName());
}

void TFrmKxMain::EvSkinChanged(QObject*, const QString&) {
  // The dynamic property is set for styling, and update() repaints the label.
  cxLabelFilename->setProperty("SkinName", QStringLiteral("UserSkin"));
  cxLabelFilename->update();
}

// ---------------------------------------------------------------------------------------------
// The program's wiring

void KxMain_WireLink(TDmKx_COM_Commander* ALink) {
  if (!ALink) return;
  ALink->OnDoStatusBarNotify = [](const QString& Msg, bool bLog) {
    KxViews_StatusBarNotify(Msg, bLog);
  };
  ALink->OnShowExport = [](QObject*, TKxExportRequest& ARequest) {
    // FrmKxMain is read when the callback runs, not when it is wired, which happens before the
    // main form exists.
    KxExport_ShowModal(FrmKxMain, ARequest);
  };
  ALink->OnClearChart = [](QObject*) {
    // Does nothing while no chart window exists.
    if (FrmDxChart) FrmDxChart->DBChart()->ClearSeries();
  };
}

void KxMain_CreateModulesAndWindows(TKxAppRegistry& app) {
  // The link reaches the basic module through the adapter; it must exist before the link and
  // outlive it (the registry destroys in reverse order).
  app.Create<TKxLinkBasicAdapter>(nullptr);
  app.Create(&DmKx_COM_Commander);
  // Wired right after creation, before the other modules and windows exist.
  KxMain_WireLink(DmKx_COM_Commander);
  app.Create(&DmKxDiagramEditor);
  app.Create(&DmDxPrinting);
  app.Create(&FrmKxMain);  // the first window: the main form
  // The chart and table windows stay hidden: their settings are read at once, so that what they
  // write back at the end is what they read.
  app.Create(&FrmDxChart);
  // Dereferenced at once, so the chart window must have been created by the line before.
  KxLib_FormStorage_FormRestore(FrmDxChart->KxFormStorage1());
  TFrmDxTable* hiddenTable = nullptr;
  // The table is created through a local and then published in FrmDxTable; its storage is found as
  // the direct child named KxName_KxFormStorage1.
  app.Create(&hiddenTable);
  FrmDxTable = hiddenTable;
  KxLib_FormStorage_FormRestore(
      hiddenTable->findChild<TKxFormStorage*>(KxName_KxFormStorage1, Qt::FindDirectChildrenOnly));
  // Shown only after the hidden windows have read their settings; the first show runs FormShow.
  FrmKxMain->show();
}
