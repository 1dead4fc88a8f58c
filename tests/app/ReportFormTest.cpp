// The Line Report window over the report tests' small record (a real SQLite
// file): the exact figures, charts whose pixels follow the data, the refresh
// while a line runs, a record that cannot be read, and how the main window
// and the Line window reach it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/AppTest.h"
#include "app/ChartPainter.h"
#include "app/LineForm.h"
#include "app/ReportForm.h"
#include "report/Chart.h"
#include "support/ReportRecord.h"

namespace vestra::test {
namespace {

using namespace report_record;

// Reads through item(), so a grid passed here must hold an item in each cell of the row; a cell
// left unset would give a null pointer.
QStringList Row(const QTableWidget* grid, int row) {
  QStringList texts;
  for (int c = 0; c < grid->columnCount(); ++c) texts << grid->item(row, c)->text();
  return texts;
}

QStringList Offered(const QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  return texts;
}

// What the window painted at a point of the chart's layout.
class Painted {
 public:
  // The layout's own units are scaled by the smaller of the two ratios, so the whole chart fits
  // the grabbed image whatever its size. No offset is added, so the layout's origin is taken to be
  // the image's top left corner.
  explicit Painted(TChartView* view) : FImage(view->grab().toImage()) {
    FScale = std::min(FImage.width() / FLayout.Width, FImage.height() / FLayout.Height);
  }
  QColor At(double x, double y) const {
    return FImage.pixelColor(static_cast<int>(x * FScale), static_cast<int>(y * FScale));
  }
  // Pixels of the colour inside the plot.
  int InPlot(const QColor& colour) const {
    // Steps one layout unit at a time, so this counts sample points rather than image pixels. A
    // point counts when its colour matches exactly; blended edge pixels do not.
    int count = 0;
    for (double y = FLayout.Top + 1; y < FLayout.Top + FLayout.PlotHeight(); y += 1)
      for (double x = FLayout.Left; x < FLayout.Left + FLayout.PlotWidth(); x += 1)
        count += At(x, y) == colour;
    return count;
  }
  const ChartLayout& Layout() const { return FLayout; }

 private:
  QImage FImage;
  ChartLayout FLayout;
  double FScale = 1;
};

class ReportFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(Record.Open(reason)) << reason;
    Fill(Record);
  }

  // The window over the record for the day, shown once it shows its figures.
  void Open(std::function<bool()> lineRunning = {}) {
    // The dates are set before the window is shown, and the spy stands before show(), so the first
    // figures waited for are those of the day and their signal cannot be missed.
    Form = std::make_unique<TReportForm>(Record.Location(), std::move(lineRunning));
    Form->FromDate->setDate(kDay);
    Form->ToDate->setDate(kDay);
    QSignalSpy shown(Form.get(), &TReportForm::Shown);
    Form->show();
    ASSERT_TRUE(shown.wait(10000));
  }

  // Changes a filter as the user does, and waits for its figures.
  void Choose(QComboBox* combo, const QString& text) {
    // The text must be one the combo offers and not the current one: findText gives -1 for an
    // unknown text, and setting the same index again signals no change to wait for.
    QSignalSpy shown(Form.get(), &TReportForm::Shown);
    combo->setCurrentIndex(combo->findText(text));
    ASSERT_TRUE(shown.wait(10000));
  }

  // Declared in this order so that destruction runs backwards: the window goes first, then the
  // record, and the folder with its file last.
  QTemporaryDir Dir;
  TRecord Record{SqliteAt(Dir.filePath(QStringLiteral("record.sqlite")))};
  std::unique_ptr<TReportForm> Form;
};

TEST_F(ReportFormTest, ShowsTheReportsFiguresForThePeriodAndFilters) {
  Open();
  // One unit of the 4 passed at first (25.0%) and 2 passed in the end (50.0%); 6 runs of 4 units
  // leave 2 retests, and 2 of 6 is 33.3%.
  EXPECT_EQ(Form->TotalsLabel->text(),
            "units 4   runs 6   first-pass yield 25.0%   final yield 50.0%   retest rate 33.3%");
  ASSERT_EQ(Form->FailuresGrid->rowCount(), 2);
  // The last two columns are the share and the running share: 3 of the 4 failures make 75.0%, and
  // the one Program failure adds 25.0% to reach 100.0%.
  EXPECT_EQ(Row(Form->FailuresGrid, 0), (QStringList{"Test", "CD Test", "3", "75.0%", "75.0%"}));
  EXPECT_EQ(Row(Form->FailuresGrid, 1),
            (QStringList{"Program", "Failed to write device", "1", "25.0%", "100.0%"}));
  ASSERT_EQ(Form->StationsGrid->rowCount(), 2);
  EXPECT_EQ(Row(Form->StationsGrid, 0),
            (QStringList{"S1", "2", "50.0%", "5.0 s", "6.0 s", "15.0 s", "15.0 s", "1"}));
  EXPECT_EQ(Row(Form->StationsGrid, 1),
            (QStringList{"S2", "4", "0.0%", "5.0 s", "7.0 s", "599.0 s", "1793.0 s", "3"}));
  ASSERT_EQ(Form->HoursGrid->rowCount(), 2);
  EXPECT_EQ(Row(Form->HoursGrid, 0), (QStringList{"2026-03-04 10:00", "3", "2", "33.3%"}));
  EXPECT_EQ(Row(Form->HoursGrid, 1), (QStringList{"2026-03-04 11:00", "1", "0", "0.0%"}));
  ASSERT_EQ(Form->SetupsGrid->rowCount(), 2);
  EXPECT_EQ(Row(Form->SetupsGrid, 0), (QStringList{"X", "2", "50.0%", "100.0%"}));
  EXPECT_EQ(Row(Form->SetupsGrid, 1), (QStringList{"Y", "2", "0.0%", "0.0%"}));
  // The record's stations and setups, the single bench's included.
  EXPECT_EQ(Offered(Form->StationCombo), (QStringList{"(all)", "S1", "S2"}));
  EXPECT_EQ(Offered(Form->SetupCombo), (QStringList{"(all)", "X", "Y"}));

  // B's retest on S2 is a unit of its own there.
  Choose(Form->StationCombo, "S2");
  // 4 runs of 3 units leave one retest, 25.0%. The retest that passed now counts as a first pass,
  // 1 of 3, although the S2 row above shows 0.0% over the whole record.
  EXPECT_EQ(Form->TotalsLabel->text(),
            "units 3   runs 4   first-pass yield 33.3%   final yield 33.3%   retest rate 25.0%");
  // The choice does not narrow its own list, so the user can still go back to S1 or to all.
  EXPECT_EQ(Offered(Form->StationCombo), (QStringList{"(all)", "S1", "S2"}));
  // The filters add up: S2 stays chosen while X is set. The first 16 characters hold the two
  // counts, which leaves the yields out of the comparison.
  Choose(Form->SetupCombo, "X");
  EXPECT_EQ(Form->Filter().Station, "S2");
  EXPECT_EQ(Form->Filter().Setup, "X");
  EXPECT_EQ(Form->TotalsLabel->text().left(16), "units 1   runs 1");
}

TEST_F(ReportFormTest, ChartsAreDrawnFromTheFiguresAndAnEmptyPeriodSaysNone) {
  Open();
  // Built from the same figures as the window's and indexed like Form->Charts. The list is kept
  // for the empty period below, where it still supplies the colours to look for.
  const std::vector<Chart> charts = ReportCharts(Form->Figures());
  // The Pareto: 3 CD failures, then 1 Program failure, on a scale of 5.
  {
    const Painted pareto(Form->Charts[0]);
    const Chart& chart = charts[0];
    const ChartLayout& layout = pareto.Layout();
    const QColor bar(chart.BarColour);
    const auto middle = [&](std::size_t i) {
      return layout.BarX(chart, i) + layout.BarWidth(chart) / 2;
    };
    // The height 0.5 lies inside both bars, while 2 lies inside the bar of 3 and above the bar of
    // 1, so the two heights together tell the bars apart.
    const double low = layout.BarY(chart, 0.5), between = layout.BarY(chart, 2);
    EXPECT_EQ(pareto.At(middle(0), low), bar);
    EXPECT_EQ(pareto.At(middle(1), low), bar);
    EXPECT_EQ(pareto.At(middle(0), between), bar);
    EXPECT_NE(pareto.At(middle(1), between), bar);
    // The cumulative line's second point, at 100%.
    EXPECT_EQ(pareto.At(middle(1), layout.PercentY(100)), QColor(chart.LineColour));
  }
  // The stations side by side: S2 ran twice as many as S1.
  {
    const Painted stations(Form->Charts[3]);
    const Chart& chart = charts[3];
    const ChartLayout& layout = stations.Layout();
    // At height 3 the bar of S2, with 4 runs, is hit and the bar of S1, with 2, is not.
    const double x1 = layout.BarX(chart, 1) + layout.BarWidth(chart) / 2;
    EXPECT_EQ(stations.At(x1, layout.BarY(chart, 3)), QColor(chart.BarColour));
    EXPECT_NE(
        stations.At(layout.BarX(chart, 0) + layout.BarWidth(chart) / 2, layout.BarY(chart, 3)),
        QColor(chart.BarColour));
  }

  QSignalSpy shown(Form.get(), &TReportForm::Shown);
  // The start moves first, so the period never runs backwards: from 7 days before up to the day,
  // then up to the day before.
  Form->FromDate->setDate(kDay.addDays(-7));
  Form->ToDate->setDate(kDay.addDays(-1));
  ASSERT_TRUE(shown.wait(10000));
  EXPECT_EQ(Form->Figures().Units, 0);
  for (std::size_t i = 0; i < charts.size(); ++i) {
    SCOPED_TRACE(i);
    const Painted empty(Form->Charts[i]);
    EXPECT_EQ(empty.InPlot(QColor(charts[i].BarColour)), 0);
    // "none" in the middle of the plot, over the grid line there.
    const ChartLayout& layout = empty.Layout();
    // Sampled 5 units above the middle to keep clear of the grid line, which would otherwise count
    // as ink. The 36 points across must meet at least one stroke of the text.
    const double textY = layout.Top + layout.PlotHeight() / 2 - 5;
    int inked = 0;
    for (double x = layout.Left + 12; x < layout.Left + 48; x += 1)
      inked += empty.At(x, textY) != Qt::white;
    EXPECT_GT(inked, 0);
  }
}

TEST_F(ReportFormTest, RefreshesItselfOnlyWhileTheLineRuns) {
  bool running = false;
  Open([&running] { return running; });
  // The short interval gives refreshes time to come within the 200 ms wait below, so a count still
  // at 6 means they were held back and not merely late.
  Form->SetRefreshInterval(20);
  EXPECT_EQ(Form->Figures().Runs, 6);

  std::string reason;
  ASSERT_TRUE(Record.Add(LaterRun("S1"), reason)) << reason;
  QTest::qWait(200);
  EXPECT_EQ(Form->Figures().Runs, 6);

  running = true;
  // No filter is touched here, so the new run can reach the figures just by the window's own
  // refresh. It counts as a unit of its own and falls in a third hour.
  ASSERT_TRUE(QTest::qWaitFor([this] { return Form->Figures().Runs == 7; }, 10000));
  EXPECT_EQ(Form->Figures().Units, 5);
  EXPECT_EQ(Form->HoursGrid->rowCount(), 3);
}

TEST_F(ReportFormTest, ARecordThatCannotBeReadIsSaidInTheWindow) {
  TReportForm form(NotARecord(Dir.path()), {});
  QSignalSpy shown(&form, &TReportForm::Shown);
  form.show();
  // Shown has to come after a failed read as well, or this wait would run out.
  ASSERT_TRUE(shown.wait(10000));
  EXPECT_TRUE(form.StatusLabel->text().startsWith("The production record "))
      << form.StatusLabel->text().toStdString();
  EXPECT_TRUE(form.StatusLabel->text().contains("cannot be read ("));
  EXPECT_EQ(form.Figures().Units, 0);
  EXPECT_EQ(form.FailuresGrid->rowCount(), 0);

  TReportForm none(std::nullopt, {});
  none.show();
  EXPECT_FALSE(none.RefreshBtn->isEnabled());
  EXPECT_EQ(none.StatusLabel->text(), "No production record: nothing to report.");
}

class ReportWindowTest : public AppTest {
 protected:
  // Not called Dir, which the base class already has. It is declared before Record, whose file
  // lies in it.
  QTemporaryDir Folder;
  TRecord Record{SqliteAt(Folder.filePath(QStringLiteral("record.sqlite")))};
};

TEST_F(ReportWindowTest, TheDeviceMenuOpensItOverTheMainWindowsRecord) {
  Start();
  std::string reason;
  ASSERT_TRUE(Record.Open(reason)) << reason;
  Fill(Record);
  Form->SetRecord(&Record);
  EXPECT_EQ(Form->ReportItem->text(), "Line &Report...");
  EXPECT_TRUE(Form->ReportItem->isEnabled());
  Form->ReportItem->trigger();
  TReportForm* report = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<TReportForm*>(window)) report = found;
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->isVisible());
  report->FromDate->setDate(kDay);
  report->ToDate->setDate(kDay);
  // Waits for the figures themselves, since a Shown signal could still belong to the period the
  // window opened with.
  ASSERT_TRUE(QTest::qWaitFor([report] { return report->Figures().Units == 4; }, 10000));
  // Opened again, it is the same window.
  report->close();
  Form->ReportItem->trigger();
  EXPECT_TRUE(report->isVisible());
}

TEST_F(ReportWindowTest, TheLineWindowOpensItAsAWindowOfItsOwnForItsRecord) {
  LineSource source;
  source.Choice.Scenario = "loopback";
  source.Choice.LineStations = 2;
  source.Choice.VirtualClock = true;
  TLineForm line(source);
  // This window is never shown, so isVisible() would be false in any case; isVisibleTo() tells
  // whether the button would appear with it.
  EXPECT_FALSE(line.ReportBtn->isVisibleTo(&line));
  source.Record = Record.Location();
  TLineForm recorded(source);
  recorded.show();
  ASSERT_TRUE(recorded.ReportBtn->isVisible());
  QTest::mouseClick(recorded.ReportBtn, Qt::LeftButton);
  // Found as a child, so the report belongs to the Line window although it is a window of its own,
  // and closing the Line window below has to hide it too.
  auto* report = recorded.findChild<TReportForm*>();
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->isWindow());
  EXPECT_TRUE(report->isVisible());
  recorded.close();
  EXPECT_FALSE(report->isVisible());
}

}  // namespace
}  // namespace vestra::test
