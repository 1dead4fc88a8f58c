/*
 * Runs the POSIX serial backend against pseudo-terminals. A test opens the slave end through the
 * backend as one of its configured ports or as the device, while the test itself plays the far end
 * on the master. Settings made through the backend are checked in the slave's termios, and
 * time-out rules by measuring how long a call takes and how many bytes it reports. Requests that a
 * pty cannot answer go to a callback that records them and plays the driver. One test needs two
 * real ports joined by a cable and skips itself when the environment names none.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/DriverRequests.h"
#include "platform/PosixBackend.h"
#include "platform/RealBackend.h"

namespace vestra::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::StartsWith;

// Where the wrong time-out rule would never end a call: long past any wait
// of these tests, even on a loaded machine.
constexpr auto kHung = 10s;

// What the bench trace adds to a failed call: the call, then the OS's own words.
void ExpectTraced(const TPosixBackend& backend, const std::string& operation) {
  const std::string why = backend.LastErrorText();
  EXPECT_THAT(why, StartsWith(operation + ": ")) << why;
  // The 2 counts the colon and the space, so the text must hold at least one character of reason
  // after them.
  EXPECT_GT(why.size(), operation.size() + 2) << why;
}

// As a read interval this is no duration but a Win32 mode switch: with zero totals a read returns
// at once, and with the multiplier also at this value it waits only for a first byte.
constexpr std::uint32_t kMax = 0xFFFFFFFF;

// A pseudo-terminal pair. The slave is what the backend opens as a port; the
// test plays the far end on the master and inspects the slave's termios
// through a descriptor of its own, opened before the backend's.
class Pty {
 public:
  // A failed step returns early and leaves FSlave at -1. The constructor reports nothing itself,
  // so a test has to check Ok() before it uses the pair.
  Pty() {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) return;
    // ptsname returns a buffer that its next call may overwrite. The string keeps a copy, which
    // matters where a test holds two pairs at once.
    FSlavePath = ::ptsname(FMaster);
    // O_NOCTTY keeps the slave from becoming the test process's controlling terminal. The
    // descriptor takes no flock, so it does not stand in the way of the backend's exclusive open.
    FSlave = ::open(FSlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // On Linux, termios calls on the master act on the slave's settings. Raw mode here means that
    // nothing is echoed or edited even before a test configures the port.
    termios tio{};
    ::tcgetattr(FMaster, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(FMaster, TCSANOW, &tio);
  }
  ~Pty() {
    if (FSlave >= 0) ::close(FSlave);
    if (FMaster >= 0) ::close(FMaster);
  }
  // A copy would close the same two descriptors a second time.
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool Ok() const { return FMaster >= 0 && FSlave >= 0; }
  const std::string& SlavePath() const { return FSlavePath; }

  // Termios settings belong to the terminal and not to a descriptor, so FSlave sees what the
  // backend set through its own descriptor.
  termios SlaveTermios() const {
    termios tio{};
    ::tcgetattr(FSlave, &tio);
    return tio;
  }

  // A short write counts as a failure too. The fatal assertion leaves only this method, so the
  // calling test runs on after it.
  void Send(const std::vector<std::uint8_t>& bytes) const {
    ASSERT_EQ(::write(FMaster, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Whatever reaches the far end within the wait.
  std::vector<std::uint8_t> Receive(std::size_t count, std::chrono::milliseconds wait) const {
    // Bytes are added a whole chunk at a time, so the result can be longer than count. A test that
    // compares the full vector therefore also notices surplus bytes. At the deadline the result is
    // simply shorter.
    std::vector<std::uint8_t> bytes;
    const auto end = Clock::now() + wait;
    while (bytes.size() < count && Clock::now() < end) {
      pollfd poller{FMaster, POLLIN, 0};
      // Waiting in slices of 10 ms brings the loop back to its deadline check soon, even on a
      // silent line.
      if (::poll(&poller, 1, 10) <= 0) continue;
      std::uint8_t chunk[512];
      const ssize_t got = ::read(FMaster, chunk, sizeof chunk);
      if (got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
  }

 private:
  int FMaster = -1;
  int FSlave = -1;
  std::string FSlavePath;
};

// Since 7 is odd, the first 256 values are all different: 3, 10, 17 and so on, wrapping at i = 37,
// where 262 becomes 6. A lost, doubled or shifted byte thus shows up in a comparison.
std::vector<std::uint8_t> Pattern(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// Every name leads to the test's own pty or nowhere: no real port is touched.
BenchSettings SettingsFor(const std::string& com1, const std::string& com2 = "/nonexistent/com2",
                          const std::string& device = "/nonexistent/device") {
  BenchSettings settings;
  settings.Com1 = com1;
  settings.Com2 = com2;
  settings.DevicePath = device;
  return settings;
}

// Opens the pty as the second port, through the same name lookup that a real port takes. The first
// port and the device lead nowhere.
class PosixPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FPty.Ok()) << "cannot make a pseudo-terminal";
    FHandle = FBackend.OpenExclusive(kCom2Path);
    ASSERT_NE(FHandle, InvalidHandle) << FBackend.LastError().Text;
  }

  // The three steps stop at the first failure: a text that does not parse never reaches the port,
  // and a refused state leaves the time-outs unset.
  bool Configure(const char* mode, const CommTimeouts& timeouts) {
    CommState state;
    return FBackend.BuildCommDcb(mode, &state) && FBackend.SetCommState(FHandle, state) &&
           FBackend.SetCommTimeouts(FHandle, timeouts);
  }

  // FPty must stay declared before FBackend. Members are built in declaration order, and the
  // backend's settings need the slave's path; on destruction the backend goes first.
  Pty FPty;
  TPosixBackend FBackend{SettingsFor("/nonexistent/com1", FPty.SlavePath())};
  Handle FHandle = InvalidHandle;
};

TEST_F(PosixPortTest, DataCrossesIntactBothWays) {
  // The fields are read interval, read time per byte, read constant, write time per byte and write
  // constant, in milliseconds. For 256 bytes the read may take 256 x 10 + 300 = 2860 ms and the
  // write 256 x 20 + 200 = 5320 ms.
  ASSERT_TRUE(Configure("115200,n,8,1", CommTimeouts{20, 10, 300, 20, 200}));
  // All 256 values, including the ones a cooked tty would eat or change.
  std::vector<std::uint8_t> out(256);
  // Among these, 0x0A would gain a 0x0D on output, 0x03 would raise a signal on input and 0x0D
  // would turn into 0x0A.
  for (int i = 0; i < 256; ++i) out[i] = static_cast<std::uint8_t>(i);
  std::uint32_t moved = 0;
  ASSERT_TRUE(FBackend.WriteFile(FHandle, out.data(), 256, &moved));
  EXPECT_EQ(moved, 256u);
  EXPECT_EQ(FPty.Receive(256, 2s), out);

  // The pattern also holds each of the 256 values once, but in another order than the first
  // direction.
  const std::vector<std::uint8_t> back = Pattern(256);
  FPty.Send(back);
  std::vector<std::uint8_t> in(256, 0);
  ASSERT_TRUE(FBackend.ReadFile(FHandle, in.data(), 256, &moved));
  EXPECT_EQ(moved, 256u);
  EXPECT_EQ(in, back);
}

TEST_F(PosixPortTest, WithoutTimeoutsAReadWaitsForItsCountAcrossGaps) {
  // All zeros means neither an interval nor a total limit, so only the fourth byte can end the
  // read successfully, after at least 160 ms.
  ASSERT_TRUE(Configure("300,n,8,1", CommTimeouts{}));
  // The read blocks the test's own thread, so the far end needs another one to send while the call
  // is waiting.
  std::thread farEnd([this] {
    for (std::uint8_t i = 0; i < 4; ++i) {
      std::this_thread::sleep_for(40ms);
      FPty.Send({i});
    }
  });
  std::uint8_t in[4] = {};
  std::uint32_t moved = 0;
  const bool ok = FBackend.ReadFile(FHandle, in, 4, &moved);
  // Join before the first fatal assertion: returning from the test with a joinable thread would
  // terminate the whole program.
  farEnd.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(moved, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(in, in + 4), (std::vector<std::uint8_t>{0, 1, 2, 3}));
}

TEST_F(PosixPortTest, PurgeDiscardsWhatWaitsToBeRead) {
  ASSERT_TRUE(Configure("9600,n,8,1", CommTimeouts{20, 10, 100, 20, 200}));
  FPty.Send({1, 2, 3});
  std::this_thread::sleep_for(50ms);  // into the slave's queue
  ASSERT_TRUE(FBackend.PurgeComm(FHandle, PurgeRxAbort | PurgeRxClear));
  std::uint8_t in[4] = {};
  // A start value that no outcome can produce shows that the call itself wrote the count. After
  // the purge the read runs into its total of 4 x 10 + 100 = 140 ms, which is a success with zero
  // bytes, not an error.
  std::uint32_t moved = 9;
  ASSERT_TRUE(FBackend.ReadFile(FHandle, in, 4, &moved));
  EXPECT_EQ(moved, 0u);
  // A byte sent after the purge must still arrive: the purge empties the queue once and does not
  // stop reception.
  FPty.Send({4});
  ASSERT_TRUE(FBackend.ReadFile(FHandle, in, 1, &moved));
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(in[0], 4);
  EXPECT_FALSE(FBackend.PurgeComm(FHandle, 0x10)) << "no such flag";
  ExpectTraced(FBackend, "PurgeComm");
}

TEST_F(PosixPortTest, IntervalTimerRestartsWithEveryByte) {
  // Bytes 20 ms apart under a 150 ms interval all arrive in one call; the
  // call then ends one interval after the last, long before the total.
  ASSERT_TRUE(Configure("9600,n,8,1", CommTimeouts{150, 0, 5000, 0, 0}));
  std::thread farEnd([this] {
    for (std::uint8_t i = 0; i < 5; ++i) {
      FPty.Send({static_cast<std::uint8_t>(0xA0 + i)});
      std::this_thread::sleep_for(20ms);
    }
  });
  std::uint8_t in[16] = {};
  std::uint32_t moved = 0;
  const auto start = Clock::now();
  const bool ok = FBackend.ReadFile(FHandle, in, sizeof in, &moved);
  const auto elapsed = Clock::now() - start;
  farEnd.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(moved, 5u);
  EXPECT_EQ(in[4], 0xA4);
  // The fifth byte leaves after four pauses of 20 ms, and the interval then adds 150 ms, which
  // makes 230 ms. The 5 ms taken off allow for timer granularity.
  EXPECT_GE(elapsed, 80ms + 150ms - 5ms);
  EXPECT_LT(elapsed, 5000ms);  // ended by the interval, before the total
}

TEST_F(PosixPortTest, WriteEndsByItsTotalTimeoutWhenNothingDrains) {
  // Only the write constant is set, so the total is 200 ms whatever the number of bytes.
  ASSERT_TRUE(Configure("115200,n,8,1", CommTimeouts{0, 0, 0, 0, 200}));
  // Far more than a pty buffers, and the far end never reads.
  const std::vector<std::uint8_t> out(4 << 20, 0x55);
  std::uint32_t moved = 0;
  const auto start = Clock::now();
  // Running out of time is a success with a partial count: some bytes went into the pty's buffer,
  // but not all 4194304.
  ASSERT_TRUE(
      FBackend.WriteFile(FHandle, out.data(), static_cast<std::uint32_t>(out.size()), &moved));
  const auto elapsed = Clock::now() - start;
  EXPECT_GT(moved, 0u);
  EXPECT_LT(moved, out.size());
  EXPECT_GE(elapsed, 195ms);
  EXPECT_LT(elapsed, kHung);
}

// One read call under a time-out record: what the far end sent beforehand,
// what the call returns and when it ends.
struct ReadCase {
  const char* FName;
  CommTimeouts FTimeouts;
  // These bytes are queued before the clock starts, so a case tests how a call treats waiting data
  // and not how fast data arrives.
  std::size_t FSentBefore;
  std::uint32_t FAsked;
  std::uint32_t FExpected;
  // The earliest end that the rule allows; the test grants 5 ms of slack below it.
  std::chrono::milliseconds FEndsAfter;
  // Before the time the wrong rule would end it (kHung where that rule would
  // wait for ever).
  std::chrono::milliseconds FEndsBefore;
};
// The test framework finds this by argument lookup, so it must stay in the namespace of its type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.FName; }

class PosixReadTimeoutTest : public PosixPortTest,
                             public ::testing::WithParamInterface<ReadCase> {};

TEST_P(PosixReadTimeoutTest, EndsAsWin32DoesWithWhatArrived) {
  const ReadCase& c = GetParam();
  ASSERT_TRUE(Configure("115200,n,8,1", c.FTimeouts));
  const std::vector<std::uint8_t> sent = Pattern(c.FSentBefore);
  if (!sent.empty()) FPty.Send(sent);
  std::this_thread::sleep_for(20ms);  // let the bytes reach the slave's queue
  std::vector<std::uint8_t> in(c.FAsked, 0);
  // Cases that expect zero bytes would pass on an untouched zero, hence the odd start value.
  std::uint32_t moved = 99;
  // The clock starts after the pause. In the case with 3 bytes queued and a 50 ms interval, the
  // interval is thus expected to run from the read call and not from the earlier arrival.
  const auto start = Clock::now();
  ASSERT_TRUE(FBackend.ReadFile(FHandle, in.data(), c.FAsked, &moved));
  const auto elapsed = Clock::now() - start;
  // This has to be fatal: the next line uses moved as an offset into sent, and a larger count
  // would run past its end.
  ASSERT_EQ(moved, c.FExpected);
  EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + moved, in.begin()));
  EXPECT_GE(elapsed, c.FEndsAfter - 5ms);
  EXPECT_LT(elapsed, c.FEndsBefore);
}

// The total is the time per byte times the bytes asked for, plus the constant: 10 x 10 + 5000 =
// 5100 ms for the full count, 16 x 10 + 300 = 460 ms for the test time-outs. With both leading
// fields at kMax nothing is multiplied, and the constant alone limits the wait for a first byte.
// The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Rules, PosixReadTimeoutTest,
    ::testing::Values(
        // total = 10 ms x 10 bytes + 100 ms
        ReadCase{"SilentLineEndsByTotal", {0, 10, 100, 0, 0}, 0, 10, 0, 200ms, kHung},
        ReadCase{"PartialReadReturnsWhatArrived", {0, 10, 100, 0, 0}, 4, 10, 4, 200ms, kHung},
        ReadCase{"FullCountEndsAtOnce", {0, 10, 5000, 0, 0}, 10, 10, 10, 0ms, 5100ms},
        // the interval only starts with a first byte
        ReadCase{"IntervalWaitsForAFirstByte", {30, 0, 250, 0, 0}, 0, 10, 0, 250ms, kHung},
        ReadCase{"IntervalEndsBeforeTotal", {50, 0, 5000, 0, 0}, 3, 100, 3, 50ms, 5000ms},
        ReadCase{"TestTimeoutsOnASilentLine", {20, 10, 300, 20, 200}, 0, 16, 0, 460ms, kHung},
        ReadCase{"MaxIntervalReturnsAtOnce", {kMax, 0, 0, 0, 0}, 2, 10, 2, 0ms, kHung},
        ReadCase{"MaxIntervalOnEmptyQueue", {kMax, 0, 0, 0, 0}, 0, 10, 0, 0ms, kHung},
        ReadCase{
            "FirstByteModeReturnsWhatIsThere", {kMax, kMax, 5000, 0, 0}, 2, 10, 2, 0ms, 5000ms},
        ReadCase{"FirstByteModeTimesOut", {kMax, kMax, 300, 0, 0}, 0, 10, 0, 300ms, kHung}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return param.param.FName; });

// A mode text and the termios it must leave on the port.
struct TermiosCase {
  const char* FName;
  const char* FMode;
  // A termios constant such as B300, which need not equal the number 300.
  speed_t FSpeed;
  tcflag_t FCflagSet;
  // Flags that must be off. Flags in neither mask are not checked, which lets a case name only
  // what its mode text decides.
  tcflag_t FCflagClear;
  // Compared exactly within IXON, IXOFF and INPCK, so 0 demands that all three are off.
  tcflag_t FIflagSet;
};
void PrintTo(const TermiosCase& c, std::ostream* os) { *os << c.FName; }

class PosixModeTest : public PosixPortTest, public ::testing::WithParamInterface<TermiosCase> {};

TEST_P(PosixModeTest, ModeTextLandsInTermios) {
  const TermiosCase& c = GetParam();
  ASSERT_TRUE(Configure(c.FMode, CommTimeouts{}));
  // Read through the pty's own descriptor, so the check does not depend on what the backend
  // believes it has set.
  const termios tio = FPty.SlaveTermios();
  EXPECT_EQ(::cfgetospeed(&tio), c.FSpeed);
  EXPECT_EQ(::cfgetispeed(&tio), c.FSpeed);
  EXPECT_EQ(tio.c_cflag & c.FCflagSet, c.FCflagSet);
  EXPECT_EQ(tio.c_cflag & c.FCflagClear, 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK), c.FIflagSet);
  // raw: no line editing, echo, signals or output processing
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | ISTRIP), 0u);
  // Without CREAD a serial port's receiver is off, and no byte would ever arrive.
  EXPECT_NE(tio.c_cflag & CREAD, 0u);
}

// Both notations are covered, the comma list and the key form. The last case leaves out parity and
// stop bits, so the parser has to cope with missing keys. CRTSCTS stands for the hardware
// handshake and IXON with IXOFF for the software one.
INSTANTIATE_TEST_SUITE_P(
    Texts, PosixModeTest,
    ::testing::Values(
        TermiosCase{"Test300", "300,n,8,1", B300, CS8, PARENB | CSTOPB | CRTSCTS, 0},
        TermiosCase{"Test115200", "115200,n,8,1", B115200, CS8, PARENB | CSTOPB | CRTSCTS, 0},
        TermiosCase{"TwoStopBits", "19200,n,8,2", B19200, CS8 | CSTOPB, PARENB, 0},
        TermiosCase{"KeyForm", "baud=1200 parity=n data=8 stop=1", B1200, CS8, CSTOPB, 0},
        TermiosCase{"XonXoff", "57600,n,8,1,x", B57600, CS8, CRTSCTS, IXON | IXOFF},
        TermiosCase{"CtsFlow", "baud=38400 data=8 octs=on", B38400, CS8 | CRTSCTS, 0, 0}),
    [](const ::testing::TestParamInfo<TermiosCase>& param) { return param.param.FName; });

TEST_F(PosixPortTest, FramingThePortDoesNotKeepIsRefused) {
  // A pty always runs eight bits without parity whatever it is told; the
  // backend reads the settings back and must not report success.
  for (const char* mode : {"96,e,7,1", "19200,o,8,1", "1200,n,5,1.5", "2400,m,8,1"}) {
    CommState state;
    // The parse must succeed, or the refusal below would come from the text and not from the port.
    // The four texts vary parity, word length and stop bits.
    ASSERT_TRUE(FBackend.BuildCommDcb(mode, &state)) << mode;
    EXPECT_FALSE(FBackend.SetCommState(FHandle, state)) << mode;
    ExpectTraced(FBackend, "SetCommState");
  }
}

TEST_F(PosixPortTest, RefusedModesLeaveThePortAsItWas) {
  ASSERT_TRUE(Configure("300,n,8,1", CommTimeouts{}));
  CommState state;
  // Fails while parsing: q names no parity. No handle is involved, so this step cannot touch the
  // port.
  EXPECT_FALSE(FBackend.BuildCommDcb("300,q,8,1", &state));
  ExpectTraced(FBackend, "BuildCommDcb");
  // parse, but termios has no such rate, no DSR flow and no DTR handshake
  for (const char* mode : {"14400,n,8,1", "9600,n,8,1,p", "baud=9600 dtr=hs"}) {
    CommState refused;
    ASSERT_TRUE(FBackend.BuildCommDcb(mode, &refused)) << mode;
    EXPECT_FALSE(FBackend.SetCommState(FHandle, refused)) << mode;
    ExpectTraced(FBackend, "SetCommState");
  }
  // Two of the refused modes ask for 9600, so a backend that set the rate before noticing the
  // unsupported handshake would be caught here with B9600 in place of B300.
  const termios tio = FPty.SlaveTermios();
  EXPECT_EQ(::cfgetospeed(&tio), B300);
}

TEST_F(PosixPortTest, HeldPortRefusesEveryOtherOpenUntilClosed) {
  // An flock belongs to one open of the file and not to the process, so a second open conflicts
  // even within the same backend, and likewise from another backend object below.
  EXPECT_EQ(FBackend.OpenExclusive(kCom2Path), InvalidHandle);
  ExpectTraced(FBackend, "flock");  // another holds its lock
  TPosixBackend other(FBackend.Settings());
  EXPECT_EQ(other.OpenExclusive(kCom2Path), InvalidHandle);

  ASSERT_TRUE(FBackend.CloseHandle(FHandle));
  // Closing the same handle twice reports failure the second time, which shows that the backend no
  // longer knows it.
  EXPECT_FALSE(FBackend.CloseHandle(FHandle));
  // Succeeds only because the close released the lock along with the descriptor.
  FHandle = other.OpenExclusive(kCom2Path);
  EXPECT_NE(FHandle, InvalidHandle);
  EXPECT_TRUE(other.CloseHandle(FHandle));
  FHandle = InvalidHandle;
}

TEST(PosixOpenTest, PortLockedByAnotherProgramDoesNotOpen) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  // Plays a foreign program: it opens the port directly and takes the lock without the backend's
  // knowledge.
  const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  TPosixBackend backend(SettingsFor(pty.SlavePath()));
  EXPECT_EQ(backend.OpenExclusive(kCom1Path), InvalidHandle);
  ExpectTraced(backend, "flock");  // another holds its lock
  ::close(holder);
  // Closing the holder's only descriptor drops its lock. The same backend can then open the port,
  // so the failed attempt left nothing behind that blocks a retry.
  const Handle handle = backend.OpenExclusive(kCom1Path);
  EXPECT_NE(handle, InvalidHandle);
}

TEST(PosixOpenTest, AbsentPathsAndUnknownNamesDoNotOpen) {
  TPosixBackend backend(SettingsFor("/nonexistent/com1"));
  EXPECT_EQ(backend.OpenExclusive(kCom1Path), InvalidHandle);
  // The text is the failed call, the system's message and the error number in brackets, on Linux
  // "open: No such file or directory (2)".
  EXPECT_EQ(backend.LastErrorText(), "open: " + std::generic_category().message(ENOENT) + " (" +
                                         std::to_string(ENOENT) + ")");
  // A name that stands for none of the configured paths is refused, and so is a null name. Neither
  // may be passed on as a file path.
  EXPECT_EQ(backend.OpenExclusive("\\\\.\\COM3"), InvalidHandle);
  EXPECT_EQ(backend.OpenExclusive(nullptr), InvalidHandle);
  std::uint32_t moved = 0;
  char byte = 0;
  // A handle that was never given out must be refused and not taken for a raw descriptor.
  EXPECT_FALSE(backend.ReadFile(1234, &byte, 1, &moved));
}

TEST(PosixOpenTest, TraceKeepsTheOsReasonOfAFailure) {
  TPosixBackend backend(SettingsFor("/nonexistent/com1"));
  // The free OpenExclusive below takes no backend argument; this scope makes it use the one built
  // here.
  TScopedBackend scope(backend);
  std::vector<std::string> lines;
  SetTraceSink([&](const std::string& line) { lines.push_back(line); });
  OpenExclusive(kCom1Path);
  // The sink refers to the local vector, so it is removed before that vector goes away.
  SetTraceSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  const std::string reason = std::string(std::strerror(ENOENT)) + " (" + std::to_string(ENOENT);
  EXPECT_EQ(lines[0], "OpenExclusive(\\\\.\\COM1) -> -1 [open: " + reason + ")]");
}

TEST(PosixOpenTest, OpenDoesNotCreateAFile) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/vestra-open-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/zpseri0";
  TPosixBackend backend(SettingsFor("/nonexistent/com1", "/nonexistent/com2", path));
  EXPECT_EQ(backend.OpenExclusive(kDevicePath), InvalidHandle);
  // A non-zero result means that the path does not exist, so the failed open left no empty file in
  // place of the missing node.
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  ::rmdir(folder);
}

// The device node here is a pty, standing in for the driver's tty: the
// serial requests must land in its termios and time-outs.
class PosixDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FPty.Ok());
    FHandle = FBackend.OpenExclusive(kDevicePath);
    ASSERT_NE(FHandle, InvalidHandle) << FBackend.LastError().Text;
  }

  bool Request(std::uint32_t code, std::vector<std::uint8_t> in, std::uint32_t outSize = 0) {
    // The fill byte 0xEE and the count 99 mark what the call did not write. Each request starts
    // from them, so no result of an earlier one can pass for its own.
    FOut.assign(outSize, 0xEE);
    FReturned = 99;
    return FBackend.DeviceIoControl(FHandle, code, in.empty() ? nullptr : in.data(),
                                    static_cast<std::uint32_t>(in.size()),
                                    FOut.empty() ? nullptr : FOut.data(), outSize, &FReturned);
  }

  Pty FPty;
  TPosixBackend FBackend{SettingsFor("/nonexistent/com1", "/nonexistent/com2", FPty.SlavePath())};
  Handle FHandle = InvalidHandle;
  std::vector<std::uint8_t> FOut;
  std::uint32_t FReturned = 0;
};

TEST_F(PosixDeviceTest, RateAndLineControlLandInTermios) {
  // Rates travel as 32-bit little-endian numbers: 0x012C is 300, and further down 0x0001C200 is
  // 115200.
  ASSERT_TRUE(Request(IOCTL_SERIAL_SET_BAUD_RATE, {0x2C, 0x01, 0, 0}));  // 300
  // The three bytes are stop bits, parity and word length, in that order.
  ASSERT_TRUE(Request(IOCTL_SERIAL_SET_LINE_CONTROL, {0, 0, 8}));
  termios tio = FPty.SlaveTermios();
  EXPECT_EQ(::cfgetospeed(&tio), B300);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), CS8);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);

  ASSERT_TRUE(Request(IOCTL_SERIAL_SET_BAUD_RATE, {0x00, 0xC2, 0x01, 0}));  // 115200
  ASSERT_TRUE(Request(IOCTL_SERIAL_SET_LINE_CONTROL, {2, 0, 8}));           // two stop bits
  tio = FPty.SlaveTermios();
  EXPECT_EQ(::cfgetospeed(&tio), B115200);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), CS8 | CSTOPB);
  // a pty keeps no parity and no other word length: refused, not faked
  EXPECT_FALSE(Request(IOCTL_SERIAL_SET_LINE_CONTROL, {0, 2, 7}));

  EXPECT_FALSE(Request(IOCTL_SERIAL_SET_BAUD_RATE, {0x40, 0x38, 0, 0}));  // 14400
  EXPECT_FALSE(Request(IOCTL_SERIAL_SET_LINE_CONTROL, {0, 0, 9}));
  EXPECT_FALSE(Request(IOCTL_SERIAL_SET_BAUD_RATE, {0x2C, 0x01}));  // short input
  // The rate set before the refused requests must still stand, including after the input of two
  // bytes where four are needed.
  tio = FPty.SlaveTermios();
  EXPECT_EQ(::cfgetospeed(&tio), B115200);
}

TEST_F(PosixDeviceTest, TimeoutRequestGovernsDeviceReads) {
  // 20, 10, 300, 20, 200 little-endian: reads of 16 bytes end after 460 ms
  ASSERT_TRUE(Request(IOCTL_SERIAL_SET_TIMEOUTS,
                      {20, 0, 0, 0, 10, 0, 0, 0, 0x2C, 1, 0, 0, 20, 0, 0, 0, 200, 0, 0, 0}));
  FPty.Send({1, 2, 3});
  std::this_thread::sleep_for(20ms);
  std::uint8_t in[16] = {};
  std::uint32_t moved = 0;
  const auto start = Clock::now();
  ASSERT_TRUE(FBackend.ReadFile(FHandle, in, 16, &moved));
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(moved, 3u);
  EXPECT_LT(elapsed, 460ms);  // ended by the interval, before the 460 ms total
  // The record is five 32-bit words, 20 bytes in all. Four bytes are too few and are refused.
  EXPECT_FALSE(Request(IOCTL_SERIAL_SET_TIMEOUTS, {20, 0, 0, 0}));
}

TEST_F(PosixDeviceTest, LineRequestsFailCleanlyWhereThereAreNoLines) {
  // A pty has no modem lines: the requests must fail, not crash or invent.
  EXPECT_FALSE(Request(IOCTL_SERIAL_GET_MODEMSTATUS, {}, 4));
  ExpectTraced(FBackend, "GET_MODEMSTATUS");
  // Request preset this to 99, so the zero shows that a failed call clears the count.
  EXPECT_EQ(FReturned, 0u);
  EXPECT_FALSE(Request(IOCTL_SERIAL_SET_DTR, {}));
  EXPECT_FALSE(Request(IOCTL_SERIAL_CLR_RTS, {}));
  EXPECT_FALSE(FBackend.EscapeCommFunction(FHandle, EscapeFunction::SetRts));
  EXPECT_FALSE(Request(0x222094, {}));        // no such request
  EXPECT_FALSE(Request(IOCTL_EE_ERASE, {}));  // a pty is not the driver
}

// What a stand-in driver saw of one private request.
struct DriverCall {
  unsigned long FRequest = 0;
  // Copied on entry, before the callback writes its answer into the same memory, so it holds what
  // the backend sent.
  std::vector<std::uint8_t> FBuffer;
  bool FNullArgument = false;
};

TEST(PosixPrivateRequestTest, EachRequestReachesTheDriverWithItsLayout) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  std::vector<DriverCall> calls;
  int failWith = 0;
  TPosixBackend backend(SettingsFor("/nonexistent/com1", "/nonexistent/com2", pty.SlavePath()),
                        [&](int, unsigned long request, void* argument) {
                          DriverCall call;
                          call.FRequest = request;
                          call.FNullArgument = argument == nullptr;
                          // Linux keeps the size of an ioctl's argument in bits 16 to 29 of the
                          // request. 0xC0045A20 gives 4, 0x80965A24 gives 0x96 = 150, and
                          // 0x00005A22 gives 0, which goes with a null argument.
                          const std::size_t size = (request >> 16) & 0x3FFF;
                          auto* bytes = static_cast<std::uint8_t*>(argument);
                          if (bytes) call.FBuffer.assign(bytes, bytes + size);
                          calls.push_back(call);
                          // The lambda holds failWith by reference, so the test can switch the
                          // driver to failing after the backend has been built.
                          if (failWith) {
                            errno = failWith;
                            return -1;
                          }
                          // answers as the driver would: a word, an echo, a block
                          if (request == 0xC0045A20) bytes[0] = 0x34, bytes[1] = 0x12;
                          if (request == 0x80965A24) {
                            for (std::size_t i = 0; i < size; ++i) bytes[i] = 0xFF - i;
                          }
                          return 0;
                        });
  const Handle handle = backend.OpenExclusive(kDevicePath);
  ASSERT_NE(handle, InvalidHandle);
  std::uint32_t returned = 0;

  const std::uint8_t index[4] = {5, 0, 0, 0};
  // The request moves 4 bytes both ways, but the caller asks for a word: only the first 2 bytes of
  // the answer come back, and the reported count is 2.
  std::uint8_t word[2] = {};
  ASSERT_TRUE(backend.DeviceIoControl(handle, IOCTL_EE_READ_WORD, index, 4, word, 2, &returned));
  EXPECT_EQ(returned, 2u);
  EXPECT_EQ(word[0], 0x34);
  EXPECT_EQ(word[1], 0x12);

  // Input and output are the same buffer here, and its 4 bytes have to reach the driver unchanged.
  std::uint8_t write[4] = {7, 0, 0xCD, 0xAB};
  ASSERT_TRUE(backend.DeviceIoControl(handle, IOCTL_EE_WRITE_WORD, write, 4, write, 4, &returned));
  EXPECT_EQ(returned, 4u);

  ASSERT_TRUE(backend.DeviceIoControl(handle, IOCTL_EE_ERASE, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(returned, 0u);

  std::uint8_t block[kDeviceDataSize] = {};
  ASSERT_TRUE(backend.DeviceIoControl(handle, IOCTL_GET_DEVICE_DATA, nullptr, 0, block,
                                      kDeviceDataSize, &returned));
  EXPECT_EQ(returned, kDeviceDataSize);
  EXPECT_EQ(block[0], 0xFF);
  EXPECT_EQ(block[149], 0xFF - 149);

  // Fatal, because the lines below index into calls.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].FRequest, 0xC0045A20u);
  EXPECT_EQ(calls[0].FBuffer, (std::vector<std::uint8_t>{5, 0, 0, 0}));
  EXPECT_EQ(calls[1].FRequest, 0xC0045A21u);
  EXPECT_EQ(calls[1].FBuffer, (std::vector<std::uint8_t>{7, 0, 0xCD, 0xAB}));
  EXPECT_EQ(calls[2].FRequest, 0x00005A22u);
  EXPECT_TRUE(calls[2].FNullArgument);
  EXPECT_EQ(calls[3].FRequest, 0x80965A24u);

  // A buffer too small never reaches the driver; a driver error is a failure.
  EXPECT_FALSE(
      backend.DeviceIoControl(handle, IOCTL_GET_DEVICE_DATA, nullptr, 0, block, 100, &returned));
  EXPECT_FALSE(
      backend.DeviceIoControl(handle, IOCTL_EE_READ_WORD, index, 4, nullptr, 0, &returned));
  // Still the four earlier calls: both refusals came from the buffer check, before the driver was
  // asked.
  EXPECT_EQ(calls.size(), 4u);
  failWith = EIO;
  EXPECT_FALSE(backend.DeviceIoControl(handle, IOCTL_EE_READ_WORD, index, 4, word, 2, &returned));
  EXPECT_EQ(returned, 0u);
  // The errno value set by the callback is kept as a number, so callers can tell causes apart
  // without parsing the text.
  EXPECT_EQ(backend.LastError().OsCode, EIO);
}

// Modem lines need real ports: two of them joined by a null-modem cable with
// full handshaking (RTS to CTS, DTR to DSR and DCD, both ways).
TEST(PosixModemLineTest, LinesCrossANullModemCable) {
  const char* portA = std::getenv("VESTRA_TEST_PORT_A");
  const char* portB = std::getenv("VESTRA_TEST_PORT_B");
  // A missing variable skips the test instead of failing it, so the suite also runs on machines
  // without serial hardware.
  if (!portA || !portB) {
    GTEST_SKIP() << "set VESTRA_TEST_PORT_A and VESTRA_TEST_PORT_B to two serial ports joined "
                    "by a null-modem cable (RTS-CTS, DTR-DSR+DCD) to run the modem-line tests";
  }
  TPosixBackend backend(SettingsFor(portA, portB));
  const Handle a = backend.OpenExclusive(kCom1Path);
  const Handle b = backend.OpenExclusive(kCom2Path);
  ASSERT_NE(a, InvalidHandle) << backend.LastError().Text;
  ASSERT_NE(b, InvalidHandle) << backend.LastError().Text;
  // Reads the lines at port b after 50 ms for a change on port a to cross the cable. The state
  // bits lie in the low byte, so the other three are dropped. The check is non-fatal because a
  // fatal assertion cannot leave a lambda that returns a value.
  auto status = [&] {
    std::this_thread::sleep_for(50ms);
    std::uint8_t word[4] = {};
    std::uint32_t returned = 0;
    EXPECT_TRUE(
        backend.DeviceIoControl(b, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, word, 4, &returned));
    return static_cast<std::uint32_t>(word[0]);
  };
  // Both outputs are lowered first, so each later step changes one line from a known state.
  ASSERT_TRUE(backend.EscapeCommFunction(a, EscapeFunction::ClrRts));
  ASSERT_TRUE(backend.EscapeCommFunction(a, EscapeFunction::ClrDtr));
  EXPECT_EQ(status() & (SERIAL_CTS_STATE | SERIAL_DSR_STATE | SERIAL_DCD_STATE), 0u);
  ASSERT_TRUE(backend.EscapeCommFunction(a, EscapeFunction::SetRts));
  EXPECT_EQ(status() & (SERIAL_CTS_STATE | SERIAL_DSR_STATE), SERIAL_CTS_STATE);
  ASSERT_TRUE(backend.EscapeCommFunction(a, EscapeFunction::SetDtr));
  EXPECT_EQ(status() & (SERIAL_DSR_STATE | SERIAL_DCD_STATE), SERIAL_DSR_STATE | SERIAL_DCD_STATE);
  ASSERT_TRUE(backend.EscapeCommFunction(a, EscapeFunction::ClrRts));
  // Only CTS is checked: DTR on port a is still raised, so DSR and DCD stay on.
  EXPECT_EQ(status() & SERIAL_CTS_STATE, 0u);

  // and data at the test's fast rate, across the cable
  CommState state;
  ASSERT_TRUE(backend.BuildCommDcb("115200,n,8,1", &state));
  ASSERT_TRUE(backend.SetCommState(a, state));
  ASSERT_TRUE(backend.SetCommState(b, state));
  ASSERT_TRUE(backend.SetCommTimeouts(b, CommTimeouts{20, 10, 300, 20, 200}));
  const std::vector<std::uint8_t> out = Pattern(256);
  std::vector<std::uint8_t> in(256, 0);
  std::uint32_t moved = 0;
  // One thread can write first and read afterwards, since the bytes wait in port b's input queue
  // meanwhile. At 10 bits per byte, 256 bytes take about 22 ms on the wire, far below the read
  // total of 2860 ms.
  ASSERT_TRUE(backend.WriteFile(a, out.data(), 256, &moved));
  ASSERT_TRUE(backend.ReadFile(b, in.data(), 256, &moved));
  EXPECT_EQ(moved, 256u);
  EXPECT_EQ(in, out);
}

// A station whose paths can never be a bench is refused before it starts,
// instead of waiting for ever on a node that opens and never answers.
TEST(CheckBenchNodesTest, OnlySerialDeviceNodesMayBeAStationsBench) {
  char folder[] = "/tmp/vestra-nodes-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string base = folder;
  const std::string file = base + "/file";
  const std::string fifo = base + "/fifo";
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Pty port1, port2;
  ASSERT_TRUE(port1.Ok() && port2.Ok());
  struct Case {
    const char* Name;
    std::string Device, Com1, Com2;
    const char* Says;  // nullptr: taken
  };
  // A missing device is accepted because it may be plugged in later, while a missing PC port is
  // refused. Apart from the first, each case has one bad path, so the message can be tied to it.
  const Case cases[] = {
      {"PortsAndAnUnpluggedDevice", base + "/zpseri9", port1.SlavePath(), port2.SlavePath(),
       nullptr},
      {"DeviceIsNull", "/dev/null", port1.SlavePath(), port2.SlavePath(),
       "the device /dev/null is one of the kernel's memory devices, not a serial device"},
      {"DeviceIsAFile", file, port1.SlavePath(), port2.SlavePath(), "is a regular file"},
      {"DeviceIsAFolder", base, port1.SlavePath(), port2.SlavePath(), "is a folder"},
      {"PortIsAFifo", base + "/zpseri9", fifo, port2.SlavePath(), "the PC port 1 "},
      {"PortIsMissing", base + "/zpseri9", port1.SlavePath(), base + "/ttyUSB7", "the PC port 2 "},
  };
  for (const Case& c : cases) {
    BenchSettings settings;
    settings.DevicePath = c.Device;
    settings.Com1 = c.Com1;
    settings.Com2 = c.Com2;
    std::string why;
    EXPECT_EQ(CheckBenchNodes(settings, why), c.Says == nullptr) << c.Name << ": " << why;
    if (c.Says) {
      // Only a part of the message is compared, as the full text can contain the random folder
      // name.
      EXPECT_NE(why.find(c.Says), std::string::npos) << c.Name << ": " << why;
    }
  }
  ::unlink(fifo.c_str());
  ::unlink(file.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace vestra::platform
