// main of the tests that need a QApplication. The user's settings are moved
// into a temporary folder before anything can open them, and modal dialogs
// never wait for an operator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ui/ModalDialog.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir settingsHome;
  for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (auto scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, settingsHome.path());

  QApplication app(argc, argv);
  vestra::TModalAnswers::SetHeadless(true);
  return RUN_ALL_TESTS();
}
