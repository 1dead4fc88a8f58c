// The program's own console, apart from the bench.
#pragma once

namespace vestra::platform {

// Whether standard error goes to a terminal (a console window on Windows), where
// a command-line program may show its progress.
bool StandardErrorIsTerminal();

}  // namespace vestra::platform
