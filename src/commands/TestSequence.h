// The Test and Test Modem commands without their window: the device's own
// description, the line tests and the two rate tests with one PASS or FAIL
// line per group, and the verdict. Each returns how it ended.
#pragma once

#include "commands/CommandRecord.h"
#include "commands/CommandResult.h"
#include "commands/CommandSink.h"

namespace vestra {

// Against the PC's serial ports through the loop-back fixture. With a record
// in the context, each leaves one record with every group and the verdict.
CommandResult RunTest(TCommandSink& sink, const RecordContext& context = {});
// Against the modem of a modem product.
CommandResult RunTestModem(TCommandSink& sink, const RecordContext& context = {});

}  // namespace vestra
