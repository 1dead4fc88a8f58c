#include "commands/DeviceCommands.h"

#include <cstdio>
#include <cstring>

#include "commands/CommandRun.h"
#include "device/SerialNumber.h"
#include "device/TextRoutines.h"
#include "device/ZpE2Data.h"
#include "platform/Platform.h"

namespace vestra {

namespace {

// A field text, trimmed of its trailing blanks, in a buffer of its own.
std::string Trimmed(const std::string& text) {
  std::string buffer = text;
  buffer.push_back('\0');
  TrimTrailingBlanks(buffer.data(), static_cast<std::uint32_t>(text.size()));
  return buffer.c_str();
}

// Puts the serial number's descriptor into the image; the text is always as
// long as the last one, so what follows it stays in place.
void PlaceSerial(const TSerialNumber& serial, TZpE2Data& image) {
  char text[16];
  std::uint32_t length = 0;
  serial.GetText(text, length);
  std::uint8_t descriptor[2 + 2 * sizeof text];
  EncodeStringDescriptor(descriptor, text);
  image.ReplaceSerialDescriptor(descriptor);
}

// Waits on the bench's clock until the serial number's two-second step has
// passed, then makes the number again.
void NextSerial(TSerialNumber& serial) {
  char before[16], now[16];
  std::uint32_t length = 0;
  serial.GetText(before, length);
  do {
    platform::Sleep(100);
    serial.Generate();
    serial.GetText(now, length);
  } while (std::strcmp(before, now) == 0);
}

// What the device held before it is overwritten; kept in the record.
void ReadImageBefore(CommandResult& result) {
  TZpE2Data before;
  if (!before.ReadImage()) {
    result.BeforeState = ImageBefore::Unreadable;
    return;
  }
  result.BeforeState = before.IsBlank() ? ImageBefore::Erased : ImageBefore::Read;
  result.ImageBeforeData = ImageBytes(before);
}

// Erase, write and verify, with the messages of Program.
bool WriteDevice(TZpE2Data& image, CommandSink& sink) {
  if (!image.EraseImage()) {
    sink.ShowError("Failed to open device for erase");
    return false;
  }
  if (!image.WriteImage()) {
    sink.ShowError("Failed to open device for write");
    return false;
  }
  if (!image.VerifyImage()) {
    sink.ShowError("Failed to write device");
    return false;
  }
  return true;
}

}  // namespace

void ProgramDevice(const ScreenSetup& setup, CommandSink& sink) { ProgramDevice(setup, sink, {}); }
void ReadDevice(CommandSink& sink) { ReadDevice(sink, {}); }
void EraseDevice(CommandSink& sink) { EraseDevice(sink, {}); }

void ProgramDevice(const ScreenSetup& setup, CommandSink& outer, const RecordContext& context) {
  TCommandRun run(CommandKind::Program, outer, context);
  CommandSink& sink = run;
  sink.Repaint();
  TZpE2Data image;
  if (!image.CanOpen()) {
    sink.ShowError("Failed to open device");
    return run.Finish();
  }
  const std::string manufacturer = Trimmed(setup.Manufacturer);
  const std::string description = Trimmed(setup.Description);
  image.BuildDefault(manufacturer.c_str(), description.c_str(), "");

  const auto productBits = static_cast<std::uint16_t>(HexToWord(setup.ProductId.c_str()) % 4);
  TSerialNumber serial(setup.ManufacturerId.c_str(), productBits);
  PlaceSerial(serial, image);

  const std::uint8_t portNamePrefix[2] = {0x02, 0x03};
  if (!image.AppendDescriptor(portNamePrefix)) {
    sink.ShowError("Port Name Prefix is too long");
    return run.Finish();
  }
  image.SetPnpWord(setup.PnP ? 0 : 1);
  const std::uint16_t vendorId = HexToWord(setup.VendorId.c_str());
  const std::uint16_t productId = HexToWord(setup.ProductId.c_str());
  image.SetVendorId(vendorId);
  image.SetProductId(productId);
  image.SetOptions(setup.Options);

  char serialText[kTextBufferSize];
  image.GetSerialNumber(serialText, sizeof serialText);
  if (CommandRecord* record = run.Record()) {
    // No serial number is written twice: one taken by any bench sharing the
    // record waits for the next step of the clock.
    for (;;) {
      std::string reason;
      const auto reservation = record->ReserveSerial(serialText, vendorId, productId, reason);
      if (reservation == CommandRecord::Reservation::Reserved) break;
      if (reservation == CommandRecord::Reservation::Unavailable) {
        outer.ShowError(run.RecordMessage("The device was not programmed", reason));
        return;
      }
      NextSerial(serial);
      PlaceSerial(serial, image);
      image.GetSerialNumber(serialText, sizeof serialText);
    }
    run.Result().SerialNumber = serialText;
    run.Result().VendorId = vendorId;
    run.Result().ProductId = productId;
    run.Result().ImageWritten = ImageBytes(image);
  }
  char line[128];
  std::snprintf(line, sizeof line, "%-32.32s%s", "PROGRAM DEVICE -- Serial Number", serialText);
  sink.AppendLog(line);

  if (run.Record()) ReadImageBefore(run.Result());
  WriteDevice(image, sink);
  run.Finish();
}

void ReadDevice(CommandSink& outer, const RecordContext& context) {
  TCommandRun run(CommandKind::Read, outer, context);
  CommandSink& sink = run;
  TZpE2Data image;
  if (!image.ReadImage()) {
    sink.ShowError("Failed to open device for read");
    return run.Finish();
  }
  NoteDevice(image, run.Result());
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
  run.Finish();
}

void EraseDevice(CommandSink& outer, const RecordContext& context) {
  TCommandRun run(CommandKind::Erase, outer, context);
  CommandSink& sink = run;
  TZpE2Data image;
  sink.Repaint();
  if (!image.CanOpen()) {
    sink.ShowError("Failed to open device");
    return run.Finish();
  }
  if (!image.EraseImage()) {
    sink.ShowError("Failed to open device for erase");
    return run.Finish();
  }
  sink.ShowStatus("Device erased OK");
  run.Finish();
}

void RestoreDevice(const EepromImage& restored, CommandSink& outer,
                   const RecordContext& context) {
  TCommandRun run(CommandKind::Restore, outer, context);
  CommandSink& sink = run;
  sink.Repaint();
  TZpE2Data image;
  image.ResetCursor();
  for (std::size_t i = 0; i < restored.size(); i += 2) {
    image.PutWord(static_cast<std::uint16_t>(restored[i] | restored[i + 1] << 8));
  }
  if (!image.CanOpen()) {
    sink.ShowError("Failed to open device");
    return run.Finish();
  }
  NoteDevice(image, run.Result());
  run.Result().ImageWritten = restored;
  char serialText[kTextBufferSize];
  image.GetSerialNumber(serialText, sizeof serialText);
  char line[128];
  std::snprintf(line, sizeof line, "%-32.32s%s", "RESTORE DEVICE -- Serial Number", serialText);
  sink.AppendLog(line);
  ReadImageBefore(run.Result());
  if (WriteDevice(image, sink)) sink.ShowStatus("Device restored OK");
  run.Finish();
}

}  // namespace vestra
