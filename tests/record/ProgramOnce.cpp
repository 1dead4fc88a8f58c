// One bench's Program against a given record, for the tests that run two at
// once: vestra-program-once --record=RECORD --at=MS waits until the wall
// clock reaches MS (milliseconds since the epoch), then programs the simulated
// bench's device with one fixed setup and prints what the operator saw.
#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <cstdio>
#include <string>

#include "commands/DeviceCommands.h"
#include "device/ZpE2Data.h"
#include "platform/Platform.h"
#include "record/Record.h"
#include "sim/Scenario.h"
#include "sim/SimBench.h"
#include "support/RecordingSink.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qint64 at = 0;
  for (const QString& argument : QCoreApplication::arguments()) {
    if (argument.startsWith(QLatin1String("--at="))) at = argument.mid(5).toLongLong();
  }
  vestra::RecordLocation location;
  std::string error;
  if (!vestra::RecordLocationFromArguments(QCoreApplication::arguments(), location, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  vestra::TRecord record(location);
  if (!record.Open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const qint64 wait = at - QDateTime::currentMSecsSinceEpoch();
  if (wait > 0) QThread::msleep(static_cast<unsigned long>(wait));

  // The bench on the real clock, so both processes read the same local time.
  vestra::sim::TSimBench bench(vestra::sim::TSimClock::Mode::Real);
  vestra::sim::ApplyScenario(*vestra::sim::FindScenario("loopback"), bench);
  vestra::platform::TScopedBackend scope(bench);
  vestra::test::RecordingSink sink;
  vestra::ProgramDevice({"Acme", "AC", "1234", "5678", "Cable", true, 0}, sink,
                        {&record, "Acme (AC 1234:5678)"});
  for (const std::string& line : sink.Report()) std::printf("%s\n", line.c_str());
  vestra::TZpE2Data written;  // what the device now holds, read back
  char serial[vestra::kTextBufferSize] = {};
  if (written.ReadImage()) written.GetSerialNumber(serial, sizeof serial);
  std::printf("DEVICE HOLDS %s\n", serial);
  std::fflush(stdout);
  return 0;
}
