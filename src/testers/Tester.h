// The loop-back tester: the device's serial port against the PC's COM1 and
// COM2 through the loop-back fixture. PC outputs drive the device's status
// inputs (COM2 RTS to CTS, COM2 DTR to DSR, COM1 DTR to CD, COM1 RTS to RI)
// and COM2's data lines are crossed to the device's.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace vestra {

class TTester {
 public:
  // Opens COM1, COM2 and the device, in this order; the first open that fails
  // closes what was opened and leaves the tester not ready.
  TTester();
  // A ready tester drops the PC's lines and closes the three handles.
  ~TTester();
  TTester(const TTester&) = delete;
  TTester& operator=(const TTester&) = delete;

  bool IsReady() const;

  bool ActivateCts();
  bool DeactivateCts();
  bool ActivateDsr();
  bool DeactivateDsr();
  bool ActivateCd();
  bool DeactivateCd();
  bool ActivateRi();
  bool DeactivateRi();
  void ResetLines();

  std::uint32_t QueryModemStatus();
  // Waits for the lines to settle, then queries.
  std::uint32_t ReadModemStatus();

  bool Setup300Baud();
  bool Setup115200Baud();

  // The byte pattern from COM2 to the device.
  bool TransferOut(std::uint8_t* tx, std::uint8_t* rx, std::uint32_t count);
  // CTS and DSR raised and checked, then tx from the device back to COM2.
  bool TransferBack(std::uint8_t* tx, std::uint8_t* rx, std::uint32_t count);

 private:
  bool SetupRate(std::uint32_t rate, const char* mode);

  platform::Handle FCom1Handle = platform::InvalidHandle;
  platform::Handle FCom2Handle = platform::InvalidHandle;
  platform::Handle FDeviceHandle = platform::InvalidHandle;
  bool FReady = false;
  std::uint32_t FSettleDelay = 0;
};

}  // namespace vestra
