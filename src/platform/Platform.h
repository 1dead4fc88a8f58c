// The one seam between VESTRA and the operating system. Device and tester code
// calls only these functions; a backend (the simulated bench, POSIX or Win32)
// carries them out. The shapes follow the Win32 calls the bench software was
// designed around, so the code above reads like the operations it performs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vestra::platform {

// An open file, port or device. Opaque to callers; only the backend knows what
// stands behind it.
using Handle = std::intptr_t;
inline constexpr Handle InvalidHandle = -1;

// A serial port's character format and line control, with the Win32 codes
// that a DCB and the driver's line-control request carry.
enum class Parity : std::uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits : std::uint8_t { One = 0, OneAndHalf = 1, Two = 2 };
// How a port drives its DTR or RTS output: held low, held high, by
// handshaking, or (RTS only) raised while it transmits.
enum class LineControl : std::uint8_t { Disable = 0, Enable = 1, Handshake = 2, Toggle = 3 };

// Mode of a serial port, the part of a Win32 DCB that a mode text can set.
struct CommState {
  std::uint32_t BaudRate = 0;
  std::uint8_t ByteSize = 0;
  platform::Parity Parity = platform::Parity::None;
  platform::StopBits StopBits = platform::StopBits::One;
  bool Binary = false;
  bool ParityCheck = false;
  bool OutxCtsFlow = false;
  bool OutxDsrFlow = false;
  LineControl DtrControl = LineControl::Disable;
  LineControl RtsControl = LineControl::Disable;
  bool OutX = false;
  bool InX = false;

  friend bool operator==(const CommState&, const CommState&) = default;
};

// The five serial time-outs, in milliseconds, with the Win32 meaning.
struct CommTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;

  friend bool operator==(const CommTimeouts&, const CommTimeouts&) = default;
};

// Codes of EscapeCommFunction, with their Win32 values.
enum class EscapeFunction : std::uint32_t {
  SetRts = 3,
  ClrRts = 4,
  SetDtr = 5,
  ClrDtr = 6,
};

// Flags of PurgeComm, with their Win32 values: abort a transfer in progress,
// or discard what waits in the driver's transmit or receive buffer.
inline constexpr std::uint32_t PurgeTxAbort = 0x0001;
inline constexpr std::uint32_t PurgeRxAbort = 0x0002;
inline constexpr std::uint32_t PurgeTxClear = 0x0004;
inline constexpr std::uint32_t PurgeRxClear = 0x0008;
inline constexpr std::uint32_t PurgeKnownFlags =
    PurgeTxAbort | PurgeRxAbort | PurgeTxClear | PurgeRxClear;

// Local calendar time; Month counts from 0 (January) to 11.
struct LocalTime {
  int Year = 0;
  int Month = 0;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;

  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// What a backend provides. Every call is synchronous and reports success as a
// boolean, as the Win32 calls do.
class TBackend {
 public:
  virtual ~TBackend() = default;

  // Opens a path for reading and writing, exclusively, only if it exists.
  virtual Handle OpenExclusive(const char* path) = 0;
  virtual bool CloseHandle(Handle handle) = 0;
  virtual bool DeviceIoControl(Handle handle, std::uint32_t code, const void* in,
                               std::uint32_t inSize, void* out, std::uint32_t outSize,
                               std::uint32_t* returned) = 0;
  virtual bool ReadFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* moved) = 0;
  virtual bool WriteFile(Handle handle, const void* buffer, std::uint32_t count,
                         std::uint32_t* moved) = 0;

  // Fills a state from a mode text such as "300,n,8,1".
  virtual bool BuildCommDcb(const char* mode, CommState* state) = 0;
  virtual bool SetCommState(Handle handle, const CommState& state) = 0;
  virtual bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) = 0;
  virtual bool EscapeCommFunction(Handle handle, EscapeFunction function) = 0;
  // Flags: any of the Purge values above; a bit outside PurgeKnownFlags fails
  // the call.
  virtual bool PurgeComm(Handle handle, std::uint32_t flags) = 0;

  virtual void Sleep(std::uint32_t milliseconds) = 0;
  virtual LocalTime GetLocalTime() = 0;

  // The OS's own account of the last call that failed, for the trace; empty
  // where there is no OS behind the backend.
  virtual std::string LastErrorText() const { return {}; }
};

// The process's backend; a process installs one at start-up. Calls made while
// none is in force fail (open gives InvalidHandle, the rest false).
void InstallBackend(TBackend* backend);
// The backend in force on the calling thread: its own (TScopedThreadBackend),
// else the process's.
TBackend* InstalledBackend();

// Installs a backend for one scope (a test, a benchmark run) and puts the
// previous one back when the scope ends.
class TScopedBackend {
 public:
  explicit TScopedBackend(TBackend& backend);
  ~TScopedBackend();
  TScopedBackend(const TScopedBackend&) = delete;
  TScopedBackend& operator=(const TScopedBackend&) = delete;

 private:
  TBackend* FPrevious;
};

// Installs a backend for the calling thread only, in front of the process's,
// for one scope: a station's thread sees its own bench under the bench's names.
class TScopedThreadBackend {
 public:
  explicit TScopedThreadBackend(TBackend& backend);
  ~TScopedThreadBackend();
  TScopedThreadBackend(const TScopedThreadBackend&) = delete;
  TScopedThreadBackend& operator=(const TScopedThreadBackend&) = delete;

 private:
  TBackend* FPrevious;
};

// Bench tracing: when a sink is set, every call through this layer is
// described to it in one line, after the call returned; a failed call ends
// with the backend's LastErrorText in brackets. The sink is called on the
// thread that made the call, so with stations running it must be safe from
// several threads.
using TraceSink = std::function<void(const std::string& line)>;
void SetTraceSink(TraceSink sink);

// The calls themselves, as device and tester code makes them.
Handle OpenExclusive(const char* path);
bool CloseHandle(Handle handle);
bool DeviceIoControl(Handle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                     void* out, std::uint32_t outSize, std::uint32_t* returned);
bool ReadFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* moved);
bool WriteFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t* moved);
bool BuildCommDcb(const char* mode, CommState* state);
bool SetCommState(Handle handle, const CommState& state);
bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts);
bool EscapeCommFunction(Handle handle, EscapeFunction function);
bool PurgeComm(Handle handle, std::uint32_t flags);
void Sleep(std::uint32_t milliseconds);
LocalTime GetLocalTime();

}  // namespace vestra::platform
