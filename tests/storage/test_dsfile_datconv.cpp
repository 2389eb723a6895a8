// The datconv tool: converts between the formats by extension, and reports errors on standard
// error with exit status 1.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "KdDataSetTestFixture.h"

namespace {

struct TRun {
  int Status;
  QString Error;
};

TRun Datconv(const QStringList& AArgs) {
  QProcess p;
  p.start(QStringLiteral(KX_DATCONV), AArgs);
  EXPECT_TRUE(p.waitForFinished(60000));
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromLocal8Bit(p.readAllStandardError()).trimmed()};
}

QByteArray ReadFile(const QString& AName) {
  QFile f(AName);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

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
  EXPECT_EQ(ReadFile(dir.filePath("c.dat")), ReadFile(dir.filePath("a.dat")));
  // Any other extension is the binary format.
  r = Datconv({dir.filePath("c.dat"), dir.filePath("d.bak")});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(ReadFile(dir.filePath("d.bak")), ReadFile(dir.filePath("a.dat")));
}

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
  r = Datconv({dir.filePath("bad.dat")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Error, "Usage: datconv IN OUT");
}
