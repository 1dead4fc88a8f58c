// Programs a device on the simulated bench with a sample product setup, the
// way the Program command does, and prints the EEPROM dump that Read would log.
#include <cstdio>
#include <cstring>

#include "device/SerialNumber.h"
#include "device/ZpE2Data.h"
#include "sim/SimBench.h"

using namespace vestra;

int main() {
  sim::SimBench bench(sim::SimClock::Mode::Real);
  // Declared ahead of both images, so it is destroyed after them.
  platform::ScopedBackend backend(bench);

  const char* manufacturer = "Acme";
  const char* description = "USB Serial Port";
  const char* manufacturerId = "AC";
  const std::uint16_t vendorId = 0x1234;
  const std::uint16_t productId = 0x5678;
  const std::uint16_t options = 0x000A;  // embedded ports 1 and 3

  std::printf("Programming the simulated device with \"%s %s\" (VID=%04X PID=%04X)\n",
              manufacturer, description, vendorId, productId);

  TZpE2Data image;
  if (!image.CanOpen()) {
    std::fprintf(stderr, "Failed to open device\n");
    return 1;
  }
  image.BuildDefault(manufacturer, description, "");
  // The second argument is the product ID's low two bits: 0x5678 % 4 is 0.
  TSerialNumber serial(manufacturerId, static_cast<std::uint16_t>(productId % 4));
  char text[16];
  std::uint32_t length = 0;
  serial.GetText(text, length);
  // Two header bytes, then two for each UTF-16 unit; text holds at most 15 characters and its
  // terminator, so 16 units are enough.
  std::uint8_t descriptor[2 + 2 * 16];
  EncodeStringDescriptor(descriptor, text);
  image.ReplaceSerialDescriptor(descriptor);
  // A string descriptor that is only its header, length 2 and type 3, so the prefix has no
  // characters.
  const std::uint8_t prefix[2] = {0x02, 0x03};
  if (!image.AppendDescriptor(prefix)) {
    std::fprintf(stderr, "Port Name Prefix is too long\n");
    return 1;
  }
  image.SetPnpWord(0);
  image.SetVendorId(vendorId);
  image.SetProductId(productId);
  image.SetOptions(options);
  char logged[64];
  image.GetSerialNumber(logged);
  std::printf("%-32.32s%s\n", "PROGRAM DEVICE -- Serial Number", logged);
  // The write is tried only after the erase succeeds; either failure ends the run here.
  if (!image.EraseImage() || !image.WriteImage()) {
    std::fprintf(stderr, "Failed to open device for write\n");
    return 1;
  }
  if (!image.VerifyImage()) {
    std::fprintf(stderr, "Failed to write device\n");
    return 1;
  }

  // A second object, so the dump shows what ReadImage fetched and not the image built above.
  TEeData readBack;
  if (!readBack.ReadImage()) {
    std::fprintf(stderr, "Failed to open device for read\n");
    return 1;
  }
  readBack.ResetCursor();
  // Eight lines of eight words make 128 bytes, labelled 00 to 70 by byte offset.
  for (int line = 0; line < 8; ++line) {
    std::printf("%02X: ", line * 16);
    for (int i = 0; i < 8; ++i) {
      const std::uint16_t word = readBack.GetWord();
      // Low byte first: a word of 0x1234 prints as 34 12.
      std::printf("%02X %02X ", word & 0xFF, word >> 8);
    }
    std::printf("\n");
  }
  return 0;
}
