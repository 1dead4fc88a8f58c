// Starts a console program in a process group of its own and sends that group
// a Ctrl+Break each time a line comes on standard input: an operator's
// Ctrl+Break, for a test that cannot send one itself (a console control event
// reaches only processes that share the sender's console).
//
//   vestra-console-break PROGRAM [ARGUMENTS...]
//
// The program's standard output and error are this one's; it ends with the
// program's exit status, 125 when the program could not be started, 126 when
// a Ctrl+Break could not be sent (the reason on standard error).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// One argument of a command line, as the C runtime splits it again.
std::string Quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

PROCESS_INFORMATION gProgram{};

// Until standard input ends: each line is one Ctrl+Break to the group.
DWORD WINAPI SendBreaks(void*) {
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    // A new group's id is its first process's id.
    if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, gProgram.dwProcessId)) {
      std::fprintf(stderr, "vestra-console-break: no Ctrl+Break sent (error %lu)\n",
                   ::GetLastError());
      std::fflush(stderr);
      ::TerminateProcess(gProgram.hProcess, 126);
      ::ExitProcess(126);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: vestra-console-break PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  // Kept before a console is made, which may take the standard handles.
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  // Without a console (a test run without a terminal) the program and this
  // one share a new one; with one, this fails and changes nothing.
  ::AllocConsole();
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + Quoted(argv[i]);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Standard input stays this program's: it asks for the breaks.
  startup.hStdInput = nullptr;
  startup.hStdOutput = output;
  startup.hStdError = error;
  // The program ends with this one, also when a test kills this one.
  const HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job)
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &gProgram)) {
    std::fprintf(stderr, "vestra-console-break: cannot start %s (error %lu)\n", argv[1],
                 ::GetLastError());
    return 125;
  }
  if (job) ::AssignProcessToJobObject(job, gProgram.hProcess);
  ::CloseHandle(gProgram.hThread);
  if (const HANDLE sender = ::CreateThread(nullptr, 0, SendBreaks, nullptr, 0, nullptr))
    ::CloseHandle(sender);
  ::WaitForSingleObject(gProgram.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(gProgram.hProcess, &status);
  return static_cast<int>(status);
}
