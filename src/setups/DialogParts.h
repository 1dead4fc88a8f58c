// Small builders for the fixed-geometry controls of the dialogs. Buttons keep
// Qt's dialog behaviour: the button with the focus answers Enter.
#pragma once

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace vestra {

QLabel* MakeLabel(QWidget* parent, const QString& objectName, const QString& text, int left,
                  int top, int width, int height);
QPushButton* MakeButton(QWidget* parent, const QString& objectName, const QString& text, int left,
                        int top, int width, int height);
// A panel; lowered shows the sunken bevel.
QFrame* MakePanel(QWidget* parent, const QString& objectName, bool lowered, int left, int top,
                  int width, int height);

}  // namespace vestra
