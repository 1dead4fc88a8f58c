// Where a device command reports: the log, the message dialog and the window.
// The main window implements it; tests record what reaches it.
#pragma once

#include <string>

namespace vestra {

class CommandSink {
 public:
  virtual ~CommandSink() = default;

  // One line at the end of the log.
  virtual void AppendLog(const std::string& line) = 0;
  // The message dialog under "Error" or "Status"; returns once it is closed.
  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowStatus(const std::string& text) = 0;
  // Paints the window at once, before a long blocking step.
  virtual void Repaint() = 0;
};

}  // namespace vestra
