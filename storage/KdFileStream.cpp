#include "KdFileStream.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

EKdFileError::EKdFileError(const QString& AMessage)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage) {}

namespace {

// An atomic file whose writes go straight to the system, each one seeing its own failure with the
// system's reason: the device's buffer would fail only at the commit, which then still puts the
// file in place, and a write cut short by a full disk loses its reason on the way.
class TKdSaveFile : public QSaveFile {
 public:
  using QSaveFile::QSaveFile;
  bool OpenForWriting() {
    // Never write in place: the earlier file stays until Finish.
    setDirectWriteFallback(false);
    return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  // Puts the file in place unless a write failed; the failure's reason, or an empty text.
  QString Finish() {
    if (!FWriteError.isEmpty()) {
      cancelWriting();
      commit();  // removes the temporary file
      return FWriteError;
    }
    if (!commit()) return errorString();
    return QString();
  }

 protected:
  qint64 writeData(const char* AData, qint64 ALen) override {
    if (!FWriteError.isEmpty()) return -1;
    qint64 done = 0;
    while (done < ALen) {
      const ssize_t n = ::write(handle(), AData + done, size_t(ALen - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        FWriteError = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
        setErrorString(FWriteError);
        return -1;
      }
      done += n;
    }
    return done;
  }

 private:
  QString FWriteError;
};

}  // namespace

QString KdFile_NotRegularReason(const QString& AFileName) {
  struct stat st;
  if (::stat(QFile::encodeName(AFileName).constData(), &st) != 0) return QString();
  if (S_ISREG(st.st_mode)) return QString();
  return S_ISDIR(st.st_mode) ? QStringLiteral("Is a directory")
                             : QStringLiteral("Not a regular file");
}

TKdFileStream::TKdFileStream(const QString& AFileName, TMode AMode)
    : FFileName(AFileName), FMode(AMode) {
  if (AMode == fmCreate) {
    // A FIFO or a device (or a link to one) would be replaced by an ordinary file.
    if (const QString notRegular = KdFile_NotRegularReason(AFileName); !notRegular.isEmpty())
      throw EKdFileError(
          QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, notRegular));
    auto file = std::make_unique<TKdSaveFile>(AFileName);
    if (AFileName.isEmpty() || !file->OpenForWriting())
      throw EKdFileError(
          QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file->errorString()));
    FFile = std::move(file);
  } else {
    // A FIFO would block the open, a device would be read without end.
    const QString notRegular = AFileName.isEmpty() ? QString() : KdFile_NotRegularReason(AFileName);
    auto file = std::make_unique<QFile>(AFileName);
    if (AFileName.isEmpty() || !notRegular.isEmpty() || !file->open(QIODevice::ReadOnly)) {
      const QString reason = notRegular.isEmpty() ? file->errorString() : notRegular;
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
  if (auto* save = dynamic_cast<TKdSaveFile*>(FFile.get())) {
    const QString reason = save->Finish();
    FFile.reset();
    if (!reason.isEmpty())
      throw EKdFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, reason));
  } else {
    FFile->close();
    FFile.reset();
  }
}

QString KdFile_Copy(const QString& ASource, const QString& ADest) {
  QFile in(ASource);
  if (!in.open(QIODevice::ReadOnly)) return in.errorString();
  TKdSaveFile out(ADest);
  if (!out.OpenForWriting()) return out.errorString();
  char buf[65536];
  for (;;) {
    const qint64 n = in.read(buf, sizeof buf);
    if (n < 0) {
      out.cancelWriting();
      return in.errorString();
    }
    if (n == 0) break;
    if (out.write(buf, n) != n) {
      const QString reason = out.errorString();
      out.cancelWriting();
      return reason;
    }
  }
  return out.Finish();
}

QString KdFile_Move(const QString& ASource, const QString& ADest) {
  const QByteArray src = QFile::encodeName(ASource);
  const QByteArray dst = QFile::encodeName(ADest);
  if (std::rename(src.constData(), dst.constData()) == 0) return QString();
  const int err = errno;
  if (err != EXDEV) return QString::fromLocal8Bit(std::strerror(err));
  // Another file system: copy, then remove the source.
  const QString copyError = KdFile_Copy(ASource, ADest);
  if (!copyError.isEmpty()) return copyError;
  if (std::remove(src.constData()) != 0) return QString::fromLocal8Bit(std::strerror(errno));
  return QString();
}
