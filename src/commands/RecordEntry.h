// What a finished device command leaves in the production record: one entry
// per command, whatever its outcome. The commands fill it in; the record
// (src/record) stores it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/CommandResult.h"

namespace vestra {

enum class CommandKind { Program, Read, Erase, Test, TestModem, Restore };

// The name a command is recorded under.
inline const char* CommandName(CommandKind kind) {
  switch (kind) {
    case CommandKind::Program: return "Program";
    case CommandKind::Read: return "Read";
    case CommandKind::Erase: return "Erase";
    case CommandKind::Test: return "Test";
    case CommandKind::TestModem: return "Test Modem";
    case CommandKind::Restore: return "Restore";
  }
  return "";
}

using EepromImage = std::array<std::uint8_t, 128>;

// What was on the device before Program or Restore wrote to it.
enum class ImageBefore { NotRead, Read, Erased, Unreadable };

// The unit a record was made on: the serial number and IDs it recorded, as
// the device holds them (8-bit text). Restore writes a record's image only
// onto the device that carries them now, so that no image restored twice
// gives two devices one serial.
struct RecordedUnit {
  std::string SerialNumber;
  std::uint16_t VendorId = 0;
  std::uint16_t ProductId = 0;
};

struct RecordEntry {
  CommandKind Command = CommandKind::Read;
  std::string Setup;  // the setup's name as the store knows it
  // A station's commands: its name, and the id every step run on one inserted
  // unit shares (the Program and the Test of one insertion). Both empty on the
  // single bench.
  std::string Station;
  std::string UnitId;
  std::chrono::system_clock::time_point Started;
  std::int64_t DurationMs = 0;
  std::string SerialNumber;  // written (Program) or found on the device
  std::optional<std::uint16_t> VendorId;
  std::optional<std::uint16_t> ProductId;
  std::vector<GroupResult> Groups;  // the tests' groups, in order
  bool Passed = false;
  // The error text shown, else the status shown or the verdict line.
  std::string Message;
  std::optional<EepromImage> ImageWritten;
  ImageBefore BeforeState = ImageBefore::NotRead;
  std::optional<EepromImage> ImageBeforeData;  // when BeforeState is Read or Erased
  // Program: the serial number the old image carried (8-bit text), empty when
  // it carried none. One the record gave an earlier unit makes this a retest.
  std::string SerialNumberBefore;
};

}  // namespace vestra
