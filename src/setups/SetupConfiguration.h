// Moving a product setup between the screen and the store: the main window's
// five setup fields plus the Advanced Setup boxes on one side, one section of
// the store on the other. QtCore only, so vestra-cli works on the same code.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "commands/DeviceCommands.h"

namespace vestra {

// Positions of the setup fields.
inline constexpr int kManufacturerWidth = 16;
inline constexpr int kManufacturerIdWidth = 2;
inline constexpr int kVendorIdWidth = 4;
inline constexpr int kProductIdWidth = 4;
inline constexpr int kDescriptionWidth = 38;

// The five setup fields as the main window shows them. Get gives every
// position, unfilled ones as blanks; Set fits a text into the positions
// (see FitFieldText).
class TSetupFields {
 public:
  virtual ~TSetupFields() = default;

  virtual QString GetManufacturer() const = 0;
  virtual QString GetManufacturerId() const = 0;
  virtual QString GetVendorId() const = 0;
  virtual QString GetProductId() const = 0;
  virtual QString GetDescription() const = 0;
  virtual void SetManufacturer(const QString& text) = 0;
  virtual void SetManufacturerId(const QString& text) = 0;
  virtual void SetVendorId(const QString& text) = 0;
  virtual void SetProductId(const QString& text) = 0;
  virtual void SetDescription(const QString& text) = 0;
};

// The Advanced Setup choices of the setup on screen: the Plug and Play flag
// and the options word (bit n for embedded port n, 1 to 9).
class TAdvancedOptions {
 public:
  virtual ~TAdvancedOptions() = default;

  virtual bool GetPnP() const = 0;
  virtual void SetPnP(bool flag) = 0;
  virtual std::uint16_t GetOptionsWord() const = 0;
  virtual void SetOptionsWord(std::uint16_t word) = 0;
};

// The fields and the Advanced Setup choices as plain values, for a program
// without a window (vestra-cli); Set fits a text as the fields do.
class TPlainSetup : public TSetupFields, public TAdvancedOptions {
 public:
  TPlainSetup();

  QString GetManufacturer() const override { return FManufacturer; }
  QString GetManufacturerId() const override { return FManufacturerId; }
  QString GetVendorId() const override { return FVendorId; }
  QString GetProductId() const override { return FProductId; }
  QString GetDescription() const override { return FDescription; }
  void SetManufacturer(const QString& text) override;
  void SetManufacturerId(const QString& text) override;
  void SetVendorId(const QString& text) override;
  void SetProductId(const QString& text) override;
  void SetDescription(const QString& text) override;
  bool GetPnP() const override { return FPnP; }
  void SetPnP(bool flag) override { FPnP = flag; }
  std::uint16_t GetOptionsWord() const override { return FOptions; }
  void SetOptionsWord(std::uint16_t word) override;

 private:
  QString FManufacturer, FManufacturerId, FVendorId, FProductId, FDescription;
  bool FPnP = true;
  std::uint16_t FOptions = 0;
};

// The setup on screen as the device commands take it: every field's text with
// all its positions, as the device's 8-bit (Latin-1) text, and the Advanced
// Setup choices. The window and vestra-cli both program from this.
ScreenSetup ScreenSetupOf(const TSetupFields& fields, const TAdvancedOptions& advanced);

// How many Description characters the window takes beside a Manufacturer:
// 40 less the Manufacturer's length without its trailing blanks, at most the
// Description's 38 positions.
int DescriptionLimit(const QString& manufacturer);

// text as a field of width positions shows it: cut after the last position,
// padded with blanks.
QString FitFieldText(const QString& text, int width);

// text without its trailing blanks.
QString TrimmedFieldText(const QString& text);

// "[Manufacturer ]Description (VID=vvvv PID=pppp)"; the manufacturer is left
// out when the description already begins with it, in any letter case.
QString BuildSetupName(const TSetupFields& fields);

// Writes the setup on screen into its section and makes it current, in one
// write of the store. Returns the status text "Saved as <name>". When the
// store cannot be written it ends with EStoreError and the store stays as it
// was.
QString SaveConfiguration(const TSetupFields& fields, const TAdvancedOptions& advanced);

// Loads the named setup, or the current one for an empty name, into the fields
// and the boxes. False, with nothing changed, when there is no such setup or
// it has no Manufacturer.
bool RestoreConfiguration(TSetupFields& fields, TAdvancedOptions& advanced, const QString& name);

// The saved setups' names as Device Selection lists them.
QStringList SetupNames();
// The current setup's name as stored; empty when there is none.
QString CurrentSetupName();
// Makes the named setup current. EStoreError when that cannot be written.
void SetCurrentSetupName(const QString& name);
// The saved setup's name as the store spells it, found in any letter case;
// empty when there is no such setup.
QString FindSetupName(const QString& name);

}  // namespace vestra
