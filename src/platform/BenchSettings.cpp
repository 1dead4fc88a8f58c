/*
 * Settles which real ports and device node stand behind the fixed names of BenchNames.h. One table
 * ties each option to its environment variable and to the field both fill. Variables are applied
 * first and options after them, on top of the defaults BenchSettings starts with, so an option
 * wins over its variable. MapBenchPath then leads a fixed name to the path the settings hold.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/BenchNames.h"
#include "platform/RealBackend.h"

namespace vestra::platform {

namespace {

struct Setting {
  const char* Option;
  const char* Variable;
  std::string BenchSettings::*Field;
};

// Each option keeps its '=', so a bare --com1 matches no row and the text after the prefix is the
// value.
constexpr Setting kSettings[] = {
    {"--com1=", "VESTRA_COM1", &BenchSettings::Com1},
    {"--com2=", "VESTRA_COM2", &BenchSettings::Com2},
    {"--device=", "VESTRA_DEVICE", &BenchSettings::DevicePath},
};

// The setting whose option argument is, or nullptr.
const Setting* OptionOf(std::string_view argument) {
  for (const Setting& setting : kSettings)
    if (argument.starts_with(setting.Option)) return &setting;
  return nullptr;
}

}  // namespace

// Stations count from 0 and take two neighbouring ports each: station 2 gets COM5 and COM6 on
// Windows, /dev/ttyS4 and /dev/ttyS5 elsewhere.
BenchSettings StationBenchSettings(std::size_t station) {
  BenchSettings settings;
  const std::string n = std::to_string(station);
#ifdef _WIN32
  settings.Com1 = "\\\\.\\COM" + std::to_string(2 * station + 1);
  settings.Com2 = "\\\\.\\COM" + std::to_string(2 * station + 2);
  settings.DevicePath = "\\\\.\\ZPSERI-" + n;
#else
  settings.Com1 = "/dev/ttyS" + std::to_string(2 * station);
  settings.Com2 = "/dev/ttyS" + std::to_string(2 * station + 1);
  settings.DevicePath = "/dev/zpseri" + n;
#endif
  return settings;
}

BenchSettings ParseBenchSettings(int argc, const char* const* argv,
                                 const EnvironmentLookup& lookup) {
  BenchSettings settings;
  for (const Setting& setting : kSettings) {
    const char* value = lookup ? lookup(setting.Variable) : nullptr;
    // A variable that is unset or empty leaves the default in place.
    if (value && *value) settings.*setting.Field = value;
  }
  // Of an option given twice the later one stays; arguments that match no row are passed over.
  for (int i = 1; i < argc && argv && argv[i]; ++i) {
    const std::string_view argument = argv[i];
    const Setting* setting = OptionOf(argument);
    // --com1= with nothing after it is ignored, so the earlier value stays.
    if (setting && argument.size() > std::strlen(setting->Option))
      settings.*setting->Field = std::string(argument.substr(std::strlen(setting->Option)));
  }
  return settings;
}

bool IsBenchSettingsOption(std::string_view argument) { return OptionOf(argument) != nullptr; }

BenchSettings ParseBenchSettings(int argc, const char* const* argv) {
  return ParseBenchSettings(argc, argv, [](const char* name) { return std::getenv(name); });
}

std::string DescribeBenchSettings(const BenchSettings& settings) {
#ifdef _WIN32
  return "Bench ports: COM1 is the PC's port " + settings.Com1 + ", COM2 is " + settings.Com2 +
         ", and the device is opened through its driver as " + settings.DevicePath +
         ". Change them with --com1=NAME, --com2=NAME and --device=NAME, or with the "
         "environment variables VESTRA_COM1, VESTRA_COM2 and VESTRA_DEVICE; an option "
         "wins over its variable.";
#else
  return "Bench ports: COM1 is " + settings.Com1 + ", COM2 is " + settings.Com2 +
         " and the device is " + settings.DevicePath +
         ". Change them with --com1=PATH, --com2=PATH and --device=PATH, or with the "
         "environment variables VESTRA_COM1, VESTRA_COM2 and VESTRA_DEVICE; an option "
         "wins over its variable.";
#endif
}

// Names are compared exactly, case included. The result points into settings and is valid only as
// long as settings lives.
const std::string* MapBenchPath(const BenchSettings& settings, const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, kCom1Path) == 0) return &settings.Com1;
  if (std::strcmp(name, kCom2Path) == 0) return &settings.Com2;
  if (std::strcmp(name, kDevicePath) == 0) return &settings.DevicePath;
  return nullptr;
}

std::string OsError::Describe() const {
  if (Operation.empty()) return {};
  return Operation + ": " + Text + " (" + std::to_string(OsCode) + ")";
}

}  // namespace vestra::platform
