// The simulated bench as a platform backend: the device and its driver, the
// PC's serial ports COM1 and COM2, and on the device's serial side either the
// loop-back fixture that wires it to the PC ports or the modem of a modem
// product; all on a clock of their own. Paths open exclusively and only while
// present; every call on a handle reaches the object the handle was opened on.
// A run of the bench's clock starts whenever a path opens while none is open.
//
// Several threads may reach one bench (a station's thread through the seam,
// the line's operator changing the unit): every call takes the bench's lock,
// and the time a call takes passes after the lock is released. The accessors
// that hand out parts (Device(), Fixture(), ...) are for the thread that owns
// the bench, or for another one under Lock().
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/BenchNames.h"
#include "platform/Platform.h"
#include "sim/SimClock.h"
#include "sim/SimDevice.h"
#include "sim/SimFixture.h"
#include "sim/SimModem.h"
#include "sim/SimSerial.h"

namespace vestra::sim {

// What the device's serial port is connected to.
enum class SerialSide { Fixture, Modem };

class TSimBench : public platform::TBackend {
 public:
  explicit TSimBench(TSimClock::Mode mode = TSimClock::Mode::Virtual);
  // A bench of a line: on a virtual timeline it keeps the timeline's time.
  explicit TSimBench(TSimTimeline& timeline);
  TSimBench(const TSimBench&) = delete;
  TSimBench& operator=(const TSimBench&) = delete;

  // Holds the bench still for another thread's several changes or looks.
  std::unique_lock<std::recursive_mutex> Lock() const;

  TSimClock& Clock() { return FClock; }
  TSimDevice& Device() { return FDevice; }
  // The PC ports. Their DTR and RTS keep their level when a handle closes:
  // whoever raised them has to drop them.
  TSimUart& Com1() { return FCom1; }
  TSimUart& Com2() { return FCom2; }
  TSimFixture& Fixture() { return FFixture; }
  TSimModem& Modem() { return FModem; }
  // The data wires into and out of the device's serial port, whichever side
  // is connected.
  TSimWire& ToDevice() { return FToDevice; }
  TSimWire& FromDevice() { return FFromDevice; }

  SerialSide GetSerialSide() const { return FSide; }
  void SetSerialSide(SerialSide side);

  // Whether a path exists at all (a device unplugged, a port missing).
  void SetPresent(const std::string& path, bool present);
  // Whether another program holds the path open, so that an exclusive open fails.
  void SetHeldElsewhere(const std::string& path, bool held);
  bool IsOpen(const std::string& path) const;
  // Successful opens of a path since the bench was made.
  unsigned OpenCount(const std::string& path) const;
  // Handles open now, on any path.
  std::size_t OpenHandles() const;
  // The device drops out (as if pulled) when a request of this code reaches
  // it, and the request fails; nullopt: it stays.
  void SetDropOutAt(std::optional<std::uint32_t> code);
  // Rates a port's UART cannot be set to: setting its state to one fails.
  void SetRejectedRates(const std::string& path, const std::set<std::uint32_t>& rates);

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
  // On the device the purge is a request to its driver, as on Windows.
  bool PurgeComm(platform::Handle handle, std::uint32_t flags) override;
  void Sleep(std::uint32_t milliseconds) override;
  platform::LocalTime GetLocalTime() override;

 private:
  struct Endpoint {
    bool Present = true;
    bool HeldElsewhere = false;
    platform::Handle OpenHandle = platform::InvalidHandle;
    unsigned Opens = 0;
    std::set<std::uint32_t> RejectedRates;
  };

  class TCall;

  // The path a handle was opened on, or nullptr for a handle that is not open.
  const std::string* PathOf(platform::Handle handle) const;
  // The serial port behind a path, or nullptr for a path without one.
  TSimUart* UartAt(const std::string& path);
  // The serial port behind an open handle whose path is still present.
  TSimUart* UartOf(platform::Handle handle);

  mutable std::recursive_mutex FMutex;
  TSimClock FClock;
  TSimDevice FDevice;
  TSimUart FCom1{FClock};
  TSimUart FCom2{FClock};
  TSimWire FToDevice;
  TSimWire FFromDevice;
  TSimFixture FFixture;
  TSimModem FModem;
  SerialSide FSide = SerialSide::Fixture;
  std::map<std::string, Endpoint> FEndpoints;
  std::map<platform::Handle, std::string> FHandles;
  platform::Handle FNextHandle = 0x100;
  std::optional<std::uint32_t> FDropOutAt;
};

}  // namespace vestra::sim
