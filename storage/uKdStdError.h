#pragma once
// The storage's error, EKdException: "[KxData][<component>]-<code>. <text>". The storage
// framework and formats use the component "Std" and the codes below; the data model uses "Ds"
// with codes of its own.
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "uKdStdTypes.h"

constexpr int er_KD_StdInvalidBinStorage = 710;     // "Invalid binary storage"
constexpr int er_KD_StdCannotReadProp = 711;        // "Cannot read [%s] property"
constexpr int er_KD_StdCannotReadObj = 712;         // "Cannot read [%s] object"
constexpr int er_KD_StdCannotReadRAW = 713;         // "Cannot read RAW data of [%s] object"
constexpr int er_KD_StdDictOverflow = 714;          // "Dictionary overflow"
constexpr int er_KD_StdClassNotRegistered = 715;    // "Class [%s] is not registered"
constexpr int er_KD_StdUnknownStorageFormat = 716;  // "Unknown storage format [%s]"
constexpr int er_KD_StdCannotMoveFile = 717;        // "Cannot move file [%s] to [%s].\r\n%s"

class EKdException : public std::runtime_error, public TKdObject {
 public:
  // AMessage is the whole message as it is shown.
  EKdException(int AKdCode, const QString& AMessage);
  // "[KxData][" + AComponent + "]-" + ACode + ". " + AText with its "%s" filled from AArgs in
  // order; when AArgs has too few entries the text stays unfilled.
  static EKdException Create(const QString& AComponent, int ACode, const QString& AText,
                             const QStringList& AArgs = {});
  static QString FormatMessage(const QString& AComponent, int ACode, const QString& AText,
                               const QStringList& AArgs);

  int KdCode() const { return FKdCode; }
  const QString& Message() const { return FMessage; }
  QString ClassName() const override { return QStringLiteral("EKdException"); }

 private:
  int FKdCode;
  QString FMessage;
};

// The database engine's errors; stored under "DBEngineException".
class EKdDBEngineException : public EKdException {
 public:
  using EKdException::EKdException;
  QString ClassName() const override { return QStringLiteral("EKdDBEngineException"); }
};

// A text that does not convert to the number or date asked for: the run-time library's conversion
// error, e.g. "'x' is not a valid integer value".
class EKdConvertError : public std::runtime_error {
 public:
  explicit EKdConvertError(const QString& AMessage);
  const QString& Message() const { return FMessage; }

 private:
  QString FMessage;
};

// The text of a "Std" code (710 to 717); empty for any other code.
QString KdStd_ErrorText(int ACode);
// Raises the "Std" error ACode with its text filled from AArgs.
[[noreturn]] void KdStd_RaiseError(int ACode, const QStringList& AArgs = {});

class TKdStorageManager;
// Registers EKdException under "Exception" and EKdDBEngineException under "DBEngineException",
// each with a loader and a saver of the properties "KdCode" and "Message" (no frame of their own).
// Runs as part of GlobalStorageManager's first use.
void KdStdError_RegisterClasses(TKdStorageManager& AManager);
