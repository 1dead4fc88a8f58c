/*
 * Talks to the simulated modem through the device's serial port and checks its replies, status
 * lines and timing. The fixture puts the modem on the far side of the port, sets the time-outs and
 * starts at 1200 baud. Exchange then writes a command and reads until nothing more comes, while
 * Status reads the input lines that the command has changed. Settings stay in force from one
 * exchange to the next within a test, so the order of commands matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/DriverRequests.h"
#include "sim/SimBench.h"
#include "sim/SimModem.h"

namespace vestra::sim {
namespace {

// The modem as the device's port meets it, through the bench.
class SimModemTest : public ::testing::Test {
 protected:
  SimModemTest() {
    Bench.SetSerialSide(SerialSide::Modem);
    // In order: read interval, read multiplier, read constant, write multiplier, write constant,
    // in milliseconds. Exchange needs the read ones, since its loop ends only when a read times
    // out empty.
    Bench.SetCommTimeouts(Device, {20, 10, 300, 20, 200});
    SetRate(1200);
  }
  void SetRate(std::uint32_t baud) {
    std::uint32_t returned = 0;
    Bench.DeviceIoControl(Device, IOCTL_SERIAL_SET_BAUD_RATE, &baud, 4, nullptr, 0, &returned);
  }
  void Request(std::uint32_t code) {
    std::uint32_t returned = 0;
    Bench.DeviceIoControl(Device, code, nullptr, 0, nullptr, 0, &returned);
  }
  // Sends a command and collects the answer until the line stays silent.
  std::string Exchange(const std::string& command) {
    std::uint32_t moved = 0;
    EXPECT_TRUE(Bench.WriteFile(Device, command.data(), static_cast<std::uint32_t>(command.size()),
                                &moved));
    std::string reply;
    char buffer[64];
    // A gap over 20 ms ends one read but not the reply. Only an empty read does, after 300 + 10 *
    // 64 = 940 ms of simulated time.
    while (Bench.ReadFile(Device, buffer, sizeof buffer, &moved) && moved != 0) {
      reply.append(buffer, moved);
    }
    return reply;
  }
  std::uint32_t Status() {
    std::uint32_t status = 0, returned = 0;
    Bench.DeviceIoControl(Device, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, &status, 4, &returned);
    return status;
  }

  TSimBench Bench;
  // Uses Bench in its initialiser, so it must come after it; the constructor body then finds the
  // port open.
  platform::Handle Device = Bench.OpenExclusive(kDevicePath);
};

TEST_F(SimModemTest, EchoesAndAnswersVerbosely) {
  EXPECT_EQ(Exchange("ATZ\r"), "ATZ\r\r\nOK\r\n");
  EXPECT_EQ(Exchange("at&c0\r"), "at&c0\r\r\nOK\r\n");
  EXPECT_EQ(Exchange("AT&Q9\r"), "AT&Q9\r\r\nERROR\r\n");
  EXPECT_EQ(Exchange("ATE0\r"), "ATE0\r\r\nOK\r\n");
  // No echo, because the command before turned it off. V0 already applies to its own answer, which
  // is the bare digit and a carriage return.
  EXPECT_EQ(Exchange("ATV0\r"), "0\r");
  EXPECT_EQ(Bench.Modem().History().back(), (TSimModem::Executed{"V0", 1200}));
}

TEST_F(SimModemTest, SettingsDriveTheStatusLinesAndResetRestoresThem) {
  const std::uint32_t rest = Status();
  EXPECT_EQ(rest, SERIAL_CTS_STATE | SERIAL_DSR_STATE) << "&C1 &S0 &R1 after reset";

  Exchange("AT&C0\r");
  EXPECT_TRUE(Status() & SERIAL_DCD_STATE);
  Exchange("AT&C1\r");
  EXPECT_FALSE(Status() & SERIAL_DCD_STATE) << "no carrier";

  Exchange("AT&S1\r");
  EXPECT_FALSE(Status() & SERIAL_DSR_STATE) << "no connection";
  Exchange("AT&S0\r");
  EXPECT_TRUE(Status() & SERIAL_DSR_STATE);

  // RTS is still down here, so CTS drops as soon as it follows RTS.
  Exchange("AT&R0\r");
  EXPECT_FALSE(Status() & SERIAL_CTS_STATE);
  Request(IOCTL_SERIAL_SET_RTS);
  EXPECT_TRUE(Status() & SERIAL_CTS_STATE) << "CTS follows RTS";
  Request(IOCTL_SERIAL_CLR_RTS);
  EXPECT_FALSE(Status() & SERIAL_CTS_STATE);

  // Three settings in one command line. The ATZ after it is heard before it resets anything, so
  // only the second ATZ is echoed.
  Exchange("AT&C0&S1E0\r");
  EXPECT_EQ(Exchange("ATZ\r"), "\r\nOK\r\n") << "echo was off until the reset";
  EXPECT_EQ(Status(), rest);
  EXPECT_EQ(Exchange("ATZ\r"), "ATZ\r\r\nOK\r\n");
}

TEST_F(SimModemTest, AnswersAtTheRateItHears) {
  for (std::uint32_t baud : {300u, 115200u, 1200u}) {
    SetRate(baud);
    EXPECT_EQ(Exchange("ATZ\r"), "ATZ\r\r\nOK\r\n") << baud;
    EXPECT_EQ(Bench.Modem().History().back().Baud, baud);
  }
}

// At 1200 baud a character takes 8333 us, so the sum is 33333 + 58331 + 20000 + 300000 + 640000 =
// 1051664 us. The last term is the 10 ms multiplier times the 64 bytes of Exchange's buffer.
TEST_F(SimModemTest, TakesTheReplyTimeOfItsCharacters) {
  const std::uint64_t start = Bench.Clock().NowUs();
  Exchange("ATZ\r");
  const SerialFrame frame{1200, 8, platform::Parity::None, platform::StopBits::One};
  // Four characters out, the echo of the last and the six of "\r\nOK\r\n"
  // back; then the first read ends by its interval time-out, the second,
  // silent, by its total one.
  EXPECT_EQ(Bench.Clock().NowUs() - start,
            frame.OffsetUs(4) + 7 * frame.ByteTimeUs() + 20000 + 300000 + 10 * 64000);
}

TEST_F(SimModemTest, Faults) {
  Bench.Modem().Faults().NoEcho = true;
  EXPECT_EQ(Exchange("ATZ\r"), "\r\nOK\r\n");
  // Cleared between the steps, so that each fault is seen alone.
  Bench.Modem().Faults() = {};
  Bench.Modem().Faults().ExtraAfterReply = "\r\n";
  EXPECT_EQ(Exchange("ATZ\r"), "ATZ\r\r\nOK\r\n\r\n");
  Bench.Modem().Faults() = {};
  Bench.Modem().Faults().DeafAtRates = {115200};
  SetRate(115200);
  // At a deaf rate even the echo is missing. Going back to 1200 baud is enough to be heard again.
  EXPECT_EQ(Exchange("ATZ\r"), "");
  SetRate(1200);
  EXPECT_EQ(Exchange("ATZ\r"), "ATZ\r\r\nOK\r\n");
}

}  // namespace
}  // namespace vestra::sim
