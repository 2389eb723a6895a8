/*
 * Builds the byte frames the simulated instrument sends and runs the pseudo-terminal that carries
 * them. A reading is computed from its frame number and encoded into a 12- or 13-byte frame of
 * big-endian 16-bit fixed-point words. TKxSimLine writes frames to the master side while the slave
 * side is linked into the port map under a COM number. Open must succeed before Send; Unlink,
 * HangUp and Close decide whether that link is removed.
 */
#include "KxSimInstrument.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cmath>

#include "KxPortResolver.h"

namespace {
void putWord(QByteArray& f, int at, double v, double scale) {
  // Scales and rounds the value, clamps it into 0..65535 and stores the high byte first; RH 45.5
  // at scale 10 gives 455, bytes 0x01 0xC7.
  const long w = std::lround(v * scale);
  const unsigned u = unsigned(w < 0 ? 0 : w > 0xFFFF ? 0xFFFF : w);
  f[at] = char((u >> 8) & 0xFF);
  f[at + 1] = char(u & 0xFF);
}
}  // namespace

QByteArray KxSim_Frame12(const TKxSimReading& r, uint8_t end) {
  QByteArray f(12, '\0');
  f[0] = 0x01;
  putWord(f, 1, r.RH, 10);
  putWord(f, 5, r.Tamb, 10);
  f[7] = char(r.Mode);
  f[8] = char(r.Unit);
  putWord(f, 9, r.Value, 100);
  f[11] = char(end);
  return f;
}

QByteArray KxSim_Frame13(const TKxSimReading& r, uint8_t end) {
  QByteArray f(13, '\0');
  f[0] = char(r.TambMode);
  putWord(f, 2, r.RH, 10);
  putWord(f, 6, r.Tamb, 10);
  f[8] = char(r.Mode);
  f[9] = char(r.Unit);
  putWord(f, 10, r.Value, 100);
  f[12] = char(end);
  return f;
}

QByteArray KxSim_RejectedFrame(int length, const TKxSimReading& r) {
  // Any length other than 12 gives the 13-byte form with its default end byte.
  if (length == 12) return KxSim_Frame12(r, 0x02);
  TKxSimReading bad = r;
  bad.TambMode = 3;
  return KxSim_Frame13(bad);
}

TKxSimReading KxSim_Reading(int i, int mode, int unit, int tambMode) {
  TKxSimReading r;
  r.Mode = mode;
  r.Unit = unit;
  r.TambMode = tambMode;
  // Slow waves of the frame number make each frame differ: the value swings between 1 and 9, RH
  // between 35 and 55, and the temperature between 19 and 23.
  r.Value = 5.0 + 4.0 * std::sin(i * 0.2);
  r.RH = 45.0 + 10.0 * std::sin(i * 0.05);
  r.Tamb = 21.0 + 2.0 * std::cos(i * 0.05);
  return r;
}

TKxSimLine::~TKxSimLine() { Close(); }

bool TKxSimLine::Open(int port) {
  Close();
  char name[256] = {};
  termios tio{};
  // Raw mode keeps echo and line editing from altering the bytes.
  cfmakeraw(&tio);
  if (::openpty(&FMaster, &FSlave, name, &tio, nullptr) != 0) return false;
  ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
  ::fcntl(FMaster, F_SETFD, FD_CLOEXEC);
  ::fcntl(FSlave, F_SETFD, FD_CLOEXEC);
  FSlavePath = QFile::decodeName(name);
  FPort = port > 0 ? port : KxPortResolver_FirstFreePort(1);
  // The link goes through this process's own descriptor, so it dangles as soon as the process
  // is gone (even after kill -9) and never reaches a terminal that reuses the number.
  const QString target = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(FSlave);
  // errno is cleared so a failure without a system error, such as no free number, reaches the
  // caller as errno 0. It is saved across Close, whose close calls may change it.
  errno = 0;
  if (FPort <= 0 || !KxPortResolver_Link(FPort, target)) {
    const int err = errno;
    Close();
    errno = err;
    return false;
  }
  FLinked = true;
  return true;
}

bool TKxSimLine::Send(const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size() && FMaster >= 0) {
    const ssize_t r = ::write(FMaster, bytes.constData() + done, size_t(bytes.size() - done));
    if (r > 0) {
      done += r;
    } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
      DrainInput();  // an echo-free line only fills when nobody reads; keep it moving
      pollfd p{FMaster, POLLOUT, 0};
      ::poll(&p, 1, 50);
    } else {
      return false;
    }
  }
  return done == bytes.size();
}

void TKxSimLine::DrainInput() {
  char buf[1024];
  // The master is non-blocking, so the loop ends at the first read that returns nothing instead of
  // waiting.
  while (FMaster >= 0 && ::read(FMaster, buf, sizeof buf) > 0) {
  }
}

void TKxSimLine::Unlink() {
  if (FLinked) KxPortResolver_Unlink(FPort);
  FLinked = false;
}

void TKxSimLine::HangUp() {
  // FLinked is cleared first so a later Unlink or Close leaves the dangling link in place; the
  // slave descriptor stays open until Close.
  FLinked = false;
  if (FMaster >= 0) ::close(FMaster);
  FMaster = -1;
}

void TKxSimLine::Close() {
  Unlink();
  if (FSlave >= 0) ::close(FSlave);
  if (FMaster >= 0) ::close(FMaster);
  FSlave = FMaster = -1;
}
