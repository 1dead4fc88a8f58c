// The command sink that tests, the benchmark and the fuzz targets give the
// device commands: it keeps everything a command reported, in order, so the
// whole report can be compared at once or picked apart.
#pragma once

#include <string>
#include <vector>

#include "commands/CommandSink.h"

namespace vestra::test {

class RecordingSink : public TCommandSink {
 public:
  static constexpr const char* kRepaint = "<repaint>";
  static constexpr const char* kErrorMark = "<error> ";
  static constexpr const char* kStatusMark = "<status> ";

  void AppendLog(const std::string& line) override;
  void ShowError(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void Repaint() override;

  // Log lines as they are, the messages marked kErrorMark and kStatusMark,
  // each repaint kRepaint. Every log line the commands write starts with a
  // fixed text of its own, so no line is taken for a mark.
  std::vector<std::string> Events;

  // The events without the repaints: what the operator saw, in order.
  std::vector<std::string> Report() const;
  // The log lines alone.
  std::vector<std::string> LogLines() const;
  // The texts of the error messages, without their mark.
  std::vector<std::string> Errors() const;
};

}  // namespace vestra::test
