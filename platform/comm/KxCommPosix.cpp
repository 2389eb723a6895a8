/*
 * Drives a Linux tty as a CommDevice. Open takes the device with flock and TIOCEXCL, flushes its
 * input, and builds an epoll set of the tty (edge-triggered) and a wake eventfd, plus an abort
 * eventfd that blocking transfers poll. WaitCommEvent derives receive events from readability,
 * line events from the kernel's interrupt counters compared with a snapshot, and EV_TXEMPTY from
 * the output-queue count after a write; it may pull input into a look-ahead buffer that readNow
 * serves first. SetCommMask and Cancel signal the wake fd; PurgeComm aborts and Cancel bump
 * FAbortGen and signal the abort fd to end ReadFile and WriteFile waits.
 */
#include "KxCommPosix.h"

// termios2 comes from the kernel headers; <termios.h> must stay out of this file.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

using namespace KxWin;

namespace {

// The epoll set cannot report these. They come from comparing TIOCGICOUNT counters, which is why
// WaitCommEvent uses a timer while any of them is in the mask.
constexpr uint32_t kLineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_BREAK | EV_ERR;
constexpr int kLinePollMs = 10;  // only while line events are asked for on a real UART
constexpr int kTxPollMs = 2;     // only while a write is draining and EV_TXEMPTY is asked for

// A monotonic clock, so transfer deadlines are not moved by changes to the wall clock.
long long nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool fail(int err) {
  KxComm_SetLastError(err);
  return false;
}

bool ok() {
  KxComm_SetLastError(0);
  return true;
}

// A modem-line ioctl; a pseudo-terminal has no modem lines and answers ENOTTY or EINVAL.
bool modemIoctl(int fd, unsigned long req, int bits) {
  // Counting ENOTTY and EINVAL as success lets SetCommState and the line settings work on a
  // pseudo-terminal.
  if (::ioctl(fd, req, &bits) == 0) return true;
  return errno == ENOTTY || errno == EINVAL;
}

tcflag_t sizeFlag(uint8_t byteSize) {
  switch (byteSize) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    // KxComm_DcbToTermios rejects other sizes before this value is used.
    default:
      return CS8;
  }
}

}  // namespace

bool KxComm_DcbToTermios(const TKxDCB& dcb, termios2& tio) {
  const tcflag_t cs = sizeFlag(dcb.ByteSize);
  // Validation comes before tio is touched, so on false tio is unchanged. Rejected are a zero
  // rate, ByteSize outside 5..8, Parity above SPACEPARITY and StopBits above TWOSTOPBITS.
  if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
      dcb.StopBits > TWOSTOPBITS)
    return false;
  tio.c_iflag = IGNBRK;  // a break is an event, not a NUL byte in the data
  if (dcb.Flag(dcb_fParity)) tio.c_iflag |= INPCK;
  if (dcb.Flag(dcb_fOutX)) tio.c_iflag |= IXON;
  if (dcb.Flag(dcb_fInX)) tio.c_iflag |= IXOFF;
  // Raw mode: no output or local processing, so bytes pass unchanged both ways.
  tio.c_oflag = 0;
  tio.c_lflag = 0;
  // BOTHER: the rates in c_ispeed/c_ospeed are taken as they are, standard or not.
  tio.c_cflag = CREAD | CLOCAL | HUPCL | cs | BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = dcb.BaudRate;
  tio.c_ospeed = dcb.BaudRate;
  switch (dcb.Parity) {
    case ODDPARITY:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case EVENPARITY:
      tio.c_cflag |= PARENB;
      break;
    // With CMSPAR the parity bit is fixed: PARODD makes it always 1 (mark); without PARODD it is
    // always 0 (space).
    case MARKPARITY:
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case SPACEPARITY:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (dcb.StopBits != ONESTOPBIT) tio.c_cflag |= CSTOPB;  // 1.5 is not available: 2
  // One kernel flag covers both directions, so either CTS output flow or an RTS handshake turns it
  // on.
  if (dcb.Flag(dcb_fOutxCtsFlow) || dcb.Flag(dcb_fRtsControl) == RTS_CONTROL_HANDSHAKE)
    tio.c_cflag |= CRTSCTS;
  tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  // The fd is non-blocking, so reads never wait here. ReadFile does its own time-outs with poll.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  return true;
}

std::unique_ptr<CommDevice> TKxPosixCommDevice::Open(const QString& path) {
  const QByteArray p = QFile::encodeName(path);
  // Non-blocking, so reads and writes never stall and all waiting goes through poll or epoll.
  // O_NOCTTY keeps the port from becoming a controlling terminal.
  const int fd = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    KxComm_SetLastError(errno);
    return nullptr;
  }
  std::unique_ptr<TKxPosixCommDevice> dev(new TKxPosixCommDevice);
  // From here dev owns the fd, and every early return relies on the destructor to close what has
  // been opened so far.
  dev->FFd = fd;
  // flock holds against root too, where TIOCEXCL alone does not.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // An existing lock means another open handle holds the port, so it is reported as EBUSY.
    KxComm_SetLastError(errno == EWOULDBLOCK ? EBUSY : errno);
    return nullptr;
  }
  termios2 tio{};
  // This also fails for a file that is not a tty, and its result supplies the starting baud rate.
  if (::ioctl(fd, TCGETS2, &tio) != 0) {
    KxComm_SetLastError(errno);
    return nullptr;
  }
  ::ioctl(fd, TIOCEXCL);
  // A port starts with an empty input queue, as on the platform the program was written for:
  // bytes that queued while it was closed (a sending instrument re-plugged, a line left open by
  // its far end) would otherwise join the first frame into a reading nobody sent.
  ::ioctl(fd, TCFLSH, TCIFLUSH);
  dev->FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
  dev->FWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  dev->FAbort = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (dev->FEpoll < 0 || dev->FWake < 0 || dev->FAbort < 0) {
    KxComm_SetLastError(errno);
    return nullptr;
  }
  epoll_event ev{};
  // Edge-triggered: WaitCommEvent does not always read the input, and level-triggered unread data
  // would wake every epoll_wait. The abort fd stays out of this set; only waitIo polls it.
  ev.events = EPOLLIN | EPOLLET;
  ev.data.fd = fd;
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = dev->FWake;
  if (::epoll_ctl(dev->FEpoll, EPOLL_CTL_ADD, fd, &ev) != 0 ||
      ::epoll_ctl(dev->FEpoll, EPOLL_CTL_ADD, dev->FWake, &wake) != 0) {
    KxComm_SetLastError(errno);
    return nullptr;
  }
  Counts c;
  // The baseline for line events. When the counters cannot be read, FCountsOk stays false and line
  // events are never reported for this device.
  dev->FCountsOk = dev->readCounts(c);
  dev->FCounts = c;
  // The device's current line settings as a starting point.
  dev->FDcb.BaudRate = tio.c_ospeed;
  dev->FDcb.SetFlag(dcb_fBinary, 1);
  KxComm_SetLastError(0);
  return dev;
}

TKxPosixCommDevice::~TKxPosixCommDevice() {
  if (FEpoll >= 0) ::close(FEpoll);
  if (FWake >= 0) ::close(FWake);
  if (FAbort >= 0) ::close(FAbort);
  if (FFd >= 0) ::close(FFd);  // also releases the flock
}

void TKxPosixCommDevice::signal(int efd) const {
  const uint64_t one = 1;
  // Adds 1 to the eventfd counter, making it readable for epoll and poll until drained.
  [[maybe_unused]] ssize_t r = ::write(efd, &one, sizeof one);
}

void TKxPosixCommDevice::drain(int efd) {
  uint64_t v = 0;
  // One read resets the eventfd counter to zero, however many signals were added.
  [[maybe_unused]] ssize_t r = ::read(efd, &v, sizeof v);
}

bool TKxPosixCommDevice::readCounts(Counts& c) const {
  serial_icounter_struct ic{};
  if (::ioctl(FFd, TIOCGICOUNT, &ic) != 0) return false;
  c.cts = ic.cts;
  c.dsr = ic.dsr;
  c.rng = ic.rng;
  c.dcd = ic.dcd;
  c.brk = ic.brk;
  // All four error counters are summed, so a change in any of them raises EV_ERR.
  c.errs = ic.frame + ic.overrun + ic.parity + ic.buf_overrun;
  return true;
}

bool TKxPosixCommDevice::SetupComm(uint32_t inQueue, uint32_t outQueue) {
  // The kernel sizes its own queues; the sizes are kept for the caller's sake only.
  if (inQueue == 0 || outQueue == 0) return fail(EINVAL);
  std::lock_guard<std::mutex> lock(FLock);
  FInQueue = inQueue;
  FOutQueue = outQueue;
  return ok();
}

bool TKxPosixCommDevice::GetCommState(TKxDCB& dcb) {
  std::lock_guard<std::mutex> lock(FLock);
  dcb = FDcb;
  return ok();
}

bool TKxPosixCommDevice::SetCommState(const TKxDCB& dcb) {
  termios2 tio{};
  // Reading the current settings first keeps the termios fields that KxComm_DcbToTermios does not
  // set.
  if (::ioctl(FFd, TCGETS2, &tio) != 0) return fail(errno);
  if (!KxComm_DcbToTermios(dcb, tio)) return fail(EINVAL);
  if (::ioctl(FFd, TCSETS2, &tio) != 0) return fail(errno);
  // DTR: a DTR/DSR handshake has no kernel support; DTR is held on for it.
  const uint32_t dtr = dcb.Flag(dcb_fDtrControl);
  const uint32_t rts = dcb.Flag(dcb_fRtsControl);
  const bool dtrOk = modemIoctl(FFd, dtr != DTR_CONTROL_DISABLE ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
  bool rtsOk = true;
  // With an RTS handshake, CRTSCTS lets the kernel drive RTS, so it is left alone.
  if (rts != RTS_CONTROL_HANDSHAKE)
    rtsOk = modemIoctl(FFd, rts == RTS_CONTROL_ENABLE ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
  if (!dtrOk || !rtsOk) return fail(errno);
  {
    std::lock_guard<std::mutex> lock(FLock);
    // FDcb changes only after every step succeeded, so GetCommState shows the last block that was
    // applied in full.
    FDcb = dcb;
  }
  // Read by readNow to drop NUL bytes from what ReadFile returns.
  FStripNull = dcb.Flag(dcb_fNull) != 0;
  return ok();
}

bool TKxPosixCommDevice::GetCommTimeouts(TKxCommTimeouts& t) {
  std::lock_guard<std::mutex> lock(FLock);
  t = FTimeouts;
  return ok();
}

bool TKxPosixCommDevice::SetCommTimeouts(const TKxCommTimeouts& t) {
  std::lock_guard<std::mutex> lock(FLock);
  FTimeouts = t;
  return ok();
}

bool TKxPosixCommDevice::SetCommMask(uint32_t mask) {
  if (FCancelled) return fail(ECANCELED);
  {
    std::lock_guard<std::mutex> lock(FLock);
    Counts c;
    // Re-snapshotting the counters keeps line changes from before the new mask from being reported
    // as events.
    if (FCountsOk && readCounts(c)) FCounts = c;
  }
  // Bits beyond EV_ALL are dropped. The generation bump plus the wake signal ends a pending wait
  // with success and no events.
  FMask = mask & EV_ALL;
  ++FMaskGen;
  signal(FWake);
  return ok();
}

bool TKxPosixCommDevice::GetCommMask(uint32_t& mask) {
  mask = FMask;
  return ok();
}

// Used only when EV_RXFLAG is watched. It moves everything the tty has now into FLookAhead and
// reports whether any byte read in this call equals ch; earlier look-ahead is not searched. EAGAIN
// or end of file stops it, and any other error sets gone.
bool TKxPosixCommDevice::pullInput(char ch, bool& gone) {
  std::lock_guard<std::mutex> lock(FInLock);
  bool found = false;
  char buf[512];
  for (;;) {
    const ssize_t r = ::read(FFd, buf, sizeof buf);
    if (r > 0) {
      found = found || std::memchr(buf, static_cast<unsigned char>(ch), size_t(r)) != nullptr;
      FLookAhead.append(buf, r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) gone = true;
    break;
  }
  return found;
}

bool TKxPosixCommDevice::WaitCommEvent(uint32_t& events) {
  events = 0;
  // Taken once at entry, so any SetCommMask during the wait ends it.
  const uint32_t gen = FMaskGen;
  for (;;) {
    if (FCancelled) return fail(ECANCELED);
    const uint32_t mask = FMask;
    int timeout = -1;
    // -1 blocks until the tty or wake fd fires. A working counter watch polls every 10 ms; a
    // draining write watched for EV_TXEMPTY polls every 2 ms, and that later assignment wins.
    if ((mask & kLineEvents) && FCountsOk) timeout = kLinePollMs;
    if ((mask & EV_TXEMPTY) && FTxPending) timeout = kTxPollMs;
    epoll_event evs[4];
    const int n = ::epoll_wait(FEpoll, evs, 4, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    bool rx = false, gone = false;
    for (int i = 0; i < n; ++i) {
      if (evs[i].data.fd == FWake) {
        // Draining the wake fd keeps the next epoll_wait from returning at once. The cancel and
        // generation checks below decide what the wake meant.
        drain(FWake);
      } else {
        // A hang-up or error outranks readability, so a lost device reports no EV_RXCHAR.
        if (evs[i].events & (EPOLLHUP | EPOLLERR)) gone = true;
        if (evs[i].events & EPOLLIN) rx = true;
      }
    }
    if (FCancelled) return fail(ECANCELED);
    if (FMaskGen != gen) return ok();  // the mask changed: the wait ends without events
    uint32_t out = 0;
    if (rx && !gone) {
      // Computed whether or not the mask asks for it; the masking below drops it.
      out |= EV_RXCHAR;
      if (mask & EV_RXFLAG) {
        char evt;
        {
          std::lock_guard<std::mutex> lock(FLock);
          evt = FDcb.EvtChar;
        }
        if (pullInput(evt, gone)) out |= EV_RXFLAG;
      }
    }
    if (gone) return fail(ENODEV);
    if ((mask & kLineEvents) && FCountsOk) {
      std::lock_guard<std::mutex> lock(FLock);
      Counts c;
      if (readCounts(c)) {
        // One bit per changed counter, however many transitions occurred. For example, cts going
        // from 4 to 6 gives a single EV_CTS.
        if (c.cts != FCounts.cts) out |= EV_CTS;
        if (c.dsr != FCounts.dsr) out |= EV_DSR;
        if (c.dcd != FCounts.dcd) out |= EV_RLSD;
        if (c.rng != FCounts.rng) out |= EV_RING;
        if (c.brk != FCounts.brk) out |= EV_BREAK;
        if (c.errs != FCounts.errs) out |= EV_ERR;
        FCounts = c;
      } else if (errno == EIO || errno == ENODEV) {
        return fail(ENODEV);
      }
    }
    if ((mask & EV_TXEMPTY) && FTxPending) {
      int q = 0;
      // Clearing FTxPending makes EV_TXEMPTY fire once per batch of writes. If the queue-count
      // ioctl fails, the 2 ms polling continues.
      if (::ioctl(FFd, TIOCOUTQ, &q) == 0 && q == 0) {
        FTxPending = false;
        out |= EV_TXEMPTY;
      }
    }
    // Only watched events end the wait. For example, input arriving while the mask is EV_CTS loops
    // again.
    out &= mask;
    if (out) {
      events = out;
      return ok();
    }
  }
}

long TKxPosixCommDevice::readNow(char* buf, uint32_t n) {
  std::lock_guard<std::mutex> lock(FInLock);
  uint32_t got = 0;
  // Bytes pulled by WaitCommEvent come first, keeping the order in which they arrived.
  if (!FLookAhead.isEmpty()) {
    const uint32_t take = qMin<uint32_t>(n, uint32_t(FLookAhead.size()));
    std::memcpy(buf, FLookAhead.constData(), take);
    FLookAhead.remove(0, take);
    got = take;
  }
  while (got < n) {
    const ssize_t r = ::read(FFd, buf + got, n - got);
    if (r > 0) {
      got += uint32_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) {
      // Returning -1 only when nothing was read ensures that bytes already taken are never lost to
      // an error.
      if (got > 0) break;  // report the bytes first; the error shows at the next read
      return -1;
    }
    break;
  }
  // Compaction happens in place over the bytes taken, so the count can drop; for example "A\0B"
  // becomes "AB" and 2.
  if (FStripNull && got > 0) {
    uint32_t w = 0;
    for (uint32_t i = 0; i < got; ++i)
      if (buf[i] != 0) buf[w++] = buf[i];
    got = w;
  }
  return long(got);
}

// Returns 1 when the tty is ready, 0 when deadlineMs passed (-1 means no deadline), and -1 with
// errno set, ECANCELED after Cancel or a newer abort generation. The timeout is capped at 2^30 ms
// to fit an int.
int TKxPosixCommDevice::waitIo(short events, long long deadlineMs, uint32_t abortGen) {
  for (;;) {
    if (FCancelled || FAbortGen != abortGen) {
      errno = ECANCELED;
      return -1;
    }
    int timeout = -1;
    if (deadlineMs >= 0) {
      const long long left = deadlineMs - nowMs();
      if (left <= 0) return 0;
      timeout = int(qMin<long long>(left, 1 << 30));
    }
    pollfd p[2] = {{FFd, events, 0}, {FAbort, POLLIN, 0}};
    const int r = ::poll(p, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return 0;
    if (p[1].revents) continue;  // re-checked at the top
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // On a hang-up while reading, data still readable is returned first, and the error shows on
      // the next round.
      if ((events & POLLIN) && (p[0].revents & POLLIN)) return 1;  // take what is left first
      errno = ENODEV;
      return -1;
    }
    if (p[0].revents & events) return 1;
  }
}

bool TKxPosixCommDevice::ReadFile(void* buf, uint32_t n, uint32_t& done, bool wait) {
  done = 0;
  if (n == 0) return ok();
  if (FCancelled) return fail(ECANCELED);
  char* out = static_cast<char*>(buf);
  TKxCommTimeouts t;
  {
    std::lock_guard<std::mutex> lock(FLock);
    t = FTimeouts;
  }
  // Returns at once with what is there: interval MAXDWORD with both totals 0.
  const bool noWaitMode = t.ReadIntervalTimeout == KxComm_MaxDword &&
                          t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
  // Returns as soon as any byte arrives, or after the constant in ms: interval and multiplier
  // MAXDWORD, constant strictly between 0 and MAXDWORD.
  const bool firstByteMode =
      t.ReadIntervalTimeout == KxComm_MaxDword && t.ReadTotalTimeoutMultiplier == KxComm_MaxDword &&
      t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < KxComm_MaxDword;
  // Captured before the drain, so a purge after this point ends this transfer. The drain clears a
  // stale signal; it is skipped once cancelled so that Cancel's signal still wakes a concurrent
  // transfer.
  const uint32_t abortGen = FAbortGen;
  // A pending abort of an earlier transfer must not wake this one.
  if (!FCancelled) drain(FAbort);
  long long total = -1;
  if (firstByteMode) {
    total = nowMs() + t.ReadTotalTimeoutConstant;
  } else if (t.ReadTotalTimeoutMultiplier || t.ReadTotalTimeoutConstant) {
    // For example, a multiplier of 10, a constant of 100 and n of 50 give 600 ms. With neither
    // set, total stays -1.
    total = nowMs() + static_cast<long long>(t.ReadTotalTimeoutMultiplier) * n +
            t.ReadTotalTimeoutConstant;
  }
  const bool useInterval = t.ReadIntervalTimeout > 0 && t.ReadIntervalTimeout != KxComm_MaxDword;
  long long lastByte = -1;
  for (;;) {
    const long r = readNow(out + done, n - done);
    if (r < 0) return fail(KxComm_IsDeviceGone(errno) ? ENODEV : errno);
    if (r > 0) lastByte = nowMs();
    done += uint32_t(r);
    if (done == n || !wait || noWaitMode || (firstByteMode && done > 0)) return ok();
    long long deadline = total;
    // The interval timer starts only after the first byte and is reset by each byte. The deadline
    // is the earlier of the two; if both are unset, the read waits for all n bytes.
    if (useInterval && lastByte >= 0) {
      const long long iv = lastByte + t.ReadIntervalTimeout;
      deadline = deadline < 0 ? iv : qMin(deadline, iv);
    }
    const int w = waitIo(POLLIN, deadline, abortGen);
    // A time-out returns success with the partial count in done.
    if (w == 0) return ok();  // a time-out ends a read with what has arrived
    if (w < 0) return fail(KxComm_IsDeviceGone(errno) ? ENODEV : errno);
  }
}

bool TKxPosixCommDevice::WriteFile(const void* buf, uint32_t n, uint32_t& done, bool wait) {
  // Writes never stay pending, so the caller's buffer is free on return. With wait the call
  // returns when the bytes are in the kernel's queue or the write time-out expired; without it
  // it takes what the queue has room for now and reports the rest as not written (EAGAIN).
  done = 0;
  if (n == 0) return ok();
  if (FCancelled) return fail(ECANCELED);
  TKxCommTimeouts t;
  {
    std::lock_guard<std::mutex> lock(FLock);
    t = FTimeouts;
  }
  const uint32_t abortGen = FAbortGen;
  if (!FCancelled) drain(FAbort);
  long long deadline = -1;
  // For example, a multiplier of 2, a constant of 50 and n of 100 give 250 ms. Zero for both means
  // no time-out.
  if (t.WriteTotalTimeoutMultiplier || t.WriteTotalTimeoutConstant)
    deadline = nowMs() + static_cast<long long>(t.WriteTotalTimeoutMultiplier) * n +
               t.WriteTotalTimeoutConstant;
  const char* in = static_cast<const char*>(buf);
  bool result = true;
  int err = 0;
  while (done < n) {
    const ssize_t r = ::write(FFd, in + done, n - done);
    if (r > 0) {
      done += uint32_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) {
      result = false;
      err = KxComm_IsDeviceGone(errno) ? ENODEV : errno;
      break;
    }
    if (!wait) {
      // Without wait a partial write still returns true; done and last error EAGAIN tell the
      // caller how much was taken.
      err = EAGAIN;
      break;
    }
    const int w = waitIo(POLLOUT, deadline, abortGen);
    if (w == 0) {
      err = ETIMEDOUT;  // fewer bytes written; the call itself succeeded
      break;
    }
    if (w < 0) {
      result = false;
      err = KxComm_IsDeviceGone(errno) ? ENODEV : errno;
      break;
    }
  }
  if (done > 0) {
    // A queued byte starts the EV_TXEMPTY watch. The wake signal makes a wait already blocked with
    // no timeout pick up the 2 ms polling.
    FTxPending = true;
    if (FMask & EV_TXEMPTY) signal(FWake);
  }
  KxComm_SetLastError(err);
  return result;
}

bool TKxPosixCommDevice::ClearCommError(uint32_t& errors, uint32_t& inQue, uint32_t& outQue) {
  errors = 0;
  int in = 0, out = 0;
  // errors is always 0, since line errors reach the caller only as EV_ERR.
  if (::ioctl(FFd, TIOCINQ, &in) != 0) return fail(errno);
  if (::ioctl(FFd, TIOCOUTQ, &out) != 0) return fail(errno);
  {
    std::lock_guard<std::mutex> lock(FInLock);
    in += int(FLookAhead.size());
  }
  inQue = uint32_t(qMax(0, in));
  outQue = uint32_t(qMax(0, out));
  return ok();
}

bool TKxPosixCommDevice::PurgeComm(uint32_t flags) {
  // Unknown bits are rejected before anything is purged.
  if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) return fail(EINVAL);
  if (flags & (PURGE_TXABORT | PURGE_RXABORT)) {
    // Either abort flag ends the blocking waits of both ReadFile and WriteFile in progress, since
    // they share one generation.
    ++FAbortGen;
    signal(FAbort);
  }
  if (flags & PURGE_TXCLEAR)
    if (::ioctl(FFd, TCFLSH, TCOFLUSH) != 0) return fail(errno);
  if (flags & PURGE_RXCLEAR) {
    // Holding FInLock keeps a concurrent readNow from serving look-ahead bytes while the input is
    // being cleared.
    std::lock_guard<std::mutex> lock(FInLock);
    FLookAhead.clear();
    if (::ioctl(FFd, TCFLSH, TCIFLUSH) != 0) return fail(errno);
  }
  return ok();
}

bool TKxPosixCommDevice::SetCommBreak() {
  // Like modemIoctl, a pseudo-terminal's ENOTTY or EINVAL counts as success.
  if (::ioctl(FFd, TIOCSBRK) != 0 && errno != ENOTTY && errno != EINVAL) return fail(errno);
  return ok();
}

bool TKxPosixCommDevice::ClearCommBreak() {
  if (::ioctl(FFd, TIOCCBRK) != 0 && errno != ENOTTY && errno != EINVAL) return fail(errno);
  return ok();
}

bool TKxPosixCommDevice::TransmitCommChar(char c) {
  uint32_t done = 0;
  // The byte goes through the write path, so write time-outs apply. A time-out returns true with
  // done 0, and that becomes an ETIMEDOUT failure here.
  if (!WriteFile(&c, 1, done, true)) return false;
  return done == 1 ? ok() : fail(ETIMEDOUT);
}

bool TKxPosixCommDevice::GetCommModemStatus(uint32_t& status) {
  status = 0;
  int bits = 0;
  if (::ioctl(FFd, TIOCMGET, &bits) != 0) return fail(errno);
  if (bits & TIOCM_CTS) status |= MS_CTS_ON;
  if (bits & TIOCM_DSR) status |= MS_DSR_ON;
  if (bits & TIOCM_RNG) status |= MS_RING_ON;
  // TIOCM_CAR is the carrier line, reported as RLSD.
  if (bits & TIOCM_CAR) status |= MS_RLSD_ON;
  return ok();
}

void TKxPosixCommDevice::Cancel() {
  // Permanent: every later call that checks FCancelled fails with ECANCELED. The wake signal ends
  // WaitCommEvent, and the abort signal plus the generation bump ends the waits of blocking reads
  // and writes.
  FCancelled = true;
  ++FAbortGen;
  signal(FWake);
  signal(FAbort);
}
