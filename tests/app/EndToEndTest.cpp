// The operator's day on the simulated bench: a setup entered and saved, a
// device programmed, read, tested and erased from the window.
#include <QRegularExpression>

#include "app/AppTest.h"

namespace vestra::test {
namespace {

class EndToEndTest : public AppTest {};

TEST_F(EndToEndTest, ProgramReadTestAndErase) {
  // The virtual clock is set before the window is created, so start-up and every command run from
  // a known time.
  Bench.Clock().SetLocalTime({2024, 5, 15, 13, 45, 31});
  Start();
  EnterAndSave("Acme", "AC", "1234", "5678", "USB Serial Port");

  QTest::mouseClick(Form->ProgramBtn, Qt::LeftButton);
  ASSERT_EQ(Log().size(), 1);
  EXPECT_EQ(Log()[0], "PROGRAM DEVICE -- Serial Number ACDZ5QR3");
  // The caption has 31 characters, so padding it to 32 adds one blank and the serial number starts
  // at index 32.
  EXPECT_EQ(Log()[0].left(32), QString("PROGRAM DEVICE -- Serial Number").leftJustified(32));

  Form->ReadItem->trigger();
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 10);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(lines[i].size(), 52) << lines[i].toStdString();
  // The entered IDs 1234 and 5678 appear low byte first. The last byte, at index 4 + 15 * 3 = 49,
  // is copied from the line itself, so its value is not checked here.
  EXPECT_EQ(lines[8],
            "70: 00 00 00 00 00 00 00 00 34 12 78 56 00 00 01 " + lines[8].mid(49, 2) + " ");
  EXPECT_EQ(lines[9], "");

  Form->Logger->clear();
  QTest::mouseClick(Form->TestBtn, Qt::LeftButton);
  const QStringList report = Log();
  ASSERT_GE(report.size(), 7);
  // The $ keeps the closing "DEVICE PASSED" out of the count.
  EXPECT_EQ(report.filter(QRegularExpression("PASS$")).size(), 6)
      << report.join('\n').toStdString();
  EXPECT_EQ(report.last(), "DEVICE PASSED");
  EXPECT_TRUE(report.contains("Manufacturer: Acme"));

  Form->Logger->clear();
  AnswerMessage();
  Form->EraseItem->trigger();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Title, "Status");
  EXPECT_EQ(Messages[0].Text, "Device erased OK");
  EXPECT_EQ(Form->Logger->toPlainText(), "");
  // The queued answer noted the title during the showing; by now ShowStatus has put "Error" back.
  EXPECT_EQ(InfoForm->windowTitle(), "Error");
}

TEST_F(EndToEndTest, WithoutADeviceEachCommandShowsItsOwnMessage) {
  Start("nodevice");
  EnterAndSave("Acme", "AC", "1234", "5678", "Cable");
  // One answer for each of the five commands below; every showing uses one up.
  for (int i = 0; i < 5; ++i) AnswerMessage();
  Form->ProgramItem->trigger();
  Form->ReadItem->trigger();
  Form->EraseItem->trigger();
  Form->TestItem->trigger();
  Form->TestModemItem->trigger();
  std::vector<QString> texts;
  for (const Message& message : Messages) texts.push_back(message.Text);
  EXPECT_EQ(texts, (std::vector<QString>{"Failed to open device", "Failed to open device for read",
                                         "Failed to open device", "Failed to open device for read",
                                         "Failed to open device for read"}));
  EXPECT_EQ(Form->Logger->toPlainText(), "");
}

}  // namespace
}  // namespace vestra::test
