// The port manager and its device-change window.
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <utility>

#include "KxClock.h"
#include "KxDateTime.h"
#include "KxGuard.h"
#include "KxPortResolver.h"
#include "Serial.h"

using namespace KxWin;

TCOMManager* COMManager = nullptr;

namespace {

constexpr int kMaxPort = 99;

// The manager windows in creation order.
std::vector<TMsgWindow*>& MsgWindowList() {
  static std::vector<TMsgWindow*> list;
  return list;
}

void MsgWindowProc(TKxDeviceWatcher* hWnd, uint32_t Message, uintptr_t wParam, const void* lParam) {
  for (TMsgWindow* w : MsgWindowList()) {
    if (w->Handle == hWnd) {
      if (w->TheObjProc) w->TheObjProc(Message, wParam, lParam);
      return;
    }
  }
}

// Windows made before the application object get their watcher when it is created.
void createPendingHandles() {
  for (TMsgWindow* w : MsgWindowList()) w->CreateHandle();
}

std::atomic<bool> gRescanQueued{false};

}  // namespace

// ---------------------------------------------------------------------------------------------

QString TCOMPortList::Strings(int index) const {
  return index >= 0 && index < Count()
             ? QStringLiteral("COM") + QString::number(FItems[size_t(index)]->Port)
             : QString();
}

TCOMPortEntry* TCOMPortList::Objects(int index) const {
  return index >= 0 && index < Count() ? FItems[size_t(index)].get() : nullptr;
}

int TCOMPortList::IndexOf(const QString& text) const {
  for (int i = 0; i < Count(); ++i)
    if (Strings(i).compare(text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QStringList TCOMPortList::Texts() const {
  QStringList out;
  for (int i = 0; i < Count(); ++i) out << Strings(i);
  return out;
}

void TCOMPortList::Add(int port) {
  auto e = std::make_unique<TCOMPortEntry>();
  e->Port = port;
  FItems.push_back(std::move(e));
}

// ---------------------------------------------------------------------------------------------

TMsgWindow::TMsgWindow(const QString& Name, TObjProc MsgProc) : TheObjProc(std::move(MsgProc)) {
  if (Name.isEmpty()) return;
  CName = Name.left(255);
  MsgWindowList().push_back(this);
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    qAddPreRoutine(createPendingHandles);
  }
  CreateHandle();
}

TMsgWindow::~TMsgWindow() {
  delete Handle.data();
  auto& list = MsgWindowList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TMsgWindow::CreateHandle() {
  if (Handle || !QCoreApplication::instance()) return;
  // The watcher reports through the window procedure, as the system's broadcasts would. It is a
  // child of the application object, so it never outlives the event dispatcher.
  auto* w = new TKxDeviceWatcher(
      [this](uint32_t Message, uintptr_t wParam, const void* lParam) {
        MsgWindowProc(Handle.data(), Message, wParam, lParam);
      },
      QCoreApplication::instance());
  w->setObjectName(CName);
  Handle = w;
}

// ---------------------------------------------------------------------------------------------

TCOMManager::TCOMManager() : FPorts(std::make_unique<TCOMPortList>()) {
  const QString name =
      QStringLiteral("Ser") + QLocale().toString(KxClock_Now(), QLocale::ShortFormat);
  MsgWindow = new TMsgWindow(name, [this](uint32_t Message, uintptr_t wParam, const void* lParam) {
    HandleDeviceChange(Message, wParam, lParam);
  });
  CheckPorts(16);
}

TCOMManager::~TCOMManager() {
  delete MsgWindow;
  MsgWindow = nullptr;
}

void TCOMManager::callFeedback() {
  // Procedures may unregister themselves or others while the chain runs; each is looked up
  // again before it is called.
  std::vector<QByteArray> codes;
  for (const TFeedbackProc& p : FFeedback) codes.push_back(p.Code);
  for (const QByteArray& code : codes) {
    auto it = std::find_if(FFeedback.begin(), FFeedback.end(),
                           [&](const TFeedbackProc& p) { return p.Code == code; });
    if (it == FFeedback.end()) continue;
    const std::function<void()> call = it->Call;
    // An exception is swallowed (logged) and the rest of the chain is skipped.
    if (!KxGuard(
            QStringLiteral("COMManager feedback"),
            [&] {
              if (call) call();
            },
            KxGuard_LogOnly(QStringLiteral("COMManager feedback"))))
      return;
  }
}

std::vector<int> TCOMManager::probePorts(int FromPort, int ToPort) {
  std::vector<int> found;
  KxPortResolver_Discover();
  for (int n = FromPort; n <= ToPort; ++n) {
    bool there;
    if (n <= 9) {
      there = KxComm_GetDefaultCommConfig(QStringLiteral("COM") + QString::number(n));
    } else {
      const QString two = QString::number(n);
      there = KxComm_GetDefaultCommConfig(QStringLiteral("COM") + two) ||
              KxComm_GetDefaultCommConfig(QStringLiteral("\\\\.\\COM") + two);
    }
    if (there) found.push_back(n);
  }
  return found;
}

int TCOMManager::indexOf(const TCOMPortList& list, int Port) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.Objects(i)->Port == Port) return i;
  return -1;
}

void TCOMManager::CheckPorts(int ToPort) {
  if (ToPort > kMaxPort) ToPort = kMaxPort;
  if (ToPort < FCheckedPorts + 1) return;
  const std::vector<int> found = probePorts(FCheckedPorts + 1, ToPort);
  {
    std::lock_guard<std::mutex> lock(FLock);
    for (int n : found) FPorts->Add(n);
  }
  FCheckedPorts = ToPort;
  callFeedback();
}

int TCOMManager::RecheckPorts() {
  const int previous = std::min(FCheckedPorts, kMaxPort);
  auto fresh = std::make_unique<TCOMPortList>();
  if (previous >= 1)
    for (int n : probePorts(1, previous)) fresh->Add(n);
  std::unique_ptr<TCOMPortList> old;
  std::vector<bool> tell;
  {
    // One step for a reader thread that opens or closes its port meanwhile: it finds the old
    // list with its owners or the new one with them carried over.
    std::lock_guard<std::mutex> lock(FLock);
    old = std::exchange(FPorts, std::move(fresh));
    FOldPorts = old.get();
    tell.resize(size_t(old->Count()));
    for (int i = 0; i < old->Count(); ++i) {
      TCOMPortEntry* e = old->Objects(i);
      const int idx = indexOf(*FPorts, e->Port);
      // The number may be back with another device behind it (a quick re-plug, a restarted
      // simulator): an owner whose device failed still holds the old one and is told it is gone.
      const bool failed = e->Owner && e->Owner->DeviceFailed();
      if (idx >= 0 && !failed)
        FPorts->Objects(idx)->Owner = std::exchange(e->Owner, nullptr);
      else
        tell[size_t(i)] = e->Owner != nullptr;
    }
  }
  FCheckedPorts = previous >= 1 ? previous : 0;
  if (previous >= 1) callFeedback();
  const int result = FPorts->Count() - old->Count();
  // Told one at a time without the lock: an owner closes its port and joins its reader thread,
  // and one it tells may free another, which releases its entry here first.
  for (int i = 0; i < old->Count(); ++i) {
    TCustomSerial* owner = nullptr;
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (tell[size_t(i)]) owner = std::exchange(old->Objects(i)->Owner, nullptr);
    }
    if (owner) owner->COMRemoved();
  }
  std::lock_guard<std::mutex> lock(FLock);
  FOldPorts = nullptr;
  return result;
}

bool TCOMManager::PortExists(int Port) const { return Port2Index(Port) >= 0; }

int TCOMManager::Port2Index(int Port) const {
  std::lock_guard<std::mutex> lock(FLock);
  return indexOf(*FPorts, Port);
}

void TCOMManager::AssignCOM(TCustomSerial* Instance) {
  if (!Instance) return;
  std::lock_guard<std::mutex> lock(FLock);
  const int idx = indexOf(*FPorts, Instance->COMPort());
  if (idx < 0) return;
  FPorts->Objects(idx)->Owner = Instance->Active() ? Instance : nullptr;
}

void TCOMManager::ReleaseOwner(TCustomSerial* Instance) {
  std::lock_guard<std::mutex> lock(FLock);
  for (TCOMPortList* list : {FPorts.get(), FOldPorts}) {
    if (!list) continue;
    for (int i = 0; i < list->Count(); ++i)
      if (list->Objects(i)->Owner == Instance) list->Objects(i)->Owner = nullptr;
  }
}

void TCOMManager::RegisterFeedback(const TFeedbackProc& Proc) {
  for (const TFeedbackProc& p : FFeedback)
    if (p.Code == Proc.Code) return;
  FFeedback.push_back(Proc);
}

void TCOMManager::UnregisterFeedback(const TFeedbackProc& Proc) {
  auto it = std::find_if(FFeedback.begin(), FFeedback.end(),
                         [&](const TFeedbackProc& p) { return p.Code == Proc.Code; });
  if (it != FFeedback.end()) FFeedback.erase(it);
}

void TCOMManager::raise(TNotifyEvent& event) {
  if (!event) return;
  const TNotifyEvent::Handler h = event.Get();  // the handler may reassign the event
  // A failing handler is logged and never called again.
  if (!KxGuard(
          QStringLiteral("COMManager event"), [&] { h(this); },
          KxGuard_LogOnly(QStringLiteral("COMManager event"))))
    event = nullptr;
}

void TCOMManager::HandleDeviceChange(uint32_t Message, uintptr_t wParam, const void* lParam) {
  if (Message != WM_DEVICECHANGE) return;
  const QStringList before = FPorts->Texts();
  int result = 0;
  if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) {
    // The device type is read only for these codes and only when a header is given.
    if (!lParam) return;
    const auto* hdr = static_cast<const TKxDevBroadcastHdr*>(lParam);
    if (hdr->dbch_devicetype != DBT_DEVTYP_PORT) return;
    result = RecheckPorts();
    if (result != 0) raise(wParam == DBT_DEVICEARRIVAL ? OnPortAdded : OnPortRemoved);
  } else if (wParam == DBT_DEVNODES_CHANGED) {
    result = RecheckPorts();
    if (result > 0)
      raise(OnPortAdded);
    else if (result < 0)
      raise(OnPortRemoved);
  } else {
    return;
  }
  if (FPorts->Texts() != before) raise(OnPortsChanged);
  if (result != 0) callFeedback();
}

void TCOMManager::RequestRescan() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || gRescanQueued.exchange(true)) return;
  QMetaObject::invokeMethod(
      app,
      [] {
        gRescanQueued = false;
        if (COMManager)
          COMManager->HandleDeviceChange(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, nullptr);
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------

void Serial_Initialization() {
  if (COMManager) return;
  COMManager = new TCOMManager;
}

void Serial_Finalization() {
  delete COMManager;
  COMManager = nullptr;
}
