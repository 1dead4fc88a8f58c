// The modem inside a modem product, on the far side of the device's serial
// port. It takes Hayes-style commands in command mode: it echoes what it
// hears, answers with verbose result codes, and drives its status outputs
// (CTS, DSR, CD) by the &R, &S and &C settings. It answers at the rate and
// format it hears a command in. No call is ever placed, so there is no carrier
// and no connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/SimSerial.h"

namespace vestra::sim {

// Faults of a modem.
struct ModemFaults {
  bool NoEcho = false;                  // never echoes, whatever E says
  std::set<std::uint32_t> DeafAtRates;  // hears only noise at these rates
  std::string ExtraAfterReply;          // sent after every result code
  // Command lines (counted from 0) that an incoming call's "RING" overtakes:
  // it goes out as the line starts to come in, before the echo.
  std::set<std::size_t> RingAtCommands;
  // Commands it does not support, as written after "AT" ("&R1"): a line
  // holding one is answered with ERROR.
  std::set<std::string> Unsupported;

  friend bool operator==(const ModemFaults&, const ModemFaults&) = default;
};

class TSimModem : public TByteSink {
 public:
  // A command line the modem carried out, and the rate it came at.
  struct Executed {
    std::string Command;  // without the AT prefix and the carriage return
    std::uint32_t Baud;
    friend bool operator==(const Executed&, const Executed&) = default;
  };

  void Connect(TByteSink* transmitLine) { FTransmitLine = transmitLine; }
  ModemFaults& Faults() { return FFaults; }

  // The modem-status bits (SERIAL_CTS_STATE and the others) its outputs give
  // the device, given the device's RTS output toward it.
  std::uint32_t StatusLines(bool deviceRts) const;

  const std::vector<Executed>& History() const { return FHistory; }

  void Receive(std::uint8_t byte, std::uint64_t arrivalUs, const SerialFrame& frame) override;

 private:
  struct Settings {
    bool Echo = true;
    bool Verbose = true;
    bool CdAlwaysOn = false;  // &C0; &C1 makes CD follow the carrier
    bool DsrAlwaysOn = true;  // &S0; &S1 raises DSR only in a connection
    bool CtsAlwaysOn = true;  // &R1; &R0 makes CTS follow RTS
  };

  // Carries out one command line; false for one it does not understand.
  bool Execute(const std::string& line);
  void Send(const std::string& text, std::uint64_t atUs, const SerialFrame& frame);

  TByteSink* FTransmitLine = nullptr;
  ModemFaults FFaults;
  Settings FSettings;
  std::uint64_t FTransmitFreeUs = 0;
  // Command-mode parser: waiting for "A", then "T", then collecting to CR.
  enum class Parse { Idle, GotA, Collecting } FParse = Parse::Idle;
  std::string FLine;
  std::vector<Executed> FHistory;
  std::size_t FRungAt = SIZE_MAX;  // the command line a RING last overtook
};

}  // namespace vestra::sim
