/*
 * Passes the program's Win32-like calls to whichever backend is in force and, when a sink is set,
 * traces each with one line. Current picks the calling thread's own backend if it has one, else
 * the process's. Without a backend the calls fail or do nothing. The scoped classes swap one of
 * these two pointers and put the old one back, so nested scopes must end in reverse order. The
 * trace sink is shared by all threads under a mutex, which is released before the sink runs.
 */
#include "platform/Platform.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace vestra::platform {

namespace {

// The process's backend, and in front of it each thread's own.
std::atomic<TBackend*> gBackend = nullptr;
thread_local TBackend* tThreadBackend = nullptr;

// Set rarely, read on every call from any thread: a call takes its own
// reference, so a sink replaced meanwhile lives until that call is done.
std::mutex gTraceMutex;
std::shared_ptr<const TraceSink> gTrace;

TBackend* Current() { return tThreadBackend ? tThreadBackend : gBackend.load(); }

// Copying the pointer under the lock gives the caller its own reference. The sink itself runs
// unlocked, so several threads may be in it at once.
std::shared_ptr<const TraceSink> CurrentTrace() {
  std::lock_guard<std::mutex> lock(gTraceMutex);
  return gTrace;
}

// Returns before any formatting when no sink is set, and cuts the formatted text at 255
// characters. Callers trace right after the backend's call, so that LastErrorText still speaks of
// that call; a failure reads like CloseHandle(5) -> 0 [reason].
[[gnu::format(printf, 2, 3)]] void Trace(bool failed, const char* format, ...) {
  const std::shared_ptr<const TraceSink> sink = CurrentTrace();
  if (!sink) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  TBackend* backend = Current();
  const std::string why = failed && backend ? backend->LastErrorText() : std::string();
  (*sink)(why.empty() ? std::string(line) : std::string(line) + " [" + why + "]");
}

}  // namespace

// Only the pointer is stored: the backend must outlive its use here, and nullptr leaves none
// installed.
void InstallBackend(TBackend* backend) { gBackend = backend; }

TBackend* InstalledBackend() { return Current(); }

// exchange takes the old pointer and sets the new one in a single step, so no change by another
// thread falls in between.
TScopedBackend::TScopedBackend(TBackend& backend) : FPrevious(gBackend.exchange(&backend)) {}

TScopedBackend::~TScopedBackend() { gBackend = FPrevious; }

// Acts on the thread that constructs it, so it must be destroyed on that same thread; threads
// started meanwhile don't inherit it.
TScopedThreadBackend::TScopedThreadBackend(TBackend& backend) : FPrevious(tThreadBackend) {
  tThreadBackend = &backend;
}

TScopedThreadBackend::~TScopedThreadBackend() { tThreadBackend = FPrevious; }

void SetTraceSink(TraceSink sink) {
  // An empty sink becomes a null pointer, which turns tracing off.
  auto shared = sink ? std::make_shared<const TraceSink>(std::move(sink)) : nullptr;
  std::lock_guard<std::mutex> lock(gTraceMutex);
  gTrace = std::move(shared);
}

Handle OpenExclusive(const char* path) {
  TBackend* backend = Current();
  Handle handle = backend ? backend->OpenExclusive(path) : InvalidHandle;
  Trace(handle == InvalidHandle, "OpenExclusive(%s) -> %lld", path, static_cast<long long>(handle));
  return handle;
}

bool CloseHandle(Handle handle) {
  TBackend* backend = Current();
  bool ok = backend && backend->CloseHandle(handle);
  Trace(!ok, "CloseHandle(%lld) -> %d", static_cast<long long>(handle), ok);
  return ok;
}

bool DeviceIoControl(Handle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                     void* out, std::uint32_t outSize, std::uint32_t* returned) {
  TBackend* backend = Current();
  // A count of our own that starts at 0 lets the caller pass null for returned, gives the trace
  // its number, and reports 0 bytes when there is no backend.
  std::uint32_t count = 0;
  bool ok = backend && backend->DeviceIoControl(handle, code, in, inSize, out, outSize, &count);
  if (returned) *returned = count;
  Trace(!ok, "DeviceIoControl(%lld, 0x%06X, in %u, out %u) -> %d, %u returned",
        static_cast<long long>(handle), code, inSize, outSize, ok, count);
  return ok;
}

bool ReadFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* moved) {
  TBackend* backend = Current();
  std::uint32_t done = 0;
  bool ok = backend && backend->ReadFile(handle, buffer, count, &done);
  if (moved) *moved = done;
  Trace(!ok, "ReadFile(%lld, %u) -> %d, %u read", static_cast<long long>(handle), count, ok, done);
  return ok;
}

bool WriteFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t* moved) {
  TBackend* backend = Current();
  std::uint32_t done = 0;
  bool ok = backend && backend->WriteFile(handle, buffer, count, &done);
  if (moved) *moved = done;
  Trace(!ok, "WriteFile(%lld, %u) -> %d, %u written", static_cast<long long>(handle), count, ok,
        done);
  return ok;
}

bool BuildCommDcb(const char* mode, CommState* state) {
  TBackend* backend = Current();
  // A null state fails here and doesn't reach the backend; a null mode is passed on.
  bool ok = backend && state && backend->BuildCommDcb(mode, state);
  Trace(!ok, "BuildCommDcb(%s) -> %d", mode ? mode : "(null)", ok);
  return ok;
}

bool SetCommState(Handle handle, const CommState& state) {
  TBackend* backend = Current();
  bool ok = backend && backend->SetCommState(handle, state);
  Trace(!ok, "SetCommState(%lld, %u baud) -> %d", static_cast<long long>(handle), state.BaudRate,
        ok);
  return ok;
}

bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) {
  TBackend* backend = Current();
  bool ok = backend && backend->SetCommTimeouts(handle, timeouts);
  Trace(!ok, "SetCommTimeouts(%lld, %u %u %u %u %u) -> %d", static_cast<long long>(handle),
        timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutMultiplier,
        timeouts.ReadTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
        timeouts.WriteTotalTimeoutConstant, ok);
  return ok;
}

bool EscapeCommFunction(Handle handle, EscapeFunction function) {
  TBackend* backend = Current();
  bool ok = backend && backend->EscapeCommFunction(handle, function);
  Trace(!ok, "EscapeCommFunction(%lld, %u) -> %d", static_cast<long long>(handle),
        static_cast<unsigned>(function), ok);
  return ok;
}

bool PurgeComm(Handle handle, std::uint32_t flags) {
  TBackend* backend = Current();
  bool ok = backend && backend->PurgeComm(handle, flags);
  Trace(!ok, "PurgeComm(%lld, 0x%X) -> %d", static_cast<long long>(handle), flags, ok);
  return ok;
}

void Sleep(std::uint32_t milliseconds) {
  TBackend* backend = Current();
  // Without a backend this returns at once, with no wait.
  if (backend) backend->Sleep(milliseconds);
  Trace(false, "Sleep(%u)", milliseconds);
}

LocalTime GetLocalTime() {
  TBackend* backend = Current();
  LocalTime time = backend ? backend->GetLocalTime() : LocalTime{};
  // Month counts from 0: December is 11 and is traced as 12.
  Trace(false, "GetLocalTime() -> %04d-%02d-%02d %02d:%02d:%02d", time.Year, time.Month + 1,
        time.Day, time.Hour, time.Minute, time.Second);
  return time;
}

}  // namespace vestra::platform
