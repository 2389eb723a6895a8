/*
 * Tests KxForm_CreateDocked, which builds a window with the registered application owner and puts
 * it into a container's layout as a plain child widget. It also lists the window by object name in
 * KxLib_DockedForms. The list is absent until the first docked window appears and compares names
 * without case. An entry stays after its window is deleted, and a second window with an already
 * listed name is not added.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLayout>
#include <stdexcept>

#include "KxComponent.h"
#include "KxGuiFixture.h"
#include "KxLib.h"

namespace {
// A window class whose constructor takes its owner, as the program's windows do.
class TFrmDockA : public QDialog {
 public:
  // Records the owner it was built with, so a test can check that the application owner was passed
  // in.
  explicit TFrmDockA(QObject* AOwner) : ownerAtCreation(AOwner) {
    setObjectName(QStringLiteral("FrmDxTable"));
    resize(300, 200);
  }
  QObject* ownerAtCreation;
};

// A plain widget class without an owner parameter.
class TFrmDockB : public QWidget {
 public:
  explicit TFrmDockB(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("frmdxtable"));  // the same name in other case
  }
};

class Docked : public KxGuiTest {
 protected:
  void SetUp() override {
    KxGuiTest::SetUp();
    app.setObjectName(QString());
    // Registers the owner that KxForm_CreateDocked hands to the window's constructor and records
    // as the window's owner.
    KxLib_SetAppOwner(&app);
  }
  void TearDown() override {
    KxGuiTest::TearDown();
    // app is a member, so it is unregistered before the fixture destroys it.
    KxLib_SetAppOwner(nullptr);
    KxLib_Finalization();
  }
  QObject app;
};
}  // namespace

TEST_F(Docked, BecomesABorderlessChildFillingItsContainer) {
  QGroupBox* box = AddContainer("cxGroupBoxDataTable");
  ASSERT_TRUE(ShowWindow());
  EXPECT_EQ(KxLib_DockedForms, nullptr);

  auto* form = KxForm_CreateDocked<TFrmDockA>(box);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->ownerAtCreation, &app);
  EXPECT_EQ(KxComponent_Owner(form), &app);
  EXPECT_EQ(form->parentWidget(), box);
  EXPECT_FALSE(form->isWindow());
  EXPECT_EQ(form->windowType(), Qt::Widget);
  EXPECT_TRUE(form->isVisible());
  ASSERT_NE(box->layout(), nullptr);
  // The container's layout gets zero margins, so the form can fill it.
  EXPECT_EQ(box->layout()->contentsMargins(), QMargins());

  Window()->resize(800, 600);
  PumpEvents();
  // After the window is resized and events are processed, the form covers the container's whole
  // contents rectangle.
  EXPECT_EQ(form->geometry(), box->contentsRect());

  ASSERT_NE(KxLib_DockedForms, nullptr);
  ASSERT_EQ(KxLib_DockedForms->Count(), 1);
  EXPECT_EQ(KxLib_DockedForms->Name(0), "FrmDxTable");
  EXPECT_EQ(KxLib_DockedForms->Form(0), form);
}

TEST_F(Docked, ASecondWindowOfTheSameNameIsNotListed) {
  QGroupBox* box1 = AddContainer("box1");
  QGroupBox* box2 = AddContainer("box2");
  auto* first = KxForm_CreateDocked<TFrmDockA>(box1);
  // This name differs from the first only in case, so the window is parented and owned like the
  // first but is not listed.
  auto* second = KxForm_CreateDocked<TFrmDockB>(box2);
  EXPECT_EQ(second->parentWidget(), box2);
  EXPECT_EQ(KxComponent_Owner(second), &app);
  ASSERT_EQ(KxLib_DockedForms->Count(), 1);
  EXPECT_EQ(KxLib_DockedForms->Form(0), first);
  EXPECT_EQ(KxLib_DockedForms->IndexOf("FRMDXTABLE"), 0);

  // The renamed window still stays unlisted; the next window, with a new name, becomes entry 1.
  second->setObjectName("FrmDxTable_1");
  KxForm_CreateDocked(
      [](QObject*) -> QWidget* {
        auto* w = new QWidget;
        w->setObjectName("FrmDxChart");
        return w;
      },
      box2, &app);
  EXPECT_EQ(KxLib_DockedForms->Count(), 2);
  EXPECT_EQ(KxLib_DockedForms->Name(1), "FrmDxChart");
}

TEST_F(Docked, ADestroyedWindowIsSkippedNotDereferenced) {
  QGroupBox* box = AddContainer("box");
  auto* first = KxForm_CreateDocked<TFrmDockA>(box);
  auto* other = KxForm_CreateDocked(
      [](QObject*) -> QWidget* {
        auto* w = new QWidget;
        w->setObjectName("FrmVqr_Connect");
        return w;
      },
      box, &app);
  delete first;
  ASSERT_EQ(KxLib_DockedForms->Count(), 2);
  // A deleted window's entry reports a null form rather than a dangling pointer, and Forms leaves
  // it out.
  EXPECT_EQ(KxLib_DockedForms->Form(0), nullptr);
  EXPECT_EQ(KxLib_DockedForms->Name(0), "FrmDxTable");  // entries stay
  EXPECT_EQ(KxLib_DockedForms->Forms(), QList<QWidget*>({other}));

  // The name stays taken: a new window of that name is still not listed.
  KxForm_CreateDocked<TFrmDockA>(box);
  EXPECT_EQ(KxLib_DockedForms->Count(), 2);
  EXPECT_EQ(KxLib_DockedForms->Forms(), QList<QWidget*>({other}));
}

TEST_F(Docked, MissingContainerOrWindowIsAnError) {
  EXPECT_THROW(KxForm_CreateDocked<TFrmDockA>(nullptr), std::invalid_argument);
  QGroupBox* box = AddContainer("box");
  // A factory that returns null is rejected too, and afterwards neither the list nor the container
  // holds anything.
  EXPECT_THROW(KxForm_CreateDocked([](QObject*) -> QWidget* { return nullptr; }, box, &app),
               std::invalid_argument);
  EXPECT_TRUE(KxLib_DockedForms == nullptr || KxLib_DockedForms->Count() == 0);
  EXPECT_TRUE(box->findChildren<QWidget*>().isEmpty());
}

TEST_F(Docked, AnExistingLayoutOfTheContainerIsUsed) {
  QGroupBox* box = AddContainer("box");
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(9, 9, 9, 9);
  auto* form = KxForm_CreateDocked<TFrmDockA>(box);
  // The existing layout is kept, the form goes in at index 0, and the layout's margins are set to
  // zero.
  EXPECT_EQ(box->layout(), layout);
  EXPECT_EQ(layout->indexOf(form), 0);
  EXPECT_EQ(layout->contentsMargins(), QMargins());
}
