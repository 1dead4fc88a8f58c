// The setup most command tests program: as the five fields give it, every
// position filled or blank.
#pragma once

#include <string>

#include "commands/DeviceCommands.h"

namespace vestra::test {

inline ScreenSetup Acme() {
  return {"Acme            ",
          "AC",
          "1234",
          "5678",
          std::string("USB Serial Port") + std::string(23, ' '),
          true,
          0x000A};
}

// The product of the simulated line's units: the loop-back product of the
// "loopback" scenario.
inline ScreenSetup AcmeSerialPort() {
  ScreenSetup setup = Acme();
  setup.VendorId = "1A2B";
  setup.ProductId = "0101";
  setup.Options = 0x0300;
  return setup;
}

}  // namespace vestra::test
