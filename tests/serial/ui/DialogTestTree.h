#pragma once
// Driving the serial component's modal windows in tests: WhenModal acts on the next modal
// window from inside its event loop, as a user would; the fixture adds a dialog service that
// fails the test on any message box (these windows show none).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>

#include "KxScriptedDialogs.h"
#include "SerialTestTree.h"

// Runs act on the next modal window once it is shown. act has to close it; a window it leaves
// open is rejected and fails the test, and no window within 5 s fails it too.
inline void WhenModal(std::function<void(QDialog*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, act = std::move(act)] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dlg || !dlg->isVisible()) {
      if (clock->elapsed() > 5000) {
        ADD_FAILURE() << "no modal window was shown";
        timer->stop();
        timer->deleteLater();
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    act(dlg);
    if (dlg->isVisible()) {
      ADD_FAILURE() << "the window was left open";
      dlg->reject();
    }
  });
  timer->start();
}

// The user picks an item of a list by its text.
inline void Choose(QComboBox* list, const QString& text) {
  const int i = list->findText(text);
  ASSERT_GE(i, 0) << text.toStdString();
  list->setCurrentIndex(i);
  emit list->activated(i);
}

inline QStringList Items(const QComboBox* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
  return out;
}

// A child of the window by name and class; fails the test when there is none.
template <class T>
T* Child(QWidget* window, const char* name) {
  T* w = window->findChild<T*>(QLatin1String(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// A picture of the window in the build folder's screenshots, to look at.
inline void Screenshot(QWidget* window, const QString& name) {
  const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
  QDir().mkpath(dir);
  EXPECT_TRUE(window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

class DialogTree : public SerialTree {
 protected:
  TKxScriptedDialogs dialogs;
};
