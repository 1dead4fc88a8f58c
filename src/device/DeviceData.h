// The device-data block the driver reports about the device, fetched once when
// the object is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "device/ZeptUsbDevice.h"

namespace vestra {

class TDeviceData : public TZeptUsbDevice {
 public:
  TDeviceData();

  std::uint16_t GetVendorId() const;
  std::uint16_t GetProductId() const;
  // Copy a text of the block into out, which holds outSize bytes (at least
  // 18 for the serial number, 64 for the others). A field without a NUL gives
  // its bytes, cut at the field's end or where out is full.
  void GetSerialNumber(char* out, std::size_t outSize = 18) const;
  void GetManufacturer(char* out, std::size_t outSize = 64) const;
  void GetDescription(char* out, std::size_t outSize = 64) const;

 private:
  void CopyText(std::uint32_t offset, std::uint32_t size, char* out, std::size_t outSize) const;

  std::unique_ptr<std::uint8_t[]> FBlock;
};

}  // namespace vestra
