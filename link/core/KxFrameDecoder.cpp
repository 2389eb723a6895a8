#include "KxFrameDecoder.h"

#include <QLocale>

namespace {
int word(const unsigned char* b, int k) { return b[k] * 256 + b[k + 1]; }

bool frame12Valid(const unsigned char* b) {
  return b[0] == 0x01 && (b[11] == 0x01 || b[11] == 0x03);
}

bool frame13Valid(const unsigned char* b) {
  return b[0] <= 2 && (b[8] == 1 || b[8] == 2) && b[9] >= 1 && b[9] <= 6 && b[12] != 0x00;
}
}  // namespace

QString KxFrame_HexDump(const QByteArray& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  QString dump;
  dump.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    dump += QLatin1Char(' ');
    dump += QLatin1Char(digits[b >> 4]);
    dump += QLatin1Char(digits[b & 0x0F]);
  }
  return dump;
}

QString KxFrame_FormatValue(double v) {
  QString s = QString::asprintf("%5.2f", v);
  return s.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

TKxFrame KxFrame_Decode(const QByteArray& line) {
  TKxFrame f;
  if (line.size() < 12) return f;
  f.Length = line.size() >= 13 ? 13 : 12;
  f.Bytes = line.left(f.Length);
  f.Dump = KxFrame_HexDump(f.Bytes);
  const auto* b = reinterpret_cast<const unsigned char*>(f.Bytes.constData());
  if (f.Length == 13) {
    f.Valid = frame13Valid(b);
    f.iTambMode = b[0];
    f.dRH = word(b, 2) / 10.0;
    f.dTamb = word(b, 6) / 10.0;
    f.iMode = b[8];
    f.iUnit = b[9];
    f.dVal = word(b, 10) / 100.0;
  } else {
    f.Valid = frame12Valid(b);
    f.dRH = word(b, 1) / 10.0;
    f.dTamb = word(b, 5) / 10.0;
    f.iMode = b[7];
    f.iUnit = b[8];
    f.dVal = word(b, 9) / 100.0;
  }
  return f;
}

void KxFrame_Apply(const TKxFrame& frame, TKxUniqueData& data) {
  if (!frame.Valid) return;
  if (frame.Length == 13) data.iTambMode = frame.iTambMode;
  data.dRH = frame.dRH;
  data.dTamb = frame.dTamb;
  data.iMode = frame.iMode;
  data.iUnit = frame.iUnit;
  data.dVal = frame.dVal;
  data.bLive = frame.Length == 13;
  data.strVal = KxFrame_FormatValue(data.dVal);
  if (data.iMode == 1 || data.iMode == 2) {
    data.dLo = 0;
    data.dHi = 30;
  }
}
