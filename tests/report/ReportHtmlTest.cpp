// The HTML page in a real browser: Debian's headless Chromium loads it with
// no console error and draws each chart, seen in the colours of a screenshot
// in the order the page has them. Without Chromium the test says so and skips.
#include <gmock/gmock.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "report/Chart.h"
#include "report/ReportHtml.h"

namespace vestra::test {
namespace {

ReportFigures Figures() {
  ReportFigures figures;
  figures.Units = 40;
  figures.Runs = 46;
  figures.FirstPassed = 30;
  figures.FinalPassed = 35;
  figures.FailedRuns = 16;
  figures.Failures = {{"Test", "CD Test", 8, 50, 50},
                      {"Test", "300 Baud Test", 5, 31.25, 81.25},
                      {"Program", "Failed to write device", 3, 18.75, 100}};
  for (int hour = 8; hour < 12; ++hour)
    figures.Hours.push_back({QStringLiteral("2026-03-04 %1:00").arg(hour, 2, 10, QChar(u'0')),
                             8 + hour, 6 + hour, 4 + hour});
  for (int i = 0; i < 12; ++i)
    figures.UnitTimes.push_back({4.0 + i * 0.5, 4.5 + i * 0.5, 1 + (i * 7) % 9});
  for (int i = 1; i <= 3; ++i) {
    StationFigures station;
    station.Station = QStringLiteral("Station %1").arg(i);
    station.Units = 10 + 4 * i;
    station.FirstRuns = 10 + 2 * i;
    station.FirstPassed = 8 + i;
    station.Failures = 3 + i;
    station.UnitSeconds = {station.Units, 6.5, 8.0};
    station.WaitSeconds = {station.Units - 1, 1.5, 2.5};
    figures.Stations.push_back(station);
  }
  figures.Setups = {{"Acme (AC 1234:5678)", 40, 30, 35}};
  return figures;
}

QString Chromium() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    const QString path = QStandardPaths::findExecutable(QLatin1String(name));
    if (!path.isEmpty()) return path;
  }
  return {};
}

// The rows of the image in which a colour shows (within a small tolerance),
// as the first and the last.
struct Rows {
  int First = -1, Last = -1, Pixels = 0;
};

Rows Find(const QImage& image, const QString& colour) {
  const QColor want(colour);
  Rows rows;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (std::abs(qRed(line[x]) - want.red()) > 3 ||
          std::abs(qGreen(line[x]) - want.green()) > 3 ||
          std::abs(qBlue(line[x]) - want.blue()) > 3)
        continue;
      if (rows.First < 0) rows.First = y;
      rows.Last = y;
      ++rows.Pixels;
    }
  }
  return rows;
}

TEST(ReportHtmlTest, LoadsInChromiumWithoutErrorsAndDrawsEveryChart) {
  const QString chromium = Chromium();
  if (chromium.isEmpty()) GTEST_SKIP() << "NO CHROMIUM: the page was not checked in a browser";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString page = folder.filePath(QStringLiteral("report.html"));
  const QString shot = folder.filePath(QStringLiteral("report.png"));
  {
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ReportHtml(Figures(), {}, QStringLiteral("record.sqlite")).toUtf8());
  }
  QProcess browser;
  browser.setProcessChannelMode(QProcess::SeparateChannels);
  browser.start(
      chromium,
      {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
       "--disable-component-update", "--disable-sync", "--no-first-run",
       "--user-data-dir=" + folder.filePath(QStringLiteral("profile")), "--enable-logging=stderr",
       "--v=0", "--screenshot=" + shot, "--window-size=1200,3000", "file://" + page});
  ASSERT_TRUE(browser.waitForFinished(120000)) << "Chromium did not end";
  const QString log = QString::fromUtf8(browser.readAllStandardError());
  EXPECT_EQ(browser.exitCode(), 0) << log.toStdString();
  // What the page itself said: console messages, resources it failed to load.
  for (const QString& line : log.split(u'\n')) {
    EXPECT_FALSE(line.contains(QLatin1String("CONSOLE")) ||
                 line.contains(QLatin1String("Uncaught")) ||
                 line.contains(QLatin1String("net::ERR")))
        << line.toStdString();
  }
  QImage image(shot);
  ASSERT_FALSE(image.isNull()) << log.toStdString();
  image = image.convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(image.width(), 1200);

  // Each chart's bars, and its line where it has one, in the page's order.
  const std::vector<Chart> charts = ReportCharts(Figures());
  int above = -1;
  for (const Chart& chart : charts) {
    SCOPED_TRACE(chart.Title.toStdString());
    const Rows bars = Find(image, chart.BarColour);
    EXPECT_GT(bars.Pixels, 500);
    EXPECT_GT(bars.First, above);
    if (!chart.Line.empty()) {
      const Rows line = Find(image, chart.LineColour);
      EXPECT_GT(line.Pixels, 100);
      EXPECT_GT(line.First, above);
    }
    above = bars.Last;
  }
}

// Nothing the page needs lies beside it: no script, nothing to fetch.
TEST(ReportHtmlTest, IsOneFileWithoutScriptsOrReferences) {
  const QString html = ReportHtml(Figures(), {}, QStringLiteral("record.sqlite"));
  for (const char* word : {"<script", "src=", "href=", "@import", "url("})
    EXPECT_FALSE(html.contains(QLatin1String(word), Qt::CaseInsensitive)) << word;
  EXPECT_EQ(html.count(QLatin1String("<svg")), 4);
  EXPECT_TRUE(html.contains(QLatin1String("@media print")));
  EXPECT_TRUE(html.contains(QLatin1String("size:A4")));
}

}  // namespace
}  // namespace vestra::test
