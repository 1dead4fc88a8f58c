// How a device command or test ended, for programs that read results rather
// than the log: vestra-cli, and whatever keeps a record of the runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vestra {

enum class TOutcome {
  Done,          // ran to its end; a test's verdict may still be FAILED
  DeviceFailed,  // the device did not take the image, or the image did not fit
  OpenFailed,    // the device or a port could not be opened
  RecordFailed,  // Program refused: the production record cannot be written
};

// What a command's result comes to, asked by the window, the station engine
// and vestra-cli's exit statuses alike.
enum class TVerdict {
  Passed,        // did all it set out to, every test passed, and the record has it
  DeviceFailed,  // the device failed (a test, a write, an image that did not fit)
  NoDevice,      // the device or a port could not be opened
  // Only the record failed: it refused the command (Program, before writing
  // anything) or could not take the result of one that passed.
  RecordFailed,
};

struct TGroupResult {
  std::string FLabel;  // as logged, without the padding: "CTS Test"
  bool FPassed = false;
};

struct TCommandResult {
  TOutcome FOutcome = TOutcome::Done;
  // Program: the serial number written. Tests: the one the device reports,
  // empty when it reports none.
  std::string FSerial;
  // Program with a record: the serial number the device held before, empty
  // when it held none or its old image could not be read.
  std::string FSerialBefore;
  std::vector<TGroupResult> FGroups;
  std::optional<bool> FPassed;  // the tests' verdict, once reached
  std::string FError;           // what ended the command, as shown or logged
  std::string FStatus;          // a status message shown at the end
  // Shown when the production record could not take the result; empty when
  // it did or when nothing records.
  std::string FNotRecorded;

  // True when the command did all it set out to and every test passed.
  bool Succeeded() const { return FOutcome == TOutcome::Done && FPassed.value_or(true); }
  // Whether the record has it: true as well when nothing records.
  bool Recorded() const { return FOutcome != TOutcome::RecordFailed && FNotRecorded.empty(); }
  // A device that failed stays failed, recorded or not.
  TVerdict Verdict() const {
    switch (FOutcome) {
      case TOutcome::Done:
        if (!Succeeded()) return TVerdict::DeviceFailed;
        return FNotRecorded.empty() ? TVerdict::Passed : TVerdict::RecordFailed;
      case TOutcome::DeviceFailed: return TVerdict::DeviceFailed;
      case TOutcome::OpenFailed: return TVerdict::NoDevice;
      case TOutcome::RecordFailed: return TVerdict::RecordFailed;
    }
    return TVerdict::DeviceFailed;
  }
  // Why it did not pass, as the window would show it: the error, else the
  // tests' verdict, else why the record did not take it; empty when it passed.
  std::string FailureMessage() const {
    if (!FError.empty()) return FError;
    if (FPassed == false) return "DEVICE FAILED";
    return FNotRecorded;
  }
  // What the operator was shown last, as the record keeps it: the error, else
  // the status, else the tests' verdict line.
  std::string ShownMessage() const {
    if (!FError.empty()) return FError;
    if (!FStatus.empty()) return FStatus;
    if (FPassed) return *FPassed ? "DEVICE PASSED" : "DEVICE FAILED";
    return {};
  }
};

}  // namespace vestra
