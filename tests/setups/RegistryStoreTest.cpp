// The setup store in the real registry of a Windows machine (under Wine, the
// private prefix of the test run): saved setups are checked with reg.exe, not
// through our own reading of them.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include "setups/AdvancedForm.h"
#include "setups/SetupConfiguration.h"
#include "setups/SetupStore.h"
#include "support/FakeSetupFields.h"
#include "ui/ModalDialog.h"

namespace vestra {
namespace {

using test::TFakeFields;

const QString kRoot = QStringLiteral(R"(HKEY_CURRENT_USER\Software\ZEPT\VESTRA)");

// What reg.exe lists below the store's key: "subkey|value|type|data" a line.
QStringList RegQuery() {
  QProcess reg;
  reg.start(QStringLiteral("reg.exe"), {QStringLiteral("query"), kRoot, QStringLiteral("/s")});
  EXPECT_TRUE(reg.waitForFinished(60000)) << "reg.exe did not finish";
  QStringList entries;
  QString key;
  static const QRegularExpression value(QStringLiteral(R"(^\s+(\S+)\s+(REG_\w+)\s*(.*)$)"));
  for (const QString &raw : QString::fromLocal8Bit(reg.readAllStandardOutput()).split(u'\n')) {
    const QString line = QString(raw).remove(u'\r');
    if (line.startsWith(QStringLiteral("HKEY_"), Qt::CaseInsensitive)) {
      key = line.mid(kRoot.size() + 1);
      continue;
    }
    const QRegularExpressionMatch match = value.match(line);
    if (match.hasMatch())
      entries << key + u'|' + match.captured(1) + u'|' + match.captured(2) + u'|' +
                     match.captured(3).trimmed();
  }
  // reg.exe lists values in its own order; the store's schema has none.
  entries.sort();
  return entries;
}

void RemoveStoreKey() {
  QSettings(QStringLiteral("ZEPT"), QStringLiteral("VESTRA")).remove(QString());
}

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TSetupStore::RedirectTo(QString());
    RemoveStoreKey();
  }
  void TearDown() override {
    RemoveStoreKey();
    TModalAnswers::Clear();
  }

  QString Save(const TFakeFields &fields, bool pnp, std::uint16_t ports) {
    Advanced.SetPnP(pnp);
    Advanced.SetOptionsWord(ports);
    return SaveConfiguration(fields, Advanced);
  }

  TAdvancedForm Advanced;
};

// One test: its cases share the one key of the user's registry, and CTest
// runs tests in parallel.
TEST_F(RegistryStoreTest, KeepsTheSchemaWithSeparatorsAndCaseTwins) {
  SCOPED_TRACE("one subkey per setup, every value a string");
  EXPECT_TRUE(TSetupStore().Location().endsWith(kRoot)) << TSetupStore().Location().toStdString();
  Save(TFakeFields("Acme", "AC", "12AB", "5678", "USB Serial Port"), true, 0x0006);
  Save(TFakeFields("Bolt", "B7", "0403", "6001", "Modem"), false, 0);

  QStringList expected{
      "Acme USB Serial Port (VID=12AB PID=5678)|Manufacturer|REG_SZ|Acme",
      "Acme USB Serial Port (VID=12AB PID=5678)|Code|REG_SZ|AC",
      "Acme USB Serial Port (VID=12AB PID=5678)|ID|REG_SZ|VID_12AB&PID_5678",
      "Acme USB Serial Port (VID=12AB PID=5678)|Description|REG_SZ|USB Serial "
      "Port",
      "Acme USB Serial Port (VID=12AB PID=5678)|PnP|REG_SZ|1",
      "Acme USB Serial Port (VID=12AB PID=5678)|EmbeddedPorts|REG_SZ|6",
      "Bolt Modem (VID=0403 PID=6001)|Manufacturer|REG_SZ|Bolt",
      "Bolt Modem (VID=0403 PID=6001)|Code|REG_SZ|B7",
      "Bolt Modem (VID=0403 PID=6001)|ID|REG_SZ|VID_0403&PID_6001",
      "Bolt Modem (VID=0403 PID=6001)|Description|REG_SZ|Modem",
      "Bolt Modem (VID=0403 PID=6001)|PnP|REG_SZ|0",
      "Bolt Modem (VID=0403 PID=6001)|EmbeddedPorts|REG_SZ|0",
      "Setup|Current|REG_SZ|Bolt Modem (VID=0403 PID=6001)",
  };
  expected.sort();
  EXPECT_EQ(RegQuery().join(u'\n').toStdString(), expected.join(u'\n').toStdString());

  TFakeFields fields;
  TAdvancedForm advanced;
  ASSERT_TRUE(RestoreConfiguration(fields, advanced, "Acme USB Serial Port (VID=12AB PID=5678)"));
  EXPECT_EQ(fields, TFakeFields("Acme", "AC", "12AB", "5678", "USB Serial Port"));
  EXPECT_TRUE(advanced.GetPnP());
  EXPECT_EQ(advanced.GetOptionsWord(), 0x0006);

  SCOPED_TRACE("separators stay in one subkey, case twins share it");
  RemoveStoreKey();
  Save(TFakeFields("A/B", "AB", "1234", "5678", R"(Port\1)"), true, 0);
  Save(TFakeFields("acme", "AC", "1234", "5678", "Modem"), true, 0);
  Save(TFakeFields("ACME", "XY", "1234", "5678", "MODEM"), true, 0);

  QStringList subkeys;
  for (const QString &entry : RegQuery()) {
    const QString subkey = entry.section(u'|', 0, 0);
    if (!subkeys.contains(subkey)) subkeys << subkey;
  }
  // The escaped form is the only subkey for the name with separators, and the
  // second spelling of the same name wrote into the first one's subkey.
  EXPECT_EQ(subkeys.join(u'\n').toStdString(),
            QStringList(
                {"A%2FB Port%5C1 (VID=1234 PID=5678)%", "Setup", "acme Modem (VID=1234 PID=5678)"})
                .join(u'\n')
                .toStdString());
  EXPECT_EQ(TSetupStore().ReadString("acme Modem (VID=1234 PID=5678)", "Code", ""), "XY");
  EXPECT_EQ(
      TSetupStore().ReadSections().join(u'\n').toStdString(),
      QStringList({R"(A/B Port\1 (VID=1234 PID=5678))", "acme Modem (VID=1234 PID=5678)", "Setup"})
          .join(u'\n')
          .toStdString());

  TFakeFields separated;
  ASSERT_TRUE(RestoreConfiguration(separated, advanced, R"(A/B Port\1 (VID=1234 PID=5678))"));
  EXPECT_EQ(separated.GetManufacturer().trimmed(), "A/B");
}

}  // namespace
}  // namespace vestra
