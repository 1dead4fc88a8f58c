// The simulated bench as a platform backend: the device and its driver, on a
// clock of its own. Paths open exclusively and only while present; every call
// on a handle reaches the object the handle was opened on.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/Platform.h"
#include "sim/SimClock.h"
#include "sim/SimDevice.h"

namespace vestra::sim {

class SimBench : public platform::Backend {
 public:
  explicit SimBench(SimClock::Mode mode = SimClock::Mode::Virtual);
  SimBench(const SimBench&) = delete;
  SimBench& operator=(const SimBench&) = delete;

  SimClock& Clock() { return FClock; }
  SimDevice& Device() { return FDevice; }

  // Whether a path exists at all (a device unplugged, a port missing).
  void SetPresent(const std::string& path, bool present);
  // Whether another program holds the path open, so that an exclusive open fails.
  void SetHeldElsewhere(const std::string& path, bool held);
  bool IsOpen(const std::string& path) const;
  // Successful opens of a path since the bench was made.
  unsigned OpenCount(const std::string& path) const;

  platform::Handle OpenExclusive(const char* path) override;
  bool CloseHandle(platform::Handle handle) override;
  bool DeviceIoControl(platform::Handle handle, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* returned) override;
  bool ReadFile(platform::Handle handle, void* buffer, std::uint32_t count,
                std::uint32_t* moved) override;
  bool WriteFile(platform::Handle handle, const void* buffer, std::uint32_t count,
                 std::uint32_t* moved) override;
  bool BuildCommDcb(const char* mode, platform::CommState* state) override;
  bool SetCommState(platform::Handle handle, const platform::CommState& state) override;
  bool SetCommTimeouts(platform::Handle handle, const platform::CommTimeouts& timeouts) override;
  bool EscapeCommFunction(platform::Handle handle, platform::EscapeFunction function) override;
  void Sleep(std::uint32_t milliseconds) override;
  platform::LocalTime GetLocalTime() override;

 private:
  struct Endpoint {
    bool Present = true;
    bool HeldElsewhere = false;
    platform::Handle OpenHandle = platform::InvalidHandle;
    unsigned Opens = 0;
  };

  // The path a handle was opened on, or nullptr for a handle that is not open.
  const std::string* PathOf(platform::Handle handle) const;

  SimClock FClock;
  SimDevice FDevice;
  std::map<std::string, Endpoint> FEndpoints;
  std::map<platform::Handle, std::string> FHandles;
  platform::Handle FNextHandle = 0x100;
};

}  // namespace vestra::sim
