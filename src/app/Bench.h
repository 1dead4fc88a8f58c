// The bench the application runs on: the simulated one when asked for with
// --simulate[=NAME], otherwise the real backend of the platform.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/RealBackend.h"

namespace vestra {

// The backend for these arguments. nullptr when the program should stop at
// once: with error empty after --help, else with error saying why.
std::unique_ptr<platform::Backend> MakeBench(int argc, char** argv, std::string& error);

// What --help prints, with where the real bench's names lead.
std::string UsageText(const platform::BenchSettings& settings);

}  // namespace vestra
