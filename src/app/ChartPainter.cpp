/*
 * Draws a chart with QPainter and shows it in a widget. PaintChart works purely in the layout's
 * units and takes its positions from ChartLayout, while TChartView keeps a copy of the chart and
 * scales the painter to its own size before calling it. SetChart only stores the chart and asks
 * for a repaint; the drawing happens in paintEvent.
 */
#include "app/ChartPainter.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>

namespace vestra {

namespace {

// The HTML file's styles for the same parts.
const QColor kText(0x22, 0x22, 0x22);
const QColor kGrid(0xdd, 0xdd, 0xdd);
const QColor kAxis(0x44, 0x44, 0x44);
const QColor kNone(0x88, 0x88, 0x88);

// The size is in pixels, which the painter's scale then enlarges with the rest of the drawing; a
// point size would also depend on the device's resolution.
void SetFont(QPainter& painter, int pixels, bool bold) {
  QFont font = painter.font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  painter.setFont(font);
}

// Text with its baseline at y, from x, ending at x, or centred on x.
void Text(QPainter& painter, double x, double y, const QString& text, Qt::Alignment align) {
  const double width = painter.fontMetrics().horizontalAdvance(text);
  const double left = align & Qt::AlignRight     ? x - width
                      : align & Qt::AlignHCenter ? x - width / 2
                                                 : x;
  painter.drawText(QPointF(left, y), text);
}

}  // namespace

// Later parts cover earlier ones: background, grid, bars, line, legend, and the axis last. The
// painter's state is saved and restored, so the caller's pen, font and hints survive.
void PaintChart(QPainter& painter, const Chart& chart, const ChartLayout& layout) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRectF(0, 0, layout.Width, layout.Height), Qt::white);
  const double bottom = layout.Top + layout.PlotHeight();
  const double right = layout.Left + layout.PlotWidth();
  painter.setPen(kText);
  SetFont(painter, 14, true);
  Text(painter, layout.Left, 20, chart.Title, Qt::AlignLeft);

  // The scales: the bars' on the left, percentages on the right.
  SetFont(painter, 11, false);
  // Five grid lines from the top down: tick 0 is the full scale and tick 4 is zero. Tick 1 lies a
  // quarter of the way down and reads three quarters of the bar scale, or 75%.
  for (int tick = 0; tick <= 4; ++tick) {
    const double y = layout.Top + layout.PlotHeight() * tick / 4;
    painter.setPen(QPen(kGrid, 1));
    painter.drawLine(QPointF(layout.Left, y), QPointF(right, y));
    painter.setPen(kText);
    // A text's y is its baseline, so 4 units more bring the figures level with the grid line.
    Text(painter, layout.Left - 6, y + 4, ScaleLabel(chart.BarScale() * (4 - tick) / 4),
         Qt::AlignRight);
    if (!chart.Line.empty())
      Text(painter, right + 6, y + 4, ScaleLabel(25.0 * (4 - tick)) + u'%', Qt::AlignLeft);
  }
  if (chart.Bars.empty()) {
    painter.setPen(kNone);
    SetFont(painter, 14, false);
    Text(painter, layout.Left + 12, layout.Top + layout.PlotHeight() / 2, QStringLiteral("none"),
         Qt::AlignLeft);
    SetFont(painter, 11, false);
  }

  const double width = layout.BarWidth(chart);
  const QColor bar(chart.BarColour);
  for (std::size_t i = 0; i < chart.Bars.size(); ++i) {
    const double y = layout.BarY(chart, chart.Bars[i]);
    // The bar takes the middle 70% of its slot, which leaves 15% free on either side.
    painter.fillRect(QRectF(layout.BarX(chart, i) + width * 0.15, y, width * 0.7, bottom - y), bar);
    const QString label = layout.BarLabel(chart, i);
    // The bar is already drawn here; an empty label leaves out the text alone.
    if (label.isEmpty()) continue;
    painter.setPen(kText);
    Text(painter, layout.BarX(chart, i) + width / 2, bottom + 16, label, Qt::AlignHCenter);
  }

  const QColor line(chart.LineColour);
  if (!chart.Line.empty()) {
    QPolygonF points;
    for (std::size_t i = 0; i < chart.Line.size(); ++i)
      points << QPointF(layout.BarX(chart, i) + width / 2, layout.PercentY(chart.Line[i]));
    // Each point lies over the middle of the bar with the same index, as both take their x from
    // BarX.
    painter.setPen(QPen(line, 3));
    painter.drawPolyline(points);
    // Without a pen the dots are plain filled circles with no outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(line);
    for (const QPointF& point : points) painter.drawEllipse(point, 4, 4);
    painter.setBrush(Qt::NoBrush);
  }

  // The legend, top right.
  painter.fillRect(QRectF(right - 250, 10, 12, 12), bar);
  painter.setPen(kText);
  Text(painter, right - 234, 20, chart.BarsName, Qt::AlignLeft);
  if (!chart.Line.empty()) {
    painter.setPen(QPen(line, 3));
    painter.drawLine(QPointF(right - 140, 16), QPointF(right - 124, 16));
    painter.setPen(kText);
    Text(painter, right - 118, 20, chart.LineName, Qt::AlignLeft);
  }
  painter.setPen(QPen(kAxis, 1.5));
  painter.drawLine(QPointF(layout.Left, bottom), QPointF(right, bottom));
  painter.restore();
}

TChartView::TChartView(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMinimumWidth(360);
}

void TChartView::SetChart(const Chart& chart) {
  FChart = chart;
  update();
}

int TChartView::heightForWidth(int width) const {
  // Rounded to the nearest pixel from the layout's proportions: were the layout 800 by 400, a
  // width of 500 would give 250.
  return static_cast<int>(std::lround(width * FLayout.Height / FLayout.Width));
}

QSize TChartView::sizeHint() const {
  return {static_cast<int>(FLayout.Width), static_cast<int>(FLayout.Height)};
}

void TChartView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The smaller of the two ratios keeps the whole chart visible when the widget's box has other
  // proportions; the space left over is at the right or the bottom.
  const double scale = std::min(width() / FLayout.Width, height() / FLayout.Height);
  painter.scale(scale, scale);
  PaintChart(painter, FChart, FLayout);
}

}  // namespace vestra
