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

// From now on the requests that end a console program (SIGINT, SIGTERM and
// SIGHUP; on Windows Ctrl+C, Ctrl+Break, a closed console window, logoff and
// shutdown) are counted instead: the program finishes what it is doing and
// ends when it decides. Each request after the first writes repeatNotice (a
// line, or nothing when empty) to standard error at once, for a program whose
// own thread is busy. A console that is closed, or a session that ends, waits
// on Windows until StopRequestsDone, so the program can finish first. A
// signal ignored when the program started (nohup's SIGHUP) stays ignored.
void CatchStopRequests(const char* repeatNotice);
// How many requests came since CatchStopRequests; safe from any thread.
unsigned StopRequests();
// The program has finished: a close, logoff or shutdown waiting on Windows
// may end the process now.
void StopRequestsDone();

}  // namespace vestra::platform
