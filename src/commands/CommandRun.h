// One device command's run as the record sees it: passes everything on to the
// command's own sink unchanged, notes what the operator was shown, and at the
// end hands the result to the record, saying so when it could not be recorded.
#pragma once

#include <chrono>

#include "commands/CommandRecord.h"
#include "commands/CommandSink.h"

namespace vestra {

class TEeData;
class TZpE2Data;

class TCommandRun : public CommandSink {
 public:
  TCommandRun(CommandKind kind, CommandSink& sink, const RecordContext& context);

  void AppendLog(const std::string& line) override;
  void ShowError(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void Repaint() override;

  CommandResult& Result() { return FResult; }
  bool Failed() const { return FFailed; }
  CommandRecord* Record() const { return FContext.Record; }
  // The message that names the record and why it cannot be written.
  std::string RecordMessage(const char* lead, const std::string& reason) const;

  // Records the run as passed unless an error was shown or passed is false.
  void Finish(bool passed = true);

 private:
  CommandSink& FSink;
  RecordContext FContext;
  CommandResult FResult;
  std::chrono::steady_clock::time_point FStart;
  bool FFailed = false;
  bool FFinished = false;
};

// The 128 bytes of an image object's buffer, as the device holds them.
EepromImage ImageBytes(TEeData& image);
// The serial number, vendor and product ID an image read from a device shows.
void NoteDevice(const TZpE2Data& image, CommandResult& result);

}  // namespace vestra
