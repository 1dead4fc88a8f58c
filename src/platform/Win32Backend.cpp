/*
 * Carries the bench's platform calls straight to Win32, translating only the records and handle
 * types in between. Opening first maps a bench name through the settings, and the handle it
 * returns is what the later calls take. A Win32 call that fails goes through Fail, which stores
 * the system's code and text in FLastError and returns false. A later success does not clear that
 * record. The same source checks the form of the configured names and creates the backend.
 */
#include "platform/Win32Backend.h"

#include <string>
#include <utility>

#include "platform/Win32Api.h"

namespace vestra::platform {

namespace {

HANDLE ToOs(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// The mode record and the DCB meet here and nowhere else.
CommState FromDcb(const DCB& dcb) {
  // DCB members without a counterpart here, such as the XON and XOFF limits, are dropped, so a
  // trip through CommState and ToDcb returns them as zero.
  CommState state;
  state.BaudRate = dcb.BaudRate;
  state.ByteSize = dcb.ByteSize;
  state.Parity = static_cast<Parity>(dcb.Parity);
  state.StopBits = static_cast<StopBits>(dcb.StopBits);
  state.Binary = dcb.fBinary != 0;
  state.ParityCheck = dcb.fParity != 0;
  state.OutxCtsFlow = dcb.fOutxCtsFlow != 0;
  state.OutxDsrFlow = dcb.fOutxDsrFlow != 0;
  state.DtrControl = static_cast<LineControl>(dcb.fDtrControl);
  state.RtsControl = static_cast<LineControl>(dcb.fRtsControl);
  state.OutX = dcb.fOutX != 0;
  state.InX = dcb.fInX != 0;
  return state;
}

// A zeroed block with the record's members, as the bench has always handed
// the result of BuildCommDCBA to SetCommState.
DCB ToDcb(const CommState& state) {
  DCB dcb{};
  // SetCommState expects the structure's size here.
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = state.BaudRate;
  dcb.ByteSize = state.ByteSize;
  dcb.Parity = static_cast<BYTE>(state.Parity);
  dcb.StopBits = static_cast<BYTE>(state.StopBits);
  dcb.fBinary = state.Binary;
  dcb.fParity = state.ParityCheck;
  dcb.fOutxCtsFlow = state.OutxCtsFlow;
  dcb.fOutxDsrFlow = state.OutxDsrFlow;
  // The DCB holds each of these in a two-bit field, so the mask keeps just the bits that fit.
  dcb.fDtrControl = static_cast<DWORD>(state.DtrControl) & 3u;
  dcb.fRtsControl = static_cast<DWORD>(state.RtsControl) & 3u;
  dcb.fOutX = state.OutX;
  dcb.fInX = state.InX;
  return dcb;
}

}  // namespace

bool TWin32Backend::Fail(const char* operation) {
  // Read before anything else, because later system calls may replace the thread's error code.
  const DWORD code = ::GetLastError();
  FLastError.OsCode = code;
  FLastError.Operation = operation;
  char text[256] = {};
  // No arguments are passed for placeholders such as %1 in a system message, so inserts must be
  // ignored or the formatting could fail.
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
  FLastError.Text = length ? std::string(text, length) : "error " + std::to_string(code);
  // System messages usually end in a line break, which would split the one-line description.
  while (!FLastError.Text.empty() &&
         (FLastError.Text.back() == '\n' || FLastError.Text.back() == '\r')) {
    FLastError.Text.pop_back();
  }
  return false;
}

TWin32Backend::TWin32Backend(BenchSettings settings) : FSettings(std::move(settings)) {}

Handle TWin32Backend::OpenExclusive(const char* path) {
  if (!path) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    // The code set just above gives Fail something to record, since no system call was made for a
    // null path.
    Fail("CreateFileA");
    return InvalidHandle;
  }
  const std::string* mapped = MapBenchPath(FSettings, path);
  // Share mode 0 makes the open exclusive: a second open fails while this handle lives. Without
  // the overlapped flag, the transfers below block until done and can pass a null OVERLAPPED.
  HANDLE handle = ::CreateFileA(mapped ? mapped->c_str() : path, GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null.
  if (handle == INVALID_HANDLE_VALUE) {
    Fail("CreateFileA");
    return InvalidHandle;
  }
  return reinterpret_cast<Handle>(handle);
}

bool TWin32Backend::CloseHandle(Handle handle) {
  // Fail runs only when the call on the left returned false, so a success leaves the last error as
  // it was.
  return ::CloseHandle(ToOs(handle)) || Fail("CloseHandle");
}

bool TWin32Backend::DeviceIoControl(Handle handle, std::uint32_t code, const void* in,
                                    std::uint32_t inSize, void* out, std::uint32_t outSize,
                                    std::uint32_t* returned) {
  // The count goes through a DWORD because that is a different type from uint32_t. It is copied
  // out on failure too, so returned must not be null.
  DWORD bytes = 0;
  const BOOL ok = ::DeviceIoControl(ToOs(handle), code, const_cast<void*>(in), inSize, out, outSize,
                                    &bytes, nullptr);
  *returned = bytes;
  return ok || Fail("DeviceIoControl");
}

bool TWin32Backend::ReadFile(Handle handle, void* buffer, std::uint32_t count,
                             std::uint32_t* moved) {
  DWORD bytes = 0;
  const BOOL ok = ::ReadFile(ToOs(handle), buffer, count, &bytes, nullptr);
  *moved = bytes;
  // On a serial port a read that times out still succeeds with fewer bytes, possibly 0, so callers
  // have to look at moved as well as the result.
  return ok || Fail("ReadFile");
}

bool TWin32Backend::WriteFile(Handle handle, const void* buffer, std::uint32_t count,
                              std::uint32_t* moved) {
  DWORD bytes = 0;
  const BOOL ok = ::WriteFile(ToOs(handle), buffer, count, &bytes, nullptr);
  *moved = bytes;
  return ok || Fail("WriteFile");
}

bool TWin32Backend::BuildCommDcb(const char* mode, CommState* state) {
  // BuildCommDCBA changes only the members its mode string covers; zeroing gives the others a
  // defined value.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // On failure state is left untouched.
  if (!mode || !::BuildCommDCBA(mode, &dcb)) return Fail("BuildCommDCBA");
  *state = FromDcb(dcb);
  return true;
}

bool TWin32Backend::SetCommState(Handle handle, const CommState& state) {
  DCB dcb = ToDcb(state);
  return ::SetCommState(ToOs(handle), &dcb) || Fail("SetCommState");
}

bool TWin32Backend::SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) {
  // Filled by position, so the order must stay that of COMMTIMEOUTS: interval, read multiplier,
  // read constant, write multiplier, write constant.
  COMMTIMEOUTS record{timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutMultiplier,
                      timeouts.ReadTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
                      timeouts.WriteTotalTimeoutConstant};
  return ::SetCommTimeouts(ToOs(handle), &record) || Fail("SetCommTimeouts");
}

bool TWin32Backend::EscapeCommFunction(Handle handle, EscapeFunction function) {
  // The enum value is passed on unchanged, so its numbers must equal the Win32 function codes.
  return ::EscapeCommFunction(ToOs(handle), static_cast<DWORD>(function)) ||
         Fail("EscapeCommFunction");
}

bool TWin32Backend::PurgeComm(Handle handle, std::uint32_t flags) {
  // The flags also go through as they are and must use the Win32 PURGE_ bits.
  return ::PurgeComm(ToOs(handle), flags) || Fail("PurgeComm");
}

void TWin32Backend::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

LocalTime TWin32Backend::GetLocalTime() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  // SYSTEMTIME counts months from 1, the bench from 0.
  return LocalTime{now.wYear, now.wMonth - 1, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

// Checks only the form of the names and opens nothing, so a port that does not exist passes. The
// first bad name, in the order below, fills why; on success why is unchanged.
bool CheckBenchNodes(const BenchSettings& settings, std::string& why) {
  const struct {
    const std::string& Path;
    const char* Role;
  } nodes[] = {
      {settings.DevicePath, "device"}, {settings.Com1, "PC port 1"}, {settings.Com2, "PC port 2"}};
  for (const auto& node : nodes) {
    if (node.Path.rfind("\\\\.\\", 0) == 0 && node.Path.size() > 4) continue;
    why = std::string("the ") + node.Role + " " + node.Path +
          " is no Windows device name (\\\\.\\NAME, as \\\\.\\COM3)";
    return false;
  }
  return true;
}

std::unique_ptr<TBackend> MakeRealBackend(const BenchSettings& settings) {
  return std::make_unique<TWin32Backend>(settings);
}

}  // namespace vestra::platform
