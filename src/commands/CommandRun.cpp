/*
 * Gathers one device command's run into a single RecordEntry and hands it to the production
 * record. The constructor fills in what is known at the start, the command adds its findings
 * through Entry(), and Finish completes the entry from the result. ImageBytes and NoteDevice turn
 * an image object into entry data.
 */
#include "commands/CommandRun.h"

#include "device/ZpE2Data.h"

namespace vestra {

TCommandRun::TCommandRun(CommandKind kind, TCommandSink& sink, const RecordContext& context)
    : FSink(sink), FContext(context), FStart(std::chrono::steady_clock::now()) {
  // The system clock dates the entry; the duration comes from the steady clock, which a clock
  // change does not distort.
  FEntry.Command = kind;
  FEntry.Setup = context.Setup;
  FEntry.Station = context.Station;
  FEntry.UnitId = context.UnitId;
  FEntry.Started = std::chrono::system_clock::now();
}

// Needs a record in the context, since its name is read unchecked.
std::string TCommandRun::RecordMessage(const char* lead, const std::string& reason) const {
  return std::string(lead) + ": the production record " + FContext.Record->Name() +
         " cannot be written (" + reason + ")";
}

CommandResult TCommandRun::Finish(CommandResult result) {
  if (FFinished || !FContext.Record) return result;
  FFinished = true;
  // A serial number the command already put in the entry wins over the result's.
  if (FEntry.SerialNumber.empty()) FEntry.SerialNumber = result.SerialNumber;
  FEntry.Groups = result.Groups;
  FEntry.Passed = result.Succeeded();
  FEntry.Message = result.ShownMessage();
  FEntry.DurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - FStart)
                          .count();
  std::string reason;
  if (!FContext.Record->Add(FEntry, reason)) {
    result.NotRecorded = RecordMessage("The result was not recorded", reason);
    FSink.ShowError(result.NotRecorded);
  }
  return result;
}

EepromImage ImageBytes(TEeData& image) {
  EepromImage bytes;
  image.ResetCursor();
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    // The low byte comes first: word 0x1234 is stored as 34 12.
    const std::uint16_t word = image.GetWord();
    bytes[i] = static_cast<std::uint8_t>(word & 0xFF);
    bytes[i + 1] = static_cast<std::uint8_t>(word >> 8);
  }
  image.ResetCursor();
  return bytes;
}

void NoteDevice(const TZpE2Data& image, RecordEntry& entry) {
  const std::uint16_t vendorId = image.GetVendorId();
  // Erased, or no image of its own (the device describes itself): the
  // command's result has what the device reports.
  if (image.IsBlank() || vendorId == 0xFFFF || vendorId == 0x0000) return;
  char serial[kTextBufferSize];
  image.GetSerialNumber(serial, sizeof serial);
  entry.SerialNumber = serial;
  entry.VendorId = vendorId;
  entry.ProductId = image.GetProductId();
}

}  // namespace vestra
