// The simulated device behind its driver: a 64-word serial EEPROM reached by
// the driver's private requests, the device-data block the driver reports, and
// the device's serial port, driven by the standard serial requests and read
// and written on the same handle. It answers requests the way the driver does,
// buffer sizes checked, and takes its time for each, as a USB control transfer
// would.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "sim/SimClock.h"
#include "sim/SimSerial.h"

namespace vestra::sim {

// What the driver reports about the device, before it is packed into the
// 150-byte block. Texts longer than their field are cut; a text that fills its
// field exactly is left without a NUL, as a faulty driver might.
struct DeviceInfo {
  std::uint16_t VendorId = 0;
  std::uint16_t ProductId = 0;
  std::string SerialNumber;
  std::string Manufacturer;
  std::string Description;
};

std::array<std::uint8_t, 150> PackDeviceData(const DeviceInfo& info);

class TSimDevice {
 public:
  explicit TSimDevice(TSimClock& clock);

  // The EEPROM as words; erased words read 0xFFFF.
  std::array<std::uint16_t, 64>& Eeprom() { return FEeprom; }
  const std::array<std::uint16_t, 64>& Eeprom() const { return FEeprom; }
  // The EEPROM as the 128-byte image, each word low byte first.
  std::array<std::uint8_t, 128> Image() const;
  void SetImage(const std::array<std::uint8_t, 128>& image);
  void Erase() { FEeprom.fill(0xFFFF); }

  std::array<std::uint8_t, 150>& DeviceData() { return FDeviceData; }
  void SetDeviceInfo(const DeviceInfo& info) { FDeviceData = PackDeviceData(info); }

  // Faults: a word that does not stick keeps its content when written (an
  // erase still clears it); a failing read request reports failure and leaves
  // the caller's output untouched.
  void SetStuckWord(unsigned index, bool stuck);
  void SetFailingRead(unsigned index, bool failing);
  // Modem-status inputs (bits as the status word has them) that read
  // inactive whatever drives them: a broken modem-control line.
  void SetBrokenInputs(std::uint32_t bits) { FBrokenInputs = bits; }
  // A device that never answers: every request fails, each after
  // kUnansweredRequestUs, as a USB request that times out.
  static constexpr std::uint32_t kUnansweredRequestUs = 5000000;
  void SetUnresponsive(bool unresponsive) { FUnresponsive = unresponsive; }
  // Takes every fault above away: another unit is plugged in.
  void ClearFaults();

  // The device's serial port; what drives its modem-status inputs is wired in
  // by the bench.
  TSimUart& Serial() { return FSerial; }
  void SetInputLines(std::function<std::uint32_t()> lines) { FInputLines = std::move(lines); }

  // Bench time one request takes.
  void SetRequestLatencyUs(std::uint32_t microseconds) { FLatencyUs = microseconds; }

  // How many requests reached the device, in all and by request code.
  unsigned RequestCount() const { return FRequests; }
  unsigned RequestCount(std::uint32_t code) const;

  // One request on an open handle, as the driver carries it out.
  bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t* returned);

 private:
  bool SerialRequest(std::uint32_t code, const std::uint8_t* input, std::uint32_t inSize,
                     std::uint8_t* output, std::uint32_t outSize, std::uint32_t* returned);

  TSimClock& FClock;
  std::array<std::uint16_t, 64> FEeprom;
  std::array<std::uint8_t, 150> FDeviceData{};
  std::set<unsigned> FStuckWords;
  std::set<unsigned> FFailingReads;
  std::uint32_t FBrokenInputs = 0;
  bool FUnresponsive = false;
  std::uint32_t FLatencyUs = 1000;
  unsigned FRequests = 0;
  std::map<std::uint32_t, unsigned> FRequestsByCode;
  TSimUart FSerial;
  std::function<std::uint32_t()> FInputLines;
};

}  // namespace vestra::sim
