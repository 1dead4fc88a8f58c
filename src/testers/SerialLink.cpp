/*
 * Moves whole blocks over a port and sets up or queries the device through serial driver requests.
 * The two transfer loops turn partial deliveries into all or nothing, and the request helpers
 * build and take apart the driver's little-endian words byte by byte, so the host's own byte order
 * does not matter.
 */
#include "testers/SerialLink.h"

#include "platform/DriverRequests.h"

namespace vestra {

namespace {

// Lowest byte first: 300 is 0x12C and becomes 2C 01 00 00.
void PutLittle32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

bool WriteAll(platform::Handle handle, const std::uint8_t* buffer, std::uint32_t count) {
  while (true) {
    std::uint32_t moved = 0;
    if (!platform::WriteFile(handle, buffer, count, &moved)) return false;
    // Tested before the zero check, so that a count of 0 succeeds although no byte moved.
    if (moved >= count) return true;
    if (moved == 0) return false;
    buffer += moved;
    count -= moved;
  }
}

bool ReadAll(platform::Handle handle, std::uint8_t* buffer, std::uint32_t count) {
  while (true) {
    std::uint32_t moved = 0;
    if (!platform::ReadFile(handle, buffer, count, &moved)) return false;
    if (moved >= count) return true;
    // A call that succeeds with nothing delivered has timed out; going on would loop for as long
    // as the line stays silent.
    if (moved == 0) return false;
    buffer += moved;
    count -= moved;
  }
}

void SetupDevicePort(platform::Handle device, std::uint32_t rate) {
  std::uint32_t returned = 0;
  std::uint8_t baud[4];
  PutLittle32(baud, rate);
  platform::DeviceIoControl(device, IOCTL_SERIAL_SET_BAUD_RATE, baud, sizeof baud, nullptr, 0,
                            &returned);
  platform::DeviceIoControl(device, IOCTL_SERIAL_SET_LINE_CONTROL, kDeviceLineControl.data(),
                            kDeviceLineControl.size(), nullptr, 0, &returned);
  // Five 32-bit words in the order the request lays down, with the read constant (300) at offset 8
  // and the write constant (200) at 16.
  std::uint8_t timeouts[20];
  PutLittle32(timeouts, kTestTimeouts.ReadIntervalTimeout);
  PutLittle32(timeouts + 4, kTestTimeouts.ReadTotalTimeoutMultiplier);
  PutLittle32(timeouts + 8, kTestTimeouts.ReadTotalTimeoutConstant);
  PutLittle32(timeouts + 12, kTestTimeouts.WriteTotalTimeoutMultiplier);
  PutLittle32(timeouts + 16, kTestTimeouts.WriteTotalTimeoutConstant);
  platform::DeviceIoControl(device, IOCTL_SERIAL_SET_TIMEOUTS, timeouts, sizeof timeouts, nullptr,
                            0, &returned);
}

std::uint32_t QueryDeviceStatus(platform::Handle device) {
  std::uint8_t status[4] = {};
  std::uint32_t returned = 0;
  platform::DeviceIoControl(device, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, status, sizeof status,
                            &returned);
  // The top byte is widened to unsigned first, as shifting it by 24 as an int could run into the
  // sign bit.
  return static_cast<std::uint32_t>(status[0] | status[1] << 8 | status[2] << 16 |
                                    static_cast<std::uint32_t>(status[3]) << 24);
}

}  // namespace vestra
