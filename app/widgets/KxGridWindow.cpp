/*
 * Shows a moving slice of a flat source model as a proxy of at most FCapacity rows, starting at
 * source row FFirst. Source row changes inside the slice become the proxy's own row inserts and
 * removes. Changes before the slice shift FFirst and refresh the record numbers. Changes after it
 * only emit Adjusted. SetFirst and Reveal move the slice with a layout change that re-points
 * persistent indexes, and Refill tops it up after it shrinks. Each announce/done pair of source
 * signals shares FPending, so such pairs must not interleave.
 */
#include "KxGridWindow.h"

#include <algorithm>
#include <utility>

namespace {
// Counts the window's own adjustments, also through an exception.
struct TAdjusting {
  int& Depth;
  // The destructor gives back the increment, so the depth returns to where it was even when an
  // emitted signal throws.
  explicit TAdjusting(int& ADepth) : Depth(ADepth) { ++Depth; }
  ~TAdjusting() { --Depth; }
  // Copies are deleted, so each guard undoes exactly one increment.
  TAdjusting(const TAdjusting&) = delete;
  TAdjusting& operator=(const TAdjusting&) = delete;
};
}  // namespace

TKxGridWindow::TKxGridWindow(QObject* AParent) : QAbstractProxyModel(AParent) {}

void TKxGridWindow::setSourceModel(QAbstractItemModel* ASource) {
  if (ASource == sourceModel()) return;
  beginResetModel();
  for (const auto& c : FConnections) disconnect(c);
  FConnections.clear();
  QAbstractProxyModel::setSourceModel(ASource);
  FFirst = 0;
  // Runs after the base class stores the new source, because Wanted reads that source's row count.
  FRows = Wanted();
  if (ASource) {
    using M = QAbstractItemModel;
    FConnections << connect(ASource, &M::rowsAboutToBeInserted, this,
                            &TKxGridWindow::SourceRowsAboutToBeInserted)
                 << connect(ASource, &M::rowsInserted, this, &TKxGridWindow::SourceRowsInserted)
                 << connect(ASource, &M::rowsAboutToBeRemoved, this,
                            &TKxGridWindow::SourceRowsAboutToBeRemoved)
                 << connect(ASource, &M::rowsRemoved, this, &TKxGridWindow::SourceRowsRemoved)
                 << connect(ASource, &M::layoutAboutToBeChanged, this,
                            &TKxGridWindow::SourceLayoutAboutToBeChanged)
                 << connect(ASource, &M::layoutChanged, this, &TKxGridWindow::SourceLayoutChanged)
                 << connect(ASource, &M::dataChanged, this, &TKxGridWindow::SourceDataChanged)
                 << connect(ASource, &M::headerDataChanged, this,
                            &TKxGridWindow::SourceHeaderDataChanged)
                 << connect(ASource, &M::modelAboutToBeReset, this, &TKxGridWindow::BeginReset)
                 << connect(ASource, &M::modelReset, this, &TKxGridWindow::EndReset);
    // Columns and moved rows are rare: the window starts again.
    for (const auto begin : {&M::columnsAboutToBeInserted, &M::columnsAboutToBeRemoved})
      FConnections << connect(ASource, begin, this, &TKxGridWindow::BeginReset);
    for (const auto end : {&M::columnsInserted, &M::columnsRemoved})
      FConnections << connect(ASource, end, this, &TKxGridWindow::EndReset);
    // Moved rows or columns have no slice-aware mapping: they are handled as a full reset through
    // the nested reset counter.
    FConnections << connect(ASource, &M::columnsAboutToBeMoved, this, &TKxGridWindow::BeginReset)
                 << connect(ASource, &M::columnsMoved, this, &TKxGridWindow::EndReset)
                 << connect(ASource, &M::rowsAboutToBeMoved, this, &TKxGridWindow::BeginReset)
                 << connect(ASource, &M::rowsMoved, this, &TKxGridWindow::EndReset);
  }
  endResetModel();
}

int TKxGridWindow::SourceRows() const { return sourceModel() ? sourceModel()->rowCount() : 0; }

// The rows from FFirst to the source's end, capped at the capacity: 100 source rows, FFirst 90 and
// capacity 64 give 10; FFirst past the end gives 0.
int TKxGridWindow::Wanted() const { return std::clamp(SourceRows() - FFirst, 0, FCapacity); }

int TKxGridWindow::rowCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : FRows;
}

int TKxGridWindow::columnCount(const QModelIndex& AParent) const {
  return AParent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

QModelIndex TKxGridWindow::index(int ARow, int AColumn, const QModelIndex& AParent) const {
  // Rejects rows outside the slice, so views can reach only the FRows rows shown.
  if (AParent.isValid() || ARow < 0 || ARow >= FRows || AColumn < 0 || AColumn >= columnCount())
    return QModelIndex();
  return createIndex(ARow, AColumn);
}

QModelIndex TKxGridWindow::parent(const QModelIndex&) const { return QModelIndex(); }

bool TKxGridWindow::hasChildren(const QModelIndex& AParent) const {
  return !AParent.isValid() && FRows > 0 && columnCount() > 0;
}

QModelIndex TKxGridWindow::mapToSource(const QModelIndex& AProxyIndex) const {
  // An index of any other model maps to an invalid one.
  if (!AProxyIndex.isValid() || !sourceModel() || AProxyIndex.model() != this) return QModelIndex();
  return sourceModel()->index(FFirst + AProxyIndex.row(), AProxyIndex.column());
}

QModelIndex TKxGridWindow::mapFromSource(const QModelIndex& ASourceIndex) const {
  if (!ASourceIndex.isValid() || ASourceIndex.model() != sourceModel()) return QModelIndex();
  // A source row before or after the slice gives a row below 0 or at least FRows, which index()
  // turns invalid.
  return index(ASourceIndex.row() - FFirst, ASourceIndex.column());
}

QVariant TKxGridWindow::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (!sourceModel()) return QVariant();
  if (AOrientation == Qt::Horizontal)
    return sourceModel()->headerData(ASection, AOrientation, ARole);
  // Vertical sections are slice rows; offsetting by FFirst makes the record numbers those of the
  // source.
  if (ASection < 0 || ASection >= FRows) return QVariant();
  return sourceModel()->headerData(FFirst + ASection, AOrientation, ARole);
}

void TKxGridWindow::SetCapacity(int ACapacity) {
  // Never below 16; any change restarts the slice at the source's first row.
  ACapacity = std::max(16, ACapacity);
  if (ACapacity == FCapacity) return;
  beginResetModel();
  FCapacity = ACapacity;
  FFirst = 0;
  FRows = Wanted();
  endResetModel();
}

void TKxGridWindow::SetFirst(int AFirst) {
  // Keeps a movable slice full: with 1000 source rows and capacity 64, FFirst is at most 936; with
  // fewer rows than the capacity, it can only be 0.
  AFirst = std::clamp(AFirst, 0, std::max(0, SourceRows() - FCapacity));
  // While a source reset is open the row count may be changing, so the slice stays put.
  if (AFirst == FFirst || FResetDepth > 0) return;
  {
    const TAdjusting adjusting(FAdjusting);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    const int rows = std::clamp(SourceRows() - AFirst, 0, FCapacity);
    // An index keeps pointing at the same source row if that row is still inside: moving FFirst
    // from 0 to 32, row 40 becomes row 8, while row 10 falls outside and becomes invalid.
    for (const QModelIndex& i : from) {
      const int row = FFirst + i.row() - AFirst;
      to << (row >= 0 && row < rows ? createIndex(row, i.column()) : QModelIndex());
    }
    FFirst = AFirst;
    // The source has the rows: a window that can move is full, before and after.
    FRows = rows;
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }
  // Emitted after the guard is released, so receivers see the depth as it was before the move.
  emit Adjusted();
}

void TKxGridWindow::Reveal(int ARow, int AMargin) {
  const int rows = SourceRows();
  if (rows <= FRows && FFirst == 0) return;  // all of them in the window
  // The margin is clipped to the source; if the row and its margin already lie inside, the slice
  // stays.
  const int lo = std::max(0, ARow - AMargin), hi = std::min(rows - 1, ARow + AMargin);
  if (lo >= FFirst && hi < FFirst + FRows) return;
  // Centres the row: row 500 with capacity 64 asks for 468, which SetFirst clamps.
  SetFirst(ARow - FCapacity / 2);
}

void TKxGridWindow::Refill() {
  const int wanted = Wanted();
  if (FRows < wanted) {
    beginInsertRows(QModelIndex(), FRows, wanted - 1);
    FRows = wanted;
    endInsertRows();
  }
  // Extends upward: with capacity 64, FRows 50 and FFirst 20, 14 rows are inserted at the top, so
  // FFirst becomes 6 and FRows 64.
  if (FRows < FCapacity && FFirst > 0) {
    // At the source's end: the window reaches back.
    const int more = std::min(FFirst, FCapacity - FRows);
    beginInsertRows(QModelIndex(), 0, more - 1);
    FFirst -= more;
    FRows += more;
    endInsertRows();
  }
}

// ---- the source's changes ----

void TKxGridWindow::SourceRowsAboutToBeInserted(const QModelIndex& AParent, int AFirst, int ALast) {
  // Cleared at every announce, so a stale pending change cannot carry into the next pair.
  FPending = TPending();
  if (AParent.isValid()) return;
  const int n = ALast - AFirst + 1;
  // Rows inserted exactly at a nonzero FFirst count as before the slice, so the shown rows keep
  // their place; at FFirst 0 they enter at the top.
  if (AFirst < FFirst || (AFirst == FFirst && FFirst > 0)) {
    // Before the window: it moves on with the rows it shows.
    FPending.Before = n;
    return;
  }
  const int at = AFirst - FFirst;
  const int count = std::min(n, FCapacity - at);
  // Rows landing past the slice's end, or where no room is left below the capacity, change nothing
  // shown.
  if (at > FRows || count <= 0) return;  // after a full window
  FPending.ProxyFirst = at;
  FPending.ProxyCount = count;
  // Held manually because the adjustment spans the announce and the completion.
  ++FAdjusting;
  beginInsertRows(QModelIndex(), at, at + count - 1);
}

void TKxGridWindow::SourceRowsInserted(const QModelIndex& AParent, int, int) {
  if (AParent.isValid()) return;
  const TPending pending = std::exchange(FPending, TPending());
  if (pending.ProxyFirst >= 0) {
    {
      const TAdjusting adjusting(FAdjusting);
      // The guard adds one and this removes the one taken at the announce, so the depth drops by
      // one when the scope ends.
      --FAdjusting;  // the one taken when the rows were announced
      FRows += pending.ProxyCount;
      endInsertRows();
      // Three rows inserted into a full slice of 64 make FRows 67; rows 64 to 66 are removed
      // again.
      if (FRows > FCapacity) {
        // The rows pushed out of a full window.
        beginRemoveRows(QModelIndex(), FCapacity, FRows - 1);
        FRows = FCapacity;
        endRemoveRows();
      }
      Refill();
    }
  } else if (pending.Before > 0) {
    // The shown rows move down in the source, so proxy indexes stay valid and only their record
    // numbers change.
    FFirst += pending.Before;
    if (FRows > 0) emit headerDataChanged(Qt::Vertical, 0, FRows - 1);  // the record numbers
  }
  emit Adjusted();  // also for rows after the window: the rows counted are more
}

void TKxGridWindow::SourceRowsAboutToBeRemoved(const QModelIndex& AParent, int AFirst, int ALast) {
  FPending = TPending();
  if (AParent.isValid()) return;
  // Counts removed rows before the slice: with FFirst 10, removing 5 to 14 gives 5 before it, and
  // proxy rows 0 to 4 inside it.
  FPending.Before = std::max(0, std::min(ALast, FFirst - 1) - AFirst + 1);
  const int from = std::max(AFirst, FFirst), to = std::min(ALast, FFirst + FRows - 1);
  if (from > to) return;
  FPending.ProxyFirst = from - FFirst;
  FPending.ProxyCount = to - from + 1;
  ++FAdjusting;
  beginRemoveRows(QModelIndex(), from - FFirst, to - FFirst);
}

void TKxGridWindow::SourceRowsRemoved(const QModelIndex& AParent, int, int) {
  if (AParent.isValid()) return;
  const TPending pending = std::exchange(FPending, TPending());
  const bool moved = pending.Before > 0;
  {
    const TAdjusting adjusting(FAdjusting);
    if (pending.ProxyFirst >= 0) {
      --FAdjusting;  // the one taken when the rows were announced
      FRows -= pending.ProxyCount;
      FFirst -= pending.Before;
      endRemoveRows();
    } else {
      FFirst -= pending.Before;
    }
    if (moved && FRows > 0) emit headerDataChanged(Qt::Vertical, 0, FRows - 1);
    // Rows that left the slice are replaced from below, or from above at the source's end.
    Refill();
  }
  emit Adjusted();  // also for rows after the window: the rows counted are fewer
}

void TKxGridWindow::SourceLayoutAboutToBeChanged(const QList<QPersistentModelIndex>&,
                                                 QAbstractItemModel::LayoutChangeHint AHint) {
  ++FAdjusting;
  emit layoutAboutToBeChanged({}, AHint);
  FLayoutProxy = persistentIndexList();
  FLayoutSource.clear();
  FLayoutSource.reserve(FLayoutProxy.size());
  // Remembers which source row each persistent proxy index showed, to follow it through the
  // reorder.
  for (const QModelIndex& i : FLayoutProxy) FLayoutSource << QPersistentModelIndex(mapToSource(i));
}

void TKxGridWindow::SourceLayoutChanged(const QList<QPersistentModelIndex>&,
                                        QAbstractItemModel::LayoutChangeHint AHint) {
  {
    const TAdjusting adjusting(FAdjusting);
    --FAdjusting;  // the one taken when the change was announced
    // The window keeps its place; the rows in it are the source's rows there now.
    QModelIndexList to;
    to.reserve(FLayoutProxy.size());
    // Mapped back with FFirst unchanged: a row sorted out of the slice leaves its index invalid.
    for (const QPersistentModelIndex& s : FLayoutSource) to << mapFromSource(s);
    changePersistentIndexList(FLayoutProxy, to);
    FLayoutProxy.clear();
    FLayoutSource.clear();
    emit layoutChanged({}, AHint);
  }
  emit Adjusted();
}

void TKxGridWindow::SourceDataChanged(const QModelIndex& ATopLeft, const QModelIndex& ABottomRight,
                                      const QList<int>& ARoles) {
  // Only top-level ranges matter; the range is clipped to the slice and shifted into proxy rows.
  if (!ATopLeft.isValid() || !ABottomRight.isValid() || ATopLeft.parent().isValid()) return;
  const int from = std::max(ATopLeft.row(), FFirst);
  const int to = std::min(ABottomRight.row(), FFirst + FRows - 1);
  if (from > to) return;
  emit dataChanged(index(from - FFirst, ATopLeft.column()),
                   index(to - FFirst, ABottomRight.column()), ARoles);
}

void TKxGridWindow::SourceHeaderDataChanged(Qt::Orientation AOrientation, int AFirst, int ALast) {
  if (AOrientation == Qt::Horizontal) {
    emit headerDataChanged(AOrientation, AFirst, ALast);
    return;
  }
  // Vertical ranges are clipped to the slice and shifted; horizontal ones pass through unchanged.
  const int from = std::max(AFirst, FFirst), to = std::min(ALast, FFirst + FRows - 1);
  if (from <= to) emit headerDataChanged(AOrientation, from - FFirst, to - FFirst);
}

void TKxGridWindow::BeginReset() {
  // Column changes can arrive inside a model reset: only the outermost begin starts the proxy's
  // reset.
  if (FResetDepth++ == 0) beginResetModel();
}

void TKxGridWindow::EndReset() {
  // An end without a begin is ignored, and inner ends only decrement.
  if (FResetDepth == 0 || --FResetDepth > 0) return;
  const int first = FFirst;
  // A source shrunk to 50 rows with capacity 64 brings FFirst back to 0.
  FFirst = std::clamp(FFirst, 0, std::max(0, SourceRows() - FCapacity));
  FRows = Wanted();
  endResetModel();
  if (FFirst != first) emit Adjusted();
}
