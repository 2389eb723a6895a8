#pragma once
// A list of numbered timer events, each a QTimer with its own interval and handler. Enabling an
// event that already runs does not restart it, so a burst of enables fires once per interval.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

class TKxTimerList : public QObject {
  Q_OBJECT
 public:
  explicit TKxTimerList(QObject* AOwner = nullptr);
  ~TKxTimerList() override;

  // Adds event number `number` (replacing one of that number). A cycled event fires every
  // interval while enabled; a one-shot event disables itself before its handler runs. The
  // handler runs through the exception guard with `name` as its place.
  void Add(int number, const QString& name, int intervalMs, bool cycled,
           std::function<void()> handler, bool enabled = false);
  bool Exists(int number) const;
  int Count() const { return static_cast<int>(FEvents.size()); }

  bool Enabled(int number) const;
  // Enabling a running event keeps its running interval; disabling stops it.
  void SetEnabled(int number, bool enabled);
  int Interval(int number) const;
  // Takes effect at once for a running event (restarting it), else at the next enable.
  void SetInterval(int number, int intervalMs);
  bool Cycled(int number) const;
  // Precise: fires within a millisecond of its interval (Qt::PreciseTimer); otherwise the
  // platform may move it by up to 5% of the interval to save wake-ups.
  void SetPrecise(int number, bool precise);

  // Stops every event.
  void disableAll();

 private:
  struct Event {
    int Number;
    QString Name;
    bool Cycled;
    std::function<void()> Handler;
    QTimer* Timer;
  };
  Event* find(int number);
  const Event* find(int number) const;
  void fire(int number);

  QList<Event> FEvents;
};
