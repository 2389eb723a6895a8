#pragma once
// A window of a long table model's rows: the grid's view holds at most about a thousand rows
// however many records there are, so that a record added, removed or moved to does not make the
// view's row header walk every record.
#include <QAbstractProxyModel>
#include <QList>
#include <QPersistentModelIndex>

// Shows source rows [First(), First() + rowCount()) of a flat source model, all its columns. The
// window stays full while the source has the rows: a row added in it pushes its last row out, a
// row removed from it is made up from the rows after it (or before it, at the source's end). Rows
// added or removed before the window move it with the rows it shows. A move of the window is a
// layout change: the rows that stay keep their persistent indexes, the others' become invalid.
class TKxGridWindow : public QAbstractProxyModel {
  Q_OBJECT
 public:
  static constexpr int DefaultCapacity = 1024;
  explicit TKxGridWindow(QObject* AParent = nullptr);

  void setSourceModel(QAbstractItemModel* ASource) override;
  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
  QModelIndex index(int ARow, int AColumn,
                    const QModelIndex& AParent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& AIndex) const override;
  bool hasChildren(const QModelIndex& AParent = QModelIndex()) const override;
  QModelIndex mapToSource(const QModelIndex& AProxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex& ASourceIndex) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation,
                      int ARole = Qt::DisplayRole) const override;

  // The source row in the window's first row; the source's rows.
  int First() const { return FFirst; }
  int SourceRows() const;
  int Capacity() const { return FCapacity; }
  // At least 16 rows; the window starts again at the source's first row.
  void SetCapacity(int ACapacity);
  // Moves the window to start at source row AFirst, as far as the source allows.
  void SetFirst(int AFirst);
  // Moves the window, when needed, so that source rows ARow - AMargin to ARow + AMargin (those
  // the source has) lie in it: a window that moves puts the row in its middle.
  void Reveal(int ARow, int AMargin);
  // The window is adjusting its rows to a change of the source or moving: the views' own moves
  // of their current row meanwhile are no one's choice.
  bool Adjusting() const { return FAdjusting > 0; }

 signals:
  // The window adjusted its rows to a change of the source's rows (or to none, for rows after it),
  // or moved: emitted once the change is complete (the views' current cell may have to follow its
  // record, their bars count the source's rows).
  void Adjusted();

 private:
  void SourceRowsAboutToBeInserted(const QModelIndex& AParent, int AFirst, int ALast);
  void SourceRowsInserted(const QModelIndex& AParent, int AFirst, int ALast);
  void SourceRowsAboutToBeRemoved(const QModelIndex& AParent, int AFirst, int ALast);
  void SourceRowsRemoved(const QModelIndex& AParent, int AFirst, int ALast);
  void SourceLayoutAboutToBeChanged(const QList<QPersistentModelIndex>& AParents,
                                    QAbstractItemModel::LayoutChangeHint AHint);
  void SourceLayoutChanged(const QList<QPersistentModelIndex>& AParents,
                           QAbstractItemModel::LayoutChangeHint AHint);
  void SourceDataChanged(const QModelIndex& ATopLeft, const QModelIndex& ABottomRight,
                         const QList<int>& ARoles);
  void SourceHeaderDataChanged(Qt::Orientation AOrientation, int AFirst, int ALast);
  void BeginReset();
  void EndReset();
  // The rows the window holds at its place: as many as the source has there, up to capacity.
  int Wanted() const;
  // Fills the window up to capacity from the rows after it, then before it.
  void Refill();

  int FFirst = 0;
  int FRows = 0;
  int FCapacity = DefaultCapacity;
  int FAdjusting = 0;
  // What the announced source change does to the window (set when it is announced).
  struct TPending {
    int Before = 0;       // source rows added or removed before the window
    int ProxyFirst = -1;  // the window rows added or removed, when any
    int ProxyCount = 0;
  } FPending;
  int FResetDepth = 0;
  QList<QMetaObject::Connection> FConnections;
  // Across a layout change of the source: the window's persistent indexes and their source rows.
  QModelIndexList FLayoutProxy;
  QList<QPersistentModelIndex> FLayoutSource;
};
