// The program's own console and process, apart from the bench.
#pragma once

namespace vestra::platform {

// Whether standard error goes to a terminal (a console window on Windows), where
// a command-line program may show its progress.
bool StandardErrorIsTerminal();

// Standard output passes bytes as they are: a file format with its own line
// ends (CSV's CR LF) must not get a second CR from Windows' text mode.
void StandardOutputAsBytes();

// The processor time the whole process has taken so far, user and system, in
// seconds: what a benchmark charges to the work it watches.
double ProcessCpuSeconds();

}  // namespace vestra::platform
