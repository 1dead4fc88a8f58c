// The modem tester: the device's serial port against the modem of a modem
// product. Line operations are AT commands that set how the modem drives its
// CTS, DSR and CD outputs; the rate tests check that the modem answers the
// reset command at each rate. It needs no PC port.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace vestra {

inline constexpr const char* kResetCommand = "ATZ\r";
inline constexpr const char* kCtsOnCommand = "AT&R1\r";   // CTS always on
inline constexpr const char* kCtsOffCommand = "AT&R0\r";  // CTS follows RTS
inline constexpr const char* kDsrOnCommand = "AT&S0\r";   // DSR always on
inline constexpr const char* kDsrOffCommand = "AT&S1\r";  // DSR only in a connection
inline constexpr const char* kCdOnCommand = "AT&C0\r";    // CD always on
inline constexpr const char* kCdOffCommand = "AT&C1\r";   // CD follows the carrier
// The echo of the reset command, then the modem's OK.
inline constexpr const char* kResetReply = "ATZ\r\r\nOK\r\n";

class TQuorixTester {
 public:
  TQuorixTester();
  // A ready tester resets the modem at 1200 baud and closes the device.
  ~TQuorixTester();
  TQuorixTester(const TQuorixTester&) = delete;
  TQuorixTester& operator=(const TQuorixTester&) = delete;

  bool IsReady() const;

  bool Setup300Baud();
  bool Setup1200Baud();
  bool Setup115200Baud();

  // "ATZ", answered by its echo and OK; raises DTR and RTS toward the modem
  // after it.
  bool SendReset();
  // A command, answered by at least as many bytes as its echo and "OK" make.
  bool SendCommand(const char* text);
  bool ResetModem();

  bool ActivateCts();
  bool DeactivateCts();
  bool ActivateDsr();
  bool DeactivateDsr();
  bool ActivateCd();
  bool DeactivateCd();

  std::uint32_t QueryModemStatus();
  std::uint32_t ReadModemStatus();

  // The rate test is the reset exchange at the rate set last.
  bool TransferOut(std::uint8_t* tx, std::uint8_t* rx, std::uint32_t count);
  bool TransferBack(std::uint8_t* tx, std::uint8_t* rx, std::uint32_t count);

 private:
  void Request(std::uint32_t code);
  // Clears the device's receive queue, sends text and reads its reply.
  bool Exchange(const char* text, std::uint32_t expected, std::string& reply);

  platform::Handle FDeviceHandle = platform::InvalidHandle;
  bool FReady = false;
  std::uint32_t FSettleDelay = 0;
};

}  // namespace vestra
