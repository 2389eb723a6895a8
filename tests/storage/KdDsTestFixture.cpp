/*
 * Builds shared fixtures for data-set storage tests: an in-memory recorded-data table with eight
 * columns and field metadata, a storage that records each written property as a text line, helpers
 * that save and load objects in binary through a memory buffer, text dumps of managers, tables and
 * rows, and a builder for an expected binary stream. KdDsTest_MakeRecordedTable creates the table
 * that KdDsTest_AppendReading fills. KdDsTest_Record and the dumps turn state into text that tests
 * can compare line by line. TKdDsBinExpect collects a body and a name dictionary whose indexes the
 * body refers to, and Bytes joins both behind a header.
 */
#include "KdDsTestFixture.h"

#include <QBuffer>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------
// The recorded-data table

TKdDsRecordedTable KdDsTest_MakeRecordedTable() {
  // One column definition; Label becomes the field's display label and stays empty when none is
  // given.
  struct TDef {
    const char* Name;
    TKdDataType Type;
    const char* Label;
    bool AutoInc;
  };
  static const TDef defs[] = {
      {"RecId", dtInt32, "", true},   {"DT", dtDateTime, "Date Time", false},
      {"Y", dtDouble, "Wind", false}, {"ModeS", dtInt32, "", false},
      {"iUnit", dtInt32, "", false},  {"Tamb", dtDouble, "Temp", false},
      {"RH", dtDouble, "", false},    {"ModeT", dtInt32, "", false},
  };
  TKdDsRecordedTable r;
  r.Manager = std::make_unique<TKdDsManager>();
  r.Manager->SetUpdatesRegistry(true);
  auto* table = new TKdDsTable;
  table->SetName(QStringLiteral("KdMemTable"));
  // The table joins the manager before it is configured; the returned record holds the manager
  // through its unique_ptr and the table as a raw pointer.
  r.Manager->Tables()->Add(table);
  table->SetMinimumCapacity(50);
  table->Columns()->SetInlineDataSize(1000);
  table->SetLocale(1024);
  table->SetCheckNotNull(false);
  table->SetCheckReadOnly(true);
  table->SetEnforceConstraints(false);

  auto fields = std::make_shared<QHash<QString, TKdDsFieldMetadata>>();
  int number = 0;
  for (const TDef& d : defs) {
    TKdDsColumn* c = table->Columns()->AddColumn(QString::fromLatin1(d.Name), d.Type);
    if (d.Type == dtDouble) {
      c->SetPrecision(0);
      c->SetScale(0);
    }
    // Every column is searchable and nullable; only RecId also gets the auto-increment attribute
    // and flag.
    TKdDataAttributes attrs{caSearchable, caAllowNull};
    if (d.AutoInc) {
      attrs.Include(caAutoInc);
      c->SetAutoIncrement(true);
    }
    c->SetAttributes(attrs);
    // Source IDs run 1 to 8 in definition order.
    c->SetSourceID(++number);
    TKdDsFieldMetadata f;
    f.FieldName = c->Name();
    f.DisplayLabel = QString::fromLatin1(d.Label);
    (*fields)[c->Name()] = f;
  }
  // The hash is shared with the callback so it lives as long as the callback does; the pointers
  // returned into it stay valid because nothing is inserted after the loop.
  table->SetMetadataCallback(std::make_shared<TKdDsTableMetadataCallback>(
      [fields](const TKdDsColumn& c) -> const TKdDsFieldMetadata* {
        auto it = fields->constFind(c.Name());
        return it == fields->constEnd() ? nullptr : &*it;
      }));
  r.Table = table;
  return r;
}

void KdDsTest_AppendReading(TKdDsTable* table, TDateTime dt, double y, int modeS, int unit,
                            double tamb, double rh, int modeT) {
  // Sets columns 1 to 7 in definition order; column 0, RecId, is left to auto-increment.
  TKdDsRow* row = table->NewRow();
  row->SetValue(1, dt);
  row->SetValue(2, y);
  row->SetValue(3, modeS);
  row->SetValue(4, unit);
  row->SetValue(5, tamb);
  row->SetValue(6, rh);
  row->SetValue(7, modeT);
  table->AddRow(row);
  // Accepting makes the new row part of the unchanged baseline, so each reading leaves ChangeCount
  // at 0; the call is skipped when nothing is pending.
  if (table->ChangeCount() > 0) table->AcceptChanges();
}

// ---------------------------------------------------------------------------------------------
// Recording storage

TKdDsRecordingStorage::TKdDsRecordingStorage(int streamVersion, TKdStoreItems items)
    : TKdStorage(&FOptions) {
  // The storage is fixed in write mode with the caller's stream version and stored items.
  FOptions.SetStoreItems(items);
  FStreamVersion = streamVersion;
  FMode = smWrite;
}

// Throws logic_error on every call; it never yields a value.
int TKdDsRecordingStorage::Fail() { throw std::logic_error("the recording storage cannot read"); }

void TKdDsRecordingStorage::WriteBoolean(const QString& n, bool v, bool d) {
  // Each writer adds a line only when the value differs from its default: WriteBoolean("Active",
  // false, false) adds nothing, and WriteBoolean("Active", true, false) adds "Active=True".
  if (v != d) Add(n + (v ? "=True" : "=False"));
}
void TKdDsRecordingStorage::WriteDate(const QString& n, TDateTime v, TDateTime d) {
  // 17 significant digits let any double be read back exactly from its line.
  if (v != d) Add(n + "=" + QString::number(v, 'g', 17));
}
void TKdDsRecordingStorage::WriteFloat(const QString& n, double v, double d) {
  if (v != d) Add(n + "=" + QString::number(v, 'g', 17));
}
void TKdDsRecordingStorage::WriteInteger(const QString& n, qint32 v, qint32 d) {
  if (v != d) Add(n + "=" + QString::number(v));
}
void TKdDsRecordingStorage::WriteLongWord(const QString& n, quint32 v, quint32 d) {
  if (v != d) Add(n + "=" + QString::number(v));
}
void TKdDsRecordingStorage::WriteInt64(const QString& n, qint64 v, qint64 d) {
  if (v != d) Add(n + "=" + QString::number(v));
}
void TKdDsRecordingStorage::WriteObjectBegin(const QString& n) {
  // An object opens with a "[name]" line; the matching end adds no line and only lowers FDepth.
  Add("[" + n + "]");
  ++FDepth;
}
void TKdDsRecordingStorage::WriteObjectEnd(const QString&) { --FDepth; }
void TKdDsRecordingStorage::WriteAnsiString(const QString& n, const QByteArray& v,
                                            const QByteArray& d) {
  // Byte strings are widened as Latin-1 and put in single quotes.
  if (v != d) Add(n + "='" + QString::fromLatin1(v) + "'");
}
void TKdDsRecordingStorage::WriteWideString(const QString& n, const QString& v, const QString& d) {
  if (v != d) Add(n + "='" + v + "'");
}
void TKdDsRecordingStorage::WriteValue(const QString& n, quint16 index, TKdDataType type,
                                       const void* buf, quint32 len) {
  // A null buffer adds no line.
  if (!buf) return;
  int bytes = KdDataType_FixedSize(type);
  // Fixed-size types use their own size; otherwise len is used, doubled for wide types, so a wide
  // len of 3 dumps 6 bytes as 12 hex digits after "#index name:type=".
  if (bytes < 0) bytes = int(KdDataType_IsWide(type) ? len * 2 : len);
  Add(QStringLiteral("#%1 %2:%3=%4")
          .arg(index)
          .arg(n, KdEnum_GetName(TypeInfo_TKdDataType, type),
               QString::fromLatin1(QByteArray(static_cast<const char*>(buf), bytes).toHex())));
}
void TKdDsRecordingStorage::WriteEnum(const QString& n, const TKdEnumTypeInfo& info, int v, int d) {
  if (v != d) Add(n + "=" + KdEnum_GetName(info, v));
}

QStringList KdDsTest_Record(TKdStorableObject& object, int streamVersion, TKdStoreItems items) {
  // A fresh storage per call, so the list holds only this object's writes.
  TKdDsRecordingStorage st(streamVersion, items);
  object.SaveToStorage(st);
  return st.Lines;
}

// ---------------------------------------------------------------------------------------------
// Binary through a buffer

QByteArray KdDsTest_SaveBin(TKdStorableObject& object, int storeVersion, TKdStoreItems items) {
  return KdDsTest_SaveWith<TKdBinStorage>(object, storeVersion, items);
}

void KdDsTest_LoadBin(TKdStorableObject& object, const QByteArray& bytes, TKdStoreItems items) {
  TKdResourceOptions opts;
  opts.SetStoreItems(items);
  // QBuffer needs a non-const byte array, so the input is copied and the buffer is opened
  // read-only.
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  TKdBinStorage st(&opts);
  st.Open(QString(), &buffer, smRead);
  object.LoadFromStorage(st);
}

// ---------------------------------------------------------------------------------------------
// Dumps

QString KdDsTest_DumpRow(const TKdDsRow& row) {
  // The line starts with the row ID, both state names and the change number, followed by the
  // error's code and message when the row has one.
  QString s = QStringLiteral("row id=%1 state=%2 prior=%3 change=%4")
                  .arg(row.RowID())
                  .arg(KdDsRowState_Names[row.RowState()], KdDsRowState_Names[row.RowPriorState()])
                  .arg(row.ChangeNumber());
  if (EKdException* e = row.RowError())
    s += QStringLiteral(" error=%1:%2").arg(e->KdCode()).arg(e->Message());
  const TKdDsTable* t = row.Table();
  for (TKdDsRowVersion v : {rvOriginal, rvCurrent, rvProposed}) {
    if (!row.HasVersion(v)) continue;
    s += QStringLiteral(" v%1{").arg(int(v));
    // A row without a table still gets braces for each version it has, left empty.
    for (int i = 0; t && i < t->Columns()->Count(); ++i) {
      const void* p;
      quint32 len;
      // A column with no data in this version is written as "null,"; every entry, null or not,
      // ends with a comma.
      if (!row.GetData(i, v, p, len)) {
        s += QStringLiteral("null,");
        continue;
      }
      // Same byte count rule as WriteValue: fixed size, else len, doubled for wide types.
      int bytes = KdDataType_FixedSize(t->Columns()->Column(i)->DataType());
      if (bytes < 0)
        bytes = int(KdDataType_IsWide(t->Columns()->Column(i)->DataType()) ? len * 2 : len);
      s += QString::fromLatin1(QByteArray(static_cast<const char*>(p), bytes).toHex()) + ",";
    }
    s += "}";
  }
  return s;
}

QString KdDsTest_DumpTable(const TKdDsTable& t) {
  QStringList out;
  // One line of table flags, one of inline size and source ID, three lines per column, one per
  // row, then the journal when the update registry is on.
  out << QStringLiteral(
             "table %1 cs=%2 enf=%3 loc=%4 cap=%5 nested=%6 r2s=%7 trim=%8 cnn=%9 cro=%10")
             .arg(t.Name())
             .arg(t.CaseSensitive())
             .arg(t.EnforceConstraints())
             .arg(t.Locale())
             .arg(t.MinimumCapacity())
             .arg(t.Nested())
             .arg(t.Round2Scale())
             .arg(t.StrsTrim2Len())
             .arg(t.CheckNotNull())
             .arg(t.CheckReadOnly());
  out << QStringLiteral("inline=%1 sourceid=%2")
             .arg(t.Columns()->InlineDataSize())
             .arg(t.SourceID());
  for (int i = 0; i < t.Columns()->Count(); ++i) {
    const TKdDsColumn* c = t.Columns()->Column(i);
    out << QStringLiteral("col %1 src=%2/%3 type=%4 p=%5 s=%6 size=%7 attrs=%8 opts=%9")
               .arg(c->Name(), c->SourceName())
               .arg(c->SourceID())
               .arg(KdEnum_GetName(TypeInfo_TKdDataType, c->DataType()))
               .arg(c->Precision())
               .arg(c->Scale())
               .arg(c->Size())
               .arg(c->Attributes().Bits())
               .arg(c->Options().Bits())
        << QStringLiteral("  ai=%1/%2/%3 cap=%4 expr=%5 origin=%6/%7 stype=%8 sp=%9")
               .arg(c->AutoIncrement())
               .arg(c->AutoIncrementSeed())
               .arg(c->AutoIncrementStep())
               .arg(c->Caption(), c->Expression(), c->OriginTabName(), c->ActualOriginColName(),
                    KdEnum_GetName(TypeInfo_TKdDataType, c->SourceDataType()))
               .arg(c->SourcePrecision())
        << QStringLiteral("  ss=%1 ssize=%2 stname=%3 gen=%4")
               .arg(c->SourceScale())
               .arg(c->SourceSize())
               .arg(c->SourceDataTypeName(), c->SourceGenerator());
  }
  for (int i = 0; i < t.RowCount(); ++i) out << KdDsTest_DumpRow(*t.Row(i));
  if (t.UpdatesRegistry()) {
    // The table's own journal: its change counter, then each changed row's ID and change number.
    out << QStringLiteral("journal %1").arg(t.OwnUpdates()->ChangeNumber());
    for (TKdDsRow* r : t.OwnUpdates()->Rows())
      out << QStringLiteral("  change %1 %2").arg(r->RowID()).arg(r->ChangeNumber());
  }
  return out.join('\n');
}

QString KdDsTest_Dump(const TKdDsManager& m) {
  QStringList out;
  out << QStringLiteral("manager %1 cs=%2 enf=%3 loc=%4 reg=%5 r2s=%6 trim=%7 cnn=%8 cro=%9")
             .arg(m.Name())
             .arg(m.CaseSensitive())
             .arg(m.EnforceConstraints())
             .arg(m.Locale())
             .arg(m.UpdatesRegistry())
             .arg(m.Round2Scale())
             .arg(m.StrsTrim2Len())
             .arg(m.CheckNotNull())
             .arg(m.CheckReadOnly());
  // Tables in index order, each dumped as by KdDsTest_DumpTable.
  for (int i = 0; i < m.Tables()->Count(); ++i) out << KdDsTest_DumpTable(*m.Tables()->Table(i));
  if (m.UpdatesRegistry()) {
    out << QStringLiteral("journal %1").arg(m.Updates()->ChangeNumber());
    // The manager's journal spans all tables, so each entry also carries its row's table index.
    for (TKdDsRow* r : m.Updates()->Rows())
      out << QStringLiteral("  change %1 %2 %3")
                 .arg(r->Table()->Index())
                 .arg(r->RowID())
                 .arg(r->ChangeNumber());
  }
  return out.join('\n');
}

// ---------------------------------------------------------------------------------------------
// Expected binary bytes

quint16 TKdDsBinExpect::Index(const QString& name) {
  // Names are matched with KdStd_SameText, so a repeat reuses the index of its first registration.
  for (int i = 0; i < FDict.size(); ++i)
    if (KdStd_SameText(FDict[i], name)) return quint16(i);
  FDict << name;
  // When the 254th name lands at index 253, the two placeholders fill indexes 254 and 255, and the
  // next new name gets 256.
  if (FDict.size() == 254) FDict << QStringLiteral("<end>") << QStringLiteral("<begin>");
  // indexOf rather than size minus one, because the placeholders may just have been appended after
  // the name.
  return quint16(FDict.indexOf(name));
}

void TKdDsBinExpect::U16(quint16 v) { FBody += KdDsTest_Bytes(v); }
void TKdDsBinExpect::U32(quint32 v) { FBody += KdDsTest_Bytes(v); }

TKdDsBinExpect& TKdDsBinExpect::Begin(const QString& name) {
  FBody += char(0xFF);
  // Only the low byte of the name's index follows the 0xFF byte.
  FBody += char(Index(name) & 0xFF);
  return *this;
}

TKdDsBinExpect& TKdDsBinExpect::End() {
  FBody += char(0xFE);
  return *this;
}

TKdDsBinExpect& TKdDsBinExpect::Str(const QString& name, const QString& value) {
  U16(Index(name));
  // The length is in bytes: "abc" stores 6, then its six UTF-16 bytes.
  U32(quint32(value.size() * 2));
  FBody += QByteArray(reinterpret_cast<const char*>(value.utf16()), value.size() * 2);
  return *this;
}

TKdDsBinExpect& TKdDsBinExpect::Bool(const QString& name, bool value) {
  U16(Index(name));
  FBody += char(value ? 1 : 0);
  return *this;
}

TKdDsBinExpect& TKdDsBinExpect::Int(const QString& name, qint32 value) {
  U16(Index(name));
  FBody += KdDsTest_Bytes(value);
  return *this;
}

TKdDsBinExpect& TKdDsBinExpect::LongWord(const QString& name, quint32 value) {
  U16(Index(name));
  U32(value);
  return *this;
}

TKdDsBinExpect& TKdDsBinExpect::Enum(const QString& name, const QString& valueName) {
  const quint16 v = Index(valueName);  // the value's name is registered before the property's
  // In an empty dictionary, Enum("Mode", "On") registers On at 0 and Mode at 1, then writes 1
  // followed by 0.
  U16(Index(name));
  U16(v);
  return *this;
}

TKdDsBinExpect& TKdDsBinExpect::Value(quint16 index, const QByteArray& bytes) {
  // The index comes from the caller, not from the dictionary.
  U16(index);
  FBody += bytes;
  return *this;
}

QByteArray TKdDsBinExpect::Bytes() const {
  QByteArray out("KDBS");
  out += KdDsTest_Bytes(FVersion);
  out += KdDsTest_Bytes(quint16(0));
  // The stored size is 12 plus the body length, so a 20-byte body stores 32; the dictionary after
  // the body is not counted.
  out += KdDsTest_Bytes(quint32(12 + FBody.size()));
  out += FBody;
  // Dictionary entries follow in index order, each a 16-bit byte length and then its UTF-16 units,
  // with no entry count in front.
  for (const QString& n : FDict) {
    out += KdDsTest_Bytes(quint16(n.size() * 2));
    out += QByteArray(reinterpret_cast<const char*>(n.utf16()), n.size() * 2);
  }
  return out;
}
