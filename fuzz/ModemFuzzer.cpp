// Modem replies as a damaged or differently set modem gives them, through the
// simulated bench: Test Modem runs to a verdict whatever comes back.
#include <string>

#include "FuzzInput.h"
#include "commands/TestSequence.h"
#include "platform/Platform.h"
#include "sim/Scenario.h"
#include "sim/SimBench.h"
#include "support/RecordingSink.h"

namespace vestra::fuzz {
namespace {

// The last thing the report says, status messages and empty lines aside:
// the verdict, unless an error came after it.
std::string LastWord(const test::RecordingSink& sink) {
  std::string last;
  for (const std::string& event : sink.Report()) {
    if (!event.empty() && event.rfind(test::RecordingSink::kStatusMark, 0) != 0) last = event;
  }
  return last;
}

sim::WireFaults Faults(TFuzzInput& input) {
  sim::WireFaults faults;
  const std::uint8_t which = input.Byte();
  if (which & 1) faults.LoseByte = input.Byte();
  if (which & 2) faults.ChangeByte = input.Byte();
  if (which & 4) {
    faults.PieceSize = 1 + input.Byte() % 16;
    faults.PieceGapUs = input.Word() * 10u;
  }
  return faults;
}

}  // namespace
}  // namespace vestra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vestra;
  fuzz::TFuzzInput input(data, size);
  sim::Scenario scenario = *sim::FindScenario("modem");
  const std::uint8_t flags = input.Byte();
  scenario.Modem.NoEcho = (flags & 1) != 0;
  if (flags & 2) scenario.Modem.DeafAtRates.insert(300);
  if (flags & 4) scenario.Modem.DeafAtRates.insert(1200);
  if (flags & 8) scenario.Modem.DeafAtRates.insert(115200);
  scenario.ToDevice = fuzz::Faults(input);
  scenario.FromDevice = fuzz::Faults(input);
  scenario.Modem.ExtraAfterReply = input.Rest();

  sim::TSimBench bench;
  platform::TScopedBackend scope(bench);
  sim::ApplyScenario(scenario, bench);
  test::RecordingSink sink;
  RunTestModem(sink);
  const std::string last = fuzz::LastWord(sink);
  fuzz::Check(last == "DEVICE PASSED" || last == "DEVICE FAILED");
  return 0;
}
