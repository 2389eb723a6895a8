// Arbitrary lines into the frame decoder. Checks: no crash; a frame of a line's first 12 or 13
// bytes with a dump of three characters per byte, validity exactly as the layout rules say, and a
// reading that only a valid frame changes; a longer line cut into whole frames that make up all
// of it, or one rejected frame; and frames that pass their rules, run together, come back as
// exactly those frames or as no run, never as other frames.
#include <QByteArray>
#include <QList>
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

void checkFrame(const TKxFrame& f) {
  if (f.Length != f.Bytes.size() || (f.Length != 12 && f.Length != 13)) fail("bad frame length");
  if (f.Dump != KxFrame_HexDump(f.Bytes)) fail("dump is not the frame's");
}

void checkOneFrame(const QByteArray& line) {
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
}

void checkLine(const QByteArray& line) {
  const QList<TKxFrame> frames = KxFrame_DecodeLine(line);
  if (line.size() < 12) {
    if (!frames.isEmpty()) fail("a frame of a short line");
    return;
  }
  if (frames.isEmpty()) fail("a line of frame length without a frame");
  if (line.size() <= 14) {
    const TKxFrame one = KxFrame_Decode(line);
    if (frames.size() != 1 || frames[0].Bytes != one.Bytes || frames[0].Valid != one.Valid)
      fail("a line of one frame is not decoded as one");
    return;
  }
  if (frames.size() == 1) {
    checkFrame(frames[0]);
    if (frames[0].Valid || frames[0].Bytes != line.left(13)) fail("no run, yet not rejected");
    return;
  }
  QByteArray joined;
  bool anyValid = false;
  for (const TKxFrame& f : frames) {
    checkFrame(f);
    if (f.Valid != layoutHolds(f.Bytes)) fail("a frame of a run is not checked by its rules");
    anyValid = anyValid || f.Valid;
    joined += f.Bytes;
  }
  if (joined != line) fail("the frames of a run are not the whole line");
  if (!anyValid) fail("a run without one passing frame");
}

// Frames that pass their rules, made from the input: a byte chooses the length, the bytes after
// it fill the frame, the rule bytes are then set.
QList<QByteArray> passingFrames(const uint8_t* data, size_t size) {
  QList<QByteArray> frames;
  size_t at = 0;
  while (at < size && frames.size() < 40) {
    const int length = 12 + (data[at] & 1);
    const uint8_t pick = data[at++];
    QByteArray f(length, '\0');
    for (int i = 0; i < length && at < size; ++i) f[i] = static_cast<char>(data[at++]);
    if (length == 12) {
      f[0] = 0x01;
      f[11] = (pick & 2) ? 0x03 : 0x01;
    } else {
      f[0] = static_cast<char>(static_cast<uint8_t>(f[0]) % 3);
      f[8] = static_cast<char>(1 + static_cast<uint8_t>(f[8]) % 2);
      f[9] = static_cast<char>(1 + static_cast<uint8_t>(f[9]) % 6);
      if (f[12] == '\0') f[12] = 0x03;
    }
    frames << f;
  }
  return frames;
}

void checkRunOfPassingFrames(const uint8_t* data, size_t size) {
  const QList<QByteArray> truth = passingFrames(data, size);
  if (truth.isEmpty()) return;
  const QList<TKxFrame> cut = KxFrame_CutRun(truth.join());
  if (cut.isEmpty()) return;  // cut more than one way: no run, no reading
  if (cut.size() != truth.size()) fail("a run of frames cut into other frames");
  for (int i = 0; i < cut.size(); ++i)
    if (cut[i].Bytes != truth[i] || !cut[i].Valid) fail("a run of frames cut into other frames");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  checkOneFrame(line);
  checkLine(line);
  checkRunOfPassingFrames(data, size);
  return 0;
}
