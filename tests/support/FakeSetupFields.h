// A stand-in for the main window's five setup fields.
#pragma once

#include <QString>
#include <array>
#include <ostream>

#include "setups/SetupConfiguration.h"

namespace vestra::test {

// The main window's fields as plain texts, fitted like masked edits.
class TFakeFields : public TSetupFields {
 public:
  TFakeFields() {
    // Blank fields go through FitFieldText as well, so a default object holds the same kind of
    // fitted text that the setters store, and the two can be compared.
    for (std::size_t i = 0; i < FTexts.size(); ++i) FTexts[i] = FitFieldText(QString(), kWidths[i]);
  }
  TFakeFields(const QString& manufacturer, const QString& manufacturerId, const QString& vendorId,
              const QString& productId, const QString& description) {
    // The setters are virtual, but during construction they resolve to this class's own versions,
    // even when a derived class overrides them. FTexts is already constructed here, so Set can
    // assign to it.
    SetManufacturer(manufacturer);
    SetManufacturerId(manufacturerId);
    SetVendorId(vendorId);
    SetProductId(productId);
    SetDescription(description);
  }

  QString GetManufacturer() const override { return FTexts[0]; }
  QString GetManufacturerId() const override { return FTexts[1]; }
  QString GetVendorId() const override { return FTexts[2]; }
  QString GetProductId() const override { return FTexts[3]; }
  QString GetDescription() const override { return FTexts[4]; }
  void SetManufacturer(const QString& text) override { Set(0, text); }
  void SetManufacturerId(const QString& text) override { Set(1, text); }
  void SetVendorId(const QString& text) override { Set(2, text); }
  void SetProductId(const QString& text) override { Set(3, text); }
  void SetDescription(const QString& text) override { Set(4, text); }

  // Compares the texts after fitting, so two different inputs that fit to the same text count as
  // equal.
  bool operator==(const TFakeFields& other) const { return FTexts == other.FTexts; }

 private:
  // Indexed in step with FTexts: position 2, for example, is the vendor id in the getter, the
  // setter and this table. Reordering one means reordering the others.
  static constexpr std::array<int, 5> kWidths{kManufacturerWidth, kManufacturerIdWidth,
                                              kVendorIdWidth, kProductIdWidth, kDescriptionWidth};
  void Set(std::size_t i, const QString& text) { FTexts[i] = FitFieldText(text, kWidths[i]); }

  std::array<QString, 5> FTexts;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the namespace of TFakeFields. The brackets and bars make leading and trailing blanks visible.
inline void PrintTo(const TFakeFields& fields, std::ostream* out) {
  *out << '[' << qPrintable(fields.GetManufacturer()) << '|'
       << qPrintable(fields.GetManufacturerId()) << '|' << qPrintable(fields.GetVendorId()) << '|'
       << qPrintable(fields.GetProductId()) << '|' << qPrintable(fields.GetDescription()) << ']';
}

}  // namespace vestra::test
