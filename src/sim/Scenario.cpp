/*
 * Builds 128-byte EEPROM images and a fixed list of named bench setups, and copies a chosen setup
 * into a TSimBench. ProgrammedImage lays the texts out one behind another through PutDescriptor,
 * writes the IDs and options at fixed places and works out the checksum last. The list is made on
 * first use; its entries other than loopback and modem are copies of loopback with a few fields
 * changed. FindScenario and ScenarioNames both read that list, and ApplyScenario hands a
 * scenario's fields to the bench.
 */
#include "sim/Scenario.h"

#include <algorithm>

#include "platform/DriverRequests.h"

namespace vestra::sim {

namespace {

// Where the variable area of an image ends: the IDs follow.
constexpr std::size_t kVariableEnd = 120;

// Puts text as a USB string descriptor at position and returns the position
// after it. The text is cut where it would leave no room for the empty
// descriptors that follow and the Plug and Play word.
std::size_t PutDescriptor(std::array<std::uint8_t, 128>& image, std::size_t position,
                          const std::string& text, std::size_t descriptorsAfter) {
  const std::size_t end = kVariableEnd - 2 * descriptorsAfter - 2;
  // Each character takes two bytes behind a two-byte head. For the first text, position is 12 and
  // three descriptors follow, so end is 112 and n at most 49. The unsigned subtraction does not
  // wrap because descriptorsAfter drops by one per call: a first text cut at 112 still leaves room
  // for three empty descriptors and the word at 118.
  const std::size_t n = std::min(text.size(), (end - position - 2) / 2);
  image[position] = static_cast<std::uint8_t>(2 + 2 * n);
  image[position + 1] = 3;
  for (std::size_t i = 0; i < n; ++i) {
    image[position + 2 + 2 * i] = static_cast<std::uint8_t>(text[i]);
    image[position + 3 + 2 * i] = 0;
  }
  return position + 2 + 2 * n;
}

void PutWord(std::array<std::uint8_t, 128>& image, std::size_t position, std::uint16_t value) {
  image[position] = static_cast<std::uint8_t>(value & 0xFF);
  image[position + 1] = static_cast<std::uint8_t>(value >> 8);
}

void ApplyPath(const std::string& path, const PathState& state, TSimBench& bench) {
  bench.SetPresent(path, state.Present);
  bench.SetHeldElsewhere(path, state.HeldElsewhere);
  bench.SetRejectedRates(path, state.RejectedRates);
}

const DeviceInfo kLoopbackDevice{0x1A2B, 0x0101, "AC00042K", "Acme", "USB Serial Port"};
const DeviceInfo kModemDevice{0x1A2B, 0x0202, "AC0004R7", "Acme", "USB Modem 56k"};

std::vector<Scenario> MakeNamedScenarios() {
  Scenario loopback;
  loopback.Name = "loopback";
  loopback.Info = kLoopbackDevice;
  loopback.Image = ProgrammedImage(loopback.Info, 0x0300);

  Scenario modem;
  modem.Name = "modem";
  modem.Info = kModemDevice;
  modem.Image = ProgrammedImage(modem.Info, 0x0300);
  modem.Side = SerialSide::Modem;

  // An erased EEPROM: the chip then presents its own defaults.
  Scenario blank = loopback;
  blank.Name = "blank";
  blank.Image = ErasedImage();
  blank.Info = {0x5A3C, 0x9E41, "", "", ""};

  // A device whose image carries no vendor ID: the driver's block tells more.
  Scenario novendor = loopback;
  novendor.Name = "novendor";
  // Only the image loses its IDs; Info stays as copied from loopback, so the driver still reports
  // 0x1A2B and 0x0101.
  novendor.Image = ProgrammedImage({0x0000, 0x0000, "AC00042K", "Acme", "USB Serial Port"}, 0);

  Scenario nodevice = loopback;
  nodevice.Name = "nodevice";
  nodevice.Device.Present = false;

  Scenario nocom2 = loopback;
  nocom2.Name = "nocom2";
  nocom2.Com2.Present = false;

  return {loopback, modem, blank, novendor, nodevice, nocom2};
}

const std::vector<Scenario>& NamedScenarios() {
  static const std::vector<Scenario> scenarios = MakeNamedScenarios();
  return scenarios;
}

}  // namespace

std::array<std::uint8_t, 128> ProgrammedImage(const DeviceInfo& info, std::uint16_t options) {
  std::array<std::uint8_t, 128> image{};
  PutWord(image, 0, 0x5A3C);
  PutWord(image, 2, 0x9E41);
  image[4] = 8;
  const std::uint8_t language[4] = {0x04, 0x03, 0x09, 0x04};
  std::copy(language, language + 4, image.begin() + 8);
  std::size_t position = 12;
  // Bytes 5, 6 and 7 hold where each text starts: 12, 22 and 54 for loopback, as "Acme" takes 10
  // bytes and "USB Serial Port" 32.
  image[5] = static_cast<std::uint8_t>(position);
  position = PutDescriptor(image, position, info.Manufacturer, 3);
  image[6] = static_cast<std::uint8_t>(position);
  position = PutDescriptor(image, position, info.Description, 2);
  image[7] = static_cast<std::uint8_t>(position);
  position = PutDescriptor(image, position, info.SerialNumber, 1);
  position = PutDescriptor(image, position, "", 0);  // port name prefix
  PutWord(image, position, 0);                       // Plug and Play on
  PutWord(image, kVariableEnd, info.VendorId);
  PutWord(image, 122, info.ProductId);
  PutWord(image, 124, options);
  image[126] = 1;
  unsigned sum = 0;
  for (std::size_t i = 0; i < 127; ++i) sum += image[i];
  // Makes all 128 bytes add up to 0 modulo 256: a sum of 0x1234 stores 0xCC, since 0x34 + 0xCC is
  // 0x100. A byte changed after this step would break it.
  image[127] = static_cast<std::uint8_t>(-sum);
  return image;
}

std::array<std::uint8_t, 128> ErasedImage() {
  std::array<std::uint8_t, 128> image;
  image.fill(0xFF);
  return image;
}

void ApplyScenario(const Scenario& scenario, TSimBench& bench) {
  ApplyPath(kDevicePath, scenario.Device, bench);
  ApplyPath(kCom1Path, scenario.Com1, bench);
  ApplyPath(kCom2Path, scenario.Com2, bench);
  bench.Device().SetImage(scenario.Image);
  bench.Device().SetDeviceInfo(scenario.Info);
  bench.SetSerialSide(scenario.Side);
  bench.Fixture().Faults() = scenario.Fixture;
  bench.ToDevice().Faults() = scenario.ToDevice;
  bench.FromDevice().Faults() = scenario.FromDevice;
  bench.Modem().Faults() = scenario.Modem;
}

// The match is exact, case included. The pointer leads into the static list, so it stays valid
// until the program ends.
const Scenario* FindScenario(const std::string& name) {
  for (const Scenario& scenario : NamedScenarios()) {
    if (scenario.Name == name) return &scenario;
  }
  return nullptr;
}

std::vector<std::string> ScenarioNames() {
  std::vector<std::string> names;
  for (const Scenario& scenario : NamedScenarios()) names.push_back(scenario.Name);
  return names;
}

}  // namespace vestra::sim
