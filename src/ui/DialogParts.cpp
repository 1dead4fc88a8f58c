/*
 * Creates the labels, buttons and panels of the dialogs at fixed positions, each named and owned
 * by its parent. Only labels are fitted to their text afterwards.
 */
#include "ui/DialogParts.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace vestra {

QLabel* MakeLabel(QWidget* parent, const QString& objectName, const QString& text, int left,
                  int top, int width, int height) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  // Markup characters in a text are shown as they are; set before the fitting, so that the
  // measured width is that of the plain text.
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(left, top, width, height);
  FitLabel(label);
  return label;
}

void FitLabel(QLabel* label) {
  // The layouts were drawn for a narrower font than most platforms give; a
  // text that would run past its parent's edge gets a smaller font instead.
  label->adjustSize();
  // A label at x 88 on a panel 289 wide has 201 pixels. The position must be set by now, and the
  // label needs a parent.
  const int room = label->parentWidget()->width() - label->x();
  QFont font = label->font();
  // Stops at the smallest size even if the text is still too wide. A font sized in points reports
  // a pixel size of -1 and is left alone.
  while (label->width() > room && font.pixelSize() > kSmallestPixelSize) {
    font.setPixelSize(font.pixelSize() - 1);
    label->setFont(font);
    label->adjustSize();
  }
}

QPushButton* MakeButton(QWidget* parent, const QString& objectName, const QString& text, int left,
                        int top, int width, int height) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(objectName);
  button->setGeometry(left, top, width, height);
  return button;
}

QFrame* MakePanel(QWidget* parent, const QString& objectName, bool lowered, int left, int top,
                  int width, int height) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(objectName);
  panel->setFrameStyle(lowered ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
  panel->setGeometry(left, top, width, height);
  return panel;
}

}  // namespace vestra
