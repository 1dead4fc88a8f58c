// One device command's run as the record sees it: when it started, what it
// found on the device, and at the end its result handed to the record, with a
// message when it could not be recorded. Without a record it does nothing.
#pragma once

#include <chrono>

#include "commands/CommandRecord.h"
#include "commands/CommandResult.h"
#include "commands/CommandSink.h"

namespace vestra {

class TEeData;
class TZpE2Data;

class TCommandRun {
 public:
  TCommandRun(CommandKind kind, TCommandSink& sink, const RecordContext& context);

  RecordEntry& Entry() { return FEntry; }
  TCommandRecord* Record() const { return FContext.Record; }
  // The message that names the record and why it cannot be written.
  std::string RecordMessage(const char* lead, const std::string& reason) const;

  // Hands the command's result to the record, once; returns the result.
  CommandResult Finish(CommandResult result);

 private:
  TCommandSink& FSink;
  RecordContext FContext;
  RecordEntry FEntry;
  std::chrono::steady_clock::time_point FStart;
  bool FFinished = false;
};

// The 128 bytes of an image object's buffer, as the device holds them.
EepromImage ImageBytes(TEeData& image);
// The serial number, vendor and product ID an image read from a device shows.
void NoteDevice(const TZpE2Data& image, RecordEntry& entry);

}  // namespace vestra
