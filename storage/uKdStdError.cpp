/*
 * Builds the framework's error messages and exceptions and lets EKdException objects be stored.
 * FormatMessage fills a template's %s markers and puts the component and code in front, Create
 * wraps the result in an exception, and KdStd_RaiseError throws one for a "Std" code using
 * KdStd_ErrorText's template. LoadError and SaveError carry the code and the finished message
 * through a TKdStorage as two properties, and KdStdError_RegisterClasses hands them to a storage
 * manager.
 */
#include "uKdStdError.h"

#include "uKdStdStorage.h"

EKdConvertError::EKdConvertError(const QString& AMessage)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage) {}

EKdException::EKdException(int AKdCode, const QString& AMessage)
    : std::runtime_error(AMessage.toStdString()), FKdCode(AKdCode), FMessage(AMessage) {}

// Example: component "Std", code 715, text "Class [%s] is not registered" and args {"TFoo"} give
// "[KxData][Std]-715. Class [TFoo] is not registered". Arguments beyond the markers are ignored.
QString EKdException::FormatMessage(const QString& AComponent, int ACode, const QString& AText,
                                    const QStringList& AArgs) {
  // Fill "%s" in order; with too few arguments the text stays as it is.
  QString filled;
  qsizetype used = 0;
  bool ok = true;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    // A '%' that is not followed by 's' is copied as an ordinary character, including one that is
    // the last character.
    if (AText[i] == QLatin1Char('%') && i + 1 < AText.size() && AText[i + 1] == QLatin1Char('s')) {
      if (used >= AArgs.size()) {
        ok = false;
        break;
      }
      filled += AArgs[used++];
      ++i;
    } else {
      filled += AText[i];
    }
  }
  // After a shortfall the whole original text is used, never a half-filled one.
  return QStringLiteral("[KxData][%1]-%2. ").arg(AComponent).arg(ACode) + (ok ? filled : AText);
}

EKdException EKdException::Create(const QString& AComponent, int ACode, const QString& AText,
                                  const QStringList& AArgs) {
  return EKdException(ACode, FormatMessage(AComponent, ACode, AText, AArgs));
}

QString KdStd_ErrorText(int ACode) {
  switch (ACode) {
    case er_KD_StdInvalidBinStorage:
      return QStringLiteral("Invalid binary storage");
    case er_KD_StdCannotReadProp:
      return QStringLiteral("Cannot read [%s] property");
    case er_KD_StdCannotReadObj:
      return QStringLiteral("Cannot read [%s] object");
    case er_KD_StdCannotReadRAW:
      return QStringLiteral("Cannot read RAW data of [%s] object");
    case er_KD_StdDictOverflow:
      return QStringLiteral("Dictionary overflow");
    case er_KD_StdClassNotRegistered:
      return QStringLiteral("Class [%s] is not registered");
    case er_KD_StdUnknownStorageFormat:
      return QStringLiteral("Unknown storage format [%s]");
    case er_KD_StdCannotMoveFile:
      return QStringLiteral("Cannot move file [%s] to [%s].\r\n%s");
    default:
      return QString();
  }
}

// A code with no text gives an empty template, so the message is only the prefix.
void KdStd_RaiseError(int ACode, const QStringList& AArgs) {
  throw EKdException::Create(QStringLiteral("Std"), ACode, KdStd_ErrorText(ACode), AArgs);
}

namespace {

// The stored message is already formatted, so it goes straight to the (code, message) constructor
// and is not formatted again.
template <class E>
std::unique_ptr<TKdObject> LoadError(TKdStorage& AStorage) {
  const qint32 code = AStorage.ReadInteger(QStringLiteral("KdCode"), 0);
  const QString message = AStorage.ReadString(QStringLiteral("Message"), QString());
  return std::make_unique<E>(code, message);
}

// An object that is not an EKdException writes nothing.
void SaveError(TKdObject& AObject, TKdStorage& AStorage) {
  auto* e = dynamic_cast<EKdException*>(&AObject);
  if (!e) return;
  AStorage.WriteInteger(QStringLiteral("KdCode"), e->KdCode(), 0);
  AStorage.WriteString(QStringLiteral("Message"), e->Message(), QString());
}

}  // namespace

void KdStdError_RegisterClasses(TKdStorageManager& AManager) {
  AManager.RegisterClass(QStringLiteral("EKdException"), QStringLiteral("Exception"),
                         &LoadError<EKdException>, &SaveError);
  AManager.RegisterClass(QStringLiteral("EKdDBEngineException"),
                         QStringLiteral("DBEngineException"), &LoadError<EKdDBEngineException>,
                         &SaveError);
}
