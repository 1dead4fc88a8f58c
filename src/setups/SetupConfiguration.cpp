/*
 * Moves a setup between its fields and the store, where each setup is a section named after its
 * manufacturer, description and IDs. Field text is kept at a fixed width, padded with blanks, and
 * trimmed where a name is built or a manufacturer or description is saved. SaveConfiguration
 * writes a setup and makes it current; RestoreConfiguration reads one back through the same keys,
 * so the two must change together.
 */
#include "setups/SetupConfiguration.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>

#include "device/TextRoutines.h"
#include "setups/SetupStore.h"

namespace vestra {
namespace {

const QString kSetupSection = QStringLiteral("Setup");

}  // namespace

// Empty text passed through the setters becomes blanks, so each text field has its full width from
// the start.
TPlainSetup::TPlainSetup() {
  SetManufacturer(QString());
  SetManufacturerId(QString());
  SetVendorId(QString());
  SetProductId(QString());
  SetDescription(QString());
}

void TPlainSetup::SetManufacturer(const QString& text) {
  FManufacturer = FitFieldText(text, kManufacturerWidth);
}
void TPlainSetup::SetManufacturerId(const QString& text) {
  FManufacturerId = FitFieldText(text, kManufacturerIdWidth);
}
void TPlainSetup::SetVendorId(const QString& text) {
  FVendorId = FitFieldText(text, kVendorIdWidth);
}
void TPlainSetup::SetProductId(const QString& text) {
  FProductId = FitFieldText(text, kProductIdWidth);
}
void TPlainSetup::SetDescription(const QString& text) {
  FDescription = FitFieldText(text, kDescriptionWidth);
}
// As the Advanced Setup boxes keep it: ports 1 to 9 only.
void TPlainSetup::SetOptionsWord(std::uint16_t word) { FOptions = word & 0x03FE; }

// The texts keep their padding here; characters outside Latin-1 do not survive.
ScreenSetup ScreenSetupOf(const TSetupFields& fields, const TAdvancedOptions& advanced) {
  const auto latin1 = [](const QString& text) { return text.toLatin1().toStdString(); };
  return {latin1(fields.GetManufacturer()), latin1(fields.GetManufacturerId()),
          latin1(fields.GetVendorId()),     latin1(fields.GetProductId()),
          latin1(fields.GetDescription()),  advanced.GetPnP(),
          advanced.GetOptionsWord()};
}

// Manufacturer and description share 40 characters: a manufacturer of 12, counted without its
// padding, leaves 28, or kDescriptionWidth if that is less.
int DescriptionLimit(const QString& manufacturer) {
  constexpr int kManufacturerAndDescription = 40;
  return std::min<int>(kManufacturerAndDescription - TrimmedFieldText(manufacturer).size(),
                       kDescriptionWidth);
}

// Cuts first, since leftJustified alone would leave a longer text whole: at width 4, "ABCDE" gives
// "ABCD", and "AB" gets two blanks.
QString FitFieldText(const QString& text, int width) {
  return text.left(width).leftJustified(width, u' ');
}

QString TrimmedFieldText(const QString& text) {
  // Trailing 0x20 bytes are never part of a multi-byte UTF-8 character. An
  // empty array has no room for the routine's terminating NUL.
  QByteArray bytes = text.toUtf8();
  if (bytes.isEmpty()) return {};
  return QString::fromUtf8(
      TrimTrailingBlanks(bytes.data(), static_cast<std::size_t>(bytes.size())));
}

QString BuildSetupName(const TSetupFields& fields) {
  const QString manufacturer = TrimmedFieldText(fields.GetManufacturer());
  const QString description = TrimmedFieldText(fields.GetDescription());
  // Avoids naming the manufacturer twice: "Abc" with "ABC Reader" gives "ABC Reader", with
  // "Reader" it gives "Abc Reader". An empty manufacturer counts as a match, so the description
  // stands alone.
  QString name = description.startsWith(manufacturer, Qt::CaseInsensitive)
                     ? description
                     : manufacturer + u' ' + description;
  return name + QStringLiteral(" (VID=%1 PID=%2)").arg(fields.GetVendorId(), fields.GetProductId());
}

QString SaveConfiguration(const TSetupFields& fields, const TAdvancedOptions& advanced) {
  TSetupStore store;
  const QString name = BuildSetupName(fields);
  // The values in the order the store has always been given them, and the
  // setup made current, in one write: all of it arrives or nothing does.
  store.Write({
      {name, QStringLiteral("Manufacturer"), TrimmedFieldText(fields.GetManufacturer())},
      {name, QStringLiteral("Code"), fields.GetManufacturerId()},
      {name, QStringLiteral("ID"),
       QStringLiteral("VID_%1&PID_%2").arg(fields.GetVendorId(), fields.GetProductId())},
      {name, QStringLiteral("Description"), TrimmedFieldText(fields.GetDescription())},
      {name, QStringLiteral("PnP"), advanced.GetPnP() ? QStringLiteral("1") : QStringLiteral("0")},
      {name, QStringLiteral("EmbeddedPorts"), QString::number(advanced.GetOptionsWord())},
      {kSetupSection, QStringLiteral("Current"), name},
  });
  return QStringLiteral("Saved as %1").arg(name);
}

// An empty name stands for the current setup. Both checks come before the first setter, so a false
// result leaves the fields and options as they were.
bool RestoreConfiguration(TSetupFields& fields, TAdvancedOptions& advanced, const QString& name) {
  TSetupStore store;
  const QString setup =
      name.isEmpty() ? store.ReadString(kSetupSection, QStringLiteral("Current"), QString()) : name;
  if (setup.isEmpty()) return false;
  // The manufacturer doubles as the test that the setup exists.
  if (store.ReadString(setup, QStringLiteral("Manufacturer"), QString()).isEmpty()) return false;

  fields.SetManufacturer(
      store.ReadString(setup, QStringLiteral("Manufacturer"), QStringLiteral("None")));
  fields.SetManufacturerId(store.ReadString(setup, QStringLiteral("Code"), QStringLiteral("XX")));
  // "VID_vvvv&PID_pppp": the literal parts are not checked.
  const QString id =
      store.ReadString(setup, QStringLiteral("ID"), QStringLiteral("VID_FFFF&PID_FFFF"));
  // In "VID_1234&PID_5678" the vendor ID is at 4 to 7 and the product ID runs from 13 to the end,
  // which holds only for a four-character vendor ID.
  fields.SetVendorId(id.mid(4, 4));
  fields.SetProductId(id.mid(13));
  fields.SetDescription(store.ReadString(setup, QStringLiteral("Description"), QString()));
  advanced.SetPnP(store.ReadBool(setup, QStringLiteral("PnP"), false));
  // The cast keeps the low 16 bits: a stored 65538 becomes 2, port 1 alone.
  advanced.SetOptionsWord(
      static_cast<std::uint16_t>(store.ReadInteger(setup, QStringLiteral("EmbeddedPorts"), 0)));
  return true;
}

}  // namespace vestra

namespace vestra {

QString CurrentSetupName() {
  return TSetupStore().ReadString(kSetupSection, QStringLiteral("Current"), QString());
}

void SetCurrentSetupName(const QString& name) {
  TSetupStore().WriteString(kSetupSection, QStringLiteral("Current"), name);
}

QStringList SetupNames() {
  QStringList names = TSetupStore().ReadSections();
  // This section holds the current setup's name and is no setup itself.
  names.removeOne(kSetupSection);
  return names;
}

QString FindSetupName(const QString& name) {
  const QStringList names = SetupNames();
  // An exact match wins over one in another letter case, as in Device Selection.
  if (names.contains(name)) return name;
  // Returns the name as the store lists it, not as the caller wrote it; no match gives an empty
  // string.
  for (const QString& setup : names)
    if (setup.compare(name, Qt::CaseInsensitive) == 0) return setup;
  return {};
}

}  // namespace vestra
