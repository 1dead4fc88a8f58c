// What VESTRA asks of the device's driver: the device path, the private
// requests with their buffer layouts, the standard serial requests it sends on
// the same handle, and the device-data block. Kept in one place for the device
// classes, the testers and the simulated driver alike.
#pragma once

#include <cstdint>

#include "platform/BenchNames.h"

namespace vestra {

// Private EEPROM and device-data requests.
// READ_WORD:  in = word index, unsigned 32-bit; out = the 16-bit word.
// WRITE_WORD: in = word index then value, 16-bit each; out = the same 4 bytes.
// ERASE:      no buffers; every word then reads 0xFFFF.
// GET_DEVICE_DATA: out = the 150-byte device-data block.
inline constexpr std::uint32_t IOCTL_EE_READ_WORD = 0x222080;
inline constexpr std::uint32_t IOCTL_EE_WRITE_WORD = 0x222084;
inline constexpr std::uint32_t IOCTL_EE_ERASE = 0x222088;
inline constexpr std::uint32_t IOCTL_GET_DEVICE_DATA = 0x222090;

inline constexpr std::uint32_t kEepromWords = 64;
inline constexpr std::uint16_t kErasedWord = 0xFFFF;

// Layout of the device-data block; every field little-endian, texts
// NUL-terminated inside their field.
inline constexpr std::uint32_t kDeviceDataSize = 150;
inline constexpr std::uint32_t kDeviceDataVendorId = 0;
inline constexpr std::uint32_t kDeviceDataProductId = 2;
inline constexpr std::uint32_t kDeviceDataSerialNumber = 4;
inline constexpr std::uint32_t kDeviceDataSerialNumberSize = 18;
inline constexpr std::uint32_t kDeviceDataManufacturer = 22;
inline constexpr std::uint32_t kDeviceDataManufacturerSize = 64;
inline constexpr std::uint32_t kDeviceDataDescription = 86;
inline constexpr std::uint32_t kDeviceDataDescriptionSize = 64;

// Standard serial requests on the device handle.
// SET_BAUD_RATE: in = rate, unsigned 32-bit. SET_LINE_CONTROL: in = stop-bits
// code, parity code, word length (3 bytes). SET_TIMEOUTS: in = the five
// 32-bit time-outs (20 bytes). GET_MODEMSTATUS: out = 32-bit status word.
// The DTR and RTS requests take no buffers. PURGE (what PurgeComm sends):
// in = the 32-bit purge flags.
inline constexpr std::uint32_t IOCTL_SERIAL_SET_BAUD_RATE = 0x1B0004;
inline constexpr std::uint32_t IOCTL_SERIAL_SET_LINE_CONTROL = 0x1B000C;
inline constexpr std::uint32_t IOCTL_SERIAL_SET_TIMEOUTS = 0x1B001C;
inline constexpr std::uint32_t IOCTL_SERIAL_SET_DTR = 0x1B0024;
inline constexpr std::uint32_t IOCTL_SERIAL_CLR_DTR = 0x1B0028;
inline constexpr std::uint32_t IOCTL_SERIAL_SET_RTS = 0x1B0030;
inline constexpr std::uint32_t IOCTL_SERIAL_CLR_RTS = 0x1B0034;
inline constexpr std::uint32_t IOCTL_SERIAL_PURGE = 0x1B004C;
inline constexpr std::uint32_t IOCTL_SERIAL_GET_MODEMSTATUS = 0x1B0068;

// Bits of the modem-status word.
inline constexpr std::uint32_t SERIAL_CTS_STATE = 0x10;
inline constexpr std::uint32_t SERIAL_DSR_STATE = 0x20;
inline constexpr std::uint32_t SERIAL_RI_STATE = 0x40;
inline constexpr std::uint32_t SERIAL_DCD_STATE = 0x80;

}  // namespace vestra
