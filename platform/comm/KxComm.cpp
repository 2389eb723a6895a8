/*
 * Serial port layer over POSIX. It keeps a per-thread last-error code, a DCB record whose flags
 * are packed into one word, and a parser for space-separated key=value mode strings. Ports are
 * opened by name through an installable opener, or else through the port resolver and the POSIX
 * device. When opening is refused, it builds hints for the user from the device node's owner,
 * group and mode.
 */
#include "KxComm.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "KxCommPosix.h"
#include "KxPortResolver.h"

using namespace KxWin;

namespace {
// Kept per thread, so a failure in one thread cannot overwrite the code another thread is about to
// read.
thread_local int tLastError = 0;
std::mutex gOpenerMutex;
TKxCommOpener gOpener;

// The DTR and RTS control fields are two bits wide; every other flag is one bit.
uint32_t flagMask(int pos) { return (pos == dcb_fDtrControl || pos == dcb_fRtsControl) ? 3u : 1u; }
}  // namespace

uint32_t TKxDCB::Flag(int pos) const { return (Flags >> pos) & flagMask(pos); }

void TKxDCB::SetFlag(int pos, uint32_t value) {
  const uint32_t m = flagMask(pos);
  // Clears the field, then ORs in the masked value. SetFlag(dcb_fDtrControl, 2) writes binary 10
  // into that two-bit field, while 5 given to a one-bit flag keeps only its low bit, 1.
  Flags = (Flags & ~(m << pos)) | ((value & m) << pos);
}

int KxComm_LastError() { return tLastError; }
void KxComm_SetLastError(int err) { tLastError = err; }

// Only these three codes count as the device no longer being there; anything else, such as a
// refusal, does not.
bool KxComm_IsDeviceGone(int err) { return err == ENODEV || err == EIO || err == ENXIO; }

QString KxComm_ErrorText(int err) {
  // The generic category gives the strerror-style text for an errno value.
  return QString::fromLocal8Bit(std::generic_category().message(err));
}

bool KxComm_DeviceAccess(const QString& path, TKxDeviceAccess& access) {
  if (path.isEmpty()) return false;
  // Resolves symbolic links so the real device node is reported; the result is empty when the path
  // does not exist.
  const QString real = QFileInfo(path).canonicalFilePath();
  struct stat st {};
  if (real.isEmpty() || ::stat(QFile::encodeName(real).constData(), &st) != 0) return false;
  access.Path = real;
  access.Mode = st.st_mode;
  // The reentrant look-ups: another thread may be asking too.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* pwFound = nullptr;
  // Falls back to the numeric id when the look-up fails, when the buffer is too small, or when no
  // entry exists.
  access.Owner = ::getpwuid_r(st.st_uid, &pw, buf.data(), buf.size(), &pwFound) == 0 && pwFound
                     ? QString::fromLocal8Bit(pwFound->pw_name)
                     : QString::number(st.st_uid);
  group gr{};
  group* grFound = nullptr;
  access.Group = ::getgrgid_r(st.st_gid, &gr, buf.data(), buf.size(), &grFound) == 0 && grFound
                     ? QString::fromLocal8Bit(grFound->gr_name)
                     : QString::number(st.st_gid);
  return true;
}

QString KxComm_ModeText(uint32_t mode) {
  static const struct {
    uint32_t Type;
    char Letter;
  } types[] = {{S_IFCHR, 'c'}, {S_IFBLK, 'b'}, {S_IFDIR, 'd'},
               {S_IFLNK, 'l'}, {S_IFIFO, 'p'}, {S_IFSOCK, 's'}};
  char letter = '-';
  for (const auto& t : types)
    if ((mode & S_IFMT) == t.Type) letter = t.Letter;
  QString text = QString(QLatin1Char(letter));
  const char* const rwx = "rwx";
  // Bits 8 down to 0 give the rwx triples of user, group and others, so a character device with
  // mode 0660 shows as crw-rw----.
  for (int i = 8; i >= 0; --i) text += QLatin1Char((mode & (1u << i)) ? rwx[(8 - i) % 3] : '-');
  return text;
}

QString KxComm_PermissionHint(const TKxDeviceAccess& access) {
  // Serial devices belong to the group dialout on Debian and its relatives; joining it helps
  // only with a device of that group.
  if (access.Group == QLatin1String("dialout"))
    return QStringLiteral(
        "add your user to the group dialout (sudo adduser $USER dialout), then log in again");
  return QStringLiteral("%1 belongs to the user %2 and the group %3 (mode %4)")
      .arg(access.Path, access.Owner, access.Group, KxComm_ModeText(access.Mode));
}

QString KxComm_OpenErrorHint(int err, const QString& devicePath) {
  switch (err) {
    case EACCES:
    case EPERM: {
      TKxDeviceAccess access;
      // The hint needs the device's ownership; if the path cannot be resolved or stat fails, no
      // hint is given.
      return KxComm_DeviceAccess(devicePath, access) ? KxComm_PermissionHint(access) : QString();
    }
    case EBUSY:
      return QStringLiteral("another program has the port open");
    default:
      return QString();
  }
}

bool KxComm_BuildCommDCB(const QString& def, TKxDCB& dcb) {
  // Works on a copy, so a bad part anywhere leaves dcb untouched.
  TKxDCB d = dcb;
  // simplified collapses runs of whitespace, so "baud=9600   parity=n" splits into two parts.
  const QStringList parts = def.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  auto onOff = [](const QString& v, bool& out) {
    if (v == QLatin1String("on"))
      out = true;
    else if (v == QLatin1String("off"))
      out = false;
    else
      return false;
    return true;
  };
  for (const QString& part : parts) {
    const int eq = part.indexOf(QLatin1Char('='));
    // A part with no '=', or one that starts with it, is rejected.
    if (eq <= 0) {
      KxComm_SetLastError(EINVAL);
      return false;
    }
    const QString key = part.left(eq).toLower();
    // Both sides are lowercased, so "Parity=N" reads the same as "parity=n".
    const QString val = part.mid(eq + 1).toLower();
    bool ok = true, b = false;
    if (key == QLatin1String("baud")) {
      const uint v = val.toUInt(&ok);
      ok = ok && v > 0;
      if (ok) d.BaudRate = v;
    } else if (key == QLatin1String("parity")) {
      static const QString codes = QStringLiteral("noems");
      // The letter's position in the string becomes the parity code (n 0, o 1, e 2, m 3, s 4); a
      // value longer than one letter fails.
      const int p = val.size() == 1 ? codes.indexOf(val[0]) : -1;
      ok = p >= 0;
      if (ok) {
        d.Parity = uint8_t(p);
        // The parity flag is on for every code other than NOPARITY.
        d.SetFlag(dcb_fParity, p != NOPARITY);
      }
    } else if (key == QLatin1String("data")) {
      const uint v = val.toUInt(&ok);
      ok = ok && v >= 4 && v <= 8;
      if (ok) d.ByteSize = uint8_t(v);
    } else if (key == QLatin1String("stop")) {
      if (val == QLatin1String("1"))
        d.StopBits = ONESTOPBIT;
      else if (val == QLatin1String("1.5"))
        d.StopBits = ONE5STOPBITS;
      else if (val == QLatin1String("2"))
        d.StopBits = TWOSTOPBITS;
      else
        ok = false;
    } else if (key == QLatin1String("xon")) {
      ok = onOff(val, b);
      if (ok) {
        d.SetFlag(dcb_fOutX, b);
        d.SetFlag(dcb_fInX, b);
      }
    } else if (key == QLatin1String("odsr")) {
      ok = onOff(val, b);
      if (ok) d.SetFlag(dcb_fOutxDsrFlow, b);
    } else if (key == QLatin1String("octs")) {
      ok = onOff(val, b);
      if (ok) d.SetFlag(dcb_fOutxCtsFlow, b);
    } else if (key == QLatin1String("idsr")) {
      ok = onOff(val, b);
      if (ok) d.SetFlag(dcb_fDsrSensitivity, b);
    } else if (key == QLatin1String("dtr")) {
      // "hs" selects handshaking and leaves ok at true; on and off write 1 and 0.
      if (val == QLatin1String("hs"))
        d.SetFlag(dcb_fDtrControl, DTR_CONTROL_HANDSHAKE);
      else if ((ok = onOff(val, b)))
        d.SetFlag(dcb_fDtrControl, b ? 1 : 0);
    } else if (key == QLatin1String("rts")) {
      if (val == QLatin1String("hs"))
        d.SetFlag(dcb_fRtsControl, RTS_CONTROL_HANDSHAKE);
      else if ((ok = onOff(val, b)))
        d.SetFlag(dcb_fRtsControl, b ? 1 : 0);
    } else if (key == QLatin1String("to")) {
      // The value must still be on or off, but nothing in the DCB changes.
      ok = onOff(val, b);  // write time-out switch: accepted, it lives in the time-outs
    } else {
      ok = false;
    }
    if (!ok) {
      KxComm_SetLastError(EINVAL);
      return false;
    }
  }
  // Binary mode is set on every successful parse. That includes an empty definition, which leaves
  // the rest of the DCB as it was passed in.
  d.SetFlag(dcb_fBinary, 1);
  dcb = d;
  // Success clears the thread's last error.
  KxComm_SetLastError(0);
  return true;
}

void KxComm_SetOpener(TKxCommOpener opener) {
  std::lock_guard<std::mutex> lock(gOpenerMutex);
  gOpener = std::move(opener);
}

std::unique_ptr<CommDevice> KxComm_CreateFile(const QString& name) {
  TKxCommOpener opener;
  {
    std::lock_guard<std::mutex> lock(gOpenerMutex);
    // The opener is copied under the lock and called outside it, so it may run long or install
    // another opener.
    opener = gOpener;
  }
  // An installed opener takes over completely, and the resolver is not asked.
  if (opener) return opener(name);
  const QString path = KxPortResolver_DevicePath(name);
  if (path.isEmpty()) {
    // A name the resolver cannot map sets ENOENT and yields no device.
    KxComm_SetLastError(ENOENT);
    return nullptr;
  }
  return TKxPosixCommDevice::Open(path);
}

bool KxComm_GetDefaultCommConfig(const QString& name) {
  // Only checks that the name resolves to a device path; no device is opened.
  const bool found = !KxPortResolver_DevicePath(name).isEmpty();
  KxComm_SetLastError(found ? 0 : ENOENT);
  return found;
}
