// The loop-back fixture between the PC's two serial ports and the device: four
// control wires from PC outputs to device inputs. COM2's data lines reach the
// device's through the bench's data wires; COM1's data lines carry nothing.
#pragma once

#include <cstdint>

#include "sim/SimSerial.h"

namespace vestra::sim {

enum class LineFault {
  None,
  Cut,          // the input stays inactive
  StuckActive,  // the input stays active, as if shorted to the active level
  Inverted,     // the input is active exactly while the output is not
};

struct FixtureFaults {
  LineFault Cts = LineFault::None;  // COM2 RTS to device CTS
  LineFault Dsr = LineFault::None;  // COM2 DTR to device DSR
  LineFault Cd = LineFault::None;   // COM1 DTR to device CD
  LineFault Ri = LineFault::None;   // COM1 RTS to device RI

  friend bool operator==(const FixtureFaults&, const FixtureFaults&) = default;
};

class TSimFixture {
 public:
  FixtureFaults& Faults() { return FFaults; }

  // The device's modem-status bits as the PC ports' outputs drive them now.
  std::uint32_t DeviceInputs(const TSimUart& com1, const TSimUart& com2) const;

 private:
  FixtureFaults FFaults;
};

}  // namespace vestra::sim
