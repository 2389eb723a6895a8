#pragma once
// Base fixture for widget tests (GUI test programs, offscreen platform, private HOME): a
// top-level window with named containers to put widgets into, deleted after each test together
// with everything in it.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QPointer>
#include <QString>
#include <QWidget>

class KxGuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The test's top-level window ("FrmKxTest"); it has a vertical layout.
  QWidget* Window() const { return FWindow; }
  // A group box of that name added to the window's layout.
  QGroupBox* AddContainer(const QString& name);
  // Shows the window and waits until it is exposed and active; false on time-out.
  bool ShowWindow();
  // Gives w the input focus (its window shown and active first); false when it did not get it.
  bool Focus(QWidget* w);

 public:
  // Delivers posted events, deferred deletions included.
  static void PumpEvents();

 private:
  QPointer<QWidget> FWindow;
};
