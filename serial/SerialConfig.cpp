// The serial configuration text: a whole port set-up as one 95-character string that is
// verified when it is read back.
#include <climits>
#include <cstring>

#include "Serial.h"

namespace {

constexpr char kSignature[] = "RRS1";
constexpr int kAreaSize = 128;
constexpr int kChecksumPos = 92;
constexpr int kChecksumWidth = 3;

// One field of the text. Numbers are tested against their range, flags are true above 0, and
// character codes keep their low 8 bits and never make a text invalid.
struct TCfgField {
  enum TKind { Number, Flag, Code };
  int Pos;
  int Width;
  TKind Kind;
  long long (*Get)(const TSerialConfig&);
  void (*Put)(TSerialConfig&, int);
  int Min = INT_MIN;
  int Max = INT_MAX;
};

#define KX_NUM(field, type)                                                            \
  [](const TSerialConfig& c) -> long long { return static_cast<long long>(c.field); }, \
      [](TSerialConfig& c, int v) { c.field = type(v); }
#define KX_FLAG(field)                                                 \
  [](const TSerialConfig& c) -> long long { return c.field ? 1 : 0; }, \
      [](TSerialConfig& c, int v) { c.field = v > 0; }
#define KX_CODE(field)                                                                     \
  [](const TSerialConfig& c) -> long long { return static_cast<unsigned char>(c.field); }, \
      [](TSerialConfig& c, int v) { c.field = char(v & 0xFF); }

const TCfgField kFields[] = {
    {4, 3, TCfgField::Number, KX_NUM(COMPort, int)},
    {7, 6, TCfgField::Number, KX_NUM(Baudrate, int), 50, 921600},
    {13, 1, TCfgField::Number, KX_NUM(DataBits, TDataBits), 0, 4},
    {14, 1, TCfgField::Number, KX_NUM(ParityBit, TParityBit), 0, 4},
    {15, 1, TCfgField::Number, KX_NUM(StopBits, TStopBits), 0, 2},
    {16, 8, TCfgField::Number, KX_NUM(BufSizeTrm, int)},
    {24, 8, TCfgField::Number, KX_NUM(BufSizeRec, int)},
    {32, 1, TCfgField::Flag, KX_FLAG(HandshakeRtsCts)},
    {33, 1, TCfgField::Flag, KX_FLAG(HandshakeDtrDsr)},
    {34, 1, TCfgField::Flag, KX_FLAG(HandshakeXOnXOff)},
    {35, 1, TCfgField::Flag, KX_FLAG(RTSActive)},
    {36, 1, TCfgField::Flag, KX_FLAG(DTRActive)},
    {37, 3, TCfgField::Code, KX_CODE(XOnChar)},
    {40, 3, TCfgField::Code, KX_CODE(XOffChar)},
    {43, 8, TCfgField::Number, KX_NUM(XOffLimit, int)},
    {51, 8, TCfgField::Number, KX_NUM(XOnLimit, int)},
    {59, 3, TCfgField::Code, KX_CODE(ErrorChar)},
    {62, 3, TCfgField::Code, KX_CODE(EofChar)},
    {65, 3, TCfgField::Code, KX_CODE(EventChar)},
    {68, 1, TCfgField::Flag, KX_FLAG(ContinueOnXOff)},
    {69, 1, TCfgField::Flag, KX_FLAG(UseErrorChar)},
    {70, 1, TCfgField::Flag, KX_FLAG(EliminateNullChar)},
    {71, 1, TCfgField::Flag, KX_FLAG(AbortOnError)},
    {72, 10, TCfgField::Number, KX_NUM(RecTimeOut, int)},
    {82, 10, TCfgField::Number, KX_NUM(TrmTimeOut, int)},
};

#undef KX_NUM
#undef KX_FLAG
#undef KX_CODE

unsigned char checksum(const char* area) {
  unsigned char x = 0;
  for (int i = 0; i < kChecksumPos; ++i) x ^= static_cast<unsigned char>(area[i]);
  return x;
}

// The field's characters up to its first zero byte as a 32-bit integer: an optional sign and
// decimal digits, nothing else.
bool readNumber(const char* area, int pos, int width, int& out) {
  int len = 0;
  while (len < width && area[pos + len] != '\0') ++len;
  const char* p = area + pos;
  const char* end = p + len;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == end) return false;
  long long v = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  out = int(v);
  return true;
}

}  // namespace

QByteArray TSerial::ConfigToStr(const TSerialConfig& SerialConfig) const {
  if (!SerialConfig.Valid) return QByteArray();
  char area[kAreaSize] = {};
  std::memcpy(area, kSignature, 4);
  for (const TCfgField& f : kFields) {
    const long long v = f.Get(SerialConfig);
    // Zero-filled on the left, a negative value with its "-" after the zeros; a text wider than
    // its field is cut to the field's first characters, so the text always has its 95
    // characters (such a text may not read back).
    const QByteArray text = QByteArray::number(v).left(f.Width);
    std::memset(area + f.Pos, '0', size_t(f.Width - text.size()));
    std::memcpy(area + f.Pos + f.Width - text.size(), text.constData(), size_t(text.size()));
  }
  const QByteArray sum = QByteArray::number(checksum(area)).rightJustified(kChecksumWidth, '0');
  std::memcpy(area + kChecksumPos, sum.constData(), kChecksumWidth);
  return QByteArray(area);
}

TSerialConfig TSerial::StrToConfig(const QByteArray& CfgStr) const {
  TSerialConfig r = GetConfig();
  r.Valid = false;
  if (CfgStr.size() <= 4) return r;
  char area[kAreaSize] = {};
  std::memcpy(area, CfgStr.constData(), size_t(qMin<qsizetype>(CfgStr.size(), kAreaSize - 1)));
  if (std::memcmp(area, kSignature, 4) != 0) return r;
  int sum = 0;
  if (!readNumber(area, kChecksumPos, kChecksumWidth, sum) || sum != checksum(area)) return r;
  for (const TCfgField& f : kFields) {
    int v = 0;
    const bool isNumber = readNumber(area, f.Pos, f.Width, v);
    if (f.Kind == TCfgField::Code) {
      if (isNumber) f.Put(r, v);  // a code that is no number keeps the current character
      continue;
    }
    if (!isNumber || v < f.Min || v > f.Max) return r;
    f.Put(r, v);
  }
  r.Valid = true;
  return r;
}
