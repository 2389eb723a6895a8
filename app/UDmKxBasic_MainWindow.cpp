// What the module does for the main window: the status bar's messages, the caption with the
// version information, the close query and the bar layout file.
#include "UDmKxBasic.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include "KxAppIniFileStorage.h"
#include "KxAppVersion.h"
#include "KxComponentNames.h"
#include "KxDialogs.h"
#include "KxGlobalInfo.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "KxTimerList.h"
#include "UDmKxBasic_Internal.h"

using KxBasic::ask;

// ---------------------------------------------------------------------------------------------
// Status bar, main window, caption, close query

QLabel* KxStatusBar_Panel(QStatusBar* bar, int index) {
  // A null bar or a negative index gives no panel. The panels are the bar's direct QLabel children
  // in child order, so index 0 is the first label added.
  if (!bar || index < 0) return nullptr;
  const auto panels = bar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  return index < panels.size() ? panels.at(index) : nullptr;
}

// A handler set in OnStatusBarNotify takes the message instead of the first panel, and the bar
// itself is not written then. Logging with bLog happens in either case.
void TDmKxBasic::DoStatusBarNotify(const QString& Msg, bool bLog) {
  if (OnStatusBarNotify) {
    OnStatusBarNotify(this, Msg);
  } else if (QLabel* panel = KxStatusBar_Panel(FStatusBar, 0)) {
    panel->setText(Msg);
    // repaint draws at once, so the text shows even while the caller keeps the event loop busy.
    FStatusBar->repaint();
  }
  if (bLog) FKxSys_Helper->SysLog_Add(nullptr, QStringLiteral("DoStatusBarNotify"), Msg);
}

void TDmKxBasic::DoStyleChangedNotify(int iStyle) { OnStyleChangedEvent(nullptr, iStyle); }

// A null window leaves FMainForm and FStatusBar as they were. The status bar is looked for under
// two names, the second only when the first is missing; when neither exists, the earlier bar
// stays.
void TDmKxBasic::SetMainForm(QWidget* frmMain) {
  log(QStringLiteral("Before SetMainForm"));
  if (frmMain) {
    FMainForm = frmMain;
    UpdateMainForm_Caption();
    auto* bar = frmMain->findChild<QStatusBar*>(KxName_dxStatusBar);
    if (!bar) bar = frmMain->findChild<QStatusBar*>(KxName_dxStatusBar1);
    if (bar) FStatusBar = bar;
  }
  log(QStringLiteral("After  SetMainForm"));
}

void TDmKxBasic::UpdateMainForm_Caption() {
  if (!FMainForm) return;
  const TKxVersionInfo& vi = GetVersionInfo();
  // For example, a modified document with product "X" and file version "1.2" gives the caption
  // "*X: (Version 1.2)".
  FMainForm->setWindowTitle((FIsModified ? QStringLiteral("*") : QString()) + vi.ProductName +
                            QStringLiteral(": (Version ") + vi.FileVersion + QStringLiteral(")"));
}

void TDmKxBasic::EvFormCloseQuery(bool& CanClose) {
  log(QStringLiteral("In EvFormCloseQuery"));
  // Yes saves first, No goes on without saving, and any other answer (Cancel, or the box closed)
  // keeps the window open.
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
  // The timers, found under either name, are all disabled only once closing is settled.
  if (FMainForm) {
    auto* timers = FMainForm->findChild<TKxTimerList*>(KxName_JvTimerList);
    if (!timers) timers = FMainForm->findChild<TKxTimerList*>(KxName_JvTimerList1);
    if (timers) timers->disableAll();
  }
  // Without a global helper there is no flush and no message. CanClose keeps whatever value the
  // caller passed in.
  if (KxSys_GlobalHelper && !KxSys_GlobalHelper->SysLog_Flush()) {
    // The lines stay in memory; closing goes on, telling the user why the log is missing.
    const QString msg =
        QStringLiteral("The log file \"%1\" could not be written").arg(KxSys_SysLogFile_Name());
    DoStatusBarNotify(msg, false);
    KxDialogs().MessageDlg(msg, TMsgDlgType::mtError, mbOK);
  }
}

void KxBase_SetMainForm(QWidget* frmMain) {
  if (DmKxBasic && frmMain) DmKxBasic->SetMainForm(frmMain);
}

// ---------------------------------------------------------------------------------------------
// Version, web address, bar layout

const TKxVersionInfo& TDmKxBasic::GetVersionInfo() {
  // Built on the first call and kept afterwards, so later changes to the application record do not
  // reach the version block.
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
  // The layout file sits beside the ini file with the extension .pos. Without an ini file name
  // there is no layout file, and both save and load return false.
  return ini.isEmpty() ? QString() : KxSys_ChangeFileExt(ini, QStringLiteral(".pos"));
}

bool TDmKxBasic::SaveDockLayout(QMainWindow* barMan) {
  const QString file = DockLayoutFileName();
  if (!barMan || file.isEmpty()) return false;
  // The target folder is created first; when the write fails, the helper's error text is logged.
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
  // A file that cannot be read, or is too large for the 16 * 1024 * 1024 byte limit, gives false
  // without a log line.
  if (!KxSys_ReadSmallFile(file, 16 * 1024 * 1024, bytes)) return false;
  // A damaged layout is refused by restoreState and the bars stay as built.
  if (barMan->restoreState(bytes)) return true;
  log(QStringLiteral("Error: bar layout \"%1\" not readable").arg(file));
  return false;
}
