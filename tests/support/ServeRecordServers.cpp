// vestra-test-servers: starts the record's network test servers
// (TestRecordServers) for programs that cannot start them, the Windows
// programs under Wine, and keeps them until its standard input ends or it is
// told to stop (SIGTERM, SIGINT, SIGHUP); then it stops them and removes
// their folders.
//
//   vestra-test-servers --servers=FILE --pgpass=FILE
//
// FILE of --servers receives their description (RecordServers), FILE of
// --pgpass the test user's password as libpq reads it. One line on standard
// output says "ready" once both are written, or "failed: WHY".
#include <unistd.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "support/TestRecordServers.h"

namespace {

void Wake(int) {}  // only ends the wait below

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString servers, passwords;
  for (const QString& argument : app.arguments().mid(1)) {
    if (argument.startsWith(QLatin1String("--servers="))) {
      servers = argument.section('=', 1);
    } else if (argument.startsWith(QLatin1String("--pgpass="))) {
      passwords = argument.section('=', 1);
    } else {
      std::fprintf(stderr, "vestra-test-servers: unknown argument %s\n", qPrintable(argument));
      return 2;
    }
  }
  if (servers.isEmpty() || passwords.isEmpty()) {
    std::fprintf(stderr, "usage: vestra-test-servers --servers=FILE --pgpass=FILE\n");
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = Wake;  // without SA_RESTART: the read returns
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  // Whoever waits for "ready" may be gone: the servers must still be stopped.
  std::signal(SIGPIPE, SIG_IGN);

  vestra::test::TestRecordServers started(passwords);
  if (!started.IsRunning() || !started.Servers().Save(servers)) {
    std::printf("failed: %s\n",
                started.IsRunning() ? "cannot write the description" : qPrintable(started.Error()));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
