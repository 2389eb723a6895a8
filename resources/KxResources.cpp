#include "KxResources.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QtGlobal>

void KxResources_Init() {
  static const bool done = [] {
    // Naming each resource block here keeps the linker from dropping it from the static library.
    Q_INIT_RESOURCE(kx_fonts);
    return true;
  }();
  Q_UNUSED(done);
}

namespace {
// The family of a font in the resources, empty when it does not load.
QString loadFamily(const QString& resource) {
  const int id = QFontDatabase::addApplicationFont(resource);
  const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  return families.isEmpty() ? QString() : families.first();
}
}  // namespace

bool KxResources_RegisterFonts() {
  static const bool ok = [] {
    KxResources_Init();
    const QString lcd = loadFamily(QStringLiteral(":/fonts/LCD_BaseB.ttf"));
    const QString digital = loadFamily(QStringLiteral(":/fonts/DS_Digital.ttf"));
    if (!lcd.isEmpty()) {
      QFont::insertSubstitution(QStringLiteral("LCD"), lcd);
      QFont::insertSubstitution(QStringLiteral("LCD_BaseB"), lcd);
    }
    if (!digital.isEmpty()) QFont::insertSubstitution(QStringLiteral("DS_Digital"), digital);
    // The unit texts are placed with blanks measured in Arial; Liberation Sans has its metrics.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    return !lcd.isEmpty() && !digital.isEmpty();
  }();
  return ok;
}
