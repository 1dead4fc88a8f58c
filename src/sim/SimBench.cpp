/*
 * Plays the operating system's side of a bench with one device and two serial ports, so that code
 * written for handles and I/O calls runs without hardware. OpenExclusive ties a new handle to a
 * path in FHandles and to that path's endpoint; later calls go from handle to path and, while the
 * endpoint is present, on to its UART or, for control requests, to FDevice. SetSerialSide decides
 * how UARTs, wires and modem are joined. Calls from outside hold a TCall, while PathOf, UartAt and
 * UartOf rely on their caller's lock.
 */
#include "sim/SimBench.h"

#include "platform/DriverRequests.h"
#include "platform/ModeText.h"

namespace vestra::sim {

// One call from outside: worked out under the bench's lock, its time passed
// once the lock is released, so that the operator can reach the bench
// meanwhile and a line's timeline can move on.
class TSimBench::TCall {
 public:
  // Defer runs in the body, after FLock has taken the mutex. The const_cast lets const queries
  // such as IsOpen use the same guard.
  explicit TCall(const TSimBench& bench)
      : FClock(const_cast<TSimClock&>(bench.FClock)), FLock(bench.FMutex) {
    FClock.Defer();
  }
  // The owed time is taken while the mutex is still held and paid after the explicit unlock. Left
  // to FLock's own destructor, the unlock would come only after Pay, and other threads would be
  // shut out for the whole wait.
  ~TCall() {
    const TSimClock::Owed owed = FClock.TakeOwed();
    FLock.unlock();
    FClock.Pay(owed);
  }
  TCall(const TCall&) = delete;
  TCall& operator=(const TCall&) = delete;

 private:
  TSimClock& FClock;
  std::unique_lock<std::recursive_mutex> FLock;
};

TSimBench::TSimBench(TSimClock::Mode mode) : FClock(mode), FDevice(FClock) {
  FEndpoints[kDevicePath] = Endpoint{};
  FEndpoints[kCom1Path] = Endpoint{};
  FEndpoints[kCom2Path] = Endpoint{};
  SetSerialSide(SerialSide::Fixture);
}

TSimBench::TSimBench(TSimTimeline& timeline) : FClock(timeline), FDevice(FClock) {
  FEndpoints[kDevicePath] = Endpoint{};
  FEndpoints[kCom1Path] = Endpoint{};
  FEndpoints[kCom2Path] = Endpoint{};
  SetSerialSide(SerialSide::Fixture);
}

// The mutex is recursive, so the thread holding this lock can still call the bench; other threads
// wait until it is released.
std::unique_lock<std::recursive_mutex> TSimBench::Lock() const {
  return std::unique_lock<std::recursive_mutex>(FMutex);
}

// Fixture joins COM2 through FToDevice to the device, and the device through FFromDevice back to
// COM2; Modem puts FModem in COM2's place. The sender not in use is connected to nullptr, since
// after a change of side it would otherwise still feed FToDevice. COM1 is connected to nothing on
// either side and only handed to the fixture for the input lines.
void TSimBench::SetSerialSide(SerialSide side) {
  TCall call(*this);
  FSide = side;
  TSimUart& device = FDevice.Serial();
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

void TSimBench::SetRejectedRates(const std::string& path, const std::set<std::uint32_t>& rates) {
  TCall call(*this);
  FEndpoints[path].RejectedRates = rates;
}

// An open handle survives removal: it stays in both tables and can be closed, but reads, writes
// and control requests through it fail until the path is present again.
void TSimBench::SetPresent(const std::string& path, bool present) {
  TCall call(*this);
  FEndpoints[path].Present = present;
}

void TSimBench::SetHeldElsewhere(const std::string& path, bool held) {
  TCall call(*this);
  FEndpoints[path].HeldElsewhere = held;
}

bool TSimBench::IsOpen(const std::string& path) const {
  TCall call(*this);
  auto found = FEndpoints.find(path);
  return found != FEndpoints.end() && found->second.OpenHandle != platform::InvalidHandle;
}

unsigned TSimBench::OpenCount(const std::string& path) const {
  TCall call(*this);
  auto found = FEndpoints.find(path);
  return found == FEndpoints.end() ? 0 : found->second.Opens;
}

std::size_t TSimBench::OpenHandles() const {
  TCall call(*this);
  return FHandles.size();
}

void TSimBench::SetDropOutAt(std::optional<std::uint32_t> code) {
  TCall call(*this);
  FDropOutAt = code;
}

const std::string* TSimBench::PathOf(platform::Handle handle) const {
  auto found = FHandles.find(handle);
  return found == FHandles.end() ? nullptr : &found->second;
}

platform::Handle TSimBench::OpenExclusive(const char* path) {
  TCall call(*this);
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
  // Numbers are handed out upwards, so a handle kept after CloseHandle finds nothing in FHandles,
  // even when its path has been opened again.
  endpoint.OpenHandle = FNextHandle++;
  ++endpoint.Opens;
  FHandles[endpoint.OpenHandle] = found->first;
  // A driver keeps nothing that came in while its port was closed, nor what
  // an earlier handle left unread.
  if (TSimUart* uart = UartAt(found->first)) uart->DiscardReceived();
  return endpoint.OpenHandle;
}

bool TSimBench::CloseHandle(platform::Handle handle) {
  TCall call(*this);
  auto found = FHandles.find(handle);
  if (found == FHandles.end()) return false;
  // The endpoint is freed first because its path is read from the entry that the next line erases.
  FEndpoints[found->second].OpenHandle = platform::InvalidHandle;
  FHandles.erase(found);
  return true;
}

bool TSimBench::DeviceIoControl(platform::Handle handle, std::uint32_t code, const void* in,
                                std::uint32_t inSize, void* out, std::uint32_t outSize,
                                std::uint32_t* returned) {
  TCall call(*this);
  *returned = 0;
  const std::string* path = PathOf(handle);
  if (!path || *path != kDevicePath) return false;
  // A device pulled while its handle is open answers nothing more.
  if (!FEndpoints[*path].Present) return false;
  // Fires once: this request does not reach FDevice, and later ones fail on Present. With the code
  // cleared, the same request goes through after SetPresent brings the device back. An empty
  // FDropOutAt equals no code.
  if (FDropOutAt == code) {
    FDropOutAt.reset();
    FEndpoints[*path].Present = false;
    return false;
  }
  return FDevice.IoControl(code, in, inSize, out, outSize, returned);
}

TSimUart* TSimBench::UartAt(const std::string& path) {
  if (path == kDevicePath) return &FDevice.Serial();
  if (path == kCom1Path) return &FCom1;
  if (path == kCom2Path) return &FCom2;
  return nullptr;
}

TSimUart* TSimBench::UartOf(platform::Handle handle) {
  const std::string* path = PathOf(handle);
  if (!path || !FEndpoints[*path].Present) return nullptr;
  return UartAt(*path);
}

bool TSimBench::ReadFile(platform::Handle handle, void* buffer, std::uint32_t count,
                         std::uint32_t* moved) {
  TCall call(*this);
  *moved = 0;
  TSimUart* uart = UartOf(handle);
  return uart && buffer && uart->Read(buffer, count, moved);
}

bool TSimBench::WriteFile(platform::Handle handle, const void* buffer, std::uint32_t count,
                          std::uint32_t* moved) {
  TCall call(*this);
  *moved = 0;
  TSimUart* uart = UartOf(handle);
  return uart && buffer && uart->Write(buffer, count, moved);
}

bool TSimBench::BuildCommDcb(const char* mode, platform::CommState* state) {
  TCall call(*this);
  return platform::ParseModeText(mode, state);
}

bool TSimBench::SetCommState(platform::Handle handle, const platform::CommState& state) {
  TCall call(*this);
  TSimUart* uart = UartOf(handle);
  if (!uart) return false;
  const SerialFrame frame{state.BaudRate, state.ByteSize, state.Parity, state.StopBits};
  // Checked before anything is changed, so a refused state leaves frame and lines as they were.
  // PathOf cannot give nullptr here, because UartOf has already found the handle.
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

bool TSimBench::SetCommTimeouts(platform::Handle handle, const platform::CommTimeouts& timeouts) {
  TCall call(*this);
  TSimUart* uart = UartOf(handle);
  if (!uart) return false;
  uart->SetTimeouts(timeouts);
  return true;
}

bool TSimBench::EscapeCommFunction(platform::Handle handle, platform::EscapeFunction function) {
  TCall call(*this);
  TSimUart* uart = UartOf(handle);
  if (!uart) return false;
  switch (function) {
    case platform::EscapeFunction::SetRts: uart->SetRts(true); return true;
    case platform::EscapeFunction::ClrRts: uart->SetRts(false); return true;
    case platform::EscapeFunction::SetDtr: uart->SetDtr(true); return true;
    case platform::EscapeFunction::ClrDtr: uart->SetDtr(false); return true;
  }
  return false;
}

bool TSimBench::PurgeComm(platform::Handle handle, std::uint32_t flags) {
  TCall call(*this);
  const std::string* path = PathOf(handle);
  if (path && *path == kDevicePath) {
    // The flags travel low byte first, so 0x0008 becomes 08 00 00 00. Going through
    // DeviceIoControl makes a missing device or a drop-out set for this code count here too; its
    // second TCall on the same thread needs the recursive mutex.
    const std::uint8_t request[4] = {
        static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8),
        static_cast<std::uint8_t>(flags >> 16), static_cast<std::uint8_t>(flags >> 24)};
    std::uint32_t returned = 0;
    return DeviceIoControl(handle, IOCTL_SERIAL_PURGE, request, sizeof request, nullptr, 0,
                           &returned);
  }
  TSimUart* uart = UartOf(handle);
  if (!uart || (flags & ~platform::PurgeKnownFlags)) return false;
  // Other known flags are accepted without effect; an unknown one is refused above, before
  // anything is discarded.
  if (flags & platform::PurgeRxClear) uart->DiscardReceived();
  return true;
}

void TSimBench::Sleep(std::uint32_t milliseconds) {
  TCall call(*this);
  // Widened before the multiplication: 5,000,000 ms give 5,000,000,000, more than 32 bits hold.
  FClock.Advance(static_cast<std::uint64_t>(milliseconds) * 1000);
}

platform::LocalTime TSimBench::GetLocalTime() {
  TCall call(*this);
  return FClock.GetLocalTime();
}

}  // namespace vestra::sim
