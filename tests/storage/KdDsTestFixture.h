#pragma once
// Test helpers for the data model: the recorded-data table as a fixture, a storage that records
// what is written, binary save/load through a buffer, and a text dump of a whole model.
#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "KdDsManager.h"
#include "uKdDsManager.h"
#include "uKdStdStorage.h"

// The recorded-data table as the link builds it: manager with updates registry on, table
// "KdMemTable" with eight columns and the metadata hook of its field objects.
struct TKdDsRecordedTable {
  std::unique_ptr<TKdDsManager> Manager;
  TKdDsTable* Table = nullptr;
};
TKdDsRecordedTable KdDsTest_MakeRecordedTable();
// Appends one reading, posts it and merges the change log, as the link does.
void KdDsTest_AppendReading(TKdDsTable* table, TDateTime dt, double y, int modeS, int unit,
                            double tamb, double rh, int modeT);

// A storage that keeps one line per item written (properties only when they differ from their
// default, as the formats store them), indented by object depth: "[Manager]", "Name='x'",
// "UpdatesRegistry=True", "DataType=dtInt32", "#3 Y:dtDouble=<hex>".
class TKdDsRecordingStorage : public TKdStorage {
 public:
  explicit TKdDsRecordingStorage(int streamVersion = 7,
                                 TKdStoreItems items = {siData, siDelta, siMeta});
  QStringList Lines;

  void Open(const QString&, QIODevice*, TKdStorageMode) override {}
  bool IsOpen() const override { return true; }
  void Close() override {}
  bool IsObjectEnd(const QString&) override { return Fail(); }
  bool ReadBoolean(const QString&, bool) override { return Fail(); }
  TDateTime ReadDate(const QString&, TDateTime) override { return Fail(); }
  double ReadFloat(const QString&, double) override { return Fail(); }
  qint32 ReadInteger(const QString&, qint32) override { return Fail(); }
  quint32 ReadLongWord(const QString&, quint32) override { return Fail(); }
  qint64 ReadInt64(const QString&, qint64) override { return Fail(); }
  QString ReadObjectBegin(const QString&) override {
    Fail();
    return {};
  }
  void ReadObjectEnd(const QString&) override { Fail(); }
  QByteArray ReadAnsiString(const QString&, const QByteArray&) override {
    Fail();
    return {};
  }
  QString ReadWideString(const QString&, const QString&) override {
    Fail();
    return {};
  }
  bool ReadValue(const QString&, quint16, TKdDataType, const void*&, quint32&) override {
    return Fail();
  }
  int ReadEnum(const QString&, const TKdEnumTypeInfo&, int) override { return Fail(); }
  bool TestObject(const QString&) override { return Fail(); }
  bool TestProperty(const QString&) override { return Fail(); }
  void WriteBoolean(const QString& n, bool v, bool d) override;
  void WriteDate(const QString& n, TDateTime v, TDateTime d) override;
  void WriteFloat(const QString& n, double v, double d) override;
  void WriteInteger(const QString& n, qint32 v, qint32 d) override;
  void WriteLongWord(const QString& n, quint32 v, quint32 d) override;
  void WriteInt64(const QString& n, qint64 v, qint64 d) override;
  void WriteObjectBegin(const QString& n) override;
  void WriteObjectEnd(const QString& n) override;
  void WriteAnsiString(const QString& n, const QByteArray& v, const QByteArray& d) override;
  void WriteWideString(const QString& n, const QString& v, const QString& d) override;
  void WriteValue(const QString& n, quint16 index, TKdDataType type, const void* buf,
                  quint32 len) override;
  void WriteEnum(const QString& n, const TKdEnumTypeInfo& info, int v, int d) override;
  std::unique_ptr<TKdStorageBookmark> GetBookmark() override {
    Fail();
    return {};
  }
  void SetBookmark(const TKdStorageBookmark&) override { Fail(); }

 private:
  static int Fail();
  void Add(const QString& line) { Lines << QString(FDepth * 2, QLatin1Char(' ')) + line; }
  TKdResourceOptions FOptions;
  int FDepth = 0;
};

// The written tree of an object, as TKdDsRecordingStorage lines.
QStringList KdDsTest_Record(TKdStorableObject& object, int streamVersion = 7,
                            TKdStoreItems items = {siData, siDelta, siMeta});

// Binary save into bytes and load from bytes, with the given stream version and store items.
// KdDsTest_SaveWith saves through a storage class of the test's own (a TKdBinStorage subclass).
template <class TStorage>
QByteArray KdDsTest_SaveWith(TKdStorableObject& object, int storeVersion = -1,
                             TKdStoreItems items = {siData, siDelta, siMeta}) {
  TKdResourceOptions opts;
  opts.SetStoreVersion(storeVersion);
  opts.SetStoreItems(items);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadWrite);
  TStorage st(&opts);
  st.Open(QString(), &buffer, smWrite);
  object.SaveToStorage(st);
  st.Close();
  return bytes;
}
QByteArray KdDsTest_SaveBin(TKdStorableObject& object, int storeVersion = -1,
                            TKdStoreItems items = {siData, siDelta, siMeta});
void KdDsTest_LoadBin(TKdStorableObject& object, const QByteArray& bytes,
                      TKdStoreItems items = {siData, siDelta, siMeta});

// Every stored field of a model, for comparing two models.
QString KdDsTest_Dump(const TKdDsManager& manager);
QString KdDsTest_DumpTable(const TKdDsTable& table);
QString KdDsTest_DumpRow(const TKdDsRow& row);

// Builds the expected bytes of a binary storage: names get dictionary indexes in order of first
// use (ASCII case ignored), the header is made at the end.
class TKdDsBinExpect {
 public:
  explicit TKdDsBinExpect(quint16 version = 7) : FVersion(version) {}
  TKdDsBinExpect& Begin(const QString& name);
  TKdDsBinExpect& End();
  TKdDsBinExpect& Str(const QString& name, const QString& value);
  TKdDsBinExpect& Bool(const QString& name, bool value);
  TKdDsBinExpect& Int(const QString& name, qint32 value);
  TKdDsBinExpect& LongWord(const QString& name, quint32 value);
  TKdDsBinExpect& Enum(const QString& name, const QString& valueName);
  TKdDsBinExpect& Value(quint16 index, const QByteArray& bytes);
  QByteArray Bytes() const;

 private:
  quint16 Index(const QString& name);
  void U16(quint16 v);
  void U32(quint32 v);
  quint16 FVersion;
  QStringList FDict;
  QByteArray FBody;
};

// Little-endian bytes of a value.
template <class T>
QByteArray KdDsTest_Bytes(T v) {
  return QByteArray(reinterpret_cast<const char*>(&v), sizeof(v));
}
