// The setup store on a disk that is full but for one page: every kind of
// write fails with the store's error and leaves the store file as it was,
// and the same write succeeds once there is room. The test mounts a small
// tmpfs of its own; where it may not, it says so and skips.
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "setups/SetupConfiguration.h"
#include "setups/SetupFile.h"
#include "setups/SetupStore.h"
#include "support/FakeSetupFields.h"
#include "support/SmallFilesystem.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;

const QString kZeta = QStringLiteral("Zeta Cable (VID=ABCD PID=0001)");

struct WriteCase {
  const char* Name;
  // One write into a store holding Acme's forty setups; true when it shows
  // in the store afterwards.
  std::function<void()> Write;
  std::function<bool()> Shows;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.Name; }

class StoreFaultTest : public ::testing::TestWithParam<WriteCase> {
 protected:
  void SetUp() override {
    if (!Filesystem.Mounted())
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << Filesystem.Error().toStdString();
    TSetupStore::RedirectTo(StoreFile);
    // More than a page of setups, as a bench that has served a while holds.
    TPlainSetup advanced;
    for (int i = 0; i < 40; ++i)
      SaveConfiguration(
          TFakeFields("Acme", "AC", "1234", QStringLiteral("56%1").arg(i, 2, 10, QLatin1Char('0')),
                      QStringLiteral("Port %1").arg(i)),
          advanced);
    Before = Bytes();
    ASSERT_GT(Before.size(), SmallFilesystem::kPage);
  }
  void TearDown() override { TSetupStore::RedirectTo(QString()); }

  QByteArray Bytes() const {
    QFile file(StoreFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  SmallFilesystem Filesystem;
  const QString StoreFile = Filesystem.Path(QStringLiteral("VESTRA.conf"));
  QByteArray Before;
};

TEST_P(StoreFaultTest, AWriteOnAFullDiskFailsAndTheStoreSurvives) {
  ASSERT_TRUE(Filesystem.Fill(SmallFilesystem::kPage));
  try {
    GetParam().Write();
    ADD_FAILURE() << "the write succeeded on a full disk";
  } catch (const EStoreError& error) {
    EXPECT_THAT(error.what(), HasSubstr("The setup could not be written to the settings store ("));
    EXPECT_THAT(error.what(), HasSubstr(QDir::toNativeSeparators(StoreFile).toStdString()));
  }
  EXPECT_EQ(Bytes(), Before);
  EXPECT_FALSE(GetParam().Shows());
  // Nothing of the attempt is left beside the store: no temporary file, no lock.
  QStringList left = QDir(Filesystem.Path(QString())).entryList(QDir::Files | QDir::Hidden);
  left.sort();
  EXPECT_EQ(left, QStringList({"VESTRA.conf", "filler"}));

  Filesystem.Unfill();
  GetParam().Write();
  EXPECT_TRUE(GetParam().Shows());
}

INSTANTIATE_TEST_SUITE_P(
    Writes, StoreFaultTest,
    ::testing::Values(
        WriteCase{"Save",
                  [] {
                    TPlainSetup advanced;
                    SaveConfiguration(TFakeFields("Zeta", "ZT", "ABCD", "0001", "Zeta Cable"),
                                      advanced);
                  },
                  [] { return !FindSetupName(kZeta).isEmpty(); }},
        WriteCase{"MakeCurrent",
                  [] { SetCurrentSetupName(QStringLiteral("Acme Port 3 (VID=1234 PID=5603)")); },
                  [] { return CurrentSetupName() == "Acme Port 3 (VID=1234 PID=5603)"; }},
        // What an import with --replace does to each setup of the file.
        WriteCase{"ReplaceASetup",
                  [] {
                    TSetupStore store;
                    WriteStoredSetups(store, {{QStringLiteral("Acme Port 7 (VID=1234 PID=5607)"),
                                               {{QStringLiteral("Manufacturer"), "Acme"},
                                                {QStringLiteral("Code"), "AZ"}}}});
                  },
                  [] {
                    return TSetupStore().ReadString("Acme Port 7 (VID=1234 PID=5607)", "Code",
                                                    QString()) == "AZ";
                  }}),
    [](const ::testing::TestParamInfo<WriteCase>& write) { return write.param.Name; });

}  // namespace
}  // namespace vestra::test
