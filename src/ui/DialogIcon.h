// The 32 by 32 picture that every dialog of the setups shows.
#pragma once

#include <QPixmap>

class QLabel;
class QWidget;

namespace vestra {

QPixmap DialogIcon();

// A picture label at left, top of parent with the given size, showing the icon.
QLabel* MakeIconLabel(QWidget* parent, const QString& objectName, int left, int top, int width,
                      int height);

}  // namespace vestra
