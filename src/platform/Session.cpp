/*
 * Registers and withdraws a shutdown block reason for a window on Windows; elsewhere holding
 * returns false and releasing does nothing.
 */
#include "platform/Session.h"

#if defined(_WIN32)
#include "platform/Win32Api.h"
#endif

namespace vestra::platform {

#if defined(_WIN32)

bool HoldSessionEnd(std::uintptr_t window, const std::string& reason) {
  // The reason is UTF-8; Windows shows it from a wide string.
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, reason.c_str(), -1, nullptr, 0);
  // The length of -1 makes the size include the terminator, so even an empty reason gives 1, and 0
  // means the conversion failed.
  if (size <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, reason.c_str(), -1, wide.data(), size);
  return ::ShutdownBlockReasonCreate(reinterpret_cast<HWND>(window), wide.c_str()) != FALSE;
}

void ReleaseSessionEnd(std::uintptr_t window) {
  ::ShutdownBlockReasonDestroy(reinterpret_cast<HWND>(window));
}

#else

bool HoldSessionEnd(std::uintptr_t, const std::string&) { return false; }

void ReleaseSessionEnd(std::uintptr_t) {}

#endif

}  // namespace vestra::platform
