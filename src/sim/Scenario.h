// A scenario: the whole bench set up for one situation, as a plain value. It
// says what the device's EEPROM holds and what its driver reports, which
// ports are there, what the device's serial port is connected to, and which
// faults are in. Tests build their own; the application names one at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/SimBench.h"

namespace vestra::sim {

// An EEPROM image as the bench tool programs it: the texts as USB string
// descriptors after the offset table, an empty port name prefix, Plug and
// Play on, the IDs and the options word, format flag 1 and the checksum.
// Texts too long for the image are cut.
std::array<std::uint8_t, 128> ProgrammedImage(const DeviceInfo& info, std::uint16_t options);
std::array<std::uint8_t, 128> ErasedImage();

// One path of the bench as another program or the operator left it.
struct PathState {
  bool Present = true;
  bool HeldElsewhere = false;
  std::set<std::uint32_t> RejectedRates;  // a PC port's UART cannot take these
};

struct Scenario {
  std::string Name;
  PathState Device;
  PathState Com1;
  PathState Com2;
  std::array<std::uint8_t, 128> Image = ErasedImage();  // the EEPROM
  DeviceInfo Info;                                      // what the driver reports about the device
  SerialSide Side = SerialSide::Fixture;
  FixtureFaults Fixture;
  WireFaults ToDevice;    // into the device's receive line
  WireFaults FromDevice;  // out of the device's transmit line
  ModemFaults Modem;
};

// Sets a freshly made bench up as the scenario says.
void ApplyScenario(const Scenario& scenario, TSimBench& bench);

// The named scenarios; FindScenario gives nullptr for an unknown name.
const Scenario* FindScenario(const std::string& name);
std::vector<std::string> ScenarioNames();

}  // namespace vestra::sim
