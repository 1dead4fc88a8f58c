#include <QCoreApplication>
#include <cstdio>

#include "cli/Cli.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
  // Qt SQL finds its drivers through the application, and the record's default
  // file lies in this organisation's application data folder.
  QCoreApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("ZEPT"));
  QCoreApplication::setApplicationName(QStringLiteral("VESTRA"));
  const int code = vestra::cli::Run(argc, argv, stdout, stderr);
  // A closed console or a session's end waited for the run to finish.
  vestra::platform::StopRequestsDone();
  return code;
}
