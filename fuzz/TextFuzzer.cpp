// The text routines of the fields, the string descriptors, the serial-number
// encoder, and Program, which puts them together from the five field texts.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "commands/DeviceCommands.h"
#include "device/SerialNumber.h"
#include "device/TextRoutines.h"
#include "device/ZpE2Data.h"
#include "platform/Platform.h"
#include "sim/SimBench.h"
#include "support/RecordingSink.h"

namespace vestra::fuzz {
namespace {

// The first two characters are left unjudged; the six after them must be digits or capitals.
void CheckSerial(const char* text) {
  Check(std::strlen(text) == 8);
  for (int i = 2; i < 8; ++i) {
    // The cast matters: isdigit and isupper are undefined for a negative char.
    const auto c = static_cast<unsigned char>(text[i]);
    Check(std::isdigit(c) || std::isupper(c));
  }
}

}  // namespace
}  // namespace vestra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vestra;
  fuzz::TFuzzInput input(data, size);
  sim::TSimBench bench;
  platform::TScopedBackend scope(bench);
  // A braced list is evaluated left to right, so the same input sets the same time. The ranges let
  // through odd dates too, such as day 31 in a short month.
  bench.Clock().SetLocalTime({1900 + input.Word() % 300, input.Byte() % 12, 1 + input.Byte() % 31,
                              input.Byte() % 24, input.Byte() % 60, input.Byte() % 62});

  {
    // Trimming: the text ends at its last character that is no blank.
    const std::string text = input.Text(64);
    // A copy with its own NUL, because the trimming works in place and text is needed for the
    // comparison.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    TrimTrailingBlanks(buffer.data(), text.size());
    // Counted here independently: "ab" and two blanks give kept = 2, so buffer[2] must be NUL. A
    // text of blanks alone gives 0.
    std::size_t kept = text.size();
    while (kept > 0 && text[kept - 1] == ' ') --kept;
    fuzz::Check(buffer[kept] == '\0' && std::memcmp(buffer.data(), text.data(), kept) == 0);
  }
  {
    // Four characters, whatever they are.
    const std::vector<std::uint8_t> digits = input.Bytes(4);
    HexToWord(reinterpret_cast<const char*>(digits.data()));
  }
  {
    // A descriptor decodes back to its text.
    std::string text = input.Text(126);
    // Cut at the first NUL, since the encoder takes a C string and would stop there too.
    text = text.c_str();
    // Two header bytes and two for each character: 126 characters make 254, which still fits the
    // length byte.
    std::vector<std::uint8_t> descriptor(2 + 2 * text.size());
    EncodeStringDescriptor(descriptor.data(), text.c_str());
    fuzz::Check(descriptor[0] == descriptor.size() && descriptor[1] == 3);
    char decoded[128];
    DecodeStringDescriptor(decoded, descriptor.data());
    fuzz::Check(text == decoded);
  }
  {
    const std::string id = input.Text(3);
    const TSerialNumber serial(id.c_str(), input.Word());
    char text[16];
    std::uint32_t length = 0;
    fuzz::Check(serial.GetText(text, length) && length == std::strlen(text));
    fuzz::CheckSerial(text);
  }
  {
    // Program with any bytes in the fields' positions.
    auto field = [&input](std::size_t width) {
      std::string text;
      // Takes exactly width bytes, unlike Text, which draws its length first.
      for (std::size_t i = 0; i < width; ++i) text.push_back(static_cast<char>(input.Byte()));
      return text;
    };
    ScreenSetup setup;
    setup.Manufacturer = field(16);
    setup.ManufacturerId = field(2);
    setup.VendorId = field(4);
    setup.ProductId = field(4);
    setup.Description = field(38);
    setup.PnP = input.Flag();
    setup.Options = input.Word();
    test::RecordingSink sink;
    ProgramDevice(setup, sink);
    if (const std::vector<std::string> lines = sink.LogLines(); !lines.empty()) {
      // The serial number fills the last eight of the 40 characters, 32 to 39.
      fuzz::Check(lines[0].size() == 40);
      fuzz::CheckSerial(lines[0].c_str() + 32);
    }
    // The checksum is demanded only of a run that reported no error.
    if (sink.Errors().empty()) {
      unsigned sum = 0;
      for (std::uint8_t byte : bench.Device().Image()) sum += byte;
      fuzz::Check(sum % 256 == 0);
    }
  }
  return 0;
}
