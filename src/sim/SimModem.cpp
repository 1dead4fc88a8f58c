/*
 * Plays a modem byte by byte: what it hears is echoed, then run through a small parser that finds
 * AT and gathers characters up to the carriage return. The finished line is recorded, carried out
 * against the settings and answered. RING, echoes and replies leave through one transmitter, so
 * each queues behind the last. The status outputs read the same settings the commands change.
 */
#include "sim/SimModem.h"

#include <algorithm>
#include <cctype>

#include "platform/DriverRequests.h"

namespace vestra::sim {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kBackspace = '\b';

char Upper(std::uint8_t c) { return static_cast<char>(std::toupper(c)); }

}  // namespace

std::uint32_t TSimModem::StatusLines(bool deviceRts) const {
  constexpr bool kCarrier = false;
  constexpr bool kConnected = false;
  std::uint32_t status = 0;
  if (FSettings.CtsAlwaysOn || deviceRts) status |= SERIAL_CTS_STATE;
  if (FSettings.DsrAlwaysOn || kConnected) status |= SERIAL_DSR_STATE;
  if (FSettings.CdAlwaysOn || kCarrier) status |= SERIAL_DCD_STATE;
  return status;
}

void TSimModem::Send(const std::string& text, std::uint64_t atUs, const SerialFrame& frame) {
  // Each character goes out once the one before it has left.
  std::uint64_t arrivalUs = std::max(atUs, FTransmitFreeUs);
  // Times are when a character has fully arrived: at 9600 baud with 8 data bits, no parity and one
  // stop bit, an echo begun at 5000 is heard at 6041.
  for (char c : text) {
    arrivalUs += frame.ByteTimeUs();
    if (FTransmitLine) FTransmitLine->Receive(static_cast<std::uint8_t>(c), arrivalUs, frame);
  }
  FTransmitFreeUs = arrivalUs;
}

void TSimModem::Receive(std::uint8_t byte, std::uint64_t arrivalUs, const SerialFrame& frame) {
  // Its rate detection cannot lock on: what comes at this rate is noise.
  if (FFaults.DeafAtRates.count(frame.Baud)) return;

  // The history size is the index of the line now starting. FRungAt keeps a second A on that line,
  // as in "AXAT", from ringing again.
  if (FParse == Parse::Idle && Upper(byte) == 'A' &&
      FFaults.RingAtCommands.count(FHistory.size()) && FRungAt != FHistory.size()) {
    FRungAt = FHistory.size();
    Send("\r\nRING\r\n", arrivalUs, frame);
  }
  if (FSettings.Echo && !FFaults.NoEcho) {
    Send(std::string(1, static_cast<char>(byte)), arrivalUs, frame);
  }

  switch (FParse) {
    case Parse::Idle:
      if (Upper(byte) == 'A') FParse = Parse::GotA;
      return;
    case Parse::GotA:
      // A repeated A still counts as the first letter, so "AAT" opens a line.
      FParse = Upper(byte) == 'T'   ? Parse::Collecting
               : Upper(byte) == 'A' ? Parse::GotA
                                    : Parse::Idle;
      FLine.clear();
      return;
    case Parse::Collecting: break;
  }
  if (byte == kBackspace) {
    if (!FLine.empty()) FLine.pop_back();
    return;
  }
  if (byte != kCarriageReturn) {
    FLine += Upper(byte);
    return;
  }
  FParse = Parse::Idle;
  FHistory.push_back({FLine, frame.Baud});
  // Runs before the reply is built, so V0 is itself answered with "0". The echo has already gone
  // out under the old settings.
  const bool ok = Execute(FLine);
  std::string reply;
  if (FSettings.Verbose) {
    reply = ok ? "\r\nOK\r\n" : "\r\nERROR\r\n";
  } else {
    reply = ok ? "0\r" : "4\r";
  }
  Send(reply + FFaults.ExtraAfterReply, arrivalUs, frame);
}

// Works left to right and stops at the first failure; settings changed before it stay changed. A
// missing number counts as 0, so "E" acts as "E0".
bool TSimModem::Execute(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    // A command is a letter, or & and a letter, with an optional number.
    const std::size_t start = i;
    std::string name(1, line[i++]);
    if (name == "&" && i < line.size()) name += line[i++];
    int value = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
      value = value * 10 + (line[i++] - '0');
    }
    const bool flag = value <= 1;
    // Compares the command as typed, number included: "&R1" in the set does not refuse "&R0".
    if (FFaults.Unsupported.count(line.substr(start, i - start))) {
      return false;
    } else if (name == "Z" || name == "&F") {
      FSettings = Settings{};
    } else if (name == "E" && flag) {
      FSettings.Echo = value == 1;
    } else if (name == "V" && flag) {
      FSettings.Verbose = value == 1;
    } else if (name == "&C" && flag) {
      FSettings.CdAlwaysOn = value == 0;
    } else if (name == "&S" && flag) {
      FSettings.DsrAlwaysOn = value == 0;
    } else if (name == "&R" && flag) {
      FSettings.CtsAlwaysOn = value == 1;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace vestra::sim
