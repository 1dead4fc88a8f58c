/*
 * Draws the tool-bar pictures with line strokes and gathers the application icon from the
 * program's resources. ToolPicture has Picture render the same drawing twice in different inks,
 * and Draw chooses the shape by the button's object name.
 */
#include "app/ToolPictures.h"

#include <QDirIterator>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vestra {

namespace {

// Coordinates are pixels of the 16 by 16 picture. A name without a branch draws nothing, which
// gives a blank picture, so renaming a button means renaming it here too.
void Draw(QPainter& p, const QString& name) {
  p.setRenderHint(QPainter::Antialiasing);
  if (name == "NewBtn") {  // a blank page with a folded corner
    p.drawPolygon(QPolygon({{4, 1}, {11, 1}, {14, 4}, {14, 15}, {4, 15}}));
    p.drawLine(11, 1, 11, 4);
    p.drawLine(11, 4, 14, 4);
  } else if (name == "OpenBtn") {  // an open folder
    p.drawPolygon(QPolygon({{1, 4}, {6, 4}, {7, 6}, {13, 6}, {13, 14}, {1, 14}}));
    p.drawLine(3, 9, 15, 9);
  } else if (name == "SaveBtn") {  // a diskette
    p.drawRect(2, 2, 12, 12);
    p.drawRect(5, 2, 6, 4);
    p.drawRect(4, 9, 8, 5);
  } else if (name == "AdvancedBtn") {  // a list of options with ticks
    // Each y is a row's middle: 3, 8 and 13 put the boxes' tops at 1, 6 and 11.
    for (int y : {3, 8, 13}) {
      p.drawRect(2, y - 2, 3, 3);
      p.drawLine(7, y, 14, y);
    }
  } else if (name == "CancelBtn") {  // a cross
    p.drawLine(3, 3, 13, 13);
    p.drawLine(13, 3, 3, 13);
  } else if (name == "ProgramBtn") {  // a chip with an arrow into it
    p.drawRect(6, 3, 8, 10);
    for (int y : {5, 8, 11}) p.drawLine(14, y, 15, y);
    // The shaft and both barbs meet at (5, 8), just left of the chip's body at 6.
    p.drawLine(1, 8, 5, 8);
    p.drawLine(3, 6, 5, 8);
    p.drawLine(3, 10, 5, 8);
  } else if (name == "TestBtn") {  // a tick
    QPainterPath tick;
    tick.moveTo(2, 8);
    tick.lineTo(6, 13);
    tick.lineTo(14, 3);
    p.drawPath(tick);
  }
}

QPixmap Picture(const QString& name, const QColor& ink) {
  QPixmap pixmap(16, 16);
  // A new pixmap's content is undefined until filled.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QPen(ink, 1.4));
  Draw(painter, name);
  return pixmap;
}

}  // namespace

QIcon ToolPicture(const QString& buttonName) {
  QIcon icon;
  icon.addPixmap(Picture(buttonName, QColor(0, 0, 128)), QIcon::Normal);
  icon.addPixmap(Picture(buttonName, QColor(160, 160, 160)), QIcon::Disabled);
  return icon;
}

QIcon ApplicationIcon() {
  QIcon icon;
  // The sizes share one file name in separate folders, so the search goes by name through the
  // subdirectories. The order found does not matter, and finding none gives an empty icon.
  QDirIterator sizes(QStringLiteral(":/icons"), {QStringLiteral("vestra.png")}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (sizes.hasNext()) icon.addFile(sizes.next());
  return icon;
}

}  // namespace vestra
