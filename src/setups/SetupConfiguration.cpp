#include "setups/SetupConfiguration.h"

#include <QByteArray>
#include <cstdint>

#include "device/TextRoutines.h"
#include "setups/SetupStore.h"

namespace vestra {
namespace {

const QString kSetupSection = QStringLiteral("Setup");

}  // namespace

QString FitFieldText(const QString& text, int width) {
  return text.left(width).leftJustified(width, u' ');
}

QString TrimmedFieldText(const QString& text) {
  // Trailing 0x20 bytes are never part of a multi-byte UTF-8 character.
  QByteArray bytes = text.toUtf8();
  return QString::fromUtf8(TrimTrailingBlanks(bytes.data(), static_cast<std::size_t>(bytes.size())));
}

QString BuildSetupName(const TSetupFields& fields) {
  const QString manufacturer = TrimmedFieldText(fields.GetManufacturer());
  const QString description = TrimmedFieldText(fields.GetDescription());
  QString name = description.startsWith(manufacturer, Qt::CaseInsensitive)
                     ? description
                     : manufacturer + u' ' + description;
  return name + QStringLiteral(" (VID=%1 PID=%2)").arg(fields.GetVendorId(), fields.GetProductId());
}

QString SaveConfiguration(const TSetupFields& fields, const TAdvancedOptions& advanced) {
  TSetupStore store;
  const QString name = BuildSetupName(fields);
  store.WriteString(name, QStringLiteral("Manufacturer"), TrimmedFieldText(fields.GetManufacturer()));
  store.WriteString(name, QStringLiteral("Code"), fields.GetManufacturerId());
  store.WriteString(name, QStringLiteral("ID"),
                    QStringLiteral("VID_%1&PID_%2").arg(fields.GetVendorId(), fields.GetProductId()));
  store.WriteString(name, QStringLiteral("Description"), TrimmedFieldText(fields.GetDescription()));
  store.WriteBool(name, QStringLiteral("PnP"), advanced.GetPnP());
  store.WriteInteger(name, QStringLiteral("EmbeddedPorts"), advanced.GetOptionsWord());
  store.WriteString(kSetupSection, QStringLiteral("Current"), name);
  return QStringLiteral("Saved as %1").arg(name);
}

bool RestoreConfiguration(TSetupFields& fields, TAdvancedOptions& advanced, const QString& name) {
  TSetupStore store;
  const QString setup =
      name.isEmpty() ? store.ReadString(kSetupSection, QStringLiteral("Current"), QString()) : name;
  if (setup.isEmpty()) return false;
  if (store.ReadString(setup, QStringLiteral("Manufacturer"), QString()).isEmpty()) return false;

  fields.SetManufacturer(store.ReadString(setup, QStringLiteral("Manufacturer"), QStringLiteral("None")));
  fields.SetManufacturerId(store.ReadString(setup, QStringLiteral("Code"), QStringLiteral("XX")));
  // "VID_vvvv&PID_pppp": the literal parts are not checked.
  const QString id = store.ReadString(setup, QStringLiteral("ID"), QStringLiteral("VID_FFFF&PID_FFFF"));
  fields.SetVendorId(id.mid(4, 4));
  fields.SetProductId(id.mid(13));
  fields.SetDescription(store.ReadString(setup, QStringLiteral("Description"), QString()));
  advanced.SetPnP(store.ReadBool(setup, QStringLiteral("PnP"), false));
  advanced.SetOptionsWord(
      static_cast<std::uint16_t>(store.ReadInteger(setup, QStringLiteral("EmbeddedPorts"), 0)));
  return true;
}

}  // namespace vestra
