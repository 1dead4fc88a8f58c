// The interface a device command hands its record entry to. The commands know
// nothing of where it goes; the production record implements this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "commands/RecordEntry.h"

namespace vestra {

// The commands' view of the record. Every call reports whether it succeeded
// and, if not, why, in words for the operator.
class TCommandRecord {
 public:
  virtual ~TCommandRecord() = default;

  enum class Reservation { Reserved, Taken, Unavailable };

  // Fills a claim's serial number, and the image that carries it, for one of
  // the clock's two-second steps: 0 is the current one, 1 the next, ...
  using SerialStep = std::function<void(std::uint32_t step, RecordEntry& claim)>;

  // Claims, for a Program about to write it, the serial number of the first
  // of `steps` steps from now that nobody sharing the record claimed (with
  // the entry's vendor and product ID), so that benches take the steps in
  // the order they asked; Taken when all are claimed. The entry gets the
  // serial and its image, step the step it belongs to; the Program then
  // waits for that step. A reservation of the entry's unit still without a
  // result (one whose answer was lost) is handed back instead of a new one,
  // with step 0 when its step is not among them. The record shows the
  // Program at once as reserved without a result, so one that never reaches
  // Add stays visible.
  virtual Reservation ReserveSerial(RecordEntry& entry, const SerialStep& at, std::uint32_t steps,
                                    std::uint32_t& step, std::string& reason) = 0;
  // Claims exactly the entry's serial number (or its unit's reservation
  // without a result): Taken when anyone claimed it before.
  Reservation ReserveSerial(const RecordEntry& entry, std::string& reason) {
    RecordEntry claim = entry;
    std::uint32_t step = 0;
    return ReserveSerial(
        claim,
        [&entry](std::uint32_t, RecordEntry& given) {
          given.SerialNumber = entry.SerialNumber;
          given.ImageWritten = entry.ImageWritten;
        },
        1, step, reason);
  }
  // Adds one finished command, whole or not at all; a Program's entry also
  // settles its reservation as programmed or failed.
  virtual bool Add(const RecordEntry& entry, std::string& reason) = 0;
  // How messages name the record: its file or its server and database.
  virtual std::string Name() const = 0;

  // Whether the last call failed because the record is away (it cannot be
  // reached, refuses a connection, waits on a lock, its disk is full) rather
  // than because it refused: a line pauses for a record that is away, it
  // does not fail units for it.
  virtual bool Away() const { return false; }
  // Whether the record answers now, with whatever waited for it taken in;
  // false, with why, while it is away.
  virtual bool Answers(std::string& reason) {
    (void)reason;
    return true;
  }
};

// Where a command's result goes, and the setup it ran under; on a station,
// also the station and the unit in it (see RecordEntry). Without a record
// nothing is recorded and the command runs exactly as it always did.
struct RecordContext {
  TCommandRecord* Record = nullptr;
  std::string Setup;
  std::string Station = {};
  std::string UnitId = {};
};

}  // namespace vestra
