/*
 * Checks the simulated serial layer from the bottom up, on simulated clocks so that end times can
 * be compared exactly. Frame arithmetic comes first, then one UART fed with bytes at chosen times,
 * then two UARTs joined by a wire, and last the PC ports and the device's port through the bench's
 * platform calls. A byte carries its arrival time and the frame it was sent with; the receiver's
 * frame at arrival decides whether it is heard correctly, and the time-outs decide when a read or
 * write ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/DriverRequests.h"
#include "sim/SimBench.h"
#include "sim/SimSerial.h"
#include "support/CaseName.h"

namespace vestra::sim {
namespace {

using platform::LineControl;
using platform::Parity;
using platform::StopBits;

// As a read interval, and also as a multiplier, this value selects special Win32 rules instead of
// a time.
constexpr std::uint32_t kMaxDword = 0xFFFFFFFF;
const SerialFrame k300{300, 8, Parity::None, StopBits::One};
// Also the frame a UART has before anything sets another, which the garbling and buffer tests rely
// on.
const SerialFrame k9600{9600, 8, Parity::None, StopBits::One};

// A character is one start bit, the data bits, a parity bit if used, and the stop bits. Times are
// cut to whole microseconds, so OffsetUs works from the total bit count: 160 bits at 300 baud give
// 533333 us, while 16 times the cut 33333 would give 533328.
TEST(SerialFrameTest, CharacterTimeFollowsRateAndFormat) {
  EXPECT_EQ(k300.ByteTimeUs(), 33333u);  // 10 bits at 300 baud
  EXPECT_EQ(k300.OffsetUs(16), 533333u) << "no rounding error adds up over a block";
  EXPECT_EQ((SerialFrame{115200, 8, Parity::None, StopBits::One}.OffsetUs(256)), 22222u);
  EXPECT_EQ((SerialFrame{1200, 7, Parity::Even, StopBits::Two}.ByteTimeUs()), 9166u);  // 11 bits
  EXPECT_EQ((SerialFrame{1000, 5, Parity::None, StopBits::OneAndHalf}.ByteTimeUs()),
            7500u);  // 7.5 bits
  // Refused are a zero rate, nine data bits, one and a half stop bits with eight data bits, and
  // two stop bits with five.
  EXPECT_FALSE((SerialFrame{0, 8, Parity::None, StopBits::One}.IsValid()));
  EXPECT_FALSE((SerialFrame{300, 9, Parity::None, StopBits::One}.IsValid()));
  EXPECT_FALSE((SerialFrame{300, 8, Parity::None, StopBits::OneAndHalf}.IsValid()));
  EXPECT_FALSE((SerialFrame{300, 5, Parity::None, StopBits::Two}.IsValid()));
}

// A UART on its own, fed bytes at chosen times.
class UartTest : public ::testing::Test {
 protected:
  // Queues A, B, C and so on for the given times without moving the clock, so a time may lie ahead
  // of the read. Using the UART's own frame keeps the bytes ungarbled.
  void Arrive(std::vector<std::uint64_t> timesMs) {
    std::uint8_t value = 0x41;
    for (std::uint64_t ms : timesMs) Uart.Receive(value++, ms * 1000, Uart.Frame());
  }
  // Leaves the result in Ok instead of asserting it, because one test expects the read to fail.
  std::string Read(std::uint32_t count) {
    std::string bytes(count, '\0');
    std::uint32_t moved = 0;
    Ok = Uart.Read(bytes.data(), count, &moved);
    bytes.resize(moved);
    return bytes;
  }

  TSimClock Clock;
  // Built on Clock, which therefore has to be declared before it.
  TSimUart Uart{Clock};
  bool Ok = false;
};

// Times count in milliseconds from the clock's zero: the read is called at StartMs and must return
// at EndMs.
struct ReadCase {
  const char* Name;
  platform::CommTimeouts Timeouts;
  std::uint64_t StartMs;
  std::vector<std::uint64_t> ArrivalsMs;
  std::uint32_t Count;
  std::string Expected;
  std::uint64_t EndMs;
};

// Lets GoogleTest print a failing case by its name instead of its raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.Name; }

class ReadTimeoutTest : public UartTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTimeoutTest, EndsByTheWin32Rules) {
  const ReadCase& c = GetParam();
  Uart.SetTimeouts(c.Timeouts);
  // The clock moves before the bytes are queued, so arrivals earlier than StartMs are already
  // waiting when the read is called.
  Clock.Advance(c.StartMs * 1000);
  Arrive(c.ArrivalsMs);
  EXPECT_EQ(Read(c.Count), c.Expected);
  EXPECT_TRUE(Ok);
  EXPECT_EQ(Clock.NowUs(), c.EndMs * 1000);
}

// The total time is the constant plus the multiplier times the count: 300 + 10 * 4 = 340 ms. The
// interval runs from the last byte, so 15 + 20 = 35 ms, but for bytes already waiting it runs from
// the call, so 50 + 20 = 70 ms. Whichever limit comes first ends the read. A maximal interval
// alone returns at once with what is there; with a maximal multiplier too, the read waits for the
// first byte, up to the constant.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReadTimeoutTest,
    ::testing::Values(
        ReadCase{"NothingArrivesTotalEnds", {20, 10, 300, 0, 0}, 0, {}, 4, "", 340},
        ReadCase{"AllArriveEndsWithTheLast", {20, 10, 300, 0, 0}, 0, {5, 15, 30}, 3, "ABC", 30},
        ReadCase{"SilenceAfterABytePartialRead", {20, 10, 300, 0, 0}, 0, {5, 15, 60}, 3, "AB", 35},
        ReadCase{"IntervalCountsFromTheCallForWaitingBytes",
                 {20, 10, 300, 0, 0},
                 50,
                 {5, 15},
                 3,
                 "AB",
                 70},
        ReadCase{
            "TotalEndsBeforeTheInterval", {20, 0, 50, 0, 0}, 0, {10, 25, 40, 55}, 4, "ABC", 50},
        ReadCase{"NoIntervalWaitsForTheTotal", {0, 10, 100, 0, 0}, 0, {5, 90, 200}, 3, "AB", 130},
        ReadCase{"MaxIntervalReturnsWhatIsThere", {kMaxDword, 0, 0, 0, 0}, 10, {5, 15}, 3, "A", 10},
        ReadCase{"MaxIntervalAndMultiplierWaitForOneByte",
                 {kMaxDword, kMaxDword, 100, 0, 0},
                 0,
                 {40, 45},
                 3,
                 "A",
                 40},
        ReadCase{"MaxIntervalAndMultiplierGiveUp",
                 {kMaxDword, kMaxDword, 100, 0, 0},
                 0,
                 {150},
                 3,
                 "",
                 100}),
    test::CaseName);

// No time-outs are set and only one of two bytes comes, so neither a full buffer nor a limit could
// end the read. It fails without consuming the byte, which stays queued.
TEST_F(UartTest, AReadNothingWouldEndFailsInsteadOfHanging) {
  Arrive({5});
  EXPECT_EQ(Read(2), "");
  EXPECT_FALSE(Ok);
  EXPECT_EQ(Uart.Queued(), 1u);
}

// Bytes beyond the capacity are dropped and counted, and do not push out the ones already queued.
TEST_F(UartTest, ReceiveBufferHoldsABlockAndCountsOverruns) {
  for (std::size_t i = 0; i < TSimUart::kReceiveCapacity + 3; ++i) {
    Uart.Receive(0x55, 1000, Uart.Frame());
  }
  EXPECT_EQ(Uart.Queued(), TSimUart::kReceiveCapacity);
  EXPECT_EQ(Uart.Overruns(), 3u);
}

TEST_F(UartTest, BytesHeardWithAnotherFrameArriveGarbledTheSameWayEachTime) {
  // The length is given because the text contains a zero byte, which would otherwise end it after
  // four characters.
  const std::string sent("ATZ\r\x00\xFF", 6);
  for (int round = 0; round < 2; ++round) {
    // Sent at 300 baud to a UART set to 9600. All bytes arrive at the current time, so the read
    // completes without any time-outs being set.
    for (char c : sent) Uart.Receive(static_cast<std::uint8_t>(c), Clock.NowUs(), k300);
    const std::string heard = Read(static_cast<std::uint32_t>(sent.size()));
    ASSERT_EQ(heard.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_NE(heard[i], sent[i]);
      EXPECT_EQ(static_cast<std::uint8_t>(heard[i]),
                Garble(static_cast<std::uint8_t>(sent[i]), k300, k9600));
    }
  }
}

// A arrives at 1 ms, before the change at 5 ms, and B at 9 ms, after it. Both are read at 10 ms,
// so only the frame at arrival can explain why A is intact and B is garbled.
TEST_F(UartTest, AFrameChangeOnlyAffectsBytesNotYetArrived) {
  Uart.SetFrame(k300);
  Uart.Receive('A', 1000, k300);
  Uart.Receive('B', 9000, k300);
  Clock.Advance(5000);
  Uart.SetFrame(k9600);
  Clock.Advance(5000);
  EXPECT_EQ(Read(2), std::string({'A', static_cast<char>(Garble('B', k300, k9600))}));
}

// Two UARTs back to back through a wire, as COM2 and the device are.
class LinkTest : public ::testing::Test {
 protected:
  // The wire runs one way, from Sender to Receiver. Both ends need the same frame, or each byte
  // would arrive garbled.
  LinkTest() {
    Sender.Connect(&Wire);
    Wire.Connect(&Receiver);
    Sender.SetFrame(k300);
    Receiver.SetFrame(k300);
    Sender.SetTimeouts({20, 10, 300, 20, 200});
    Receiver.SetTimeouts({20, 10, 300, 20, 200});
  }
  // Expects success even when a time-out cuts the write short; the returned count tells how many
  // bytes went out.
  std::uint32_t Send(const std::string& bytes) {
    std::uint32_t moved = 0;
    EXPECT_TRUE(Sender.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &moved));
    return moved;
  }
  std::string Read(std::uint32_t count) {
    std::string bytes(count, '\0');
    std::uint32_t moved = 0;
    EXPECT_TRUE(Receiver.Read(bytes.data(), count, &moved));
    bytes.resize(moved);
    return bytes;
  }

  TSimClock Clock;
  TSimUart Sender{Clock};
  TSimUart Receiver{Clock};
  TSimWire Wire;
};

TEST_F(LinkTest, EachByteTakesItsWireTime) {
  const std::string block = "0123456789ABCDEF";
  EXPECT_EQ(Send(block), 16u);
  EXPECT_EQ(Clock.NowUs(), k300.OffsetUs(15))
      << "a write returns once its last byte is on the wire";
  // 33 ms between characters is more than the 20 ms interval: the last byte
  // comes in a call of its own.
  EXPECT_EQ(Read(16), block.substr(0, 15));
  // The first read was called at 500 ms and gave up at 520 ms, 20 ms after the call. F arrives at
  // 533.333 ms, within the second read.
  EXPECT_EQ(Read(1), "F");
  EXPECT_EQ(Clock.NowUs(), k300.OffsetUs(16));
}

TEST_F(LinkTest, AWriteEndsByItsTotalTimeout) {
  // 32 bytes may take 200 + 20 * 32 = 840 ms; only bytes begun by then go.
  EXPECT_EQ(Send(std::string(32, 'x')), 26u);
  // Byte 25, counted from zero, begins at 833.333 ms and byte 26 would begin at 866.666 ms, after
  // the limit. That makes 26 bytes, and the write still lasts until its full 840 ms are over.
  EXPECT_EQ(Clock.NowUs(), 840000u);
  EXPECT_EQ(Sender.BytesWritten(), 26u);
}

TEST_F(LinkTest, InjectedFaultsOnTheWire) {
  // Positions count from zero over the bytes sent, and a lost byte still takes up its position, so
  // 4 is e and not f.
  Wire.Faults().LoseByte = 2;
  Wire.Faults().ChangeByte = 4;
  Send("abcdef");
  // c lost, e changed to d; the write returned as f began, so f comes on its own.
  EXPECT_EQ(Read(6), "abdd");
  EXPECT_EQ(Read(6), "f");
  // The sender cannot tell that the wire is cut: its write succeeds, and only the receiver's empty
  // read shows it.
  Wire.Faults().Cut = true;
  Send("gh");
  EXPECT_EQ(Read(2), "");
}

// At 115200 baud a character takes about 87 us, so the 50 ms gaps alone exceed the 20 ms interval.
// Each read therefore returns exactly one piece, and the rest waits for the next call.
TEST_F(LinkTest, DataInPiecesArrivesWithGaps) {
  const SerialFrame fast{115200, 8, Parity::None, StopBits::One};
  Sender.SetFrame(fast);
  Receiver.SetFrame(fast);
  Wire.Faults().PieceSize = 4;
  Wire.Faults().PieceGapUs = 50000;
  Send("0123456789");
  EXPECT_EQ(Read(10), "0123");
  EXPECT_EQ(Read(10), "4567");
  EXPECT_EQ(Read(10), "89");
  // A later burst starts without the delay the last one built up.
  Clock.Advance(200000);
  const std::uint64_t start = Clock.NowUs();
  Send("ab");
  EXPECT_EQ(Read(2), "ab");
  // Two characters last 173 us. Any delay kept from the earlier pieces would show up here.
  EXPECT_EQ(Clock.NowUs() - start, fast.OffsetUs(2));
}

// The simulated PC ports and the device's port, through the platform calls.
class BenchSerialTest : public ::testing::Test {
 protected:
  bool Request(std::uint32_t code, const void* in, std::uint32_t inSize, void* out = nullptr,
               std::uint32_t outSize = 0) {
    std::uint32_t returned = 0;
    return Bench.DeviceIoControl(Device, code, in, inSize, out, outSize, &returned);
  }
  std::uint32_t Status() {
    // Starts with a value the tests never expect, so a request that succeeds without filling it in
    // is noticed.
    std::uint32_t status = 0xDEAD;
    EXPECT_TRUE(Request(IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, &status, 4));
    return status;
  }

  TSimBench Bench;
  platform::Handle Com1 = Bench.OpenExclusive(kCom1Path);
  platform::Handle Com2 = Bench.OpenExclusive(kCom2Path);
  platform::Handle Device = Bench.OpenExclusive(kDevicePath);
};

TEST_F(BenchSerialTest, PortsOpenExclusivelyAndOnlyWhilePresent) {
  ASSERT_NE(Com1, platform::InvalidHandle);
  ASSERT_NE(Com2, platform::InvalidHandle);
  EXPECT_EQ(Bench.OpenExclusive(kCom1Path), platform::InvalidHandle);
  EXPECT_TRUE(Bench.CloseHandle(Com2));
  Bench.SetPresent(kCom2Path, false);
  EXPECT_EQ(Bench.OpenExclusive(kCom2Path), platform::InvalidHandle);
  // The port is put back first, so that only the foreign hold can explain the next refusal.
  Bench.SetPresent(kCom2Path, true);
  Bench.SetHeldElsewhere(kCom2Path, true);
  EXPECT_EQ(Bench.OpenExclusive(kCom2Path), platform::InvalidHandle);
}

// One wire of the fixture: the PC port and the calls that raise and drop its output, with the
// device status bit that must follow.
struct WiringCase {
  const char* Port;
  platform::EscapeFunction Raise;
  platform::EscapeFunction Drop;
  std::uint32_t Bit;
};

void PrintTo(const WiringCase& c, std::ostream* os) { *os << c.Port << " bit " << c.Bit; }

class FixtureWiringTest : public BenchSerialTest,
                          public ::testing::WithParamInterface<WiringCase> {};

TEST_P(FixtureWiringTest, OnePcOutputDrivesOneDeviceInput) {
  const WiringCase& c = GetParam();
  // Parameters are made before any fixture exists, so they carry the port's path and the open
  // handle is picked here.
  const platform::Handle port = std::string(c.Port) == kCom1Path ? Com1 : Com2;
  EXPECT_EQ(Status(), 0u);
  ASSERT_TRUE(Bench.EscapeCommFunction(port, c.Raise));
  // Compares the whole status and not just the bit, so an output that also moved a second input
  // would fail.
  EXPECT_EQ(Status(), c.Bit);
  ASSERT_TRUE(Bench.EscapeCommFunction(port, c.Drop));
  EXPECT_EQ(Status(), 0u);

  Bench.Fixture().Faults() = {LineFault::Cut, LineFault::Cut, LineFault::Cut, LineFault::Cut};
  Bench.EscapeCommFunction(port, c.Raise);
  EXPECT_EQ(Status(), 0u) << "the wire is cut";
}

using platform::EscapeFunction;
// COM2 drives CTS and DSR, COM1 drives CD and RI.
INSTANTIATE_TEST_SUITE_P(
    Lines, FixtureWiringTest,
    ::testing::Values(
        WiringCase{kCom2Path, EscapeFunction::SetRts, EscapeFunction::ClrRts, SERIAL_CTS_STATE},
        WiringCase{kCom2Path, EscapeFunction::SetDtr, EscapeFunction::ClrDtr, SERIAL_DSR_STATE},
        WiringCase{kCom1Path, EscapeFunction::SetDtr, EscapeFunction::ClrDtr, SERIAL_DCD_STATE},
        WiringCase{kCom1Path, EscapeFunction::SetRts, EscapeFunction::ClrRts, SERIAL_RI_STATE}));

TEST_F(BenchSerialTest, ApplyingAModeTextRaisesDtrAndRtsAsARealPortDoes) {
  platform::CommState state{};
  ASSERT_TRUE(Bench.BuildCommDcb("300,n,8,1", &state));
  // A mode text names only rate, parity, data bits and stop bits, yet applying it raises both
  // outputs. Code that wants them low has to disable both controls and apply the state again, as
  // below.
  ASSERT_TRUE(Bench.SetCommState(Com2, state));
  EXPECT_EQ(Bench.Com2().Frame(), k300);
  EXPECT_EQ(Status(), SERIAL_CTS_STATE | SERIAL_DSR_STATE);
  state.DtrControl = LineControl::Disable;
  state.RtsControl = LineControl::Disable;
  ASSERT_TRUE(Bench.SetCommState(Com2, state));
  EXPECT_EQ(Status(), 0u);

  // A zero rate and a rate the port is set to reject fail when the state is applied. An unknown
  // parity letter already fails when the text is parsed.
  state.BaudRate = 0;
  EXPECT_FALSE(Bench.SetCommState(Com2, state));
  Bench.SetRejectedRates(kCom2Path, {115200});
  ASSERT_TRUE(Bench.BuildCommDcb("115200,n,8,1", &state));
  EXPECT_FALSE(Bench.SetCommState(Com2, state));
  EXPECT_FALSE(Bench.BuildCommDcb("300,q,8,1", &state));
}

TEST_F(BenchSerialTest, DeviceRequestsCheckTheirBuffersLikeADriver) {
  // Low byte first: 0x012C is 300.
  const std::uint8_t rate[4] = {0x2C, 0x01, 0, 0};  // 300
  const std::uint8_t line[3] = {0, 0, 8};
  const std::uint8_t badLine[3] = {0, 0, 9};
  // Five little-endian 32-bit numbers: 20, 10, 300, 20 and 200, in the order of CommTimeouts.
  const std::uint8_t timeouts[20] = {20, 0, 0,  0, 10, 0, 0,   0, 0x2C, 0x01,
                                     0,  0, 20, 0, 0,  0, 200, 0, 0,    0};
  std::uint8_t status[4];
  // Each buffer is one byte short except badLine, which has the right size but asks for nine data
  // bits. The frame check after them shows that a refused request changes nothing.
  EXPECT_FALSE(Request(IOCTL_SERIAL_SET_BAUD_RATE, rate, 3));
  EXPECT_FALSE(Request(IOCTL_SERIAL_SET_LINE_CONTROL, line, 2));
  EXPECT_FALSE(Request(IOCTL_SERIAL_SET_LINE_CONTROL, badLine, 3));
  EXPECT_FALSE(Request(IOCTL_SERIAL_SET_TIMEOUTS, timeouts, 19));
  EXPECT_FALSE(Request(IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, status, 3));
  EXPECT_EQ(Bench.Device().Serial().Frame(), k9600);

  EXPECT_TRUE(Request(IOCTL_SERIAL_SET_BAUD_RATE, rate, 4));
  EXPECT_TRUE(Request(IOCTL_SERIAL_SET_LINE_CONTROL, line, 3));
  EXPECT_TRUE(Request(IOCTL_SERIAL_SET_TIMEOUTS, timeouts, 20));
  EXPECT_EQ(Bench.Device().Serial().Frame(), k300);
  EXPECT_EQ(Bench.Device().Serial().Timeouts(), (platform::CommTimeouts{20, 10, 300, 20, 200}));
  EXPECT_TRUE(Request(IOCTL_SERIAL_SET_DTR, nullptr, 0));
  EXPECT_TRUE(Request(IOCTL_SERIAL_SET_RTS, nullptr, 0));
  EXPECT_TRUE(Bench.Device().Serial().Dtr() && Bench.Device().Serial().Rts());
  EXPECT_TRUE(Request(IOCTL_SERIAL_CLR_DTR, nullptr, 0));
  EXPECT_FALSE(Bench.Device().Serial().Dtr());
  std::uint32_t returned = 0;
  EXPECT_FALSE(Bench.DeviceIoControl(Com2, IOCTL_SERIAL_SET_DTR, nullptr, 0, nullptr, 0, &returned))
      << "a PC port takes no device requests";
}

// A port whose far end sends while it is closed, or that was closed with
// bytes unread, starts its next open with nothing to read, as a driver does.
class StaleByteTest : public BenchSerialTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Returns a reference, so the test can store the handle of the reopened port where later reads
  // will find it.
  platform::Handle& Receiver() { return std::string(GetParam()) == kDevicePath ? Device : Com2; }
  platform::Handle Sender() { return std::string(GetParam()) == kDevicePath ? Com2 : Device; }
  // Writes four bytes whatever the text, so the text needs at least four characters.
  void Send(const char* text) {
    std::uint32_t moved = 0;
    ASSERT_TRUE(Bench.WriteFile(Sender(), text, 4, &moved));
    Bench.Sleep(100);  // well past the bytes' wire time
  }
  std::string Read() {
    char buffer[16] = {};
    std::uint32_t moved = 0;
    EXPECT_TRUE(Bench.ReadFile(Receiver(), buffer, sizeof buffer, &moved));
    return std::string(buffer, moved);
  }
};

TEST_P(StaleByteTest, IsGoneAtTheNextOpen) {
  // Both ports are set because the parameter decides which one reads. They are not set again after
  // the reopening, so the empty read there needs a time-out to be still in force.
  for (platform::Handle h : {Com2, Device}) {
    ASSERT_TRUE(Bench.SetCommTimeouts(h, {20, 10, 300, 20, 200}));
  }
  Send("left");  // arrives while the port is open, and is never read
  ASSERT_TRUE(Bench.CloseHandle(Receiver()));
  Send("idle");  // arrives while it is closed
  // Stored through the reference, since the old handle is closed and Read and the final check must
  // use the new one.
  Receiver() = Bench.OpenExclusive(GetParam());
  ASSERT_NE(Receiver(), platform::InvalidHandle);
  EXPECT_EQ(Read(), "");
  Send("next");
  EXPECT_EQ(Read(), "next");
}

// The parameters are device paths with characters GoogleTest does not allow in test names, so a
// plain name is supplied.
INSTANTIATE_TEST_SUITE_P(Ports, StaleByteTest, ::testing::Values(kDevicePath, kCom2Path),
                         [](const auto& caseInfo) {
                           return std::string(caseInfo.param) == kDevicePath ? "Device" : "Com2";
                         });

TEST_F(BenchSerialTest, Com2DataReachesTheDeviceAndBackCom1CarriesNothing) {
  platform::CommTimeouts timeouts{20, 10, 300, 20, 200};
  for (platform::Handle h : {Com1, Com2, Device}) ASSERT_TRUE(Bench.SetCommTimeouts(h, timeouts));
  std::uint32_t moved = 0;
  char buffer[8] = {};
  ASSERT_TRUE(Bench.WriteFile(Com2, "ping", 4, &moved));
  ASSERT_TRUE(Bench.ReadFile(Device, buffer, 4, &moved));
  EXPECT_EQ(std::string(buffer, moved), "ping");
  ASSERT_TRUE(Bench.WriteFile(Device, "pong", 4, &moved));
  ASSERT_TRUE(Bench.ReadFile(Com2, buffer, 4, &moved));
  EXPECT_EQ(std::string(buffer, moved), "pong");

  // COM1's write reports all four bytes as sent although nothing receives them. The device's read
  // then succeeds with zero bytes after 300 + 10 * 4 = 340 ms, which is how a time-out differs
  // from the failure after unplugging.
  ASSERT_TRUE(Bench.WriteFile(Com1, "lost", 4, &moved));
  EXPECT_EQ(moved, 4u);
  ASSERT_TRUE(Bench.ReadFile(Device, buffer, 4, &moved));
  EXPECT_EQ(moved, 0u);
  Bench.SetPresent(kDevicePath, false);
  EXPECT_FALSE(Bench.ReadFile(Device, buffer, 4, &moved)) << "unplugged while open";
}

}  // namespace
}  // namespace vestra::sim
