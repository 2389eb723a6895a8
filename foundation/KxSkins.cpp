/*
 * Reads skin files into named skins, keeps one of them as the process-wide user skin, and applies
 * it to the application through skin controllers. A skin file is read by Load and parsed line by
 * line by Parse into a TKxSkinFile. KxSkin_LoadUserSkin copies one skin out of such a file into
 * gUserSkin, which KxSkin_PainterNames and TKxSkinController::Refresh then use. Layout controls
 * carry their look and feel as a dynamic property.
 */
#include "KxSkins.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QMetaEnum>
#include <QStringConverter>
#include <QStyleFactory>
#include <QTextStream>
#include <memory>

#include "KxSys_Helper.h"

namespace {
// Is null until a skin is loaded; it is replaced by each successful KxSkin_LoadUserSkin and reset
// by KxSkin_ClearUserSkin.
std::unique_ptr<TKxSkin> gUserSkin;

constexpr qint64 kMaxSkinFileBytes = 16 * 1024 * 1024;

bool fail(QString* error, const QString& msg) {
  if (error) *error = msg;
  return false;
}
}  // namespace

bool TKxSkinFile::Load(const QString& fileName, QString* error) {
  QByteArray bytes;
  QString why;
  if (!KxSys_ReadSmallFile(fileName, kMaxSkinFileBytes, bytes, &why))
    return fail(error, QStringLiteral("Skin file \"%1\" cannot be read: %2").arg(fileName, why));
  if (Parse(QString::fromUtf8(bytes), &why)) return true;
  return fail(error, QStringLiteral("Skin file \"%1\": %2").arg(fileName, why));
}

bool TKxSkinFile::Parse(const QString& text, QString* error) {
  QList<TKxSkin> skins;
  const QStringList lines = text.split(QLatin1Char('\n'));
  const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
  const QMetaEnum groups = QMetaEnum::fromType<QPalette::ColorGroup>();
  bool inStyle = false;
  qsizetype styleLine = 0;
  for (qsizetype n = 0; n < lines.size(); ++n) {
    QString line = lines.at(n);
    // Files with CRLF line ends are split on the LF alone, so the CR is removed here, also inside
    // style sheets.
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QString where = QStringLiteral("line %1: ").arg(n + 1);
    // Style sheet lines are kept untrimmed, with "#" and "[" lines included, until a line that
    // trims to "@end". The newline removed by the split is added back.
    if (inStyle) {
      if (line.trimmed() == QLatin1String("@end"))
        inStyle = false;
      else
        skins.last().StyleSheet += line + QLatin1Char('\n');
      continue;
    }
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char('#')) || t.startsWith(QLatin1Char(';'))) continue;
    if (t.startsWith(QLatin1Char('['))) {
      // "[]" is rejected here; "[ ]" passes this check and fails below as an empty name.
      if (!t.endsWith(QLatin1Char(']')) || t.size() < 3)
        return fail(error, where + QStringLiteral("malformed skin name"));
      TKxSkin skin;
      skin.Name = t.mid(1, t.size() - 2).trimmed();
      if (skin.Name.isEmpty()) return fail(error, where + QStringLiteral("empty skin name"));
      skins.append(skin);
      continue;
    }
    if (skins.isEmpty()) return fail(error, where + QStringLiteral("entry before the first skin"));
    if (t == QLatin1String("@style")) {
      inStyle = true;
      styleLine = n + 1;
      continue;
    }
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    // -1 means there is no "=", and 0 means the key is empty.
    if (eq <= 0) return fail(error, where + QStringLiteral("expected \"Role = #rrggbb\""));
    QString key = t.left(eq).trimmed();
    const QString value = t.mid(eq + 1).trimmed();
    QString group;
    // For example, "Text.Disabled = #8a96a3" gives key "Text", group "Disabled" and value
    // "#8a96a3".
    if (const qsizetype dot = key.indexOf(QLatin1Char('.')); dot >= 0) {
      group = key.mid(dot + 1);
      key = key.left(dot);
    }
    bool ok = false;
    const int role = roles.keyToValue(key.toLatin1().constData(), &ok);
    // NColorRoles is itself a key of the enum, so keyToValue accepts it. That count is rejected
    // here explicitly.
    if (!ok || role == QPalette::NColorRoles)
      return fail(error, where + QStringLiteral("unknown palette role \"%1\"").arg(key));
    const QColor color = QColor::fromString(value);
    if (!color.isValid())
      return fail(error, where + QStringLiteral("invalid colour \"%1\"").arg(value));
    QPalette& pal = skins.last().Palette;
    if (group.isEmpty()) {
      pal.setColor(static_cast<QPalette::ColorRole>(role), color);
    } else {
      const int g = groups.keyToValue(group.toLatin1().constData(), &ok);
      // The range check keeps only the values below NColorGroups. Keys such as All or Current are
      // also enum keys and are rejected.
      if (!ok || g < 0 || g >= QPalette::NColorGroups)
        return fail(error, where + QStringLiteral("unknown colour group \"%1\"").arg(group));
      pal.setColor(static_cast<QPalette::ColorGroup>(g), static_cast<QPalette::ColorRole>(role),
                   color);
    }
  }
  if (inStyle)
    return fail(error, QStringLiteral("line %1: style sheet without \"@end\"").arg(styleLine));
  // The skins are replaced only after the whole text has parsed, so a failure leaves the earlier
  // skins in place. Find matches names without regard to case, so "[Blue]" after "[blue]" is
  // dropped.
  FSkins.clear();
  for (const auto& s : skins)
    if (!Find(s.Name)) FSkins.append(s);
  return true;
}

QStringList TKxSkinFile::Names() const {
  QStringList names;
  for (const auto& s : FSkins) names << s.Name;
  return names;
}

const TKxSkin* TKxSkinFile::Find(const QString& name) const {
  for (const auto& s : FSkins)
    if (s.Name.compare(name, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

QStringList KxSkin_FileNames(const QString& fileName) {
  TKxSkinFile f;
  return f.Load(fileName) ? f.Names() : QStringList();
}

bool KxSkin_LoadUserSkin(const QString& fileName, const QString& name, QString* error) {
  TKxSkinFile f;
  if (!f.Load(fileName, error)) return false;
  const TKxSkin* skin = f.Find(name);
  if (!skin)
    return fail(error,
                QStringLiteral("Skin \"%1\" not found in skin file \"%2\"").arg(name, fileName));
  // The skin is copied because Find points into f, which is destroyed when this function returns.
  gUserSkin = std::make_unique<TKxSkin>(*skin);
  return true;
}

const TKxSkin* KxSkin_UserSkin() { return gUserSkin.get(); }

void KxSkin_ClearUserSkin() { gUserSkin.reset(); }

QStringList KxSkin_PainterNames() {
  QStringList names = QStyleFactory::keys();
  // The user skin's name is offered only while one is loaded, matching Refresh, which ignores that
  // name otherwise.
  if (gUserSkin) names << QString::fromLatin1(KxSkin_UserSkinName);
  return names;
}

TKxSkinController::TKxSkinController(QObject* AOwner) : QObject(AOwner) {}

void TKxSkinController::Refresh() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || !UseSkins) return;
  if (SkinName == QLatin1String(KxSkin_UserSkinName)) {
    if (!gUserSkin) return;
    // Fusion honours every palette role, so the skin looks the same on every desktop.
    if (!NativeStyle) QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(gUserSkin->Palette);
    app->setStyleSheet(gUserSkin->StyleSheet);
  } else if (QStyleFactory::keys().contains(SkinName, Qt::CaseInsensitive)) {
    QApplication::setStyle(QStyleFactory::create(SkinName));
  }
}

TKxLayoutLookAndFeel::TKxLayoutLookAndFeel(QObject* AOwner) : QObject(AOwner) {}

void KxLayout_SetLookAndFeel(QObject* layoutControl, TKxLayoutLookAndFeel* lookAndFeel) {
  if (layoutControl)
    layoutControl->setProperty("LayoutLookAndFeel", QVariant::fromValue<QObject*>(lookAndFeel));
}

TKxLayoutLookAndFeel* KxLayout_LookAndFeel(const QObject* layoutControl) {
  if (!layoutControl) return nullptr;
  // This gives null when there is no property or the object is not a TKxLayoutLookAndFeel.
  return qobject_cast<TKxLayoutLookAndFeel*>(
      layoutControl->property("LayoutLookAndFeel").value<QObject*>());
}

TKxLookAndFeelComboBox::TKxLookAndFeelComboBox(QWidget* parent) : QComboBox(parent) {}
