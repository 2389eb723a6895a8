// The comm device on real pseudo-terminals.
#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <thread>

#include "KxComm.h"
#include "KxCommPosix.h"

using namespace KxWin;

// Declared with untyped pointers for the terminal settings and window size, both passed as null,
// so pty.h is not needed next to asm/termbits.h, whose termios2 and TCGETS2 the checks use.
extern "C" int openpty(int*, int*, char*, const void*, const void*);

namespace {

// A pseudo-terminal pair: the device under test opens the slave by path, and the test talks
// through the master. Closing the master is how a hang-up is made. path stays empty when openpty
// fails.
struct Pty {
  int master = -1;
  int slave = -1;  // an extra slave descriptor to look at the line settings
  QString path;
  Pty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = QString::fromLocal8Bit(name);
  }
  ~Pty() {
    closeMaster();
    if (slave >= 0) ::close(slave);
  }
  void closeMaster() {
    if (master >= 0) ::close(master);
    // Reset to -1 so the destructor does not close the descriptor again after a test has already
    // hung up.
    master = -1;
  }
  void write(const QByteArray& b) const {
    // An ASSERT inside a void helper ends only this call, not the test.
    ASSERT_EQ(::write(master, b.constData(), size_t(b.size())), b.size());
  }
  // Waits up to ms for data on the master and returns at most 512 bytes; a time-out or read error
  // gives an empty array.
  QByteArray read(int ms = 1000) const {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return {};
    char buf[512];
    const ssize_t n = ::read(master, buf, sizeof buf);
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
  }
  termios2 settings() const {
    termios2 t{};
    ::ioctl(slave, TCGETS2, &t);
    return t;
  }
};

// A thread that waits for comm events, and a way to know that its wait has begun: the thread is
// blocked in epoll_wait, which it enters only after it has read the mask's generation.
struct Waiter {
  // Set by the thread itself before it runs f; while it is still 0, blockedIn reports -1.
  std::atomic<pid_t> tid{0};
  std::thread thread;
  template <class F>
  explicit Waiter(F f)
      : thread([this, f] {
          tid = static_cast<pid_t>(::syscall(SYS_gettid));
          f();
        }) {}
  ~Waiter() {
    if (thread.joinable()) thread.join();
  }
  // The number of the system call the thread is blocked in, -1 while it runs or has ended.
  long blockedIn() const {
    // The file starts with the system call number while the thread is blocked, and with the word
    // running otherwise; a number that does not parse gives -1.
    QFile f(QStringLiteral("/proc/self/task/%1/syscall").arg(tid.load()));
    if (tid == 0 || !f.open(QIODevice::ReadOnly)) return -1;
    bool ok = false;
    const long nr = f.readAll().split(' ').value(0).trimmed().toLong(&ok);
    return ok ? nr : -1;
  }
  // Waits, however busy the machine, until the thread is blocked in its event wait.
  bool waiting() const {
    // The 60-second deadline only bounds a thread that never gets into its wait; it is polled
    // every millisecond.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
      const long nr = blockedIn();
      // epoll_pwait is always checked; epoll_wait only where the platform defines that call.
      if (nr == SYS_epoll_pwait
#ifdef SYS_epoll_wait
          || nr == SYS_epoll_wait
#endif
      )
        return true;
      QThread::msleep(1);
    }
    return false;
  }
  void join() { thread.join(); }
};

// Parses a mode text into a fresh block; a rejected text marks the test failed, but the block is
// still returned.
TKxDCB dcbFor(const char* mode) {
  TKxDCB d;
  EXPECT_TRUE(KxComm_BuildCommDCB(QLatin1String(mode), d));
  return d;
}

// Opens the pty's slave as a comm device set to 9600 8N1; on a failed open the test is marked
// failed and nullptr comes back, which callers ASSERT on.
std::unique_ptr<CommDevice> openPty(const Pty& p) {
  auto dev = TKxPosixCommDevice::Open(p.path);
  EXPECT_TRUE(dev) << KxComm_LastError();
  if (dev) {
    EXPECT_TRUE(dev->SetCommState(dcbFor("baud=9600 parity=N data=8 stop=1")));
  }
  return dev;
}

}  // namespace

TEST(CommBuildDcb, ParsesModeTextAndRejectsUnknownParts) {
  TKxDCB d;
  // One text sets every part: parity E also sets fParity, xon=on sets both fOutX and fInX, dtr=hs
  // selects DTR handshake, and fBinary is set though the text does not name it.
  ASSERT_TRUE(KxComm_BuildCommDCB(
      QStringLiteral("baud=19200 parity=E data=7 stop=2 xon=on dtr=hs rts=on"), d));
  EXPECT_EQ(d.BaudRate, 19200u);
  EXPECT_EQ(d.Parity, EVENPARITY);
  EXPECT_EQ(d.Flag(dcb_fParity), 1u);
  EXPECT_EQ(d.ByteSize, 7);
  EXPECT_EQ(d.StopBits, TWOSTOPBITS);
  EXPECT_EQ(d.Flag(dcb_fOutX), 1u);
  EXPECT_EQ(d.Flag(dcb_fInX), 1u);
  EXPECT_EQ(d.Flag(dcb_fDtrControl), DTR_CONTROL_HANDSHAKE);
  EXPECT_EQ(d.Flag(dcb_fRtsControl), RTS_CONTROL_ENABLE);
  EXPECT_EQ(d.Flag(dcb_fBinary), 1u);
  // Bad values, an unknown key and a key without a value each fail with EINVAL; e starts as a copy
  // of the parsed block, so the equality check shows a rejected text writes nothing.
  for (const char* bad : {"baud=0", "parity=X", "data=9", "stop=3", "speed=9600", "baud"}) {
    TKxDCB e = d;
    EXPECT_FALSE(KxComm_BuildCommDCB(QLatin1String(bad), e)) << bad;
    EXPECT_EQ(KxComm_LastError(), EINVAL);
    EXPECT_EQ(e, d) << "a rejected text leaves the block as it was";
  }
}

TEST(CommDcb, TwoBitFieldsKeepTheirNeighbours) {
  TKxDCB d;
  // With all bits set, any neighbour bit the setter clears would read back as 0.
  d.Flags = 0xFFFFFFFF;
  d.SetFlag(dcb_fDtrControl, 2);
  EXPECT_EQ(d.Flag(dcb_fDtrControl), 2u);
  EXPECT_EQ(d.Flag(dcb_fOutxDsrFlow), 1u);
  EXPECT_EQ(d.Flag(dcb_fDsrSensitivity), 1u);
  d.SetFlag(dcb_fRtsControl, 7);  // masked to two bits
  EXPECT_EQ(d.Flag(dcb_fRtsControl), 3u);
  EXPECT_EQ(d.Flag(dcb_fAbortOnError), 1u);
}

TEST(CommPosix, LineSettingsReachTheTerminal) {
  Pty p;
  ASSERT_FALSE(p.path.isEmpty());
  auto dev = TKxPosixCommDevice::Open(p.path);
  ASSERT_TRUE(dev);
  struct Case {
    const char* mode;
    uint32_t baud;
    tcflag_t size, parity;
    bool cstopb, crtscts, xon;
  } cases[] = {
      {"baud=9600 parity=N data=8 stop=1", 9600, CS8, 0, false, false, false},
      {"baud=250000 parity=E data=7 stop=2 octs=on", 250000, CS7, PARENB, true, true, false},
      {"baud=31250 parity=O data=5 stop=1.5 xon=on", 31250, CS5, PARENB | PARODD, true, false,
       true},
      {"baud=1200 parity=M data=6 stop=1 rts=hs", 1200, CS6, PARENB | PARODD | CMSPAR, false, true,
       false},
      {"baud=921600 parity=S data=8 stop=1", 921600, CS8, PARENB | CMSPAR, false, false, false},
  };
  for (const Case& c : cases) {
    TKxDCB d = dcbFor(c.mode);
    // Fixed start and stop characters let VSTART and VSTOP be checked in every case.
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    // A pseudo-terminal keeps 8 bits without parity whatever it is told: size and parity are
    // checked on the mapping itself, the rest on the terminal.
    termios2 mapped{};
    ASSERT_TRUE(KxComm_DcbToTermios(d, mapped));
    EXPECT_EQ(mapped.c_cflag & CSIZE, c.size) << c.mode;
    EXPECT_EQ(mapped.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << c.mode;
    // DTR and RTS ioctls fail with ENOTTY on a pseudo-terminal; that is no error here.
    ASSERT_TRUE(dev->SetCommState(d)) << c.mode << " " << KxComm_LastError();
    const termios2 t = p.settings();
    // Each speed, including the non-standard 250000 and 31250, is set as BOTHER with the exact
    // number in both speed fields.
    EXPECT_EQ(t.c_cflag & CBAUD, tcflag_t(BOTHER)) << c.mode;
    EXPECT_EQ(t.c_ospeed, c.baud) << c.mode;
    EXPECT_EQ(t.c_ispeed, c.baud) << c.mode;
    // stop=1.5 comes out as CSTOPB (the 31250 case); rts=hs and octs=on both give CRTSCTS.
    EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.cstopb) << c.mode;
    EXPECT_EQ(bool(t.c_cflag & CRTSCTS), c.crtscts) << c.mode;
    EXPECT_EQ(bool(t.c_iflag & IXON), c.xon) << c.mode;
    EXPECT_EQ(bool(t.c_iflag & IXOFF), c.xon) << c.mode;
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << "raw line";
    TKxDCB back;
    // Reading the state back gives exactly the block that was set, XonChar and XoffChar included.
    ASSERT_TRUE(dev->GetCommState(back));
    EXPECT_EQ(back, d);
  }
  // The text parser accepts data=4; only SetCommState rejects it.
  TKxDCB bad = dcbFor("baud=9600 data=4");
  EXPECT_FALSE(dev->SetCommState(bad)) << "no 4-bit bytes on this platform";
  EXPECT_EQ(KxComm_LastError(), EINVAL);
}

TEST(CommPosix, PortIsExclusiveEvenForRoot) {
  Pty p;
  // A second open of the same path fails with EBUSY while the first device lives; reset closes it.
  auto first = TKxPosixCommDevice::Open(p.path);
  ASSERT_TRUE(first);
  EXPECT_FALSE(TKxPosixCommDevice::Open(p.path));
  EXPECT_EQ(KxComm_LastError(), EBUSY);
  first.reset();
  EXPECT_TRUE(TKxPosixCommDevice::Open(p.path)) << "free again once closed";
  EXPECT_FALSE(TKxPosixCommDevice::Open(QStringLiteral("/nonexistent/tty")));
  EXPECT_EQ(KxComm_LastError(), ENOENT);
}

TEST(CommPosix, APortTheUserMayNotOpenSaysWhyAndWhatHelps) {
  Pty p;
  // Mode 0 lets no user in except root.
  ASSERT_EQ(::chmod(p.path.toLocal8Bit().constData(), 0), 0);
  // Permission bits do not stop root: the open runs in a thread whose file-system user is
  // nobody, which also drops root's right to pass them.
  int err = -1;
  bool dropped = true;
  // The file-system user belongs to a single thread here, so only this short-lived thread gives up
  // root, and it takes root back before it ends.
  std::thread([&] {
    if (::geteuid() == 0) {
      ::setfsuid(65534);
      // setfsuid returns the previous value, so a second call with the invalid id -1 changes
      // nothing and shows whether 65534 took effect. For a non-root user, dropped stays true and
      // mode 0 alone makes the open fail.
      dropped = ::setfsuid(uid_t(-1)) == 65534;
    }
    if (dropped) {
      EXPECT_FALSE(TKxPosixCommDevice::Open(p.path));
      err = KxComm_LastError();
    }
    if (::geteuid() == 0) ::setfsuid(0);
  }).join();
  ASSERT_TRUE(dropped) << "setfsuid: the permission check cannot be tried as root here";
  EXPECT_EQ(err, EACCES);

  // The device as the user meets it: its owner, group and mode.
  struct stat st {};
  ASSERT_EQ(::stat(p.path.toLocal8Bit().constData(), &st), 0);
  TKxDeviceAccess access;
  ASSERT_TRUE(KxComm_DeviceAccess(p.path, access));
  EXPECT_EQ(access.Path, QFileInfo(p.path).canonicalFilePath());
  const passwd* pw = ::getpwuid(st.st_uid);
  const group* gr = ::getgrgid(st.st_gid);
  // Names come from the user and group databases; when an id has no entry, the number itself is
  // expected.
  EXPECT_EQ(access.Owner, pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(st.st_uid));
  EXPECT_EQ(access.Group, gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(st.st_gid));
  // The mode text reads as in ls: c for a character device, then nine dashes for mode 0.
  EXPECT_EQ(KxComm_ModeText(access.Mode), "c---------");
  EXPECT_FALSE(KxComm_DeviceAccess(QStringLiteral("/nonexistent/tty"), access));

  // The group dialout is named only for a device of that group; any other is described.
  const QString dialout =
      "add your user to the group dialout (sudo adduser $USER dialout), then log in again";
  // Hints built from given access records, with no real device needed. Only the group dialout gets
  // the add-your-user advice; any other group, a bare group number, or the terminal group tty gets
  // a description of owner, group and mode.
  const struct {
    TKxDeviceAccess Access;
    QString Hint;
  } devices[] = {
      {{"/dev/ttyUSB0", "root", "dialout", S_IFCHR | 0660}, dialout},
      {{"/dev/ttyUSB0", "root", "uucp", S_IFCHR | 0660},
       "/dev/ttyUSB0 belongs to the user root and the group uucp (mode crw-rw----)"},
      {{"/dev/ttyACM1", "alice", "1234", S_IFCHR | 0600},
       "/dev/ttyACM1 belongs to the user alice and the group 1234 (mode crw-------)"},
      {{"/dev/pts/4", "bob", "tty", S_IFCHR | 0620},
       "/dev/pts/4 belongs to the user bob and the group tty (mode crw--w----)"},
  };
  for (const auto& d : devices) EXPECT_EQ(KxComm_PermissionHint(d.Access), d.Hint);

  ASSERT_TRUE(KxComm_DeviceAccess(p.path, access));
  // A pty's group is a terminal group, so its hint must not point to dialout.
  EXPECT_FALSE(KxComm_PermissionHint(access).contains("dialout")) << "a terminal's group";
  struct Case {
    int Err;
    QString Device;
    const char* Text;
    QString Hint;
  } cases[] = {
      {EACCES, p.path, "Permission denied", KxComm_PermissionHint(access)},
      {EPERM, p.path, "Operation not permitted", KxComm_PermissionHint(access)},
      {EACCES, QString(), "Permission denied", QString()},
      {EACCES, "/nonexistent/tty", "Permission denied", QString()},
      {EBUSY, p.path, "Device or resource busy", "another program has the port open"},
      {ENOENT, p.path, "No such file or directory", QString()},
  };
  // EACCES and EPERM on an existing device carry its permission hint; with no device or a missing
  // one there is none; EBUSY has a fixed hint and ENOENT none.
  for (const Case& c : cases) {
    EXPECT_EQ(KxComm_ErrorText(c.Err), QLatin1String(c.Text));
    EXPECT_EQ(KxComm_OpenErrorHint(c.Err, c.Device), c.Hint) << c.Text;
  }
  // Given to the group dialout (root may), the device gets that hint.
  if (const group* g = ::getgrnam("dialout");
      g && ::chown(p.path.toLocal8Bit().constData(), uid_t(-1), g->gr_gid) == 0) {
    // Runs only where a dialout group exists and chown succeeds.
    EXPECT_EQ(KxComm_OpenErrorHint(EACCES, p.path), dialout);
  }
}

TEST(CommPosix, WaitReportsReceivedBytesAndEndsOnMaskChangeCancelOrHangup) {
  Pty p;
  auto dev = openPty(p);
  ASSERT_TRUE(dev);
  // Only received characters are waited for.
  ASSERT_TRUE(dev->SetCommMask(EV_RXCHAR));

  std::atomic<int> phase{0};
  uint32_t ev = 0;
  bool ok = false;
  std::thread waiter([&] {
    // This first wait may begin before or after the write; the test expects EV_RXCHAR either way,
    // so no Waiter is used.
    ok = dev->WaitCommEvent(ev);
    phase = 1;
  });
  p.write("hello");
  waiter.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(ev, EV_RXCHAR);
  uint32_t errors, in = 0, out;
  // ClearCommError counts the 5 bytes waiting before they are read.
  ASSERT_TRUE(dev->ClearCommError(errors, in, out));
  EXPECT_EQ(in, 5u);
  char buf[16];
  uint32_t done = 0;
  // With false as the last argument, the read takes what is buffered without blocking.
  ASSERT_TRUE(dev->ReadFile(buf, 16, done, false));
  EXPECT_EQ(QByteArray(buf, int(done)), QByteArray("hello"));

  // A mask change ends a pending wait without events.
  Waiter waiter2([&] { ok = dev->WaitCommEvent(ev); });
  // The mask change must come after the thread is inside its wait; made earlier, it would end
  // nothing, and the wait, with no data coming, would block the join.
  ASSERT_TRUE(waiter2.waiting());
  ASSERT_TRUE(dev->SetCommMask(EV_RXCHAR));
  waiter2.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(ev, 0u);

  // The far end hanging up ends the wait with "device gone".
  int err = 0;
  Waiter waiter3([&] {
    ok = dev->WaitCommEvent(ev);
    err = KxComm_LastError();
  });
  ASSERT_TRUE(waiter3.waiting());
  // Closing the master hangs up the line under the waiting thread.
  p.closeMaster();
  waiter3.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, ENODEV);

  // A fresh pair, because the first device's far end is gone.
  Pty p2;
  auto dev2 = openPty(p2);
  ASSERT_TRUE(dev2);
  ASSERT_TRUE(dev2->SetCommMask(EV_RXCHAR));
  Waiter waiter4([&] {
    ok = dev2->WaitCommEvent(ev);
    err = KxComm_LastError();
  });
  ASSERT_TRUE(waiter4.waiting());
  // Cancel, called from this thread, ends the other thread's wait with ECANCELED.
  dev2->Cancel();
  waiter4.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, ECANCELED);
}

TEST(CommPosix, HangupIsReportedAsDeviceGone) {
  Pty p;
  auto dev = openPty(p);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->SetCommMask(EV_RXCHAR));
  // The hang-up comes before any wait, so the wait fails with ENODEV at once instead of blocking.
  p.closeMaster();
  uint32_t ev = 0;
  EXPECT_FALSE(dev->WaitCommEvent(ev));
  EXPECT_EQ(KxComm_LastError(), ENODEV);
}

TEST(CommPosix, EventCharacterAndTransmitEmpty) {
  Pty p;
  auto dev = openPty(p);
  ASSERT_TRUE(dev);
  TKxDCB d = dcbFor("baud=9600 parity=N data=8 stop=1");
  // The newline is the event character, so its arrival adds EV_RXFLAG to EV_RXCHAR.
  d.EvtChar = '\n';
  ASSERT_TRUE(dev->SetCommState(d));
  ASSERT_TRUE(dev->SetCommMask(EV_RXCHAR | EV_RXFLAG));
  p.write("ab\n");
  uint32_t ev = 0;
  ASSERT_TRUE(dev->WaitCommEvent(ev));
  EXPECT_EQ(ev, EV_RXCHAR | EV_RXFLAG);
  uint32_t errors, in = 0, out;
  ASSERT_TRUE(dev->ClearCommError(errors, in, out));
  EXPECT_EQ(in, 3u) << "bytes looked at for the event character still count as waiting";
  char buf[8];
  uint32_t done = 0;
  ASSERT_TRUE(dev->ReadFile(buf, 8, done, false));
  EXPECT_EQ(QByteArray(buf, int(done)), QByteArray("ab\n"));

  ASSERT_TRUE(dev->SetCommMask(EV_TXEMPTY));
  // A blocking write of three bytes; once they have left, the wait reports EV_TXEMPTY.
  ASSERT_TRUE(dev->WriteFile("xyz", 3, done, true));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(p.read(), QByteArray("xyz"));
  ASSERT_TRUE(dev->WaitCommEvent(ev));
  EXPECT_EQ(ev, EV_TXEMPTY);
}

TEST(CommPosix, ReadTimeOutsAndCancelOfBlockingRead) {
  Pty p;
  auto dev = openPty(p);
  ASSERT_TRUE(dev);
  TKxCommTimeouts t;
  t.ReadTotalTimeoutConstant = 100;
  ASSERT_TRUE(dev->SetCommTimeouts(t));
  char buf[32];
  // done starts at 99 to show that a timed-out read sets it to 0.
  uint32_t done = 99;
  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(dev->ReadFile(buf, 10, done, true));
  EXPECT_EQ(done, 0u);
  // At least about the 100 ms constant, with 10 ms of slack for timer granularity, and under 2 s
  // even on a busy machine.
  EXPECT_GE(timer.elapsed(), 90);
  EXPECT_LT(timer.elapsed(), 2000);

  // With the interval time-out a burst ends the read soon after its last byte.
  t = TKxCommTimeouts{};
  t.ReadIntervalTimeout = 50;
  ASSERT_TRUE(dev->SetCommTimeouts(t));
  p.write("abc");
  // 32 bytes asked for and 3 sent: the 50 ms gap after the last byte ends the read.
  ASSERT_TRUE(dev->ReadFile(buf, 32, done, true));
  EXPECT_EQ(QByteArray(buf, int(done)), QByteArray("abc"));

  // No time-outs: the read waits for its count until it is cancelled.
  ASSERT_TRUE(dev->SetCommTimeouts(TKxCommTimeouts{}));
  bool ok = true;
  int err = 0;
  std::thread reader([&] {
    ok = dev->ReadFile(buf, 10, done, true);
    err = KxComm_LastError();
  });
  // Four of the ten bytes arrive; the pause gives the reader time to take them before the cancel.
  p.write("1234");
  ::usleep(100000);
  dev->Cancel();
  reader.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, ECANCELED);
  // The cancelled read still reports the 4 bytes it received.
  EXPECT_EQ(done, 4u);
}

TEST(CommPosix, PurgeAndNullStripping) {
  Pty p;
  auto dev = openPty(p);
  ASSERT_TRUE(dev);
  p.write("garbage");
  ::usleep(20000);
  // The pause before this call lets the written bytes reach the device's input, so the purge has
  // something to clear.
  ASSERT_TRUE(dev->PurgeComm(PURGE_RXCLEAR | PURGE_TXCLEAR));
  uint32_t errors, in = 1, out;
  ASSERT_TRUE(dev->ClearCommError(errors, in, out));
  EXPECT_EQ(in, 0u);
  // 0x100 is no purge flag, so the call is rejected.
  EXPECT_FALSE(dev->PurgeComm(0x100));

  TKxDCB d = dcbFor("baud=9600 parity=N data=8 stop=1");
  // fNull drops zero bytes from the input, so a\0b\0 reads as ab.
  d.SetFlag(dcb_fNull, 1);
  ASSERT_TRUE(dev->SetCommState(d));
  p.write(QByteArray("a\0b\0", 4));
  ::usleep(20000);
  char buf[8];
  uint32_t done = 0;
  ASSERT_TRUE(dev->ReadFile(buf, 8, done, false));
  EXPECT_EQ(QByteArray(buf, int(done)), QByteArray("ab"));
}
