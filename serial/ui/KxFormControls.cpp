#include "KxFormControls.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "KxGeometry.h"
#include "KxGuard.h"
#include "KxScreen.h"

namespace {

// Windows are placed by their frames (title bar and borders), as the window manager draws them.
void centreOn(QWidget* form, const QRect& area) {
  QRect r = KxScreen_FrameGeometry(form);
  r.moveCenter(area.center());
  KxScreen_MoveFrame(form, r.topLeft());
}

QRect screenArea(const QWidget* near) {
  QScreen* s = near && near->screen() ? near->screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect();
}

// The form's frame kept inside the usable area of the screen its place is on: a designed place
// or an owner partly off a small screen would put it out of reach.
void keepOnScreen(QWidget* form) {
  // Created, the window can tell its frame where the window system knows it before the first
  // showing.
  if (!form->testAttribute(Qt::WA_WState_Created)) form->winId();
  const QRect frame = KxScreen_FrameGeometry(form);
  const QRect fitted =
      KxGeometry_FitInto(frame, frame.size(), KxGeometry_AreaFor(frame, KxScreen_AvailableAreas()));
  if (fitted.topLeft() != frame.topLeft()) KxScreen_MoveFrame(form, fitted.topLeft());
}

}  // namespace

void KxForm_SetPosition(QWidget* form, TPosition position, int left, int top, QWidget* owner) {
  if (!form) return;
  QWidget* over = nullptr;
  switch (position) {
    case poDesigned:
      KxScreen_MoveFrame(form, QPoint(left, top));
      keepOnScreen(form);
      return;
    case poDefault:
    case poDefaultPosOnly:
    case poDefaultSizeOnly:
      return;
    case poScreenCenter:
    case poDesktopCenter:
      break;
    case poOwnerFormCenter:
      over = owner ? owner->window() : nullptr;
      [[fallthrough]];
    case poMainFormCenter:
      if (!over) over = QApplication::activeWindow();
      if (over == form) over = nullptr;
      break;
  }
  const QRect area = over && over->isVisible() ? KxScreen_FrameGeometry(over) : screenArea(over);
  if (area.isValid()) centreOn(form, area);
  keepOnScreen(form);
}

void KxForm_SetFont(QWidget* form, const QString& name, int height) {
  QFont f(name);
  if (height < 0)
    f.setPixelSize(-height);
  else if (height > 0)
    f.setPointSize(height);
  form->setFont(f);
}

TKxUpDown::TKxUpDown(QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  FUp = new QToolButton(this);
  FUp->setObjectName(QStringLiteral("Up"));
  FUp->setArrowType(Qt::UpArrow);
  FDown = new QToolButton(this);
  FDown->setObjectName(QStringLiteral("Down"));
  FDown->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {FUp, FDown}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setFixedSize(17, 11);
    l->addWidget(b);
  }
  connect(FUp, &QToolButton::clicked, this,
          KxGuarded(QStringLiteral("UpDownClick"), [this](auto&&...) { Click(btNext); }));
  connect(FDown, &QToolButton::clicked, this,
          KxGuarded(QStringLiteral("UpDownClick"), [this](auto&&...) { Click(btPrev); }));
}

void TKxUpDown::SetRange(int min, int max) {
  FMin = min;
  FMax = std::max(min, max);
  SetPosition(FPosition);
}

void TKxUpDown::SetPosition(int value) { FPosition = std::clamp(value, FMin, FMax); }

void TKxUpDown::Click(TUDBtnType Button) {
  int p = FPosition + (Button == btNext ? 1 : -1);
  if (p > FMax) p = FWrap ? FMin : FMax;
  if (p < FMin) p = FWrap ? FMax : FMin;
  FPosition = p;
  OnClick(Button);
}
