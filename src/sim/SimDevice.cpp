/*
 * Answers driver requests from memory: a 64-word EEPROM, a device-data block and a serial port.
 * IoControl counts a request, lets its time pass, then serves the EEPROM and device-data codes
 * itself and passes other codes to SerialRequest, which works on FSerial. The faults are kept
 * apart from the EEPROM contents and looked up while a request is served, so setting or clearing
 * one changes no stored word.
 */
#include "sim/SimDevice.h"

#include <algorithm>
#include <cstring>

#include "platform/DriverRequests.h"

namespace vestra::sim {

namespace {

// The block must arrive zeroed: no NUL is written, so the bytes behind a short text are what ends
// it. Offset and size together must stay within the 150 bytes, as only the text's length is
// limited here.
void PutText(std::array<std::uint8_t, 150>& block, std::uint32_t offset, std::uint32_t size,
             const std::string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), size);
  std::memcpy(block.data() + offset, text.data(), n);
}

// The bytes 78 56 34 12 give 0x12345678. The top byte is widened to unsigned before its shift
// because a value of 0x80 or more would not fit a signed int. Four bytes are read unchecked, so
// callers test the size first.
std::uint32_t ReadLittle32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                    static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

std::array<std::uint8_t, 150> PackDeviceData(const DeviceInfo& info) {
  std::array<std::uint8_t, 150> block{};
  block[kDeviceDataVendorId] = static_cast<std::uint8_t>(info.VendorId & 0xFF);
  block[kDeviceDataVendorId + 1] = static_cast<std::uint8_t>(info.VendorId >> 8);
  block[kDeviceDataProductId] = static_cast<std::uint8_t>(info.ProductId & 0xFF);
  block[kDeviceDataProductId + 1] = static_cast<std::uint8_t>(info.ProductId >> 8);
  PutText(block, kDeviceDataSerialNumber, kDeviceDataSerialNumberSize, info.SerialNumber);
  PutText(block, kDeviceDataManufacturer, kDeviceDataManufacturerSize, info.Manufacturer);
  PutText(block, kDeviceDataDescription, kDeviceDataDescriptionSize, info.Description);
  return block;
}

// Requests and the serial port share one clock, so both move the same bench time.
TSimDevice::TSimDevice(TSimClock& clock) : FClock(clock), FSerial(clock) {
  FEeprom.fill(kErasedWord);
}

std::array<std::uint8_t, 128> TSimDevice::Image() const {
  std::array<std::uint8_t, 128> image{};
  for (unsigned i = 0; i < 64; ++i) {
    // Word 5 holding 0x1234 becomes byte 10 = 0x34 and byte 11 = 0x12; SetImage undoes exactly
    // this.
    image[2 * i] = static_cast<std::uint8_t>(FEeprom[i] & 0xFF);
    image[2 * i + 1] = static_cast<std::uint8_t>(FEeprom[i] >> 8);
  }
  return image;
}

// Stores past the driver's write path, so even a stuck word takes the new content.
void TSimDevice::SetImage(const std::array<std::uint8_t, 128>& image) {
  for (unsigned i = 0; i < 64; ++i) {
    FEeprom[i] = static_cast<std::uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
  }
}

void TSimDevice::SetStuckWord(unsigned index, bool stuck) {
  if (stuck) {
    FStuckWords.insert(index);
  } else {
    FStuckWords.erase(index);
  }
}

void TSimDevice::SetFailingRead(unsigned index, bool failing) {
  if (failing) {
    FFailingReads.insert(index);
  } else {
    FFailingReads.erase(index);
  }
}

// The EEPROM, the device data, the latency and the request counts survive this.
void TSimDevice::ClearFaults() {
  FStuckWords.clear();
  FFailingReads.clear();
  FBrokenInputs = 0;
  FUnresponsive = false;
}

unsigned TSimDevice::RequestCount(std::uint32_t code) const {
  auto found = FRequestsByCode.find(code);
  return found == FRequestsByCode.end() ? 0 : found->second;
}

// The count of returned bytes is written unconditionally, so the caller must pass a valid pointer;
// it stays 0 on every failure.
bool TSimDevice::IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                           std::uint32_t outSize, std::uint32_t* returned) {
  // Counted ahead of any check, so refused and unanswered requests are included.
  ++FRequests;
  ++FRequestsByCode[code];
  *returned = 0;
  if (FUnresponsive) {
    FClock.Advance(kUnansweredRequestUs);
    return false;
  }
  // The time passes before the request takes effect, and also when it is then refused.
  FClock.Advance(FLatencyUs);
  const auto* input = static_cast<const std::uint8_t*>(in);
  auto* output = static_cast<std::uint8_t*>(out);

  switch (code) {
    case IOCTL_EE_READ_WORD: {
      if (!input || inSize < 4 || !output || outSize < 2) return false;
      const std::uint32_t index = ReadLittle32(input);
      if (index >= kEepromWords || FFailingReads.count(index)) return false;
      output[0] = static_cast<std::uint8_t>(FEeprom[index] & 0xFF);
      output[1] = static_cast<std::uint8_t>(FEeprom[index] >> 8);
      *returned = 2;
      return true;
    }
    case IOCTL_EE_WRITE_WORD: {
      if (!input || inSize < 4) return false;
      // The index sits in the first two bytes and the value in the last two: 3C 00 34 12 writes
      // 0x1234 to word 60. Working from a copy keeps the echo below valid when input and output
      // are the same buffer.
      std::uint8_t request[4];
      std::memcpy(request, input, 4);
      const unsigned index = static_cast<unsigned>(request[0] | request[1] << 8);
      const auto value = static_cast<std::uint16_t>(request[2] | request[3] << 8);
      if (index >= kEepromWords) return false;
      // A stuck word still reports success and echoes the value asked for; only reading it back
      // shows that nothing was stored.
      if (!FStuckWords.count(index)) FEeprom[index] = value;
      // The echo is optional: without room for it the write succeeds with 0 bytes returned.
      if (output && outSize >= 4) {
        std::memcpy(output, request, 4);
        *returned = 4;
      }
      return true;
    }
    case IOCTL_EE_ERASE: FEeprom.fill(kErasedWord); return true;
    case IOCTL_GET_DEVICE_DATA:
      if (!output || outSize < kDeviceDataSize) return false;
      std::memcpy(output, FDeviceData.data(), kDeviceDataSize);
      *returned = kDeviceDataSize;
      return true;
    default: return SerialRequest(code, input, inSize, output, outSize, returned);
  }
}

bool TSimDevice::SerialRequest(std::uint32_t code, const std::uint8_t* input, std::uint32_t inSize,
                               std::uint8_t* output, std::uint32_t outSize,
                               std::uint32_t* returned) {
  // Changes go into a copy that is stored only once the whole frame is valid, so a refused setting
  // leaves the port as it was.
  SerialFrame frame = FSerial.Frame();
  switch (code) {
    case IOCTL_SERIAL_SET_BAUD_RATE:
      if (!input || inSize < 4) return false;
      frame.Baud = ReadLittle32(input);
      if (!frame.IsValid()) return false;
      FSerial.SetFrame(frame);
      return true;
    case IOCTL_SERIAL_SET_LINE_CONTROL:
      if (!input || inSize < 3) return false;
      frame.StopBits = static_cast<platform::StopBits>(input[0]);
      frame.Parity = static_cast<platform::Parity>(input[1]);
      frame.DataBits = input[2];
      if (!frame.IsValid()) return false;
      FSerial.SetFrame(frame);
      return true;
    case IOCTL_SERIAL_SET_TIMEOUTS:
      if (!input || inSize < 20) return false;
      FSerial.SetTimeouts({ReadLittle32(input), ReadLittle32(input + 4), ReadLittle32(input + 8),
                           ReadLittle32(input + 12), ReadLittle32(input + 16)});
      return true;
    case IOCTL_SERIAL_GET_MODEMSTATUS: {
      if (!output || outSize < 4) return false;
      // Broken inputs are masked out last, whatever drives them: 0x90 with 0x80 broken reads 0x10.
      // With no lines wired in, the status is 0.
      const std::uint32_t status = (FInputLines ? FInputLines() : 0) & ~FBrokenInputs;
      for (int i = 0; i < 4; ++i) output[i] = static_cast<std::uint8_t>(status >> (8 * i));
      *returned = 4;
      return true;
    }
    case IOCTL_SERIAL_PURGE: {
      if (!input || inSize < 4) return false;
      const std::uint32_t flags = ReadLittle32(input);
      // One unknown flag refuses the whole purge, and nothing is discarded.
      if (flags & ~platform::PurgeKnownFlags) return false;
      // A write has handed every byte to the line before it returns, so only
      // the receive side can hold anything.
      if (flags & platform::PurgeRxClear) FSerial.DiscardReceived();
      return true;
    }
    case IOCTL_SERIAL_SET_DTR:
    case IOCTL_SERIAL_CLR_DTR: FSerial.SetDtr(code == IOCTL_SERIAL_SET_DTR); return true;
    case IOCTL_SERIAL_SET_RTS:
    case IOCTL_SERIAL_CLR_RTS: FSerial.SetRts(code == IOCTL_SERIAL_SET_RTS); return true;
    default:
      // A request this driver does not know.
      return false;
  }
}

}  // namespace vestra::sim
