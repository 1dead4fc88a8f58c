// The serial port candidates of a device folder, laid out in a temporary
// folder of files and symbolic links as /dev has them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/SerialPorts.h"

namespace vestra::platform {

// Printed whole when a list differs.
void PrintTo(const PortCandidate& port, std::ostream* out) {
  *out << port.Path << " (" << port.Description << ")";
}

namespace {

namespace fs = std::filesystem;

class PlatformPortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    Root = fs::temp_directory_path() / ("vestra-ports-" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directories(Root));
    // The temporary folder may itself be reached through a symbolic link. The expected texts
    // contain resolved link targets, so Root has to be in resolved form as well.
    Root = fs::canonical(Root);
  }
  void TearDown() override {
    // This overload reports through the error code and does not throw, so a failed clean-up cannot
    // fail a test.
    std::error_code ignored;
    fs::remove_all(Root, ignored);
  }

  // Makes a regular file with one newline in it. Such files are accepted as ports in the tests, so
  // it is the name that decides.
  void Touch(const std::string& name) { std::ofstream(Root / name).put('\n'); }
  std::string At(const std::string& name) const { return (Root / name).string(); }

  fs::path Root;
};

TEST_F(PlatformPortListTest, StableNamesFirstThenEachKindOfNodeInNaturalOrder) {
  for (const char* name : {"ttyS10", "ttyS2", "ttyS0", "ttyUSB1", "ttyACM0", "zpseri1", "zpseri0",
                           // Not serial nodes of ours, or not nodes at all.
                           "tty0", "ttyS", "ttyUSB0.lock", "console", "zpseri", "ttyACMx"})
    Touch(name);
  const fs::path byId = Root / "serial" / "by-id";
  ASSERT_TRUE(fs::create_directories(byId));
  std::error_code error;
  // A relative target counts from the link's own folder: two levels up from serial/by-id is Root.
  fs::create_symlink("../../ttyUSB1", byId / "usb-Acme_Cable_A1B2-if00-port0", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  // Two links to one node are both expected in the list, and 9 has to come before 10 although
  // plain text order would reverse them.
  fs::create_symlink("../../ttyS2", byId / "pci-serial-10", error);
  fs::create_symlink("../../ttyS2", byId / "pci-serial-9", error);
  // Unplugged: its node is gone, and it is not offered.
  fs::create_symlink("../../ttyUSB7", byId / "usb-Gone_Cable-if00-port0", error);

  // The order of the kinds is fixed and not alphabetical: ttyUSB comes before ttyACM. A node with
  // a stable name is listed again under its own.
  const std::vector<PortCandidate> expected = {
      {(byId / "pci-serial-9").string(), "stable name of " + At("ttyS2")},
      {(byId / "pci-serial-10").string(), "stable name of " + At("ttyS2")},
      {(byId / "usb-Acme_Cable_A1B2-if00-port0").string(), "stable name of " + At("ttyUSB1")},
      {At("ttyS0"), "serial port"},
      {At("ttyS2"), "serial port"},
      {At("ttyS10"), "serial port"},
      {At("ttyUSB1"), "USB serial adapter"},
      {At("ttyACM0"), "USB serial device (CDC ACM)"},
      {At("zpseri0"), "the device's driver node"},
      {At("zpseri1"), "the device's driver node"},
  };
  EXPECT_EQ(SerialPortCandidates(Root.string()), expected);
}

TEST_F(PlatformPortListTest, AFolderWithoutPortsOrNoFolderOffersNone) {
  Touch("null");
  EXPECT_TRUE(SerialPortCandidates(Root.string()).empty());
  // A missing folder gives an empty list, just like a folder without ports, and no exception.
  EXPECT_TRUE(SerialPortCandidates((Root / "missing").string()).empty());
}

TEST(PlatformNaturalOrderTest, NumbersCompareAsNumbers) {
  struct Case {
    const char* A;
    const char* B;
    bool Less;
  };
  // The first difference decides: 10 against 9 settles the last pair before if00 and if01 are
  // looked at. A hyphen is plain text and not a minus sign, so ZPSERI-2 comes before ZPSERI-11.
  const Case cases[] = {
      {"ttyS2", "ttyS10", true},
      {"ttyS10", "ttyS2", false},
      {"\\\\.\\COM9", "\\\\.\\COM10", true},
      {"ZPSERI-2", "ZPSERI-11", true},
      {"ttyS1", "ttyUSB0", true},
      {"ttyS", "ttyS0", true},
      {"ttyS0", "ttyS", false},
      {"ttyS3", "ttyS3", false},
      // Equal as numbers: still a strict order, one way only.
      {"COM01", "COM1", true},
      {"COM1", "COM01", false},
      {"port2b", "port2a", false},
      {"port10-if00", "port9-if01", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NaturalLess(c.A, c.B), c.Less) << c.A << " < " << c.B;
}

}  // namespace
}  // namespace vestra::platform
