// The EEPROM image and the driver's device-data block, as a damaged device can
// hand them over: every getter reads them, every setter works on them, and the
// test sequence logs them.
#include <cstring>

#include "FuzzInput.h"
#include "commands/TestSequence.h"
#include "device/DeviceData.h"
#include "device/ZpE2Data.h"
#include "platform/Platform.h"
#include "sim/SimBench.h"
#include "support/RecordingSink.h"

namespace vestra::fuzz {
namespace {

bool SumsToZero(const TZpE2Data& image) {
  unsigned sum = 0;
  for (std::uint32_t i = 0; i < kImageSize; ++i) sum += image.Image()[i];
  return sum % 256 == 0;
}

void ReadTexts(const TZpE2Data& image, std::size_t outSize) {
  std::vector<char> out(outSize);
  image.GetManufacturer(out.data(), outSize);
  Check(std::memchr(out.data(), '\0', outSize) != nullptr);
  image.GetDescription(out.data(), outSize);
  Check(std::memchr(out.data(), '\0', outSize) != nullptr);
  image.GetSerialNumber(out.data(), outSize);
  Check(std::memchr(out.data(), '\0', outSize) != nullptr);
  image.GetManufacturerId(out.data(), outSize);
  Check(std::memchr(out.data(), '\0', outSize) != nullptr);
}

}  // namespace
}  // namespace vestra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vestra;
  fuzz::TFuzzInput input(data, size);
  sim::TSimBench bench;
  platform::TScopedBackend scope(bench);
  std::array<std::uint8_t, 128> eeprom{};
  for (std::uint8_t& byte : eeprom) byte = input.Byte();
  bench.Device().SetImage(eeprom);
  for (std::uint8_t& byte : bench.Device().DeviceData()) byte = input.Byte();

  {
    TZpE2Data image;
    fuzz::Check(image.ReadImage());
    fuzz::Check(std::memcmp(image.Image(), eeprom.data(), eeprom.size()) == 0);
    image.GetVendorId();
    image.GetProductId();
    fuzz::ReadTexts(image, 1 + input.Byte() % kTextBufferSize);
    fuzz::ReadTexts(image, kTextBufferSize);

    // Setters on the image as read, each leaving a checksummed image.
    std::vector<std::uint8_t> descriptor = input.Bytes(256);
    image.ReplaceSerialDescriptor(descriptor.data());
    fuzz::Check(fuzz::SumsToZero(image));
    descriptor = input.Bytes(256);
    image.AppendDescriptor(descriptor.data());
    fuzz::Check(fuzz::SumsToZero(image));
    image.SetPnpWord(input.Word());
    image.SetVendorId(input.Word());
    image.SetProductId(input.Word());
    image.SetOptions(input.Word());
    fuzz::Check(fuzz::SumsToZero(image));
    fuzz::ReadTexts(image, kTextBufferSize);
  }
  {
    // A default image from texts of the fields' widths, or any length.
    TZpE2Data image;
    const std::string manufacturer = input.Text(63);
    const std::string description = input.Text(63);
    const std::string serial = input.Text(16);
    image.BuildDefault(manufacturer.c_str(), description.c_str(), serial.c_str());
    fuzz::Check(fuzz::SumsToZero(image));
    fuzz::ReadTexts(image, kTextBufferSize);
  }
  {
    const TDeviceData block;
    block.GetVendorId();
    block.GetProductId();
    char out[64];
    const std::size_t outSize = 1 + input.Byte() % sizeof out;
    block.GetSerialNumber(out, std::max<std::size_t>(outSize, 18));
    block.GetManufacturer(out, outSize);
    block.GetDescription(out, outSize);
  }
  {
    // The bounded decoder on a descriptor cut anywhere.
    const std::vector<std::uint8_t> descriptor = input.Bytes(input.Byte());
    char out[130];
    DecodeStringDescriptor(out, 1 + input.Byte() % sizeof out, descriptor.data(),
                           descriptor.size());
  }
  // The test sequence logs what it finds; without the PC ports it stops there.
  bench.SetPresent(kCom1Path, false);
  test::RecordingSink sink;
  RunTest(sink);
  for (const std::string& line : sink.LogLines()) fuzz::Check(line.size() < 4096);
  return 0;
}
