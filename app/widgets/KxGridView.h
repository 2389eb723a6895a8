#pragma once
// The data grid's table view and its cell editors.
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include "KdCompDataSet.h"

// The grid's table view: cell editors open only on an explicit edit (F2, a double click, the
// navigator's edit button), each after OnBeginEdit has started the data set's edit; the owner
// closes them. Ctrl+Home and Ctrl+End go to the first and the last record in the current column.
// Scrolled sideways, the first column shown always starts at the viewport's left edge.
class TKxGridView : public QTableView {
 public:
  using QTableView::QTableView;
  // A cell editor is about to open at the index: false keeps it closed.
  std::function<bool(const QModelIndex&)> OnBeginEdit;
  // The columns moved sideways in the viewport or the viewport itself moved or changed its width
  // (a scroll, the row header widening or narrowing): what lies over the columns follows.
  std::function<void()> OnColumnsPlaced;

  bool EditorOpen() const { return FEditorIndex.isValid() && indexWidget(FEditorIndex); }
  // Closes the open cell editor, its value taken into the model first with ACommit.
  void CloseEditor(bool ACommit);

 protected:
  bool edit(const QModelIndex& AIndex, EditTrigger ATrigger, QEvent* AEvent) override;
  QModelIndex moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers) override;
  void scrollContentsBy(int ADx, int ADy) override;
  void updateGeometries() override;

 private:
  void PlaceColumns();
  QPersistentModelIndex FEditorIndex;
  QRect FPlacedViewport;  // the viewport and the columns' offset last reported as placed
  int FPlacedOffset = -1;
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

// The grid's column header: a caption wider than its section ends in an ellipsis (Qt's header
// draws it cut off at the section's edge).
class TKxGridColumnHeader : public QHeaderView {
 public:
  explicit TKxGridColumnHeader(QWidget* AParent = nullptr) : QHeaderView(Qt::Horizontal, AParent) {}

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* AOption, int ALogical) const override;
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

// The grid's scroll bars. A change of range or value that leaves the bar looking as it was (a row
// added to a million) does not paint it again; and as the scroll area repaints both its bars
// whenever the rows' range changes, a bar that looks as it did draws the picture it kept.
class TKxGridScrollBar : public QScrollBar {
 public:
  explicit TKxGridScrollBar(Qt::Orientation AOrientation, QWidget* AParent = nullptr)
      : QScrollBar(AOrientation, AParent) {}
  // How many times the bar was drawn by the style (for tests).
  int DrawCount() const { return FDrawCount; }

 protected:
  void sliderChange(SliderChange AChange) override;
  void paintEvent(QPaintEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;

 private:
  struct TLook {
    QRect Handle;
    bool AtMinimum = false, AtMaximum = false, Scrolls = false;
    QSize Size;
    bool Enabled = false, Active = false;
    qint64 Palette = 0;
    qreal Ratio = 0;
    bool operator==(const TLook&) const = default;
  };
  TLook Look() const;
  // Hovered or pressed, parts of the bar are highlighted: drawn as they are, not kept.
  bool Highlighted() const {
    return underMouse() || isSliderDown() || QGuiApplication::mouseButtons() != Qt::NoButton;
  }
  TLook FPainted;
  bool FPaintedValid = false;
  QPixmap FPicture;
  int FDrawCount = 0;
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
  // A cell as the style paints it; a one-line text that fits is drawn from a laid-out text kept
  // for it. A new reading at the top moves every row down: the texts are the ones drawn before,
  // and only the new row's are laid out.
  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override;

 private:
  bool IsDateTime(const QModelIndex& AIndex) const;
  const QPointer<TKdDataSet>* FDataSet;
  // Laid-out texts in FTextFont; dropped as a whole when full or when the font changes.
  mutable QHash<QString, QStaticText> FTexts;
  mutable QFont FTextFont;
};
