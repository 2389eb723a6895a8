/*
 * Finds the frame a window manager puts around an X window, using the xcb connection of the
 * running Qt application. A frame already published in the window's _NET_FRAME_EXTENTS property is
 * returned at once. Otherwise, if the window manager lists _NET_REQUEST_FRAME_EXTENTS as
 * supported, it is asked once per window, and the property is polled for its answer for up to
 * kAnswerWaitMs. The result distinguishes three cases: zero margins when no window manager runs,
 * no value when there is no answer, and the margins otherwise.
 */
#include "KxScreen_X11.h"

#include <QtGui/qguiapplication_platform.h>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSet>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace {
// Long enough for a window manager under load; asked once per window.
constexpr int kAnswerWaitMs = 300;

// xcb replies are allocated with malloc and belong to the caller, so this owner frees them with
// std::free on every return path.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
Reply<T> reply(T* r) {
  return Reply<T>(r, &std::free);
}

// only_if_exists is 1, so a name no client has interned yet gives XCB_ATOM_NONE. A later property
// read on that atom then finds nothing.
xcb_atom_t atomOf(xcb_connection_t* c, const char* name) {
  const auto r = reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// _NET_FRAME_EXTENTS: left, right, top, bottom.
std::optional<QMargins> frameExtents(xcb_connection_t* c, xcb_window_t w, xcb_atom_t extents) {
  const auto r = reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
  if (!r || r->type != XCB_ATOM_CARDINAL || r->format != 32 ||
      xcb_get_property_value_length(r.get()) != 16)
    return std::nullopt;
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  // The property's order is left, right, top, bottom, but QMargins takes left, top, right, bottom.
  // For example, the values 2, 2, 30, 2 become left 2, top 30, right 2, bottom 2.
  return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

bool supported(xcb_connection_t* c, xcb_window_t root, xcb_atom_t what) {
  const xcb_atom_t list = atomOf(c, "_NET_SUPPORTED");
  const auto r = reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, list, XCB_ATOM_ATOM, 0, 4096), nullptr));
  if (!r || r->type != XCB_ATOM_ATOM || r->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
  // The value length is in bytes and each atom has 32 bits, so dividing by 4 gives the atom count;
  // at most 4096 atoms are requested.
  const int n = xcb_get_property_value_length(r.get()) / 4;
  for (int i = 0; i < n; ++i)
    if (atoms[i] == what) return true;
  return false;
}

// A window manager is the one client that redirects the root window's children.
bool windowManagerRuns(xcb_connection_t* c, xcb_window_t root) {
  const auto r =
      reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr));
  // all_event_masks is the union of every client's selection on the root, and the X server lets
  // only one client select substructure redirect.
  return r && (r->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
}
}  // namespace

std::optional<QMargins> KxScreen_X11FrameExtents(quint64 window) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  // Only the application's own thread uses Qt's connection here. No connection or no window gives
  // no value.
  if (!c || !window || QThread::currentThread() != app->thread()) return std::nullopt;
  const auto w = static_cast<xcb_window_t>(window);
  const auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
  if (!tree) return std::nullopt;
  const xcb_window_t root = tree->root;
  // Zero margins, unlike no value, tell the caller for certain that windows get no frame.
  if (!windowManagerRuns(c, root)) return QMargins();
  const xcb_atom_t extents = atomOf(c, "_NET_FRAME_EXTENTS");
  if (const auto known = frameExtents(c, w, extents)) return known;
  // A window asked about before and not answered is not waited for again.
  static QSet<quint64> asked;
  const xcb_atom_t request = atomOf(c, "_NET_REQUEST_FRAME_EXTENTS");
  if (asked.contains(window) || !supported(c, root, request)) return std::nullopt;
  // The window is recorded before the request is sent. A later call for a window whose property is
  // still missing then returns no value at once instead of waiting again.
  asked.insert(window);
  xcb_client_message_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = request;
  // By the EWMH convention, requests to the window manager go to the root with the substructure
  // masks. The flush puts the request on the wire before polling starts.
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
  // The answer is the property, set by the window manager in its own time.
  QElapsedTimer waited;
  waited.start();
  // The thread is blocked, checking every 2 ms, for at most about 300 ms.
  do {
    if (const auto answered = frameExtents(c, w, extents)) return answered;
    QThread::msleep(2);
  } while (waited.elapsed() < kAnswerWaitMs);
  return std::nullopt;
}
