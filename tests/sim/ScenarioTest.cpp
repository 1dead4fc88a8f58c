/*
 * Checks that scenarios can be found by name, that applying one sets up the simulated bench, and
 * that ProgrammedImage builds the expected bytes. An image holds offsets to its texts, then the
 * texts, with the IDs and options word at fixed places near the end and a byte sum of 0 modulo
 * 256.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "platform/DriverRequests.h"
#include "sim/Scenario.h"

namespace vestra::sim {
namespace {

TEST(ScenarioTest, NamedScenariosAreFoundByName) {
  const std::vector<std::string> names = ScenarioNames();
  for (const char* name : {"loopback", "modem", "blank", "nodevice"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  for (const std::string& name : names) {
    ASSERT_NE(FindScenario(name), nullptr) << name;
    EXPECT_EQ(FindScenario(name)->Name, name);
  }
  EXPECT_EQ(FindScenario("no such bench"), nullptr);
}

TEST(ScenarioTest, ApplyingSetsTheBenchUp) {
  TSimBench bench;
  // A copy, so the faults added below stay out of the scenario that later lookups return.
  Scenario scenario = *FindScenario("modem");
  scenario.Com2.HeldElsewhere = true;
  scenario.Com1.RejectedRates = {300};
  scenario.ToDevice.LoseByte = 7;
  scenario.Modem.NoEcho = true;
  ApplyScenario(scenario, bench);
  EXPECT_EQ(bench.GetSerialSide(), SerialSide::Modem);
  EXPECT_EQ(bench.Device().Image(), scenario.Image);
  EXPECT_EQ(bench.OpenExclusive(kCom2Path), platform::InvalidHandle);
  EXPECT_EQ(bench.ToDevice().Faults(), scenario.ToDevice);
  EXPECT_EQ(bench.Modem().Faults(), scenario.Modem);
  const platform::Handle com1 = bench.OpenExclusive(kCom1Path);
  platform::CommState state{300, 8, platform::Parity::None, platform::StopBits::One};
  EXPECT_FALSE(bench.SetCommState(com1, state));

  ApplyScenario(*FindScenario("nodevice"), bench);
  EXPECT_EQ(bench.OpenExclusive(kDevicePath), platform::InvalidHandle);
  EXPECT_EQ(bench.GetSerialSide(), SerialSide::Fixture);
}

TEST(ScenarioTest, ProgrammedImageIsLaidOutAndSummedToZero) {
  const auto image = ProgrammedImage({0x1234, 0x5678, "AB", "M", "D"}, 0x0300);
  EXPECT_EQ(std::accumulate(image.begin(), image.end(), 0u) % 256, 0u);
  // Bytes 4 to 7 are the offsets 8, 12, 16 and 20 of the descriptors. Each begins with its length,
  // 2 plus two bytes per character: "AB" takes 6, from 20 to 25.
  const std::uint8_t head[] = {0x3C, 0x5A, 0x41, 0x9E, 8, 12, 16, 20,  0x04, 0x03, 0x09,
                               0x04, 4,    3,    'M',  0, 4,  3,  'D', 0,    6,    3,
                               'A',  0,    'B',  0,    2, 3,  0,  0,   0,    0};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), image.begin()));
  EXPECT_EQ(image[120], 0x34);
  EXPECT_EQ(image[123], 0x56);
  EXPECT_EQ(image[124], 0x00);
  EXPECT_EQ(image[125], 0x03);
  EXPECT_EQ(image[126], 1);
}

TEST(ScenarioTest, ProgrammedImageCutsTextsThatDoNotFit) {
  const auto image = ProgrammedImage({1, 2, "S", std::string(60, 'M'), "D"}, 0);
  // Sixty characters would need 122 bytes. From 12 to 112 there is room for 100, so 49 characters
  // remain. The texts after it shrink to bare two-byte descriptors at 112 and 114, and the one at
  // 116 ends before the IDs at 120.
  EXPECT_EQ(image[5], 12);
  EXPECT_EQ(image[6], 12 + 100) << "room is left for three descriptors and the word";
  EXPECT_EQ(image[7], 114);
  EXPECT_EQ(image[116], 2);
  EXPECT_EQ(image[120], 1) << "the IDs stay in place";
  EXPECT_EQ(std::accumulate(image.begin(), image.end(), 0u) % 256, 0u);
}

}  // namespace
}  // namespace vestra::sim
