/*
 * Turns inotify events on the resolver's watch folders into one delayed device-change report. The
 * constructor opens a non-blocking inotify descriptor, gives it to a QSocketNotifier and calls
 * Refresh to add the watches. onReadable drains the waiting events, sets the created and deleted
 * flags, recomputes the watch set when folders themselves change, and restarts the single-shot
 * timer. onQuiet runs once the quiet interval passes with no new event; it clears the flags,
 * refreshes the watches and calls the handler once. If inotify cannot be opened there is no
 * notifier, no watch and no report.
 */
#include "KxDeviceWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>

#include "KxPortResolver.h"

using namespace KxWin;

namespace {
// Only entries appearing, vanishing or being renamed, and the watched folder itself going away,
// are reported; a change to a file's contents wakes nothing.
constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// Only names that can be serial devices or port links count in busy folders such as /dev.
bool relevant(const QString& folder, const QString& name, const TKxPortFolders& f) {
  // KxPortResolver_Link writes "comN.new" and renames it to "comN", so the rename still arrives as
  // IN_MOVED_TO under the real name and counts as a creation, while the temporary name's own
  // events are dropped here.
  if (name.endsWith(QLatin1String(".new"))) return false;  // a link being put in place
  // In the device folder, "ttyUSB0" counts and "sda1" does not; "serial" is the folder that holds
  // by-id, so its arrival is noticed too.
  if (folder == f.DevFolder)
    return name.startsWith(QLatin1String("tty")) || name == QLatin1String("serial");
  return true;
}
}  // namespace

TKxDeviceWatcher::TKxDeviceWatcher(Handler handler, QObject* parent)
    : QObject(parent), FHandler(std::move(handler)) {
  FTimer.setSingleShot(true);
  FTimer.setInterval(150);
  connect(&FTimer, &QTimer::timeout, this, &TKxDeviceWatcher::onQuiet);
  FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FFd < 0) return;  // works on without hot-plug notifications
  FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TKxDeviceWatcher::onReadable);
  Refresh();
}

TKxDeviceWatcher::~TKxDeviceWatcher() {
  delete FNotifier;
  if (FFd >= 0) ::close(FFd);
}

void TKxDeviceWatcher::Refresh() {
  if (FFd < 0) return;
  const TKxPortFolders f = KxPortResolver_Folders();
  QDir().mkpath(f.MapFolder);
  QStringList wanted = KxPortResolver_WatchFolders();
  // A folder that does not exist yet (/dev/serial/by-id before the first adapter) is noticed
  // through its parent.
  for (QString& w : wanted) {
    while (!w.isEmpty() && !QDir(w).exists()) w = QFileInfo(w).absolutePath();
  }
  QHash<QString, int> have;
  // The reverse of FWatches (folder -> watch descriptor), so a folder that is already watched is
  // not added twice.
  for (auto it = FWatches.cbegin(); it != FWatches.cend(); ++it) have.insert(it.value(), it.key());
  for (const QString& w : wanted) {
    if (w.isEmpty() || have.contains(w)) continue;
    const int wd = ::inotify_add_watch(FFd, QFile::encodeName(w).constData(), kWatchMask);
    if (wd >= 0) {
      FWatches.insert(wd, w);
      have.insert(w, wd);
    }
  }
  // Watches on folders the resolver no longer names are dropped, for example the folder of a map
  // link that has since been removed.
  for (auto it = have.cbegin(); it != have.cend(); ++it) {
    if (!wanted.contains(it.key())) {
      ::inotify_rm_watch(FFd, it.value());
      FWatches.remove(it.value());
    }
  }
}

void TKxDeviceWatcher::onReadable() {
  // The buffer is aligned for inotify_event because each record is read in place through a cast.
  alignas(inotify_event) char buf[8192];
  const TKxPortFolders f = KxPortResolver_Folders();
  bool folderChanged = false;
  for (;;) {
    const ssize_t n = ::read(FFd, buf, sizeof buf);
    // On the non-blocking descriptor, read fails with EAGAIN once the queue is empty, which ends
    // the loop.
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      // Each record is the fixed header plus ev->len bytes of padded name, so the offset moves
      // past both.
      off += ssize_t(sizeof(inotify_event) + ev->len);
      // The kernel dropped this watch because the folder is gone or the watch was removed; the
      // watch set is recomputed.
      if (ev->mask & IN_IGNORED) {
        FWatches.remove(ev->wd);
        folderChanged = true;
        continue;
      }
      const QString folder = FWatches.value(ev->wd);
      const QString name = ev->len ? QFile::decodeName(ev->name) : QString();
      // The watched folder itself went away or was moved, so its ports count as removed.
      if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        folderChanged = true;
        FDeleted = true;
        continue;
      }
      if (!relevant(folder, name, f)) continue;
      // A new or removed subfolder, such as /dev/serial before by-id exists, can change which
      // folders have to be watched.
      if (ev->mask & IN_ISDIR) folderChanged = true;
      if (ev->mask & (IN_CREATE | IN_MOVED_TO)) FCreated = true;
      if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) FDeleted = true;
      if (folder == f.MapFolder) folderChanged = true;  // link targets may live elsewhere
    }
  }
  if (folderChanged) Refresh();
  // Restarting the single-shot timer pushes the report back, so a burst of events gives one report
  // 150 ms after its last event.
  if (FCreated || FDeleted) FTimer.start();
}

void TKxDeviceWatcher::onQuiet() {
  // When the burst held both creations and deletions, neither arrival nor removal fits, and the
  // generic nodes-changed code goes out with no header.
  const bool created = FCreated, deleted = FDeleted;
  FCreated = FDeleted = false;
  Refresh();
  if (!FHandler) return;
  // The header lives on the stack and is valid only during the handler call.
  TKxDevBroadcastHdr hdr;
  hdr.dbch_devicetype = DBT_DEVTYP_PORT;
  if (created && !deleted)
    FHandler(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &hdr);
  else if (deleted && !created)
    FHandler(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, &hdr);
  else
    FHandler(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, nullptr);
}
