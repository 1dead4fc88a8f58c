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

}  // namespace vestra::test
