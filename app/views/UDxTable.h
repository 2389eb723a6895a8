#pragma once
// The data table view: the recorded-data table in a grid with a navigator and a filter row whose
// conditions filter the table itself (and so the chart), the clear command, and the path by which
// a reading is recorded.
#include <QIdentityProxyModel>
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
class TKxFormStorage;

// The grid's columns over the data set's model: their own alignment of cells and headers.
class TKxGridColumns : public QIdentityProxyModel {
  Q_OBJECT
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QMap<int, Qt::Alignment> CellAlignment;    // by column
  QMap<int, Qt::Alignment> HeaderAlignment;  // by column
  QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation,
                      int ARole = Qt::DisplayRole) const override;
};

class TFrmDxTable : public QWidget {
  Q_OBJECT
 public:
  explicit TFrmDxTable(QObject* AOwner = nullptr);
  ~TFrmDxTable() override;

  // Records a reading through the link (which keeps only connected, valid ones), with the grid's
  // painting held meanwhile.
  void AddData(const TKxUniqueData& dDataCpy);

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

 private:
  void FormCreate();
  void FormDestroy();
  void cxGridTableDBTableView2DataControllerFilterChanged();
  void cxGridTableDBTableView2DataControllerGroupingChanged() {}
  void KxFormStorage1RestorePlacement();
  void KxFormStorage1SavePlacement();

  void ApplyFilter();
  void LayoutFilterRow();
  // Wide enough for a date and time in the data set's locale.
  void FitDateColumn();
  void UpdateNavigator();
  void Navigate(int AStep);  // rows; INT_MIN/INT_MAX for first/last
  void FollowCursor();       // the grid's current row := the data set's record

  QWidget* FLayoutGroupHidden;
  QPushButton* cxButtonClear;
  QPushButton* cxButton1;
  QWidget* cxGridTable;
  QWidget* FFilterRow;
  QTableView* cxGridTableDBTableView2;
  QWidget* FNavigator;
  QLabel* FNavigatorInfo;
  QAction* ActionTableClear;
  TKxFormStorage* KxFormStorage1;
  TKxGridColumns* FColumns;
  TKdDataSetModel* DataSourceTable = nullptr;
  QPointer<TKdDataSet> FDataSet;
  QMap<QString, QLineEdit*> FFilterEdits;  // by field name
  QMap<QString, QString> FFilterApplied;   // conditions in force, by field name
  QTimer* FFilterTimer;
};

// The docked instance (the main window's "Data table" tab).
extern QPointer<TFrmDxTable> FrmDxTable;
