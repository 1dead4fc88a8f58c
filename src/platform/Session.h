// The desktop session the program runs in: holding its end (logoff,
// shutdown) while work that must not be cut short finishes.
#pragma once

#include <cstdint>
#include <string>

namespace vestra::platform {

// Asks the system to let the session end only after ReleaseSessionEnd, with a
// reason it may show the user beside the window (a native window id, the HWND
// on Windows). True where the system took the reason; elsewhere the session
// manager is told through the toolkit alone, and this does nothing.
bool HoldSessionEnd(std::uintptr_t window, const std::string& reason);
// The session may end again; nothing when it was not held.
void ReleaseSessionEnd(std::uintptr_t window);

}  // namespace vestra::platform
