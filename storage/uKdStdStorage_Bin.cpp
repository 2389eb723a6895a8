// The binary storage format: header, body items and the name dictionary.
#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include "KdDsTypes.h"
#include "uKdStdStorage.h"

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "the binary format keeps values in their in-memory form");

namespace {

constexpr int KdBinHeaderSize = 12;
constexpr qint64 KdBinBufferSize = 32767;
constexpr uchar KdBinObjectBegin = 0xFF;
constexpr uchar KdBinObjectEnd = 0xFE;
// Indexes 0xFFFE and up cannot be told from the markers; no name gets one.
constexpr int KdBinIndexLimit = 0xFFFE;
// An object name is written as one byte, and bytes 0xFE and 0xFF are the markers.
constexpr int KdBinObjectIndexLimit = 0xFE;
// More entries than indexes can address means a damaged dictionary.
constexpr int KdBinMaxDictionary = 0x10000;
// Objects nest this deep at most on reading; a damaged file could otherwise exhaust the stack.
constexpr int KdBinMaxDepth = 256;
constexpr int KdBcdSize = 34;

// Fixed value size of a data type as the binary format stores it: -1 for BCD, -2 for the
// length-prefixed types, 0 for references, objects and dtUnknown (only the index).
int FixedSize(TKdDataType AType) {
  if (KdDataType_IsBCD(AType)) return -1;
  if (AType == dtUnknown) return 0;
  const int size = KdDataType_FixedSize(AType);
  return size < 0 ? -2 : size;
}

// Version 1 numbered the data types without six of today's; its reader raises the old ordinal
// step by step, and its writer lowers by the exact inverse.
int DataTypeFromV1(int AOrdinal) {
  int o = AOrdinal;
  if (o >= 29) o += 1;
  if (o >= 20) o += 3;
  if (o >= 12) o += 1;
  if (o >= 10) o += 1;
  return o;
}

int DataTypeToV1(int AType) {
  for (int o = 0; o < KdDataType_Count; ++o)
    if (DataTypeFromV1(o) == AType) return o;
  return -1;
}

}  // namespace

struct TKdBinStorage::TImpl {
  qint64 Start =
      0;  // where the storage begins in its stream; header and dictionary count from here

  // Reading.
  QIODevice* Dev = nullptr;
  QByteArray SlurpData;
  std::unique_ptr<QBuffer> Slurp;  // a sequential stream, read whole
  qint64 BodyEnd = 0;
  qint64 Pos = 0;
  qint64 BufStart = 0;  // stream position of Buf's first byte
  qint64 BufLen = 0;    // bytes read into Buf
  std::vector<char> Buf;
  int Depth = 0;

  // Writing.
  std::vector<char> WBuf = std::vector<char>(KdBinBufferSize + 1);
  qint64 WLen = 0;  // bytes in WBuf
  qint64 WPos = 0;  // stream position of WBuf's first byte
  bool Sequential = false;
  bool WriteFailed = false;
  QString WriteError;
  QString FileName;  // for the messages; empty for a borrowed stream
  QHash<QString, quint16> Exact;
  QHash<QString, quint16> Folded;
  // Rows repeat the same few value names: a small cache keyed by the enumeration's static name.
  struct TEnumCacheEntry {
    const char* Name = nullptr;
    quint16 Index = 0;
  };
  TEnumCacheEntry EnumCache[64];

  struct TEnumReadEntry {
    const TKdEnumTypeInfo* TypeInfo = nullptr;
    int Index = -1;
    int Value = 0;
  };
  TEnumReadEntry EnumReadCache[16];

  // The value of AInfo that dictionary entry AIndex (in range) names, -1 for none. Rows repeat
  // the same few value names.
  int EnumValueAt(const QStringList& ADictionary, const TKdEnumTypeInfo& AInfo, int AIndex) {
    TEnumReadEntry& cached = EnumReadCache[AIndex & 15];
    if (cached.TypeInfo == &AInfo && cached.Index == AIndex) return cached.Value;
    const int value = KdEnum_GetValue(AInfo, ADictionary.at(AIndex));
    if (value >= 0) cached = {&AInfo, AIndex, value};
    return value;
  }

  // Whether dictionary entry AIndex (in range) and AName are the same text, case ignored.
  static bool Matches(const QStringList& ADictionary, int AIndex, const QString& AName) {
    return KdStd_SameText(ADictionary.at(AIndex), AName);
  }

  // Whether the property name index at p (from Ready) is AName; an index past the dictionary is
  // a damaged file.
  static bool PropertyAt(const QStringList& ADictionary, const char* p, const QString& AName) {
    quint16 index;
    std::memcpy(&index, p, 2);
    if ((index & 0xFF) >= 0xFE) return false;
    if (index >= ADictionary.size()) TKdStorage::RaiseStorageError(er_KD_StdInvalidBinStorage);
    return Matches(ADictionary, index, AName);
  }

  static size_t Slot(const void* APtr) {
    return size_t((reinterpret_cast<quintptr>(APtr) * quint64(0x9E3779B97F4A7C15)) >> 58);
  }

  qint64 Left() const { return BodyEnd - Pos; }

  // Makes n bytes at Pos (n below the buffer size) sit in Buf and points at them; the caller has
  // checked that the stream holds them.
  Q_ALWAYS_INLINE const char* Peek(qint64 n) {
    if (Pos < BufStart || Pos + n > BufStart + BufLen) Fill(n);
    return Buf.data() + (Pos - BufStart);
  }
  // The n bytes at Pos when the body holds them and they already sit in Buf; null otherwise.
  Q_ALWAYS_INLINE const char* Ready(qint64 n) const {
    if (Pos + n > BodyEnd || Pos < BufStart || Pos + n > BufStart + BufLen) return nullptr;
    return Buf.data() + (Pos - BufStart);
  }
  // As Peek, and moves past them.
  const char* Take(qint64 n) {
    const char* p = Peek(n);
    Pos += n;
    return p;
  }
  Q_NEVER_INLINE void Fill(qint64 n) {
    if (!Dev->seek(Pos)) KdStd_RaiseError(er_KD_StdInvalidBinStorage);
    if (Buf.size() < size_t(KdBinBufferSize)) Buf.resize(size_t(KdBinBufferSize));
    const qint64 got = Dev->read(Buf.data(), KdBinBufferSize);
    BufLen = got < 0 ? 0 : got;
    BufStart = Pos;
    if (got < n) KdStd_RaiseError(er_KD_StdInvalidBinStorage);  // the stream shrank under us
  }

  // Reads n bytes at Pos; the caller has checked that the stream holds them.
  void ReadRaw(void* ADest, qint64 n) {
    if (n < KdBinBufferSize) {
      if (n > 0) std::memcpy(ADest, Take(n), size_t(n));
      return;
    }
    if (!Dev->seek(Pos) || Dev->read(static_cast<char*>(ADest), n) != n)
      KdStd_RaiseError(er_KD_StdInvalidBinStorage);
    Pos += n;
  }

  // Body reads: false when the body does not hold n more bytes (nothing consumed then).
  bool TryRead(void* ADest, qint64 n) {
    if (Left() < n) return false;
    ReadRaw(ADest, n);
    return true;
  }
  template <class T>
  bool TryRead(T& AValue) {
    if (Left() < qint64(sizeof(T))) return false;
    std::memcpy(&AValue, Take(sizeof(T)), sizeof(T));
    return true;
  }

  // Where n more bytes go in WBuf (made room for); the caller fills them.
  Q_ALWAYS_INLINE char* Reserve(qint64 n) {
    if (WLen + n > qint64(WBuf.size())) MakeRoom(n);
    char* p = WBuf.data() + WLen;
    WLen += n;
    return p;
  }
  Q_NEVER_INLINE void MakeRoom(qint64 n) {
    // A stream that cannot seek back for the header keeps everything until Close.
    if (Sequential)
      WBuf.resize(std::max<size_t>(WBuf.size() * 2, size_t(WLen + n)));
    else
      Flush();
    if (n > qint64(WBuf.size())) WBuf.resize(size_t(n));
  }
  void Put(const void* AData, qint64 n) {
    if (n > 0) std::memcpy(Reserve(n), AData, size_t(n));
  }
  template <class T>
  void PutValue(T AValue) {
    std::memcpy(Reserve(sizeof(T)), &AValue, sizeof(T));
  }
  qint64 WritePos() const { return WPos + WLen; }

  // A failed write: the storage cannot be completed any more.
  [[noreturn]] void Fail() {
    if (!WriteFailed) WriteError = Dev->errorString();
    WriteFailed = true;
    throw EKdFileError(
        FileName.isEmpty()
            ? QStringLiteral("Stream write error. %1").arg(WriteError)
            : QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, WriteError));
  }

  void Flush() {
    if (WLen == 0) return;
    const qint64 written = Dev->write(WBuf.data(), WLen);
    if (written != WLen) Fail();
    WPos += written;
    WLen = 0;
  }
};

bool TKdBinStorage::AcceptsExtension(const QString& AExt) {
  return KdStd_SameText(AExt, QStringLiteral(".KDB")) ||
         KdStd_SameText(AExt, QStringLiteral(".BIN")) ||
         KdStd_SameText(AExt, QStringLiteral(".DAT"));
}

TKdBinStorage::TKdBinStorage(const TKdResourceOptions* AResOpts)
    : TKdStorage(AResOpts), FImpl(std::make_unique<TImpl>()) {}

TKdBinStorage::~TKdBinStorage() = default;

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TKdBinStorage::Open(const QString& AFileName, QIODevice* AStream, TKdStorageMode AMode) {
  FImpl = std::make_unique<TImpl>();
  FDictionary.clear();
  FDictionaryIndex = 0;
  TKdStorage::Open(AFileName, AStream, AMode);
  TImpl& m = *FImpl;
  if (AMode == smWrite) {
    m.Dev = FStream;
    m.FileName = FWorkFileName;
    m.Sequential = FStream->isSequential();
    m.Start = m.Sequential ? 0 : FStream->pos();
    m.WPos = m.Start;
    const char zeros[KdBinHeaderSize] = {};
    m.Put(zeros, KdBinHeaderSize);  // the header is written at Close
    return;
  }

  if (FStream->isSequential()) {
    m.SlurpData = FStream->readAll();
    m.Slurp = std::make_unique<QBuffer>(&m.SlurpData);
    m.Slurp->open(QIODevice::ReadOnly);
    m.Dev = m.Slurp.get();
    m.Start = 0;
  } else {
    m.Dev = FStream;
    m.Start = FStream->pos();
  }
  const qint64 total = m.Dev->size() - m.Start;
  m.Pos = m.Start;
  m.BufStart = m.Start;
  m.BodyEnd = m.Start + std::max<qint64>(total, 0);
  uchar header[KdBinHeaderSize];
  if (!m.TryRead(header, KdBinHeaderSize) || std::memcmp(header, "KDBS", 4) != 0)
    RaiseStorageError(er_KD_StdInvalidBinStorage);
  FStreamVersion = qFromLittleEndian<quint16>(header + 4);
  const qint64 dictOffset = qFromLittleEndian<quint32>(header + 8);
  if (dictOffset < KdBinHeaderSize || dictOffset > total)
    RaiseStorageError(er_KD_StdInvalidBinStorage);

  // The dictionary runs from its offset to the end of the stream.
  m.Pos = m.Start + dictOffset;
  while (m.Left() > 0) {
    quint16 len;
    if (!m.TryRead(len) || (len & 1) || m.Left() < len || FDictionary.size() >= KdBinMaxDictionary)
      RaiseStorageError(er_KD_StdInvalidBinStorage);
    QString name(len / 2, Qt::Uninitialized);
    m.ReadRaw(name.data(), len);
    FDictionary.append(name);
  }
  m.BodyEnd = m.Start + dictOffset;
  m.Pos = m.Start + KdBinHeaderSize;
}

void TKdBinStorage::Close() {
  if (IsOpen() && FMode == smWrite) {
    TImpl& m = *FImpl;
    try {
      if (m.WriteFailed) m.Fail();
      const qint64 dictOffset = m.WritePos() - m.Start;
      // The header's offset field is 32 bits wide.
      if (dictOffset > qint64(0xFFFFFFFF)) RaiseStorageError(er_KD_StdDictOverflow);
      for (const QString& name : std::as_const(FDictionary)) {
        m.PutValue<quint16>(quint16(name.size() * 2));
        m.Put(name.constData(), name.size() * 2);
      }
      uchar header[KdBinHeaderSize] = {'K', 'D', 'B', 'S'};
      qToLittleEndian<quint16>(quint16(FStreamVersion), header + 4);
      qToLittleEndian<quint32>(quint32(dictOffset), header + 8);
      if (m.Sequential) {
        std::memcpy(m.WBuf.data(), header, KdBinHeaderSize);  // everything is still in the buffer
        m.Flush();
      } else {
        m.Flush();
        const qint64 end = m.WPos;
        if (!m.Dev->seek(m.Start) ||
            m.Dev->write(reinterpret_cast<const char*>(header), KdBinHeaderSize) !=
                KdBinHeaderSize ||
            !m.Dev->seek(end))
          m.Fail();
      }
    } catch (...) {
      FDictionary.clear();
      Abandon();
      throw;
    }
  }
  FDictionary.clear();
  FImpl = std::make_unique<TImpl>();
  TKdStorage::Close();
}

// ---------------------------------------------------------------------------------------------
// Writing

int TKdBinStorage::FindName(const QString& AName) {
  TImpl& m = *FImpl;
  int index = -1;
  if (auto exact = m.Exact.constFind(AName); exact != m.Exact.constEnd()) {
    index = *exact;
  } else if (auto folded = m.Folded.constFind(KdStd_FoldName(AName));
             folded != m.Folded.constEnd()) {
    index = *folded;
    m.Exact.insert(AName, *folded);
  }
  return index;
}

quint16 TKdBinStorage::LookupName(const QString& AName) {
  const int found = FindName(AName);
  if (found >= 0) return quint16(found);
  // Indexes whose low byte is 0xFE or 0xFF read as markers: they hold placeholders that no item
  // refers to (and that no name finds). The first pair follows the 254th name at once, later
  // pairs come before the next name, so files of up to 510 entries keep the format's layout.
  if ((FDictionaryIndex & 0xFF) == 0xFE && FDictionaryIndex < KdBinIndexLimit) AddPlaceholders();
  // An entry's length is 16 bits wide.
  if (FDictionaryIndex >= KdBinIndexLimit || AName.size() > 0x7FFF)
    RaiseStorageError(er_KD_StdDictOverflow);
  const quint16 index = quint16(FDictionaryIndex++);
  FDictionary.append(AName);
  FImpl->Exact.insert(AName, index);
  FImpl->Folded.insert(KdStd_FoldName(AName), index);
  if (FDictionaryIndex == 0xFE) AddPlaceholders();
  return index;
}

void TKdBinStorage::AddPlaceholders() {
  FDictionary.append(QStringLiteral("<end>"));
  FDictionary.append(QStringLiteral("<begin>"));
  FDictionaryIndex += 2;
}

void TKdBinStorage::WriteNamedValue(const QString& AName, const void* AData, quint32 ALen) {
  const quint16 index = LookupName(AName);
  if (!AData) ALen = 0;
  char* p = FImpl->Reserve(2 + qint64(ALen));
  std::memcpy(p, &index, 2);
  if (ALen) std::memcpy(p + 2, AData, ALen);
}

void TKdBinStorage::WriteObjectBegin(const QString& AObjectName) {
  // The name goes into one byte: refuse what could not be read back.
  const int found = FindName(AObjectName);
  if ((found < 0 && FDictionaryIndex >= KdBinObjectIndexLimit) || found >= KdBinObjectIndexLimit)
    RaiseStorageError(er_KD_StdDictOverflow);
  const uchar marker[2] = {KdBinObjectBegin, uchar(found >= 0 ? found : LookupName(AObjectName))};
  FImpl->Put(marker, 2);
}

void TKdBinStorage::WriteObjectEnd(const QString&) { FImpl->PutValue<uchar>(KdBinObjectEnd); }

void TKdBinStorage::WriteBoolean(const QString& APropName, bool AValue, bool ADefValue) {
  if (AValue == ADefValue) return;
  const uchar b = AValue ? 1 : 0;
  WriteNamedValue(APropName, &b, 1);
}

void TKdBinStorage::WriteDate(const QString& APropName, TDateTime AValue, TDateTime ADefValue) {
  if (AValue != ADefValue) WriteNamedValue(APropName, &AValue, 8);
}

void TKdBinStorage::WriteFloat(const QString& APropName, double AValue, double ADefValue) {
  if (AValue != ADefValue) WriteNamedValue(APropName, &AValue, 8);
}

void TKdBinStorage::WriteInteger(const QString& APropName, qint32 AValue, qint32 ADefValue) {
  if (AValue != ADefValue) WriteNamedValue(APropName, &AValue, 4);
}

void TKdBinStorage::WriteLongWord(const QString& APropName, quint32 AValue, quint32 ADefValue) {
  if (AValue != ADefValue) WriteNamedValue(APropName, &AValue, 4);
}

void TKdBinStorage::WriteInt64(const QString& APropName, qint64 AValue, qint64 ADefValue) {
  if (AValue != ADefValue) WriteNamedValue(APropName, &AValue, 8);
}

void TKdBinStorage::WriteAnsiString(const QString& APropName, const QByteArray& AValue,
                                    const QByteArray& ADefValue) {
  if (AValue == ADefValue) return;
  const quint32 len = quint32(AValue.size());
  WriteNamedValue(APropName, &len, 4);
  if (len) FImpl->Put(AValue.constData(), len);
}

void TKdBinStorage::WriteWideString(const QString& APropName, const QString& AValue,
                                    const QString& ADefValue) {
  if (AValue == ADefValue) return;
  const quint32 len = quint32(AValue.size() * 2);
  WriteNamedValue(APropName, &len, 4);
  if (len) FImpl->Put(AValue.constData(), len);
}

void TKdBinStorage::WriteValue(const QString& APropName, quint16 APropIndex, TKdDataType ADataType,
                               const void* ABuff, quint32 ALen) {
  if (!ABuff) return;
  TImpl& m = *FImpl;
  const quint16 index = FStreamVersion >= 4 ? APropIndex : LookupName(APropName);
  const int size = FixedSize(ADataType);
  if (size > 0) {
    char* p = m.Reserve(2 + size);
    std::memcpy(p, &index, 2);
    // The common sizes as fixed copies.
    switch (size) {
      case 8:
        std::memcpy(p + 2, ABuff, 8);
        break;
      case 4:
        std::memcpy(p + 2, ABuff, 4);
        break;
      case 2:
        std::memcpy(p + 2, ABuff, 2);
        break;
      default:
        std::memcpy(p + 2, ABuff, size_t(size));
        break;
    }
    return;
  }
  m.PutValue<quint16>(index);
  if (size == -1) {
    if (FStreamVersion >= 4) {
      // Only the significant bytes: (precision + 1) div 2 + 2, within the 34-byte record.
      const int precision = *static_cast<const uchar*>(ABuff);
      const uchar n = uchar(std::min((precision + 1) / 2 + 2, KdBcdSize));
      m.PutValue<uchar>(n);
      m.Put(ABuff, n);
    } else {
      m.Put(ABuff, KdBcdSize);
    }
  } else if (size == -2) {
    const quint32 bytes = KdDataType_IsWide(ADataType) ? ALen * 2 : ALen;
    m.PutValue<quint32>(bytes);
    m.Put(ABuff, bytes);
  }
}

int TKdBinStorage::EnumNameIndex(const TKdEnumTypeInfo& ATypeInfo, int AValue, bool AAssign) {
  // Rows repeat the same few value names.
  const char* name = AValue >= 0 && AValue < ATypeInfo.Count ? ATypeInfo.Names[AValue] : nullptr;
  TImpl::TEnumCacheEntry& cached = FImpl->EnumCache[TImpl::Slot(name)];
  if (name && cached.Name == name) return cached.Index;
  const QString text = KdEnum_GetName(ATypeInfo, AValue);
  const int index = AAssign ? int(LookupName(text)) : FindName(text);
  if (index >= 0) cached = {name, quint16(index)};
  return index;
}

void TKdBinStorage::WriteEnum(const QString& APropName, const TKdEnumTypeInfo& ATypeInfo,
                              int AValue, int ADefValue) {
  if (AValue == ADefValue) return;
  Q_ASSERT_X(AValue >= 0 && AValue < ATypeInfo.Count, "TKdBinStorage::WriteEnum", ATypeInfo.Name);
  if (FStreamVersion >= 5) {
    const quint16 index = quint16(EnumNameIndex(ATypeInfo, AValue, true));
    WriteNamedValue(APropName, &index, 2);
  } else if (FStreamVersion >= 3) {
    WriteString(APropName, KdEnum_GetName(ATypeInfo, AValue).mid(2),
                KdEnum_GetName(ATypeInfo, ADefValue).mid(2));
  } else {
    qint32 ordinal = AValue;
    if (FStreamVersion <= 1 && &ATypeInfo == &TypeInfo_TKdDataType) {
      ordinal = DataTypeToV1(AValue);
      // Version 1 has no number for this type.
      if (ordinal < 0)
        RaiseStorageError(er_KD_StdUnknownStorageFormat, {KdEnum_GetName(ATypeInfo, AValue)});
    }
    WriteNamedValue(APropName, &ordinal, 4);
  }
}

// ---------------------------------------------------------------------------------------------
// Reading

QString TKdBinStorage::ReadPropertyName() {
  quint16 index;
  if (!FImpl->TryRead(index) || (index & 0xFF) >= 0xFE) return QString();
  if (index >= FDictionary.size()) RaiseStorageError(er_KD_StdInvalidBinStorage);
  return FDictionary.at(index);
}

int TKdBinStorage::ReadObjectMarkerIndex() {
  if (const char* p = FImpl->Ready(2)) {
    if (uchar(p[0]) != KdBinObjectBegin) {
      FImpl->Pos += 1;
      return -1;
    }
    const int index = uchar(p[1]);
    if (index >= FDictionary.size()) RaiseStorageError(er_KD_StdInvalidBinStorage);
    FImpl->Pos += 2;
    return index;
  }
  uchar marker[2];
  if (!FImpl->TryRead(marker[0]) || marker[0] != KdBinObjectBegin || !FImpl->TryRead(marker[1]))
    return -1;
  if (marker[1] >= FDictionary.size()) RaiseStorageError(er_KD_StdInvalidBinStorage);
  return marker[1];
}

bool TKdBinStorage::ReadObjectMarker(QString& AName) {
  const int index = ReadObjectMarkerIndex();
  AName = index < 0 ? QString() : FDictionary.at(index);
  return index >= 0;
}

bool TKdBinStorage::ReadEndMarker() {
  if (const char* p = FImpl->Ready(1)) {
    FImpl->Pos += 1;
    return uchar(p[0]) == KdBinObjectEnd;
  }
  uchar b;
  return FImpl->TryRead(b) && b == KdBinObjectEnd;
}

bool TKdBinStorage::TestProperty(const QString& APropName) {
  const qint64 pos = FImpl->Pos;
  quint16 index;
  bool match = false;
  if (FImpl->TryRead(index) && (index & 0xFF) < 0xFE) {
    if (index >= FDictionary.size()) RaiseStorageError(er_KD_StdInvalidBinStorage);
    match = FImpl->Matches(FDictionary, index, APropName);
  }
  FImpl->Pos = pos;
  return match;
}

bool TKdBinStorage::TestAndReadProperty(const QString& APropName) {
  if (const char* p = FImpl->Ready(2)) {
    const bool match = FImpl->PropertyAt(FDictionary, p, APropName);
    if (match) FImpl->Pos += 2;
    return match;
  }
  const bool match = TestProperty(APropName);
  if (match) FImpl->Pos += 2;
  return match;
}

// Reads a property's value bytes; a value cut short by the end of the body fails with 711.
#define KD_READ_VALUE(T, name, def)                                                  \
  do {                                                                               \
    if (const char* p_ = FImpl->Ready(2 + qint64(sizeof(T)))) {                      \
      if (!FImpl->PropertyAt(FDictionary, p_, name)) return def;                     \
      T value_;                                                                      \
      std::memcpy(&value_, p_ + 2, sizeof(T));                                       \
      FImpl->Pos += 2 + qint64(sizeof(T));                                           \
      return value_;                                                                 \
    }                                                                                \
    if (!TestAndReadProperty(name)) return def;                                      \
    T value_;                                                                        \
    if (!FImpl->TryRead(value_)) RaiseStorageError(er_KD_StdCannotReadProp, {name}); \
    return value_;                                                                   \
  } while (0)

bool TKdBinStorage::ReadBoolean(const QString& APropName, bool ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  uchar b;
  if (!FImpl->TryRead(b)) RaiseStorageError(er_KD_StdCannotReadProp, {APropName});
  return b != 0;
}

TDateTime TKdBinStorage::ReadDate(const QString& APropName, TDateTime ADefValue) {
  KD_READ_VALUE(double, APropName, ADefValue);
}

double TKdBinStorage::ReadFloat(const QString& APropName, double ADefValue) {
  KD_READ_VALUE(double, APropName, ADefValue);
}

qint32 TKdBinStorage::ReadInteger(const QString& APropName, qint32 ADefValue) {
  KD_READ_VALUE(qint32, APropName, ADefValue);
}

quint32 TKdBinStorage::ReadLongWord(const QString& APropName, quint32 ADefValue) {
  KD_READ_VALUE(quint32, APropName, ADefValue);
}

qint64 TKdBinStorage::ReadInt64(const QString& APropName, qint64 ADefValue) {
  KD_READ_VALUE(qint64, APropName, ADefValue);
}

#undef KD_READ_VALUE

QByteArray TKdBinStorage::ReadAnsiString(const QString& APropName, const QByteArray& ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  quint32 len;
  if (!FImpl->TryRead(len) || len > FImpl->Left())
    RaiseStorageError(er_KD_StdCannotReadProp, {APropName});
  QByteArray value(qsizetype(len), Qt::Uninitialized);
  FImpl->ReadRaw(value.data(), len);
  return value;
}

QString TKdBinStorage::ReadWideString(const QString& APropName, const QString& ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  quint32 len;
  if (!FImpl->TryRead(len) || (len & 1) || len > FImpl->Left())
    RaiseStorageError(er_KD_StdCannotReadProp, {APropName});
  QString value(qsizetype(len / 2), Qt::Uninitialized);
  FImpl->ReadRaw(value.data(), len);
  return value;
}

bool TKdBinStorage::ReadValue(const QString& APropName, quint16 APropIndex, TKdDataType ADataType,
                              const void*& ABuff, quint32& ALen) {
  TImpl& m = *FImpl;
  const qint64 size = FixedSize(ADataType);
  if (FStreamVersion >= 4 && size > 0) {
    // The common case: an index and a fixed-size value that the read buffer holds whole.
    if (const char* p = m.Ready(2 + size)) {
      quint16 index;
      std::memcpy(&index, p, 2);
      if (index != APropIndex) {
        ABuff = nullptr;
        ALen = 0;
        return false;
      }
      m.Pos += 2 + size;
      ABuff = p + 2;
      ALen = quint32(size);
      return true;
    }
  }
  return ReadValueSlow(APropName, APropIndex, ADataType, ABuff, ALen);
}

int TKdBinStorage::ReadFixedValues(const quint16* AIndexes, const TKdDataType* ATypes, int ACount,
                                   const void** ABuffs, quint32* ALens) {
  TImpl& m = *FImpl;
  if (FStreamVersion < 4 || m.Pos < m.BufStart) return 0;
  // The bytes at hand: up to the end of the body or of the read buffer, whichever comes first.
  const char* const start = m.Buf.data() + (m.Pos - m.BufStart);
  const char* at = start;
  const qint64 avail = std::min(m.BodyEnd, m.BufStart + m.BufLen) - m.Pos;
  int k = 0;
  for (qint64 left = avail; k < ACount; ++k) {
    const qint64 size = FixedSize(ATypes[k]);
    if (size <= 0 || left < 2 + size) break;
    quint16 index;
    std::memcpy(&index, at, 2);
    if (index != AIndexes[k]) {
      ABuffs[k] = nullptr;
      ALens[k] = 0;
      continue;
    }
    ABuffs[k] = at + 2;
    ALens[k] = quint32(size);
    at += 2 + size;
    left -= 2 + size;
  }
  m.Pos += at - start;
  return k;
}

Q_NEVER_INLINE bool TKdBinStorage::ReadValueSlow(const QString& APropName, quint16 APropIndex,
                                                 TKdDataType ADataType, const void*& ABuff,
                                                 quint32& ALen) {
  TImpl& m = *FImpl;
  qint64 size = FixedSize(ADataType);
  ABuff = nullptr;
  ALen = 0;
  if (FStreamVersion >= 4) {
    if (m.Left() < 2) return false;
    quint16 index;
    std::memcpy(&index, m.Peek(2), 2);
    if (index != APropIndex) return false;
    m.Pos += 2;
  } else if (!TestAndReadProperty(APropName)) {
    return false;
  }
  if (size == -1) {
    if (FStreamVersion >= 4) {
      uchar n;
      if (!m.TryRead(n) || n > KdBcdSize || n > m.Left())
        RaiseStorageError(er_KD_StdCannotReadRAW, {APropName});
      char* buf = AcquireBuffer(KdBcdSize);
      m.ReadRaw(buf, n);
      std::memset(buf + n, 0, KdBcdSize - n);
      ABuff = buf;
      ALen = KdBcdSize;
      return true;
    }
    size = KdBcdSize;
  } else if (size == -2) {
    quint32 len;
    if (!m.TryRead(len) || (KdDataType_IsWide(ADataType) && (len & 1)))
      RaiseStorageError(er_KD_StdCannotReadRAW, {APropName});
    size = len;
  }
  if (size > m.Left()) RaiseStorageError(er_KD_StdCannotReadRAW, {APropName});
  if (size > 0 && size < KdBinBufferSize) {
    ABuff = m.Take(size);  // straight from the read buffer: valid until the next read
  } else {
    char* buf = AcquireBuffer(size);
    m.ReadRaw(buf, size);
    ABuff = buf;
  }
  ALen = quint32(KdDataType_IsWide(ADataType) ? size / 2 : size);
  return true;
}

namespace {

enum { nRow, nID, nState, nPrior, nError, nVersion, nUsable = 8, nBytes = 9 };

// Whether rows of the shape can be read and written whole: every value must have the fixed size
// the row expects, and the longest such row must fit the read buffer with room to spare. Noted
// in the shape at the first call.
bool PlainRowUsable(const TKdPlainRowShape& AShape) {
  int* notes = AShape.Notes;
  if (notes[nUsable] < 0) {
    qint64 bytes = 2 + 6 + 4 + 4 + 1;
    bool usable = AShape.StateType != nullptr && AShape.Count >= 0;
    for (int k = 0; usable && k < AShape.Count; ++k) {
      const int size = FixedSize(AShape.Types[k]);
      usable = size > 0 && size == AShape.Sizes[k];
      bytes += 3 * (2 + size);
    }
    bytes += 3 * 3 + 2;
    notes[nUsable] = usable && bytes <= KdBinBufferSize / 4 ? 1 : 0;
    notes[nBytes] = int(std::min(bytes, KdBinBufferSize));
  }
  return notes[nUsable] == 1;
}

}  // namespace

bool TKdBinStorage::ReadPlainRow(const TKdPlainRowShape& AShape, TKdPlainRow& ARow) {
  TImpl& m = *FImpl;
  int* notes = AShape.Notes;
  // Stream versions before 5 keep the states as texts; the depth limit is checked item by item.
  if (FMode != smRead || FStreamVersion < 5 || m.Depth + 2 > KdBinMaxDepth || LoadLevel() == 0 ||
      !PlainRowUsable(AShape))
    return false;
  const char* const start = m.Ready(notes[nBytes]);
  if (!start) return false;  // near the end of the read buffer or of the body
  const auto* p = reinterpret_cast<const uchar*>(start);
  const int dictSize = int(FDictionary.size());
  // Whether dictionary entry AIndex is the name of note ANote. The noted names differ from each
  // other, so an entry noted for another name is not this one.
  auto lookUp = [&](int AIndex, int ANote, const QString& AName) {
    for (int i = nRow; i < nUsable; ++i)
      if (AIndex == notes[i]) return false;
    if (!m.Matches(FDictionary, AIndex, AName)) return false;
    notes[ANote] = AIndex;
    return true;
  };
  auto named = [&](int AIndex, int ANote, const QString& AName) __attribute__((always_inline)) {
    return AIndex == notes[ANote] || lookUp(AIndex, ANote, AName);
  };
  auto load16 = [](const uchar* q) {
    quint16 v;
    std::memcpy(&v, q, 2);
    return int(v);
  };
  if (p[0] != KdBinObjectBegin || p[1] >= dictSize || !named(p[1], nRow, AShape.RowName))
    return false;
  p += 2;
  // The properties, each only when it differs from its default; a marker ends them.
  auto property = [&](int ANote, const QString& AName, bool& AFound) {
    const int index = load16(p);
    AFound = false;
    if ((index & 0xFF) >= 0xFE) return true;
    if (index >= dictSize) return false;
    AFound = named(index, ANote, AName);
    return true;
  };
  auto state = [&](int ANote, const QString& AName, int& AValue) {
    bool found;
    if (!property(ANote, AName, found)) return false;
    AValue = -1;
    if (!found) return true;
    const int index = load16(p + 2);
    if (index >= dictSize) return false;
    AValue = m.EnumValueAt(FDictionary, *AShape.StateType, index);
    if (AValue < 0) return false;
    p += 4;
    return true;
  };
  bool found;
  if (!property(nID, AShape.IDName, found)) return false;
  ARow.HasRowID = found;
  if (found) {
    std::memcpy(&ARow.RowID, p + 2, 4);
    p += 6;
  }
  if (!state(nState, AShape.StateName, ARow.State) ||
      !state(nPrior, AShape.PriorStateName, ARow.PriorState))
    return false;
  // A row error comes as an object before the versions.
  if (p[0] == KdBinObjectBegin && (p[1] >= dictSize || named(p[1], nError, AShape.ErrorName)))
    return false;
  for (int v = 0; v < 3; ++v) {
    if (p[0] == KdBinObjectBegin && p[1] >= dictSize) return false;
    ARow.HasVersion[v] =
        p[0] == KdBinObjectBegin && named(p[1], nVersion + v, AShape.VersionNames[v]);
    if (!ARow.HasVersion[v]) continue;
    p += 2;
    const void** values = ARow.Values + v * AShape.Count;
    for (int k = 0; k < AShape.Count; ++k) {
      if (load16(p) != AShape.Indexes[k]) {
        values[k] = nullptr;
        continue;
      }
      values[k] = p + 2;
      p += 2 + AShape.Sizes[k];
    }
    if (p[0] != KdBinObjectEnd) return false;
    ++p;
  }
  if (p[0] != KdBinObjectEnd) return false;
  m.Pos += reinterpret_cast<const char*>(p + 1) - start;
  return true;
}

bool TKdBinStorage::WritePlainRow(const TKdPlainRowShape& AShape, const TKdPlainRow& ARow) {
  // Before version 5 the states are texts.
  if (FMode != smWrite || FStreamVersion < 5 || !PlainRowUsable(AShape)) return false;
  TImpl& m = *FImpl;
  int* notes = AShape.Notes;
  // Every name must have its index already: a first use takes the next one, in the order the
  // items' own writes give.
  auto known = [&](int ANote, const QString& AName) {
    if (notes[ANote] < 0) notes[ANote] = FindName(AName);
    return notes[ANote] >= 0;
  };
  auto objectKnown = [&](int ANote, const QString& AName) {
    return known(ANote, AName) && notes[ANote] < KdBinObjectIndexLimit;
  };
  auto enumIndex = [&](int AValue) {
    return AValue < AShape.StateType->Count ? EnumNameIndex(*AShape.StateType, AValue, false) : -1;
  };
  if (!objectKnown(nRow, AShape.RowName) || (ARow.HasRowID && !known(nID, AShape.IDName)))
    return false;
  const int state = ARow.State < 0 ? -1 : enumIndex(ARow.State);
  const int prior = ARow.PriorState < 0 ? -1 : enumIndex(ARow.PriorState);
  if ((ARow.State >= 0 && (state < 0 || !known(nState, AShape.StateName))) ||
      (ARow.PriorState >= 0 && (prior < 0 || !known(nPrior, AShape.PriorStateName))))
    return false;
  for (int v = 0; v < 3; ++v)
    if (ARow.HasVersion[v] && !objectKnown(nVersion + v, AShape.VersionNames[v])) return false;

  const qint64 room = notes[nBytes];
  auto* const start = reinterpret_cast<uchar*>(m.Reserve(room));
  uchar* p = start;
  auto put16 = [&p](int AValue) {
    const quint16 v = quint16(AValue);
    std::memcpy(p, &v, 2);
    p += 2;
  };
  *p++ = KdBinObjectBegin;
  *p++ = uchar(notes[nRow]);
  if (ARow.HasRowID) {
    put16(notes[nID]);
    std::memcpy(p, &ARow.RowID, 4);
    p += 4;
  }
  if (state >= 0) {
    put16(notes[nState]);
    put16(state);
  }
  if (prior >= 0) {
    put16(notes[nPrior]);
    put16(prior);
  }
  for (int v = 0; v < 3; ++v) {
    if (!ARow.HasVersion[v]) continue;
    *p++ = KdBinObjectBegin;
    *p++ = uchar(notes[nVersion + v]);
    const void* const* values = ARow.Values + v * AShape.Count;
    for (int k = 0; k < AShape.Count; ++k) {
      if (!values[k]) continue;
      put16(AShape.Indexes[k]);
      const qint32 size = AShape.Sizes[k];
      switch (size) {
        case 8:
          std::memcpy(p, values[k], 8);
          break;
        case 4:
          std::memcpy(p, values[k], 4);
          break;
        default:
          std::memcpy(p, values[k], size_t(size));
          break;
      }
      p += size;
    }
    *p++ = KdBinObjectEnd;
  }
  *p++ = KdBinObjectEnd;
  m.WLen -= room - (p - start);  // the room taken back that the row did not need
  return true;
}

int TKdBinStorage::ReadEnum(const QString& APropName, const TKdEnumTypeInfo& ATypeInfo,
                            int ADefValue) {
  if (FStreamVersion >= 5) {
    quint16 index;
    if (const char* p = FImpl->Ready(4)) {
      if (!FImpl->PropertyAt(FDictionary, p, APropName)) return ADefValue;
      std::memcpy(&index, p + 2, 2);
      FImpl->Pos += 4;
    } else {
      if (!TestAndReadProperty(APropName)) return ADefValue;
      if (!FImpl->TryRead(index)) RaiseStorageError(er_KD_StdCannotReadProp, {APropName});
    }
    if (index >= FDictionary.size()) RaiseStorageError(er_KD_StdInvalidBinStorage);
    const int value = FImpl->EnumValueAt(FDictionary, ATypeInfo, index);
    if (value < 0) RaiseStorageError(er_KD_StdCannotReadProp, {APropName});
    return value;
  }
  if (FStreamVersion >= 3) {
    const QString text = ReadString(APropName, QString());
    if (text.isEmpty()) return ADefValue;
    const int value =
        KdEnum_GetValue(ATypeInfo, KdEnum_GetName(ATypeInfo, ADefValue).left(2) + text);
    if (value < 0) RaiseStorageError(er_KD_StdCannotReadProp, {APropName});
    return value;
  }
  if (!TestAndReadProperty(APropName)) return ADefValue;
  qint32 ordinal;
  if (!FImpl->TryRead(ordinal)) RaiseStorageError(er_KD_StdCannotReadProp, {APropName});
  // An ordinal out of range fails below; only one in range is renumbered (without overflow).
  if (FStreamVersion <= 1 && &ATypeInfo == &TypeInfo_TKdDataType && ordinal >= 0 &&
      ordinal < ATypeInfo.Count)
    ordinal = DataTypeFromV1(ordinal);
  if (ordinal < 0 || ordinal >= ATypeInfo.Count)
    RaiseStorageError(er_KD_StdCannotReadProp, {APropName});
  return ordinal;
}

QString TKdBinStorage::ReadObjectBegin(const QString& AObjectName) {
  if (FImpl->Depth >= KdBinMaxDepth)
    RaiseStorageError(er_KD_StdCannotReadObj,
                      {AObjectName.isEmpty() ? QStringLiteral("<unknown>") : AObjectName});
  const int index = ReadObjectMarkerIndex();
  if (index < 0) RaiseStorageError(er_KD_StdCannotReadObj, {QStringLiteral("<unknown>")});
  if (!AObjectName.isEmpty() && !FImpl->Matches(FDictionary, index, AObjectName))
    RaiseStorageError(er_KD_StdCannotReadObj, {AObjectName});
  ++FImpl->Depth;
  return AObjectName.isEmpty() ? FDictionary.at(index) : AObjectName;
}

void TKdBinStorage::ReadObjectEnd(const QString& AObjectName) {
  if (FImpl->Depth > 0) --FImpl->Depth;
  if (!ReadEndMarker()) RaiseStorageError(er_KD_StdCannotReadObj, {AObjectName});
}

bool TKdBinStorage::TestObject(const QString& AObjectName) {
  if (const char* p = FImpl->Ready(2)) {
    if (uchar(p[0]) != KdBinObjectBegin) return false;
    const int index = uchar(p[1]);
    if (index >= FDictionary.size()) RaiseStorageError(er_KD_StdInvalidBinStorage);
    return FImpl->Matches(FDictionary, index, AObjectName);
  }
  const qint64 pos = FImpl->Pos;
  const int index = ReadObjectMarkerIndex();
  const bool match = index >= 0 && FImpl->Matches(FDictionary, index, AObjectName);
  FImpl->Pos = pos;
  return match;
}

bool TKdBinStorage::IsObjectEnd(const QString&) {
  if (const char* p = FImpl->Ready(1)) return uchar(p[0]) == KdBinObjectEnd;
  const qint64 pos = FImpl->Pos;
  const bool end = ReadEndMarker();
  FImpl->Pos = pos;
  return end;
}

std::unique_ptr<TKdStorageBookmark> TKdBinStorage::GetBookmark() {
  return std::make_unique<TKdBinStorageBmk>(FMode == smWrite ? FImpl->WritePos() : FImpl->Pos);
}

void TKdBinStorage::SetBookmark(const TKdStorageBookmark& AValue) {
  const auto* bookmark = dynamic_cast<const TKdBinStorageBmk*>(&AValue);
  Q_ASSERT_X(bookmark, "TKdBinStorage::SetBookmark", "a bookmark of another storage");
  if (bookmark && FMode == smRead) FImpl->Pos = bookmark->FPos;
}
