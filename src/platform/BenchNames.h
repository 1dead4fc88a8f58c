// The names the device and tester code opens the bench by: the device through
// its driver and the PC's two ports of the fixture. Every backend leads them
// to its own nodes (the real bench by its settings, the simulated bench to
// its own device and ports), so these are the only spelling of them.
#pragma once

namespace vestra {

inline constexpr const char* kDevicePath = "\\\\.\\ZPSERI-0";
inline constexpr const char* kCom1Path = "\\\\.\\COM1";
inline constexpr const char* kCom2Path = "\\\\.\\COM2";

}  // namespace vestra
