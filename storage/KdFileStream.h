#pragma once
// The storages' file stream. A file opened for writing is written to a temporary file in the same
// folder and only replaces the named file when Commit succeeds, so a save that fails part way
// leaves the previous file as it was.
#include <QIODevice>
#include <QString>
#include <memory>
#include <stdexcept>

class QFileDevice;

// A file that cannot be created, opened, written or moved.
class EKdFileError : public std::runtime_error {
 public:
  explicit EKdFileError(const QString& AMessage);
  const QString& Message() const { return FMessage; }

 private:
  QString FMessage;
};

class TKdFileStream {
 public:
  enum TMode { fmCreate, fmOpenRead };
  // Creates (fmCreate) or opens for reading (fmOpenRead); fails with EKdFileError
  // "Cannot create file \"<name>\". <reason>" or "Cannot open file \"<name>\". <reason>".
  TKdFileStream(const QString& AFileName, TMode AMode);
  // Without a successful Commit a written file is discarded and the named file stays untouched.
  ~TKdFileStream();
  TKdFileStream(const TKdFileStream&) = delete;
  TKdFileStream& operator=(const TKdFileStream&) = delete;

  QIODevice* Device() const;
  const QString& FileName() const { return FFileName; }
  TMode Mode() const { return FMode; }
  // Write mode: flushes the data and puts it in place of the named file; fails with EKdFileError
  // "Cannot write file \"<name>\". <reason>" (disk full, ...), leaving the named file untouched.
  // Read mode: closes the file.
  void Commit();

 private:
  QString FFileName;
  TMode FMode;
  std::unique_ptr<QFileDevice> FFile;
};

// Why AFileName cannot be a storage's file ("Is a directory", "Not a regular file" for a FIFO,
// a device or a link to one), or an empty text when it is a regular file or does not exist.
QString KdFile_NotRegularReason(const QString& AFileName);

// Copies ASource over ADest, which is replaced only when the whole copy is written. Returns the
// system's message on failure, an empty text on success.
QString KdFile_Copy(const QString& ASource, const QString& ADest);

// Moves ASource to ADest, replacing an existing ADest, copying across file systems when needed.
// Returns the system's message on failure, an empty text on success.
QString KdFile_Move(const QString& ASource, const QString& ADest);
