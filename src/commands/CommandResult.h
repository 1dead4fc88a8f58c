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
};

}  // namespace vestra
