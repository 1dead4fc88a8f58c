// The platform calls on a POSIX system: the PC ports are termios ttys and the
// device is its driver's device node, both found through the bench settings.
// Compiled on non-Windows systems only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/Platform.h"
#include "platform/RealBackend.h"

namespace vestra::platform {

class TPosixBackend : public TBackend {
 public:
  // How the backend reaches a driver with an ioctl; tests put a stand-in
  // driver here. Returns what ioctl(2) returns, with errno set on failure.
  using IoctlCall = std::function<int(int fd, unsigned long request, void* argument)>;

  explicit TPosixBackend(BenchSettings settings, IoctlCall driverIoctl = {});
  ~TPosixBackend() override;
  TPosixBackend(const TPosixBackend&) = delete;
  TPosixBackend& operator=(const TPosixBackend&) = delete;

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
  struct OpenFile {
    int Fd = -1;
    bool Tty = false;
    CommTimeouts Timeouts;
  };

  OpenFile* Find(Handle handle);
  // Records the failure of an OS call from errno and returns false.
  bool Fail(const char* operation);
  // Records a failure the backend itself detects.
  bool Refuse(const char* operation, int code);
  bool SetLines(OpenFile& file, int lines, bool raise, const char* operation);
  bool PrivateRequest(OpenFile& file, std::uint32_t code, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* returned);

  BenchSettings FSettings;
  IoctlCall FDriverIoctl;
  std::map<Handle, OpenFile> FFiles;
  OsError FLastError;
};

}  // namespace vestra::platform
