#include "platform/Platform.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

namespace vestra::platform {

namespace {

Backend* gBackend = nullptr;
TraceSink gTrace;

[[gnu::format(printf, 2, 3)]] void Trace(bool failed, const char* format, ...) {
  if (!gTrace) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  const std::string why = failed && gBackend ? gBackend->LastErrorText() : std::string();
  gTrace(why.empty() ? std::string(line) : std::string(line) + " [" + why + "]");
}

}  // namespace

void InstallBackend(Backend* backend) { gBackend = backend; }

Backend* InstalledBackend() { return gBackend; }

ScopedBackend::ScopedBackend(Backend& backend) : FPrevious(gBackend) { gBackend = &backend; }

ScopedBackend::~ScopedBackend() { gBackend = FPrevious; }

void SetTraceSink(TraceSink sink) { gTrace = std::move(sink); }

Handle OpenExclusive(const char* path) {
  Handle handle = gBackend ? gBackend->OpenExclusive(path) : InvalidHandle;
  Trace(handle == InvalidHandle, "OpenExclusive(%s) -> %lld", path, static_cast<long long>(handle));
  return handle;
}

bool CloseHandle(Handle handle) {
  bool ok = gBackend && gBackend->CloseHandle(handle);
  Trace(!ok, "CloseHandle(%lld) -> %d", static_cast<long long>(handle), ok);
  return ok;
}

bool DeviceIoControl(Handle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                     void* out, std::uint32_t outSize, std::uint32_t* returned) {
  std::uint32_t count = 0;
  bool ok = gBackend && gBackend->DeviceIoControl(handle, code, in, inSize, out, outSize, &count);
  if (returned) *returned = count;
  Trace(!ok, "DeviceIoControl(%lld, 0x%06X, in %u, out %u) -> %d, %u returned",
        static_cast<long long>(handle), code, inSize, outSize, ok, count);
  return ok;
}

bool ReadFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* moved) {
  std::uint32_t done = 0;
  bool ok = gBackend && gBackend->ReadFile(handle, buffer, count, &done);
  if (moved) *moved = done;
  Trace(!ok, "ReadFile(%lld, %u) -> %d, %u read", static_cast<long long>(handle), count, ok, done);
  return ok;
}

bool WriteFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t* moved) {
  std::uint32_t done = 0;
  bool ok = gBackend && gBackend->WriteFile(handle, buffer, count, &done);
  if (moved) *moved = done;
  Trace(!ok, "WriteFile(%lld, %u) -> %d, %u written", static_cast<long long>(handle), count, ok,
        done);
  return ok;
}

bool BuildCommDcb(const char* mode, CommState* state) {
  bool ok = gBackend && state && gBackend->BuildCommDcb(mode, state);
  Trace(!ok, "BuildCommDcb(%s) -> %d", mode ? mode : "(null)", ok);
  return ok;
}

bool SetCommState(Handle handle, const CommState& state) {
  bool ok = gBackend && gBackend->SetCommState(handle, state);
  Trace(!ok, "SetCommState(%lld, %u baud) -> %d", static_cast<long long>(handle), state.BaudRate,
        ok);
  return ok;
}

bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) {
  bool ok = gBackend && gBackend->SetCommTimeouts(handle, timeouts);
  Trace(!ok, "SetCommTimeouts(%lld, %u %u %u %u %u) -> %d", static_cast<long long>(handle),
        timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutMultiplier,
        timeouts.ReadTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
        timeouts.WriteTotalTimeoutConstant, ok);
  return ok;
}

bool EscapeCommFunction(Handle handle, EscapeFunction function) {
  bool ok = gBackend && gBackend->EscapeCommFunction(handle, function);
  Trace(!ok, "EscapeCommFunction(%lld, %u) -> %d", static_cast<long long>(handle),
        static_cast<unsigned>(function), ok);
  return ok;
}

bool PurgeComm(Handle handle, std::uint32_t flags) {
  bool ok = gBackend && gBackend->PurgeComm(handle, flags);
  Trace(!ok, "PurgeComm(%lld, 0x%X) -> %d", static_cast<long long>(handle), flags, ok);
  return ok;
}

void Sleep(std::uint32_t milliseconds) {
  if (gBackend) gBackend->Sleep(milliseconds);
  Trace(false, "Sleep(%u)", milliseconds);
}

LocalTime GetLocalTime() {
  LocalTime time = gBackend ? gBackend->GetLocalTime() : LocalTime{};
  Trace(false, "GetLocalTime() -> %04d-%02d-%02d %02d:%02d:%02d", time.Year, time.Month + 1,
        time.Day, time.Hour, time.Minute, time.Second);
  return time;
}

}  // namespace vestra::platform
