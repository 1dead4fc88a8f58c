#include "platform/Console.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include "platform/Win32Api.h"
#else
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace vestra::platform {

bool StandardErrorIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

void StandardOutputAsBytes() {
  std::fflush(stdout);
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

double ProcessCpuSeconds() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto seconds = [](const FILETIME& time) {
    return ((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime) /
           1e7;  // counted in 100 ns
  };
  return seconds(kernel) + seconds(user);
#else
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#endif
}

namespace {

std::atomic<unsigned> gStopRequests{0};
// Written before the handler is installed, only read by it.
char gRepeatNotice[256];
std::size_t gRepeatNoticeSize = 0;

void CountStopRequest() {
  if (gStopRequests.fetch_add(1) == 0 || gRepeatNoticeSize == 0) return;
  std::fwrite(gRepeatNotice, 1, gRepeatNoticeSize, stderr);
  std::fflush(stderr);
}

#if defined(_WIN32)
HANDLE gDone = nullptr;  // set once the program has finished

BOOL WINAPI OnConsoleControl(DWORD event) {
  CountStopRequest();
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Returning ends the process: hold it until the program has finished
      // (the system allows a few seconds for a closed window, more at
      // shutdown).
      if (gDone) ::WaitForSingleObject(gDone, INFINITE);
      break;
    default: break;
  }
  return TRUE;
}
#else
// The signals are blocked in every thread and taken here, one at a time: no
// station's read or sleep is ever cut short by one, and what a request
// leads to runs as ordinary code.
void TakeSignals(sigset_t signals) {
  for (;;) {
    int signal = 0;
    if (::sigwait(&signals, &signal) == 0) CountStopRequest();
  }
}
#endif

}  // namespace

void CatchStopRequests(const char* repeatNotice) {
  const std::size_t size = repeatNotice ? std::strlen(repeatNotice) : 0;
  gRepeatNoticeSize = std::min(size, sizeof gRepeatNotice - 1);
  if (gRepeatNoticeSize) std::memcpy(gRepeatNotice, repeatNotice, gRepeatNoticeSize);
  if (gRepeatNoticeSize && gRepeatNotice[gRepeatNoticeSize - 1] != '\n')
    gRepeatNotice[gRepeatNoticeSize++] = '\n';
#if defined(_WIN32)
  if (!gDone) gDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  static std::once_flag once;
  std::call_once(once, [] {
    // Before any other thread starts, so that every thread inherits the mask.
    // A signal that whoever started us ignores (nohup's SIGHUP, SIGINT in a
    // script's background job) stays ignored: it is no request of theirs.
    sigset_t signals;
    sigemptyset(&signals);
    bool any = false;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action {};
      if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
      sigaddset(&signals, signal);
      any = true;
    }
    if (!any) return;
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(TakeSignals, signals).detach();
  });
#endif
}

unsigned StopRequests() { return gStopRequests.load(); }

void StopRequestsDone() {
#if defined(_WIN32)
  if (gDone) ::SetEvent(gDone);
#endif
}

}  // namespace vestra::platform
