// Chart speed on long recordings: a full redraw after a range change at 10,000 and 1,000,000
// rows, and one appended row at 1,000,000 rows (the display timer's work: append, rescale, hand
// the series their points, paint). Each figure is the median of several runs. Prints
// "redraw_ms_10k <x>", "redraw_ms_1m <y>", "append_ms_1m <z>".
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSpinBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "KdCompClient.h"
#include "UDxChart.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void AddRow(TKdDataSet& t, int i) {
  t.Append();
  t.FieldByName("DT")->SetAsDateTime(46000.5 + i / 86400.0);
  t.FieldByName("Y")->SetAsFloat(5 + (i % 113) * 0.05 + (i % 7919) * 0.001);
  t.FieldByName("Tamb")->SetAsFloat(20 + (i % 601) * 0.01);
  t.FieldByName("RH")->SetAsFloat(40 + (i % 997) * 0.01);
  t.Post();
}

void Paint(TFrmDxChart& w, QImage& img) {
  img.fill(Qt::white);
  QPainter p(&img);
  w.DBChart()->render(&p);
}

struct Figures {
  double redraw = 0, append = 0;
};

Figures Run(int rows) {
  TKdMemTable table;
  table.AddField("RecId", ftAutoInc);
  table.AddField("DT", ftDateTime);
  table.AddField("Y", ftFloat);
  table.AddField("Tamb", ftFloat);
  table.AddField("RH", ftFloat);
  table.SetCheckRequired(false);
  table.Open();
  for (int i = 0; i < rows; ++i) AddRow(table, i);
  table.MergeChangeLog();

  TFrmDxChart w;
  w.resize(1200, 700);
  w.show();
  QApplication::processEvents();
  w.SetDataSet(&table);
  w.findChild<QSpinBox*>(QStringLiteral("cxSpinEditAverage"))->setValue(10);
  w.cxButtonShowAxisFullClick(&w);
  QImage img(w.DBChart()->size(), QImage::Format_ARGB32_Premultiplied);
  w.DBChart()->UpdateSeriesNow();
  Paint(w, img);

  Figures f;
  std::vector<double> redraw, append;
  const double first = 46000.5, last = 46000.5 + (rows - 1) / 86400.0;
  for (int k = 0; k < 9; ++k) {
    // A new visible range each time: the whole recording, or a part of it.
    const double lo = first + (last - first) * (k % 3) * 0.1,
                 hi = last - (last - first) * (k % 2) * 0.05;
    const auto t0 = Clock::now();
    w.DBChart()->SetAxisRange(TKxDBChart::axBottom, lo, hi);
    w.DBChart()->UpdateSeriesNow();
    const auto t1 = Clock::now();
    Paint(w, img);
    redraw.push_back(Ms(t0, Clock::now()));
    if (qEnvironmentVariableIsSet("KX_BENCH_DETAIL"))
      std::printf("  update %.2f paint %.2f\n", Ms(t0, t1), Ms(t1, Clock::now()));
  }
  for (int k = 0; k < 9; ++k) {
    const auto t0 = Clock::now();
    AddRow(table, rows + k);
    table.MergeChangeLog();
    w.cxButtonShowAxisFullClick(&w);
    w.DBChart()->UpdateSeriesNow();
    Paint(w, img);
    append.push_back(Ms(t0, Clock::now()));
  }
  f.redraw = Median(redraw);
  f.append = Median(append);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const Figures small = Run(10000);
  const Figures large = Run(1000000);
  std::printf("redraw_ms_10k %.2f\n", small.redraw);
  std::printf("redraw_ms_1m %.2f\n", large.redraw);
  std::printf("append_ms_10k %.2f\n", small.append);
  std::printf("append_ms_1m %.2f\n", large.append);
  return 0;
}
