/*
 * Checks that a label 120 pixels wide shows a short text unchanged and cuts a long one so that it
 * ends in an ellipsis.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "ui/PanelLabel.h"

namespace vestra {
namespace {

TEST(PanelLabelTest, ATextTooLongForThePanelEndsInsideItAndAShortOneShowsWhole) {
  TPanelLabel panel;
  panel.resize(120, 20);
  // With a frame, the contents rectangle compared below is narrower than the widget.
  EXPECT_GT(panel.frameWidth(), 0);

  panel.setText(QStringLiteral("Ready"));
  EXPECT_EQ(panel.ShownText(), "Ready");

  const QString saved =
      QStringLiteral("Saved as Manufacturer Name Serial Converter (VID=1234 PID=5678)");
  panel.setText(saved);
  EXPECT_EQ(panel.text(), saved);  // the text itself is kept whole
  const QString shown = panel.ShownText();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(panel.fontMetrics().horizontalAdvance(shown), panel.contentsRect().width());
}

}  // namespace
}  // namespace vestra
