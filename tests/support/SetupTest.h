// Tests of the setups: a temporary store per test and modal dialogs answered
// by the test.
#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "setups/SetupStore.h"
#include "ui/ModalDialog.h"

namespace vestra::test {

class SetupTest : public ::testing::Test {
 protected:
  SetupTest() { TSetupStore::RedirectTo(StoreFile); }

  void TearDown() override {
    TModalAnswers::Clear();
    EXPECT_EQ(TModalAnswers::TakeUnanswered(), QStringList()) << "a dialog waited for an operator";
    TSetupStore::RedirectTo(QString());
  }

  // The store file as Qt reads it, to look at what was written.
  QSettings RawStore() const { return QSettings(StoreFile, QSettings::IniFormat); }

  // Waits until the dialog has the focus, as it does when shown modally.
  static void Activate(QWidget& dialog) {
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }

  // start and the widgets that Tab reaches after it, count in all.
  static std::vector<QWidget*> TabOrder(QWidget* start, std::size_t count) {
    std::vector<QWidget*> order{start};
    for (QWidget* widget = start->nextInFocusChain(); order.size() < count && widget != nullptr;
         widget = widget->nextInFocusChain())
      if ((widget->focusPolicy() & Qt::TabFocus) != 0) order.push_back(widget);
    return order;
  }

  QTemporaryDir Dir;
  const QString StoreFile = Dir.filePath(QStringLiteral("VESTRA.conf"));
};

}  // namespace vestra::test
