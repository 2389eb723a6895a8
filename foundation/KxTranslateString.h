#pragma once
// The template translator: expands keywords between two delimiters ("%FILENAME%") in file-name
// templates, and the two module texts that name the application's folder levels.
#include <QObject>
#include <QString>
#include <optional>

#include "KxEvent.h"

constexpr const char* KxTranslateString_SubPathDefault = "Orvex";
constexpr const char* KxTranslateString_AppPathDefault = "Default";

// The folder group ("SUBPATH") and the sub-path below it ("APPPATH"), shared by every translator.
// An expansion that finds one of them empty stores its default first.
extern QString KxTranslateString_SubPath;
extern QString KxTranslateString_AppPath;

// The module's finalization: empties both texts.
void KxTranslateString_Finalization();

// Raised after every keyword, known or not, with the keyword (upper-cased and trimmed), whether
// it was recognised, and its expansion (for an unknown keyword its text as written). A handler may
// change both: the result is inserted in place of the keyword, and a handled keyword also consumes
// its right delimiter.
using TKxProcessCommandEvent = TKxEvent<QObject* /*Sender*/, const QString& /*Command*/,
                                        bool& /*Handled*/, QString& /*Result*/>;

class TKxTranslateString : public QObject {
  Q_OBJECT
 public:
  explicit TKxTranslateString(QObject* AOwner = nullptr);

  QString LeftDelimiter = QStringLiteral("%");
  QString RightDelimiter = QStringLiteral("%");
  QString DateFormat = QStringLiteral("dd_mm_yyyy");
  QString TimeFormat = QStringLiteral("hh_nn_ss");
  QString DateTimeFormat = QStringLiteral("dd_mm_yyyy hh_nn_ss");
  TKxProcessCommandEvent OnProcessCommand;

  // The text with every keyword expanded. An unknown keyword keeps its text and loses only its
  // left delimiter (%FOO%bar gives FOO%bar); a left delimiter without a right one stays in the
  // result with the rest of the text. With an empty delimiter the text is returned unchanged.
  QString TranslateString(const QString& text);

 private:
  // The expansion of an upper-cased keyword; known tells whether it is one.
  QString expand(const QString& keyword, bool& known);
  QObject* formOfOwner() const;
  QString versionText(std::optional<QString>& cache, int which);

  std::optional<QString> FProductName;
  std::optional<QString> FCompanyName;
  std::optional<QString> FFileVersion;
  std::optional<QString> FProductVersion;
};
