/*
 * Gives GUI tests a 640x480 window with a vertical layout that lives from SetUp to TearDown. Named
 * group boxes stack into it, ShowWindow and Focus wait until a window is exposed and active, and
 * SetUp requires a QApplication.
 */
#include "KxGuiFixture.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

void KxGuiTest::SetUp() {
  ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr)
      << "KxGuiTest needs a GUI test program (kx_add_test ... GUI)";
  FWindow = new QWidget;
  FWindow->setObjectName(QStringLiteral("FrmKxTest"));
  FWindow->resize(640, 480);
  new QVBoxLayout(FWindow);
}

void KxGuiTest::TearDown() {
  // Pumping after the delete runs pending deferred deletions before the next test starts.
  delete FWindow.data();
  PumpEvents();
}

QGroupBox* KxGuiTest::AddContainer(const QString& name) {
  auto* box = new QGroupBox(FWindow);
  box->setObjectName(name);
  FWindow->layout()->addWidget(box);
  return box;
}

bool KxGuiTest::ShowWindow() {
  FWindow->show();
  if (!QTest::qWaitForWindowExposed(FWindow)) return false;
  QApplication::setActiveWindow(FWindow);
  return QTest::qWaitForWindowActive(FWindow);
}

bool KxGuiTest::Focus(QWidget* w) {
  QWidget* top = w->window();
  top->show();
  if (!QTest::qWaitForWindowExposed(top)) return false;
  QApplication::setActiveWindow(top);
  if (!QTest::qWaitForWindowActive(top)) return false;
  w->setFocus(Qt::OtherFocusReason);
  PumpEvents();
  return w->hasFocus();
}

void KxGuiTest::PumpEvents() {
  // DeferredDelete events are sent explicitly because processEvents alone does not run deleteLater
  // requests.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}
