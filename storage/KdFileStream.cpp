#include "KdFileStream.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

EKdFileError::EKdFileError(const QString& AMessage)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage) {}

TKdFileStream::TKdFileStream(const QString& AFileName, TMode AMode)
    : FFileName(AFileName), FMode(AMode) {
  if (AMode == fmCreate) {
    auto file = std::make_unique<QSaveFile>(AFileName);
    // Never write in place: the earlier file stays until Commit.
    file->setDirectWriteFallback(false);
    if (AFileName.isEmpty() || !file->open(QIODevice::WriteOnly))
      throw EKdFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file->errorString()));
    FFile = std::move(file);
  } else {
    auto file = std::make_unique<QFile>(AFileName);
    if (AFileName.isEmpty() || QFileInfo(AFileName).isDir() || !file->open(QIODevice::ReadOnly)) {
      const QString reason = QFileInfo(AFileName).isDir() ? QStringLiteral("Is a directory")
                                                          : file->errorString();
      throw EKdFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, reason));
    }
    FFile = std::move(file);
  }
}

TKdFileStream::~TKdFileStream() {
  if (auto* save = dynamic_cast<QSaveFile*>(FFile.get())) save->cancelWriting();
}

QIODevice* TKdFileStream::Device() const { return FFile.get(); }

void TKdFileStream::Commit() {
  if (!FFile) return;
  if (auto* save = dynamic_cast<QSaveFile*>(FFile.get())) {
    const bool ok = save->commit();
    const QString reason = save->errorString();
    FFile.reset();
    if (!ok) throw EKdFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, reason));
  } else {
    FFile->close();
    FFile.reset();
  }
}

namespace {

QString CopyFile(const QString& ASource, const QString& ADest) {
  QFile in(ASource);
  if (!in.open(QIODevice::ReadOnly)) return in.errorString();
  QSaveFile out(ADest);
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly)) return out.errorString();
  char buf[65536];
  for (;;) {
    const qint64 n = in.read(buf, sizeof buf);
    if (n < 0) {
      out.cancelWriting();
      return in.errorString();
    }
    if (n == 0) break;
    if (out.write(buf, n) != n) {
      out.cancelWriting();
      return out.errorString();
    }
  }
  if (!out.commit()) return out.errorString();
  return QString();
}

}  // namespace

QString KdFile_Move(const QString& ASource, const QString& ADest) {
  const QByteArray src = QFile::encodeName(ASource);
  const QByteArray dst = QFile::encodeName(ADest);
  if (std::rename(src.constData(), dst.constData()) == 0) return QString();
  const int err = errno;
  if (err != EXDEV) return QString::fromLocal8Bit(std::strerror(err));
  // Another file system: copy, then remove the source.
  const QString copyError = CopyFile(ASource, ADest);
  if (!copyError.isEmpty()) return copyError;
  if (std::remove(src.constData()) != 0) return QString::fromLocal8Bit(std::strerror(errno));
  return QString();
}
