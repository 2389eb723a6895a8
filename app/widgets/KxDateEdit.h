#pragma once
// A date edit that may be empty, as the platform's date editors are: a text field that takes a
// typed date when the user confirms it or leaves the field, and a calendar to pick one from. What
// it holds and how it reads typed text is kept apart from the widget, in TKxDateEntry.
#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "KxDateTime.h"

class QCalendarWidget;
class QFrame;
class QLineEdit;
class QToolButton;

// The state of a date edit: a date between 0100-01-01 and 9999-12-31, or none (empty).
class TKxDateEntry {
 public:
  enum TResult {
    erUnchanged,  // the text gives what is held already
    erTaken,      // a new date is held
    erEmptied,    // the text is blank: no date is held any more
    erRefused,    // the text is no possible date in the format: what was held stays
  };

  explicit TKxDateEntry(const QString& AFormat = DefaultFormat());
  // The locale's short date with a four-digit year.
  static QString DefaultFormat();
  // The first date of the date editors this one stands in for. Years below 100 would parse with
  // four digits, but are refused, with a message that names the range.
  static QDate MinDate() { return QDate(100, 1, 1); }
  static QDate MaxDate() { return QDate(9999, 12, 31); }

  const QString& Format() const { return FFormat; }
  bool IsEmpty() const { return !FDate.isValid(); }
  QDate Date() const { return FDate; }
  // An invalid date empties; a date outside the range is refused (false, nothing changes).
  bool SetDate(const QDate& ADate);
  void Clear() { FDate = QDate(); }
  // The date as the edit shows it; empty when there is none.
  QString Text() const;
  // The date a text gives in the format (day and month may have one digit, blanks around are
  // ignored); a null date when it gives none in the range.
  QDate Parse(const QString& AText) const;
  // Why a text is refused, naming the dates the edit takes: it is no date in the format, or a
  // date outside the range.
  QString RefusalText(const QString& AText) const;
  // What the user typed, confirmed.
  TResult Enter(const QString& AText);
  // One step up or down by days; an empty entry starts at today.
  TResult Step(int ADays, const QDate& AToday);
  // Where the calendar opens: the date held, or today for an empty entry.
  QDate CalendarDate(const QDate& AToday) const;

 private:
  QString FFormat;
  QDate FDate;
};

class TKxDateEdit : public QWidget {
  Q_OBJECT
 public:
  explicit TKxDateEdit(QWidget* AParent = nullptr);
  ~TKxDateEdit() override;

  // The date, or KxDate_Null while empty.
  TDateTime Date() const;
  // KxDate_Null empties the edit.
  void SetDate(TDateTime AValue);
  bool IsEmpty() const { return FEntry.IsEmpty(); }
  void Clear();
  const TKxDateEntry& Entry() const { return FEntry; }

  // The text in the field, typed but perhaps not yet confirmed.
  QString Text() const;
  // Takes the field's text as Return does: a date in the format is taken, a blank field empties
  // the edit, anything else is refused with a message, and the field shows the date held again
  // (empty when none), selected to be typed over.
  TKxDateEntry::TResult Confirm();
  // Opens the calendar at the date held, or at today while the edit is empty.
  void ShowCalendar();
  // The calendar, once it has been opened; and whether it shows.
  QCalendarWidget* Calendar() const { return FCalendar; }
  bool CalendarVisible() const;

  // The text of the message that refuses a typed text.
  QString RefusalText(const QString& AText) const { return FEntry.RefusalText(AText); }

 signals:
  // The date held changed (typed, picked, stepped or set).
  void DateChanged();

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  // Leaving the field: a possible date is taken; an impossible one goes back to the date held,
  // and the message says so once the focus has moved on.
  void Leave();
  void Apply(TKxDateEntry::TResult AResult);
  void ShowEntry();
  void Picked(const QDate& ADate);

  TKxDateEntry FEntry;
  QLineEdit* FEdit;
  QToolButton* FButton;
  QPointer<QFrame> FPopup;
  QCalendarWidget* FCalendar = nullptr;
};
