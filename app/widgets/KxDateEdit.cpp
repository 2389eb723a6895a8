/*
 * Keeps a date and the rules for entering it in TKxDateEntry, and puts them behind a widget made
 * of a text field, a drop-down button and a calendar popup. Typed text takes effect when Return is
 * pressed, when focus leaves the field, when Up or Down steps the date, or when the calendar
 * opens. Each of these passes the text to FEntry.Enter. Apply then shows the held date and emits
 * DateChanged only when the date was taken or emptied. Refused text is replaced by the held date
 * and reported in a message box.
 */
#include "KxDateEdit.h"

#include <QCalendarWidget>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "KxClock.h"
#include "KxDialogs.h"
#include "KxGuard.h"

// ---- TKxDateEntry ----

TKxDateEntry::TKxDateEntry(const QString& AFormat) : FFormat(AFormat) {}

// Any run of y in the locale's short format becomes yyyy, so "d/M/yy" turns into "d/M/yyyy" and
// years are always written and read with four digits.
QString TKxDateEntry::DefaultFormat() {
  QString f = QLocale().dateFormat(QLocale::ShortFormat);
  static const QRegularExpression years(QStringLiteral("y+"));
  f.replace(years, QStringLiteral("yyyy"));
  return f;
}

bool TKxDateEntry::SetDate(const QDate& ADate) {
  // An invalid date empties the entry and counts as accepted. A valid date outside
  // MinDate..MaxDate is refused, and the held value stays as it was.
  if (!ADate.isValid()) {
    Clear();
    return true;
  }
  if (ADate < MinDate() || ADate > MaxDate()) return false;
  FDate = ADate;
  return true;
}

QString TKxDateEntry::Text() const {
  return IsEmpty() ? QString() : QLocale().toString(FDate, FFormat);
}

namespace {
// The date a text gives in the format, in any year the format can write.
QDate parseInFormat(const QString& AText, const QString& AFormat) {
  const QString text = AText.trimmed();
  if (text.isEmpty()) return QDate();
  const QLocale loc;
  QDate d = loc.toDate(text, AFormat);
  if (!d.isValid()) {
    // "1.7.2025" for "dd.MM.yyyy": a day or month of one digit is what a user types.
    QString lenient = AFormat;
    // The lookarounds match only a pair of letters standing alone, so ddd/dddd day names and
    // MMM/MMMM month names are left in place.
    static const QRegularExpression days(QStringLiteral("(?<!d)dd(?!d)"));
    static const QRegularExpression months(QStringLiteral("(?<!M)MM(?!M)"));
    lenient.replace(days, QStringLiteral("d")).replace(months, QStringLiteral("M"));
    d = loc.toDate(text, lenient);
  }
  return d;
}
}  // namespace

QDate TKxDateEntry::Parse(const QString& AText) const {
  const QDate d = parseInFormat(AText, FFormat);
  // An unreadable text and an out-of-range date both come back as a null QDate, so callers test
  // isValid alone.
  if (!d.isValid() || d < MinDate() || d > MaxDate()) return QDate();
  return d;
}

QString TKxDateEntry::RefusalText(const QString& AText) const {
  const QLocale loc;
  const QString text = AText.trimmed();
  const QString from = loc.toString(MinDate(), FFormat);
  const QString to = loc.toString(MaxDate(), FFormat);
  // Text that parses but is out of range gets the range message; anything else is called not a
  // date.
  if (parseInFormat(text, FFormat).isValid())
    return QStringLiteral("'%1' is outside the dates the edit takes: %2 to %3").arg(text, from, to);
  return QStringLiteral("'%1' is not a valid date. The edit takes dates from %2 to %3")
      .arg(text, from, to);
}

TKxDateEntry::TResult TKxDateEntry::Enter(const QString& AText) {
  // Blank text empties the entry, or reports erUnchanged when it is already empty, so no change
  // signal follows.
  if (AText.trimmed().isEmpty()) {
    if (IsEmpty()) return erUnchanged;
    Clear();
    return erEmptied;
  }
  const QDate d = Parse(AText);
  if (!d.isValid()) return erRefused;
  // Retyping the held date in another spelling, such as "1.7.2025" for "01.07.2025", is
  // erUnchanged.
  if (d == FDate) return erUnchanged;
  FDate = d;
  return erTaken;
}

TKxDateEntry::TResult TKxDateEntry::Step(int ADays, const QDate& AToday) {
  // From empty, a step lands on today instead of adding days. A step past MinDate or MaxDate is
  // erUnchanged; for example, Up while MaxDate is held stays put.
  const QDate d = IsEmpty() ? AToday : FDate.addDays(ADays);
  if (!d.isValid() || d < MinDate() || d > MaxDate() || d == FDate) return erUnchanged;
  FDate = d;
  return erTaken;
}

QDate TKxDateEntry::CalendarDate(const QDate& AToday) const { return IsEmpty() ? AToday : FDate; }

// ---- TKxDateEdit ----

TKxDateEdit::TKxDateEdit(QWidget* AParent) : QWidget(AParent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  FEdit = new QLineEdit(this);
  FEdit->setObjectName(QStringLiteral("DateText"));
  FEdit->setPlaceholderText(QString());
  FEdit->installEventFilter(this);
  row->addWidget(FEdit, 1);
  FButton = new QToolButton(this);
  FButton->setObjectName(QStringLiteral("DateDropDown"));
  FButton->setArrowType(Qt::DownArrow);
  // Because the button never takes focus, clicking it does not take focus from the field and start
  // a Leave.
  FButton->setFocusPolicy(Qt::NoFocus);
  FButton->setToolTip(QStringLiteral("Calendar"));
  row->addWidget(FButton);
  setFocusProxy(FEdit);
  connect(FButton, &QToolButton::clicked, this,
          KxGuarded(QStringLiteral("DateDropDownClick"), [this](auto&&...) { ShowCalendar(); }));
  ShowEntry();
}

TKxDateEdit::~TKxDateEdit() {
  // The field may lose the focus while it goes: no leaving is handled then.
  FEdit->removeEventFilter(this);
}

TDateTime TKxDateEdit::Date() const {
  return IsEmpty() ? KxDate_Null : KxDateTime_FromQDate(FEntry.Date());
}

void TKxDateEdit::SetDate(TDateTime AValue) {
  // KxDate_Null becomes an invalid QDate, which FEntry.SetDate treats as a request to clear.
  const QDate d = AValue == KxDate_Null ? QDate() : KxDateTime_ToQDate(AValue);
  const QDate before = FEntry.Date();
  // An out-of-range date is dropped silently, and the field keeps showing the old date.
  if (!FEntry.SetDate(d)) return;
  ShowEntry();
  if (FEntry.Date() != before) emit DateChanged();
}

void TKxDateEdit::Clear() { SetDate(KxDate_Null); }

QString TKxDateEdit::Text() const { return FEdit->text(); }

TKxDateEntry::TResult TKxDateEdit::Confirm() {
  const QString text = FEdit->text();
  const TKxDateEntry::TResult r = FEntry.Enter(text);
  if (r == TKxDateEntry::erRefused) {
    // The field never shows a date that is not in force; the message names what was typed.
    ShowEntry();
    FEdit->selectAll();
    KxDialogs().MessageDlg(RefusalText(text), TMsgDlgType::mtError, mbOK);
    return r;
  }
  Apply(r);
  return r;
}

void TKxDateEdit::Leave() {
  const QString text = FEdit->text();
  const TKxDateEntry::TResult r = FEntry.Enter(text);
  if (r != TKxDateEntry::erRefused) {
    Apply(r);
    return;
  }
  ShowEntry();
  // Not from inside the focus change: the box would take the focus in the middle of it.
  QTimer::singleShot(
      0, this, KxGuarded(QStringLiteral("DateTextRefused"), [why = RefusalText(text)](auto&&...) {
        KxDialogs().MessageDlg(why, TMsgDlgType::mtError, mbOK);
      }));
}

void TKxDateEdit::Apply(TKxDateEntry::TResult AResult) {
  ShowEntry();
  // erUnchanged and erRefused emit nothing.
  if (AResult == TKxDateEntry::erTaken || AResult == TKxDateEntry::erEmptied) emit DateChanged();
}

void TKxDateEdit::ShowEntry() {
  const QString text = FEntry.Text();
  // Setting identical text is skipped, because setText would move the cursor and drop the
  // selection.
  if (FEdit->text() != text) FEdit->setText(text);
}

bool TKxDateEdit::CalendarVisible() const { return FPopup && FPopup->isVisible(); }

void TKxDateEdit::ShowCalendar() {
  // A date typed but not yet confirmed is where the calendar opens, when it is one.
  const TKxDateEntry::TResult typed = FEntry.Enter(FEdit->text());
  // Refused text stays in the field, and the calendar opens on the held date or on today.
  if (typed != TKxDateEntry::erRefused) Apply(typed);
  if (!FPopup) {
    // The popup is built on first use and reused afterwards; FCalendar exists exactly when FPopup
    // does.
    FPopup = new QFrame(this, Qt::Popup);
    FPopup->setObjectName(QStringLiteral("DateCalendarPopup"));
    FPopup->setFrameShape(QFrame::StyledPanel);
    auto* box = new QVBoxLayout(FPopup);
    box->setContentsMargins(1, 1, 1, 1);
    FCalendar = new QCalendarWidget(FPopup);
    FCalendar->setObjectName(QStringLiteral("DateCalendar"));
    // The calendar offers only the dates the entry accepts.
    FCalendar->setDateRange(TKxDateEntry::MinDate(), TKxDateEntry::MaxDate());
    FCalendar->setGridVisible(false);
    box->addWidget(FCalendar);
    const auto picked =
        KxGuarded(QStringLiteral("DateCalendarPick"), [this](const QDate& d) { Picked(d); });
    // A single click and an activation both pick a date.
    connect(FCalendar, &QCalendarWidget::clicked, this, picked);
    connect(FCalendar, &QCalendarWidget::activated, this, picked);
  }
  const QDate at = FEntry.CalendarDate(KxClock_Now().date());
  FCalendar->setSelectedDate(at);
  FCalendar->setCurrentPage(at.year(), at.month());
  FPopup->adjustSize();
  QPoint pos = mapToGlobal(QPoint(0, height()));
  if (const QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    // When the popup would run past the bottom of the screen, it opens above the widget instead. x
    // is then clamped into the available area; std::max keeps the clamp bounds in order when the
    // popup is wider than the screen.
    if (pos.y() + FPopup->height() > area.bottom())
      pos.setY(mapToGlobal(QPoint(0, 0)).y() - FPopup->height());
    pos.setX(
        std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() - FPopup->width())));
  }
  FPopup->move(pos);
  FPopup->show();
  FCalendar->setFocus(Qt::PopupFocusReason);
}

void TKxDateEdit::Picked(const QDate& ADate) {
  // The popup is hidden and focus given back to the field before the date is set.
  if (FPopup) FPopup->hide();
  FEdit->setFocus(Qt::OtherFocusReason);
  const QDate before = FEntry.Date();
  if (!FEntry.SetDate(ADate)) return;
  ShowEntry();
  if (FEntry.Date() != before) emit DateChanged();
}

bool TKxDateEdit::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // Events of any other watched object get the default handling.
  if (AWatched != FEdit) return QWidget::eventFilter(AWatched, AEvent);
  bool handled = false;
  KxGuard(QStringLiteral("DateTextEvent"), [&] {
    if (AEvent->type() == QEvent::KeyPress) {
      const auto* k = static_cast<QKeyEvent*>(AEvent);
      const bool alt = k->modifiers() & Qt::AltModifier;
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        Confirm();
        handled = true;
      } else if (k->key() == Qt::Key_F4 || (alt && k->key() == Qt::Key_Down)) {
        ShowCalendar();
        handled = true;
      } else if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
        // Typed text is committed first, so the step starts from what the user sees; Up adds one
        // day and Down subtracts one.
        const TKxDateEntry::TResult typed = FEntry.Enter(FEdit->text());
        if (typed != TKxDateEntry::erRefused) Apply(typed);
        Apply(FEntry.Step(k->key() == Qt::Key_Up ? 1 : -1, KxClock_Now().date()));
        handled = true;
      } else if (k->key() == Qt::Key_Escape && FEdit->text() != FEntry.Text()) {
        ShowEntry();  // the typing is dropped
        handled = true;
      }
    } else if (AEvent->type() == QEvent::FocusOut) {
      // Another window taking the keyboard (a message box, the calendar) is no leaving.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(AEvent)->reason();
      // Other focus losses, such as Tab or a click elsewhere, commit or refuse the text.
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) Leave();
    }
  });
  // Returning true keeps Return, F4 and the arrow keys away from the line edit's own handling.
  return handled || QWidget::eventFilter(AWatched, AEvent);
}
