/*
 * The About window is a frameless tool dialog with its own caption bar over four pages (About,
 * Splash, Log, Update). The pages sit in a tab widget with a hidden tab bar and are switched by
 * AsAbout, AsSplash, AsLog and AsUpdate. UpdateAboutScreen gathers a TKxAboutInfoInputs record
 * from the system helpers, and free functions turn it into the About page's lines. Two list timers
 * drive the splash progress bar and the log refresh: runTimers gates both on the page flags and on
 * visibility, and each timer handler disables its own timer and then re-arms it through runTimers.
 * Double clicks on the splash picture or on info lines, with Shift and Ctrl, open the log page,
 * files in an application folder or the concept note.
 */
#include "UKxAbout.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

#include "KxAppRegistry.h"
#include "KxGuard.h"
#include "KxScreen.h"
#include "KxSkins.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "KxTimerList.h"
#include "UDmKxProjectInfo.h"
#include "UKxContact.h"

TFrmKxAbout* FrmKxAbout = nullptr;

namespace {
// The client area has a fixed size. The logo takes the top 54 pixels, so each page is 403 - 54 =
// 349 pixels high; the caption bar's 22 pixels are added above the client.
constexpr int kClientWidth = 510;
constexpr int kClientHeight = 403;
constexpr int kLogoHeight = 54;
constexpr int kCaptionHeight = 22;

// A function-local static that stays empty until SetKeyStateProvider sets it; once set, keyState
// uses it instead of the real keyboard and mouse.
TKxAboutKeyStateProvider& keyStateProvider() {
  static TKxAboutKeyStateProvider fn;
  return fn;
}
// The delay between the dots of the update check. SetUpdateDotMs turns negative values into 500
// but keeps 0.
int gUpdateDotMs = 500;

// Only left Shift, left Ctrl and the left mouse button are copied from the real key state.
TKxAboutKeyState keyState() {
  if (keyStateProvider()) return keyStateProvider()();
  const TKxKeyState k = KxBase_KeyState();
  TKxAboutKeyState s;
  s.LeftShift = k.LeftShift;
  s.LeftCtrl = k.LeftCtrl;
  s.LeftButton = k.LeftButton;
  return s;
}

void log(const QObject* cmp, const QString& msg) {
  if (KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Add(cmp, QString(), msg);
}

// Why an address or a file could not be opened, said as Help says it: in the status bar and the
// log.
void tellNotOpened(const QObject* cmp, const QString& what, const QString& why) {
  // An empty reason means the open succeeded, so nothing is said.
  if (why.isEmpty()) return;
  const QString text = QStringLiteral("%1 could not be opened: %2").arg(what, why);
  log(cmp, text);
  if (DmKxBasic) DmKxBasic->DoStatusBarNotify(text, false);
}

// The folder labels of the information text and the folder names they stand for.
struct FolderLabel {
  const char* Label;
  const char* Name;
};
// The order matches the path lines on the info page. cxMemoInfoDblClick finds a path line by its
// label text in lower case, so these labels must not occur anywhere else in the info text.
constexpr FolderLabel kFolderLabels[] = {
    {"  -PGM       : ", "PGM"},
    {"  -COMMONDOCS: ", "COMMONDOCS"},
    {"  -COMMONAPPDATA: ", "COMMONAPPDATA"},
    {"  -USERAPPDATA: ", "USERAPPDATA"},
};

// For example, 120 gives "120 (large)" and 110 gives "110 (unknown: 110)".
QString dpiText(int dpi) {
  QString suffix;
  switch (dpi) {
    case 96:
      suffix = QStringLiteral(" (standard)");
      break;
    case 120:
      suffix = QStringLiteral(" (large)");
      break;
    case 144:
      suffix = QStringLiteral(" (larger e.g. Win-7)");
      break;
    default:
      suffix = QStringLiteral(" (unknown: %1)").arg(dpi);
      break;
  }
  return QString::number(dpi) + suffix;
}
}  // namespace

// ---------------------------------------------------------------------------------------------

TKxHyperLink::TKxHyperLink(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor(0x00, 0x33, 0xCC));
  setPalette(p);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
}

void TKxHyperLink::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  // A click is a left-button release inside the label, so pressing and then moving off the label
  // before releasing cancels it; a disabled link never emits.
  if (e->button() == Qt::LeftButton && isEnabled() && rect().contains(e->position().toPoint()))
    emit clicked();
}

// ---------------------------------------------------------------------------------------------

QFont KxAbout_FixedFont() {
  QFont f(QStringLiteral("Lucida Console"));
  // The typewriter hint and fixed pitch make the substitute font monospaced when the named font is
  // missing.
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  f.setPixelSize(15);
  return f;
}

QString KxAbout_Credit() {
  return QStringLiteral("Vantaro") + QChar(0x00AE) + QStringLiteral(" Air flow made visible");
}

QString KxAbout_ConceptText() {
  // One ampersand: the message box shows its text as it is, where the original's box turned a
  // doubled one into a single one.
  return QStringLiteral(
      "Concept & Design by:\r\n\r\nAir flow made visible\r\nVantaro Instruments "
      "Office\r\nMeadow Lane 12\r\n12345 Fieldtown");
}

namespace {
// No host means no proxy: host is cleared, enabled is false and bypass is left untouched. With a
// host, all three are set.
bool proxyOf(const TKxSysInfoFacts& f, QString& host, bool& enabled, QString& bypass) {
  if (f.ProxyHost.isEmpty()) {
    host.clear();
    enabled = false;
    return false;
  }
  host = f.ProxyHost;
  enabled = true;
  bypass = f.ProxyBypass;
  return true;
}
}  // namespace

// The connection name is not used, and the facts are read anew on each call.
bool KxAbout_QueryProxy(const QString& connection, QString& host, bool& enabled, QString& bypass) {
  Q_UNUSED(connection);
  return proxyOf(KxSys_SysInfoFacts(), host, enabled, bypass);
}

// labelWidth pads the labels: plain ones are left-aligned and the flag labels right-aligned, so
// the colons line up. With width 13, "MediaCenter" becomes "  MediaCenter: ".
QStringList KxAbout_SystemLines(const TKxSysInfoFacts& s, int labelWidth) {
  using F = TFrmKxAbout;
  const auto left = [labelWidth](const char* label) {
    return QString::fromLatin1(label).leftJustified(labelWidth) + QStringLiteral(": ");
  };
  const auto right = [labelWidth](const char* label) {
    return QString::fromLatin1(label).rightJustified(labelWidth) + QStringLiteral(": ");
  };
  QStringList l;
  // The running system's own names where the Windows identifiers would say nothing.
  const QString product = s.ProductId.isEmpty() ? KxSys_Name(s.Product) : s.ProductId;
  const QString platform = s.PlatformName.isEmpty() ? KxSys_Name(s.Platform) : s.PlatformName;
  l << left("OS Product") + F::DisplayItem(QStringLiteral("Product"), s.ProductName) +
           QStringLiteral(" ( ") + product + QStringLiteral(" )");
  l << left("OS Edition") + F::DisplayItem(QString(), s.Edition);
  l << left("OS Version") +
           QStringLiteral("V%1.%2.%3").arg(s.MajorVersion).arg(s.MinorVersion).arg(s.BuildNumber);
  l << left("OS Platform") + F::DisplayItem(QString(), platform);
  l << right("MediaCenter") + F::DisplayItem(QString(), s.IsMediaCenter)
    << right("Tablet") + F::DisplayItem(QString(), s.IsTablet)
    << right("Server") + F::DisplayItem(QString(), s.IsServer)
    << right("Wow64") + F::DisplayItem(QString(), s.IsWow64)
    << right("Remote") + F::DisplayItem(QString(), s.IsRemoteSession);
  // The service pack line appears only when there is a service pack.
  if (!s.ServicePack.isEmpty())
    l << left("OS SvcPack") + s.ServicePack +
             QStringLiteral(" V%1.%2").arg(s.ServicePackMajor).arg(s.MinorVersion);
  l << left("Computername") + s.ComputerName << left("Username") + s.UserName;
  l << left("CPU Info") + F::DisplayItem(QStringLiteral("Processor Count"), s.ProcessorCount) +
           QStringLiteral(" ( ") + KxSys_Name(s.ProcessorArchitecture) + QStringLiteral(" )");
  l << right("64-Bit") + F::DisplayItem(QString(), s.Is64Bit);
  l << left("Boot-Mode") + KxSys_Name(s.BootMode);
  return l;
}

// The lines come out in page order. The version block appears only when in.Version is set, the
// firmware lines only with a firmware version, and the local IP and gateway only when a network is
// present and connected.
QStringList KxAbout_InfoLines(const TKxAboutInfoInputs& in) {
  using F = TFrmKxAbout;
  const TKxSysInfoFacts& s = in.Facts;
  QStringList l;
  l << QStringLiteral("System information: ") << QStringLiteral(" ");
  if (in.Version) {
    l << QStringLiteral("App. name    : ") + in.Version->ProductName
      << QStringLiteral("App. version : ") + in.Version->FileVersion
      << QStringLiteral("App. company : ") + in.Version->CompanyName
      << QStringLiteral("App. info    : ") + in.Version->FileDescription;
    if (!in.FirmwareVersion.isEmpty())
      l << QStringLiteral("Firmware ver.: V") + in.FirmwareVersion
        << QStringLiteral("Firmware date: ") + in.FirmwareDate;
  }
  l << QStringLiteral(" ");
  // Width 13 matches the hand-padded labels of this page, such as "App. name    : " and "Network
  // inst.: ".
  l << KxAbout_SystemLines(s, 13);
  l << QStringLiteral("Network inst.: ") + F::DisplayItem(QString(), in.NetworkPresent)
    << QStringLiteral("   -connected: ") + F::DisplayItem(QString(), in.NetworkConnected);
  if (in.NetworkPresent && in.NetworkConnected) {
    l << QStringLiteral("   -Local IP : ") + in.LocalIP;
    if (!in.Gateway.isEmpty()) l << QStringLiteral("   -Gateway  : ") + in.Gateway;
  }
  if (in.ProxyFound) {
    l << QStringLiteral("Proxy - conn.: ") + in.ProxyConnection
      << QStringLiteral("      -  host: ") + in.ProxyHost
      << QStringLiteral("      - enab.: ") + F::DisplayItem(QString(), in.ProxyEnabled)
      << QStringLiteral("      -overr.: ") + in.ProxyBypass;
  } else {
    l << QStringLiteral("Proxy        : None");
  }
  l << QStringLiteral("Text size    : ") + dpiText(in.ScreenDpi);
  l << QStringLiteral("System paths : ");
  l << QString::fromLatin1(kFolderLabels[0].Label) + in.PathPGM
    << QString::fromLatin1(kFolderLabels[1].Label) + in.PathCommonDocs
    << QString::fromLatin1(kFolderLabels[2].Label) + in.PathCommonAppData
    << QString::fromLatin1(kFolderLabels[3].Label) + in.PathUserAppData;
  if (!in.FolderMismatch.isEmpty()) l << QStringLiteral("Path mismatch: ") + in.FolderMismatch;
  // cxMemoInfoDblClick looks for this label, in lower case, to show the concept note.
  l << QStringLiteral("Powered by   :") + QLatin1Char(' ') + KxAbout_Credit();
  return l;
}

// ---------------------------------------------------------------------------------------------

QString TFrmKxAbout::DisplayItem(const QString& Name, const QString& Value) {
  // An empty name gives the bare value; otherwise the result is "Name: Value". For example,
  // ("Processor Count", 4) gives "Processor Count: 4".
  return Name.isEmpty() ? QStringLiteral("%1").arg(Value)
                        : QStringLiteral("%1: %2").arg(Name, Value);
}
QString TFrmKxAbout::DisplayItem(const QString& Name, const char* Value) {
  return DisplayItem(Name, QString::fromUtf8(Value));
}
QString TFrmKxAbout::DisplayItem(const QString& Name, bool Value) {
  return DisplayItem(Name, KxSys_Name(Value));
}
QString TFrmKxAbout::DisplayItem(const QString& Name, int Value) {
  return DisplayItem(Name, QString::number(Value));
}
QString TFrmKxAbout::DisplayItem(const QString& Name, TPJOSPlatform Value) {
  return DisplayItem(Name, KxSys_Name(Value));
}
QString TFrmKxAbout::DisplayItem(const QString& Name, TPJOSProduct Value) {
  return DisplayItem(Name, KxSys_Name(Value));
}

void TFrmKxAbout::SetKeyStateProvider(TKxAboutKeyStateProvider provider) {
  keyStateProvider() = std::move(provider);
}
void TFrmKxAbout::SetUpdateDotMs(int ms) { gUpdateDotMs = ms < 0 ? 500 : ms; }

// The first instance becomes FrmKxAbout. FormCreate runs through KxGuard, after the widgets exist
// and the handlers are connected.
TFrmKxAbout::TFrmKxAbout(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("FrmKxAbout"));
  if (!FrmKxAbout) FrmKxAbout = this;
  buildWidgets();
  connectHandlers();
  KxGuard(QStringLiteral("FormCreate"), [this] { FormCreate(); });
}

TFrmKxAbout::~TFrmKxAbout() {
  if (FrmKxAbout == this) FrmKxAbout = nullptr;
}

void TFrmKxAbout::buildWidgets() {
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(14);
  setFont(f);
  // A tool window without border icons draws its own caption bar: window managers give a caption
  // bar of theirs minimize, maximize and close buttons whatever the window asks for.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
  FCaption = new QLabel(this);
  FCaption->setObjectName(QStringLiteral("FrmKxAboutCaption"));
  FCaption->setAlignment(Qt::AlignCenter);
  FCaption->setAutoFillBackground(true);
  FCaption->setForegroundRole(QPalette::HighlightedText);
  FCaption->setBackgroundRole(QPalette::Highlight);
  QFont captionFont = f;
  captionFont.setBold(true);
  captionFont.setPixelSize(12);
  FCaption->setFont(captionFont);
  // The caption label's mouse events go to eventFilter, which drags the window with them.
  FCaption->installEventFilter(this);
  // The client area, below the caption bar.
  FClient = new QWidget(this);
  FClient->setObjectName(QStringLiteral("FrmKxAboutClient"));
  FClient->resize(kClientWidth, kClientHeight);
  setWindowTitle(QStringLiteral("About"));
  // The caption bar is on from the start, which fixes the dialog at 512 x 427: the client area
  // plus the bar and a one-pixel border on each side.
  setCaptionBar(true);

  cxImageLogo = new QLabel(FClient);
  cxImageLogo->setObjectName(QStringLiteral("cxImageLogo"));
  cxImageLogo->setScaledContents(true);
  // No interaction; a disabled label would grey the picture.
  cxImageLogo->setAttribute(Qt::WA_TransparentForMouseEvents);
  cxImageLogo->setGeometry(0, 0, kClientWidth, kLogoHeight);

  cxPageControl = new QTabWidget(FClient);
  cxPageControl->setObjectName(QStringLiteral("cxPageControl"));
  cxPageControl->setDocumentMode(true);
  cxPageControl->setGeometry(0, kLogoHeight, kClientWidth, kClientHeight - kLogoHeight);
  const int pw = kClientWidth, ph = kClientHeight - kLogoHeight;
  // The buttons sit 38 pixels above the page's bottom edge: 349 - 38 = 311. The memos end 6 pixels
  // above them, at 305.
  const int buttonTop = ph - 38, buttonH = 28;

  // About page.
  cxTabSheetAbout = new QWidget;
  cxTabSheetAbout->setObjectName(QStringLiteral("cxTabSheetAbout"));
  cxMemoInfo = new QPlainTextEdit(cxTabSheetAbout);
  cxMemoInfo->setObjectName(QStringLiteral("cxMemoInfo"));
  cxMemoInfo->setReadOnly(true);
  // Long lines (the system's name, the folders) wrap inside the window rather than needing a
  // sideways scroll; a line stays one block, so a double click still finds its label.
  cxMemoInfo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  cxMemoInfo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  cxMemoInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  cxMemoInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  cxMemoInfo->setFont(KxAbout_FixedFont());
  cxMemoInfo->setGeometry(0, 0, pw, buttonTop - 6);
  cxButton2 = new QPushButton(QStringLiteral("Contact"), cxTabSheetAbout);
  cxButton2->setObjectName(QStringLiteral("cxButton2"));
  cxButton2->setGeometry(10, buttonTop, 85, buttonH);
  cxButton1 = new QPushButton(QStringLiteral("OK"), cxTabSheetAbout);
  cxButton1->setObjectName(QStringLiteral("cxButton1"));
  cxButton1->setGeometry(pw - 95, buttonTop, 85, buttonH);
  // Both links share one place; placeLinks stacks them, and AsUpdate, AsSplash and AsLog hide
  // them.
  cxHyperLinkEdit = new TKxHyperLink(cxTabSheetAbout);
  cxHyperLinkEdit->setObjectName(QStringLiteral("cxHyperLinkEdit"));
  cxHyperLinkEdit->setCursor(Qt::PointingHandCursor);
  cxHyperLinkEdit->setGeometry(105, buttonTop + 5, pw - 210, 18);
  cxHyperLinkEditCheckUpdateAvailable = new TKxHyperLink(cxTabSheetAbout);
  cxHyperLinkEditCheckUpdateAvailable->setText(QStringLiteral("Check available updates"));
  cxHyperLinkEditCheckUpdateAvailable->setObjectName(
      QStringLiteral("cxHyperLinkEditCheckUpdateAvailable"));
  cxHyperLinkEditCheckUpdateAvailable->setCursor(Qt::ArrowCursor);
  cxHyperLinkEditCheckUpdateAvailable->setGeometry(105, buttonTop + 5, pw - 210, 18);
  cxPageControl->addTab(cxTabSheetAbout, QStringLiteral("About"));

  // Splash page.
  cxTabSheetSplash = new QWidget;
  cxTabSheetSplash->setObjectName(QStringLiteral("cxTabSheetSplash"));
  auto* splashLayout = new QVBoxLayout(cxTabSheetSplash);
  splashLayout->setContentsMargins(0, 0, 0, 0);
  splashLayout->setSpacing(0);
  cxImageSplash = new QLabel(cxTabSheetSplash);
  cxImageSplash->setObjectName(QStringLiteral("cxImageSplash"));
  cxImageSplash->setScaledContents(true);
  // With the Ignored policy, the scaled picture cannot push the page's layout larger than the
  // page.
  cxImageSplash->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  cxProgressBar1 = new QProgressBar(cxTabSheetSplash);
  cxProgressBar1->setObjectName(QStringLiteral("cxProgressBar1"));
  cxProgressBar1->setRange(0, 100);
  // The bar starts at 5, the same value setPageMode resets it to.
  cxProgressBar1->setValue(5);
  cxProgressBar1->setTextVisible(false);
  cxProgressBar1->setMaximumHeight(14);
  splashLayout->addWidget(cxImageSplash, 1);
  splashLayout->addWidget(cxProgressBar1);
  cxPageControl->addTab(cxTabSheetSplash, QStringLiteral("Splash"));

  // Log page.
  cxTabSheetLog = new QWidget;
  cxTabSheetLog->setObjectName(QStringLiteral("cxTabSheetLog"));
  cxMemoLog = new QPlainTextEdit(cxTabSheetLog);
  cxMemoLog->setObjectName(QStringLiteral("cxMemoLog"));
  cxMemoLog->setReadOnly(true);
  cxMemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  cxMemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  cxMemoLog->setFont(KxAbout_FixedFont());
  cxMemoLog->setGeometry(0, 0, pw, buttonTop - 6);
  cxButton4 = new QPushButton(QStringLiteral("About"), cxTabSheetLog);
  cxButton4->setObjectName(QStringLiteral("cxButton4"));
  cxButton4->setGeometry(10, buttonTop, 85, buttonH);
  cxButton3 = new QPushButton(QStringLiteral("OK"), cxTabSheetLog);
  cxButton3->setObjectName(QStringLiteral("cxButton3"));
  cxButton3->setGeometry(pw - 95, buttonTop, 85, buttonH);
  cxPageControl->addTab(cxTabSheetLog, QStringLiteral("Log"));

  // Update page.
  cxTabSheetUpdate = new QWidget;
  cxTabSheetUpdate->setObjectName(QStringLiteral("cxTabSheetUpdate"));
  cxButton6 = new QPushButton(QStringLiteral("OK"), cxTabSheetUpdate);
  cxButton6->setObjectName(QStringLiteral("cxButton6"));
  cxButton6->setGeometry(pw - 95, buttonTop, 85, buttonH);
  cxPageControl->addTab(cxTabSheetUpdate, QStringLiteral("Update"));

  // The dialog's own skin controller is flat and named after the user skin; FormCreate loads that
  // skin and switches the controller on.
  dxSkinController1 = new TKxSkinController(this);
  dxSkinController1->setObjectName(QStringLiteral("dxSkinController1"));
  dxSkinController1->Kind = TKxLookAndFeelKind::lfFlat;
  dxSkinController1->NativeStyle = false;
  dxSkinController1->SkinName = QString::fromLatin1(KxSkin_UserSkinName);

  JvTimerList1 = new TKxTimerList(this);
  JvTimerList1->setObjectName(QStringLiteral("JvTimerList1"));

  // A single request serves every folder; openFolderFile sets its title and start folder and
  // clears its file name before each use.
  OpenTextFileDialog1.Title = QStringLiteral("Open test file");
  OpenTextFileDialog1.Filter = QStringLiteral("All files (*.*|*.*");
  OpenTextFileDialog1.OverwritePrompt = false;
  OpenTextFileDialog1.FileMustExist = true;
}

void TFrmKxAbout::connectHandlers() {
  // Coming to the About page by a page change refreshes the information text.
  connect(cxPageControl, &QTabWidget::currentChanged, this,
          KxGuarded(QStringLiteral("cxPageControlPageChanging"), [this](int index) {
            if (index == pgAbout) UpdateAboutScreen();
          }));
  connect(cxButton1, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("cxButton1Click"), [this](auto&&...) { close(); }));
  connect(cxButton3, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("cxButton1Click"), [this](auto&&...) { close(); }));
  connect(cxButton6, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("cxButton6Click"), [this](auto&&...) { close(); }));
  connect(cxButton2, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("cxButton2Click"), [this](auto&&...) { cxButton2Click(); }));
  connect(cxButton4, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("cxButton4Click"), [this](auto&&...) { cxButton4Click(); }));
  connect(cxHyperLinkEditCheckUpdateAvailable, &TKxHyperLink::clicked, this,
          KxGuarded(QStringLiteral("cxHyperLinkEditCheckUpdateAvailableClick"),
                    [this](auto&&...) { cxHyperLinkEditCheckUpdateAvailableClick(); }));
  connect(cxHyperLinkEdit, &TKxHyperLink::clicked, this,
          KxGuarded(QStringLiteral("cxHyperLinkEditClick"), [this](auto&&...) {
            const QString url = cxHyperLinkEdit->text().trimmed();
            if (url.isEmpty()) return;
            // When the address does not open, the reason goes to the status bar and the log.
            KxSys_OpenUrl(url, this, [this, url](const QString& why) {
              tellNotOpened(this, QStringLiteral("\"%1\"").arg(url), why);
            });
          }));
  cxImageSplash->installEventFilter(this);
  cxMemoInfo->viewport()->installEventFilter(this);
  // Timer 0 (400 ms) advances the splash progress and timer 1 (500 ms) refreshes the log;
  // runTimers decides when each one runs.
  JvTimerList1->Add(0, QStringLiteral("JvTimerList1Events0Timer"), 400, true,
                    [this] { JvTimerList1Events0Timer(); });
  JvTimerList1->Add(1, QStringLiteral("JvTimerList1Events1Timer"), 500, true,
                    [this] { JvTimerList1Events1Timer(); });
}

void TFrmKxAbout::FormCreate() {
  // With the tab bar hidden, only code changes the page.
  cxPageControl->tabBar()->hide();
  log(this, QStringLiteral("In Create"));
  if (DmKxBasic) {
    setWindowTitle(PageCaption(pgAbout));
    cxHyperLinkEdit->setText(DmKxBasic->GetProductWeb());
    if (DmKxProjectInfo) {
      FLogo = DmKxProjectInfo->GetImageLogo();
      FSplash = DmKxProjectInfo->GetImageSplash();
      cxImageLogo->setPixmap(FLogo);
      cxImageSplash->setPixmap(FSplash);
    }
  }
  const QString skinFile = TKxGlobalInfo::strSkinFileName;
  if (QFileInfo::exists(skinFile)) {
    KxSkin_LoadUserSkin(skinFile, TKxGlobalInfo::strSkinName);
    // UseSkins is off while the name and style are set, and on again before Refresh.
    dxSkinController1->UseSkins = false;
    dxSkinController1->SkinName = QString::fromLatin1(KxSkin_UserSkinName);
    dxSkinController1->NativeStyle = false;
    dxSkinController1->SkinName = QString::fromLatin1(KxSkin_UserSkinName);
    dxSkinController1->UseSkins = true;
    dxSkinController1->Refresh();
  } else {
    log(this, QStringLiteral("Error: Skin file \"") + skinFile + QStringLiteral("\" is missing"));
  }
}

// For example, product "X" with version "1.2" gives "About X: (Version 1.2)" on the About page.
// The splash shows the bare name, and without DmKxBasic only the application's full name is used.
QString TFrmKxAbout::PageCaption(TPage page) {
  QString name;
  if (DmKxBasic) {
    const TKxVersionInfo& v = DmKxBasic->GetVersionInfo();
    name = v.ProductName + QStringLiteral(": (Version ") + v.FileVersion + QStringLiteral(")");
  } else {
    name = TKxGlobalInfo::strFullAppName;
  }
  switch (page) {
    case pgAbout:
      return QStringLiteral("About ") + name;
    case pgUpdate:
      return QStringLiteral("Update ") + name;
    case pgLog:
      return QStringLiteral("Message Log ") + name;
    case pgSplash:
      return name;
  }
  // A value outside the enum falls through to the bare name.
  return name;
}

int TFrmKxAbout::ActivePage() const { return cxPageControl->currentIndex(); }
int TFrmKxAbout::Progress() const { return cxProgressBar1->value(); }

QStringList TFrmKxAbout::InfoLines() const {
  // An empty memo gives one empty line here, whereas LogLines gives an empty list.
  return cxMemoInfo->toPlainText().split(QLatin1Char('\n'));
}
QStringList TFrmKxAbout::LogLines() const {
  const QString t = cxMemoLog->toPlainText();
  return t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n'));
}
void TFrmKxAbout::SetLogLines(const QStringList& lines) {
  cxMemoLog->setPlainText(lines.join(QLatin1Char('\n')));
}

void TFrmKxAbout::setCaptionBar(bool on) {
  // The client area keeps its size; the caption bar and a one-pixel border come around it.
  FCaptionBar = on;
  // With the bar, the client sits at (1, 23) in a 512 x 427 window; without it, the client sits at
  // (0, 0) in a 510 x 403 window.
  const int border = on ? 1 : 0;
  FCaption->setVisible(on);
  FCaption->setGeometry(border, border, kClientWidth, kCaptionHeight);
  FClient->move(border, on ? border + kCaptionHeight : 0);
  setFixedSize(kClientWidth + 2 * border, kClientHeight + (on ? kCaptionHeight + 2 * border : 0));
  update();
}

bool TFrmKxAbout::CaptionBarShown() const { return FCaptionBar; }

void TFrmKxAbout::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // The drawn caption follows the window title.
  if (e->type() == QEvent::WindowTitleChange) FCaption->setText(windowTitle());
}

void TFrmKxAbout::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  if (!FCaptionBar) return;
  QPainter p(this);
  p.setPen(palette().color(QPalette::Dark));
  // The one-pixel border is drawn only together with the caption bar.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Dragging the caption bar moves the window. (The window manager's own move, asked for through Qt,
// starts from a wrong pointer place under X11 with Qt 6.4.)
bool TFrmKxAbout::captionDrag(QEvent* e) {
  const QEvent::Type type = e->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease)
    return false;
  const auto* me = static_cast<QMouseEvent*>(e);
  switch (type) {
    case QEvent::MouseButtonPress:
      if (me->button() != Qt::LeftButton) return false;
      // The offset between the pointer and the window's corner is kept, so the window follows the
      // pointer without jumping.
      FDragFrom = me->globalPosition().toPoint() - pos();
      FDragging = true;
      return true;
    case QEvent::MouseMove:
      if (!FDragging) return false;
      move(me->globalPosition().toPoint() - FDragFrom);
      return true;
    case QEvent::MouseButtonRelease:
      if (!FDragging) return false;
      FDragging = false;
      return true;
    default:
      return false;
  }
}

void TFrmKxAbout::setPageMode(TPage page) {
  // The names are indexed by page, and setCurrentIndex takes the page as a tab index, so the TPage
  // values must follow the tab order: About, Splash, Log, Update.
  static const char* const names[] = {"AsAbout", "AsSplash", "AsLog", "AsUpdate"};
  log(this, QStringLiteral("In ") + QLatin1String(names[page]));
  FProgressOn = page == pgSplash;
  FLogRefreshOn = page == pgLog;
  // The timers follow the new flags at once; while the window is hidden they stay off until
  // FormShow.
  runTimers(isVisible());
  cxProgressBar1->setValue(5);
  // The splash page has no caption bar.
  setCaptionBar(page != pgSplash);
  setEnabled(true);
  setWindowTitle(PageCaption(page));
  cxPageControl->setCurrentIndex(page);
  focusOk();
}

// The page's OK button is the default and has the first focus: Return closes the window.
void TFrmKxAbout::focusOk() {
  QPushButton* ok = nullptr;
  // The splash page has no OK button, so nothing gets the default or the focus there.
  switch (cxPageControl->currentIndex()) {
    case pgAbout:
      ok = cxButton1;
      break;
    case pgLog:
      ok = cxButton3;
      break;
    case pgUpdate:
      ok = cxButton6;
      break;
    default:
      return;
  }
  ok->setDefault(true);
  ok->setFocus();
}

void TFrmKxAbout::AsAbout() {
  setPageMode(pgAbout);
  placeLinks();
}

void TFrmKxAbout::AsUpdate() {
  setPageMode(pgUpdate);
  resetUpdateLink();
  cxHyperLinkEdit->setVisible(false);
  // The hidden link is moved back to the single-link place, just above where the Update page's OK
  // button would be.
  cxHyperLinkEdit->move(cxHyperLinkEdit->x(), cxButton1->y() + 5);
}

void TFrmKxAbout::AsSplash() {
  setPageMode(pgSplash);
  cxHyperLinkEdit->setVisible(false);
  cxHyperLinkEditCheckUpdateAvailable->setVisible(false);
}

void TFrmKxAbout::AsLog() {
  setPageMode(pgLog);
  cxHyperLinkEdit->setVisible(false);
  cxHyperLinkEditCheckUpdateAvailable->setVisible(false);
}

void TFrmKxAbout::placeLinks() {
  const bool web = TKxGlobalInfo::bUseWebUpdate;
  cxHyperLinkEdit->setVisible(true);
  const int okTop = cxButton1->y();
  // With web update, the two links are stacked around the single link's place. With OK at 311 and
  // links 18 high, a single link sits at 316, and a pair at 306 and 326.
  const int linkTop = web ? okTop + 5 - (cxHyperLinkEdit->height() + 2) / 2 : okTop + 5;
  cxHyperLinkEdit->move(cxHyperLinkEdit->x(), linkTop);
  cxHyperLinkEditCheckUpdateAvailable->setVisible(web);
  resetUpdateLink();
  cxHyperLinkEditCheckUpdateAvailable->move(cxHyperLinkEditCheckUpdateAvailable->x(),
                                            linkTop + cxHyperLinkEdit->height() + 2);
}

void TFrmKxAbout::resetUpdateLink() {
  // Raising the generation makes any dot step still pending stop.
  ++FUpdateDotGeneration;
  cxHyperLinkEditCheckUpdateAvailable->setText(QStringLiteral("Check available updates"));
  cxHyperLinkEditCheckUpdateAvailable->setEnabled(true);
  FUpdateMark = false;
}

void TFrmKxAbout::About_ShowAboutPage() {
  AsAbout();
  UpdateAboutScreen();
}

bool TFrmKxAbout::About_SplashPageVisible() const {
  return isVisible() && cxPageControl->currentIndex() == pgSplash;
}

void TFrmKxAbout::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  KxGuard(QStringLiteral("FormShow"), [this] { FormShow(); });
}

void TFrmKxAbout::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  // Hiding the window stops both timers but keeps the page flags, so showing it again resumes
  // them.
  KxGuard(QStringLiteral("FormHide"), [this] { runTimers(false); });
}

// The pages' timers run only while the window shows: a splash or log page that is gone wakes
// nobody.
void TFrmKxAbout::runTimers(bool shown) {
  JvTimerList1->SetEnabled(0, FProgressOn && shown);
  JvTimerList1->SetEnabled(1, FLogRefreshOn && shown);
}

void TFrmKxAbout::FormShow() {
  runTimers(true);
  placeLinks();
  focusOk();
  QWidget* main = KxAppRegistry ? KxAppRegistry->MainForm() : nullptr;
  // When the About window is itself the main form, it is not centred on itself.
  if (main == this) main = nullptr;
  if (main) {
    // Over the main window's frame, as the window manager shows it.
    const QRect m = KxScreen_FrameGeometry(main);
    move(m.x() + (m.width() - width()) / 2, m.y() + (m.height() - height()) / 2);
  } else if (const QRect r = KxScreen_WindowArea(this); !r.isEmpty()) {
    // Centred in the screen's usable area, beside the panels.
    move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
  }
  // A main window larger than a small screen would centre it partly off the screen.
  KxScreen_FitWindow(this);
}

void TFrmKxAbout::UpdateAboutScreen() {
  TKxAboutInfoInputs in;
  if (DmKxBasic) {
    in.Version = DmKxBasic->GetVersionInfo();
    in.FirmwareVersion = DmKxBasic->FirmwareVersion;
    in.FirmwareDate = DmKxBasic->FirmwareDate;
  }
  in.Facts = KxSys_SysInfoFacts();
  in.NetworkPresent = KxSys_IsNetworkPresent();
  in.NetworkConnected = KxSys_IsNetworkConnected();
  // The local IP and gateway are asked for only when a network is present and connected, matching
  // what KxAbout_InfoLines prints.
  if (in.NetworkPresent && in.NetworkConnected) {
    in.LocalIP = KxSys_LocalIP();
    in.Gateway = KxSys_DefaultGateway();
  }
  // The proxy from the facts already read, as KxAbout_QueryProxy would read them again.
  in.ProxyFound = proxyOf(in.Facts, in.ProxyHost, in.ProxyEnabled, in.ProxyBypass);
  in.ScreenDpi = KxBase_ScreenDpi();
  in.PathPGM = KxSys_AppFolder_Get(QStringLiteral("PGM"), false);
  in.PathCommonDocs = KxSys_AppFolder_Get(QStringLiteral("COMMONDOCS"), false);
  in.PathCommonAppData = KxSys_AppFolder_Get(QStringLiteral("COMMONAPPDATA"), false);
  in.PathUserAppData = KxSys_AppFolder_Get(QStringLiteral("USERAPPDATA"), false);
  in.FolderMismatch = KxSys_FolderMismatch;
  cxMemoInfo->setPlainText(KxAbout_InfoLines(in).join(QLatin1Char('\n')));
}

void TFrmKxAbout::JvTimerList1Events0Timer() {
  JvTimerList1->SetEnabled(0, false);
  const int pos = cxProgressBar1->value();
  // Each step adds 11, and past the maximum of 100 the bar wraps to 5: the values run 5, 16, … 93,
  // then back to 5.
  if (pos + 11 > cxProgressBar1->maximum())
    cxProgressBar1->setValue(cxProgressBar1->minimum() + 5);
  else
    cxProgressBar1->setValue(pos + 11);
  // Re-arms the timer only while the window shows and the splash flag is still on.
  runTimers(isVisible());
}

void TFrmKxAbout::JvTimerList1Events1Timer() {
  JvTimerList1->SetEnabled(1, false);
  // A held left button (selecting, scrolling) keeps the view still, and so does a view scrolled
  // away from the top, where the newest lines are (with the wheel, say): refilled, it would jump
  // back there.
  const QScrollBar* down = cxMemoLog->verticalScrollBar();
  const QScrollBar* across = cxMemoLog->horizontalScrollBar();
  const bool scrolled = down->value() > down->minimum() || across->value() > across->minimum();
  // The whole list replaces the log view, so the view returns to its top.
  if (!keyState().LeftButton && !scrolled && KxSys_LogViewList) SetLogLines(*KxSys_LogViewList);
  runTimers(isVisible());
}

void TFrmKxAbout::setLogCaption() { setWindowTitle(PageCaption(pgLog)); }

void TFrmKxAbout::startLogRefresh() {
  FLogRefreshOn = true;
  runTimers(isVisible());
}

// A click after "Updates found" opens the Update page. While the dots run, the link is disabled,
// so this handler does not run again.
void TFrmKxAbout::cxHyperLinkEditCheckUpdateAvailableClick() {
  if (FUpdateMark) {
    AsUpdate();
    FUpdateMark = false;
    return;
  }
  cxHyperLinkEditCheckUpdateAvailable->setText(QStringLiteral("Checking updates "));
  updateDotStep(0, ++FUpdateDotGeneration);
}

// One dot every half second, the link disabled meanwhile; the wait runs on a timer, so the
// window keeps painting and answering.
void TFrmKxAbout::updateDotStep(int dots, int generation) {
  // A reset in the meantime (through placeLinks or AsUpdate) raises the generation, and the stale
  // chain ends here.
  if (generation != FUpdateDotGeneration) return;  // the link was reset meanwhile
  // Steps 0 to 8 each add a dot, nine in all. At 500 ms per step, "Updates found" appears after
  // about 4.5 seconds and sets FUpdateMark.
  if (dots < 9) {
    cxHyperLinkEditCheckUpdateAvailable->setText(cxHyperLinkEditCheckUpdateAvailable->text() +
                                                 QLatin1Char('.'));
    cxHyperLinkEditCheckUpdateAvailable->setEnabled(false);
    cxHyperLinkEditCheckUpdateAvailable->repaint();
    QTimer::singleShot(
        gUpdateDotMs, this,
        KxGuarded(QStringLiteral("cxHyperLinkEditCheckUpdateAvailableClick"),
                  [this, dots, generation] { updateDotStep(dots + 1, generation); }));
    return;
  }
  cxHyperLinkEditCheckUpdateAvailable->setText(QStringLiteral("Updates found"));
  cxHyperLinkEditCheckUpdateAvailable->setEnabled(true);
  cxHyperLinkEditCheckUpdateAvailable->repaint();
  FUpdateMark = true;
}

void TFrmKxAbout::cxImageSplashDblClick() {
  const TKxAboutKeyState k = keyState();
  // Left Shift with left Ctrl opens the log page with live refresh; any other double click goes to
  // the About page, and that page change refreshes the info text.
  if (k.LeftShift && k.LeftCtrl) {
    cxPageControl->setCurrentIndex(pgLog);
    setLogCaption();
    startLogRefresh();
  } else {
    cxPageControl->setCurrentIndex(pgAbout);
  }
}

void TFrmKxAbout::cxButton4Click() {
  cxPageControl->setCurrentIndex(pgAbout);
  setWindowTitle(PageCaption(pgAbout));
  focusOk();
}

QString TFrmKxAbout::openFolderFile(const QString& name) {
  OpenTextFileDialog1.Title = QStringLiteral("Open path ") + name;
  OpenTextFileDialog1.InitialDir = KxSys_AppFolder_Get(name, false);
  OpenTextFileDialog1.FileName.clear();
  // A copy is handed to the dialog, so the member keeps its cleared file name.
  TKxFileDialogRequest req = OpenTextFileDialog1;
  if (!KxDialogs().OpenFile(req)) return QString();
  return req.FileName;
}

// line is the text block under the pointer, which is one info line. Ctrl on a folder line lets the
// user pick a file in that folder; a double click on the credit line shows the concept note. The
// window is shown and raised again at the end, even when nothing matched.
void TFrmKxAbout::cxMemoInfoDblClick(int line) {
  const TKxAboutKeyState k = keyState();
  if (k.LeftShift && k.LeftCtrl) {
    cxPageControl->setCurrentIndex(pgLog);
    setLogCaption();
    startLogRefresh();
    return;
  }
  const QStringList lines = InfoLines();
  if (line >= 0 && line < lines.size()) {
    const QString text = lines.at(line).toLower();
    OpenTextFileDialog1.FileName.clear();
    if (k.LeftCtrl) {
      // Only the first label that matches is used.
      for (const FolderLabel& fl : kFolderLabels) {
        if (!text.contains(QString::fromLatin1(fl.Label).toLower())) continue;
        // Hidden without leaving a modal showing.
        QWidget::setVisible(false);
        const QString file = openFolderFile(QString::fromLatin1(fl.Name));
        if (!file.isEmpty()) {
          // The text editor: the desktop's program for the file, not waited for.
          KxSys_ShellExecuteAndWait(file, QString(), 1, this, [this, file](const QString& why) {
            tellNotOpened(this, QStringLiteral("File \"%1\"").arg(file), why);
          });
        }
        break;
      }
    }
    if (text.contains(QStringLiteral("powered by   :"))) {
      QWidget::setVisible(false);
      KxDialogs().MessageDlg(KxAbout_ConceptText(), TMsgDlgType::mtInformation, mbOK);
    }
  }
  QWidget::setVisible(true);
  raise();
  activateWindow();
}

// An existing contact window is reused and kept. One created here has the main window as parent
// and is deleted afterwards; the QPointer covers the case where it was destroyed during exec.
void TFrmKxAbout::cxButton2Click() {
  bool created = false;
  if (!FormKxContact) {
    QWidget* main = KxAppRegistry ? KxAppRegistry->MainForm() : nullptr;
    FormKxContact = new TFormKxContact(main);
    created = true;
  }
  QPointer<TFormKxContact> contact = FormKxContact;
  QWidget::setVisible(false);
  const int result = contact->exec();
  QWidget::setVisible(true);
  raise();
  activateWindow();
  // Accepting the contact window closes the About window too.
  if (result == QDialog::Accepted) close();
  if (created) {
    if (FormKxContact == contact) FormKxContact = nullptr;
    delete contact.data();
  }
}

bool TFrmKxAbout::eventFilter(QObject* watched, QEvent* e) {
  if (watched == FCaption) {
    bool handled = false;
    // Every event on the caption goes through captionDrag; those it does not handle return false
    // and are delivered to the caption as usual.
    KxGuard(QStringLiteral("CaptionDrag"), [&] { handled = captionDrag(e); });
    return handled;
  }
  if (e->type() == QEvent::MouseButtonDblClick) {
    if (watched == cxImageSplash) {
      KxGuard(QStringLiteral("cxImageSplashDblClick"), [this] { cxImageSplashDblClick(); });
      return true;
    }
    if (watched == cxMemoInfo->viewport()) {
      const auto* me = static_cast<QMouseEvent*>(e);
      // The text cursor is moved to the clicked place, so the line reported is the one under the
      // pointer.
      QTextCursor c = cxMemoInfo->cursorForPosition(me->position().toPoint());
      cxMemoInfo->setTextCursor(c);
      const int line = c.blockNumber();
      KxGuard(QStringLiteral("cxMemoInfoDblClick"), [this, line] { cxMemoInfoDblClick(line); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void KxAbout_Register() {
  KxBase_SetAboutFormProvider([](bool create) -> QWidget* {
    // The window is created only when asked for and none exists; its constructor sets FrmKxAbout.
    // Without a window and with create false, the result is null.
    if (!FrmKxAbout && create) new TFrmKxAbout(nullptr);
    return FrmKxAbout;
  });
}
