#pragma once
// The data grid's table view and its cell editors.
#include <QHeaderView>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include "KdCompDataSet.h"

// The grid's table view: cell editors open only on an explicit edit (F2, a double click, the
// navigator's edit button), each after OnBeginEdit has started the data set's edit; the owner
// closes them.
class TKxGridView : public QTableView {
 public:
  using QTableView::QTableView;
  // A cell editor is about to open at the index: false keeps it closed.
  std::function<bool(const QModelIndex&)> OnBeginEdit;

  bool EditorOpen() const { return FEditorIndex.isValid() && indexWidget(FEditorIndex); }
  // Closes the open cell editor, its value taken into the model first with ACommit.
  void CloseEditor(bool ACommit);

 protected:
  bool edit(const QModelIndex& AIndex, EditTrigger ATrigger, QEvent* AEvent) override;

 private:
  QPersistentModelIndex FEditorIndex;
};

// The grid's row header: the record numbers. It is as wide as the widest number of as many digits
// as the row count has, in the bold font Qt sizes headers with: a recording that adds rows, or a
// move to the last rows, does not make it measure row numbers again, and it widens only when the
// count gains a digit.
class TKxGridRowHeader : public QHeaderView {
 public:
  explicit TKxGridRowHeader(QWidget* AParent = nullptr) : QHeaderView(Qt::Vertical, AParent) {}
  QSize sizeHint() const override;

 protected:
  void changeEvent(QEvent* AEvent) override;

 private:
  mutable int FDigits = -1;  // of the size below
  mutable QSize FSize;
};

// The navigator's "Record <n> of <count>": as wide as the longest such text from the start, so
// that a new text (a reading recorded, a move) repaints the label alone instead of laying out
// and repainting the window around it.
class TKxGridRecordInfo : public QLabel {
 public:
  explicit TKxGridRecordInfo(QWidget* AParent = nullptr);

 protected:
  void changeEvent(QEvent* AEvent) override;

 private:
  void FitWidth();
};

// The grid's vertical scroll bar: a change of range or value that leaves the bar looking as it
// was (a row added to a million) does not paint it again.
class TKxGridScrollBar : public QScrollBar {
 public:
  explicit TKxGridScrollBar(QWidget* AParent = nullptr) : QScrollBar(Qt::Vertical, AParent) {}

 protected:
  void sliderChange(SliderChange AChange) override;
  void paintEvent(QPaintEvent* AEvent) override;

 private:
  struct TLook {
    QRect Handle;
    bool AtMinimum = false, AtMaximum = false, Scrolls = false;
    bool operator==(const TLook&) const = default;
  };
  TLook Look() const;
  TLook FPainted;
  bool FPaintedValid = false;
};

// Cell editors: a date and time editor for date-time fields, otherwise a line with the cell's
// text (a spin box would round numbers to its decimals).
class TKxGridDelegate : public QStyledItemDelegate {
 public:
  // The data set the grid shows, read at each use (its locale, its fields' types).
  TKxGridDelegate(const QPointer<TKdDataSet>* ADataSet, QObject* AParent)
      : QStyledItemDelegate(AParent), FDataSet(ADataSet) {}

  QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem&,
                        const QModelIndex& AIndex) const override;
  void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override;
  void setModelData(QWidget* AEditor, QAbstractItemModel* AModel,
                    const QModelIndex& AIndex) const override;

 private:
  bool IsDateTime(const QModelIndex& AIndex) const;
  const QPointer<TKdDataSet>* FDataSet;
};
