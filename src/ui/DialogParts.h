// Small builders for the fixed-geometry controls of the dialogs. Buttons keep
// Qt's dialog behaviour: the button with the focus answers Enter.
#pragma once

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace vestra {

// The dialogs' font height in pixels, the one their layouts were drawn for.
inline constexpr int kDialogPixelSize = 11;
inline constexpr int kSmallestPixelSize = 9;

// Labels size themselves to their text from their left, top corner.
QLabel* MakeLabel(QWidget* parent, const QString& objectName, const QString& text, int left,
                  int top, int width, int height);
void FitLabel(QLabel* label);
QPushButton* MakeButton(QWidget* parent, const QString& objectName, const QString& text, int left,
                        int top, int width, int height);
// A panel; lowered shows the sunken bevel.
QFrame* MakePanel(QWidget* parent, const QString& objectName, bool lowered, int left, int top,
                  int width, int height);

}  // namespace vestra
