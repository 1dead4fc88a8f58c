/*
 * Drives the device's status inputs from the output lines of two PC ports and passes data both
 * ways between COM2 and the device. COM1 serves only for its output lines, so setting a rate
 * concerns COM2 and the device alone. A rate is set before the transfers, and TransferBack sends
 * what tx already holds, which is the pattern when TransferOut has run on the same buffer.
 */
#include "testers/Tester.h"

#include <cstring>

#include "platform/DriverRequests.h"
#include "testers/SerialLink.h"

namespace vestra {

using platform::EscapeFunction;

TTester::TTester() {
  FReady = false;
  FCom1Handle = platform::OpenExclusive(kCom1Path);
  if (FCom1Handle == platform::InvalidHandle) return;
  FCom2Handle = platform::OpenExclusive(kCom2Path);
  if (FCom2Handle == platform::InvalidHandle) {
    platform::CloseHandle(FCom1Handle);
    FCom1Handle = platform::InvalidHandle;
    return;
  }
  FDeviceHandle = platform::OpenExclusive(kDevicePath);
  if (FDeviceHandle == platform::InvalidHandle) {
    platform::CloseHandle(FCom1Handle);
    platform::CloseHandle(FCom2Handle);
    FCom1Handle = FCom2Handle = platform::InvalidHandle;
    return;
  }
  FSettleDelay = kSettleDelayMs;
  // Set last, so that a true value means all three handles are open; the destructor relies on this
  // and otherwise closes nothing.
  FReady = true;
}

TTester::~TTester() {
  if (!FReady) return;
  // Works through the COM1 and COM2 handles, so it has to come before they are closed.
  ResetLines();
  platform::CloseHandle(FCom1Handle);
  platform::CloseHandle(FCom2Handle);
  platform::CloseHandle(FDeviceHandle);
  FReady = false;
}

bool TTester::IsReady() const { return FReady; }

bool TTester::ActivateCts() {
  return platform::EscapeCommFunction(FCom2Handle, EscapeFunction::SetRts);
}
bool TTester::DeactivateCts() {
  return platform::EscapeCommFunction(FCom2Handle, EscapeFunction::ClrRts);
}
bool TTester::ActivateDsr() {
  return platform::EscapeCommFunction(FCom2Handle, EscapeFunction::SetDtr);
}
bool TTester::DeactivateDsr() {
  return platform::EscapeCommFunction(FCom2Handle, EscapeFunction::ClrDtr);
}
bool TTester::ActivateCd() {
  return platform::EscapeCommFunction(FCom1Handle, EscapeFunction::SetDtr);
}
bool TTester::DeactivateCd() {
  return platform::EscapeCommFunction(FCom1Handle, EscapeFunction::ClrDtr);
}
bool TTester::ActivateRi() {
  return platform::EscapeCommFunction(FCom1Handle, EscapeFunction::SetRts);
}
bool TTester::DeactivateRi() {
  return platform::EscapeCommFunction(FCom1Handle, EscapeFunction::ClrRts);
}

void TTester::ResetLines() {
  DeactivateCts();
  DeactivateDsr();
  DeactivateCd();
  DeactivateRi();
}

std::uint32_t TTester::QueryModemStatus() { return QueryDeviceStatus(FDeviceHandle); }

std::uint32_t TTester::ReadModemStatus() {
  // Gives a line just switched time to reach the device's inputs; without the wait the query could
  // still return the old state.
  platform::Sleep(FSettleDelay);
  return QueryModemStatus();
}

bool TTester::Setup300Baud() { return SetupRate(300, kMode300Baud); }

bool TTester::Setup115200Baud() { return SetupRate(115200, kMode115200Baud); }

bool TTester::SetupRate(std::uint32_t rate, const char* mode) {
  // Both ends must run at the same rate: mode has to name the rate passed as a number. Only the
  // COM2 steps can make this return false.
  SetupDevicePort(FDeviceHandle, rate);
  platform::CommState state{};
  if (!platform::BuildCommDcb(mode, &state)) return false;
  if (!platform::SetCommState(FCom2Handle, state)) return false;
  return platform::SetCommTimeouts(FCom2Handle, kTestTimeouts);
}

bool TTester::TransferOut(std::uint8_t* tx, std::uint8_t* rx, std::uint32_t count) {
  // The pattern repeats every 256 bytes, so with a count of 300 tx[255] is 255, tx[256] is 0 and
  // tx[299] is 43.
  for (std::uint32_t i = 0; i < count; ++i) tx[i] = static_cast<std::uint8_t>(i % 256);
  if (!WriteAll(FCom2Handle, tx, count)) return false;
  // Clears what an earlier transfer left, so that the comparison rests on bytes read now.
  std::memset(rx, 0, count);
  if (!ReadAll(FDeviceHandle, rx, count)) return false;
  return std::memcmp(rx, tx, count) == 0;
}

bool TTester::TransferBack(std::uint8_t* tx, std::uint8_t* rx, std::uint32_t count) {
  // The result is not needed, as the device's own status shows whether the line arrived. Both
  // lines stay raised on return, until they are deactivated or ResetLines runs.
  ActivateCts();
  if (!(ReadModemStatus() & SERIAL_CTS_STATE)) return false;
  ActivateDsr();
  if (!(ReadModemStatus() & SERIAL_DSR_STATE)) return false;
  if (!WriteAll(FDeviceHandle, tx, count)) return false;
  std::memset(rx, 0, count);
  if (!ReadAll(FCom2Handle, rx, count)) return false;
  return std::memcmp(rx, tx, count) == 0;
}

}  // namespace vestra
