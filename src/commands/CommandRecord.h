// The interface a device command hands its record entry to. The commands know
// nothing of where it goes; the production record implements this interface.
#pragma once

#include <cstdint>
#include <string>

#include "commands/RecordEntry.h"

namespace vestra {

// The commands' view of the record. Every call reports whether it succeeded
// and, if not, why, in words for the operator.
class CommandRecord {
 public:
  virtual ~CommandRecord() = default;

  enum class Reservation { Reserved, Taken, Unavailable };

  // Claims the entry's serial number with its vendor and product ID for a
  // Program about to write it, Taken when anyone sharing the record claimed
  // it before. The record shows the Program at once as reserved without a
  // result, so one that never reaches Add stays visible.
  virtual Reservation ReserveSerial(const RecordEntry& entry, std::string& reason) = 0;
  // Adds one finished command, whole or not at all; a Program's entry also
  // settles its reservation as programmed or failed.
  virtual bool Add(const RecordEntry& entry, std::string& reason) = 0;
  // How messages name the record: its file or its server and database.
  virtual std::string Name() const = 0;
};

// Where a command's result goes, and the setup it ran under; on a station,
// also the station and the unit in it (see RecordEntry). Without a record
// nothing is recorded and the command runs exactly as it always did.
struct RecordContext {
  CommandRecord* Record = nullptr;
  std::string Setup;
  std::string Station = {};
  std::string Unit = {};
};

}  // namespace vestra
