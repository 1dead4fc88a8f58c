// The device commands of the main window, free of the window: Program writes a
// complete EEPROM image built from the setup on screen and a new serial number,
// Read dumps the EEPROM into the log, Erase clears it. Each makes its own image
// object and drops it before it returns; results go to the sink, and each
// returns how it ended.
#pragma once

#include <cstdint>
#include <string>

#include "commands/CommandRecord.h"
#include "commands/CommandResult.h"
#include "commands/CommandSink.h"

namespace vestra {

// The setup on screen: the five field texts as the fields give them (every
// position, unfilled ones blank) and the Advanced Setup choices.
struct ScreenSetup {
  std::string Manufacturer;
  std::string ManufacturerId;
  std::string VendorId;
  std::string ProductId;
  std::string Description;
  bool PnP = true;
  std::uint16_t Options = 0;
};

// Program's steps between its reservation and its write, as StepStarted names
// them: the reservation, the wait for the two-second step it claimed (the
// first that no bench sharing the record claimed before), and the read of the
// image about to be overwritten.
inline constexpr const char* kReserveSerialStep = "reserve the serial number";
inline constexpr const char* kSerialWaitStep = "wait for the serial number's next step";
inline constexpr const char* kReadOldImageStep = "read the old image";
// How far ahead Program may claim a step: an hour of them, more than any
// line's stations hold at once.
inline constexpr std::uint32_t kSerialStepsAhead = 1800;

// With a record in the context each leaves one record of its result. Program
// then first reserves its serial number in the record and reads the image it is
// about to overwrite; with the record unavailable it refuses before touching
// the device.
CommandResult ProgramDevice(const ScreenSetup& setup, TCommandSink& sink,
                            const RecordContext& context = {});
CommandResult ReadDevice(TCommandSink& sink, const RecordContext& context = {});
CommandResult EraseDevice(TCommandSink& sink, const RecordContext& context = {});

// Writes a recorded image back (erase, write, verify) onto the unit whose
// record it comes from, recorded as its own command; ends with "Device
// restored OK" when the image was verified. A device that does not carry the
// unit's serial number and IDs now is left as it is: the image would give a
// second device a serial that one has already.
CommandResult RestoreImage(const EepromImage& image, const RecordedUnit& unit, TCommandSink& sink,
                           const RecordContext& context = {});

}  // namespace vestra
