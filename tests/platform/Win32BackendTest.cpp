#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/BenchNames.h"
#include "platform/ModeText.h"
#include "platform/Win32Api.h"
#include "platform/Win32Backend.h"

namespace vestra::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Win32BackendTest, AbsentDeviceDoesNotOpen) {
  TWin32Backend backend;
  EXPECT_EQ(backend.OpenExclusive(kDevicePath), InvalidHandle);
  EXPECT_EQ(backend.OpenExclusive("C:\\vestra-nonexistent\\port"), InvalidHandle);
  // The bench trace names the call that failed, then the OS's own words.
  EXPECT_EQ(backend.LastErrorText().rfind("CreateFileA: ", 0), 0u) << backend.LastErrorText();
  EXPECT_EQ(backend.OpenExclusive(nullptr), InvalidHandle);
}

TEST(Win32BackendTest, LocalTimeCountsMonthsFromZero) {
  TWin32Backend backend;
  SYSTEMTIME before{};
  ::GetLocalTime(&before);
  const LocalTime now = backend.GetLocalTime();
  EXPECT_EQ(now.Month, before.wMonth - 1);
  EXPECT_EQ(now.Year, before.wYear);
}

// The system's own BuildCommDCBA and the parser the POSIX backend uses must
// read the bench's texts alike.
class Win32ModeTextTest : public ::testing::TestWithParam<const char*> {};

TEST_P(Win32ModeTextTest, SystemParserAgreesWithOurs) {
  TWin32Backend backend;
  CommState system;
  ASSERT_TRUE(backend.BuildCommDcb(GetParam(), &system));
  CommState ours;
  ASSERT_TRUE(ParseModeText(GetParam(), &ours));
  EXPECT_EQ(system.BaudRate, ours.BaudRate);
  EXPECT_EQ(system.ByteSize, ours.ByteSize);
  EXPECT_EQ(system.Parity, ours.Parity);
  EXPECT_EQ(system.StopBits, ours.StopBits);
  EXPECT_EQ(system.OutX, ours.OutX);
  EXPECT_EQ(system.OutxCtsFlow, ours.OutxCtsFlow);
}

INSTANTIATE_TEST_SUITE_P(Texts, Win32ModeTextTest,
                         ::testing::Values("300,n,8,1", "115200,n,8,1", "9600,e,7,2",
                                           "19200,o,8,1,x", "baud=1200 parity=n data=8 stop=1"));

TEST(Win32BackendTest, UnreadableModeTextFails) {
  TWin32Backend backend;
  CommState state;
  EXPECT_FALSE(backend.BuildCommDcb("300,q,8,1", &state));
}

// A PC port whose far end echoes every byte back; only the port that the
// environment names is ever opened.
class Win32EchoPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("VESTRA_TEST_ECHO_PORT");
    if (!port) {
      GTEST_SKIP() << "set VESTRA_TEST_ECHO_PORT to a COM port (e.g. \\\\.\\COM27) whose far end "
                      "echoes every byte; ./dev test --windows maps one to a pseudo-terminal";
    }
    FHandle = FBackend.OpenExclusive(port);
    ASSERT_NE(FHandle, InvalidHandle) << port << ": " << FBackend.LastError().Text;
  }
  void TearDown() override {
    if (FHandle != InvalidHandle) FBackend.CloseHandle(FHandle);
  }

  bool Configure(const char* mode) {
    CommState state;
    return FBackend.BuildCommDcb(mode, &state) && FBackend.SetCommState(FHandle, state) &&
           FBackend.SetCommTimeouts(FHandle, CommTimeouts{20, 10, 300, 20, 200});
  }

  // Reads until the count is reached or a call brings nothing.
  std::vector<std::uint8_t> ReadAll(std::uint32_t count) {
    std::vector<std::uint8_t> bytes(count, 0);
    std::uint32_t done = 0;
    while (done < count) {
      std::uint32_t moved = 0;
      if (!FBackend.ReadFile(FHandle, bytes.data() + done, count - done, &moved) || moved == 0) {
        break;
      }
      done += moved;
    }
    bytes.resize(done);
    return bytes;
  }

  TWin32Backend FBackend;
  Handle FHandle = InvalidHandle;
};

TEST_F(Win32EchoPortTest, ModeTextReachesThePort) {
  for (const char* mode : {"300,n,8,1", "115200,n,8,1"}) {
    ASSERT_TRUE(Configure(mode)) << mode << ": " << FBackend.LastError().Text;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(::GetCommState(reinterpret_cast<HANDLE>(FHandle), &dcb));
    CommState expected;
    ASSERT_TRUE(ParseModeText(mode, &expected));
    EXPECT_EQ(dcb.BaudRate, expected.BaudRate) << mode;
    EXPECT_EQ(dcb.ByteSize, 8) << mode;
    EXPECT_EQ(dcb.Parity, NOPARITY) << mode;
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT) << mode;
  }
}

TEST_F(Win32EchoPortTest, BlockComesBackIntact) {
  ASSERT_TRUE(Configure("115200,n,8,1"));
  std::vector<std::uint8_t> out(256);
  for (int i = 0; i < 256; ++i) out[i] = static_cast<std::uint8_t>(i);
  std::uint32_t moved = 0;
  ASSERT_TRUE(FBackend.WriteFile(FHandle, out.data(), 256, &moved));
  EXPECT_EQ(moved, 256u);
  EXPECT_EQ(ReadAll(256), out);
}

TEST_F(Win32EchoPortTest, SilentLineEndsTheReadByItsTotalTimeout) {
  ASSERT_TRUE(Configure("300,n,8,1"));
  std::uint8_t in[10] = {};
  std::uint32_t moved = 99;
  const auto start = Clock::now();
  ASSERT_TRUE(FBackend.ReadFile(FHandle, in, 10, &moved));
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(moved, 0u);
  EXPECT_GE(elapsed, 400ms - 20ms);  // 300 ms + 10 ms for each of 10 bytes
  EXPECT_LT(elapsed, 10s);           // it ends: a read the total does not end waits for ever
}

// A station's backend leads the bench's names to its own ports: here the
// bench's COM2 is the echoing port, and the bench's COM1 a port that is not there.
TEST(Win32BackendTest, BenchNamesOpenTheStationsOwnPorts) {
  const char* port = std::getenv("VESTRA_TEST_ECHO_PORT");
  if (!port) GTEST_SKIP() << "set VESTRA_TEST_ECHO_PORT (see Win32EchoPortTest)";
  BenchSettings settings;
  settings.Com1 = "\\\\.\\COM99";
  settings.Com2 = port;
  settings.DevicePath = "\\\\.\\ZPSERI-7";
  TWin32Backend backend(settings);
  const Handle com2 = backend.OpenExclusive(kCom2Path);
  ASSERT_NE(com2, InvalidHandle) << backend.LastError().Text;
  const std::uint8_t out[3] = {1, 2, 3};
  std::uint32_t moved = 0;
  ASSERT_TRUE(backend.SetCommTimeouts(com2, CommTimeouts{20, 10, 300, 20, 200}));
  ASSERT_TRUE(backend.WriteFile(com2, out, 3, &moved));
  std::uint8_t in[3] = {};
  ASSERT_TRUE(backend.ReadFile(com2, in, 3, &moved));
  EXPECT_EQ(moved, 3u);
  EXPECT_TRUE(backend.CloseHandle(com2));
  EXPECT_EQ(backend.OpenExclusive(kCom1Path), InvalidHandle);
  EXPECT_EQ(backend.OpenExclusive(kDevicePath), InvalidHandle);
}

TEST_F(Win32EchoPortTest, PartialReadReturnsWhatCameBack) {
  ASSERT_TRUE(Configure("115200,n,8,1"));
  const std::uint8_t out[4] = {0x0D, 0x0A, 0x00, 0xFF};
  std::uint32_t moved = 0;
  ASSERT_TRUE(FBackend.WriteFile(FHandle, out, 4, &moved));
  ::Sleep(100);  // let the echo arrive, then ask for more than there is
  std::uint8_t in[16] = {};
  const auto start = Clock::now();
  ASSERT_TRUE(FBackend.ReadFile(FHandle, in, 16, &moved));
  const auto elapsed = Clock::now() - start;
  ASSERT_EQ(moved, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(in, in + 4), std::vector<std::uint8_t>(out, out + 4));
  EXPECT_LT(elapsed, 460ms);  // ended by the 20 ms interval, before the 460 ms total
}

}  // namespace
}  // namespace vestra::platform
