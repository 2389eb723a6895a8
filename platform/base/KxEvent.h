#pragma once
// An event property: one handler at most, assigned and cleared like a property. A later
// assignment replaces the earlier handler. Raising an unassigned event does nothing.
#include <functional>
#include <utility>

template <class... Args>
class TKxEvent {
 public:
  using Handler = std::function<void(Args...)>;

  TKxEvent() = default;
  TKxEvent(Handler h) : FHandler(std::move(h)) {}  // NOLINT(google-explicit-constructor)
  TKxEvent& operator=(Handler h) {
    FHandler = std::move(h);
    return *this;
  }
  TKxEvent& operator=(std::nullptr_t) {
    FHandler = nullptr;
    return *this;
  }

  void Clear() { FHandler = nullptr; }
  bool Assigned() const { return static_cast<bool>(FHandler); }
  explicit operator bool() const { return Assigned(); }
  const Handler& Get() const { return FHandler; }

  // Raises the event when a handler is assigned. Arguments declared as references reach the
  // handler as references, so a handler can change a "var" parameter.
  template <class... A>
  void operator()(A&&... args) const {
    if (FHandler) FHandler(std::forward<A>(args)...);
  }

 private:
  Handler FHandler;
};

class QObject;
using TNotifyEvent = TKxEvent<QObject*>;
