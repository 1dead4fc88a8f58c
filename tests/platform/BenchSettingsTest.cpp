/*
 * Checks how the paths of the bench's two serial ports and its device are chosen and looked up.
 * ParseBenchSettings starts from station 0's defaults, lets environment variables replace them and
 * lets command line options replace those. MapBenchPath then turns a fixed bench name into the
 * chosen path. The environment is passed in as a function, so no test depends on the variables of
 * the process.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/RealBackend.h"

namespace vestra::platform {
namespace {

// Puts a program name in front, as argv has one. The pointers the lookup returns point into env
// and hold until this call ends.
BenchSettings Parse(std::vector<const char*> args, std::map<std::string, std::string> env) {
  args.insert(args.begin(), "vestra");
  return ParseBenchSettings(static_cast<int>(args.size()), args.data(),
                            [&env](const char* name) -> const char* {
                              auto found = env.find(name);
                              return found == env.end() ? nullptr : found->second.c_str();
                            });
}

TEST(BenchSettingsTest, WithNothingGivenTheBenchIsStationZeroAndNoTwoStationsShareANode) {
  const BenchSettings bench = Parse({}, {});
  const BenchSettings first = StationBenchSettings(0);
  EXPECT_EQ(bench.Com1, first.Com1);
  EXPECT_EQ(bench.Com2, first.Com2);
  EXPECT_EQ(bench.DevicePath, first.DevicePath);
  std::set<std::string> nodes;
  for (std::size_t station = 0; station < 64; ++station) {
    const BenchSettings settings = StationBenchSettings(station);
    nodes.insert({settings.Com1, settings.Com2, settings.DevicePath});
  }
  // Three paths for each of 64 stations; a single path used twice would leave the set smaller than
  // 192.
  EXPECT_EQ(nodes.size(), 3u * 64u);
#ifdef _WIN32
  // On Windows nothing is to be set up: each bench name leads to itself.
  for (const char* name : {kCom1Path, kCom2Path, kDevicePath}) {
    ASSERT_NE(MapBenchPath(bench, name), nullptr) << name;
    EXPECT_EQ(*MapBenchPath(bench, name), name);
  }
#endif
}

TEST(BenchSettingsTest, OptionsWinOverVariablesAndOtherArgumentsAreLeftAlone) {
  const BenchSettings settings = Parse(
      {"--simulate=cut-wire", "--com2=/dev/ttyUSB1", "--device=/dev/zp7", "--com1="},
      {{"VESTRA_COM1", "/dev/ttyACM0"}, {"VESTRA_COM2", "/dev/ttyUSB9"}, {"VESTRA_DEVICE", ""}});
  EXPECT_EQ(settings.Com1, "/dev/ttyACM0");  // an empty option keeps the variable
  EXPECT_EQ(settings.Com2, "/dev/ttyUSB1");
  EXPECT_EQ(settings.DevicePath, "/dev/zp7");
  // What it reads, a caller passes over; anything else is the caller's.
  EXPECT_TRUE(IsBenchSettingsOption("--com1="));
  EXPECT_TRUE(IsBenchSettingsOption("--device=/dev/zp7"));
  EXPECT_FALSE(IsBenchSettingsOption("--simulate=cut-wire"));
  // Without the equals sign it is not one of these options and stays with the caller.
  EXPECT_FALSE(IsBenchSettingsOption("--com1"));
}

TEST(BenchSettingsTest, OnlyTheThreeBenchNamesMap) {
  BenchSettings settings;
  settings.Com1 = "/a";
  settings.Com2 = "/b";
  settings.DevicePath = "/c";
  ASSERT_NE(MapBenchPath(settings, kCom1Path), nullptr);
  EXPECT_EQ(*MapBenchPath(settings, kCom1Path), "/a");
  EXPECT_EQ(*MapBenchPath(settings, kCom2Path), "/b");
  EXPECT_EQ(*MapBenchPath(settings, kDevicePath), "/c");
  // A name outside the three gives null rather than the name itself, and so does a null name.
  EXPECT_EQ(MapBenchPath(settings, "\\\\.\\COM3"), nullptr);
  EXPECT_EQ(MapBenchPath(settings, "/dev/ttyS0"), nullptr);
  EXPECT_EQ(MapBenchPath(settings, nullptr), nullptr);
}

}  // namespace
}  // namespace vestra::platform
