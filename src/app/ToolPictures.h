// The pictures of the tool-bar buttons, drawn in code: one for the enabled and
// one for the disabled state of each button. And the application icon.
#pragma once

#include <QIcon>
#include <QString>

namespace vestra {

QIcon ToolPicture(const QString& buttonName);

// The application icon in every size rendered from packaging/icons/vestra.svg,
// so that each window and task bar picks a sharp one.
QIcon ApplicationIcon();

}  // namespace vestra
