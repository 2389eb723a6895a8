// Loads arbitrary bytes as an XML document into a data-model manager and into a memory table,
// then saves what was read. Only storage errors, data set errors and parse errors may come out.
// With KX_FUZZ_WRITE_SEEDS=<folder> set, writes a seed corpus of valid documents there and exits.
#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include "KdCompClient.h"
#include "uKdDsManager.h"
#include "uKdXMLStorage.h"

namespace {

QByteArray Save(TKdStorableObject& AObject) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadWrite);
  TKdXMLStorage st(nullptr);
  st.Open(QString(), &buffer, smWrite);
  AObject.SaveToStorage(st);
  st.Close();
  return bytes;
}

// A manager with a table of every type XML keeps, rows in several states and versions, and a
// journal.
void FillSample(TKdDsManager& m, bool AManagerJournal) {
  m.SetUpdatesRegistry(AManagerJournal);
  TKdDsTable* t = m.Tables()->AddTable(QStringLiteral("KdMemTable"));
  for (int ty = dtBoolean; ty <= dtObject; ++ty)
    t->Columns()->AddColumn(
        KdEnum_GetName(TypeInfo_TKdDataType, ty).mid(2) + QStringLiteral(" col"), TKdDataType(ty));
  t->Columns()->Column(3)->SetAutoIncrement(true);
  for (int i = 0; i < 3; ++i) {
    TKdDsRow* r = t->NewRow();
    r->SetValue(dtInt32 - 1, i);
    r->SetValue(dtDouble - 1, 23.4 * i);
    r->SetValue(dtDateTime - 1, 41193.5 + i);
    r->SetValue(dtWideString - 1, QStringLiteral("text %1").arg(i));
    r->SetValue(dtFmtBCD - 1, 100 + i);
    r->SetValue(dtBlob - 1, QByteArray(i, 'b'));
    r->SetValue(dtGUID - 1, QByteArray(16, char(i)));
    t->AddRow(r);
  }
  t->AcceptChanges();
  t->Row(1)->BeginEdit();
  t->Row(1)->SetValue(dtDouble - 1, 2.5);
  t->Row(1)->EndEdit();
  t->DeleteRow(t->Row(2));
}

int WriteSeeds(const char* AFolder) {
  const QString folder = QString::fromLocal8Bit(AFolder);
  QDir().mkpath(folder);
  int n = 0;
  for (bool managerJournal : {false, true}) {
    TKdDsManager m;
    FillSample(m, managerJournal);
    QFile f(QStringLiteral("%1/seed_%2.xml").arg(folder).arg(n++));
    if (!f.open(QIODevice::WriteOnly) || f.write(Save(m)) < 0) return 1;
  }
  // The recorded-data table as the program writes it.
  TKdMemTable table;
  table.setObjectName(QStringLiteral("KdMemTable"));
  table.AddField(QStringLiteral("RecId"), ftAutoInc);
  table.AddField(QStringLiteral("DT"), ftDateTime)->SetDisplayLabel(QStringLiteral("Date Time"));
  table.AddField(QStringLiteral("Y"), ftFloat)->SetDisplayLabel(QStringLiteral("Wind"));
  table.AddField(QStringLiteral("ModeS"), ftInteger);
  table.CreateDataSet();
  for (int i = 0; i < 4; ++i) {
    table.Append();
    table.FieldByName(QStringLiteral("DT"))->SetAsDateTime(41193.5 + i / 86400.0);
    table.FieldByName(QStringLiteral("Y"))->SetAsFloat(23.4 + i);
    table.FieldByName(QStringLiteral("ModeS"))->SetAsInteger(1 + i % 2);
    table.Post();
    table.MergeChangeLog();
  }
  table.SaveToFile(QStringLiteral("%1/seed_%2.xml").arg(folder).arg(n++), sfXML);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KdDsManager_RegisterClasses();
  KdXMLStorage_Register();
  if (const char* folder = std::getenv("KX_FUZZ_WRITE_SEEDS")) std::exit(WriteSeeds(folder));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  QByteArray bytes(reinterpret_cast<const char*>(AData), qsizetype(ASize));
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TKdDsManager m;
    try {
      TKdXMLStorage st(nullptr);
      st.Open(QString(), &buffer, smRead);
      m.LoadFromStorage(st);
    } catch (const EKdException&) {
    } catch (const EKdConvertError&) {
    } catch (const EKdXMLError&) {
    }
    // Whatever was read stays a sound model: it can be changed and saved.
    try {
      for (int i = 0; i < m.Tables()->Count(); ++i) {
        TKdDsTable* t = m.Tables()->Table(i);
        if (t->RowCount() > 0) t->DeleteRow(t->Row(0));
        t->AddRow(t->NewRow());
        t->AcceptChanges();
      }
      Save(m);
    } catch (const EKdException&) {
    } catch (const EKdConvertError&) {
    } catch (const EKdXMLError&) {
    }
  }
  // Through a memory table without fields: fields come from the loaded table.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TKdMemTable table;
  try {
    table.LoadFromStream(&buffer, sfXML);
    for (table.First(); !table.Eof(); table.Next())
      for (int i = 0; i < table.FieldCount(); ++i) (void)table.Field(i)->AsString();
    QByteArray out;
    QBuffer outBuffer(&out);
    outBuffer.open(QIODevice::WriteOnly);
    table.SaveToStream(&outBuffer, sfXML);
  } catch (const EKdException&) {
  } catch (const EKdConvertError&) {
  } catch (const EKdXMLError&) {
  } catch (const EKdDataSetError&) {
  }
  return 0;
}
