// Window places and sizes fitted into a screen's usable area, and the screen a place belongs to.
#include <gtest/gtest.h>

#include "KxGeometry.h"

namespace {
// A 1280x1024 screen at a scale factor of 2 as Qt counts it, with a panel of 24 at the top.
const QRect kScaled(0, 24, 640, 488);
}  // namespace

TEST(Geometry, AFrameIsShrunkToTheAreaAndMovedInside) {
  struct Case {
    const char* Name;
    QRect Frame;
    QSize Minimum;
    QRect Fitted;
  } cases[] = {
      {"inside already", QRect(10, 40, 300, 200), QSize(100, 100), QRect(10, 40, 300, 200)},
      {"wider and higher", QRect(100, 80, 1038, 702), QSize(0, 0), QRect(0, 24, 640, 488)},
      {"off to the right", QRect(600, 100, 300, 200), QSize(0, 0), QRect(340, 100, 300, 200)},
      {"above and left of it", QRect(-500, -30, 300, 200), QSize(0, 0), QRect(0, 24, 300, 200)},
      {"minimum as large as the area", QRect(0, 0, 900, 900), QSize(640, 488), kScaled},
      // A minimum the area cannot hold: the top left corner stays in view.
      {"minimum larger than the area", QRect(300, 300, 930, 702), QSize(930, 702),
       QRect(0, 24, 930, 702)},
      {"far off below", QRect(200, 90000, 200, 100), QSize(0, 0), QRect(200, 412, 200, 100)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KxGeometry_FitInto(c.Frame, c.Minimum, kScaled), c.Fitted) << c.Name;
  // Without an area nothing changes.
  EXPECT_EQ(KxGeometry_FitInto(QRect(5, 5, 3000, 2000), QSize(), QRect()), QRect(5, 5, 3000, 2000));
}

TEST(Geometry, TheAreaOfTheScreenThePlaceIsOn) {
  const QRect primary(0, 0, 1920, 1050), second(1920, 0, 1024, 738);
  const QList<QRect> areas{primary, second};
  EXPECT_EQ(KxGeometry_AreaFor(QRect(100, 100, 800, 600), areas), primary);
  EXPECT_EQ(KxGeometry_AreaFor(QRect(2000, 100, 800, 600), areas), second);
  // The centre decides where the frame spans both; off every screen, the most overlap, else the
  // primary screen.
  EXPECT_EQ(KxGeometry_AreaFor(QRect(1500, 0, 1000, 500), areas), second);
  EXPECT_EQ(KxGeometry_AreaFor(QRect(2500, 700, 1000, 500), areas), second);
  EXPECT_EQ(KxGeometry_AreaFor(QRect(-30000, -30000, 500, 400), areas), primary);
  EXPECT_EQ(KxGeometry_AreaFor(QRect(0, 0, 10, 10), {}), QRect());
}
