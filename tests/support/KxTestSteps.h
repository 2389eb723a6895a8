#pragma once
// Steps driven by a timer, so that a test goes on inside the event loops that modal boxes and
// dialogs run: each step waits for its condition, then acts. An action must not run a modal loop
// itself (the timer cannot fire inside its own handler); it posts one instead.
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

class KxTestSteps : public QObject {
 public:
  using Cond = std::function<bool()>;
  using Act = std::function<void()>;
  KxTestSteps& Then(Cond cond, Act act) {
    FSteps.append({std::move(cond), std::move(act)});
    return *this;
  }
  // Called on every tick, before the steps.
  Act EveryTick;
  void Start() {
    connect(&FTimer, &QTimer::timeout, this, [this] {
      if (EveryTick) EveryTick();
      while (FAt < FSteps.size() && FSteps[FAt].first()) FSteps[FAt++].second();
    });
    FTimer.start(20);
  }
  bool Done() const { return FAt == FSteps.size(); }
  int At() const { return static_cast<int>(FAt); }

 private:
  QTimer FTimer;
  QList<std::pair<Cond, Act>> FSteps;
  qsizetype FAt = 0;
};
