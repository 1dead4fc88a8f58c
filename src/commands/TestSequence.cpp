/*
 * Runs one test of a device from start to end and reports it as step notices, log lines and a
 * CommandResult. The two public commands differ in the tester class they give the RunSequence
 * template, which reads the EEPROM image, logs the device's description, opens the tester and then
 * runs the line and rate groups. One TReport carries the failure count through the groups, and a
 * failed group does not stop the later ones. If the image cannot be read or the tester is not
 * ready, the run ends before the first group and logs no verdict.
 */
#include "commands/TestSequence.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "commands/CommandRun.h"
#include "device/DeviceData.h"
#include "device/ZpE2Data.h"
#include "platform/DriverRequests.h"
#include "testers/QuorixTester.h"
#include "testers/Tester.h"

namespace vestra {

namespace {

constexpr std::uint32_t kSlowBlock = 16;
constexpr std::uint32_t kFastBlock = 256;

// Room for a whole text: a device-data field may fill its 64 bytes without a
// NUL, and a damaged image's texts can outgrow any setup field.
constexpr std::size_t kTextSize = 128;

// The failure count and where the running group began; each group's result
// and the verdict also go into the command's result.
class TReport {
 public:
  TReport(TCommandSink& sink, CommandResult& result) : FSink(sink), FResult(result) {}

  void Judge(bool passed) {
    if (!passed) ++FFailures;
  }

  void EndGroup(const char* label) {
    // A group passes when the running total has not grown since the last group ended: with 2
    // failures before, a total still at 2 is PASS and 3 is FAIL. FGroupStart must move up
    // afterwards, or this group's failures would also fail the next one.
    const bool passed = FFailures == FGroupStart;
    char line[64];
    // Labels are padded or cut to 32 characters so that the results line up in one column; with
    // the four letters and the NUL this takes 37 of the 64 bytes.
    std::snprintf(line, sizeof line, "%-32.32s%s", label, passed ? "PASS" : "FAIL");
    FSink.AppendLog(line);
    FGroupStart = FFailures;
    FResult.Groups.push_back({label, passed});
    FSink.GroupEnded(FResult.Groups.back());
  }

  void Verdict() {
    char line[32];
    std::snprintf(line, sizeof line, "DEVICE %s", FFailures == 0 ? "PASSED" : "FAILED");
    FSink.AppendLog("");
    FSink.AppendLog(line);
    FSink.AppendLog("");
    FResult.Passed = FFailures == 0;
  }

 private:
  TCommandSink& FSink;
  CommandResult& FResult;
  int FFailures = 0;
  int FGroupStart = 0;
};

// A text of the image or of the device-data block, whole.
template <class Source>
std::string Text(const Source& source, void (Source::*get)(char*, std::size_t) const) {
  // A call through a member pointer cannot use the getter's default size, so the real one is
  // passed. The getters of both classes end the text with a NUL within that size.
  char text[kTextSize];
  (source.*get)(text, sizeof text);
  return text;
}

// IDs show as four upper-case hex digits with leading zeros ("%.4X"; a zero
// flag would be ignored next to the precision).
// Returns the serial number the device reports, empty when it reports none.
std::string LogDeviceInformation(const TZpE2Data& image, TCommandSink& sink) {
  std::string serial;
  char line[64];
  const std::uint16_t vendorId = image.GetVendorId();
  if (vendorId == 0x0000) {
    // With a zero vendor ID in the image, the driver's own block supplies the description. Its
    // constructor opens the device exclusively, which relies on ReadImage having closed its handle
    // before it returned.
    const TDeviceData data;
    std::snprintf(line, sizeof line, "VendorID:     %.4X", unsigned{data.GetVendorId()});
    sink.AppendLog(line);
    std::snprintf(line, sizeof line, "ProductID:    %.4X", unsigned{data.GetProductId()});
    sink.AppendLog(line);
    sink.AppendLog("Manufacturer: " + Text(data, &TDeviceData::GetManufacturer));
    sink.AppendLog("Description:  " + Text(data, &TDeviceData::GetDescription));
    serial = Text(data, &TDeviceData::GetSerialNumber);
    sink.AppendLog("SerialNumber: " + serial);
  } else if (vendorId == 0xFFFF) {
    // An erased word reads 0xFFFF, so there are no texts to decode and the returned serial number
    // stays empty.
    sink.AppendLog("EEROM erased - no device data available");
  } else {
    sink.AppendLog("Manufacturer: " + Text(image, &TZpE2Data::GetManufacturer));
    std::snprintf(line, sizeof line, "DeviceID:     VID_%.4X&PID_%.4X", unsigned{vendorId},
                  unsigned{image.GetProductId()});
    sink.AppendLog(line);
    sink.AppendLog("Description:  " + Text(image, &TZpE2Data::GetDescription));
    serial = Text(image, &TZpE2Data::GetSerialNumber);
    sink.AppendLog("SerialNumber: " + serial);
  }
  sink.AppendLog("");
  return serial;
}

// The overload is chosen by the tester's type, so RunSequence can make the same call for both
// testers.
void EnterOpeningState(TTester& tester) { tester.ResetLines(); }
void EnterOpeningState(TQuorixTester& tester) { tester.ResetModem(); }

template <class Tester>
void LineGroup(Tester& tester, TReport& report, const char* label, bool (Tester::*activate)(),
               bool (Tester::*deactivate)(), std::uint32_t bit) {
  (tester.*activate)();
  // The line is checked in both states, so a stuck one fails its group: a bit that stays set
  // passes here but fails after the deactivation.
  report.Judge((tester.ReadModemStatus() & bit) != 0);
  (tester.*deactivate)();
  report.Judge((tester.ReadModemStatus() & bit) == 0);
  report.EndGroup(label);
}

template <class Tester>
void RateGroup(Tester& tester, TReport& report, const char* label, bool (Tester::*setup)(),
               std::uint8_t* tx, std::uint8_t* rx, std::uint32_t count) {
  // The && chain stops at the first failure: without a successful setup no bytes are sent, and
  // without a good transfer out none are sent back. A rate group therefore adds at most one
  // failure, a line group up to two.
  report.Judge((tester.*setup)() && tester.TransferOut(tx, rx, count) &&
               tester.TransferBack(tx, rx, count));
  report.EndGroup(label);
}

template <class Tester>
CommandResult RunSequence(CommandKind kind, TCommandSink& sink, const RecordContext& context) {
  TCommandRun run(kind, sink, context);
  CommandResult result;
  TZpE2Data image;
  sink.StepStarted("read");
  // ReadImage also returns false when a single word request fails, so an incomplete read ends here
  // too, with the same outcome and message.
  if (!image.ReadImage()) {
    result.Outcome = CommandOutcome::OpenFailed;
    result.Error = "Failed to open device for read";
    sink.ShowError(result.Error);
    return run.Finish(result);
  }
  // Noted before the tester is opened, so a run that stops at the tester has already handed the
  // image to its entry.
  NoteDevice(image, run.Entry());
  result.SerialNumber = LogDeviceInformation(image, sink);
  sink.Repaint();

  sink.StepStarted("open the tester");
  Tester tester;
  if (!tester.IsReady()) {
    result.Outcome = CommandOutcome::OpenFailed;
    result.Error = "Failed to initialise tester";
    sink.AppendLog(result.Error);
    return run.Finish(result);
  }
  EnterOpeningState(tester);

  sink.StepStarted("test");
  TReport report(sink, result);
  LineGroup(tester, report, "CTS Test", &Tester::ActivateCts, &Tester::DeactivateCts,
            SERIAL_CTS_STATE);
  LineGroup(tester, report, "DSR Test", &Tester::ActivateDsr, &Tester::DeactivateDsr,
            SERIAL_DSR_STATE);
  LineGroup(tester, report, "CD Test", &Tester::ActivateCd, &Tester::DeactivateCd,
            SERIAL_DCD_STATE);
  // The branch is dropped at compile time for the other tester, which therefore need not have the
  // RI methods.
  if constexpr (std::is_same_v<Tester, TTester>) {
    LineGroup(tester, report, "RI Test", &Tester::ActivateRi, &Tester::DeactivateRi,
              SERIAL_RI_STATE);
  }
  std::uint8_t slowTx[kSlowBlock], slowRx[kSlowBlock];
  std::uint8_t fastTx[kFastBlock], fastRx[kFastBlock];
  RateGroup(tester, report, "Rx/Tx at 300 Baud", &Tester::Setup300Baud, slowTx, slowRx, kSlowBlock);
  RateGroup(tester, report, "Rx/Tx at 115200 Baud", &Tester::Setup115200Baud, fastTx, fastRx,
            kFastBlock);
  report.Verdict();
  return run.Finish(result);
}

}  // namespace

CommandResult RunTest(TCommandSink& sink, const RecordContext& context) {
  return RunSequence<TTester>(CommandKind::Test, sink, context);
}

CommandResult RunTestModem(TCommandSink& sink, const RecordContext& context) {
  return RunSequence<TQuorixTester>(CommandKind::TestModem, sink, context);
}

}  // namespace vestra
