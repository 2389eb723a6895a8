#pragma once
// The comm layer: what the serial component needs from a serial device, in the shape of the
// classic comm API (device control block, time-outs, event mask and wait, queue counts). The
// POSIX implementation drives a tty; a fake device stands in for tests.
//
// Errors: every call that can fail sets the calling thread's comm error (0 on success, an errno
// value on failure), read with KxComm_LastError(), like the platform's last-error code.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// The platform's comm constants, kept in their own namespace so that files including the
// serial component do not inherit them (`using namespace KxWin;` in the files that need them).
namespace KxWin {

// Comm-event bits.
constexpr uint32_t EV_RXCHAR = 0x0001;
constexpr uint32_t EV_RXFLAG = 0x0002;
constexpr uint32_t EV_TXEMPTY = 0x0004;
constexpr uint32_t EV_CTS = 0x0008;
constexpr uint32_t EV_DSR = 0x0010;
constexpr uint32_t EV_RLSD = 0x0020;
constexpr uint32_t EV_BREAK = 0x0040;
constexpr uint32_t EV_ERR = 0x0080;
constexpr uint32_t EV_RING = 0x0100;
constexpr uint32_t EV_ALL = 0x01FF;

// Purge flags.
constexpr uint32_t PURGE_TXABORT = 0x0001;
constexpr uint32_t PURGE_RXABORT = 0x0002;
constexpr uint32_t PURGE_TXCLEAR = 0x0004;
constexpr uint32_t PURGE_RXCLEAR = 0x0008;

// Modem status bits.
constexpr uint32_t MS_CTS_ON = 0x0010;
constexpr uint32_t MS_DSR_ON = 0x0020;
constexpr uint32_t MS_RING_ON = 0x0040;
constexpr uint32_t MS_RLSD_ON = 0x0080;

// Line control codes.
constexpr uint8_t NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
constexpr uint8_t ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;
constexpr uint32_t DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2;
constexpr uint32_t RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2;

}  // namespace KxWin

// Flag-word bit positions of the device control block.
enum TKxDcbFlagBit : int {
  dcb_fBinary = 0,
  dcb_fParity = 1,
  dcb_fOutxCtsFlow = 2,
  dcb_fOutxDsrFlow = 3,
  dcb_fDtrControl = 4,  // 2 bits
  dcb_fDsrSensitivity = 6,
  dcb_fTXContinueOnXoff = 7,
  dcb_fOutX = 8,
  dcb_fInX = 9,
  dcb_fErrorChar = 10,
  dcb_fNull = 11,
  dcb_fRtsControl = 12,  // 2 bits
  dcb_fAbortOnError = 14,
};

// The device control block (28 bytes on the original platform; the layout is not stored).
struct TKxDCB {
  uint32_t DCBlength = 28;
  uint32_t BaudRate = 0;
  uint32_t Flags = 0;
  uint16_t wReserved = 0;
  uint16_t XonLim = 0;
  uint16_t XoffLim = 0;
  uint8_t ByteSize = 8;
  uint8_t Parity = KxWin::NOPARITY;
  uint8_t StopBits = KxWin::ONESTOPBIT;
  char XonChar = 0;
  char XoffChar = 0;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
  uint16_t wReserved1 = 0;

  uint32_t Flag(int pos) const;           // 2 bits at 4 and 12, else 1 bit
  void SetFlag(int pos, uint32_t value);  // the field's bits replaced by value (masked)
  bool operator==(const TKxDCB&) const = default;
};

struct TKxCommTimeouts {
  uint32_t ReadIntervalTimeout = 0;
  uint32_t ReadTotalTimeoutMultiplier = 0;
  uint32_t ReadTotalTimeoutConstant = 0;
  uint32_t WriteTotalTimeoutMultiplier = 0;
  uint32_t WriteTotalTimeoutConstant = 0;
  bool operator==(const TKxCommTimeouts&) const = default;
};
constexpr uint32_t KxComm_MaxDword = 0xFFFFFFFFu;

// Fills dcb from a mode text such as "baud=9600 parity=N data=8 stop=1" (also to=, xon=, odsr=,
// octs=, dtr=, rts=, idsr=). Fields the text does not name keep their values. False (EINVAL) on
// an unknown key or value.
bool KxComm_BuildCommDCB(const QString& def, TKxDCB& dcb);

// A serial device that is open. Every method may be called from any thread; the event wait is
// for one thread at a time, and at most one read and one write may be in progress at once.
class CommDevice {
 public:
  virtual ~CommDevice() = default;

  virtual bool SetupComm(uint32_t inQueue, uint32_t outQueue) = 0;
  virtual bool GetCommState(TKxDCB& dcb) = 0;
  virtual bool SetCommState(const TKxDCB& dcb) = 0;
  virtual bool GetCommTimeouts(TKxCommTimeouts& t) = 0;
  virtual bool SetCommTimeouts(const TKxCommTimeouts& t) = 0;
  // Changing the mask ends a pending wait, which then reports success with no events.
  virtual bool SetCommMask(uint32_t mask) = 0;
  virtual bool GetCommMask(uint32_t& mask) = 0;
  // Blocks until an event of the mask occurs (true, events set), the mask changes (true, 0), or
  // the device fails or is cancelled (false: ENODEV/EIO for a device that is gone, ECANCELED
  // after Cancel).
  virtual bool WaitCommEvent(uint32_t& events) = 0;
  // wait false: never blocks, reads or writes what is possible at once. wait true: honours the
  // time-outs (none set means until the whole count is done). Returns false on an error or an
  // expired write time-out, with the bytes done so far in done.
  virtual bool ReadFile(void* buf, uint32_t n, uint32_t& done, bool wait) = 0;
  virtual bool WriteFile(const void* buf, uint32_t n, uint32_t& done, bool wait) = 0;
  // Input and output queue counts.
  virtual bool ClearCommError(uint32_t& errors, uint32_t& inQue, uint32_t& outQue) = 0;
  virtual bool PurgeComm(uint32_t flags) = 0;
  virtual bool SetCommBreak() = 0;
  virtual bool ClearCommBreak() = 0;
  virtual bool TransmitCommChar(char c) = 0;
  virtual bool GetCommModemStatus(uint32_t& status) = 0;
  // Ends a pending wait and every blocking transfer for good (they fail with ECANCELED); the
  // device is closed only by its destructor, once nobody uses it any more.
  virtual void Cancel() = 0;
};

// The calling thread's error of the last comm call.
int KxComm_LastError();
void KxComm_SetLastError(int err);

// Opens a port by its name ("COM3", "\\.\COM12" or a device path) for exclusive use. Null and
// KxComm_LastError() set on failure (ENOENT unknown port, EBUSY in use, or open's error).
// The port's input queue starts empty: what arrived while it was closed is discarded.
std::unique_ptr<CommDevice> KxComm_CreateFile(const QString& name);
// Replaces the opener (tests install fake devices); an empty function restores the POSIX one.
using TKxCommOpener = std::function<std::unique_ptr<CommDevice>(const QString& name)>;
void KxComm_SetOpener(TKxCommOpener opener);
// Whether the port name exists, from the file system only: a port is never opened to probe it.
bool KxComm_GetDefaultCommConfig(const QString& name);

// Whether an error code means that the device is gone.
bool KxComm_IsDeviceGone(int err);

// The system's text of an error code ("Permission denied").
QString KxComm_ErrorText(int err);
// Who may use a device: its owner and group (names, or numbers without a name) and its mode.
struct TKxDeviceAccess {
  QString Path;  // the device itself, links followed
  QString Owner;
  QString Group;
  uint32_t Mode = 0;  // st_mode
};
// The access of the device at path (links followed); false when it cannot be looked at.
bool KxComm_DeviceAccess(const QString& path, TKxDeviceAccess& access);
// A mode as ls shows it: "crw-rw----".
QString KxComm_ModeText(uint32_t mode);
// What helps a user whose permission to open the device was refused: joining the group dialout
// when the device belongs to it; otherwise who the device belongs to and its mode.
QString KxComm_PermissionHint(const TKxDeviceAccess& access);
// What the user can do about a port that could not be opened with this error: for a refused
// permission KxComm_PermissionHint of the device at devicePath (nothing when it cannot be looked
// at), for a port in use closing the program that holds it; empty when nothing helps.
QString KxComm_OpenErrorHint(int err, const QString& devicePath = QString());
