#pragma once
// The data grid's table view and its cell editors.
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <vector>

#include "KdCompDataSet.h"

class TKxGridWindow;

// The grid's table view: cell editors open only on an explicit edit (F2, a double click, the
// navigator's edit button), each after OnBeginEdit has started the data set's edit; the owner
// closes them. Ctrl+Home and Ctrl+End go to the first and the last record in the current column.
// Scrolled sideways, the first column shown always starts at the viewport's left edge.
// The view holds a window of the model's rows (TKxGridWindow), moved as it scrolls, and a
// vertical scroll bar of its own over all rows: the cost of a row added or a move does not grow
// with the rows. model() is the window; the functions named "Source" speak of the model set.
class TKxGridView : public QTableView {
 public:
  explicit TKxGridView(QWidget* AParent = nullptr);
  // A cell editor is about to open at the index (of the model set): false keeps it closed.
  std::function<bool(const QModelIndex&)> OnBeginEdit;
  // The columns moved sideways in the viewport or the viewport itself moved or changed its width
  // (a scroll, the row header widening or narrowing): what lies over the columns follows.
  std::function<void()> OnColumnsPlaced;

  bool EditorOpen() const { return FEditorIndex.isValid() && indexWidget(FEditorIndex); }
  // Closes the open cell editor, its value taken into the model first with ACommit.
  void CloseEditor(bool ACommit);

  // The model set, with all rows, and the view's window of it.
  void setModel(QAbstractItemModel* AModel) override;
  QAbstractItemModel* SourceModel() const;
  TKxGridWindow* Window() const { return FWindow; }
  // An index of the window as one of the model set, and the other way round (the window moves
  // to the row first).
  QModelIndex ToSource(const QModelIndex& AIndex) const;
  QModelIndex FromSource(const QModelIndex& ASourceIndex);
  // The current cell in the model set: kept while the window shows other rows.
  QModelIndex CurrentSource() const;
  void SetCurrentSource(const QModelIndex& ASourceIndex,
                        QItemSelectionModel::SelectionFlags AFlags);
  void ScrollToSource(const QModelIndex& ASourceIndex);
  // The scroll bar over all rows. It stands beside the view in the frame that Framed makes: a
  // frame with the view's look, holding the view (now without a frame of its own) and the bar.
  QScrollBar* RowScrollBar() const { return FRowBar; }
  QFrame* Framed(QWidget* AParent);

 protected:
  bool edit(const QModelIndex& AIndex, EditTrigger ATrigger, QEvent* AEvent) override;
  QModelIndex moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers) override;
  void scrollContentsBy(int ADx, int ADy) override;
  void updateGeometries() override;
  void currentChanged(const QModelIndex& ACurrent, const QModelIndex& APrevious) override;
  void rowsInserted(const QModelIndex& AParent, int AStart, int AEnd) override;
  void rowsAboutToBeRemoved(const QModelIndex& AParent, int AStart, int AEnd) override;

 public:
  // The layout after rows were added above or among those in view moves the drawn rows and draws
  // only those that come into view (a reading added at the top draws one row, not the grid).
  void doItemsLayout() override;

 private:
  void PlaceColumns();
  // The row bar's range and value from the window and the view's own (hidden) bar, and its place
  // at the right edge.
  void SyncRowBar();
  void PlaceRowBar();
  void InnerScrolled(int AValue);
  void RowBarScrolled(int AValue);
  // Moves the window to start at AFirst, the view showing the same top row where it can.
  void MoveWindow(int AFirst, int ATopRow);
  // Rows kept in the window around a row the keys or the view move to.
  int Margin() const;
  // The current cell back in the window after it moved: current again, without scrolling.
  void RestoreCurrent();
  QPersistentModelIndex FEditorIndex;
  QRect FPlacedViewport;  // the viewport and the columns' offset last reported as placed
  int FPlacedOffset = -1;
  TKxGridWindow* FWindow;
  QScrollBar* FRowBar;
  QPersistentModelIndex FCurrentSource;
  QPointer<QScrollBar> FInnerBar;
  QList<QMetaObject::Connection> FInnerConnections;
  int FSyncing = 0;
  int FSettingCurrent = 0;
  QWidget* FRowCorner = nullptr;
  // Rows added (Count > 0) or removed (Count < 0) since the last layout; FRowsMovedOnly: nothing
  // else changed the rows in view meanwhile.
  struct TRowsMoved {
    int First, Count;
  };
  void NoteRows(const QModelIndex& AParent, int AFirst, int ACount);
  bool MoveRowPixels(const std::vector<TRowsMoved>& AMoved);
  std::vector<TRowsMoved> FRowsMoved;
  bool FRowsMovedOnly = true;
};

// The grid's row header: the record numbers. It is as wide as the widest number of as many digits
// as the row count has, in the bold font Qt sizes headers with: a recording that adds rows, or a
// move to the last rows, does not make it measure row numbers again, and it widens only when the
// count gains a digit.
// Its sections are drawn from pictures kept by their look: a row added at the top makes the
// header draw every row's number again, each as the style drew it before.
class TKxGridRowHeader : public QHeaderView {
 public:
  explicit TKxGridRowHeader(QWidget* AParent = nullptr);
  QSize sizeHint() const override;

 protected:
  void changeEvent(QEvent* AEvent) override;
  void paintEvent(QPaintEvent* AEvent) override;
  void paintSection(QPainter* APainter, const QRect& ARect, int ALogicalIndex) const override;

 private:
  mutable int FDigits = -1;  // of the size below
  mutable QSize FSize;
  mutable QHash<QByteArray, QPixmap> FSections;  // by everything that shapes a section's look
};

// The grid's column header: its look does not depend on the selected rows while it does not
// highlight sections, so a new current row does not draw it again; a caption wider than its
// section ends in an ellipsis (Qt's header draws it cut off at the section's edge).
class TKxGridColumnHeader : public QHeaderView {
 public:
  explicit TKxGridColumnHeader(QWidget* AParent = nullptr);

 protected:
  QRegion visualRegionForSelection(const QItemSelection& ASelection) const override;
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

// The navigator's row: its buttons, then the record info. It asks for the room of its buttons
// only, so that on a narrow tab the record info is cut at its end instead of widening the grid,
// and its row scroll bar, beyond the tab.
class TKxGridNavigator : public QWidget {
 public:
  explicit TKxGridNavigator(QWidget* AParent = nullptr) : QWidget(AParent) {}
  void SetInfo(QWidget* AInfo) { FInfo = AInfo; }
  QSize minimumSizeHint() const override;

 private:
  QPointer<QWidget> FInfo;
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
  TLook FGrooveLook;  // the look the groove was drawn for, its handle left out
  bool FGrooveValid = false;
  QPixmap FGroove;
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
