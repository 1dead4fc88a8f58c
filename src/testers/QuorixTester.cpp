#include "testers/QuorixTester.h"

#include <cstring>
#include <string>

#include "platform/DriverRequests.h"
#include "testers/ModemReply.h"
#include "testers/SerialLink.h"

namespace vestra {

namespace {

const std::uint8_t* Bytes(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

}  // namespace

TQuorixTester::TQuorixTester() {
  FReady = false;
  FDeviceHandle = platform::OpenExclusive(kDevicePath);
  if (FDeviceHandle == platform::InvalidHandle) return;
  FSettleDelay = kSettleDelayMs;
  FReady = true;
}

TQuorixTester::~TQuorixTester() {
  if (!FReady) return;
  ResetModem();
  platform::CloseHandle(FDeviceHandle);
  FReady = false;
}

bool TQuorixTester::IsReady() const { return FReady; }

bool TQuorixTester::Setup300Baud() {
  SetupDevicePort(FDeviceHandle, 300);
  return true;
}

bool TQuorixTester::Setup1200Baud() {
  SetupDevicePort(FDeviceHandle, 1200);
  return true;
}

bool TQuorixTester::Setup115200Baud() {
  SetupDevicePort(FDeviceHandle, 115200);
  return true;
}

void TQuorixTester::Request(std::uint32_t code) {
  std::uint32_t returned = 0;
  platform::DeviceIoControl(FDeviceHandle, code, nullptr, 0, nullptr, 0, &returned);
}

bool TQuorixTester::Exchange(const char* text, std::uint32_t expected, std::string& reply) {
  // Whatever waits from before (a RING, the tail of an earlier reply) would
  // otherwise be taken for this command's reply; the result is not examined,
  // as a driver without the request leaves the exchange as it always was.
  platform::PurgeComm(FDeviceHandle, platform::PurgeRxClear);
  const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(text));
  if (!WriteAll(FDeviceHandle, Bytes(text), length)) return false;
  return ReadModemReply(FDeviceHandle, expected, reply);
}

bool TQuorixTester::SendReset() {
  std::string reply;
  if (!Exchange(kResetCommand, static_cast<std::uint32_t>(std::strlen(kResetReply)), reply) ||
      !IsOkReplyTo(kResetCommand, reply)) {
    return false;
  }
  Request(IOCTL_SERIAL_SET_DTR);
  Request(IOCTL_SERIAL_SET_RTS);
  return true;
}

bool TQuorixTester::SendCommand(const char* text) {
  const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(text));
  // The echo and "\r\nOK\r\n" must fit the reply buffer.
  if (length + 6 > kModemReplyCapacity) return false;
  // As many bytes as the echo and an OK make, whatever they say.
  std::string reply;
  return Exchange(text, length + 6, reply) && reply.size() >= length + 6;
}

bool TQuorixTester::ResetModem() {
  Setup1200Baud();
  return SendReset();
}

bool TQuorixTester::ActivateCts() {
  SendReset();
  return SendCommand(kCtsOnCommand);
}

bool TQuorixTester::DeactivateCts() {
  Request(IOCTL_SERIAL_CLR_DTR);
  Request(IOCTL_SERIAL_CLR_RTS);
  return SendCommand(kCtsOffCommand);
}

bool TQuorixTester::ActivateDsr() {
  SendReset();
  return SendCommand(kDsrOnCommand);
}

bool TQuorixTester::DeactivateDsr() { return SendCommand(kDsrOffCommand); }

bool TQuorixTester::ActivateCd() {
  SendReset();
  return SendCommand(kCdOnCommand);
}

bool TQuorixTester::DeactivateCd() { return SendCommand(kCdOffCommand); }

std::uint32_t TQuorixTester::QueryModemStatus() { return QueryDeviceStatus(FDeviceHandle); }

std::uint32_t TQuorixTester::ReadModemStatus() {
  platform::Sleep(FSettleDelay);
  return QueryModemStatus();
}

bool TQuorixTester::TransferOut(std::uint8_t*, std::uint8_t*, std::uint32_t) { return SendReset(); }

bool TQuorixTester::TransferBack(std::uint8_t*, std::uint8_t*, std::uint32_t) { return true; }

}  // namespace vestra
