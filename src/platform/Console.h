// The program's own console, apart from the bench.
#pragma once

namespace vestra::platform {

// Whether standard error goes to a terminal (a console window on Windows), where
// a command-line program may show its progress.
bool StandardErrorIsTerminal();

// Standard output passes bytes as they are: a file format with its own line
// ends (CSV's CR LF) must not get a second CR from Windows' text mode.
void StandardOutputAsBytes();

}  // namespace vestra::platform
