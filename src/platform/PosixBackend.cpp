/*
 * Carries out the platform calls on Linux with termios, poll and ioctl, so that a tty behaves like
 * a Win32 serial port. Opening maps a bench name to a real path, locks the node and hands out the
 * descriptor as the handle; the other handle methods look that handle up first and refuse with
 * EBADF if it is unknown. Time-outs are only stored on the open file, and ReadFile and WriteFile
 * apply them by polling. Failures end in Refuse, directly or through Fail, which records the last
 * error. Driver requests that are not serial ones go through a replaceable ioctl function.
 */
#include "platform/PosixBackend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/DriverRequests.h"
#include "platform/ModeText.h"

namespace vestra::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// The Win32 MAXDWORD, which ReadFile looks for in the time-outs because it selects special read
// modes there instead of a duration.
constexpr std::uint32_t kMaxDword = 0xFFFFFFFF;

// The driver's private requests: one ioctl each, numbered by the low byte of
// the Win32 function number, carrying the request's buffer as the Win32
// driver sees it (input and output share max(in, out) bytes).
constexpr unsigned char kDriverMagic = 'Z';

// Ties a Win32 request code to its ioctl. The sizes are the least the caller's buffers must hold
// and also the exact number of bytes copied each way.
struct PrivateShape {
  std::uint32_t Code;
  unsigned long Request;
  std::uint32_t InSize;
  std::uint32_t OutSize;
};

// Neither size in a row may exceed kDeviceDataSize, the size of the one buffer PrivateRequest
// uses. Reading a word takes 4 bytes in and gives 2 out, so its ioctl carries max(4, 2) = 4.
constexpr PrivateShape kPrivateShapes[] = {
    {IOCTL_EE_READ_WORD, _IOWR(kDriverMagic, 0x20, std::uint8_t[4]), 4, 2},
    {IOCTL_EE_WRITE_WORD, _IOWR(kDriverMagic, 0x21, std::uint8_t[4]), 4, 4},
    {IOCTL_EE_ERASE, _IO(kDriverMagic, 0x22), 0, 0},
    {IOCTL_GET_DEVICE_DATA, _IOR(kDriverMagic, 0x24, std::uint8_t[kDeviceDataSize]), 0,
     kDeviceDataSize},
};

// The bytes 2C 01 00 00 give 0x12C, or 300, whatever the host's byte order. Each byte is widened
// before the shift, since a plain byte would be promoted to a signed int and could overflow at 24
// bits.
std::uint32_t LoadLe32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void StoreLe32(std::uint32_t value, std::uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct RateSpeed {
  std::uint32_t Rate;
  speed_t Speed;
};

// A speed_t is a code and need not equal the rate, hence the table. Rates that not every system
// defines are added only where their constants exist.
constexpr RateSpeed kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
#endif
};

// Matches exactly and never rounds to a near rate: 9600 is found, 14400 is not. Rate 0 has no
// entry either, so nobody can pass B0, which termios takes as a request to hang up.
std::optional<speed_t> SpeedOf(std::uint32_t rate) {
  for (const RateSpeed& entry : kRates) {
    if (entry.Rate == rate) return entry.Speed;
  }
  return std::nullopt;
}

// Sets rate-independent framing in tio; false for a combination termios
// cannot express.
bool SetFraming(termios& tio, std::uint8_t byteSize, Parity parity, StopBits stopBits) {
  tcflag_t size = 0;
  switch (byteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    // Each refusal returns before tio is touched, so a false result leaves the caller's settings
    // as they were.
    default: return false;
  }
  tcflag_t parityFlags = 0;
  switch (parity) {
    case Parity::None: break;
    case Parity::Odd: parityFlags = PARENB | PARODD; break;
    case Parity::Even: parityFlags = PARENB; break;
#ifdef CMSPAR
    case Parity::Mark: parityFlags = PARENB | PARODD | CMSPAR; break;
    case Parity::Space: parityFlags = PARENB | CMSPAR; break;
#endif
    // Catches Mark and Space where CMSPAR does not exist, and also numbers outside the enum, which
    // can arrive because DeviceIoControl casts a raw request byte to Parity.
    default: return false;
  }
  // Two stop bits with five data bits are sent as one and a half by UARTs,
  // which is the only way termios can ask for one and a half.
  bool twoStopBits = false;
  switch (stopBits) {
    case StopBits::One: break;
    case StopBits::OneAndHalf:
      if (byteSize != 5) return false;
      twoStopBits = true;
      break;
    case StopBits::Two:
      if (byteSize == 5) return false;
      twoStopBits = true;
      break;
    default: return false;
  }
  tcflag_t cmspar = 0;
#ifdef CMSPAR
  cmspar = CMSPAR;
#endif
  // The old framing must be cleared first: CSIZE is a field of several bits, and or-ing a new size
  // onto the old one could yield a third size.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | cmspar);
  tio.c_cflag |= size | parityFlags | (twoStopBits ? CSTOPB : 0);
  return true;
}

// cfmakeraw also forces eight data bits without parity, so framing has to be set after this call.
// CLOCAL ignores the carrier line and CREAD keeps the receiver on.
void MakeRaw(termios& tio) {
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;  // reads are paced by poll, never by the line discipline
  tio.c_cc[VTIME] = 0;
}

// Masks out everything but the framing, so that the settings asked for can be compared with those
// the driver reports back.
tcflag_t FramingBits(const termios& tio) {
  tcflag_t bits = CSIZE | PARENB | PARODD | CSTOPB;
#ifdef CMSPAR
  bits |= CMSPAR;
#endif
  return tio.c_cflag & bits;
}

}  // namespace

TPosixBackend::TPosixBackend(BenchSettings settings, IoctlCall driverIoctl)
    : FSettings(std::move(settings)), FDriverIoctl(std::move(driverIoctl)) {
  // An empty function falls back to the system's ioctl. Only PrivateRequest uses this member; the
  // modem-line and exclusivity calls go to ::ioctl directly.
  if (!FDriverIoctl) {
    FDriverIoctl = [](int fd, unsigned long request, void* argument) {
      return ::ioctl(fd, request, argument);
    };
  }
}

TPosixBackend::~TPosixBackend() {
  while (!FFiles.empty()) CloseHandle(FFiles.begin()->first);
}

// Gives null for a handle that was never opened or is already closed. The pointer must not be used
// after the entry is erased.
TPosixBackend::OpenFile* TPosixBackend::Find(Handle handle) {
  auto found = FFiles.find(handle);
  return found == FFiles.end() ? nullptr : &found->second;
}

bool TPosixBackend::Fail(const char* operation) {
  // errno has to be saved before anything else runs, so Fail must directly follow the system call
  // that failed.
  const int code = errno;
  return Refuse(operation, code);
}

// For failures found here rather than by the system, with the code chosen by the caller. It
// returns false so that a method can record the error and leave in one statement. A later success
// does not clear the record.
bool TPosixBackend::Refuse(const char* operation, int code) {
  FLastError.OsCode = code;
  FLastError.Operation = operation;
  // strerror may share one buffer between threads; each station has a backend of its own.
  FLastError.Text = std::generic_category().message(code);
  return false;
}

Handle TPosixBackend::OpenExclusive(const char* path) {
  const std::string* osPath = MapBenchPath(FSettings, path);
  if (!osPath) {
    Refuse("open", ENOENT);
    return InvalidHandle;
  }
  // Non-blocking so that a port without carrier does not hang the open; all
  // waiting is done by poll afterwards.
  const int fd = ::open(osPath->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail("open");
    return InvalidHandle;
  }
  // Records the error before closing, because close may overwrite errno. Closing the descriptor
  // also releases the lock.
  auto giveUp = [&](const char* operation) {
    Fail(operation);
    ::close(fd);
    return InvalidHandle;
  };
  // The lock holds against every program that locks, root included;
  // TIOCEXCL keeps out the ones that don't, unless they run as root.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return giveUp("flock");
  OpenFile file;
  file.Fd = fd;
  // A node that is not a terminal is still opened, but skips the termios set-up here and the
  // release of exclusivity in CloseHandle.
  file.Tty = ::isatty(fd) == 1;
  if (file.Tty) {
    if (::ioctl(fd, TIOCEXCL) != 0) return giveUp("TIOCEXCL");
    // A Windows port has no line discipline: bytes pass unchanged from the
    // first read on.
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return giveUp("tcgetattr");
    MakeRaw(tio);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return giveUp("tcsetattr");
  }
  FFiles[fd] = file;
  return fd;
}

bool TPosixBackend::CloseHandle(Handle handle) {
  OpenFile* file = Find(handle);
  if (!file) return Refuse("close", EBADF);
  // Both values are copied out because erasing the entry leaves the file pointer dangling. The
  // entry goes even if close then fails, which also lets the destructor's loop end.
  const int fd = file->Fd;
  const bool tty = file->Tty;
  FFiles.erase(handle);
  // Exclusivity outlives the descriptor on a tty that stays open elsewhere
  // (a pty's master), so give it back before closing.
  if (tty) ::ioctl(fd, TIOCNXCL);
  if (::close(fd) != 0) return Fail("close");
  return true;
}

bool TPosixBackend::BuildCommDcb(const char* mode, CommState* state) {
  if (!mode || !state || !ParseModeText(mode, state)) {
    return Refuse("BuildCommDcb", EINVAL);
  }
  return true;
}

// Reads the port's settings, changes them, writes them and reads them back, and only then moves
// the DTR and RTS lines. A failure at the lines therefore leaves the new mode in force.
bool TPosixBackend::SetCommState(Handle handle, const CommState& state) {
  OpenFile* file = Find(handle);
  if (!file) return Refuse("SetCommState", EBADF);
  const std::optional<speed_t> speed = SpeedOf(state.BaudRate);
  // Linux has no DSR flow control, DTR handshaking nor RTS toggling; a port
  // that quietly ignored them would lose data, so the state is refused.
  const bool rtsSupported = state.RtsControl == LineControl::Disable ||
                            state.RtsControl == LineControl::Enable ||
                            state.RtsControl == LineControl::Handshake;
  if (!speed || state.OutxDsrFlow || state.DtrControl == LineControl::Handshake || !rtsSupported) {
    return Refuse("SetCommState", EINVAL);
  }
  termios tio{};
  if (::tcgetattr(file->Fd, &tio) != 0) return Fail("tcgetattr");
  // Has to come before SetFraming, whose size and parity it would otherwise overwrite.
  MakeRaw(tio);
  if (!SetFraming(tio, state.ByteSize, state.Parity, state.StopBits)) {
    return Refuse("SetCommState", EINVAL);
  }
  if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0) {
    return Fail("cfsetspeed");
  }
  tio.c_cflag &= ~CRTSCTS;
  // termios has one flag for both directions, so asking for CTS flow control or for RTS
  // handshaking alone switches on both.
  if (state.OutxCtsFlow || state.RtsControl == LineControl::Handshake) tio.c_cflag |= CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  if (state.OutX) tio.c_iflag |= IXON;
  if (state.InX) tio.c_iflag |= IXOFF;
  // Input parity checking is enabled only when there is a parity bit to check.
  if (state.ParityCheck && state.Parity != Parity::None) tio.c_iflag |= INPCK;
  tio.c_cc[VSTART] = 0x11;
  tio.c_cc[VSTOP] = 0x13;
  if (::tcsetattr(file->Fd, TCSANOW, &tio) != 0) return Fail("tcsetattr");
  // tcsetattr succeeds when any part was taken; read back what matters.
  termios set{};
  if (::tcgetattr(file->Fd, &set) != 0) return Fail("tcgetattr");
  if (::cfgetospeed(&set) != *speed || FramingBits(set) != FramingBits(tio)) {
    return Refuse("SetCommState", EINVAL);
  }
  // As on Windows, enabled DTR and RTS controls raise the lines and disabled
  // ones drop them. A pty has no lines at all, which is no reason to fail.
  auto applyLine = [&](LineControl control, int line) {
    // A line under handshaking is left to the driver, and counts as success here.
    if (control != LineControl::Enable && control != LineControl::Disable) return true;
    const int lines = line;
    if (::ioctl(file->Fd, control == LineControl::Enable ? TIOCMBIS : TIOCMBIC, &lines) == 0) {
      return true;
    }
    return errno == ENOTTY || errno == EINVAL ? true : Fail("SetCommState lines");
  };
  // DTR goes first; if it fails, RTS is not touched.
  return applyLine(state.DtrControl, TIOCM_DTR) && applyLine(state.RtsControl, TIOCM_RTS);
}

bool TPosixBackend::SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) {
  OpenFile* file = Find(handle);
  if (!file) return Refuse("SetCommTimeouts", EBADF);
  // Makes no system call. The values take effect at the next ReadFile or WriteFile, and a later
  // IOCTL_SERIAL_SET_TIMEOUTS replaces them.
  file->Timeouts = timeouts;
  return true;
}

// TIOCMBIS and TIOCMBIC change only the lines named in the mask. Unlike SetCommState, this reports
// an error when the port has no modem lines.
bool TPosixBackend::SetLines(OpenFile& file, int lines, bool raise, const char* operation) {
  if (::ioctl(file.Fd, raise ? TIOCMBIS : TIOCMBIC, &lines) != 0) return Fail(operation);
  return true;
}

bool TPosixBackend::EscapeCommFunction(Handle handle, EscapeFunction function) {
  OpenFile* file = Find(handle);
  if (!file) return Refuse("EscapeCommFunction", EBADF);
  switch (function) {
    case EscapeFunction::SetRts: return SetLines(*file, TIOCM_RTS, true, "EscapeCommFunction");
    case EscapeFunction::ClrRts: return SetLines(*file, TIOCM_RTS, false, "EscapeCommFunction");
    case EscapeFunction::SetDtr: return SetLines(*file, TIOCM_DTR, true, "EscapeCommFunction");
    case EscapeFunction::ClrDtr: return SetLines(*file, TIOCM_DTR, false, "EscapeCommFunction");
  }
  // Reached only by a value outside the enum.
  return Refuse("EscapeCommFunction", EINVAL);
}

bool TPosixBackend::PurgeComm(Handle handle, std::uint32_t flags) {
  OpenFile* file = Find(handle);
  if (!file) return Refuse("PurgeComm", EBADF);
  if (flags & ~PurgeKnownFlags) {
    return Refuse("PurgeComm", EINVAL);
  }
  // Every transfer here ends before its call returns, so there is never one
  // to abort; only the buffers can hold anything.
  const bool receive = flags & PurgeRxClear;
  const bool transmit = flags & PurgeTxClear;
  // Flags that only ask for an abort succeed without a system call.
  if (!receive && !transmit) return true;
  // Flags 0x0A (receive abort and receive clear) give TCIFLUSH, and 0x0C (both clears) gives
  // TCIOFLUSH.
  const int queue = receive && transmit ? TCIOFLUSH : receive ? TCIFLUSH : TCOFLUSH;
  if (::tcflush(file->Fd, queue) != 0) return Fail("tcflush");
  return true;
}

bool TPosixBackend::DeviceIoControl(Handle handle, std::uint32_t code, const void* in,
                                    std::uint32_t inSize, void* out, std::uint32_t outSize,
                                    std::uint32_t* returned) {
  *returned = 0;
  OpenFile* file = Find(handle);
  if (!file) return Refuse("DeviceIoControl", EBADF);
  const auto* input = static_cast<const std::uint8_t*>(in);
  // A case whose buffer is missing or too short breaks out to the shared EINVAL at the end. The
  // caller must pass a valid returned pointer, as it is written before any check.
  switch (code) {
    case IOCTL_SERIAL_SET_BAUD_RATE: {
      if (!input || inSize < 4) break;
      const std::optional<speed_t> speed = SpeedOf(LoadLe32(input));
      if (!speed) return Refuse("SET_BAUD_RATE", EINVAL);
      termios tio{};
      if (::tcgetattr(file->Fd, &tio) != 0) return Fail("SET_BAUD_RATE");
      if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0 ||
          ::tcsetattr(file->Fd, TCSANOW, &tio) != 0) {
        return Fail("SET_BAUD_RATE");
      }
      // tcsetattr may report success without having taken the speed, so the port is asked again.
      if (::tcgetattr(file->Fd, &tio) != 0) return Fail("SET_BAUD_RATE");
      if (::cfgetospeed(&tio) != *speed) {
        return Refuse("SET_BAUD_RATE", EINVAL);
      }
      return true;
    }
    case IOCTL_SERIAL_SET_LINE_CONTROL: {
      // The bytes 0, 2, 7 ask for one stop bit, even parity and seven data bits.
      if (!input || inSize < 3) break;
      termios tio{};
      if (::tcgetattr(file->Fd, &tio) != 0) return Fail("SET_LINE_CONTROL");
      // Byte order of the request: stop bits, parity, word length.
      if (!SetFraming(tio, input[2], static_cast<Parity>(input[1]),
                      static_cast<StopBits>(input[0]))) {
        return Refuse("SET_LINE_CONTROL", EINVAL);
      }
      // Saved now because the read-back below overwrites tio.
      const tcflag_t wanted = FramingBits(tio);
      if (::tcsetattr(file->Fd, TCSANOW, &tio) != 0 || ::tcgetattr(file->Fd, &tio) != 0) {
        return Fail("SET_LINE_CONTROL");
      }
      if (FramingBits(tio) != wanted) {
        return Refuse("SET_LINE_CONTROL", EINVAL);
      }
      return true;
    }
    case IOCTL_SERIAL_SET_TIMEOUTS: {
      // Five little-endian words of four bytes, in the order of the CommTimeouts fields.
      if (!input || inSize < 20) break;
      file->Timeouts = CommTimeouts{LoadLe32(input), LoadLe32(input + 4), LoadLe32(input + 8),
                                    LoadLe32(input + 12), LoadLe32(input + 16)};
      return true;
    }
    case IOCTL_SERIAL_GET_MODEMSTATUS: {
      if (!out || outSize < 4) break;
      int lines = 0;
      if (::ioctl(file->Fd, TIOCMGET, &lines) != 0) return Fail("GET_MODEMSTATUS");
      // The two systems number their status bits separately, so each line is translated by itself.
      std::uint32_t status = 0;
      if (lines & TIOCM_CTS) status |= SERIAL_CTS_STATE;
      if (lines & TIOCM_DSR) status |= SERIAL_DSR_STATE;
      if (lines & TIOCM_RI) status |= SERIAL_RI_STATE;
      if (lines & TIOCM_CD) status |= SERIAL_DCD_STATE;
      StoreLe32(status, static_cast<std::uint8_t*>(out));
      *returned = 4;
      return true;
    }
    case IOCTL_SERIAL_SET_DTR: return SetLines(*file, TIOCM_DTR, true, "SET_DTR");
    case IOCTL_SERIAL_CLR_DTR: return SetLines(*file, TIOCM_DTR, false, "CLR_DTR");
    case IOCTL_SERIAL_SET_RTS: return SetLines(*file, TIOCM_RTS, true, "SET_RTS");
    case IOCTL_SERIAL_CLR_RTS: return SetLines(*file, TIOCM_RTS, false, "CLR_RTS");
    default: return PrivateRequest(*file, code, in, inSize, out, outSize, returned);
  }
  return Refuse("DeviceIoControl", EINVAL);
}

bool TPosixBackend::PrivateRequest(OpenFile& file, std::uint32_t code, const void* in,
                                   std::uint32_t inSize, void* out, std::uint32_t outSize,
                                   std::uint32_t* returned) {
  const PrivateShape* shape = nullptr;
  for (const PrivateShape& candidate : kPrivateShapes) {
    if (candidate.Code == code) shape = &candidate;
  }
  // ENOTTY is the usual errno for a request that a device does not know.
  if (!shape) return Refuse("DeviceIoControl", ENOTTY);
  // Larger buffers are accepted; the excess is neither read nor written.
  if ((shape->InSize > 0 && (!in || inSize < shape->InSize)) ||
      (shape->OutSize > 0 && (!out || outSize < shape->OutSize))) {
    return Refuse("DeviceIoControl", EINVAL);
  }
  std::uint8_t buffer[kDeviceDataSize] = {};
  if (shape->InSize > 0) std::memcpy(buffer, in, shape->InSize);
  // The erase request has no data in either direction and passes a null argument.
  void* argument = shape->InSize || shape->OutSize ? buffer : nullptr;
  if (FDriverIoctl(file.Fd, shape->Request, argument) < 0) return Fail("DeviceIoControl");
  // Copied only after success, so a failed request leaves the caller's output as it was.
  if (shape->OutSize > 0) std::memcpy(out, buffer, shape->OutSize);
  *returned = shape->OutSize;
  return true;
}

// Success does not mean that everything was written: after a time-out the call still returns true,
// and the caller must compare moved with count.
bool TPosixBackend::WriteFile(Handle handle, const void* buffer, std::uint32_t count,
                              std::uint32_t* moved) {
  *moved = 0;
  OpenFile* file = Find(handle);
  if (!file) return Refuse("WriteFile", EBADF);
  if (count > 0 && !buffer) return Refuse("WriteFile", EFAULT);
  const CommTimeouts& t = file->Timeouts;
  // All zero: no time-out, the call ends when every byte is taken.
  const std::uint64_t total =
      std::uint64_t{t.WriteTotalTimeoutMultiplier} * count + t.WriteTotalTimeoutConstant;
  const Clock::time_point deadline = Clock::now() + Milliseconds(total);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (*moved < count) {
    const ssize_t written = ::write(file->Fd, bytes + *moved, count - *moved);
    if (written > 0) {
      *moved += static_cast<std::uint32_t>(written);
      continue;
    }
    // EAGAIN means the driver's buffer is full and EINTR that a signal came; both go on to the
    // wait below and then try again.
    if (written < 0 && errno != EAGAIN && errno != EINTR) return Fail("WriteFile");
    int wait = -1;
    if (total > 0) {
      // Rounded up, so that a remaining 0.4 ms becomes a 1 ms wait and does not count as expired.
      const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return true;  // timed out: what was taken counts
      // Capped to fit poll's int; the loop works out the rest anew each time round.
      wait = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    pollfd poller{file->Fd, POLLOUT, 0};
    if (::poll(&poller, 1, wait) < 0 && errno != EINTR) return Fail("WriteFile poll");
  }
  return true;
}

// Tries a read first and waits only when nothing came, so bytes already buffered are delivered
// even with a very short time-out. Running out of time returns true, possibly with zero bytes
// moved.
bool TPosixBackend::ReadFile(Handle handle, void* buffer, std::uint32_t count,
                             std::uint32_t* moved) {
  *moved = 0;
  OpenFile* file = Find(handle);
  if (!file) return Refuse("ReadFile", EBADF);
  if (count > 0 && !buffer) return Refuse("ReadFile", EFAULT);
  if (count == 0) return true;
  const CommTimeouts& t = file->Timeouts;
  // The Win32 read rules. Interval MAXDWORD with zero totals: return at once
  // with what is there. Interval and multiplier MAXDWORD with a constant:
  // return as soon as anything is there, waiting at most the constant.
  // Otherwise: total = multiplier x bytes + constant (none when both are 0),
  // and the interval (none when 0) runs between bytes once one arrived.
  const bool immediate = t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
                         t.ReadTotalTimeoutConstant == 0;
  const bool anyByte = t.ReadIntervalTimeout == kMaxDword &&
                       t.ReadTotalTimeoutMultiplier == kMaxDword &&
                       t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < kMaxDword;
  std::optional<Milliseconds> total;
  std::optional<Milliseconds> interval;
  if (anyByte) {
    total = Milliseconds(t.ReadTotalTimeoutConstant);
  } else if (!immediate) {
    // Multiplier 10, constant 100 and 5 bytes allow 150 ms for the whole call, counted from its
    // start.
    const std::uint64_t limit =
        std::uint64_t{t.ReadTotalTimeoutMultiplier} * count + t.ReadTotalTimeoutConstant;
    if (limit > 0) total = Milliseconds(limit);
    if (t.ReadIntervalTimeout > 0) interval = Milliseconds(t.ReadIntervalTimeout);
  }
  const Clock::time_point start = Clock::now();
  Clock::time_point lastByte = start;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // Remembers that the last poll announced data or a hang-up, so that an empty read straight after
  // it can be told from an idle line.
  bool readable = false;
  for (;;) {
    const ssize_t got = ::read(file->Fd, bytes + *moved, count - *moved);
    if (got > 0) {
      *moved += static_cast<std::uint32_t>(got);
      lastByte = Clock::now();
      readable = false;
      if (*moved == count || anyByte) return true;
      continue;
    }
    // A read of 0 is no error by itself, since VMIN and VTIME of 0 make an idle line return just
    // that.
    if (got < 0 && errno != EAGAIN && errno != EINTR) return Fail("ReadFile");
    // Told there was something to read, yet nothing came: the other end is gone.
    if (readable) return Refuse("ReadFile", EIO);
    // Comes after the read, so an immediate call has first collected what was waiting, up to
    // count.
    if (immediate) return true;
    std::optional<Milliseconds> wait;
    const Clock::time_point now = Clock::now();
    if (total) wait = std::chrono::ceil<Milliseconds>(start + *total - now);
    // The interval starts to count only once a byte has arrived. With a 150 ms total, a 20 ms
    // interval and a byte received just now at 30 ms, the wait is min(120, 20) = 20 ms.
    if (interval && *moved > 0) {
      const Milliseconds gap = std::chrono::ceil<Milliseconds>(lastByte + *interval - now);
      wait = wait ? std::min(*wait, gap) : gap;
    }
    if (wait && wait->count() <= 0) return true;  // timed out with what arrived
    pollfd poller{file->Fd, POLLIN, 0};
    const int timeout = wait ? static_cast<int>(std::min<long long>(wait->count(), 1 << 30)) : -1;
    const int ready = ::poll(&poller, 1, timeout);
    if (ready < 0 && errno != EINTR) return Fail("ReadFile poll");
    if (ready > 0 && (poller.revents & (POLLERR | POLLNVAL))) {
      return Refuse("ReadFile", EIO);
    }
    // A hang-up counts as readable so that bytes still buffered are read first; the empty read
    // after them then gives EIO. A time-out or a signal leaves this false.
    readable = ready > 0 && (poller.revents & (POLLIN | POLLHUP));
  }
}

void TPosixBackend::Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(Milliseconds(milliseconds));
}

LocalTime TPosixBackend::GetLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::localtime_r(&now, &parts);
  // tm_year counts from 1900, so 124 becomes 2024. tm_mon already runs from 0 to 11, as LocalTime
  // wants.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min, parts.tm_sec};
}

// Stops at the first unsuitable node and describes it in why, which is left untouched on success.
// Nothing is opened; only the kind of node is judged.
bool CheckBenchNodes(const BenchSettings& settings, std::string& why) {
  // The kernel's memory devices (null, zero, full, random, ...) open and
  // take anything without ever answering as a bench does.
  constexpr unsigned kMemoryDevices = 1;
  // The paths are held by reference, so the table copies none of them and is valid only as long as
  // settings.
  const struct {
    const std::string& Path;
    const char* Role;
    bool MayBeAbsent;
  } nodes[] = {{settings.DevicePath, "device", true},
               {settings.Com1, "PC port 1", false},
               {settings.Com2, "PC port 2", false}};
  for (const auto& node : nodes) {
    struct stat status {};
    // stat follows symbolic links, so a link is judged by the node it points to.
    if (::stat(node.Path.c_str(), &status) != 0) {
      // Only a missing device node is passed over; if it exists, or fails for another reason such
      // as a denied path, it is treated like the ports.
      if (errno == ENOENT && node.MayBeAbsent) continue;
      why = std::string("the ") + node.Role + " " + node.Path + " cannot be found (" +
            std::strerror(errno) + ")";
      return false;
    }
    // The device number is looked at last, once the node is known to be a character device. Null
    // means that there is no objection.
    const char* what = S_ISREG(status.st_mode)    ? "a regular file"
                       : S_ISDIR(status.st_mode)  ? "a folder"
                       : S_ISFIFO(status.st_mode) ? "a FIFO"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                       : S_ISBLK(status.st_mode)  ? "a block device"
                       : !S_ISCHR(status.st_mode) ? "no device node"
                       : major(status.st_rdev) == kMemoryDevices
                           ? "one of the kernel's memory devices"
                           : nullptr;
    if (!what) continue;
    why =
        std::string("the ") + node.Role + " " + node.Path + " is " + what + ", not a serial device";
    return false;
  }
  return true;
}

// The backend keeps its own copy of the settings. The caller owns the result, and destroying it
// closes any handles still open.
std::unique_ptr<TBackend> MakeRealBackend(const BenchSettings& settings) {
  return std::make_unique<TPosixBackend>(settings);
}

}  // namespace vestra::platform
