/*
 * Tests the skin combo action against a window that the fixture builds fresh for each test,
 * holding a toolbar combo box, a line edit and a button. The action tracks one bound control and
 * forgets it when that widget is destroyed. It decides which focused widget it handles, casts
 * controls to combo boxes, and leaves calling its change handler to the caller.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>

#include "KxGuiFixture.h"
#include "KxStdActns.h"

namespace {
class SkinAction : public KxGuiTest {
 protected:
  void SetUp() override {
    // The base fixture runs first so Window() and its layout exist before widgets are added; the
    // action is parented to the window, which owns it unless a test deletes it.
    KxGuiTest::SetUp();
    auto* bar = new QToolBar(Window());
    Window()->layout()->addWidget(bar);
    combo = new QComboBox(bar);
    combo->setObjectName("dxBarComboSkins");
    bar->addWidget(combo);
    edit = new QLineEdit(Window());
    Window()->layout()->addWidget(edit);
    button = new QPushButton("b", Window());
    Window()->layout()->addWidget(button);
    action = new TKxSkinBarComboAction(Window());
    action->setObjectName("KxSkinBarComboAction1");
  }
  QComboBox* combo = nullptr;
  QLineEdit* edit = nullptr;
  QPushButton* button = nullptr;
  TKxSkinBarComboAction* action = nullptr;
};
}  // namespace

TEST_F(SkinAction, FreeingTheComboClearsControl) {
  action->SetControl(combo);
  EXPECT_EQ(action->Control(), combo);
  delete combo;
  // Destroying the bound widget must reset Control to null instead of leaving a pointer to the
  // freed combo.
  EXPECT_EQ(action->Control(), nullptr);
}

TEST_F(SkinAction, OnlyTheCurrentControlIsCleared) {
  auto* other = new QComboBox(Window());
  action->SetControl(combo);
  action->SetControl(other);
  // Rebinding replaces the tracked widget, so destroying the earlier one leaves the new binding
  // intact.
  delete combo;
  EXPECT_EQ(action->Control(), other);
  action->SetControl(nullptr);
  delete other;
  EXPECT_EQ(action->Control(), nullptr);
}

TEST_F(SkinAction, ActionFreedBeforeItsCombo) {
  action->SetControl(combo);
  // The test passes only if the combo's destruction afterwards does not crash.
  delete action;
  delete combo;  // must not reach the freed action
  SUCCEED();
}

TEST_F(SkinAction, HandlesTargetNeedsFocusAndTheRightTarget) {
  action->SetControl(combo);
  EXPECT_FALSE(action->HandlesTarget(combo));  // no focus
  ASSERT_TRUE(Focus(combo));
  EXPECT_TRUE(action->HandlesTarget(combo));
  ASSERT_TRUE(Focus(edit));
  EXPECT_FALSE(action->HandlesTarget(edit));  // Control set: only Control
  EXPECT_FALSE(action->HandlesTarget(combo));

  action->SetControl(nullptr);
  EXPECT_TRUE(action->HandlesTarget(edit));  // no Control: any focused edit control
  // Moving focus to the button takes it from the edit, so both are refused.
  ASSERT_TRUE(Focus(button));
  EXPECT_FALSE(action->HandlesTarget(button));
  EXPECT_FALSE(action->HandlesTarget(edit));
  EXPECT_FALSE(action->HandlesTarget(nullptr));
  EXPECT_FALSE(action->HandlesTarget(action));
}

TEST_F(SkinAction, UpdateTargetEnables) {
  action->setEnabled(false);
  action->UpdateTarget(combo);
  EXPECT_TRUE(action->isEnabled());
}

TEST_F(SkinAction, GetControlCastsOrRaises) {
  EXPECT_EQ(action->GetControl(combo), combo);
  EXPECT_EQ(action->GetControl(nullptr), nullptr);
  // Only a combo box or null casts; any other widget throws EInvalidCast with this fixed message.
  try {
    action->GetControl(edit);
    FAIL() << "no exception";
  } catch (const EInvalidCast& e) {
    EXPECT_STREQ(e.what(), "Invalid class typecast");
  }
}

TEST_F(SkinAction, TheActionNeverRaisesOnChangeItself) {
  int changes = 0;
  action->OnChange = [&](QObject*) { ++changes; };
  action->SetControl(combo);
  // Neither triggering the action nor changing the combo's selection calls OnChange; only the
  // direct call does.
  action->trigger();
  combo->addItems({"Vantaro", "Dark"});
  combo->setCurrentIndex(1);
  EXPECT_EQ(changes, 0);
  action->OnChange(action);
  EXPECT_EQ(changes, 1);
}
