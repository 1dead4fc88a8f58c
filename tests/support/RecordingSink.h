// A command sink that keeps everything a command reported, in order, so a
// test can compare the whole report at once.
#pragma once

#include <string>
#include <vector>

#include "commands/CommandSink.h"

namespace vestra::test {

class RecordingSink : public CommandSink {
 public:
  static constexpr const char* kRepaint = "<repaint>";

  void AppendLog(const std::string& line) override { Events.push_back(line); }
  void ShowError(const std::string& text) override { Events.push_back("<error> " + text); }
  void ShowStatus(const std::string& text) override { Events.push_back("<status> " + text); }
  void Repaint() override { Events.push_back(kRepaint); }

  // Log lines as they are, the dialogs and repaints marked.
  std::vector<std::string> Events;
};

}  // namespace vestra::test
