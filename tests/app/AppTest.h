// Tests of the whole window: a temporary store, the five forms, a simulated
// bench on the virtual clock, and modal dialogs answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <utility>
#include <vector>

#include "app/Forms.h"
#include "app/MainWindow.h"
#include "platform/Platform.h"
#include "sim/Scenario.h"
#include "sim/SimBench.h"
#include "station/StationSettings.h"
#include "support/SetupTest.h"
#include "ui/ErrorReport.h"
#include "ui/InfoForm.h"

namespace vestra::test {

class AppTest : public SetupTest {
 protected:
  struct Message {
    QString Title;
    QString Text;
  };

  // The saved stations, as the setups, in a file of the test's own: on
  // Windows even reading the user's would make their registry key.
  AppTest() { station::RedirectStationSettings(Dir.filePath(QStringLiteral("stations.ini"))); }

  void TearDown() override {
    DestroyForms();
    TErrorReport::Install(nullptr);
    TMaskEdit::SetInvalidInputReporter(nullptr);
    station::RedirectStationSettings(QString());
    SetupTest::TearDown();
  }

  // Starts the application on the named scenario: the forms in order, the
  // main window shown and activated, which runs its first activation.
  void Start(const char* scenario = "loopback") {
    sim::ApplyScenario(*sim::FindScenario(scenario), Bench);
    CreateForms();
    TErrorReport::Install(InfoForm);
    Form = SDIAppForm;
    Form->show();
    Activate(*Form);
  }

  // The next message dialog is answered with OK; its title and text land in
  // Messages.
  void AnswerMessage() {
    TModalAnswers::Queue(QStringLiteral("InfoForm"), true, [this](QDialog& dialog) {
      Messages.push_back({dialog.windowTitle(), InfoForm->InfoFormData->text()});
    });
  }

  QStringList Log() const { return Form->Logger->toPlainText().split('\n', Qt::SkipEmptyParts); }
  QStringList LogLines() const { return Form->Logger->toPlainText().split('\n'); }

  // Fills the five fields by typing, as the operator does.
  void Type(TMaskEdit* field, const QString& text) {
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(field, text);
  }

  void FillAll(const QString& manufacturer, const QString& id, const QString& vendor,
               const QString& product, const QString& description) {
    Type(Form->ManufacturerMaskEdit, manufacturer);
    Type(Form->ManufacturerIDMaskEdit, id);
    Type(Form->VendorIDMaskEdit, vendor);
    Type(Form->ProductIDMaskEdit, product);
    Type(Form->DescriptionMaskEdit, description);
    QTest::keyClick(Form->DescriptionMaskEdit, Qt::Key_Tab);  // leaving a field
  }

  // A new setup entered and saved the only way there is.
  void EnterAndSave(const QString& manufacturer, const QString& id, const QString& vendor,
                    const QString& product, const QString& description) {
    FillAll(manufacturer, id, vendor, product, description);
    ASSERT_TRUE(Form->AdvancedBtn->isEnabled());
    TModalAnswers::Queue(QStringLiteral("AdvancedForm"), true);
    QTest::mouseClick(Form->AdvancedBtn, Qt::LeftButton);
    Activate(*Form);
    ASSERT_TRUE(Form->SaveBtn->isEnabled());
    QTest::mouseClick(Form->SaveBtn, Qt::LeftButton);
    ASSERT_FALSE(Form->EditMode);
  }

  sim::TSimBench Bench;
  platform::TScopedBackend Scope{Bench};
  TSDIAppForm* Form = nullptr;
  std::vector<Message> Messages;
};

}  // namespace vestra::test
