/*
 * Sets up the application at start-up: the folders, the skin from the ini file and the skin file,
 * the titles, icon and desktop name, the two data modules, the skin controller, and the About
 * window with its splash. The project-info module keeps four pictures in a named collection and
 * hands out the brand or the generic logo and splash, depending on the folder group. A file-wide
 * flag and the global pointer track the first instance, and only that instance's destructor clears
 * them. KxGlobal_Finalize undoes the About window part.
 */
#include "UDmKxProjectInfo.h"

#include <QApplication>
#include <QFileInfo>

#include "KxAppEnv.h"
#include "KxAppIcon.h"
#include "KxAppRegistry.h"
#include "KxDialogs.h"
#include "KxResources.h"
#include "KxSkins.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "UDmKxBasic.h"
#include "UKxAbout.h"

TDmKxProjectInfo* DmKxProjectInfo = nullptr;

namespace {
// Every constructor sets this flag; only the destructor of the instance held in DmKxProjectInfo
// clears it again.
bool gModuleLoaded = false;

// Every start-up step is logged under the start-up procedure's name as its context.
void log(const QString& msg) {
  if (KxSys_GlobalHelper)
    KxSys_GlobalHelper->SysLog_Add(nullptr, QStringLiteral("KxGlobal_Initialize"), msg);
}
}  // namespace

void UDmKxProjectInfo_Initialization() { TKxGlobalInfo::SetDefaults(); }
void UDmKxProjectInfo_Finalization() { TKxGlobalInfo::Release(); }

// ---------------------------------------------------------------------------------------------

TKxImageCollection::TKxImageCollection(QObject* AOwner) : QObject(AOwner) {}

void TKxImageCollection::Add(const QString& itemName, const QPixmap& picture) {
  FItems.append({itemName, picture});
}

// A linear search, so with duplicate names the picture added first wins; an unknown name gives a
// null pixmap.
QPixmap TKxImageCollection::Picture(const QString& itemName) const {
  for (const auto& item : FItems)
    if (item.first == itemName) return item.second;
  return QPixmap();
}

int TKxImageCollection::Count() const { return static_cast<int>(FItems.size()); }

TDmKxProjectInfo::TDmKxProjectInfo(QObject* AOwner) : QObject(AOwner) {
  setObjectName(QStringLiteral("DmKxProjectInfo"));
  // A second instance only warns and then carries on; it does not replace DmKxProjectInfo while
  // the first one is set.
  if (gModuleLoaded) {
    KxBase_Splash(false);
    KxDialogs().MessageDlg(QStringLiteral("DmKxBasic: Module already loaded"), TMsgDlgType::mtError,
                           mbOK);
  }
  gModuleLoaded = true;
  if (!DmKxProjectInfo) DmKxProjectInfo = this;

  KxResources_Init();
  cxImageCollectionCustomPics = new TKxImageCollection(this);
  cxImageCollectionCustomPics->setObjectName(QStringLiteral("cxImageCollectionCustomPics"));
  cxImageCollectionCustomPics->Add(QStringLiteral("cxImageCollectionCustomPicsItemVantaro"),
                                   QPixmap(QStringLiteral(":/pictures/logo_vantaro.png")));
  cxImageCollectionCustomPics->Add(QStringLiteral("cxImageCollectionCustomPicsItemVantaroSplash"),
                                   QPixmap(QStringLiteral(":/pictures/splash_vantaro.png")));
  cxImageCollectionCustomPics->Add(QStringLiteral("cxImageCollectionCustomPicsItemGeneric"),
                                   QPixmap(QStringLiteral(":/pictures/logo_generic.png")));
  cxImageCollectionCustomPics->Add(QStringLiteral("cxImageCollectionCustomPicsItemGenericSplash"),
                                   QPixmap(QStringLiteral(":/pictures/splash_generic.png")));
}

TDmKxProjectInfo::~TDmKxProjectInfo() {
  if (DmKxProjectInfo == this) {
    DmKxProjectInfo = nullptr;
    gModuleLoaded = false;
  }
}

namespace {
// Both sides are compared in lower case, so a group written in any letter case counts as the
// brand.
bool isBrand() { return TKxGlobalInfo::strAppFolder_Group.toLower() == QStringLiteral("vantaro"); }
}  // namespace

QPixmap TDmKxProjectInfo::GetImageLogo() const {
  return cxImageCollectionCustomPics->Picture(
      isBrand() ? QStringLiteral("cxImageCollectionCustomPicsItemVantaro")
                : QStringLiteral("cxImageCollectionCustomPicsItemGeneric"));
}

QPixmap TDmKxProjectInfo::GetImageSplash() const {
  return cxImageCollectionCustomPics->Picture(
      isBrand() ? QStringLiteral("cxImageCollectionCustomPicsItemVantaroSplash")
                : QStringLiteral("cxImageCollectionCustomPicsItemGenericSplash"));
}

// ---------------------------------------------------------------------------------------------

void KxGlobal_Initialize() {
  log(QStringLiteral("AppFolders"));
  KxSys_AppFolders_Set(TKxGlobalInfo::strAppFolder_Group, TKxGlobalInfo::strAppFolder_SubPath);

  log(QStringLiteral("Read skin"));
  // The record's current skin name is the default when the ini file has no Skin entry.
  const QString skin = KxBase_IniReadString(QStringLiteral("Skin"), TKxGlobalInfo::strSkinName);
  log(QStringLiteral("Read skin proceeded \"") + skin + QLatin1Char('"'));
  TKxGlobalInfo::strSkinName = skin;

  // Named after the executable; beside it in a build, in the installed data folder otherwise.
  if (TKxGlobalInfo::strSkinFileName.isEmpty())
    TKxGlobalInfo::strSkinFileName =
        KxSys_ShippedFile(KxSys_ChangeFileExt(KxSys_ExeFileName(), QStringLiteral(".skin")));
  if (TKxGlobalInfo::strAppHelpFile.isEmpty())
    TKxGlobalInfo::strAppHelpFile = KxSys_ShippedFile(
        KxSys_ChangeFileExt(KxSys_ExeFileName(), TKxGlobalInfo::strAppHelpFileExt));

  const QString skinFile = TKxGlobalInfo::strSkinFileName;
  if (QFileInfo::exists(skinFile)) {
    log(QStringLiteral("Populate skins"));
    TKxSkinFile file;
    QString damage;
    // A damaged file is named with its line and what is wrong there; no skin is used then.
    if (!file.Load(skinFile, &damage)) log(QStringLiteral("Error: ") + damage);
    // If the stored skin is not among the file's names, the first name takes its place, or no name
    // when the list is empty. For example, a stored "Dark" with names {"Light", "Blue"} becomes
    // "Light".
    const QStringList names = file.Names();
    // Skin names are looked up without regard to case, as the skin file finds them.
    if (!names.contains(TKxGlobalInfo::strSkinName, Qt::CaseInsensitive))
      TKxGlobalInfo::strSkinName = names.isEmpty() ? QString() : names.first();
    if (!TKxGlobalInfo::strSkinName.isEmpty()) {
      log(QStringLiteral("Load skin from file"));
      // The return value is not checked; the controller below switches to the user skin whatever
      // this call achieved.
      KxSkin_LoadUserSkin(skinFile, TKxGlobalInfo::strSkinName);
    } else {
      log(QStringLiteral("No skin"));
    }
  } else {
    log(QStringLiteral("Error: Skin file \"") + skinFile + QStringLiteral("\" is missing"));
  }

  log(QStringLiteral("AppIni"));
  // Not Qt's application display name: Qt would append it to every window title, and the
  // window manager would no longer show the captions as the windows set them.
  KxApp_SetTitle(TKxGlobalInfo::strFullAppName);
  if (KxAppRegistry) {
    KxAppRegistry->Title = TKxGlobalInfo::strFullAppName;
    KxAppRegistry->HelpFile = QFileInfo::exists(TKxGlobalInfo::strAppHelpFile)
                                  ? TKxGlobalInfo::strAppHelpFile
                                  : QString();
  }
  // Every window carries the program's icon; the desktop ties the windows to the menu entry
  // zpxreader.desktop (by this name on Wayland, by the window class "ZpxReader" on X11).
  QGuiApplication::setWindowIcon(KxResources_AppIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral("zpxreader"));

  log(QStringLiteral("KxBasic ini"));
  // DmKxBasic is dereferenced right after this, so whichever branch runs must leave it set.
  if (KxAppRegistry) {
    KxAppRegistry->Create(&DmKxProjectInfo);
    KxAppRegistry->Create(&DmKxBasic);
  } else {
    DmKxProjectInfo = new TDmKxProjectInfo(nullptr);
    DmKxBasic = new TDmKxBasic(nullptr);
  }

  // The application's skin controller is pointed at the user skin loaded into KxSkin_UserSkinName
  // above, and refreshed.
  if (TKxSkinController* c = DmKxBasic->dxSkinController1()) {
    c->NativeStyle = false;
    c->SkinName = QString::fromLatin1(KxSkin_UserSkinName);
    c->UseSkins = true;
    c->Refresh();
  }

  // KxAbout_Register installs the provider that creates the About window on request, so it has to
  // come before the request on the next line.
  KxAbout_Register();
  KxBase_AboutForm(true);

  if (TKxGlobalInfo::bUseSplash) {
    KxBase_Splash(true);
    // The log page starts out with the lines logged so far during start-up.
    if (FrmKxAbout && KxSys_LogViewList) FrmKxAbout->SetLogLines(*KxSys_LogViewList);
  }
}

void KxGlobal_Finalize() { KxBase_AboutForm(false); }
