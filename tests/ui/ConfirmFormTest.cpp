#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "ui/ConfirmForm.h"

namespace vestra {
namespace {

TEST(ConfirmFormTest, ShowsTheQuestionAndYesAnswersYes) {
  TConfirmForm form;
  QString shown;
  TModalAnswers::Queue("ConfirmForm", true, [&shown](QDialog& dialog) {
    shown = static_cast<TConfirmForm&>(dialog).ConfirmFormData->text();
  });
  EXPECT_TRUE(form.Ask(QStringLiteral("Write serial AC00042K back?")));
  EXPECT_EQ(shown, "Write serial AC00042K back?");
}

// Every way out but Yes is a No; a stray Enter among them, since No has the
// focus when the question comes.
struct NoCase {
  const char* Name;
  std::function<void(TConfirmForm&)> Answer;  // empty: closed through the title bar
};

class ConfirmFormNoTest : public ::testing::TestWithParam<NoCase> {};

TEST_P(ConfirmFormNoTest, AnswersNo) {
  TConfirmForm form;
  const NoCase& c = GetParam();
  // Queued as Yes, so that only the answer given while shown can make it a No.
  TModalAnswers::Queue("ConfirmForm", static_cast<bool>(c.Answer), [&c](QDialog& dialog) {
    if (c.Answer) c.Answer(static_cast<TConfirmForm&>(dialog));
  });
  EXPECT_FALSE(form.Ask(QStringLiteral("Restore?")));
  EXPECT_FALSE(form.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Ways, ConfirmFormNoTest,
                         ::testing::Values(NoCase{"TitleBar", {}},
                                           NoCase{"NoButton",
                                                  [](TConfirmForm& form) {
                                                    QTest::mouseClick(form.NoBtn, Qt::LeftButton);
                                                  }},
                                           NoCase{"Enter",
                                                  [](TConfirmForm& form) {
                                                    ASSERT_EQ(form.focusWidget(), form.NoBtn);
                                                    QTest::keyClick(form.focusWidget(),
                                                                    Qt::Key_Return);
                                                  }}),
                         [](const ::testing::TestParamInfo<NoCase>& param) {
                           return param.param.Name;
                         });

}  // namespace
}  // namespace vestra
