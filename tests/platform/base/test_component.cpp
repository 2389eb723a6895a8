/*
 * Checks that component paths and lookups follow the owner set with KxComponent_SetOwner rather
 * than the Qt parent chain, that a deleted owner reads as no owner, and that TKxEvent keeps a
 * single handler, the latest one assigned.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <memory>

#include "KxComponent.h"
#include "KxEvent.h"

TEST(Component, PathFollowsOwnersNotContainers) {
  QObject app;  // the application object has no name
  auto* form = new QObject;
  form->setObjectName("FrmKxMain");
  KxComponent_SetOwner(form, &app);
  auto* box = new QObject(form);
  box->setObjectName("GroupBox1");
  auto* button = new QObject(box);
  button->setObjectName("Button1");
  auto* unnamed = new QObject(form);

  EXPECT_EQ(KxComponent_Path(form), "FrmKxMain");
  EXPECT_EQ(KxComponent_Path(button), "FrmKxMain.Button1");
  // An unnamed object still gets its owner's name and a dot, leaving an empty last part.
  EXPECT_EQ(KxComponent_Path(unnamed), "FrmKxMain.");
  EXPECT_EQ(KxComponent_Path(nullptr), "");

  // A docked window: Qt parent is a container of another window, owner is the application.
  auto* docked = new QObject(box);
  docked->setObjectName("FrmDxChart");
  KxComponent_SetOwner(docked, &app);
  auto* chart = new QObject(docked);
  chart->setObjectName("Chart1");
  // docked's Qt parent is box inside form, yet the path starts at docked, because its owner is the
  // unnamed application object.
  EXPECT_EQ(KxComponent_Path(chart), "FrmDxChart.Chart1");
  EXPECT_EQ(KxComponent_Find(docked, "Chart1"), chart);
  EXPECT_EQ(KxComponent_Find(form, "Button1"), button);
  // Deleting form also deletes box, button, unnamed, docked and chart through Qt parenting; app
  // lives on the stack.
  delete form;
}

TEST(Component, OwnerGoneIsNoOwner) {
  auto* owner = new QObject;
  owner->setObjectName("Owner");
  QObject c;
  c.setObjectName("C");
  KxComponent_SetOwner(&c, owner);
  EXPECT_EQ(KxComponent_Path(&c), "Owner.C");
  delete owner;
  EXPECT_EQ(KxComponent_Owner(&c), nullptr);
  EXPECT_EQ(KxComponent_Path(&c), "C");
}

TEST(Event, SingleHandlerLaterAssignmentWinsVarParameters) {
  TKxEvent<QObject*, bool&> ev;
  bool flag = false;
  ev(nullptr, flag);  // unassigned: nothing happens
  EXPECT_FALSE(ev.Assigned());
  int calls = 0;
  ev = [&](QObject*, bool& b) {
    b = true;
    ++calls;
  };
  ev = [&](QObject*, bool& b) {
    b = true;
    calls += 10;
  };
  ev(nullptr, flag);
  EXPECT_TRUE(flag);
  // Only the second handler ran: calls rose by 10, not 11.
  EXPECT_EQ(calls, 10);
  ev.Clear();
  ev(nullptr, flag);
  EXPECT_EQ(calls, 10);
}
