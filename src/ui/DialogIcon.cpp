/*
 * Paints the dialogs' icon with plain shapes and puts it on a label. The picture is painted afresh
 * on each call, and later shapes cover earlier ones, so the drawing order matters.
 */
#include "ui/DialogIcon.h"

#include <QLabel>
#include <QPainter>

namespace vestra {

QPixmap DialogIcon() {
  // A chip on its pins with a plug on top: painted here, so the build needs no
  // image files.
  QPixmap icon(32, 32);
  // A new pixmap's contents are undefined until filled.
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x60, 0x60, 0x60));
  for (int pin = 0; pin < 4; ++pin) {
    // The pins start at x 8, 13, 18 and 23 and run from y 9 to 30; the body, drawn next from 12 to
    // 27, leaves 3 pixels showing at either end.
    painter.drawRect(8 + pin * 5, 9, 2, 21);
  }
  painter.setBrush(QColor(0x20, 0x40, 0x80));
  painter.drawRoundedRect(QRectF(5, 12, 22, 15), 2, 2);
  painter.setBrush(QColor(0xC0, 0xC0, 0xC0));
  painter.drawRect(11, 2, 10, 8);
  painter.setBrush(QColor(0x20, 0x40, 0x80));
  painter.drawRect(13, 4, 2, 2);
  painter.drawRect(17, 4, 2, 2);
  painter.setBrush(QColor(0xF0, 0xC0, 0x30));
  painter.drawEllipse(QPointF(16, 19.5), 3, 3);
  return icon;
}

QLabel* MakeIconLabel(QWidget* parent, const QString& objectName, int left, int top, int width,
                      int height) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setGeometry(left, top, width, height);
  label->setPixmap(DialogIcon());
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace vestra
