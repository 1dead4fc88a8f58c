// The report's charts as one small model: bars over labels, with an optional
// line of percentages on a second scale (the Pareto's cumulative share, a
// yield). The HTML file draws it as SVG text, the window with QPainter.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "report/Report.h"

namespace vestra {

struct Chart {
  QString Title;
  QStringList Labels;  // one a bar, under it
  std::vector<double> Bars;
  QString BarsName;  // "units", "failures"
  // Empty, or one percentage a bar.
  std::vector<double> Line;
  QString LineName;   // "cumulative share", "first-pass yield"
  QString BarColour;  // "#rrggbb"
  QString LineColour;

  // The top of the bars' scale: a round number at least the highest bar.
  double BarScale() const;
};

// Where a chart's parts go in a box of the given size: the same for SVG and
// the window, so that both show one picture.
struct ChartLayout {
  double Width = 720, Height = 260;
  double Left = 56, Right = 56, Top = 36, Bottom = 32;
  double PlotWidth() const { return Width - Left - Right; }
  double PlotHeight() const { return Height - Top - Bottom; }
  // The x of bar i's left edge, and every bar's width.
  double BarX(const Chart& chart, std::size_t i) const;
  double BarWidth(const Chart& chart) const;
  // The y of a bar's value on the bars' scale, and of a percentage.
  double BarY(const Chart& chart, double value) const;
  double PercentY(double percent) const;
  // Bar i's label as it is written under it, cut to the room it has; empty
  // for the bars between labels when they are too many to label each.
  QString BarLabel(const Chart& chart, std::size_t i) const;
};

// A value on a scale or a bar's tip: whole numbers without decimals.
QString ScaleLabel(double value);

// The report's four charts: the failures' Pareto, units and first-pass
// yield per hour, the distribution of run times, the stations side by side.
std::vector<Chart> ReportCharts(const ReportFigures& figures);

// One chart as an <svg> element.
QString ChartSvg(const Chart& chart, const ChartLayout& layout = {});

}  // namespace vestra
