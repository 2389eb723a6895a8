#pragma once
// The About window: splash screen during start-up, live view of the system log, About box with
// the system information, and the update page. Created once without owner at start-up and freed
// after the message loop; closing only hides it.
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "KxSys_Info.h"
#include "UDmKxBasic.h"

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class TKxTimerList;

// A hyperlink editor: a centred text that reacts to a single click.
class TKxHyperLink : public QLabel {
  Q_OBJECT
 public:
  explicit TKxHyperLink(QWidget* parent = nullptr);
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

// Everything the system-information text is made of, gathered by UpdateAboutScreen.
struct TKxAboutInfoInputs {
  // Present only with the basic data module.
  std::optional<TKxVersionInfo> Version;
  QString FirmwareVersion, FirmwareDate;
  TKxSysInfoFacts Facts;
  bool NetworkPresent = false, NetworkConnected = false;
  QString LocalIP, Gateway;
  // The proxy query's result.
  bool ProxyFound = false;
  QString ProxyConnection, ProxyHost, ProxyBypass;
  bool ProxyEnabled = false;
  int ScreenDpi = 96;
  QString PathPGM, PathCommonDocs, PathCommonAppData, PathUserAppData;
  QString FolderMismatch;
};
// The system-information lines in their order.
QStringList KxAbout_InfoLines(const TKxAboutInfoInputs& in);
// The operating system, computer and processor lines that About and Contact share; their labels
// are padded to labelWidth before the ": ".
QStringList KxAbout_SystemLines(const TKxSysInfoFacts& s, int labelWidth);

// The proxy of the system's internet settings (the environment's proxy variables here). True with
// host, enabled and bypass set when a proxy is named; false with host empty and enabled false
// otherwise. The connection name is not used.
bool KxAbout_QueryProxy(const QString& connection, QString& host, bool& enabled, QString& bypass);

// The fixed-pitch font of the information, log and machine texts.
QFont KxAbout_FixedFont();

// The maker's credit, its tagline and the lines of the "Concept & Design by:" box.
QString KxAbout_Credit();
QString KxAbout_ConceptText();

// The keys and mouse button the window looks at (left Shift, left Ctrl, left button down).
struct TKxAboutKeyState {
  bool LeftShift = false;
  bool LeftCtrl = false;
  bool LeftButton = false;
};
using TKxAboutKeyStateProvider = std::function<TKxAboutKeyState()>;

class TFrmKxAbout : public QDialog, public IKxAboutWindow {
  Q_OBJECT
 public:
  enum TPage { pgAbout = 0, pgSplash = 1, pgLog = 2, pgUpdate = 3 };

  explicit TFrmKxAbout(QWidget* AOwner = nullptr);
  ~TFrmKxAbout() override;

  void AsAbout();
  void AsUpdate();
  void AsSplash();
  void AsLog();
  void UpdateAboutScreen();

  // One item of system information: "Name: value", or the value alone when Name is empty.
  static QString DisplayItem(const QString& Name, const QString& Value);
  static QString DisplayItem(const QString& Name, const char* Value);
  static QString DisplayItem(const QString& Name, bool Value);
  static QString DisplayItem(const QString& Name, int Value);
  static QString DisplayItem(const QString& Name, TPJOSPlatform Value);
  static QString DisplayItem(const QString& Name, TPJOSProduct Value);

  int ActivePage() const;
  // The captions of the four pages as the window sets them.
  static QString PageCaption(TPage page);

  // The splash page's start-up progress (position), its log memo and the info memo's lines.
  int Progress() const;
  QStringList InfoLines() const;
  QStringList LogLines() const;
  void SetLogLines(const QStringList& lines);
  bool UpdateLinkMarked() const { return FUpdateMark; }
  // Whether the caption bar shows (every page but the splash page).
  bool CaptionBarShown() const;

  // IKxAboutWindow, for the splash screen of the basic data module.
  void About_ShowSplashPage() override { AsSplash(); }
  void About_ShowLogPage() override { AsLog(); }
  void About_ShowAboutPage() override;
  bool About_SplashPageVisible() const override;

  // Tests replace the key state, the update link's wait per dot (500 ms) and the Contact window
  // (created, shown modally, result returned); empty restores the real one.
  static void SetKeyStateProvider(TKxAboutKeyStateProvider provider);
  static void SetUpdateDotMs(int ms);

  // Handlers, public so that they can be driven as the platform would.
  void cxButton2Click();
  void cxButton4Click();
  void cxHyperLinkEditCheckUpdateAvailableClick();
  void cxImageSplashDblClick();
  // line: the caret's line in the info memo (-1: none).
  void cxMemoInfoDblClick(int line);
  void JvTimerList1Events0Timer();
  void JvTimerList1Events1Timer();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void changeEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void buildWidgets();
  void connectHandlers();
  void FormCreate();
  void FormShow();
  void placeLinks();
  void setPageMode(TPage page);
  void setCaptionBar(bool on);
  void focusOk();
  bool captionDrag(QEvent* e);
  void setLogCaption();
  void startLogRefresh();
  void runTimers(bool shown);
  void updateDotStep(int dots, int generation);
  // The update link unmarked, with its first text, and any running dot steps cancelled.
  void resetUpdateLink();
  QString openFolderFile(const QString& label);

  // The caption bar the window draws itself, and the client area below it.
  QLabel* FCaption = nullptr;
  QWidget* FClient = nullptr;
  bool FDragging = false;
  QPoint FDragFrom;
  QLabel* cxImageLogo = nullptr;
  QTabWidget* cxPageControl = nullptr;
  QWidget* cxTabSheetAbout = nullptr;
  QPlainTextEdit* cxMemoInfo = nullptr;
  QPushButton* cxButton2 = nullptr;
  TKxHyperLink* cxHyperLinkEdit = nullptr;
  QPushButton* cxButton1 = nullptr;
  TKxHyperLink* cxHyperLinkEditCheckUpdateAvailable = nullptr;
  QWidget* cxTabSheetSplash = nullptr;
  QLabel* cxImageSplash = nullptr;
  QProgressBar* cxProgressBar1 = nullptr;
  QWidget* cxTabSheetLog = nullptr;
  QPlainTextEdit* cxMemoLog = nullptr;
  QPushButton* cxButton3 = nullptr;
  QPushButton* cxButton4 = nullptr;
  QWidget* cxTabSheetUpdate = nullptr;
  QPushButton* cxButton6 = nullptr;
  TKxSkinController* dxSkinController1 = nullptr;
  TKxTimerList* JvTimerList1 = nullptr;
  TKxFileDialogRequest OpenTextFileDialog1;

  QPixmap FLogo, FSplash;
  bool FUpdateMark = false;
  // Counts resets of the update link: a dot step of an earlier count does nothing.
  int FUpdateDotGeneration = 0;
  bool FCaptionBar = true;
  // The timer events the page asks for; they run only while the window shows.
  bool FProgressOn = false;
  bool FLogRefreshOn = false;
};

// The window while it exists.
extern TFrmKxAbout* FrmKxAbout;
// Installs the About window's provider with the basic data module (done by start-up).
void KxAbout_Register();
