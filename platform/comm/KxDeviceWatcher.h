#pragma once
// Notices serial ports that appear or vanish: inotify on the port-map folder, /dev,
// /dev/serial/by-id and the folders that map links point into (/dev/pts). Changes are gathered
// for a short quiet time and then reported once with the platform's device-change codes.
#include <QHash>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

class QSocketNotifier;

// The platform's device-change codes (see KxComm.h for the namespace).
namespace KxWin {
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uintptr_t DBT_DEVNODES_CHANGED = 0x0007;
constexpr uintptr_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uintptr_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t DBT_DEVTYP_PORT = 0x00000003;
}  // namespace KxWin

// The device broadcast header; the second field is the device type.
struct TKxDevBroadcastHdr {
  uint32_t dbch_size = sizeof(TKxDevBroadcastHdr);
  uint32_t dbch_devicetype = 0;
  uint32_t dbch_reserved = 0;
};

class TKxDeviceWatcher : public QObject {
  Q_OBJECT
 public:
  // Message, wParam, lParam (a TKxDevBroadcastHdr for arrival and removal, else null).
  using Handler = std::function<void(uint32_t, uintptr_t, const void*)>;
  explicit TKxDeviceWatcher(Handler handler, QObject* parent = nullptr);
  ~TKxDeviceWatcher() override;

  bool IsActive() const { return FFd >= 0; }
  // Quiet time after the last change before it is reported (default 150 ms).
  void SetDebounceMs(int ms) { FTimer.setInterval(ms); }
  // Watches the folders the resolver names now (called after every reported change too).
  void Refresh();

 private:
  void onReadable();
  void onQuiet();

  Handler FHandler;
  int FFd = -1;
  QSocketNotifier* FNotifier = nullptr;
  QTimer FTimer;
  QHash<int, QString> FWatches;  // watch descriptor -> folder
  bool FCreated = false;
  bool FDeleted = false;
};
