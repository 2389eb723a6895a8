// Arbitrary lines into the line handler. Checks: no crash, a dump of three characters per frame
// byte, and a reading marked invalid whenever the frame breaks its layout's rules.
#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "UDmKx_COM_Commander.h"

namespace {
// The layout rules, written out independently of the link.
bool layoutHolds(const QByteArray& frame) {
  const auto* b = reinterpret_cast<const unsigned char*>(frame.constData());
  if (frame.size() == 12) return b[0] == 0x01 && (b[11] == 0x01 || b[11] == 0x03);
  return b[0] <= 2 && (b[8] == 1 || b[8] == 2) && b[9] >= 1 && b[9] <= 6 && b[12] != 0;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_link_frames: %s\n", what);
  std::abort();
}

TDmKx_COM_Commander* gLink = nullptr;
QByteArray gFrame;  // the frame of the line being handled, empty for short lines
int gEvents = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  gLink = new TDmKx_COM_Commander;
  gLink->OnDataReceived = [](QObject*, const QString& strData, const TKxUniqueData& Data) {
    ++gEvents;
    if (strData == QLatin1String("<SOT>") || strData == QLatin1String("<EOT>")) return;
    if (gFrame.isEmpty()) fail("a frame event for a short line");
    if (strData.size() != 3 * gFrame.size()) fail("dump length is not 3 per frame byte");
    if (Data.bValid != layoutHolds(gFrame)) fail("bValid disagrees with the layout rules");
    if (Data.bValid && (Data.strVal.size() < 5 || Data.bLive != (gFrame.size() == 13)))
      fail("bad reading");
  };
  gLink->OnDoStatusBarNotify = [](const QString&, bool) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QByteArray rest = line.startsWith("<SOT>") ? line.mid(5) : line;
  gFrame = (rest == "<EOT>" || rest.size() < 12) ? QByteArray() : rest.left(13);
  gEvents = 0;
  gLink->OmniEventMonitor1TaskMessage(nullptr, TKxTaskMessage{0, line});
  if (!gFrame.isEmpty() && gEvents != 1 + (line.startsWith("<SOT>") ? 1 : 0))
    fail("a frame raised no event");
  // Deliver the queued status messages so the queue does not grow.
  gLink->TimerStatusBarTimer();
  return 0;
}
