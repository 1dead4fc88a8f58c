// The far end of a test port: makes a pseudo-terminal, prints its slave path
// and echoes every byte that arrives until it is stopped (or an hour passes,
// so that a forgotten one does not linger).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("posix_openpt");
    return 1;
  }
  const char* slavePath = ::ptsname(master);
  // Holding the slave open keeps the pair alive between the test's opens.
  const int slave = ::open(slavePath, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave < 0) {
    std::perror(slavePath);
    return 1;
  }
  termios tio{};
  ::tcgetattr(slave, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave, TCSANOW, &tio);
  std::printf("%s\n", slavePath);
  std::fflush(stdout);

  const auto end = std::chrono::steady_clock::now() + std::chrono::hours(1);
  unsigned char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd poller{master, POLLIN, 0};
    if (::poll(&poller, 1, 1000) <= 0) continue;
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) continue;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t now = ::write(master, buffer + sent, static_cast<size_t>(got - sent));
      if (now > 0) sent += now;
    }
  }
  return 0;
}
