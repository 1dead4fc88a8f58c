// The pictures of the tool-bar buttons, drawn in code: one for the enabled and
// one for the disabled state of each button.
#pragma once

#include <QIcon>
#include <QString>

namespace vestra {

QIcon ToolPicture(const QString& buttonName);

}  // namespace vestra
