/*
 * Turns report figures into four charts and draws a chart as one SVG text. ReportCharts() fills
 * labels, bars and an optional line in parallel, and ChartSvg() asks ChartLayout where each goes.
 * Bars are measured against BarScale() and the line against a fixed 0 to 100, so they share a plot
 * but not a scale. SVG paints later elements over earlier ones, so the order in which ChartSvg()
 * appends them matters.
 */
#include "report/Chart.h"

#include <algorithm>
#include <cmath>

namespace vestra {

namespace {

// QString::number() writes a decimal point whatever the locale, as SVG needs; ChartSvg() also
// relies on it when it splits points at their comma.
QString Number(double value) { return QString::number(value, 'f', 1); }

// Text for an SVG element: the five characters XML reserves, escaped.
QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

// 20 gives "20" and 12.5 gives "12.5".
QString ScaleLabel(double value) {
  return value == std::floor(value) ? QString::number(static_cast<qint64>(value))
                                    : QString::number(value, 'f', 1);
}

double Chart::BarScale() const {
  const double highest = Bars.empty() ? 0 : *std::max_element(Bars.begin(), Bars.end());
  // Keeps log10() away from zero and gives BarY() a divisor that is not zero.
  if (highest <= 0) return 1;
  // 1, 2 or 5 times a power of ten.
  const double power = std::pow(10, std::floor(std::log10(highest)));
  // For a highest bar of 37, power is 10 and the candidates are 10, 20 and 50: 50 is the first to
  // reach it. A highest bar of 100 gives 100, and fills the plot.
  for (double step : {1.0, 2.0, 5.0, 10.0})
    if (step * power >= highest) return step * power;
  return 10 * power;
}

double ChartLayout::BarWidth(const Chart& chart) const {
  // The width of a bar's slot; ChartSvg() draws the bar narrower than this.
  return chart.Bars.empty() ? 0 : PlotWidth() / static_cast<double>(chart.Bars.size());
}

double ChartLayout::BarX(const Chart& chart, std::size_t i) const {
  return Left + BarWidth(chart) * static_cast<double>(i);
}

double ChartLayout::BarY(const Chart& chart, double value) const {
  // SVG's y grows downwards, hence the 1 minus the ratio: a value of 0 lies at the bottom of the
  // plot, one equal to BarScale() at Top.
  return Top + PlotHeight() * (1 - value / chart.BarScale());
}

double ChartLayout::PercentY(double percent) const {
  return Top + PlotHeight() * (1 - percent / 100);
}

QString ChartLayout::BarLabel(const Chart& chart, std::size_t i) const {
  // With slots 20 wide, 70 / 20 rounds up to 4, so bars 0, 4, 8 and so on are labelled. Each label
  // has 80 units, room for 12 characters: one of 15 is cut to 11 and an ellipsis.
  const double width = BarWidth(chart);
  // Labels get fewer when the bars are many, so they stay legible.
  const std::size_t every =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(70 / std::max(width, 1.0))));
  if (i % every != 0) return {};
  // Cut to the room it has (about 6.5 units a character).
  const auto room = static_cast<qsizetype>(width * static_cast<double>(every) / 6.5);
  QString label = chart.Labels.value(static_cast<qsizetype>(i));
  // With very narrow slots room can fall to 0; the inner max still leaves one character before the
  // ellipsis.
  if (label.size() > room) label = label.left(std::max<qsizetype>(room - 1, 1)) + QChar(0x2026);
  return label;
}

std::vector<Chart> ReportCharts(const ReportFigures& figures) {
  // Sized at once, because the references below would dangle if the vector grew. The charts come
  // out in this order.
  std::vector<Chart> charts(4);
  Chart& pareto = charts[0];
  pareto.Title = QStringLiteral("Failures by step and group (Pareto)");
  pareto.BarsName = QStringLiteral("failures");
  pareto.LineName = QStringLiteral("cumulative share");
  pareto.BarColour = QStringLiteral("#cc0000");
  pareto.LineColour = QStringLiteral("#204a87");
  for (const FailureFigures& failure : figures.Failures) {
    pareto.Labels << failure.Step + QStringLiteral(": ") + failure.Group;
    pareto.Bars.push_back(failure.Count);
    // ChartSvg() places Line with PercentY(), so its values have to be percentages, not fractions.
    pareto.Line.push_back(failure.Cumulative);
  }
  Chart& hours = charts[1];
  hours.Title = QStringLiteral("Units and first-pass yield per hour");
  hours.BarsName = QStringLiteral("units");
  hours.LineName = QStringLiteral("first-pass yield");
  hours.BarColour = QStringLiteral("#3465a4");
  hours.LineColour = QStringLiteral("#f57900");
  for (const HourFigures& hour : figures.Hours) {
    // From text shaped YYYY-MM-DDTHH this takes the hour, then month and day: "HHh MM-DD".
    hours.Labels << hour.Hour.mid(11, 2) + QStringLiteral("h ") + hour.Hour.mid(5, 5);
    hours.Bars.push_back(hour.Units);
    hours.Line.push_back(hour.FirstPassYield());
  }
  // Has no Line, so ChartSvg() leaves out the percentage scale, the curve and its legend entry.
  Chart& times = charts[2];
  times.Title = QStringLiteral("Distribution of run times");
  times.BarsName = QStringLiteral("runs");
  times.BarColour = QStringLiteral("#4e9a06");
  for (const TimeBucket& bucket : figures.UnitTimes) {
    times.Labels << Number(bucket.From) + QStringLiteral(" s");
    times.Bars.push_back(bucket.Count);
  }
  Chart& stations = charts[3];
  stations.Title = QStringLiteral("Stations: runs and first-pass yield");
  stations.BarsName = QStringLiteral("runs");
  stations.LineName = QStringLiteral("first-pass yield");
  stations.BarColour = QStringLiteral("#75507b");
  stations.LineColour = QStringLiteral("#c4a000");
  for (const StationFigures& station : figures.Stations) {
    stations.Labels << station.Station;
    stations.Bars.push_back(station.Units);
    stations.Line.push_back(station.FirstPassYield());
  }
  return charts;
}

QString ChartSvg(const Chart& chart, const ChartLayout& layout) {
  // The arg() that takes several strings fills the places in one pass, so a "%4" inside a title is
  // not taken for a place of its own.
  QString svg =
      QStringLiteral(
          "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 %1 %2\""
          " role=\"img\" aria-label=\"%3\">\n"
          "<text x=\"%4\" y=\"20\" class=\"title\">%3</text>\n")
          .arg(Number(layout.Width), Number(layout.Height), Escaped(chart.Title),
               Number(layout.Left));
  const double bottom = layout.Top + layout.PlotHeight();
  const double right = layout.Left + layout.PlotWidth();
  // The scales: the bars' on the left, percentages on the right.
  for (int tick = 0; tick <= 4; ++tick) {
    const double y = layout.Top + layout.PlotHeight() * tick / 4;
    svg += QStringLiteral(
               "<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" class=\"grid\"/>"
               "<text x=\"%4\" y=\"%5\" class=\"scale\" text-anchor=\"end\">%6</text>\n")
               .arg(Number(layout.Left), Number(y), Number(right), Number(layout.Left - 6),
                    Number(y + 4), ScaleLabel(chart.BarScale() * (4 - tick) / 4));
    if (!chart.Line.empty())
      svg += QStringLiteral("<text x=\"%1\" y=\"%2\" class=\"scale\">%3%</text>\n")
                 .arg(Number(right + 6), Number(y + 4), ScaleLabel(25.0 * (4 - tick)));
  }
  if (chart.Bars.empty())
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" class=\"none\">none</text>\n")
               .arg(Number(layout.Left + 12), Number(layout.Top + layout.PlotHeight() / 2));
  const double width = layout.BarWidth(chart);
  for (std::size_t i = 0; i < chart.Bars.size(); ++i) {
    // The bar takes the middle 70% of its slot: in a slot 40 wide it starts 6 in and is 28 wide.
    const double x = layout.BarX(chart, i) + width * 0.15;
    const double y = layout.BarY(chart, chart.Bars[i]);
    // The inner title element holds the full label and value, which browsers show as a tooltip,
    // also for bars whose label below is cut or left out.
    svg += QStringLiteral(
               "<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\">"
               "<title>%6: %7 %8</title></rect>\n")
               .arg(Number(x), Number(y), Number(width * 0.7), Number(bottom - y), chart.BarColour,
                    Escaped(chart.Labels.value(static_cast<qsizetype>(i))),
                    ScaleLabel(chart.Bars[i]), Escaped(chart.BarsName));
    const QString label = layout.BarLabel(chart, i);
    if (!label.isEmpty()) {
      svg +=
          QStringLiteral(
              "<text x=\"%1\" y=\"%2\" class=\"label\" text-anchor=\"middle\">%3</text>\n")
              .arg(Number(layout.BarX(chart, i) + width / 2), Number(bottom + 16), Escaped(label));
    }
  }
  // Points sit at the middle of the bars' slots, so Line must run parallel to Bars for each to
  // stand over its own bar.
  if (!chart.Line.empty()) {
    QStringList points;
    for (std::size_t i = 0; i < chart.Line.size(); ++i)
      points << Number(layout.BarX(chart, i) + width / 2) + u',' +
                    Number(layout.PercentY(chart.Line[i]));
    svg +=
        QStringLiteral("<polyline points=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"3\"/>\n")
            .arg(points.join(u' '), chart.LineColour);
    // The circles reuse the text of the points, so they lie exactly on the curve; a line of a
    // single point shows as its circle alone.
    for (const QString& point : points)
      svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"4\" fill=\"%3\"/>\n")
                 .arg(point.section(u',', 0, 0), point.section(u',', 1), chart.LineColour);
  }
  // The legend, top right.
  svg +=
      QStringLiteral(
          "<rect x=\"%1\" y=\"10\" width=\"12\" height=\"12\" fill=\"%2\"/>"
          "<text x=\"%3\" y=\"20\" class=\"scale\">%4</text>\n")
          .arg(Number(right - 250), chart.BarColour, Number(right - 234), Escaped(chart.BarsName));
  // The stroke at y 16 runs through the middle of the bars' swatch, which spans 10 to 22.
  if (!chart.Line.empty())
    svg += QStringLiteral(
               "<line x1=\"%1\" y1=\"16\" x2=\"%2\" y2=\"16\" stroke=\"%3\" stroke-width=\"3\"/>"
               "<text x=\"%4\" y=\"20\" class=\"scale\">%5</text>\n")
               .arg(Number(right - 140), Number(right - 124), chart.LineColour, Number(right - 118),
                    Escaped(chart.LineName));
  // The axis comes last, so it is drawn over the feet of the bars.
  svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" class=\"axis\"/>\n</svg>\n")
             .arg(Number(layout.Left), Number(bottom), Number(right));
  return svg;
}

}  // namespace vestra
