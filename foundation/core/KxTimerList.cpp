/*
 * Keeps each numbered event as an Event entry in FEvents whose QTimer is a child of the list.
 * Every timeout goes through fire, which looks the event up by its number again and runs a copy of
 * its handler under KxGuard. Add removes any earlier event of the same number first, so numbers
 * stay unique.
 */
#include "KxTimerList.h"

#include <QTimer>

#include "KxGuard.h"

TKxTimerList::TKxTimerList(QObject* AOwner) : QObject(AOwner) {}

// Stops all timers before the QObject base deletes them as its children.
TKxTimerList::~TKxTimerList() { disableAll(); }

// Linear search. Add keeps numbers unique, so at most one entry can match.
TKxTimerList::Event* TKxTimerList::find(int number) {
  for (auto& e : FEvents)
    if (e.Number == number) return &e;
  return nullptr;
}

const TKxTimerList::Event* TKxTimerList::find(int number) const {
  for (const auto& e : FEvents)
    if (e.Number == number) return &e;
  return nullptr;
}

void TKxTimerList::Add(int number, const QString& name, int intervalMs, bool cycled,
                       std::function<void()> handler, bool enabled) {
  // The old timer is stopped at once but deleted later through the event loop, so Add can run from
  // a handler fired by that very timer.
  if (Event* old = find(number)) {
    old->Timer->stop();
    old->Timer->deleteLater();
    FEvents.removeIf([number](const Event& e) { return e.Number == number; });
  }
  auto* timer = new QTimer(this);
  timer->setObjectName(name);
  timer->setInterval(intervalMs);
  // The timer itself repeats; a one-shot event stops it in fire(), which keeps isActive()
  // meaning "enabled" in both kinds.
  timer->setSingleShot(false);
  // Captures the number, not an Event pointer, because FEvents may move or drop entries. When the
  // timer fires, fire finds whichever entry is current, or does nothing if there is none.
  connect(timer, &QTimer::timeout, this, [this, number] { fire(number); });
  FEvents.append(Event{number, name, cycled, std::move(handler), timer});
  if (enabled) timer->start();
}

void TKxTimerList::fire(int number) {
  Event* e = find(number);
  if (!e) return;
  if (!e->Cycled) e->Timer->stop();
  // Copied: the handler may replace or remove its own event.
  auto handler = e->Handler;
  const QString where = e->Name;
  if (handler) KxGuard(where, handler);
}

bool TKxTimerList::Exists(int number) const { return find(number) != nullptr; }

bool TKxTimerList::Enabled(int number) const {
  const Event* e = find(number);
  return e && e->Timer->isActive();
}

void TKxTimerList::SetEnabled(int number, bool enabled) {
  Event* e = find(number);
  if (!e) return;
  if (!enabled)
    e->Timer->stop();
  else if (!e->Timer->isActive())
    e->Timer->start();
}

int TKxTimerList::Interval(int number) const {
  const Event* e = find(number);
  return e ? e->Timer->interval() : 0;
}

void TKxTimerList::SetInterval(int number, int intervalMs) {
  if (Event* e = find(number)) e->Timer->setInterval(intervalMs);
}

bool TKxTimerList::Cycled(int number) const {
  const Event* e = find(number);
  return e && e->Cycled;
}

void TKxTimerList::disableAll() {
  for (auto& e : FEvents) e.Timer->stop();
}

void TKxTimerList::SetPrecise(int number, bool precise) {
  if (Event* e = find(number)) e->Timer->setTimerType(precise ? Qt::PreciseTimer : Qt::CoarseTimer);
}
