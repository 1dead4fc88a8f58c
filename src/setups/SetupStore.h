// The product setup store: one section per setup plus section "Setup" with the
// current setup's name, every value a string. On Windows this is the registry
// key Software\ZEPT\VESTRA of the current user; elsewhere Qt's native settings
// file for "ZEPT"/"VESTRA".
//
// Section names follow one rule on every platform:
// - letter case is ignored, as the registry does: an operation on a name that
//   matches an existing section in another case works on that section;
// - a name holding "/" or "\" (key separators to QSettings and the registry)
//   is stored escaped, so it stays one section; every other name is stored
//   exactly as given;
// - ReadSections lists names alphabetically, ignoring case.
#pragma once

#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vestra {

// A value that did not reach the store or could not be read from it. It ends
// the running handler; the window shows it through its standard error report,
// vestra-cli turns it into its exit status. It is the only error the store
// raises, and only for its own reading and writing.
class EStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One write of a batch: text as the value ident of section, or, without
// text, the whole section removed (ident is then unused).
struct StoreWrite {
  QString Section;
  QString Ident;
  std::optional<QString> Text;
};

class TSetupStore {
 public:
  // Opens the store; every operation that uses it makes its own and frees it
  // before it returns.
  TSetupStore();
  ~TSetupStore();
  TSetupStore(const TSetupStore&) = delete;
  TSetupStore& operator=(const TSetupStore&) = delete;

  // Writes fail with EStoreError when the value does not reach the store; the
  // store is then as it was before. Each write is read back before it counts:
  // a settings file is replaced whole, through a temporary file, only once
  // the new one is written and flushed; a registry value is read again.
  void WriteString(const QString& section, const QString& ident, const QString& text);
  void WriteBool(const QString& section, const QString& ident, bool flag);
  void WriteInteger(const QString& section, const QString& ident, int number);

  // The default when the section or the value is missing; EStoreError when
  // the stored value is not a string. A text that is not a decimal number
  // reads as the default of ReadInteger and ReadBool.
  QString ReadString(const QString& section, const QString& ident, const QString& fallback) const;
  bool ReadBool(const QString& section, const QString& ident, bool fallback) const;
  int ReadInteger(const QString& section, const QString& ident, int fallback) const;

  QStringList ReadSections() const;

  // The writes, in order, as one: all of them reach the store or none does
  // (EStoreError). A section removed and then written again takes the
  // spelling of the name written.
  void Write(const QList<StoreWrite>& writes);

  // Whether the section holds the value.
  bool Contains(const QString& section, const QString& ident) const;
  // Removes the section and its values; EStoreError when that does not
  // reach the store.
  void EraseSection(const QString& section);

  // The file (or registry path) the store works on.
  QString Location() const;

  // Points every store opened from now on at an INI file instead of the
  // user's settings; an empty name goes back to them. For tests.
  static void RedirectTo(const QString& fileName);

 private:
  void OpenSettings();
  QString StoredSection(const QString& section) const;
  QString Key(const QString& section, const QString& ident) const;

  std::unique_ptr<QSettings> FSettings;
};

}  // namespace vestra
