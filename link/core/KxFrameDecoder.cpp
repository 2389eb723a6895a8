#include "KxFrameDecoder.h"

#include <QLocale>
#include <vector>

namespace {
int word(const unsigned char* b, int k) { return b[k] * 256 + b[k + 1]; }

bool frame12Valid(const unsigned char* b) {
  return b[0] == 0x01 && (b[11] == 0x01 || b[11] == 0x03);
}

bool frame13Valid(const unsigned char* b) {
  return b[0] <= 2 && (b[8] == 1 || b[8] == 2) && b[9] >= 1 && b[9] <= 6 && b[12] != 0x00;
}

bool layoutValid(const unsigned char* b, int length) {
  return length == 12 ? frame12Valid(b) : frame13Valid(b);
}

// The lengths of the frames a line is made of, or none. A cut in which every frame passes its
// rules is taken when it is the only such cut. Frames that fail their rules are taken only
// where the line's length allows a single cut at all; otherwise the frames' places would be a
// guess, and a guess that shifts them can make bytes of two frames pass for one.
QList<int> cutIntoFrames(const QByteArray& line) {
  const auto n = static_cast<size_t>(line.size());
  const auto* b = reinterpret_cast<const unsigned char*>(line.constData());
  // For the rest of the line from i: how many cuts there are (0, 1, or 2 for more), counting
  // every cut and counting only cuts of passing frames.
  std::vector<int> cuts(n + 1, 0), passingCuts(n + 1, 0);
  cuts[n] = passingCuts[n] = 1;
  for (size_t i = n; i-- > 0;) {
    for (const size_t length : {size_t(12), size_t(13)}) {
      if (i + length > n) continue;
      cuts[i] = qMin(2, cuts[i] + cuts[i + length]);
      if (layoutValid(b + i, int(length)))
        passingCuts[i] = qMin(2, passingCuts[i] + passingCuts[i + length]);
    }
  }
  const bool allPass = passingCuts[0] == 1;
  if (!allPass && !(passingCuts[0] == 0 && cuts[0] == 1)) return {};
  const std::vector<int>& follow = allPass ? passingCuts : cuts;
  QList<int> lengths;
  bool anyPasses = false;
  for (size_t i = 0; i < n;) {
    const size_t from = i;
    for (const size_t length : {size_t(12), size_t(13)}) {
      if (i + length > n || follow[i + length] == 0) continue;
      const bool valid = layoutValid(b + i, int(length));
      if (allPass && !valid) continue;
      lengths << int(length);
      anyPasses = anyPasses || valid;
      i += length;
      break;
    }
    if (i == from) return {};
  }
  // Noise of a frame run's length is no run.
  return anyPasses ? lengths : QList<int>();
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

QList<TKxFrame> KxFrame_CutRun(const QByteArray& bytes) {
  QList<TKxFrame> frames;
  qsizetype at = 0;
  for (const int length : cutIntoFrames(bytes)) {
    frames << KxFrame_Decode(bytes.mid(at, length));
    at += length;
  }
  return frames;
}

TKxFrame KxFrame_NoRun(const QByteArray& line) {
  TKxFrame rejected = KxFrame_Decode(line.left(13));
  rejected.Valid = false;
  return rejected;
}

QList<TKxFrame> KxFrame_DecodeLine(const QByteArray& line) {
  if (line.size() < 12) return {};
  if (line.size() <= 14) return {KxFrame_Decode(line)};
  QList<TKxFrame> frames = KxFrame_CutRun(line);
  if (frames.isEmpty()) frames << KxFrame_NoRun(line);
  return frames;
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
