#pragma once
// The data table view: the recorded-data table in a grid with a navigator and a filter row whose
// conditions filter the table itself (and so the chart), the clear command, and the path by which
// a reading is recorded.
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "KdCompDataSet.h"
#include "KxUniqueData.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;
class TKdDataSetModel;
class TKxGridColumns;
class TKxFormStorage;

class TFrmDxTable;

class TFrmDxTable : public QWidget {
  Q_OBJECT
 public:
  explicit TFrmDxTable(QObject* AOwner = nullptr);
  ~TFrmDxTable() override;

  // Records a reading through the link (which keeps only connected, valid ones), with the grid's
  // painting held meanwhile.
  void AddData(const TKxUniqueData& dDataCpy);
  // Records readings in their order as one change of the grid: a pending user edit is settled,
  // the grid painted and its cursor moved once for all of them.
  void AddData(const QList<TKxUniqueData>& AReadings);

  // DataSourceTable: the data set the grid shows; FormCreate binds the link's table.
  TKdDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TKdDataSet* AValue);

  // The filter row: a condition per field name ("" for none), applied after a short delay or at
  // once with ApplyFilterNow. A condition is a text the field's text contains (without regard to
  // case), or for numbers a comparison: "=", "<>", "<", "<=", ">", ">=" followed by a number.
  void SetFilterText(const QString& AFieldName, const QString& AText);
  QString FilterText(const QString& AFieldName) const;
  void ApplyFilterNow();
  // How long the filter row waits after the last key before applying.
  static constexpr int FilterDelayMs = 600;

  // "Record <n> of <count>", as the navigator shows it.
  QString NavigatorInfo() const;

  void ActionTableClearExecute();
  void ActionTableClearUpdate();

  // The navigator's editing commands on the data set. Insert, delete and edit are refused while
  // recording is on; delete asks first. Post and cancel end a pending insert or edit, taking in or
  // dropping what the grid's open cell editor holds.
  void NavigatorInsertClick();
  void NavigatorDeleteClick();
  void NavigatorEditClick();
  void NavigatorPostClick();
  void NavigatorCancelClick();
  // The editing commands are offered only while nothing is recorded.
  bool EditingAllowed() const;
  // A pending user edit, with what the grid's cell editor holds, is posted (the document is then
  // modified); when the post is refused, the edit is cancelled. A reading is never appended
  // while a user edit is pending. Runs before every reading and when recording is switched on.
  void SettlePendingEdit();
  // How often the navigator looks at the recording switch.
  static constexpr int NavigatorUpdateMs = 200;

 protected:
  bool focusNextPrevChild(bool ANext) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  void FormCreate();
  void FormDestroy();
  void cxGridTableDBTableView2DataControllerFilterChanged();
  void cxGridTableDBTableView2DataControllerGroupingChanged() {}
  void KxFormStorage1RestorePlacement();
  void KxFormStorage1SavePlacement();

  void ApplyFilter();
  void LayoutFilterRow();
  // The filter row's boxes in the order of their columns on screen.
  QList<QLineEdit*> FilterBoxes() const;
  // The horizontal scroll that shows the column whole (or from its left edge when it is wider
  // than the cells).
  void ScrollToColumn(int ALogical);
  void SetTabOrder();
  // Wide enough for a date and time in the data set's locale.
  void FitDateColumn();
  void UpdateNavigator();
  void Navigate(int AStep);  // rows; INT_MIN/INT_MAX for first/last
  void FollowCursor();       // the grid's current row := the data set's record
  void UpdateNavigatorButtons();
  bool Editing() const;
  // The data set's cursor := the grid's current row (browse state only).
  void CursorToGrid();
  // The user moved the grid's current row to ACurrent: a pending edit of another record is
  // posted, the data set's cursor follows, the navigator shows it.
  void GridRowChanged(const QModelIndex& ACurrent);
  // A cell editor is about to open at AIndex: starts the data set's edit of that record (a
  // pending edit of another record is posted first). False: no editing now.
  bool BeginCellEdit(const QModelIndex& AIndex);
  // Writes a value the cell editor gives into the pending insert or edit.
  bool SetCell(const QModelIndex& AIndex, const QVariant& AValue);
  // The open cell editor's value into the data set (ACommit) or dropped; closes the editor.
  void CloseCellEditor(bool ACommit);
  void PostEdit();

  QWidget* FLayoutGroupHidden;
  QPushButton* cxButtonClear;
  QPushButton* cxButton1;
  QWidget* cxGridTable;
  QWidget* FFilterRow;
  QWidget* FFilterCells;  // the filter boxes' part of the row, over the grid's cells
  QTableView* cxGridTableDBTableView2;
  QWidget* FNavigator;
  QLabel* FNavigatorInfo;
  QToolButton* FNavigatorInsert;
  QToolButton* FNavigatorDelete;
  QToolButton* FNavigatorEdit;
  QToolButton* FNavigatorPost;
  QToolButton* FNavigatorCancel;
  QTimer* FNavigatorTimer;
  QAction* ActionTableClear;
  TKxFormStorage* KxFormStorage1;
  TKxGridColumns* FColumns;
  TKdDataSetModel* DataSourceTable = nullptr;
  QPointer<TKdDataSet> FDataSet;
  bool FEditWritten = false;               // the user's values went into the pending edit
  int FRowsChanging = 0;                   // the grid's rows are being inserted, removed or reset
  bool FFocusMoving = false;               // the grid scrolls to the filter box the focus goes to
  QMap<QString, QLineEdit*> FFilterEdits;  // by field name
  QMap<QString, QString> FFilterApplied;   // conditions in force, by field name
  QTimer* FFilterTimer;
};

// The docked instance (the main window's "Data table" tab).
extern QPointer<TFrmDxTable> FrmDxTable;
