// The platform calls on Windows: the Win32 file, device and serial API, as the
// bench was designed around. Compiled for Windows only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"
#include "platform/RealBackend.h"

namespace vestra::platform {

class TWin32Backend : public TBackend {
 public:
  // The bench's three names open what the settings name; any other path is
  // opened as it is.
  explicit TWin32Backend(BenchSettings settings = {});

  const BenchSettings& Settings() const { return FSettings; }
  const OsError& LastError() const { return FLastError; }

  Handle OpenExclusive(const char* path) override;
  bool CloseHandle(Handle handle) override;
  bool DeviceIoControl(Handle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                       void* out, std::uint32_t outSize, std::uint32_t* returned) override;
  bool ReadFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* moved) override;
  bool WriteFile(Handle handle, const void* buffer, std::uint32_t count,
                 std::uint32_t* moved) override;
  bool BuildCommDcb(const char* mode, CommState* state) override;
  bool SetCommState(Handle handle, const CommState& state) override;
  bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) override;
  bool EscapeCommFunction(Handle handle, EscapeFunction function) override;
  bool PurgeComm(Handle handle, std::uint32_t flags) override;
  void Sleep(std::uint32_t milliseconds) override;
  LocalTime GetLocalTime() override;
  std::string LastErrorText() const override { return FLastError.Describe(); }

 private:
  // Records GetLastError for the call that failed and returns false.
  bool Fail(const char* operation);

  BenchSettings FSettings;
  OsError FLastError;
};

}  // namespace vestra::platform
