#pragma once
// What the serial component's windows take from the platform's form library: the position kinds
// of a window, the form font, and the up-down control (two arrow buttons that step a position).
#include <QToolButton>
#include <QWidget>

#include "KxEvent.h"

// Where a window appears when it is shown.
enum TPosition {
  poDesigned,  // at its own left and top
  poDefault,   // where the window system puts it
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,  // centred on the screen
  poDesktopCenter,
  poMainFormCenter,   // centred on the active window of the program
  poOwnerFormCenter,  // centred on its owner window, else as poMainFormCenter
};

// Places form (before it is shown) as position says; owner is the window it belongs to, if any.
// The centred kinds fall back to the screen when there is nothing to centre on.
void KxForm_SetPosition(QWidget* form, TPosition position, int left, int top,
                        QWidget* owner = nullptr);

// The form font: a negative height is the character height in pixels, a positive one the point
// size.
void KxForm_SetFont(QWidget* form, const QString& name, int height);

enum TUDBtnType { btNext, btPrev };

// An up-down control: the up arrow ("Up") raises Position by one, the down arrow ("Down")
// lowers it, within Min..Max (wrapping around only when Wrap is set); OnClick follows every
// click, also one at a limit that did not move the position.
class TKxUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit TKxUpDown(QWidget* parent = nullptr);

  int Min() const { return FMin; }
  int Max() const { return FMax; }
  void SetRange(int min, int max);
  int Position() const { return FPosition; }
  void SetPosition(int value);  // clamped to Min..Max
  bool Wrap() const { return FWrap; }
  void SetWrap(bool value) { FWrap = value; }
  TKxEvent<TUDBtnType> OnClick;

  // What a click on an arrow does.
  void Click(TUDBtnType Button);

  QToolButton* ButtonUp() const { return FUp; }
  QToolButton* ButtonDown() const { return FDown; }

 private:
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  bool FWrap = false;
  QToolButton* FUp;
  QToolButton* FDown;
};
