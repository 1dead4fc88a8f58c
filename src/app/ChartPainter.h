// The report's chart model drawn with QPainter: the window's renderer beside
// the HTML file's SVG, from the same Chart and ChartLayout, so both show one
// picture.
#pragma once

#include <QWidget>

#include "report/Chart.h"

class QPainter;

namespace vestra {

// Draws the chart in the layout's own units (Width by Height from 0, 0); the
// caller scales the painter to its box.
void PaintChart(QPainter& painter, const Chart& chart, const ChartLayout& layout = {});

// One chart in the window, scaled to the widget's width, its proportions kept.
class TChartView : public QWidget {
 public:
  explicit TChartView(QWidget* parent = nullptr);

  void SetChart(const Chart& chart);
  const Chart& Shown() const { return FChart; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Chart FChart;
  ChartLayout FLayout;
};

}  // namespace vestra
