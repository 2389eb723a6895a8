/*
 * Expands keywords between two delimiters in a text, e.g. application name, versions, date and
 * time, executable paths, the application's sub-folders, the owning window and screen sizes.
 * TranslateString finds each delimited word, and expand gives its value. OnProcessCommand, when
 * set, sees every keyword with its expansion before that expansion is appended. Version texts are
 * read from the application object once per helper and cached. The owning window is found by
 * walking the component owner chain.
 */
#include "KxTranslateString.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>

#include "KxAppEnv.h"
#include "KxClock.h"
#include "KxComponent.h"
#include "KxDateTime.h"
#include "KxScreen.h"

// Shared by every translator; KxSys_AppFolders_Set fills them for SUBPATH and APPPATH.
QString KxTranslateString_SubPath = QString::fromLatin1(KxTranslateString_SubPathDefault);
QString KxTranslateString_AppPath = QString::fromLatin1(KxTranslateString_AppPathDefault);

void KxTranslateString_Finalization() {
  KxTranslateString_SubPath.clear();
  KxTranslateString_AppPath.clear();
}

namespace {
QString sizeText(const QSize& s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

QString folderLevel(QString& text, const char* fallback) {
  // Writes the fallback back into the shared global, so an emptied path is restored for later
  // callers too. For example, "Acme" gives "/Acme/".
  if (text.isEmpty()) text = QString::fromLatin1(fallback);
  return QLatin1Char('/') + text + QLatin1Char('/');
}

enum { kProduct, kCompany, kFileVersion, kProductVersion };
}  // namespace

TKxTranslateString::TKxTranslateString(QObject* AOwner) : QObject(AOwner) {}

// The first result is cached even when it is empty, so a call made before the application object
// exists keeps returning empty for this helper. FILEVERSION and PRODUCTVERSION both take the
// default branch and give applicationVersion.
QString TKxTranslateString::versionText(std::optional<QString>& cache, int which) {
  if (!cache) {
    // Linux executables carry no version block; the application object holds what the
    // program declares about itself.
    const QCoreApplication* app = QCoreApplication::instance();
    QString v;
    if (app) {
      switch (which) {
        case kProduct:
          v = QCoreApplication::applicationName();
          break;
        case kCompany:
          v = QCoreApplication::organizationName();
          break;
        default:
          v = QCoreApplication::applicationVersion();
          break;
      }
    }
    cache = v;
  }
  return *cache;
}

namespace {
// A window: a top-level widget, or one owned by something outside its own parents (a docked
// window is owned by the application but sits in a container).
bool isForm(const QObject* o) {
  if (!o->isWidgetType()) return false;
  // A widget that is not a window still counts as a form when its owner is none of its parents,
  // for example a window docked in a container.
  if (static_cast<const QWidget*>(o)->isWindow()) return true;
  const QObject* owner = KxComponent_Owner(o);
  for (const QObject* p = o->parent(); p; p = p->parent())
    if (p == owner) return false;
  return true;
}
}  // namespace

QObject* TKxTranslateString::formOfOwner() const {
  int guard = 0;
  // Starts at this helper's owner and goes up at most 64 owners, so a looping owner chain still
  // ends.
  for (QObject* o = KxComponent_Owner(this); o && guard < 64; o = KxComponent_Owner(o), ++guard)
    if (isForm(o)) return o;
  return nullptr;
}

QString TKxTranslateString::expand(const QString& keyword, bool& known) {
  known = true;
  const QString exe = KxApp_ExeFileName();
  const QString baseName = QFileInfo(exe).completeBaseName();
  if (keyword == QLatin1String("APPL_NAME")) {
    const QString name = versionText(FProductName, kProduct);
    return name.isEmpty() ? baseName : name;
  }
  if (keyword == QLatin1String("COMPANY_NAME")) return versionText(FCompanyName, kCompany);
  if (keyword == QLatin1String("FILEVERSION")) return versionText(FFileVersion, kFileVersion);
  if (keyword == QLatin1String("PRODUCTVERSION"))
    return versionText(FProductVersion, kProductVersion);
  if (keyword == QLatin1String("DATE")) return KxDateTime_Format(DateFormat, KxClock_NowDT());
  if (keyword == QLatin1String("TIME")) return KxDateTime_Format(TimeFormat, KxClock_NowDT());
  if (keyword == QLatin1String("DATETIME"))
    return KxDateTime_Format(DateTimeFormat, KxClock_NowDT());
  if (keyword == QLatin1String("EXENAME")) return exe;
  if (keyword == QLatin1String("FILENAME")) return baseName;
  // "/opt/x/bin/app" gives "/opt/x/bin"; a name without "/" gives an empty text.
  if (keyword == QLatin1String("FULLDIREXE")) return exe.left(qMax(0, exe.lastIndexOf('/')));
  if (keyword == QLatin1String("SUBPATH"))
    return folderLevel(KxTranslateString_SubPath, KxTranslateString_SubPathDefault);
  if (keyword == QLatin1String("APPPATH"))
    return folderLevel(KxTranslateString_AppPath, KxTranslateString_AppPathDefault);
  if (keyword == QLatin1String("FORMNAME")) {
    const QObject* form = formOfOwner();
    return form ? form->objectName() : QString();
  }
  if (keyword == QLatin1String("FORMCAPTION")) {
    const QObject* form = formOfOwner();
    return form ? static_cast<const QWidget*>(form)->windowTitle() : QString();
  }
  if (keyword == QLatin1String("SCREENSIZE")) return sizeText(KxScreen_Sizes().Screen);
  if (keyword == QLatin1String("DESKTOPSIZE")) return sizeText(KxScreen_Sizes().Desktop);
  known = false;
  return QString();
}

QString TKxTranslateString::TranslateString(const QString& text) {
  // Without both delimiters nothing is expanded and the text comes back unchanged.
  if (LeftDelimiter.isEmpty() || RightDelimiter.isEmpty()) return text;
  QString result;
  QStringView rest(text);
  while (!rest.isEmpty()) {
    const qsizetype left = rest.indexOf(LeftDelimiter);
    if (left < 0) {
      result += rest;
      break;
    }
    result += rest.left(left);
    rest = rest.mid(left + LeftDelimiter.size());
    const qsizetype right = rest.indexOf(RightDelimiter);
    if (right < 0) {
      // A left delimiter with no closing one is kept as written, along with the rest of the text.
      result += LeftDelimiter;
      result += rest;
      break;
    }
    const QString written = rest.left(right).toString();
    // Matching ignores case and surrounding spaces, so "[ date ]" means DATE. An unknown keyword
    // keeps its text as written.
    const QString keyword = written.toUpper().trimmed();
    bool handled = false;
    QString expansion = expand(keyword, handled);
    if (!handled) expansion = written;
    if (OnProcessCommand) OnProcessCommand(this, keyword, handled, expansion);
    result += expansion;
    // An unknown keyword's right delimiter opens the next search.
    rest = rest.mid(handled ? right + RightDelimiter.size() : right);
  }
  return result;
}
