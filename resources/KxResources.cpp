#include "KxResources.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QList>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <stdexcept>

void KxResources_Init() {
  static const bool done = [] {
    // Naming each resource block here keeps the linker from dropping it from the static library.
    Q_INIT_RESOURCE(kx_fonts);
    return true;
  }();
  Q_UNUSED(done);
}

namespace {
struct TKxFontEntry {
  QString Name;
  int Id;
  qsizetype Size;  // the data's size plus 1, as the font list keeps it
};
std::unique_ptr<QList<TKxFontEntry>> gFontList;

// The font resource of that name below ":/fonts", matched without regard to case on the file's
// base name; empty when there is none.
QString fontResource(const QString& name) {
  KxResources_Init();
  QDirIterator it(QStringLiteral(":/fonts"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (QFileInfo(path).completeBaseName().compare(name, Qt::CaseInsensitive) == 0) return path;
  }
  return QString();
}

// The names the windows ask for when they mean the font of that resource.
QStringList aliases(const QString& name) {
  QStringList names{name};
  if (name.compare(QLatin1String("LCD_BaseB"), Qt::CaseInsensitive) == 0)
    names << QStringLiteral("LCD");
  return names;
}
}  // namespace

void KxResources_FontLoad(const QString& name) {
  const QString path = fontResource(name);
  QFile f(path);
  if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("Resource %1 not found").arg(name).toStdString());
  const QByteArray data = f.readAll();
  const int id = QFontDatabase::addApplicationFontFromData(data);
  const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) {
    if (id >= 0) QFontDatabase::removeApplicationFont(id);
    throw std::runtime_error(
        QStringLiteral("Font resource %1 could not be registered").arg(name).toStdString());
  }
  for (const QString& alias : aliases(name)) QFont::insertSubstitution(alias, families.first());
  if (!gFontList) gFontList = std::make_unique<QList<TKxFontEntry>>();
  gFontList->append(TKxFontEntry{name, id, data.size() + 1});
}

void KxResources_FontUnload(const QString& name) {
  if (!gFontList) return;
  for (qsizetype i = 0; i < gFontList->size(); ++i) {
    if (gFontList->at(i).Name.compare(name, Qt::CaseInsensitive) != 0) continue;
    QFontDatabase::removeApplicationFont(gFontList->at(i).Id);
    gFontList->removeAt(i);
    if (KxResources_FontLoadedCount(name) == 0)
      for (const QString& alias : aliases(name)) QFont::removeSubstitutions(alias);
    if (gFontList->isEmpty()) gFontList.reset();
    return;
  }
}

int KxResources_FontLoadedCount(const QString& name) {
  if (!gFontList) return 0;
  int n = 0;
  for (const auto& e : *gFontList)
    if (e.Name.compare(name, Qt::CaseInsensitive) == 0) ++n;
  return n;
}

bool KxResources_RegisterFonts() {
  static const bool ok = [] {
    bool all = true;
    for (const QString& name : {QStringLiteral("LCD_BaseB"), QStringLiteral("DS_Digital")}) {
      if (KxResources_FontLoadedCount(name) > 0) continue;
      try {
        KxResources_FontLoad(name);
      } catch (const std::exception&) {
        all = false;
      }
    }
    // The unit texts are placed with blanks measured in Arial; Liberation Sans has its metrics.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    return all;
  }();
  return ok;
}
