// What a finished device command leaves behind, and the interface it hands
// that to. The commands know nothing of where it goes; the production record
// implements this interface.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

struct GroupResult {
  std::string Label;
  bool Passed = false;
};

struct CommandResult {
  CommandKind Command = CommandKind::Read;
  std::string Setup;  // the setup's name as the store knows it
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
};

// The commands' view of the record. Every call reports whether it succeeded
// and, if not, why, in words for the operator.
class CommandRecord {
 public:
  virtual ~CommandRecord() = default;

  enum class Reservation { Reserved, Taken, Unavailable };

  // Claims a serial number with its vendor and product ID for a Program
  // about to write it; Taken when anyone sharing the record claimed it before.
  virtual Reservation ReserveSerial(const std::string& serial, std::uint16_t vendorId,
                                    std::uint16_t productId, std::string& reason) = 0;
  // Adds one finished command, whole or not at all; a Program's record also
  // settles its reservation as programmed or failed.
  virtual bool Add(const CommandResult& result, std::string& reason) = 0;
  // How messages name the record: its file or its server and database.
  virtual std::string Name() const = 0;
};

// Where a command's result goes, and the setup it ran under. Without a record
// nothing is recorded and the command runs exactly as it always did.
struct RecordContext {
  CommandRecord* Record = nullptr;
  std::string Setup;
};

}  // namespace vestra
