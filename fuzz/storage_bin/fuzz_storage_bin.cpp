// Loads arbitrary bytes through the binary storage into a small object tree. Only storage errors
// may come out. With KX_FUZZ_WRITE_SEEDS=<folder> set, writes a seed corpus of valid files
// there and exits.
#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "uKdStdStorage.h"

namespace {

// Names for RowState values 0 to 2. SampleTree gives row r the state r % 3, so each of the three
// names is written.
constexpr const char* StateNames[] = {"stIdle", "stBusy", "stDone"};
const TKdEnumTypeInfo TypeInfo_TState = KdEnumTypeInfo("TState", StateNames);

// One entry per value a row stores. The index i gives both the value name C<i> and the field
// number written with it, so saving and loading agree only while this order stays fixed.
const TKdDataType ColumnTypes[] = {dtBoolean,    dtInt32,  dtInt64, dtDouble,         dtDateTime,
                                   dtExtended,   dtFmtBCD, dtGUID,  dtTimeIntervalDS, dtWideString,
                                   dtAnsiString, dtRowRef, dtBlob,  dtWideMemo};
constexpr int ColumnCount = int(sizeof(ColumnTypes) / sizeof(ColumnTypes[0]));

class TFzBase : public TKdStorableObject {
 public:
  QString ClassPrefix() const override { return QStringLiteral("TFz"); }
};

// A row of values of every kind, in a value object "Original".
class TFzRow : public TFzBase {
 public:
  // RowID and RowState are written with the same defaults that LoadContents reads them with.
  // Inside Original, only non-null values are written.
  void SaveContents(TKdStorage& S) override {
    S.WriteLongWord("RowID", FRowID, 4294967295u);
    S.WriteEnum("RowState", TypeInfo_TState, FState, 0);
    S.WriteObjectBegin("Original");
    for (int i = 0; i < ColumnCount; ++i)
      if (!FValues[i].isNull()) {
        // Wide types pass their length in UTF-16 units, which is half the byte count, and load
        // doubles it back. For example, "a\0b\0" is 4 bytes and is written with length 2.
        const bool wide = ColumnTypes[i] == dtWideString || ColumnTypes[i] == dtWideMemo;
        S.WriteValue(QStringLiteral("C%1").arg(i), quint16(i), ColumnTypes[i],
                     FValues[i].constData(),
                     quint32(wide ? FValues[i].size() / 2 : FValues[i].size()));
      }
    S.WriteObjectEnd("Original");
  }
  void LoadContents(TKdStorage& S) override {
    FRowID = S.ReadLongWord("RowID", 4294967295u);
    FState = S.ReadEnum("RowState", TypeInfo_TState, 0);
    // SaveContents always writes Original, but damaged input may lack it; the row then keeps null
    // values.
    if (!S.TestObject("Original")) return;
    S.ReadObjectBegin("Original");
    for (int i = 0; i < ColumnCount; ++i) {
      const void* buff = nullptr;
      quint32 len = 0;
      if (S.ReadValue(QStringLiteral("C%1").arg(i), quint16(i), ColumnTypes[i], buff, len)) {
        const bool wide = ColumnTypes[i] == dtWideString || ColumnTypes[i] == dtWideMemo;
        FValues[i] = QByteArray(static_cast<const char*>(buff), qsizetype(wide ? len * 2 : len));
      }
    }
    S.ReadObjectEnd("Original");
  }
  quint32 FRowID = 4294967295u;
  int FState = 0;
  QByteArray FValues[ColumnCount];
};

// A node with properties of every kind, a deferred setting and child objects of any class.
class TFzNode : public TFzBase {
 public:
  // Enforce is stored as the text True or False rather than as a boolean, and LoadContents reads
  // it back as text.
  void SaveContents(TKdStorage& S) override {
    S.WriteString("Name", FName, "");
    S.WriteBoolean("Flag", FFlag, false);
    S.WriteDate("When", FWhen, KxDate_Null);
    S.WriteFloat("Ratio", FRatio, 0);
    S.WriteInteger("Count", FCount, 0);
    S.WriteInt64("Big", FBig, 0);
    S.WriteAnsiString("Raw", FRaw, "");
    S.WriteEnum("DataType", TypeInfo_TKdDataType, FType, dtUnknown);
    S.WriteString("Enforce", FEnforce ? "True" : "False", "False");
    // Children follow the properties, and LoadContents reads objects until this node's object
    // ends.
    for (auto& child : FChildren) S.SaveObject(*child);
  }
  void LoadContents(TKdStorage& S) override {
    FName = S.ReadString("Name", "");
    FFlag = S.ReadBoolean("Flag", false);
    FWhen = S.ReadDate("When", KxDate_Null);
    FRatio = S.ReadFloat("Ratio", 0);
    FCount = S.ReadInteger("Count", 0);
    FBig = S.ReadInt64("Big", 0);
    FRaw = S.ReadAnsiString("Raw", "");
    FType = S.ReadEnum("DataType", TypeInfo_TKdDataType, dtUnknown);
    // FEnforce is not set during this call; it changes only when the storage runs the deferred
    // action with the text that was read.
    S.DeferAction(
        "Enforce", S.ReadString("Enforce", "False"),
        [this](const QString&, const QString& v) { FEnforce = KdStd_SameText(v, "True"); });
    // Reads child objects of any registered class until the end of this node's own object, which
    // is named by StreamingName.
    while (!S.IsObjectEnd(StreamingName(&S))) {
      // Look ahead at the next object's name as a named list does.
      auto bookmark = S.GetBookmark();
      S.ReadObjectBegin(QString());
      const QString name = S.ReadString("Name", "");
      S.SetBookmark(*bookmark);
      (void)name;
      FChildren.push_back(S.LoadObject());
    }
  }
  QString FName;
  bool FFlag = false;
  TDateTime FWhen = KxDate_Null;
  double FRatio = 0;
  qint32 FCount = 0;
  qint64 FBig = 0;
  QByteArray FRaw;
  int FType = dtUnknown;
  bool FEnforce = false;
  std::vector<std::unique_ptr<TKdObject>> FChildren;
};

// Not registered in RegisterClasses. The root is only loaded directly through LoadFromStorage,
// never through LoadObject.
class TFzRoot : public TFzNode {};

void RegisterClasses(TKdStorageManager& M) {
  M.RegisterClass<TFzNode>();
  M.RegisterClass<TFzRow>();
  // Objects the stream names DsRow load as TFzRow.
  M.RegisterClassAlias("DsRow", KdClassOf<TFzRow>());
}

// Variant v gives 2 + v nodes, each with three rows; Enforce is true for odd variants. Variants 0
// and 1 therefore differ in both node count and that setting.
std::unique_ptr<TFzRoot> SampleTree(int AVariant) {
  auto root = std::make_unique<TFzRoot>();
  root->FName = "Manager";
  root->FFlag = true;
  root->FWhen = 41193.604224537;
  root->FRatio = 23.4;
  root->FCount = -5;
  root->FBig = qint64(1) << 40;
  root->FRaw = "raw\xe4";
  root->FType = dtDateTime;
  root->FEnforce = AVariant % 2;
  for (int n = 0; n < 2 + AVariant; ++n) {
    auto node = std::make_unique<TFzNode>();
    node->FName = QStringLiteral("Node%1").arg(n);
    node->FCount = n;
    node->FType = n % 2 ? dtWideMemo : dtInt32;
    for (int r = 0; r < 3; ++r) {
      auto row = std::make_unique<TFzRow>();
      row->FRowID = quint32(r + 1);
      row->FState = r % 3;
      for (int i = 0; i < ColumnCount; ++i) {
        // Leaves a NULL pattern that shifts with the row. In row 0 columns 3, 7 and 11 are NULL;
        // in row 1 columns 2, 6 and 10.
        if ((i + r) % 4 == 3) continue;  // NULL
        QByteArray v;
        switch (ColumnTypes[i]) {
          case dtBoolean:
            v = QByteArray("\1\0", 2);
            break;
          case dtInt32:
            v = QByteArray("\7\0\0\0", 4);
            break;
          case dtInt64:
          case dtDouble:
          case dtDateTime:
            // Filling with r + 1 makes the 8-byte values differ from row to row.
            v = QByteArray(8, char(r + 1));
            break;
          case dtExtended:
            v = QByteArray(10, 'e');
            break;
          case dtFmtBCD:
            v = QByteArray(34, '\0');
            v[0] = 5;
            v[2] = 0x12;
            break;
          case dtGUID:
            v = QByteArray(16, 'g');
            break;
          case dtTimeIntervalDS:
            v = QByteArray(25, 't');
            break;
          case dtWideString:
          case dtWideMemo:
            v = QByteArray("a\0b\0", 4);
            break;
          case dtRowRef:
            v = QByteArray("r");
            break;
          default:
            v = QByteArray("blob");
            break;
        }
        row->FValues[i] = v;
      }
      node->FChildren.push_back(std::move(row));
    }
    root->FChildren.push_back(std::move(node));
  }
  return root;
}

void WriteSeeds(const QString& AFolder) {
  QDir().mkpath(AFolder);
  int n = 0;
  // Store versions 7 down to 1, two variants each, give 12 seed files.
  for (int version : {7, 5, 4, 3, 2, 1})
    for (int variant = 0; variant < 2; ++variant) {
      QByteArray data;
      QBuffer buffer(&data);
      buffer.open(QIODevice::WriteOnly);
      TKdResourceOptions options;
      options.SetStoreVersion(version);
      TKdBinStorage storage(&options);
      storage.Open(QString(), &buffer, smWrite);
      SampleTree(variant)->SaveToStorage(storage);
      storage.Close();
      QFile file(QStringLiteral("%1/seed_v%2_%3.dat").arg(AFolder).arg(version).arg(variant));
      if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) std::abort();
      ++n;
    }
  std::printf("%d seeds written to %s\n", n, qPrintable(AFolder));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The registrar is added before GlobalStorageManager() is called. Both happen once, before any
  // seed is written or input read.
  KdStorage_AddRegistrar(rsOther, &RegisterClasses);
  GlobalStorageManager();
  if (const char* folder = std::getenv("KX_FUZZ_WRITE_SEEDS")) {
    WriteSeeds(QString::fromLocal8Bit(folder));
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  QByteArray data(reinterpret_cast<const char*>(AData), qsizetype(ASize));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  TKdBinStorage storage(nullptr);
  try {
    storage.Open(QString(), &buffer, smRead);
    // The root lives inside the try, so a partly loaded tree is destroyed while a storage error
    // unwinds.
    TFzRoot root;
    root.LoadFromStorage(storage);
    // Whatever follows is read as further objects of any class.
    while (storage.TestObject("Node") || storage.TestObject("Row")) storage.LoadObject();
  } catch (const EKdException&) {
    // The storage's errors are the expected outcome of damaged input.
  }
  return 0;
}
