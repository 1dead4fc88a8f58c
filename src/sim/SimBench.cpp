#include "sim/SimBench.h"

#include "platform/DriverRequests.h"
#include "platform/ModeText.h"

namespace vestra::sim {

// One call from outside: worked out under the bench's lock, its time passed
// once the lock is released, so that the operator can reach the bench
// meanwhile and a line's timeline can move on.
class SimBench::Call {
 public:
  explicit Call(const SimBench& bench)
      : FClock(const_cast<SimClock&>(bench.FClock)), FLock(bench.FMutex) {
    FClock.Defer();
  }
  ~Call() {
    const SimClock::Owed owed = FClock.TakeOwed();
    FLock.unlock();
    FClock.Pay(owed);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  SimClock& FClock;
  std::unique_lock<std::recursive_mutex> FLock;
};

SimBench::SimBench(SimClock::Mode mode) : FClock(mode), FDevice(FClock) {
  FEndpoints[kDevicePath] = Endpoint{};
  FEndpoints[kCom1Path] = Endpoint{};
  FEndpoints[kCom2Path] = Endpoint{};
  SetSerialSide(SerialSide::Fixture);
}

SimBench::SimBench(SimTimeline& timeline) : FClock(timeline), FDevice(FClock) {
  FEndpoints[kDevicePath] = Endpoint{};
  FEndpoints[kCom1Path] = Endpoint{};
  FEndpoints[kCom2Path] = Endpoint{};
  SetSerialSide(SerialSide::Fixture);
}

std::unique_lock<std::recursive_mutex> SimBench::Lock() const {
  return std::unique_lock<std::recursive_mutex>(FMutex);
}

void SimBench::SetSerialSide(SerialSide side) {
  Call call(*this);
  FSide = side;
  SimUart& device = FDevice.Serial();
  device.Connect(&FFromDevice);
  FToDevice.Connect(&device);
  FCom1.Connect(nullptr);
  if (side == SerialSide::Fixture) {
    FCom2.Connect(&FToDevice);
    FFromDevice.Connect(&FCom2);
    FModem.Connect(nullptr);
    FDevice.SetInputLines([this] { return FFixture.DeviceInputs(FCom1, FCom2); });
  } else {
    FCom2.Connect(nullptr);
    FFromDevice.Connect(&FModem);
    FModem.Connect(&FToDevice);
    FDevice.SetInputLines([this] { return FModem.StatusLines(FDevice.Serial().Rts()); });
  }
}

void SimBench::SetRejectedRates(const std::string& path, const std::set<std::uint32_t>& rates) {
  Call call(*this);
  FEndpoints[path].RejectedRates = rates;
}

void SimBench::SetPresent(const std::string& path, bool present) {
  Call call(*this);
  FEndpoints[path].Present = present;
}

void SimBench::SetHeldElsewhere(const std::string& path, bool held) {
  Call call(*this);
  FEndpoints[path].HeldElsewhere = held;
}

bool SimBench::IsOpen(const std::string& path) const {
  Call call(*this);
  auto found = FEndpoints.find(path);
  return found != FEndpoints.end() && found->second.OpenHandle != platform::InvalidHandle;
}

unsigned SimBench::OpenCount(const std::string& path) const {
  Call call(*this);
  auto found = FEndpoints.find(path);
  return found == FEndpoints.end() ? 0 : found->second.Opens;
}

std::size_t SimBench::OpenHandles() const {
  Call call(*this);
  return FHandles.size();
}

void SimBench::SetDropOutAt(std::optional<std::uint32_t> code) {
  Call call(*this);
  FDropOutAt = code;
}

const std::string* SimBench::PathOf(platform::Handle handle) const {
  auto found = FHandles.find(handle);
  return found == FHandles.end() ? nullptr : &found->second;
}

platform::Handle SimBench::OpenExclusive(const char* path) {
  Call call(*this);
  if (!path) return platform::InvalidHandle;
  auto found = FEndpoints.find(path);
  if (found == FEndpoints.end()) return platform::InvalidHandle;
  Endpoint& endpoint = found->second;
  if (!endpoint.Present || endpoint.HeldElsewhere ||
      endpoint.OpenHandle != platform::InvalidHandle) {
    return platform::InvalidHandle;
  }
  // Nothing open means no command is running: the bench may have stood idle.
  if (FHandles.empty()) FClock.StartRun();
  endpoint.OpenHandle = FNextHandle++;
  ++endpoint.Opens;
  FHandles[endpoint.OpenHandle] = found->first;
  // A driver keeps nothing that came in while its port was closed, nor what
  // an earlier handle left unread.
  if (SimUart* uart = UartAt(found->first)) uart->DiscardReceived();
  return endpoint.OpenHandle;
}

bool SimBench::CloseHandle(platform::Handle handle) {
  Call call(*this);
  auto found = FHandles.find(handle);
  if (found == FHandles.end()) return false;
  FEndpoints[found->second].OpenHandle = platform::InvalidHandle;
  FHandles.erase(found);
  return true;
}

bool SimBench::DeviceIoControl(platform::Handle handle, std::uint32_t code, const void* in,
                               std::uint32_t inSize, void* out, std::uint32_t outSize,
                               std::uint32_t* returned) {
  Call call(*this);
  *returned = 0;
  const std::string* path = PathOf(handle);
  if (!path || *path != kDevicePath) return false;
  // A device pulled while its handle is open answers nothing more.
  if (!FEndpoints[*path].Present) return false;
  if (FDropOutAt == code) {
    FDropOutAt.reset();
    FEndpoints[*path].Present = false;
    return false;
  }
  return FDevice.IoControl(code, in, inSize, out, outSize, returned);
}

SimUart* SimBench::UartAt(const std::string& path) {
  if (path == kDevicePath) return &FDevice.Serial();
  if (path == kCom1Path) return &FCom1;
  if (path == kCom2Path) return &FCom2;
  return nullptr;
}

SimUart* SimBench::UartOf(platform::Handle handle) {
  const std::string* path = PathOf(handle);
  if (!path || !FEndpoints[*path].Present) return nullptr;
  return UartAt(*path);
}

bool SimBench::ReadFile(platform::Handle handle, void* buffer, std::uint32_t count,
                        std::uint32_t* moved) {
  Call call(*this);
  *moved = 0;
  SimUart* uart = UartOf(handle);
  return uart && buffer && uart->Read(buffer, count, moved);
}

bool SimBench::WriteFile(platform::Handle handle, const void* buffer, std::uint32_t count,
                         std::uint32_t* moved) {
  Call call(*this);
  *moved = 0;
  SimUart* uart = UartOf(handle);
  return uart && buffer && uart->Write(buffer, count, moved);
}

bool SimBench::BuildCommDcb(const char* mode, platform::CommState* state) {
  Call call(*this);
  return platform::ParseModeText(mode, state);
}

bool SimBench::SetCommState(platform::Handle handle, const platform::CommState& state) {
  Call call(*this);
  SimUart* uart = UartOf(handle);
  if (!uart) return false;
  const SerialFrame frame{state.BaudRate, state.ByteSize, state.Parity, state.StopBits};
  if (!frame.IsValid() || FEndpoints[*PathOf(handle)].RejectedRates.count(frame.Baud)) {
    return false;
  }
  uart->SetFrame(frame);
  // As a real port does, the state's DTR and RTS control take effect at once:
  // "enable" (and handshaking, while there is room to receive) raises the line.
  uart->SetDtr(state.DtrControl != platform::LineControl::Disable);
  uart->SetRts(state.RtsControl != platform::LineControl::Disable &&
               state.RtsControl != platform::LineControl::Toggle);
  return true;
}

bool SimBench::SetCommTimeouts(platform::Handle handle, const platform::CommTimeouts& timeouts) {
  Call call(*this);
  SimUart* uart = UartOf(handle);
  if (!uart) return false;
  uart->SetTimeouts(timeouts);
  return true;
}

bool SimBench::EscapeCommFunction(platform::Handle handle, platform::EscapeFunction function) {
  Call call(*this);
  SimUart* uart = UartOf(handle);
  if (!uart) return false;
  switch (function) {
    case platform::EscapeFunction::SetRts: uart->SetRts(true); return true;
    case platform::EscapeFunction::ClrRts: uart->SetRts(false); return true;
    case platform::EscapeFunction::SetDtr: uart->SetDtr(true); return true;
    case platform::EscapeFunction::ClrDtr: uart->SetDtr(false); return true;
  }
  return false;
}

bool SimBench::PurgeComm(platform::Handle handle, std::uint32_t flags) {
  Call call(*this);
  const std::string* path = PathOf(handle);
  if (path && *path == kDevicePath) {
    const std::uint8_t request[4] = {
        static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8),
        static_cast<std::uint8_t>(flags >> 16), static_cast<std::uint8_t>(flags >> 24)};
    std::uint32_t returned = 0;
    return DeviceIoControl(handle, IOCTL_SERIAL_PURGE, request, sizeof request, nullptr, 0,
                           &returned);
  }
  SimUart* uart = UartOf(handle);
  if (!uart || (flags & ~platform::PurgeKnownFlags)) return false;
  if (flags & platform::PurgeRxClear) uart->DiscardReceived();
  return true;
}

void SimBench::Sleep(std::uint32_t milliseconds) {
  Call call(*this);
  FClock.Advance(static_cast<std::uint64_t>(milliseconds) * 1000);
}

platform::LocalTime SimBench::GetLocalTime() {
  Call call(*this);
  return FClock.GetLocalTime();
}

}  // namespace vestra::sim
