/*
 * Builds the chart window. One row holds the moving-average span, the autoscale button, its range
 * or interval choice and the interval edit; a second row holds three series check boxes; below
 * them is a data-bound chart fed through a data source. Every widget signal reaches its handler
 * through a guarded wrapper, and most of them end in the autoscale. The autoscale sets the bottom
 * axis either to the data's full time span or to the last interval, then fits the left and right
 * value axes. The form storage is registered after its handlers are set and before FormCreate
 * binds the link's table and hands the chart to the printing module.
 */
#include "UDxChart.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "KdCompDataSet.h"
#include "KxComponent.h"
#include "KxFormStorage.h"
#include "KxGuard.h"
#include "KxLib.h"
#include "KxSys_Helper.h"
#include "KxViewsModules.h"
#include "UDmDxPrinting.h"

// Cleared by the destructor of the window it points to; while it is set, the autoscale works on
// that window's chart.
TFrmDxChart* FrmDxChart = nullptr;

namespace {
// A zero span would hide the axis: widen it by pad at each end.
void WidenFlat(double& lo, double& hi, double pad) {
  // Callers pad the value axis by 1 unit and the time axis by 1/86400 of a day, one second at each
  // end, because X values are TDateTime.
  if (hi - lo <= 0) {
    lo -= pad;
    hi += pad;
  }
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// TFrmDxChart

TFrmDxChart::TFrmDxChart(QObject* AOwner) : QWidget(nullptr) {
  setObjectName(KxViews_UniqueComponentName(AOwner, QStringLiteral("FrmDxChart")));
  if (AOwner) KxComponent_SetOwner(this, AOwner);
  if (KxSys_GlobalHelper)
    KxSys_GlobalHelper->SysLog_Add(this, QString(), QStringLiteral("In Create"));
  setWindowFlags(Qt::FramelessWindowHint);
  setFont(QFont(QStringLiteral("Tahoma")));
  resize(KxViews_Scaled(this, 875), KxViews_Scaled(this, 625));

  // ---- widgets ----
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(4, 4, 4, 4);
  auto* row1 = new QHBoxLayout;
  auto* labelAverage = new QLabel(QStringLiteral("Moving average"), this);
  FcxSpinEditAverage = new QSpinBox(this);
  FcxSpinEditAverage->setObjectName(QStringLiteral("cxSpinEditAverage"));
  FcxSpinEditAverage->setRange(1, 100);
  FcxSpinEditAverage->setValue(1);
  FcxSpinEditAverage->setToolTip(QStringLiteral("Span for the moving average calculation"));
  labelAverage->setBuddy(FcxSpinEditAverage);
  FcxButtonShowAxisFull = new QPushButton(QStringLiteral("Autoscale"), this);
  FcxButtonShowAxisFull->setObjectName(QStringLiteral("cxButtonShowAxisFull"));
  FcxButtonShowAxisFull->setToolTip(QStringLiteral("Trigger the auto scaling event"));
  FcxRadioButtonRange = new QRadioButton(QStringLiteral("Range"), this);
  FcxRadioButtonRange->setObjectName(QStringLiteral("cxRadioButtonRange"));
  FcxRadioButtonRange->setToolTip(QStringLiteral("Auto scale to full range"));
  FcxRadioButtonRange->setChecked(true);
  FcxRadioButtonInterval = new QRadioButton(QStringLiteral("Interval"), this);
  FcxRadioButtonInterval->setObjectName(QStringLiteral("cxRadioButtonInterval"));
  FcxRadioButtonInterval->setToolTip(QStringLiteral("Auto scale to user interval"));
  FcxTimeEditInterval = new QTimeEdit(this);
  FcxTimeEditInterval->setObjectName(QStringLiteral("cxTimeEditInterval"));
  FcxTimeEditInterval->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  FcxTimeEditInterval->setTime(QTime(0, 0, 30));
  FcxTimeEditInterval->setToolTip(QStringLiteral("Interval time for user auto scaling"));
  row1->addWidget(labelAverage);
  row1->addWidget(FcxSpinEditAverage);
  row1->addWidget(FcxButtonShowAxisFull);
  row1->addWidget(FcxRadioButtonRange);
  row1->addWidget(FcxRadioButtonInterval);
  row1->addWidget(FcxTimeEditInterval);
  row1->addStretch(1);
  top->addLayout(row1);

  auto* row2 = new QHBoxLayout;
  auto* labelSeries = new QLabel(QStringLiteral("Choose series:"), this);
  row2->addWidget(labelSeries);
  const char* const captions[3] = {"Air", "Humidity", "Temp."};
  for (int i = 0; i < 3; ++i) {
    auto* cb = new QCheckBox(QString::fromLatin1(captions[i]), this);
    cb->setObjectName(QStringLiteral("cxCheckBoxSeries%1").arg(i + 1));
    cb->setChecked(true);
    // Tag carries the series index that cxCheckBoxSeries1PropertiesChange reads back. The three
    // boxes map to series 0, 1 and 2; series 3 is the moving average.
    cb->setProperty("Tag", i);  // the index of the series it switches
    row2->addWidget(cb);
    FcxCheckBoxSeries[size_t(i)] = cb;
  }
  labelSeries->setBuddy(FcxCheckBoxSeries[0]);
  row2->addStretch(1);
  top->addLayout(row2);

  FDBChart = new TKxDBChart(this);
  top->addWidget(FDBChart, 1);

  FDataSourceTable = new TKxDataSource(this);
  FDataSourceTable->setObjectName(QStringLiteral("DataSourceTable"));
  FKxFormStorage1 = new TKxFormStorage(this);
  FKxFormStorage1->setObjectName(QStringLiteral("KxFormStorage1"));
  FKxFormStorage1->SetAppStoragePath(QStringLiteral("%FORM_NAME%\\"));
  // These property paths name widgets by object name, so the object names set above must stay in
  // step with this list.
  FKxFormStorage1->StoredProps = {
      QStringLiteral("cxSpinEditAverage.Value"), QStringLiteral("cxCheckBoxSeries1.Checked"),
      QStringLiteral("cxCheckBoxSeries2.Checked"), QStringLiteral("cxCheckBoxSeries3.Checked")};

  // ---- connections ----
  connect(FcxButtonShowAxisFull, &QPushButton::clicked, this,
          KxGuarded(QStringLiteral("cxButtonShowAxisFullClick"),
                    [this](auto&&...) { cxButtonShowAxisFullClick(FcxButtonShowAxisFull); }));
  // Each radio button passes itself as sender, so a click rescales at once in the chosen mode.
  for (QRadioButton* rb : {FcxRadioButtonRange, FcxRadioButtonInterval})
    connect(rb, &QRadioButton::clicked, this,
            KxGuarded(QStringLiteral("cxButtonShowAxisFullClick"),
                      [this, rb](auto&&...) { cxButtonShowAxisFullClick(rb); }));
  connect(FcxSpinEditAverage, &QSpinBox::valueChanged, this,
          KxGuarded(QStringLiteral("cxSpinEditAveragePropertiesChange"),
                    [this](auto&&...) { cxSpinEditAveragePropertiesChange(); }));
  connect(FcxTimeEditInterval, &QTimeEdit::timeChanged, this,
          KxGuarded(QStringLiteral("cxTimeEditIntervalPropertiesChange"),
                    [this](auto&&...) { cxTimeEditIntervalPropertiesChange(); }));
  // All three boxes share one handler, which tells them apart by their Tag.
  for (QCheckBox* cb : FcxCheckBoxSeries)
    connect(cb, &QCheckBox::toggled, this,
            KxGuarded(QStringLiteral("cxCheckBoxSeries1PropertiesChange"),
                      [this, cb](auto&&...) { cxCheckBoxSeries1PropertiesChange(cb); }));
  // Both placement handlers are assigned before the storage is registered below, so the restore
  // done there already reaches them.
  FKxFormStorage1->OnRestorePlacement = [this](QObject* s) {
    KxGuard(QStringLiteral("KxFormStorage1RestorePlacement"),
            [&] { KxFormStorage1RestorePlacement(s); });
  };
  FKxFormStorage1->OnSavePlacement = [this](QObject* s) {
    KxGuard(QStringLiteral("KxFormStorage1SavePlacement"), [&] { KxFormStorage1SavePlacement(s); });
  };

  // ---- creation handler; settings are restored before the window is first shown ----
  // The settings go to the basic data module's INI storage, also for the window that start-up
  // creates without an owner.
  KxLib_FormStorage_FormCreate(AOwner ? AOwner : KxLib_AppOwner(), FKxFormStorage1);
  KxGuard(QStringLiteral("FormCreate"), [this] { FormCreate(); });
}

TFrmDxChart::~TFrmDxChart() {
  // FormDestroy unhooks the chart and releases the storage while the widgets still exist, before
  // the global pointer is cleared.
  KxGuard(QStringLiteral("FormDestroy"), [this] { FormDestroy(); });
  if (FrmDxChart == this) FrmDxChart = nullptr;
}

void TFrmDxChart::FormCreate() {
  FDataSourceTable->SetDataSet(KxViews_LinkTable());
  FDBChart->SetDataSource(FDataSourceTable);
  KxViews_HookChart(this);
  if (DmDxPrinting) DmDxPrinting->SetTeeDBChart(FDBChart);
}

void TFrmDxChart::FormDestroy() {
  if (KxSys_GlobalHelper)
    KxSys_GlobalHelper->SysLog_Add(this, QString(), QStringLiteral("in FormDestroy"));
  KxViews_UnhookChart(this);
  // The printing module's chart is dropped only when it is this window's, so destroying another
  // chart window leaves that link in place.
  if (DmDxPrinting && DmDxPrinting->TeeDBChart() == FDBChart) DmDxPrinting->SetTeeDBChart(nullptr);
  FDataSourceTable->SetDataSet(nullptr);
  FDBChart->SetDataSource(nullptr);
  KxLib_FormStorage_FormDestroy(FKxFormStorage1);
}

void TFrmDxChart::SetDataSet(TKdDataSet* ADataSet) {
  FDataSourceTable->SetDataSet(ADataSet);
  FDBChart->SetDataSource(FDataSourceTable);
}

TDateTime TFrmDxChart::IntervalTime() const {
  // The edit's time as a fraction of a day: 00:00:30 gives 30000 / 86400000, about 0.000347.
  return FcxTimeEditInterval->time().msecsSinceStartOfDay() / 86400000.0;
}

void TFrmDxChart::SetIntervalTime(TDateTime AValue) {
  // Clamping keeps the millisecond count within one day so fromMSecsSinceStartOfDay yields a valid
  // time: 86400000 or more becomes 23:59:59.999, and a negative count becomes midnight.
  const double ms = std::clamp(std::round(KxTime_Of(AValue) * 86400000.0), 0.0, 86399999.0);
  FcxTimeEditInterval->setTime(QTime::fromMSecsSinceStartOfDay(int(ms)));
}

void TFrmDxChart::cxButtonShowAxisFullClick(QObject* ASender) {
  // The chart comes from the global window when one is set, while the check boxes and radio
  // buttons read below are this window's own.
  TFrmDxChart* target = FrmDxChart ? FrmDxChart : this;
  TKxDBChart* chart = target->FDBChart;
  // Only a real sender resets the zoom history and zoom. A null sender, which a series switch
  // passes, keeps the user's zoom.
  if (ASender) {
    chart->SetZoomHistory(false);
    chart->SetZoomHistory(true);
    chart->ZoomPercent100();
  }
  const TKxChartSeriesData& s0 = chart->SeriesData(0);
  const TKxChartSeriesData* s1 = &chart->SeriesData(1);
  const TKxChartSeriesData* s2 = &chart->SeriesData(2);
  const bool humidity = FcxCheckBoxSeries[1]->isChecked(), temp = FcxCheckBoxSeries[2]->isChecked();
  // With only one of humidity and temperature checked, both pointers name that series, so the
  // right axis fits it alone. With both or neither checked, both series count.
  if (humidity && !temp) s2 = s1;
  if (temp && !humidity) s1 = s2;
  // An empty series keeps the ranges it would set.
  std::optional<TKxDBChart::Range> right;
  // Example: humidity 30..60 and temperature 15..25 merge to 15..60, and the axis below is set to
  // 14..61.
  for (const TKxChartSeriesData* s : {s1, s2}) {
    if (s->Empty()) continue;
    if (!right)
      right = TKxDBChart::Range{s->MinY(), s->MaxY()};
    else
      right = TKxDBChart::Range{std::min(right->Min, s->MinY()), std::max(right->Max, s->MaxY())};
  }
  auto setValueAxes = [&] {
    if (!s0.Empty()) {
      double lo = s0.MinY(), hi = s0.MaxY();
      WidenFlat(lo, hi, 1);
      chart->SetAxisRange(TKxDBChart::axLeft, lo, hi);
    }
    if (right) chart->SetAxisRange(TKxDBChart::axRight, right->Min - 1, right->Max + 1);
  };
  // With a sender and Range checked, the full span is set and the next test returns, since
  // Interval is then unchecked. A sender with Interval checked, or a null sender, goes on to the
  // interval scaling.
  if (ASender && FcxRadioButtonRange->isChecked()) {
    if (!s0.Empty()) {
      double lo = s0.MinX(), hi = s0.MaxX();
      WidenFlat(lo, hi, 1.0 / 86400);
      chart->SetAxisRange(TKxDBChart::axBottom, lo, hi);
    }
    setValueAxes();
  }
  if (ASender && !FcxRadioButtonInterval->isChecked()) return;
  // Whole seconds of the edit: 00:00:30 gives 30, that is 30/86400 of a day. The result is raised
  // to at least MinInterval, so 00:00:03 still shows five seconds, and the bottom axis ends at the
  // newest X value.
  const double seconds = std::floor(std::round(IntervalTime() * 86400000.0) / 1000.0);
  const double interval = std::max(seconds / 86400.0, MinInterval);
  if (!s0.Empty()) chart->SetAxisRange(TKxDBChart::axBottom, s0.MaxX() - interval, s0.MaxX());
  setValueAxes();
}

void TFrmDxChart::cxCheckBoxSeries1PropertiesChange(QCheckBox* ASender) {
  const int tag = ASender->property("Tag").toInt();
  FDBChart->SetSeriesActive(tag, ASender->isChecked());
  // A null sender rescales to the interval and value axes without resetting the zoom.
  cxButtonShowAxisFullClick(nullptr);
}

void TFrmDxChart::cxSpinEditAveragePropertiesChange() {
  const int value = FcxSpinEditAverage->value();
  // A span of 1 is no average, so series 3 is hidden; a span of 10 sets the period and titles the
  // series "Average 10".
  if (value > 1) {
    FDBChart->SetAveragePeriod(value);
    FDBChart->SetSeriesTitle(3, QStringLiteral("Average %1").arg(value));
    FDBChart->SetSeriesActive(3, true);
  } else {
    FDBChart->SetSeriesActive(3, false);
  }
}

void TFrmDxChart::cxTimeEditIntervalPropertiesChange() {
  // The button as sender lets the current mode decide: Range refits the full span, and Interval
  // applies the new length.
  cxButtonShowAxisFullClick(FcxButtonShowAxisFull);
}

void TFrmDxChart::EvUpdateDataSet(QObject*) {
  // A mouse action in progress is cancelled before the data underneath changes.
  FDBChart->CancelMouse();
  TKdDataSet* ds = FDataSourceTable->DataSet();
  // Refresh and autoscale run only when updates are allowed and the bound data set is open;
  // otherwise only the mouse cancel happens.
  if (KxViews_AllowUpdateDS() && ds && ds->Active()) {
    FDBChart->RefreshData();
    cxButtonShowAxisFullClick(FcxButtonShowAxisFull);
    KxViews_UpdateMainFormCaption();
  }
}

void TFrmDxChart::EvPrintSetup(QObject* ASender) { PrintEvent(ASender, 0); }
void TFrmDxChart::EvPrintPreview(QObject* ASender) { PrintEvent(ASender, 1); }
void TFrmDxChart::EvPrintPrint(QObject* ASender) { PrintEvent(ASender, 2); }

// AAction 0 opens printer setup and returns. 1 previews and 2 prints, after the current report
// link's PDF name is set and, for link indexes 1 and 2, the print title is set from the data
// file's name.
void TFrmDxChart::PrintEvent(QObject*, int AAction) {
  TDmDxPrinting* printing = DmDxPrinting;
  if (!printing) return;
  if (AAction == 0) {
    printing->PrinterSetup(0);
    return;
  }
  TKxComponentPrinter* printer = printing->dxComponentPrinter1();
  const QString file = KxViews_FileActName();
  if (TKxReportLink* link = printer->CurrentLink()) {
    // Without a data file the PDF is called NewFile.pdf.
    link->PDFDefaultFileName = file.isEmpty() ? QStringLiteral("NewFile.pdf")
                                              : KxViews_ChangeFileExt(file, QStringLiteral(".pdf"));
    const int index = printer->CurrentLinkIndex();
    if (index == 1 || index == 2) printer->PrintTitle = QFileInfo(file).fileName();
  }
  if (AAction == 1)
    printing->PrintPreview(0);
  else
    printing->PrintPrint(0);
  // Repaints the chart after the print dialogs have closed.
  FDBChart->viewport()->update();
}

void TFrmDxChart::KxFormStorage1RestorePlacement(QObject*) {
  if (KxSys_GlobalHelper)
    KxSys_GlobalHelper->SysLog_Add(this, QString(), QStringLiteral("In RestorePlacement"));
  // The edit's current value is passed as the default for the DtInt entry, and the result goes
  // back through the clamping setter.
  SetIntervalTime(FKxFormStorage1->ReadFloat(QStringLiteral("DtInt"), IntervalTime()));
  // Applies the restored averaging span to the chart's average series.
  cxSpinEditAveragePropertiesChange();
}

void TFrmDxChart::KxFormStorage1SavePlacement(QObject*) {
  if (KxSys_GlobalHelper)
    KxSys_GlobalHelper->SysLog_Add(this, QString(), QStringLiteral("In FormPlacement"));
  // The interval is stored as a fraction of a day, the same unit the restore reads back.
  FKxFormStorage1->WriteFloat(QStringLiteral("DtInt"), IntervalTime());
}
