// Storages on files and borrowed streams: resolving, creating, atomic replacement, backups and
// failed writes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

#include "KdStorageTestSupport.h"
#include "KxTestSupport.h"

namespace {

// Exercises file and stream storages from the global storage manager end to end. Each test gets a
// fresh temporary folder, saves and loads a single test item through SaveItem and LoadItem, and
// lists the folder afterward to catch stray files. A save to a named file reaches the target only
// at Close, so the tests check that aborted, failed or size-limited saves leave the earlier bytes
// as they were. Backup options, special files, links, and borrowed or owned streams get their own
// tests, and TFileSizeLimit lowers the file-size limit for a scope so that writes fail with an
// error instead of a signal.
class StorageFiles : public ::testing::Test {
 protected:
  // Runs before every test; a folder that could not be created stops the test, since every path is
  // built from it.
  void SetUp() override {
    KdTest_UseClasses();
    ASSERT_TRUE(FDir.isValid());
  }
  // Joins a name onto the temporary folder; a name like "no/dir.dat" yields a path whose folder
  // does not exist.
  QString Path(const QString& AName) const { return FDir.filePath(AName); }
  // Lists regular and hidden files sorted by name, so a leftover temporary or backup file shows up
  // as an extra entry; folders such as "old" are not listed.
  QStringList Files() const {
    return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  // Saves an item with the given value; the storage closes only when ACommit is set.
  void SaveItem(const QString& AFileName, qint32 AValue, const TKdResourceOptions* AOptions,
                bool ACommit = true) {
    // With sfAuto the format follows the name; an empty name takes the persistent file name from
    // the options.
    auto storage = GlobalStorageManager()->GetStorage(AFileName, sfAuto, AOptions);
    storage->Open(AFileName, nullptr, smWrite);
    TTestItem item;
    item.FValue = AValue;
    item.SaveToStorage(*storage);
    // Without ACommit the storage is destroyed on return without Close, which the tests show
    // abandons the save.
    if (ACommit) storage->Close();
  }
  // Loads with no options, so backup settings never affect reading.
  qint32 LoadItem(const QString& AFileName) {
    auto storage = GlobalStorageManager()->GetStorage(AFileName, sfAuto, nullptr);
    storage->Open(AFileName, nullptr, smRead);
    TTestItem item;
    item.LoadFromStorage(*storage);
    return item.FValue;
  }

  // Removed with its contents when the fixture is destroyed, so tests need no cleanup.
  QTemporaryDir FDir;
};

}  // namespace

TEST_F(StorageFiles, SaveAndLoadANamedFile) {
  TKdResourceOptions options;
  SaveItem(Path("data.dat"), 42, &options);
  EXPECT_EQ(Files(), QStringList{"data.dat"});
  EXPECT_EQ(LoadItem(Path("data.dat")), 42);
  // No extension: the default format's extension is added.
  SaveItem(Path("run"), 7, &options);
  // "run" has no extension, so ".KDB" is appended to form the file name.
  EXPECT_TRUE(QFile::exists(Path("run.KDB")));
  // No name: the persistent file name.
  options.SetPersistentFileName(Path("persistent.dat"));
  // The empty name resolves to the persistent file name set just above.
  SaveItem(QString(), 9, &options);
  EXPECT_EQ(LoadItem(Path("persistent.dat")), 9);
}

TEST_F(StorageFiles, TheFileAppearsOnlyWhenClosed) {
  TKdResourceOptions options;
  SaveItem(Path("data.dat"), 1, &options);
  auto storage = GlobalStorageManager()->GetStorage(Path("data.dat"), sfAuto, &options);
  storage->Open(Path("data.dat"), nullptr, smWrite);
  // The work name is the target itself even while the new content is still pending.
  EXPECT_EQ(storage->WorkFileName(), Path("data.dat"));
  TTestItem item;
  item.FValue = 2;
  item.SaveToStorage(*storage);
  // A load in the middle of the write still sees the value 1.
  EXPECT_EQ(LoadItem(Path("data.dat")), 1);  // still the earlier file
  storage->Close();
  EXPECT_EQ(LoadItem(Path("data.dat")), 2);
  EXPECT_EQ(Files(), QStringList{"data.dat"});
  storage->Close();  // closing again does nothing
}

TEST_F(StorageFiles, AFailedSaveKeepsTheEarlierFile) {
  TKdResourceOptions options;
  SaveItem(Path("data.dat"), 1, &options);
  const QByteArray before = KxTest_ReadFile(Path("data.dat"));
  {
    auto storage = GlobalStorageManager()->GetStorage(Path("data.dat"), sfAuto, &options);
    storage->Open(Path("data.dat"), nullptr, smWrite);
    TTestItem item;
    item.FFailSave = true;
    // FFailSave makes SaveToStorage throw a runtime_error partway through the save.
    EXPECT_THROW(item.SaveToStorage(*storage), std::runtime_error);
  }  // destroyed without Close: the save is abandoned
  EXPECT_EQ(KxTest_ReadFile(Path("data.dat")), before);
  // An uncommitted save of 5 also leaves the bytes unchanged and creates no extra file.
  SaveItem(Path("data.dat"), 5, &options, false);
  EXPECT_EQ(KxTest_ReadFile(Path("data.dat")), before);
  EXPECT_EQ(Files(), QStringList{"data.dat"});
}

TEST_F(StorageFiles, BackupKeepsTheEarlierFile) {
  TKdResourceOptions options;
  SaveItem(Path("data.dat"), 1, &options);
  options.SetBackup(true);
  SaveItem(Path("data.dat"), 2, &options);
  // The backup takes the target's base name with the default ".BAK" extension: data.dat yields
  // data.BAK.
  EXPECT_EQ(Files(), (QStringList{"data.BAK", "data.dat"}));
  EXPECT_EQ(LoadItem(Path("data.dat")), 2);
  EXPECT_EQ(LoadItem(Path("data.BAK")), 1);

  // Into a backup folder.
  ASSERT_TRUE(QDir(FDir.path()).mkdir("old"));
  // The backup now lands in "old", so data.BAK in the main folder keeps the value 1.
  options.SetBackupFolder(Path("old"));
  SaveItem(Path("data.dat"), 3, &options);
  EXPECT_EQ(LoadItem(Path("old/data.BAK")), 2);
  EXPECT_EQ(LoadItem(Path("data.dat")), 3);

  // Names differing only in case are different files here.
  options.SetBackupFolder("");
  // On a case-sensitive file system "data.DAT" is a separate file from "data.dat".
  options.SetBackupExt(".DAT");
  SaveItem(Path("data.dat"), 4, &options);
  EXPECT_EQ(LoadItem(Path("data.DAT")), 3);
  EXPECT_EQ(LoadItem(Path("data.dat")), 4);

  // A backup name equal to the target: no backup move.
  options.SetBackupExt(".dat");
  SaveItem(Path("data.dat"), 5, &options);
  EXPECT_EQ(LoadItem(Path("data.dat")), 5);

  // A backup name equal to the temporary file: no backup move either.
  options.SetBackupExt("");
  SaveItem(Path("data.dat"), 6, &options);
  EXPECT_EQ(LoadItem(Path("data.dat")), 6);
  // data.BAK comes from the first backup and data.DAT from the case test; the ".dat" and
  // empty-extension saves added none.
  EXPECT_EQ(Files(), (QStringList{"data.BAK", "data.DAT", "data.dat"}));

  // A first save with backup: nothing to back up.
  options.SetBackupExt(".BAK");
  SaveItem(Path("fresh.dat"), 8, &options);
  EXPECT_EQ(LoadItem(Path("fresh.dat")), 8);
  // Backup is on, but with no earlier fresh.dat nothing is moved and no backup appears.
  EXPECT_FALSE(QFile::exists(Path("fresh.BAK")));
}

TEST_F(StorageFiles, AFailedBackupMoveFailsWith717) {
  TKdResourceOptions options;
  SaveItem(Path("data.dat"), 1, &options);
  options.SetBackup(true);
  options.SetBackupFolder(Path("missing"));
  // The backup folder does not exist, so moving the target aside fails; the message carries both
  // paths and, after a CRLF, the system reason.
  const QString message = KdTest_ErrorOf([&] { SaveItem(Path("data.dat"), 2, &options); });
  EXPECT_EQ(message,
            QStringLiteral(
                "[KxData][Std]-717. Cannot move file [%1] to [%2].\r\nNo such file or directory")
                .arg(Path("data.dat"), Path("missing/data.BAK")));
  // The target keeps the value 1 because the move failed before replacing it.
  EXPECT_EQ(LoadItem(Path("data.dat")), 1);
  // The new value 2 remains readable in data.~~~, the file the save was written to.
  EXPECT_EQ(LoadItem(Path("data.~~~")), 2);  // the new content is not lost
}

TEST_F(StorageFiles, FilesThatCannotBeOpenedOrCreated) {
  // No options and a missing file: reading must fail at Open, before any data is read.
  auto reader = GlobalStorageManager()->GetStorage(Path("none.dat"), sfAuto, nullptr);
  try {
    reader->Open(Path("none.dat"), nullptr, smRead);
    FAIL() << "opened a missing file";
  } catch (const EKdFileError& e) {
    EXPECT_EQ(
        e.Message(),
        QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(Path("none.dat")));
  }
  // A failed Open leaves the storage closed.
  EXPECT_FALSE(reader->IsOpen());
  auto writer = GlobalStorageManager()->GetStorage(Path("no/dir.dat"), sfAuto, nullptr);
  try {
    writer->Open(Path("no/dir.dat"), nullptr, smWrite);
    FAIL() << "created a file in a missing folder";
  } catch (const EKdFileError& e) {
    // Only the prefix is checked, because the system reason that follows is not pinned here.
    EXPECT_TRUE(e.Message().startsWith(
        QStringLiteral("Cannot create file \"%1\". ").arg(Path("no/dir.dat"))))
        << e.Message().toStdString();
  }
  EXPECT_FALSE(writer->IsOpen());
  // A file of another kind.
  ASSERT_TRUE(KxTest_WriteFile(Path("other.dat"), "PK\3\4 not a storage"));
  EXPECT_EQ(KdTest_ErrorOf([&] { LoadItem(Path("other.dat")); }),
            "[KxData][Std]-710. Invalid binary storage");
}

namespace {

// Limits the size of files the process writes, and makes the write fail instead of killing it.
struct TFileSizeLimit {
  // Saves the current limits, ignores SIGXFSZ so that exceeding the limit makes write fail instead
  // of terminating the process, and lowers only the soft limit, keeping the hard one.
  explicit TFileSizeLimit(rlim_t ABytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FOld;
    limit.rlim_cur = ABytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the saved limit first, then the earlier signal handler.
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }
  // The limits in force before construction, restored by the destructor.
  rlimit FOld;
  // The SIGXFSZ handler replaced by SIG_IGN.
  void (*FOldHandler)(int);
};

}  // namespace

TEST_F(StorageFiles, AFullDiskFailsTheSaveAndKeepsTheEarlierFile) {
  TKdResourceOptions options;
  SaveItem(Path("data.dat"), 1, &options);
  const QByteArray before = KxTest_ReadFile(Path("data.dat"));
  // Each call writes ACount integers into a new save of data.dat and commits it with Close.
  auto saveLarge = [&](int ACount) {
    auto storage = GlobalStorageManager()->GetStorage(Path("data.dat"), sfAuto, &options);
    storage->Open(Path("data.dat"), nullptr, smWrite);
    for (int i = 0; i < ACount; ++i) storage->WriteInteger("I", i, -1);
    storage->Close();
  };
  {
    // With a 4096-byte limit, both saves below must fail.
    TFileSizeLimit limit(4096);
    // Fails while the body is written.
    try {
      // 100000 integers go well past the limit before Close is reached.
      saveLarge(100000);
      ADD_FAILURE() << "a save past the limit succeeded";
    } catch (const EKdFileError& e) {
      EXPECT_TRUE(e.Message().startsWith(
          QStringLiteral("Cannot write file \"%1\". ").arg(Path("data.dat"))))
          << e.Message().toStdString();
    }
    // Fits in the buffer: fails when Close writes it.
    try {
      saveLarge(1000);
      ADD_FAILURE() << "a save past the limit succeeded";
    } catch (const EKdFileError& e) {
      EXPECT_TRUE(e.Message().startsWith(
          QStringLiteral("Cannot write file \"%1\". ").arg(Path("data.dat"))))
          << e.Message().toStdString();
    }
  }
  // Neither failed save changed the earlier file or left a temporary file behind.
  EXPECT_EQ(KxTest_ReadFile(Path("data.dat")), before);
  EXPECT_EQ(Files(), QStringList{"data.dat"});
}

// One table over both formats: outputs below and above the file device's 16 KiB write buffer,
// each past a file-size limit. The save fails with the system's reason and the file's name, and
// the earlier file stays byte for byte.
TEST_F(StorageFiles, ASaveOverTheSizeLimitFailsInEitherFormat) {
  // Items sets the size of the output, Limit is the file-size cap in bytes, and AboveBuffer says
  // whether the unlimited output exceeds 16384 bytes.
  struct TCase {
    const char* Ext;
    int Items;
    rlim_t Limit;
    bool AboveBuffer;
  };
  const TCase cases[] = {
      {".dat", 150, 2048, false},
      {".dat", 4000, 65536, true},
      {".xml", 150, 2048, false},
      {".xml", 4000, 65536, true},
  };
  auto save = [&](const QString& AFileName, int AItems) {
    TTestGroup group;
    group.FCaption = QStringLiteral("readings");
    for (int i = 0; i < AItems; ++i) {
      auto item = std::make_unique<TTestItem>();
      item->FName = QStringLiteral("item%1").arg(i);
      item->FValue = i;
      group.FItems.push_back(std::move(item));
    }
    auto storage = GlobalStorageManager()->GetStorage(AFileName, sfAuto, nullptr);
    storage->Open(AFileName, nullptr, smWrite);
    group.SaveToStorage(*storage);
    storage->Close();
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Ext) + " " + std::to_string(c.Items));
    const QString name = Path(QStringLiteral("data") + c.Ext);
    // A three-item save gives the earlier file that each failed save must leave untouched.
    save(name, 3);
    const QByteArray before = KxTest_ReadFile(name);
    // The size of the whole output, without a limit.
    const QString sized = Path(QStringLiteral("sized") + c.Ext);
    // The size is measured on a separate file, then removed so the folder listing stays exact.
    save(sized, c.Items);
    const qint64 size = QFileInfo(sized).size();
    ASSERT_TRUE(QFile::remove(sized));
    // Without these checks a case could fit under the limit, or sit on the wrong side of the
    // buffer, and prove nothing.
    EXPECT_EQ(size > 16384, c.AboveBuffer) << size;
    ASSERT_GT(size, qint64(c.Limit));
    QString message;
    {
      // The limit covers only the failing save, so the reads and removals after it run unlimited.
      TFileSizeLimit limit(c.Limit);
      try {
        save(name, c.Items);
        ADD_FAILURE() << "a save past the limit succeeded";
      } catch (const EKdFileError& e) {
        message = e.Message();
      }
    }
    // The system's reason for the failed write appears verbatim after the file name.
    EXPECT_EQ(message, QStringLiteral("Cannot write file \"%1\". File too large").arg(name));
    EXPECT_EQ(KxTest_ReadFile(name), before);
    EXPECT_EQ(Files(), QStringList{QStringLiteral("data") + c.Ext});
    // Removing the file leaves the folder empty for the next case, which may reuse the same name.
    ASSERT_TRUE(QFile::remove(name));
  }
}

// The copy that a move across file systems falls back to sees a failed final write too.
TEST_F(StorageFiles, ACopyOverTheSizeLimitFailsAndKeepsTheTarget) {
  // 7000 bytes is copied under a 2048-byte limit and 100000 bytes under a 65536-byte one.
  for (const int size : {7000, 100000}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(KxTest_WriteFile(Path("source.dat"), QByteArray(size, 'n')));
    ASSERT_TRUE(KxTest_WriteFile(Path("target.dat"), "earlier"));
    QString error;
    {
      TFileSizeLimit limit(size == 7000 ? 2048 : 65536);
      // Returns the error text of the copy, or an empty string on success.
      error = KdFile_Copy(Path("source.dat"), Path("target.dat"));
    }
    EXPECT_EQ(error, "File too large");
    // The failed copy left the target's earlier content and no partial or temporary file.
    EXPECT_EQ(KxTest_ReadFile(Path("target.dat")), "earlier");
    EXPECT_EQ(Files(), (QStringList{"source.dat", "target.dat"}));
    // Once the limit is lifted, the same copy succeeds and the target holds all the source bytes.
    EXPECT_EQ(KdFile_Copy(Path("source.dat"), Path("target.dat")), QString());
    EXPECT_TRUE(KxTest_ReadFile(Path("target.dat")) == QByteArray(size, 'n'));
  }
}

// Only regular files are written and read: a FIFO or a device, also behind a link, is refused
// and stays what it was; a link to a regular file is followed.
TEST_F(StorageFiles, FilesThatAreNotRegularAreRefused) {
  // FIFOs are made directly; links point at devices, and "topipe.xml" is a link to a FIFO under an
  // XML name.
  ASSERT_EQ(mkfifo(QFile::encodeName(Path("pipe.dat")).constData(), 0600), 0);
  ASSERT_EQ(mkfifo(QFile::encodeName(Path("pipe.xml")).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link("/dev/null", Path("null.dat")));
  ASSERT_TRUE(QFile::link("/dev/zero", Path("zero.dat")));
  ASSERT_TRUE(QFile::link("/dev/zero", Path("zero.xml")));
  ASSERT_TRUE(QFile::link(Path("pipe.dat"), Path("topipe.xml")));
  for (const QString name :
       {"pipe.dat", "pipe.xml", "null.dat", "zero.dat", "zero.xml", "topipe.xml"}) {
    SCOPED_TRACE(name.toStdString());
    TKdResourceOptions options;
    auto writer = GlobalStorageManager()->GetStorage(Path(name), sfAuto, &options);
    try {
      writer->Open(Path(name), nullptr, smWrite);
      ADD_FAILURE() << "created a file in place of a special file";
    } catch (const EKdFileError& e) {
      EXPECT_EQ(e.Message(),
                QStringLiteral("Cannot create file \"%1\". Not a regular file").arg(Path(name)));
    }
    EXPECT_FALSE(writer->IsOpen());
    // With backup on, the Open that would move the special file aside is refused too.
    options.SetBackup(true);
    EXPECT_THROW(writer->Open(Path(name), nullptr, smWrite), EKdFileError);
    auto reader = GlobalStorageManager()->GetStorage(Path(name), sfAuto, nullptr);
    try {
      reader->Open(Path(name), nullptr, smRead);
      ADD_FAILURE() << "opened a special file";
    } catch (const EKdFileError& e) {
      EXPECT_EQ(e.Message(),
                QStringLiteral("Cannot open file \"%1\". Not a regular file").arg(Path(name)));
    }
  }
  // pipe.dat is still a FIFO, not replaced by a regular file.
  EXPECT_FALSE(QFileInfo(Path("pipe.dat")).isFile());
  EXPECT_EQ(QFileInfo(Path("zero.dat")).symLinkTarget(), "/dev/zero");
  // System is needed to list FIFOs and links to devices; the list equals exactly the special
  // entries made above, with no temporary or backup file beside them.
  EXPECT_EQ(
      QDir(FDir.path()).entryList(QDir::Files | QDir::System, QDir::Name),
      (QStringList{"null.dat", "pipe.dat", "pipe.xml", "topipe.xml", "zero.dat", "zero.xml"}));

  TKdResourceOptions options;
  SaveItem(Path("real.dat"), 1, &options);
  ASSERT_TRUE(QFile::link(Path("real.dat"), Path("link.dat")));
  // Saving through the link writes to real.dat and keeps link.dat a link.
  SaveItem(Path("link.dat"), 2, &options);
  EXPECT_EQ(QFileInfo(Path("link.dat")).symLinkTarget(), Path("real.dat"));
  EXPECT_EQ(LoadItem(Path("real.dat")), 2);
  EXPECT_EQ(LoadItem(Path("link.dat")), 2);
}

TEST_F(StorageFiles, ABorrowedFullDeviceFailsAtClose) {
  // The test needs a device whose writes always fail for lack of space.
  if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  QFile full("/dev/full");
  ASSERT_TRUE(full.open(QIODevice::WriteOnly));
  // A storage made with no options, used on a stream it does not own.
  TKdBinStorage storage(nullptr);
  // The write failure must surface as EKdFileError by Close at the latest.
  EXPECT_THROW(
      {
        storage.Open("", &full, smWrite);
        storage.WriteInteger("I", 1, 0);
        storage.Close();
      },
      EKdFileError);
  // After the failure the storage is not left open.
  EXPECT_FALSE(storage.IsOpen());
}

TEST_F(StorageFiles, BorrowedStreamsStartWhereTheyAre) {
  QByteArray data("HEAD");
  QBuffer buffer(&data);
  ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
  // Writing starts after "HEAD", at offset 4.
  buffer.seek(4);
  {
    TKdBinStorage storage(nullptr);
    storage.Open("", &buffer, smWrite);
    EXPECT_EQ(storage.WorkFileName(), "");
    storage.WriteObjectBegin("Table");
    storage.WriteWideString("Name", "KdMemTable", "");
    storage.WriteObjectEnd("Table");
    storage.Close();
  }
  // The storage wrote 63 bytes, and the buffer's position ends right after them.
  EXPECT_EQ(buffer.pos(), 4 + 63);
  EXPECT_EQ(data.left(4), "HEAD");  // the data before is kept
  // Pins the first 12 bytes of the output at offset 4 against fixed bytes.
  EXPECT_EQ(data.mid(4, 12), QByteArray::fromHex("4b444253"
                                                 "0700"
                                                 "0000"
                                                 "29000000"));
  // The reader must also start at offset 4, since the storage begins where the stream is.
  buffer.seek(4);
  TKdBinStorage reader(nullptr);
  reader.Open("", &buffer, smRead);
  reader.ReadObjectBegin("Table");
  EXPECT_EQ(reader.ReadWideString("Name", ""), "KdMemTable");
  reader.ReadObjectEnd("Table");
}

TEST_F(StorageFiles, StoreVersionSetsTheWrittenVersionOnly) {
  TKdResourceOptions options;
  options.SetStoreVersion(4);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  TKdBinStorage writer(&options);
  writer.Open("", &buffer, smWrite);
  // A writer reports the version set in the options.
  EXPECT_EQ(writer.StreamVersion(), 4);
  EXPECT_EQ(writer.Mode(), smWrite);
  writer.Close();
  // The bytes written at offset 4 reflect the stored version 4.
  EXPECT_EQ(data.mid(4, 2), QByteArray::fromHex("0400"));

  // An empty save with default settings, which the reader below reports as version 7.
  const QByteArray v7 = KdTest_SaveBin([](TKdStorage&) {});
  QByteArray copy = v7;
  QBuffer in(&copy);
  in.open(QIODevice::ReadOnly);
  TKdBinStorage reader(&options);
  reader.Open("", &in, smRead);
  // When reading, the version comes from the stream, not from the options.
  EXPECT_EQ(reader.StreamVersion(), 7);
  EXPECT_EQ(reader.Mode(), smRead);
}

TEST_F(StorageFiles, AnOwnedStreamIsFreedAtClose) {
  // QPointer turns null when the buffer is deleted, which shows whether the storage freed it.
  QPointer<QBuffer> buffer = new QBuffer;
  buffer->open(QIODevice::WriteOnly);
  TKdBinStorage storage(nullptr);
  storage.Open("", buffer, smWrite);
  // Ownership is set after Open; from here Close deletes the buffer.
  storage.SetOwnStream(true);
  storage.Close();
  EXPECT_TRUE(buffer.isNull());
  // Also when the storage is destroyed without Close.
  QPointer<QBuffer> second = new QBuffer;
  second->open(QIODevice::WriteOnly);
  {
    // Leaving this scope destroys the owning storage without Close, which also deletes the stream.
    TKdBinStorage other(nullptr);
    other.Open("", second, smWrite);
    other.SetOwnStream(true);
  }
  EXPECT_TRUE(second.isNull());
}
