/*
 * Derives the device's modem-status bits from the PC ports' present DTR and RTS levels, each
 * passed through its wire's fault; no result is kept, so a changed level or fault shows at the
 * next call.
 */
#include "sim/SimFixture.h"

#include "platform/DriverRequests.h"

namespace vestra::sim {

namespace {

std::uint32_t Wire(bool output, LineFault fault, std::uint32_t bit) {
  bool input = output;
  switch (fault) {
    case LineFault::None: break;
    case LineFault::Cut: input = false; break;
    case LineFault::StuckActive: input = true; break;
    case LineFault::Inverted: input = !output; break;
  }
  return input ? bit : 0;
}

}  // namespace

std::uint32_t TSimFixture::DeviceInputs(const TSimUart& com1, const TSimUart& com2) const {
  return Wire(com2.Rts(), FFaults.Cts, SERIAL_CTS_STATE) |
         Wire(com2.Dtr(), FFaults.Dsr, SERIAL_DSR_STATE) |
         Wire(com1.Dtr(), FFaults.Cd, SERIAL_DCD_STATE) |
         Wire(com1.Rts(), FFaults.Ri, SERIAL_RI_STATE);
}

}  // namespace vestra::sim
