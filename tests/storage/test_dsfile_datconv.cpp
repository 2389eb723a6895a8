// The datconv tool: converts between the formats by extension, reports damaged files on
// standard error with exit status 1, and refuses a wrong command with status 2.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "KdDataSetTestFixture.h"
#include "KxTestSupport.h"

namespace {

// Status is the exit code, or -1 when the process didn't end normally; Error is trimmed standard
// error.
struct TRun {
  int Status;
  QString Error;
};

// A timeout after 60 seconds only marks the test as failed; the run's result is still returned. A
// crash gives -1, which never equals 0, 1 or 2.
TRun Datconv(const QStringList& AArgs) {
  QProcess p;
  p.start(QStringLiteral(KX_DATCONV), AArgs);
  EXPECT_TRUE(p.waitForFinished(60000));
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromLocal8Bit(p.readAllStandardError()).trimmed()};
}

// A file that is missing or can't be read gives empty bytes, so comparing it with a real file
// fails.
QByteArray ReadFile(const QString& AName) {
  QFile f(AName);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Five readings one second apart (i / 86400.0 of a day) with Y from 20 to 24. The change log is
// merged before saving.
TEST(DsFileDatconv, ConvertsBothWays) {
  QTemporaryDir dir;
  auto t = KdTest_MakeRecordedMemTable();
  t->CreateDataSet();
  for (int i = 0; i < 5; ++i)
    KdTest_AddReading(*t, 41193.5 + i / 86400.0, 20 + i, 1, 1, 21.5, 45.2, 0);
  t->MergeChangeLog();
  t->SaveToFile(dir.filePath("a.dat"));

  TRun r = Datconv({dir.filePath("a.dat"), dir.filePath("b.xml")});
  EXPECT_EQ(r.Status, 0) << r.Error.toStdString();
  EXPECT_TRUE(ReadFile(dir.filePath("b.xml")).startsWith("<?xml"));
  r = Datconv({dir.filePath("b.xml"), dir.filePath("c.dat")});
  EXPECT_EQ(r.Status, 0) << r.Error.toStdString();
  // Going from dat to xml and back to dat must give exactly the bytes of the first file.
  EXPECT_EQ(ReadFile(dir.filePath("c.dat")), ReadFile(dir.filePath("a.dat")));
  // The extensions are matched without regard to case.
  r = Datconv({dir.filePath("c.dat"), dir.filePath("D.DAT")});
  EXPECT_EQ(r.Status, 0) << r.Error.toStdString();
  EXPECT_EQ(ReadFile(dir.filePath("D.DAT")), ReadFile(dir.filePath("a.dat")));
}

// "a.dat.csv" shows that only the last extension counts, and "a" is reported as "no extension".
// Each output is written beforehand so the test can check it isn't touched.
TEST(DsFileDatconv, AnOutputNamedOtherThanDatOrXmlIsRefusedByName) {
  QTemporaryDir dir;
  auto t = KdTest_MakeRecordedMemTable();
  t->CreateDataSet();
  KdTest_AddReading(*t, 41193.5, 20, 1, 1, 21.5, 45.2, 0);
  t->MergeChangeLog();
  t->SaveToFile(dir.filePath("a.dat"));
  const struct {
    const char* Out;
    const char* Named;
  } cases[] = {
      {"a.csv", ".csv"},     {"a.txt", ".txt"},     {"a.bak", ".bak"},
      {"a", "no extension"}, {"a.dat.csv", ".csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Out);
    // A file already there under that name stays as it was.
    ASSERT_TRUE(KxTest_WriteFile(dir.filePath(c.Out), "kept"));
    const TRun r = Datconv({dir.filePath("a.dat"), dir.filePath(c.Out)});
    EXPECT_EQ(r.Status, 2);
    EXPECT_TRUE(r.Error.contains(dir.filePath(c.Out))) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.contains(c.Named)) << r.Error.toStdString();
    EXPECT_EQ(ReadFile(dir.filePath(c.Out)), "kept");
  }
}

// Each help option must exit with 0, print nothing on standard error and list each expected part.
// --version must print exactly "datconv ", the version and a newline.
TEST(DsFileDatconv, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"--help", "-h", "--help-all"}) {
    SCOPED_TRACE(option);
    QProcess p;
    p.start(QStringLiteral(KX_DATCONV), {option});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(p.readAllStandardError(), "");
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    for (const char* part : {"Usage:", "IN OUT", ".dat", ".xml", "--version", "Exit status"})
      EXPECT_TRUE(out.contains(QLatin1String(part))) << part << "\n" << out.toStdString();
  }
  QProcess p;
  p.start(QStringLiteral(KX_DATCONV), {"--version"});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardOutput()), "datconv " KX_VERSION "\n");
}

// A file that isn't a data file fails with status 1 and the exact storage message, and leaves no
// output file. A missing input fails with status 1 and a message starting "Cannot open file".
TEST(DsFileDatconv, ErrorsGoToStandardError) {
  QTemporaryDir dir;
  QFile f(dir.filePath("bad.dat"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a data file");
  f.close();
  TRun r = Datconv({dir.filePath("bad.dat"), dir.filePath("out.xml")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Error, "[KxData][Std]-710. Invalid binary storage");
  EXPECT_FALSE(QFile::exists(dir.filePath("out.xml")));
  r = Datconv({dir.filePath("missing.xml"), dir.filePath("out.dat")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(r.Error.startsWith("Cannot open file")) << r.Error.toStdString();
  // A wrong command says what is wrong and where the help is.
  for (const QStringList& args : {QStringList{dir.filePath("bad.dat")},
                                  QStringList{"a.dat", "b.dat", "c.dat"}, QStringList{"--bogus"}}) {
    // One argument, three arguments and an unknown option each count as a wrong command, giving
    // status 2 and the "datconv: " prefix.
    r = Datconv(args);
    EXPECT_EQ(r.Status, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(r.Error.startsWith("datconv: ")) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.endsWith("Try 'datconv --help' for more information."));
  }
}
