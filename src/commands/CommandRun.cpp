#include "commands/CommandRun.h"

#include "device/ZpE2Data.h"

namespace vestra {

TCommandRun::TCommandRun(CommandKind kind, CommandSink& sink, const RecordContext& context)
    : FSink(sink), FContext(context), FStart(std::chrono::steady_clock::now()) {
  FResult.Command = kind;
  FResult.Setup = context.Setup;
  FResult.Started = std::chrono::system_clock::now();
}

void TCommandRun::AppendLog(const std::string& line) { FSink.AppendLog(line); }

void TCommandRun::ShowError(const std::string& text) {
  if (!FFailed) FResult.Message = text;
  FFailed = true;
  FSink.ShowError(text);
}

void TCommandRun::ShowStatus(const std::string& text) {
  if (!FFailed) FResult.Message = text;
  FSink.ShowStatus(text);
}

void TCommandRun::Repaint() { FSink.Repaint(); }

std::string TCommandRun::RecordMessage(const char* lead, const std::string& reason) const {
  return std::string(lead) + ": the production record " + FContext.Record->Name() +
         " cannot be written (" + reason + ")";
}

void TCommandRun::Finish(bool passed) {
  if (FFinished || !FContext.Record) return;
  FFinished = true;
  FResult.Passed = passed && !FFailed;
  FResult.DurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - FStart)
                           .count();
  std::string reason;
  if (!FContext.Record->Add(FResult, reason)) {
    FSink.ShowError(RecordMessage("The result was not recorded", reason));
  }
}

EepromImage ImageBytes(TEeData& image) {
  EepromImage bytes;
  image.ResetCursor();
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const std::uint16_t word = image.GetWord();
    bytes[i] = static_cast<std::uint8_t>(word & 0xFF);
    bytes[i + 1] = static_cast<std::uint8_t>(word >> 8);
  }
  image.ResetCursor();
  return bytes;
}

void NoteDevice(const TZpE2Data& image, CommandResult& result) {
  const std::uint16_t vendorId = image.GetVendorId();
  if (image.IsBlank() || vendorId == 0xFFFF) return;  // erased: nothing to find
  char serial[kTextBufferSize];
  image.GetSerialNumber(serial, sizeof serial);
  result.SerialNumber = serial;
  result.VendorId = vendorId;
  result.ProductId = image.GetProductId();
}

}  // namespace vestra
