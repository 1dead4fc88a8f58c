#include "commands/DeviceCommands.h"

#include <cstdio>
#include <cstring>

#include "device/SerialNumber.h"
#include "device/TextRoutines.h"
#include "device/ZpE2Data.h"

namespace vestra {

namespace {

// A field text, trimmed of its trailing blanks, in a buffer of its own.
std::string Trimmed(const std::string& text) {
  std::string buffer = text;
  buffer.push_back('\0');
  TrimTrailingBlanks(buffer.data(), static_cast<std::uint32_t>(text.size()));
  return buffer.c_str();
}

// Ends a command with its message in the message dialog.
TCommandResult Failed(CommandSink& sink, TCommandResult result, TOutcome outcome,
                      const char* message) {
  sink.ShowError(message);
  result.FOutcome = outcome;
  result.FError = message;
  return result;
}

}  // namespace

TCommandResult ProgramDevice(const ScreenSetup& setup, CommandSink& sink) {
  TCommandResult result;
  sink.Repaint();
  TZpE2Data image;
  sink.StepStarted("open");
  if (!image.CanOpen()) return Failed(sink, result, TOutcome::OpenFailed, "Failed to open device");
  const std::string manufacturer = Trimmed(setup.Manufacturer);
  const std::string description = Trimmed(setup.Description);
  image.BuildDefault(manufacturer.c_str(), description.c_str(), "");

  const auto productBits = static_cast<std::uint16_t>(HexToWord(setup.ProductId.c_str()) % 4);
  TSerialNumber serial(setup.ManufacturerId.c_str(), productBits);
  char text[16];
  std::uint32_t length = 0;
  serial.GetText(text, length);
  std::uint8_t descriptor[2 + 2 * sizeof text];
  EncodeStringDescriptor(descriptor, text);
  image.ReplaceSerialDescriptor(descriptor);

  const std::uint8_t portNamePrefix[2] = {0x02, 0x03};
  if (!image.AppendDescriptor(portNamePrefix))
    return Failed(sink, result, TOutcome::DeviceFailed, "Port Name Prefix is too long");
  image.SetPnpWord(setup.PnP ? 0 : 1);
  image.SetVendorId(HexToWord(setup.VendorId.c_str()));
  image.SetProductId(HexToWord(setup.ProductId.c_str()));
  image.SetOptions(setup.Options);

  char serialText[kTextBufferSize];
  image.GetSerialNumber(serialText, sizeof serialText);
  char line[128];
  std::snprintf(line, sizeof line, "%-32.32s%s", "PROGRAM DEVICE -- Serial Number", serialText);
  sink.AppendLog(line);
  result.FSerial = serialText;

  sink.StepStarted("erase");
  if (!image.EraseImage())
    return Failed(sink, result, TOutcome::OpenFailed, "Failed to open device for erase");
  sink.StepStarted("write");
  if (!image.WriteImage())
    return Failed(sink, result, TOutcome::OpenFailed, "Failed to open device for write");
  sink.StepStarted("verify");
  if (!image.VerifyImage())
    return Failed(sink, result, TOutcome::DeviceFailed, "Failed to write device");
  return result;
}

TCommandResult ReadDevice(CommandSink& sink) {
  TCommandResult result;
  TZpE2Data image;
  sink.StepStarted("read");
  if (!image.ReadImage())
    return Failed(sink, result, TOutcome::OpenFailed, "Failed to open device for read");
  image.ResetCursor();
  char line[64] = "00: ";
  for (unsigned i = 0; i < 64; ++i) {
    const std::uint16_t word = image.GetWord();
    char bytes[8];
    std::snprintf(bytes, sizeof bytes, "%02X %02X ", word & 0xFF, word >> 8);
    std::strncat(line, bytes, sizeof line - std::strlen(line) - 1);
    if (i % 8 == 7) {
      sink.AppendLog(line);
      std::snprintf(line, sizeof line, "%02X: ", 2 * (i + 1));
    }
  }
  sink.AppendLog("");
  return result;
}

TCommandResult EraseDevice(CommandSink& sink) {
  TCommandResult result;
  TZpE2Data image;
  sink.Repaint();
  sink.StepStarted("open");
  if (!image.CanOpen()) return Failed(sink, result, TOutcome::OpenFailed, "Failed to open device");
  sink.StepStarted("erase");
  if (!image.EraseImage())
    return Failed(sink, result, TOutcome::OpenFailed, "Failed to open device for erase");
  result.FStatus = "Device erased OK";
  sink.ShowStatus(result.FStatus);
  return result;
}

}  // namespace vestra
