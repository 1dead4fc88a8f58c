// How a device command or test ended, for programs that read results rather
// than the log: vestra-cli, and whatever keeps a record of the runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vestra {

enum class CommandOutcome {
  Done,          // ran to its end; a test's verdict may still be FAILED
  DeviceFailed,  // the device did not take the image, or the image did not fit
  OpenFailed,    // the device or a port could not be opened
  RecordFailed,  // Program refused: the production record cannot be written
};

// What a command's result comes to, asked by the window, the station engine
// and vestra-cli's exit statuses alike.
enum class CommandVerdict {
  Passed,        // did all it set out to, every test passed, and the record has it
  DeviceFailed,  // the device failed (a test, a write, an image that did not fit)
  NoDevice,      // the device or a port could not be opened
  // Only the record failed: it refused the command (Program, before writing
  // anything) or could not take the result of one that passed.
  RecordFailed,
};

struct GroupResult {
  std::string Label;  // as logged, without the padding: "CTS Test"
  bool Passed = false;
};

struct CommandResult {
  CommandOutcome Outcome = CommandOutcome::Done;
  // Program: the serial number written. Tests: the one the device reports,
  // empty when it reports none.
  std::string SerialNumber;
  // Program with a record: the serial number the device held before, empty
  // when it held none or its old image could not be read.
  std::string SerialNumberBefore;
  std::vector<GroupResult> Groups;
  std::optional<bool> Passed;  // the tests' verdict, once reached
  std::string Error;           // what ended the command, as shown or logged
  std::string Status;          // a status message shown at the end
  // Shown when the production record could not take the result; empty when
  // it did or when nothing records.
  std::string NotRecorded;

  // True when the command did all it set out to and every test passed.
  bool Succeeded() const { return Outcome == CommandOutcome::Done && Passed.value_or(true); }
  // Whether the record has it: true as well when nothing records.
  bool Recorded() const { return Outcome != CommandOutcome::RecordFailed && NotRecorded.empty(); }
  // A device that failed stays failed, recorded or not.
  CommandVerdict Verdict() const {
    switch (Outcome) {
      case CommandOutcome::Done:
        if (!Succeeded()) return CommandVerdict::DeviceFailed;
        return NotRecorded.empty() ? CommandVerdict::Passed : CommandVerdict::RecordFailed;
      case CommandOutcome::DeviceFailed: return CommandVerdict::DeviceFailed;
      case CommandOutcome::OpenFailed: return CommandVerdict::NoDevice;
      case CommandOutcome::RecordFailed: return CommandVerdict::RecordFailed;
    }
    return CommandVerdict::DeviceFailed;
  }
  // Why it did not pass, as the window would show it: the error, else the
  // tests' verdict, else why the record did not take it; empty when it passed.
  std::string FailureMessage() const {
    if (!Error.empty()) return Error;
    if (Passed == false) return "DEVICE FAILED";
    return NotRecorded;
  }
  // What the operator was shown last, as the record keeps it: the error, else
  // the status, else the tests' verdict line.
  std::string ShownMessage() const {
    if (!Error.empty()) return Error;
    if (!Status.empty()) return Status;
    if (Passed) return *Passed ? "DEVICE PASSED" : "DEVICE FAILED";
    return {};
  }
};

}  // namespace vestra
