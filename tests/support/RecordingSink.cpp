/*
 * Turns each call from a command into one string appended to Events, with its kind kept only as a
 * leading mark or as the whole repaint text. The readers filter that single list into fresh
 * copies, so order and duplicates survive and Events stays unchanged.
 */
#include "support/RecordingSink.h"

namespace vestra::test {

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the text is
// never scanned.
bool StartsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

bool IsMessage(const std::string& event) {
  return StartsWith(event, RecordingSink::kErrorMark) ||
         StartsWith(event, RecordingSink::kStatusMark);
}

}  // namespace

void RecordingSink::AppendLog(const std::string& line) { Events.push_back(line); }

void RecordingSink::ShowError(const std::string& text) { Events.push_back(kErrorMark + text); }

void RecordingSink::ShowStatus(const std::string& text) { Events.push_back(kStatusMark + text); }

void RecordingSink::Repaint() { Events.push_back(kRepaint); }

std::vector<std::string> RecordingSink::Report() const {
  std::vector<std::string> report;
  for (const std::string& event : Events) {
    if (event != kRepaint) report.push_back(event);
  }
  return report;
}

std::vector<std::string> RecordingSink::LogLines() const {
  std::vector<std::string> lines;
  for (const std::string& event : Events) {
    // A log line carries no mark, so it is recognised by being neither of the other kinds.
    if (event != kRepaint && !IsMessage(event)) lines.push_back(event);
  }
  return lines;
}

std::vector<std::string> RecordingSink::Errors() const {
  const std::string mark = kErrorMark;
  std::vector<std::string> errors;
  for (const std::string& event : Events) {
    // The mark is 8 characters with its space, so "<error> No port" gives "No port"; an empty
    // message gives an empty string.
    if (StartsWith(event, kErrorMark)) errors.push_back(event.substr(mark.size()));
  }
  return errors;
}

}  // namespace vestra::test
