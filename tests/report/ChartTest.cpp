// The chart model and its SVG: scales, where bars and lines go, and SVG that
// stays well-formed whatever the labels hold.
#include <gmock/gmock.h>

#include <QXmlStreamReader>

#include "report/Chart.h"

namespace vestra::test {
namespace {

// The expected scales step through 1, 2 and 5 times a power of ten: 11 goes up to 20, 180 to 200
// and 2001 to 5000, while 10 and 1 are already round and stay. With no bars, or only zeros, the
// scale is 1 rather than 0.
TEST(ChartTest, BarScaleIsTheNextRoundNumberAtLeastTheHighestBar) {
  struct Case {
    std::vector<double> Bars;
    double Scale;
  };
  const Case cases[] = {{{}, 1},    {{0, 0}, 1},  {{3}, 5},     {{1, 7}, 10},   {{10}, 10},
                        {{11}, 20}, {{180}, 200}, {{0.4}, 0.5}, {{2001}, 5000}, {{1}, 1}};
  for (const Case& c : cases) {
    Chart chart;
    chart.Bars = c.Bars;
    EXPECT_DOUBLE_EQ(chart.BarScale(), c.Scale) << ::testing::PrintToString(c.Bars);
  }
}

ReportFigures Figures() {
  ReportFigures figures;
  // The shares must agree with the counts: 3 of 4 failures is 75 %, and the last 25 % brings the
  // running total to 100.
  figures.Failures = {{"Test", "CD Test", 3, 75, 75},
                      {"Program", "Failed to write device", 1, 25, 100}};
  figures.Hours = {{"2026-03-04 10:00", 3, 2, 1}, {"2026-03-04 11:00", 1, 0, 0}};
  figures.UnitTimes = {{1.0, 1.6, 1}, {1.6, 2.2, 0}, {2.2, 2.8, 4}};
  StationFigures s1, s2;
  s1.Station = "S1 <left> & \"front\"";
  s1.Units = 2;
  s1.FirstRuns = 2;
  s1.FirstPassed = 1;
  // FirstPassed is left unset here; the test below expects this station's line at 0 %.
  s2.Station = "S2";
  s2.Units = 4;
  s2.FirstRuns = 2;
  figures.Stations = {s1, s2};
  return figures;
}

TEST(ChartTest, TheReportsFourChartsCarryItsFigures) {
  const std::vector<Chart> charts = ReportCharts(Figures());
  // An assertion that ends the test, because the indexing below would run past a shorter vector.
  ASSERT_EQ(charts.size(), 4u);
  EXPECT_EQ(charts[0].Labels, (QStringList{"Test: CD Test", "Program: Failed to write device"}));
  EXPECT_EQ(charts[0].Bars, (std::vector<double>{3, 1}));
  EXPECT_EQ(charts[0].Line, (std::vector<double>{75, 100}));
  EXPECT_EQ(charts[1].Labels, (QStringList{"10h 03-04", "11h 03-04"}));
  EXPECT_EQ(charts[1].Bars, (std::vector<double>{3, 1}));
  // The vectors compare doubles exactly, so 1.0 / 3 * 100 in place of 100.0 / 3 could fail on the
  // last bit.
  EXPECT_EQ(charts[1].Line, (std::vector<double>{100.0 / 3, 0}));
  EXPECT_EQ(charts[2].Labels, (QStringList{"1.0 s", "1.6 s", "2.2 s"}));
  EXPECT_EQ(charts[2].Bars, (std::vector<double>{1, 0, 4}));
  EXPECT_TRUE(charts[2].Line.empty());
  EXPECT_EQ(charts[3].Bars, (std::vector<double>{2, 4}));
  // One of S1's two first runs passed, which gives 50; the bars are the units.
  EXPECT_EQ(charts[3].Line, (std::vector<double>{50, 0}));
  // Each chart its own colours, so that a picture of the page shows which is drawn.
  QSet<QString> colours;
  for (const Chart& chart : charts) {
    colours.insert(chart.BarColour);
    if (!chart.Line.empty()) colours.insert(chart.LineColour);
  }
  // Four bar colours and three line colours, as the third chart has no line. A colour used twice
  // would collapse in the set and lower the count.
  EXPECT_EQ(colours.size(), 7);
}

struct Drawn {
  // Parallel vectors: one index is one bar, in the order of the SVG's elements.
  std::vector<double> BarTops, BarHeights;
  QString Points;
  int Texts = 0;
};

// The bars of the chart's colour and the line, read back from the SVG.
Drawn Read(const QString& svg, const Chart& chart) {
  Drawn drawn;
  QXmlStreamReader xml(svg);
  // A parse error also ends this loop, so the check after it is what tells broken XML from a
  // finished document.
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const auto attributes = xml.attributes();
    // A rect in the bar colour with a width of exactly 12 is not counted, so a real bar of that
    // width would be missed too.
    if (xml.name() == QLatin1String("rect") && attributes.value("fill") == chart.BarColour &&
        attributes.value("width") != QLatin1String("12")) {
      drawn.BarTops.push_back(attributes.value("y").toDouble());
      drawn.BarHeights.push_back(attributes.value("height").toDouble());
    } else if (xml.name() == QLatin1String("polyline")) {
      drawn.Points = attributes.value("points").toString();
    } else if (xml.name() == QLatin1String("text")) {
      ++drawn.Texts;
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line "
                               << xml.lineNumber();
  return drawn;
}

TEST(ChartTest, SvgBarsStandOnTheAxisInProportionAndTheLineFollowsThePercentages) {
  const std::vector<Chart> charts = ReportCharts(Figures());
  const ChartLayout layout;
  // SVG's y grows downwards, so the axis has the largest y and a bar's top plus its height must
  // reach it.
  const double bottom = layout.Top + layout.PlotHeight();
  {
    // Pareto: 3 and 1 failures on a scale of 5; 75 % and 100 % cumulative.
    const Drawn drawn = Read(ChartSvg(charts[0], layout), charts[0]);
    ASSERT_EQ(drawn.BarHeights.size(), 2u);
    EXPECT_NEAR(drawn.BarHeights[0], layout.PlotHeight() * 3 / 5, 0.1);
    EXPECT_NEAR(drawn.BarHeights[1], layout.PlotHeight() * 1 / 5, 0.1);
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_NEAR(drawn.BarTops[i] + drawn.BarHeights[i], bottom, 0.1);
    const QStringList points = drawn.Points.split(u' ');
    ASSERT_EQ(points.size(), 2);
    // The line has its own scale of 0 to 100, not the bars' 5: 75 % lies a quarter of the plot
    // height below the top.
    EXPECT_NEAR(points[0].section(u',', 1).toDouble(), layout.Top + layout.PlotHeight() / 4, 0.1);
    EXPECT_NEAR(points[1].section(u',', 1).toDouble(), layout.Top, 0.1);
    // Each point over the middle of its bar.
    EXPECT_NEAR(points[1].section(u',', 0, 0).toDouble(),
                layout.BarX(charts[0], 1) + layout.BarWidth(charts[0]) / 2, 0.1);
  }
  {
    // A station's name with markup in it stays text.
    const QString svg = ChartSvg(charts[3], layout);
    // Looked for in the raw text, since the XML reader would turn the entities back into
    // characters.
    EXPECT_THAT(svg.toStdString(), ::testing::HasSubstr("S1 &lt;left&gt; &amp; &quot;front&quot;"));
    EXPECT_EQ(Read(svg, charts[3]).BarHeights.size(), 2u);
  }
  {
    // No failures: no bars, no line, a word instead.
    Chart none = charts[0];
    none.Labels.clear();
    none.Bars.clear();
    none.Line.clear();
    const QString svg = ChartSvg(none, layout);
    const Drawn drawn = Read(svg, none);
    EXPECT_TRUE(drawn.BarHeights.empty());
    EXPECT_TRUE(drawn.Points.isEmpty());
    EXPECT_THAT(svg.toStdString(), ::testing::HasSubstr(">none</text>"));
  }
}

}  // namespace
}  // namespace vestra::test
