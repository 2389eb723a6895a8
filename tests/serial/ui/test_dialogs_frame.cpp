// The serial windows' places with the window manager's frame: the whole frame, title bar and
// borders, is fitted into the screen's usable area, and a window centred over another is centred
// by its frame.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

#include "KxFormControls.h"
#include "KxScreen.h"

namespace {

class SerialFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    KxScreen_SetFrameProvider([](const QWidget*) { return kFrame; });
  }
  void TearDown() override { KxScreen_SetFrameProvider(nullptr); }

  // A title bar and borders as a window manager draws them.
  static constexpr QMargins kFrame{4, 32, 4, 4};
};

TEST_F(SerialFrame, TheFrameStaysOnTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize inside(256, 297);
  const QSize frame(inside.width() + 8, inside.height() + 36);
  const struct {
    const char* Name;
    QPoint Designed;
    QPoint Expected;  // the frame's top left corner
  } cases[] = {
      {"beyond the right", QPoint(screen.right() + 2000, 40),
       QPoint(screen.right() + 1 - frame.width(), 40)},
      {"beyond the bottom", QPoint(40, screen.bottom() - 100),
       QPoint(40, screen.bottom() + 1 - frame.height())},
      {"at the bottom right corner", screen.bottomRight() + QPoint(1, 1) - QPoint(256, 297),
       screen.bottomRight() + QPoint(1, 1) - QPoint(frame.width(), frame.height())},
      {"above and left", QPoint(-3000, -3000), screen.topLeft()},
      {"on the screen", screen.topLeft() + QPoint(40, 30), screen.topLeft() + QPoint(40, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QDialog form;
    form.setFixedSize(inside);
    KxForm_SetPosition(&form, poDesigned, c.Designed.x(), c.Designed.y());
    EXPECT_EQ(KxScreen_FrameGeometry(&form), QRect(c.Expected, frame));
    EXPECT_TRUE(screen.contains(KxScreen_FrameGeometry(&form)));
  }
}

TEST_F(SerialFrame, CentredOverItsOwnerByTheFrames) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget owner;
  owner.setGeometry(screen.left() + 40, screen.top() + 40, 500, 420);
  owner.show();
  QDialog form;
  form.setFixedSize(256, 297);
  KxForm_SetPosition(&form, poOwnerFormCenter, 0, 0, &owner);
  const QRect over = KxScreen_FrameGeometry(&owner);
  const QRect placed = KxScreen_FrameGeometry(&form);
  EXPECT_LE((placed.center() - over.center()).manhattanLength(), 1)
      << placed.center().x() << "," << placed.center().y();
  EXPECT_TRUE(screen.contains(placed));
  // An owner mostly off the screen: centred, then kept on it.
  owner.move(screen.right() - 100, screen.bottom() - 80);
  KxForm_SetPosition(&form, poOwnerFormCenter, 0, 0, &owner);
  EXPECT_TRUE(screen.contains(KxScreen_FrameGeometry(&form)));
  EXPECT_EQ(KxScreen_FrameGeometry(&form).bottomRight(), screen.bottomRight());
}

}  // namespace
