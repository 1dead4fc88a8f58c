/*
 * Fetches the driver's device-data block once, in the constructor, and serves the getters from
 * that copy. The device is open just for that one request, so later calls need no handle.
 */
#include "device/DeviceData.h"

#include "platform/DriverRequests.h"

namespace vestra {

// The trailing () zeroes the block, so if the device cannot be opened both IDs read 0 and the
// texts are empty.
TDeviceData::TDeviceData() : FBlock(new std::uint8_t[kDeviceDataSize]()) {
  if (Open()) {
    std::uint32_t returned = 0;
    IoControl(IOCTL_GET_DEVICE_DATA, nullptr, 0, FBlock.get(), kDeviceDataSize, &returned);
    Close();
  }
}

std::uint16_t TDeviceData::GetVendorId() const {
  // Low byte first: 0x34 followed by 0x12 gives 0x1234.
  return static_cast<std::uint16_t>(FBlock[kDeviceDataVendorId] | FBlock[kDeviceDataVendorId + 1]
                                                                      << 8);
}

std::uint16_t TDeviceData::GetProductId() const {
  return static_cast<std::uint16_t>(FBlock[kDeviceDataProductId] | FBlock[kDeviceDataProductId + 1]
                                                                       << 8);
}

void TDeviceData::GetSerialNumber(char* out, std::size_t outSize) const {
  CopyText(kDeviceDataSerialNumber, kDeviceDataSerialNumberSize, out, outSize);
}

void TDeviceData::GetManufacturer(char* out, std::size_t outSize) const {
  CopyText(kDeviceDataManufacturer, kDeviceDataManufacturerSize, out, outSize);
}

void TDeviceData::GetDescription(char* out, std::size_t outSize) const {
  CopyText(kDeviceDataDescription, kDeviceDataDescriptionSize, out, outSize);
}

void TDeviceData::CopyText(std::uint32_t offset, std::uint32_t size, char* out,
                           std::size_t outSize) const {
  if (!out || outSize == 0) return;
  std::size_t n = 0;
  // The n + 1 keeps one byte for the NUL: a full 64-byte field fits whole in 128 bytes, but is cut
  // to 63 characters in 64.
  while (n < size && n + 1 < outSize && FBlock[offset + n] != 0) {
    out[n] = static_cast<char>(FBlock[offset + n]);
    ++n;
  }
  out[n] = '\0';
}

}  // namespace vestra
