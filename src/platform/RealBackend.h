// The real bench: which backend of this platform carries the platform calls,
// and how the operator names the ports and the device on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/BenchNames.h"
#include "platform/Platform.h"

namespace vestra::platform {

// Where the bench's three fixed names lead on this machine. On POSIX systems
// ports and the driver are device nodes; on Windows they are the system's own
// names, by default the bench's names themselves, so that a station of a line
// can lead \\.\ZPSERI-0 to its own \\.\ZPSERI-<n>.
struct BenchSettings {
#ifdef _WIN32
  std::string Com1 = kCom1Path;
  std::string Com2 = kCom2Path;
  std::string DevicePath = kDevicePath;
#else
  std::string Com1 = "/dev/ttyS0";
  std::string Com2 = "/dev/ttyS1";
  std::string DevicePath = "/dev/zpseri0";
#endif
};

// Where the bench's names lead for station n (from 0) of a line, unless its
// settings say otherwise: station 0 has the single bench's defaults, station n
// the driver's node n and the PC ports 2n and 2n+1 (on Windows \\.\ZPSERI-n,
// \\.\COM<2n+1> and \\.\COM<2n+2>).
BenchSettings StationBenchSettings(std::size_t station);

// Looks up one environment variable; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Reads the bench settings: defaults, then the environment variables
// VESTRA_COM1, VESTRA_COM2 and VESTRA_DEVICE, then the options --com1=PATH,
// --com2=PATH and --device=PATH, each later source winning. Empty values are
// ignored; arguments that are not bench options are left for the caller.
BenchSettings ParseBenchSettings(int argc, const char* const* argv,
                                 const EnvironmentLookup& lookup);
BenchSettings ParseBenchSettings(int argc, const char* const* argv);

// Whether argument is one of the options ParseBenchSettings reads (an empty
// value included), so that a caller passes over it instead of naming them again.
bool IsBenchSettingsOption(std::string_view argument);

// The operator-facing paragraph for --help or the About box: what each name
// leads to now and how to change it.
std::string DescribeBenchSettings(const BenchSettings& settings);

// The OS path a bench name leads to, or nullptr for a name the bench does not
// know.
const std::string* MapBenchPath(const BenchSettings& settings, const char* name);

// Whether the settings' paths can be a station's bench on this machine:
// the PC ports existing character devices, the device a character device or
// not there yet (unplugged; the station waits for it), none of them the
// kernel's memory devices (/dev/null, /dev/zero, ...), a regular file, a
// folder or a FIFO, which would leave a station waiting for ever; on Windows
// names of the \\.\ form. False with why naming the path and what it is.
bool CheckBenchNodes(const BenchSettings& settings, std::string& why);

// The backend of the platform this program was built for, set up with the
// settings. The caller installs it (InstallBackend or TScopedBackend).
std::unique_ptr<TBackend> MakeRealBackend(const BenchSettings& settings);

// The last failure a real backend met, kept for tracing: the OS's own code
// (errno or GetLastError), its text and the call that failed.
struct OsError {
  std::int64_t OsCode = 0;
  std::string Operation;
  std::string Text;

  // "operation: text (code)", or empty while nothing failed.
  std::string Describe() const;
};

}  // namespace vestra::platform
