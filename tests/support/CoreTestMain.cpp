// main of the tests that need a QCoreApplication (Qt SQL loads its drivers
// through it). Qt's standard paths are moved into test mode first, so no test
// writes a user's real data folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
