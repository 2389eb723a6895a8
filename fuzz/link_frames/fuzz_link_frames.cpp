// Arbitrary lines into the frame decoder. Checks: no crash, a frame of a line's first 12 or 13
// bytes with a dump of three characters per byte, validity exactly as the layout rules say, and a
// reading that only a valid frame changes.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "KxFrameDecoder.h"

namespace {
// The layout rules, written out independently of the decoder.
bool layoutHolds(const QByteArray& frame) {
  const auto* b = reinterpret_cast<const unsigned char*>(frame.constData());
  if (frame.size() == 12) return b[0] == 0x01 && (b[11] == 0x01 || b[11] == 0x03);
  return b[0] <= 2 && (b[8] == 1 || b[8] == 2) && b[9] >= 1 && b[9] <= 6 && b[12] != 0;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_link_frames: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QByteArray frame = line.size() < 12 ? QByteArray() : line.left(13);
  const TKxFrame f = KxFrame_Decode(line);
  if (f.Length != frame.size() || f.Bytes != frame) fail("not the line's first 12 or 13 bytes");
  if (f.Dump.size() != 3 * frame.size()) fail("dump length is not 3 per frame byte");
  if (f.Valid != (!frame.isEmpty() && layoutHolds(frame)))
    fail("Valid disagrees with the layout rules");

  TKxUniqueData d;
  d.strVal = QStringLiteral("unchanged");
  KxFrame_Apply(f, d);
  if (f.Valid && (d.strVal.size() < 5 || d.bLive != (frame.size() == 13) || d.dVal != f.dVal))
    fail("bad reading");
  if (!f.Valid && d.strVal != QLatin1String("unchanged")) fail("a rejected frame changed it");
  return 0;
}
