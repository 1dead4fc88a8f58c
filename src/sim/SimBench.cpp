#include "sim/SimBench.h"

#include "device/DriverRequests.h"

namespace vestra::sim {

SimBench::SimBench(SimClock::Mode mode) : FClock(mode), FDevice(FClock) {
  FEndpoints[kDevicePath] = Endpoint{};
}

void SimBench::SetPresent(const std::string& path, bool present) {
  FEndpoints[path].Present = present;
}

void SimBench::SetHeldElsewhere(const std::string& path, bool held) {
  FEndpoints[path].HeldElsewhere = held;
}

bool SimBench::IsOpen(const std::string& path) const {
  auto found = FEndpoints.find(path);
  return found != FEndpoints.end() && found->second.OpenHandle != platform::InvalidHandle;
}

unsigned SimBench::OpenCount(const std::string& path) const {
  auto found = FEndpoints.find(path);
  return found == FEndpoints.end() ? 0 : found->second.Opens;
}

const std::string* SimBench::PathOf(platform::Handle handle) const {
  auto found = FHandles.find(handle);
  return found == FHandles.end() ? nullptr : &found->second;
}

platform::Handle SimBench::OpenExclusive(const char* path) {
  if (!path) return platform::InvalidHandle;
  auto found = FEndpoints.find(path);
  if (found == FEndpoints.end()) return platform::InvalidHandle;
  Endpoint& endpoint = found->second;
  if (!endpoint.Present || endpoint.HeldElsewhere ||
      endpoint.OpenHandle != platform::InvalidHandle) {
    return platform::InvalidHandle;
  }
  endpoint.OpenHandle = FNextHandle++;
  ++endpoint.Opens;
  FHandles[endpoint.OpenHandle] = found->first;
  return endpoint.OpenHandle;
}

bool SimBench::CloseHandle(platform::Handle handle) {
  auto found = FHandles.find(handle);
  if (found == FHandles.end()) return false;
  FEndpoints[found->second].OpenHandle = platform::InvalidHandle;
  FHandles.erase(found);
  return true;
}

bool SimBench::DeviceIoControl(platform::Handle handle, std::uint32_t code, const void* in,
                               std::uint32_t inSize, void* out, std::uint32_t outSize,
                               std::uint32_t* returned) {
  *returned = 0;
  const std::string* path = PathOf(handle);
  if (!path || *path != kDevicePath) return false;
  // A device pulled while its handle is open answers nothing more.
  if (!FEndpoints[*path].Present) return false;
  return FDevice.IoControl(code, in, inSize, out, outSize, returned);
}

bool SimBench::ReadFile(platform::Handle, void*, std::uint32_t, std::uint32_t* moved) {
  *moved = 0;
  return false;
}

bool SimBench::WriteFile(platform::Handle, const void*, std::uint32_t, std::uint32_t* moved) {
  *moved = 0;
  return false;
}

bool SimBench::BuildCommDcb(const char*, platform::CommState*) { return false; }

bool SimBench::SetCommState(platform::Handle, const platform::CommState&) { return false; }

bool SimBench::SetCommTimeouts(platform::Handle, const platform::CommTimeouts&) { return false; }

bool SimBench::EscapeCommFunction(platform::Handle, platform::EscapeFunction) { return false; }

void SimBench::Sleep(std::uint32_t milliseconds) {
  FClock.Advance(static_cast<std::uint64_t>(milliseconds) * 1000);
}

platform::LocalTime SimBench::GetLocalTime() { return FClock.GetLocalTime(); }

}  // namespace vestra::sim
