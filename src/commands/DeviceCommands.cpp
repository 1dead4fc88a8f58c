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

// Ends a command with its message in the message dialog.
CommandResult Failed(TCommandSink& sink, CommandResult result, CommandOutcome outcome,
                     const char* message) {
  sink.ShowError(message);
  result.Outcome = outcome;
  result.Error = message;
  return result;
}

// Puts the serial number's descriptor into the image; the text is always as
// long as the last one, so what follows it stays in place.
void PlaceSerial(const char* text, TZpE2Data& image) {
  std::uint8_t descriptor[2 + 2 * 16];
  EncodeStringDescriptor(descriptor, text);
  image.ReplaceSerialDescriptor(descriptor);
}

void PlaceSerial(const TSerialNumber& serial, TZpE2Data& image) {
  char text[16];
  std::uint32_t length = 0;
  serial.GetText(text, length);
  PlaceSerial(text, image);
}

// Waits on the bench's clock until its local time reaches `seconds` (see
// LocalSeconds). A clock put back by more than the steps ahead (summer time
// ending) ends the wait: that step's number was claimed all the same.
void WaitUntil(std::int64_t seconds) {
  for (;;) {
    const std::int64_t now = LocalSeconds(platform::GetLocalTime());
    const std::int64_t ahead = seconds - now;
    if (ahead <= 0 || ahead > 2 * std::int64_t{kSerialStepsAhead} + 2) return;
    // The clock shows whole seconds: the last one passes in small slices, so
    // the wait ends early in its step.
    platform::Sleep(ahead > 1 ? static_cast<std::uint32_t>((ahead - 1) * 1000) : 100);
  }
}

// What the device held before it is overwritten, read into before and kept
// for the record; false when it could not be read.
bool ReadImageBefore(TZpE2Data& before, RecordEntry& entry) {
  if (!before.ReadImage()) {
    entry.BeforeState = ImageBefore::Unreadable;
    return false;
  }
  entry.BeforeState = before.IsBlank() ? ImageBefore::Erased : ImageBefore::Read;
  entry.ImageBeforeData = ImageBytes(before);
  return true;
}

// Whether an image read from a device shows the unit's serial number and IDs.
bool Carries(const TZpE2Data& image, const RecordedUnit& unit) {
  RecordEntry found;
  NoteDevice(image, found);
  return found.VendorId == unit.VendorId && found.ProductId == unit.ProductId &&
         !found.SerialNumber.empty() && found.SerialNumber == unit.SerialNumber;
}

// Erase, write and verify, with Program's messages.
CommandResult WriteDevice(TZpE2Data& image, TCommandSink& sink, CommandResult result) {
  sink.StepStarted("erase");
  if (!image.EraseImage())
    return Failed(sink, result, CommandOutcome::OpenFailed, "Failed to open device for erase");
  sink.StepStarted("write");
  if (!image.WriteImage())
    return Failed(sink, result, CommandOutcome::OpenFailed, "Failed to open device for write");
  sink.StepStarted("verify");
  if (!image.VerifyImage())
    return Failed(sink, result, CommandOutcome::DeviceFailed, "Failed to write device");
  return result;
}

}  // namespace

CommandResult ProgramDevice(const ScreenSetup& setup, TCommandSink& sink,
                            const RecordContext& context) {
  TCommandRun run(CommandKind::Program, sink, context);
  CommandResult result;
  sink.Repaint();
  TZpE2Data image;
  sink.StepStarted("open");
  if (!image.CanOpen())
    return run.Finish(Failed(sink, result, CommandOutcome::OpenFailed, "Failed to open device"));
  const std::string manufacturer = Trimmed(setup.Manufacturer);
  const std::string description = Trimmed(setup.Description);
  image.BuildDefault(manufacturer.c_str(), description.c_str(), "");

  const auto productBits = static_cast<std::uint16_t>(HexToWord(setup.ProductId.c_str()) % 4);
  TSerialNumber serial(setup.ManufacturerId.c_str(), productBits);
  PlaceSerial(serial, image);

  const std::uint8_t portNamePrefix[2] = {0x02, 0x03};
  if (!image.AppendDescriptor(portNamePrefix))
    return run.Finish(
        Failed(sink, result, CommandOutcome::DeviceFailed, "Port Name Prefix is too long"));
  image.SetPnpWord(setup.PnP ? 0 : 1);
  const std::uint16_t vendorId = HexToWord(setup.VendorId.c_str());
  const std::uint16_t productId = HexToWord(setup.ProductId.c_str());
  image.SetVendorId(vendorId);
  image.SetProductId(productId);
  image.SetOptions(setup.Options);

  char serialText[kTextBufferSize];
  image.GetSerialNumber(serialText, sizeof serialText);
  if (TCommandRecord* record = run.Record()) {
    // No serial number is written twice, and benches sharing the record take
    // the clock's steps in the order they ask: each claims the first step
    // nobody claimed, then waits for its time, so its number still tells
    // when it was written.
    sink.StepStarted(kReserveSerialStep);
    RecordEntry& entry = run.Entry();
    entry.VendorId = vendorId;
    entry.ProductId = productId;
    for (;;) {
      const std::int64_t now = SerialStepStart(LocalSeconds(platform::GetLocalTime()));
      const TCommandRecord::SerialStep at = [&](std::uint32_t step, RecordEntry& claim) {
        serial.GenerateAt(LocalTimeAt(now + 2 * std::int64_t{step}));
        PlaceSerial(serial, image);
        image.GetSerialNumber(serialText, sizeof serialText);
        claim.SerialNumber = serialText;
        claim.ImageWritten = ImageBytes(image);
      };
      std::uint32_t step = 0;
      std::string reason;
      const auto reservation = record->ReserveSerial(entry, at, kSerialStepsAhead, step, reason);
      if (reservation == TCommandRecord::Reservation::Unavailable) {
        // Nothing reached the device, so there is nothing to record.
        return Failed(sink, result, CommandOutcome::RecordFailed,
                      run.RecordMessage("The device was not programmed", reason).c_str());
      }
      if (reservation == TCommandRecord::Reservation::Reserved) {
        // The claimed number, which may be the unit's own from an attempt
        // whose answer was lost rather than the last one tried.
        std::snprintf(serialText, sizeof serialText, "%s", entry.SerialNumber.c_str());
        PlaceSerial(serialText, image);
        entry.ImageWritten = ImageBytes(image);
        if (LocalSeconds(platform::GetLocalTime()) < now + 2 * std::int64_t{step}) {
          sink.StepStarted(kSerialWaitStep);
          WaitUntil(now + 2 * std::int64_t{step});
        }
        break;
      }
      // Every step within reach is someone's: the next one may free.
      sink.StepStarted(kSerialWaitStep);
      WaitUntil(now + 2);
    }
  }
  char line[128];
  std::snprintf(line, sizeof line, "%-32.32s%s", "PROGRAM DEVICE -- Serial Number", serialText);
  sink.AppendLog(line);
  result.SerialNumber = serialText;

  if (run.Record()) {
    sink.StepStarted(kReadOldImageStep);
    TZpE2Data before;
    if (ReadImageBefore(before, run.Entry())) {
      // The serial the unit already carries tells a retest from a new unit,
      // also when a failed Program left its IDs unwritten.
      if (!before.IsBlank()) {
        char old[kTextBufferSize];
        before.GetSerialNumber(old, sizeof old);
        run.Entry().SerialNumberBefore = old;
        result.SerialNumberBefore = old;
      }
    }
  }
  return run.Finish(WriteDevice(image, sink, result));
}

CommandResult ReadDevice(TCommandSink& sink, const RecordContext& context) {
  TCommandRun run(CommandKind::Read, sink, context);
  CommandResult result;
  TZpE2Data image;
  sink.StepStarted("read");
  if (!image.ReadImage())
    return run.Finish(
        Failed(sink, result, CommandOutcome::OpenFailed, "Failed to open device for read"));
  NoteDevice(image, run.Entry());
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
  return run.Finish(result);
}

CommandResult EraseDevice(TCommandSink& sink, const RecordContext& context) {
  TCommandRun run(CommandKind::Erase, sink, context);
  CommandResult result;
  TZpE2Data image;
  sink.Repaint();
  sink.StepStarted("open");
  if (!image.CanOpen())
    return run.Finish(Failed(sink, result, CommandOutcome::OpenFailed, "Failed to open device"));
  sink.StepStarted("erase");
  if (!image.EraseImage())
    return run.Finish(
        Failed(sink, result, CommandOutcome::OpenFailed, "Failed to open device for erase"));
  result.Status = "Device erased OK";
  sink.ShowStatus(result.Status);
  return run.Finish(result);
}

CommandResult RestoreImage(const EepromImage& restored, const RecordedUnit& unit,
                           TCommandSink& sink, const RecordContext& context) {
  TCommandRun run(CommandKind::Restore, sink, context);
  CommandResult result;
  sink.Repaint();
  TZpE2Data image;
  image.ResetCursor();
  for (std::size_t i = 0; i < restored.size(); i += 2)
    image.PutWord(static_cast<std::uint16_t>(restored[i] | restored[i + 1] << 8));
  sink.StepStarted("open");
  if (!image.CanOpen())
    return run.Finish(Failed(sink, result, CommandOutcome::OpenFailed, "Failed to open device"));
  NoteDevice(image, run.Entry());
  run.Entry().ImageWritten = restored;
  char serialText[kTextBufferSize];
  image.GetSerialNumber(serialText, sizeof serialText);
  result.SerialNumber = serialText;
  char line[128];
  std::snprintf(line, sizeof line, "%-32.32s%s", "RESTORE DEVICE -- Serial Number", serialText);
  sink.AppendLog(line);
  sink.StepStarted("read the old image");
  TZpE2Data before;
  if (!ReadImageBefore(before, run.Entry()) || !Carries(before, unit)) {
    const std::string message =
        "Not restored: the device does not carry serial " + unit.SerialNumber + " of that record";
    return run.Finish(Failed(sink, result, CommandOutcome::DeviceFailed, message.c_str()));
  }
  result = WriteDevice(image, sink, result);
  if (result.Outcome == CommandOutcome::Done) {
    result.Status = "Device restored OK";
    sink.ShowStatus(result.Status);
  }
  return run.Finish(result);
}

}  // namespace vestra
