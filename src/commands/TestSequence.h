// The Test and Test Modem commands without their window: the device's own
// description, the line tests and the two rate tests with one PASS or FAIL
// line per group, and the verdict.
#pragma once

#include "commands/CommandRecord.h"
#include "commands/CommandSink.h"

namespace vestra {

// Against the PC's serial ports through the loop-back fixture.
void RunTest(CommandSink& sink);
// Against the modem of a modem product.
void RunTestModem(CommandSink& sink);

// The same, each leaving one record with every group's result and the verdict.
void RunTest(CommandSink& sink, const RecordContext& context);
void RunTestModem(CommandSink& sink, const RecordContext& context);

}  // namespace vestra
