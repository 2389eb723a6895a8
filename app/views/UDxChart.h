#pragma once
// The line chart view: the recorded-data table over time (air value on the left axis, humidity
// and ambient temperature on the right one, optionally a moving average of the air value), its
// autoscale to the full range or to the last interval, and the window through which the basic
// module's print actions reach the printing module.
#include <QWidget>
#include <array>

#include "KdCompDataSet.h"
#include "KxDBChart.h"
#include "KxDateTime.h"
#include "KxEvent.h"

class QCheckBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class TKxFormStorage;

class TFrmDxChart : public QWidget {
  Q_OBJECT
 public:
  explicit TFrmDxChart(QObject* AOwner = nullptr);
  ~TFrmDxChart() override;

  TKxDBChart* DBChart() const { return FDBChart; }
  TKxFormStorage* KxFormStorage1() const { return FKxFormStorage1; }
  // Binds the chart to a data set (the link's recorded-data table at creation).
  void SetDataSet(TKdDataSet* ADataSet);

  // The autoscale; ASender may be empty (see the window's description).
  void cxButtonShowAxisFullClick(QObject* ASender);

  // Handlers assigned to the link's and the basic module's events.
  void EvUpdateDataSet(QObject* ASender);
  void EvPrintSetup(QObject* ASender);
  void EvPrintPreview(QObject* ASender);
  void EvPrintPrint(QObject* ASender);

  // The shortest interval the interval scaling uses, as TDateTime.
  static constexpr double MinInterval = 5.0 / 86400.0;

 private:
  void FormCreate();
  void FormDestroy();
  void cxSpinEditAveragePropertiesChange();
  void cxTimeEditIntervalPropertiesChange();
  void cxCheckBoxSeries1PropertiesChange(QCheckBox* ASender);
  void KxFormStorage1RestorePlacement(QObject* ASender);
  void KxFormStorage1SavePlacement(QObject* ASender);
  void PrintEvent(QObject* ASender, int AAction);
  // The interval edit's value as TDateTime.
  TDateTime IntervalTime() const;
  void SetIntervalTime(TDateTime AValue);

  QSpinBox* FcxSpinEditAverage;
  QPushButton* FcxButtonShowAxisFull;
  QRadioButton* FcxRadioButtonRange;
  QRadioButton* FcxRadioButtonInterval;
  QTimeEdit* FcxTimeEditInterval;
  std::array<QCheckBox*, 3> FcxCheckBoxSeries{};
  TKxDBChart* FDBChart;
  TKxDataSource* FDataSourceTable;
  TKxFormStorage* FKxFormStorage1;
};

// The chart window the program works with (the docked one after start-up).
extern TFrmDxChart* FrmDxChart;
