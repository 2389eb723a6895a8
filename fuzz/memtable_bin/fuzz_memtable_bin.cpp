// Loads arbitrary bytes through the binary storage into a data-model manager, then saves what
// was read. Only storage and data-model errors (EKdException) may come out. With
// KX_FUZZ_WRITE_SEEDS=<folder> set, writes a seed corpus of valid files there and exits.
#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "KdDsManager.h"
#include "uKdDsManager.h"

namespace {

QByteArray Save(TKdDsManager& AManager, int AVersion) {
  TKdResourceOptions opts;
  opts.SetStoreVersion(AVersion);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadWrite);
  TKdBinStorage st(&opts);
  st.Open(QString(), &buffer, smWrite);
  AManager.SaveToStorage(st);
  st.Close();
  return bytes;
}

// A manager with a table of every type, rows in several states and versions, and a journal.
void FillSample(TKdDsManager& m, bool AManagerJournal) {
  m.SetUpdatesRegistry(AManagerJournal);
  TKdDsTable* t = m.Tables()->AddTable(QStringLiteral("KdMemTable"));
  for (int ty = dtBoolean; ty <= dtObject; ++ty)
    t->Columns()->AddColumn(KdEnum_GetName(TypeInfo_TKdDataType, ty), TKdDataType(ty));
  t->Columns()->Column(2)->SetAutoIncrement(true);
  for (int i = 0; i < 3; ++i) {
    TKdDsRow* r = t->NewRow();
    r->SetValue(dtInt32 - 1, i);
    r->SetValue(dtWideString - 1, QStringLiteral("text %1").arg(i));
    r->SetValue(dtFmtBCD - 1, 100 + i);
    r->SetValue(dtBlob - 1, QByteArray(i, 'b'));
    t->AddRow(r);
  }
  t->AcceptChanges();
  t->Row(1)->BeginEdit();
  t->Row(1)->SetValue(dtDouble - 1, 2.5);
  t->Row(1)->EndEdit();
  t->DeleteRow(t->Row(2));
}

// The recorded-data table's shape (fixed-size values only, which rows are read whole for), with
// rows in several states and versions.
void FillFixed(TKdDsManager& m) {
  m.SetUpdatesRegistry(true);
  TKdDsTable* t = m.Tables()->AddTable(QStringLiteral("KdMemTable"));
  const TKdDataType types[] = {dtInt32, dtDateTime, dtDouble, dtInt32,
                               dtInt32, dtDouble,   dtDouble, dtInt32};
  for (size_t i = 0; i < std::size(types); ++i)
    t->Columns()->AddColumn(QStringLiteral("C%1").arg(i), types[i]);
  for (int i = 0; i < 6; ++i) {
    TKdDsRow* r = t->NewRow();
    for (int c = 0; c < 8; ++c)
      if ((i + c) % 5)
        r->SetValue(c, types[c] == dtInt32 ? QVariant(i * 10 + c) : QVariant(41000.5 + i));
    t->AddRow(r);
  }
  t->AcceptChanges();
  t->Row(1)->BeginEdit();
  t->Row(1)->SetValue(2, 2.5);
  t->Row(1)->EndEdit();
  t->Row(2)->BeginEdit();
  t->Row(2)->SetValue(0, 77);  // left editing: three versions
  t->DeleteRow(t->Row(3));
  t->AddRow(t->NewRow());
}

int WriteSeeds(const char* AFolder) {
  QDir().mkpath(QString::fromLocal8Bit(AFolder));
  int n = 0;
  for (bool managerJournal : {false, true})
    for (int version : {3, 4, 7}) {
      TKdDsManager m;
      FillSample(m, managerJournal);
      QFile f(QStringLiteral("%1/seed_v%2_%3.dat")
                  .arg(QString::fromLocal8Bit(AFolder))
                  .arg(version)
                  .arg(n++));
      if (!f.open(QIODevice::WriteOnly) || f.write(Save(m, version)) < 0) return 1;
    }
  for (int version : {5, 7}) {
    TKdDsManager m;
    FillFixed(m);
    QFile f(
        QStringLiteral("%1/seed_fixed_v%2.dat").arg(QString::fromLocal8Bit(AFolder)).arg(version));
    if (!f.open(QIODevice::WriteOnly) || f.write(Save(m, version)) < 0) return 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("KX_FUZZ_WRITE_SEEDS")) std::exit(WriteSeeds(folder));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  QByteArray bytes(reinterpret_cast<const char*>(AData), qsizetype(ASize));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TKdDsManager m;
  try {
    TKdBinStorage st(nullptr);
    st.Open(QString(), &buffer, smRead);
    m.LoadFromStorage(st);
  } catch (const EKdException&) {
  }
  // Whatever was read stays a sound model: it can be changed and saved.
  try {
    for (int i = 0; i < m.Tables()->Count(); ++i) {
      TKdDsTable* t = m.Tables()->Table(i);
      if (t->RowCount() > 0) t->DeleteRow(t->Row(0));
      t->AddRow(t->NewRow());
      t->AcceptChanges();
    }
    Save(m, 7);
  } catch (const EKdException&) {
  }
  return 0;
}
