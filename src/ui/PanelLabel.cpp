/*
 * Draws the label's text itself as one vertically centred line: paintEvent draws the frame, then
 * what ShownText could fit into TextRect.
 */
#include "ui/PanelLabel.h"

#include <QPainter>
#include <algorithm>

namespace vestra {

TPanelLabel::TPanelLabel(QWidget* parent) : QLabel(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setTextFormat(Qt::PlainText);
}

QRect TPanelLabel::TextRect() const { return contentsRect().adjusted(2, 0, -2, 0); }

QString TPanelLabel::ShownText() const {
  // A panel narrower than its frame and insets would give a negative width; it counts as 0.
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(TextRect().width(), 0));
}

void TPanelLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
}

}  // namespace vestra
