// What both testers share: the ports they open, the device's line control,
// the test time-outs, the transfer loops and the device's serial set-up.
#pragma once

#include <array>
#include <cstdint>

#include "platform/BenchNames.h"
#include "platform/Platform.h"

namespace vestra {

// The line-control request's bytes: stop bits, parity, word length.
inline constexpr std::array<std::uint8_t, 3> kDeviceLineControl = {
    static_cast<std::uint8_t>(platform::StopBits::One),
    static_cast<std::uint8_t>(platform::Parity::None), 8};

// Per read call at most 20 ms between bytes and 300 ms + 10 ms per byte asked
// in all; per write call 200 ms + 20 ms per byte.
inline constexpr platform::CommTimeouts kTestTimeouts = {20, 10, 300, 20, 200};

inline constexpr const char* kMode300Baud = "300,n,8,1";
inline constexpr const char* kMode115200Baud = "115200,n,8,1";

// Milliseconds a line is left to settle before its status is read.
inline constexpr std::uint32_t kSettleDelayMs = 50;

// Writes until all count bytes are out; false when a call fails or moves
// no byte.
bool WriteAll(platform::Handle handle, const std::uint8_t* buffer, std::uint32_t count);
// Reads until count bytes are in, collecting partial deliveries; false when a
// call fails or delivers no byte.
bool ReadAll(platform::Handle handle, std::uint8_t* buffer, std::uint32_t count);

// Sets the device's port to rate with the line control and the test
// time-outs. The driver's answers are not examined: the transfers that follow
// show whether the port runs as asked.
void SetupDevicePort(platform::Handle device, std::uint32_t rate);

// The device's modem-status word; 0 (no input active) when the request fails.
std::uint32_t QueryDeviceStatus(platform::Handle device);

}  // namespace vestra
