/*
 * Implements the scriptable fake comm device. Every device made for a port name shares one
 * TKxFakeCommState with the test, which drives it through PushInput, Raise, Unplug and Fail, while
 * the device appends each call's name to calls. TKxFakeCommPorts installs itself as the opener
 * while it lives. Its open refuses a name that has a scripted open error, or whose device still
 * exists (EBUSY); otherwise it resets cancellation, loss, mask and pending events and hands out a
 * device. All state is guarded by the state's mutex, and the condition variable wakes
 * WaitCommEvent whenever events, the mask, cancellation, loss or closing change.
 */
#include "KxCommFake.h"

#include <cerrno>
#include <chrono>
#include <cstring>

using namespace KxWin;

namespace {

// Holds the state by shared_ptr, so the test's view of the port outlives the device. Destroying
// the device is the close.
class TKxFakeCommDevice final : public CommDevice {
 public:
  explicit TKxFakeCommDevice(std::shared_ptr<TKxFakeCommState> s) : S(std::move(s)) {}
  ~TKxFakeCommDevice() override {
    // Clearing open under the lock lets the next open of this name succeed instead of failing with
    // EBUSY.
    std::lock_guard<std::mutex> lock(S->m);
    S->open = false;
    S->calls << QStringLiteral("CloseHandle");
    S->cv.notify_all();
  }

  bool SetupComm(uint32_t in, uint32_t out) override {
    return call("SetupComm", [&] {
      S->inQueue = in;
      S->outQueue = out;
    });
  }
  bool GetCommState(TKxDCB& dcb) override {
    return call("GetCommState", [&] { dcb = S->dcb; });
  }
  bool SetCommState(const TKxDCB& dcb) override {
    return call("SetCommState", [&] {
      S->dcb = dcb;
      S->stateSet = true;
    });
  }
  bool GetCommTimeouts(TKxCommTimeouts& t) override {
    return call("GetCommTimeouts", [&] { t = S->timeouts; });
  }
  bool SetCommTimeouts(const TKxCommTimeouts& t) override {
    return call("SetCommTimeouts", [&] {
      S->timeouts = t;
      S->timeoutsSet = true;
    });
  }
  bool SetCommMask(uint32_t mask) override {
    return call("SetCommMask", [&] {
      S->mask = mask;
      // Bumping maskGen ends a pending wait: WaitCommEvent saved the generation on entry, sees it
      // change and returns success with no events. Clearing pending drops events raised under the
      // old mask.
      ++S->maskGen;
      S->pending = 0;
      S->cv.notify_all();
    });
  }
  bool GetCommMask(uint32_t& mask) override {
    return call("GetCommMask", [&] { mask = S->mask; });
  }
  bool WaitCommEvent(uint32_t& events) override {
    events = 0;
    std::unique_lock<std::mutex> lock(S->m);
    const uint32_t gen = S->maskGen;
    // Waits are neither recorded in calls nor subject to Fail. The count plus notify_all is what
    // WaitForWaiter watches for.
    ++S->waiters;
    S->cv.notify_all();
    S->cv.wait(lock, [&] {
      return S->cancelled || S->gone || S->maskGen != gen || (S->pending & S->mask);
    });
    --S->waiters;
    // After waking, the order of precedence is: cancelled, then gone, then a mask change, then
    // events.
    if (S->cancelled) return fail(ECANCELED);
    if (S->gone) return fail(ENODEV);
    if (S->maskGen != gen) return ok();
    // Only reported bits leave pending. For example, pending EV_RXCHAR|EV_CTS with mask EV_CTS
    // returns EV_CTS and keeps EV_RXCHAR for a later mask.
    events = S->pending & S->mask;
    S->pending &= ~events;
    return ok();
  }
  // Never blocks, whatever wait says. It takes up to n queued input bytes (5 queued with n=3 gives
  // done 3 and leaves 2). wait only changes the recorded text, which records the requested n, not
  // done.
  bool ReadFile(void* buf, uint32_t n, uint32_t& done, bool wait) override {
    done = 0;
    std::lock_guard<std::mutex> lock(S->m);
    if (!check("ReadFile")) return false;
    done = qMin<uint32_t>(n, uint32_t(S->input.size()));
    std::memcpy(buf, S->input.constData(), done);
    S->input.remove(0, done);
    S->calls << QStringLiteral("ReadFile(%1%2)")
                    .arg(n)
                    .arg(wait ? QString() : QStringLiteral(",nowait"));
    return ok();
  }
  // Accepts all n bytes at once. outQueued grows until PurgeComm clears it or a test changes it.
  bool WriteFile(const void* buf, uint32_t n, uint32_t& done, bool wait) override {
    done = 0;
    std::lock_guard<std::mutex> lock(S->m);
    if (!check("WriteFile")) return false;
    S->written.append(static_cast<const char*>(buf), n);
    S->outQueued += n;
    done = n;
    S->calls << QStringLiteral("WriteFile(%1%2)")
                    .arg(n)
                    .arg(wait ? QString() : QStringLiteral(",nowait"));
    return ok();
  }
  bool ClearCommError(uint32_t& errors, uint32_t& in, uint32_t& out) override {
    errors = 0;
    std::lock_guard<std::mutex> lock(S->m);
    if (!check("ClearCommError")) return false;
    in = uint32_t(S->input.size());
    out = S->outQueued;
    return ok();
  }
  // Every flag word is recorded, but only the clear flags change state; the abort flags leave
  // everything else as it was.
  bool PurgeComm(uint32_t flags) override {
    return call("PurgeComm", [&] {
      S->purges << flags;
      if (flags & PURGE_RXCLEAR) S->input.clear();
      if (flags & PURGE_TXCLEAR) S->outQueued = 0;
    });
  }
  bool SetCommBreak() override {
    return call("SetCommBreak", [&] { S->breakOn = true; });
  }
  bool ClearCommBreak() override {
    return call("ClearCommBreak", [&] { S->breakOn = false; });
  }
  bool TransmitCommChar(char c) override {
    // Appends to written without adding to outQueued.
    return call("TransmitCommChar", [&] { S->written.append(c); });
  }
  bool GetCommModemStatus(uint32_t& status) override {
    return call("GetCommModemStatus", [&] { status = S->modemStatus; });
  }
  void Cancel() override {
    std::lock_guard<std::mutex> lock(S->m);
    // Stays set until the next open resets it, so every later wait fails with ECANCELED.
    S->cancelled = true;
    S->calls << QStringLiteral("Cancel");
    S->cv.notify_all();
  }

 private:
  static bool fail(int err) {
    KxComm_SetLastError(err);
    return false;
  }
  static bool ok() {
    KxComm_SetLastError(0);
    return true;
  }
  // Caller holds S->m. An unplugged port fails with ENODEV before any scripted failure is looked
  // up. A scripted failure is recorded as "name:failed", and a passing call is recorded by its
  // caller.
  bool check(const char* name) {
    const QString n = QLatin1String(name);
    if (S->gone) return fail(ENODEV);
    const auto it = S->failing.constFind(n);
    if (it != S->failing.cend()) {
      S->calls << n + QStringLiteral(":failed");
      return fail(it.value());
    }
    return true;
  }
  template <class F>
  bool call(const char* name, F&& f) {
    std::lock_guard<std::mutex> lock(S->m);
    if (!check(name)) return false;
    S->calls << QLatin1String(name);
    f();
    return ok();
  }

  std::shared_ptr<TKxFakeCommState> S;
};

}  // namespace

void TKxFakeCommState::PushInput(const QByteArray& bytes) {
  std::lock_guard<std::mutex> lock(m);
  input.append(bytes);
  pending |= EV_RXCHAR;
  // Any push raises EV_RXCHAR, even an empty one. EV_RXFLAG is raised when the bytes hold the
  // device control block's EvtChar.
  if (bytes.contains(dcb.EvtChar)) pending |= EV_RXFLAG;
  cv.notify_all();
}

void TKxFakeCommState::Raise(uint32_t events) {
  std::lock_guard<std::mutex> lock(m);
  pending |= events;
  cv.notify_all();
}

void TKxFakeCommState::Unplug() {
  std::lock_guard<std::mutex> lock(m);
  gone = true;
  cv.notify_all();
}

void TKxFakeCommState::Fail(const QString& call, int err) {
  std::lock_guard<std::mutex> lock(m);
  // An err of 0 removes the scripted failure.
  if (err)
    failing.insert(call, err);
  else
    failing.remove(call);
}

QStringList TKxFakeCommState::Calls() {
  std::lock_guard<std::mutex> lock(m);
  return calls;
}

bool TKxFakeCommState::WaitForWaiter(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m);
  // Relies on WaitCommEvent's notify_all after it counts itself as a waiter.
  return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return waiters > 0; });
}

TKxFakeCommPorts::TKxFakeCommPorts() {
  // The opener captures this, so the ports object must outlive every open made through
  // KxComm_CreateFile.
  KxComm_SetOpener([this](const QString& name) { return open(name); });
}

TKxFakeCommPorts::~TKxFakeCommPorts() { KxComm_SetOpener(nullptr); }

std::shared_ptr<TKxFakeCommState> TKxFakeCommPorts::State(const QString& name) {
  std::lock_guard<std::mutex> lock(FMutex);
  auto& s = FStates[name];
  if (!s) {
    s = std::make_shared<TKxFakeCommState>();
    s->name = name;
  }
  return s;
}

void TKxFakeCommPorts::FailOpen(const QString& name, int err) {
  std::lock_guard<std::mutex> lock(FMutex);
  if (err)
    FOpenErrors.insert(name, err);
  else
    FOpenErrors.remove(name);
}

QStringList TKxFakeCommPorts::OpenedNames() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FOpened;
}

// Every attempt is recorded in FOpened, including failing ones. FMutex is released before State,
// which locks it again itself.
std::unique_ptr<CommDevice> TKxFakeCommPorts::open(const QString& name) {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FOpened << name;
    const int err = FOpenErrors.value(name);
    if (err) {
      KxComm_SetLastError(err);
      return nullptr;
    }
  }
  auto s = State(name);
  std::lock_guard<std::mutex> lock(s->m);
  if (s->open) {
    KxComm_SetLastError(EBUSY);
    return nullptr;
  }
  s->open = true;
  ++s->opens;
  // Resetting cancelled and gone lets a port work again after Cancel or Unplug. dcb, timeouts,
  // input, written bytes and the call log carry over from earlier opens.
  s->cancelled = false;
  s->gone = false;
  s->mask = 0;
  s->pending = 0;
  s->calls << QStringLiteral("CreateFile");
  KxComm_SetLastError(0);
  return std::make_unique<TKxFakeCommDevice>(s);
}
