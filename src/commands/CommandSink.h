// Where a device command reports: the log, the message dialog and the window.
// The main window implements it; tests record what reaches it.
#pragma once

#include <string>

#include "commands/CommandResult.h"

namespace vestra {

class TCommandSink {
 public:
  virtual ~TCommandSink() = default;

  // One line at the end of the log.
  virtual void AppendLog(const std::string& line) = 0;
  // The message dialog under "Error" or "Status"; returns once it is closed.
  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowStatus(const std::string& text) = 0;
  // Paints the window at once, before a long blocking step.
  virtual void Repaint() = 0;

  // Progress, for a caller that shows it apart from the log (vestra-cli on a
  // terminal): the step that starts now, and each test group as it ends.
  virtual void StepStarted(const std::string& step) { (void)step; }
  virtual void GroupEnded(const GroupResult& group) { (void)group; }
};

}  // namespace vestra
