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

}  // namespace

void ProgramDevice(const ScreenSetup& setup, CommandSink& sink) {
  sink.Repaint();
  TZpE2Data image;
  if (!image.CanOpen()) {
    sink.ShowError("Failed to open device");
    return;
  }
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
  if (!image.AppendDescriptor(portNamePrefix)) {
    sink.ShowError("Port Name Prefix is too long");
    return;
  }
  image.SetPnpWord(setup.PnP ? 0 : 1);
  image.SetVendorId(HexToWord(setup.VendorId.c_str()));
  image.SetProductId(HexToWord(setup.ProductId.c_str()));
  image.SetOptions(setup.Options);

  char serialText[kTextBufferSize];
  image.GetSerialNumber(serialText, sizeof serialText);
  char line[128];
  std::snprintf(line, sizeof line, "%-32.32s%s", "PROGRAM DEVICE -- Serial Number", serialText);
  sink.AppendLog(line);

  if (!image.EraseImage()) {
    sink.ShowError("Failed to open device for erase");
    return;
  }
  if (!image.WriteImage()) {
    sink.ShowError("Failed to open device for write");
    return;
  }
  if (!image.VerifyImage()) sink.ShowError("Failed to write device");
}

void ReadDevice(CommandSink& sink) {
  TZpE2Data image;
  if (!image.ReadImage()) {
    sink.ShowError("Failed to open device for read");
    return;
  }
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
}

void EraseDevice(CommandSink& sink) {
  TZpE2Data image;
  sink.Repaint();
  if (!image.CanOpen()) {
    sink.ShowError("Failed to open device");
    return;
  }
  if (!image.EraseImage()) {
    sink.ShowError("Failed to open device for erase");
    return;
  }
  sink.ShowStatus("Device erased OK");
}

}  // namespace vestra
