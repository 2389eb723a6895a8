#pragma once
// The data grid's table view and its cell editors.
#include <QPersistentModelIndex>
#include <QPointer>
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
