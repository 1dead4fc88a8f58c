/*
 * Shows yields, failures and times from the production record in tables and charts, for a chosen
 * period, station and setup. A filter change, the button, a show event and the refresh timer all
 * lead to RefreshBtnClick, which hands the current filter to FQuery and starts the FAnswer timer.
 * TakeAnswer polls on that timer until there is a result, then ShowResult stores its figures and
 * ShowFigures redraws from them. FBusy and FPending keep this to one query at a time, with at most
 * one more waiting.
 */
#include "app/ReportForm.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "app/ChartPainter.h"
#include "report/Chart.h"
#include "report/ReportFormat.h"

namespace vestra {

namespace {

// Caption only: the item that carries it has an empty string as its data, and Filter reads the
// data.
constexpr char kAll[] = "(all)";
// How often the window looks for the answer of a query under way.
constexpr int kAnswerMs = 25;

// Returns the same pointer with its own type, so a control can be made, named and stored in one
// expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QTableWidget* Grid(QWidget* parent, const char* name, const QStringList& headings) {
  auto* grid = Named(new QTableWidget(0, static_cast<int>(headings.size()), parent), name);
  grid->setHorizontalHeaderLabels(headings);
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  grid->setMinimumWidth(320);
  return grid;
}

// Words to the left, figures to the right, as in the HTML file.
QTableWidgetItem* Cell(const QString& text, bool figure = true) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(figure ? Qt::AlignRight | Qt::AlignVCenter
                                : Qt::AlignLeft | Qt::AlignVCenter);
  return item;
}

// The grid takes ownership of the cells handed in. A row's cells go into columns by position, so
// they must follow the order and number of the grid's headings.
void Fill(QTableWidget* grid, const std::vector<std::vector<QTableWidgetItem*>>& rows) {
  // Dropping to no rows first deletes the old cells, so nothing of a longer earlier report stays
  // behind.
  grid->setRowCount(0);
  grid->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      grid->setItem(static_cast<int>(r), static_cast<int>(c), rows[r][c]);
}

QString Number(int value) { return QString::number(value); }

}  // namespace

// Qt::Window makes this a window of its own even when it has a parent, which still owns it.
// Without a record FQuery stays null, and RefreshBtnClick then returns at once, so the filters and
// the timer need no check of their own.
TReportForm::TReportForm(std::optional<RecordLocation> record, std::function<bool()> lineRunning,
                         QWidget* parent)
    : QWidget(parent, Qt::Window),
      FRecord(std::move(record)),
      FLineRunning(std::move(lineRunning)) {
  CreateControls();
  if (FRecord) {
    FQuery = std::make_unique<TReportQuery>(*FRecord);
  } else {
    RefreshBtn->setEnabled(false);
    StatusLabel->setText(QStringLiteral("No production record: nothing to report."));
  }
  FTimer = new QTimer(this);
  FTimer->setInterval(kRefreshMs);
  connect(FTimer, &QTimer::timeout, this, &TReportForm::Tick);
  FTimer->start();
  // Not started here: it runs only from a question put in RefreshBtnClick until TakeAnswer has the
  // result.
  FAnswer = new QTimer(this);
  FAnswer->setInterval(kAnswerMs);
  connect(FAnswer, &QTimer::timeout, this, &TReportForm::TakeAnswer);
}

TReportForm::~TReportForm() = default;

void TReportForm::SetRefreshInterval(int ms) { FTimer->setInterval(ms); }

// Reads the controls at the moment of the call, so a query that had to wait runs with the latest
// choices.
ReportFilter TReportForm::Filter() const {
  return {FromDate->date(), ToDate->date(), StationCombo->currentData().toString(),
          SetupCombo->currentData().toString()};
}

void TReportForm::CreateControls() {
  setObjectName(QStringLiteral("ReportForm"));
  setWindowTitle(QStringLiteral("Line Report"));
  resize(1200, 800);

  const QDate today = QDate::currentDate();
  FromDate = Named(new QDateEdit(today, this), "FromDate");
  ToDate = Named(new QDateEdit(today, this), "ToDate");
  StationCombo = Named(new QComboBox(this), "StationCombo");
  SetupCombo = Named(new QComboBox(this), "SetupCombo");
  RefreshBtn = Named(new QPushButton(QStringLiteral("&Refresh"), this), "RefreshBtn");
  auto* filters = new QHBoxLayout;
  const auto add = [&](const QString& caption, QWidget* control) {
    auto* label = new QLabel(caption, this);
    // The buddy gets the focus when the caption's & shortcut is pressed.
    label->setBuddy(control);
    filters->addWidget(label);
    filters->addWidget(control);
  };
  add(QStringLiteral("&From"), FromDate);
  add(QStringLiteral("&To"), ToDate);
  add(QStringLiteral("&Station"), StationCombo);
  add(QStringLiteral("S&etup"), SetupCombo);
  filters->addWidget(RefreshBtn);
  filters->addStretch(1);
  for (QDateEdit* edit : {FromDate, ToDate}) {
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    connect(edit, &QDateEdit::dateChanged, this, &TReportForm::RefreshBtnClick);
  }
  for (QComboBox* combo : {StationCombo, SetupCombo}) {
    combo->setMinimumContentsLength(16);
    // Added before the connect below, because the first item moves the index from -1 to 0 and
    // would otherwise signal a change.
    combo->addItem(QString::fromLatin1(kAll), QString());
    connect(combo, &QComboBox::currentIndexChanged, this, &TReportForm::RefreshBtnClick);
  }
  connect(RefreshBtn, &QPushButton::clicked, this, &TReportForm::RefreshBtnClick);

  StatusLabel = Named(new QLabel(this), "StatusLabel");
  StatusLabel->setWordWrap(true);
  TotalsLabel = Named(new QLabel(this), "TotalsLabel");
  QFont big = TotalsLabel->font();
  big.setPixelSize(20);
  big.setBold(true);
  TotalsLabel->setFont(big);

  // Made without a parent; the scroll area takes ownership in setWidget below.
  auto* page = new QWidget;
  FailuresGrid =
      Grid(page, "FailuresGrid",
           {QStringLiteral("step"), QStringLiteral("group or message"), QStringLiteral("count"),
            QStringLiteral("share"), QStringLiteral("cumulative")});
  HoursGrid = Grid(page, "HoursGrid",
                   {QStringLiteral("hour"), QStringLiteral("units"), QStringLiteral("passed"),
                    QStringLiteral("first-pass yield")});
  StationsGrid =
      Grid(page, "StationsGrid",
           {QStringLiteral("station"), QStringLiteral("runs"), QStringLiteral("first-pass yield"),
            QStringLiteral("run median"), QStringLiteral("run p90"), QStringLiteral("wait median"),
            QStringLiteral("wait p90"), QStringLiteral("failures")});
  SetupsGrid = Grid(page, "SetupsGrid",
                    {QStringLiteral("setup"), QStringLiteral("units"),
                     QStringLiteral("first-pass yield"), QStringLiteral("final yield")});
  // The order must match both the sections below and the list from ReportCharts, since ShowFigures
  // pairs them by index.
  const char* const chartNames[] = {"ParetoChart", "HoursChart", "TimesChart", "StationsChart"};
  for (std::size_t i = 0; i < Charts.size(); ++i)
    Charts[i] = Named(new TChartView(page), chartNames[i]);

  // The HTML file's sections in its order: each table beside its chart.
  auto* sections = new QVBoxLayout(page);
  // Either side may be null: the run times have no table and the setups no chart. With both
  // present, table and chart share the width 2 to 3.
  const auto section = [&](const QString& title, QWidget* grid, QWidget* chart) {
    auto* heading = new QLabel(title, page);
    QFont font = heading->font();
    font.setPixelSize(16);
    font.setBold(true);
    heading->setFont(font);
    sections->addWidget(heading);
    auto* row = new QHBoxLayout;
    if (grid) row->addWidget(grid, 2);
    if (chart) row->addWidget(chart, 3, Qt::AlignTop);
    sections->addLayout(row);
  };
  section(QStringLiteral("Failures"), FailuresGrid, Charts[0]);
  section(QStringLiteral("Hours"), HoursGrid, Charts[1]);
  section(QStringLiteral("Run times"), nullptr, Charts[2]);
  section(QStringLiteral("Stations"), StationsGrid, Charts[3]);
  section(QStringLiteral("Setups"), SetupsGrid, nullptr);
  sections->addStretch(1);
  auto* scroll = Named(new QScrollArea(this), "ReportArea");
  scroll->setWidgetResizable(true);
  scroll->setWidget(page);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(StatusLabel);
  layout->addWidget(TotalsLabel);
  layout->addWidget(scroll, 1);
  // Draws the empty figures, so the totals and charts are set before any answer arrives.
  ShowFigures();
}

void TReportForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Brings the first report, and catches up after a time hidden, when Tick asks for nothing.
  RefreshBtnClick();
}

void TReportForm::Tick() {
  // A tick that finds a query under way lets it be: its answer is as fresh.
  if (isVisible() && !FBusy && FLineRunning && FLineRunning()) RefreshBtnClick();
}

void TReportForm::RefreshBtnClick() {
  if (!FQuery) return;
  // One query at a time; a filter changed meanwhile runs after it.
  if (FBusy) {
    // A flag rather than a queue: three filter changes during one query lead to a single further
    // query, with the filter as it then stands.
    FPending = true;
    return;
  }
  FBusy = true;
  FQuery->Ask(Filter());
  FAnswer->start();
}

void TReportForm::TakeAnswer() {
  std::optional<ReportAnswer> result = FQuery->Take();
  if (!result) return;
  // Stopped before ShowResult, which may put the next question and start this timer again;
  // stopping it afterwards would leave that answer uncollected.
  FAnswer->stop();
  ShowResult(*result);
}

void TReportForm::ShowResult(const ReportAnswer& result) {
  // Must be cleared before the call to RefreshBtnClick below, which would otherwise only set
  // FPending again and return, with no query left running to end the wait.
  FBusy = false;
  if (FPending) {
    // What it was asked for is no longer on screen.
    FPending = false;
    RefreshBtnClick();
    return;
  }
  if (result.Read) {
    FFigures = result.Figures;
    Offer(StationCombo, result.Stations);
    Offer(SetupCombo, result.Setups);
    StatusLabel->setStyleSheet(QString());
    StatusLabel->setText(
        QStringLiteral("As of %1").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
  } else {
    // Empties the tables and charts, so that old figures don't stand under an error message. The
    // station and setup choices stay as they were.
    FFigures = ReportFigures();
    StatusLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
    StatusLabel->setText(result.Why);
  }
  ShowFigures();
  emit Shown();
}

void TReportForm::ShowFigures() {
  const ReportFigures& figures = FFigures;
  // The three percentages go in through one arg call, which fills %3 to %5 in a single pass and
  // doesn't search the inserted text for markers.
  TotalsLabel->setText(
      QStringLiteral("units %1   runs %2   first-pass yield %3   final yield %4   retest rate %5")
          .arg(figures.Units)
          .arg(figures.Runs)
          .arg(PercentText(figures.FirstPassYield()), PercentText(figures.FinalYield()),
               PercentText(figures.RetestRate())));
  std::vector<std::vector<QTableWidgetItem*>> rows;
  for (const FailureFigures& failure : figures.Failures)
    rows.push_back({Cell(failure.Step, false), Cell(failure.Group, false),
                    Cell(Number(failure.Count)), Cell(PercentText(failure.Share)),
                    Cell(PercentText(failure.Cumulative))});
  Fill(FailuresGrid, rows);
  rows.clear();
  for (const HourFigures& hour : figures.Hours)
    rows.push_back({Cell(hour.Hour, false), Cell(Number(hour.Units)), Cell(Number(hour.Passed)),
                    Cell(PercentText(hour.FirstPassYield()))});
  Fill(HoursGrid, rows);
  rows.clear();
  for (const StationFigures& station : figures.Stations)
    rows.push_back(
        {Cell(station.Station, false), Cell(Number(station.Units)),
         Cell(PercentText(station.FirstPassYield())), Cell(SecondsText(station.UnitSeconds.Median)),
         Cell(SecondsText(station.UnitSeconds.P90)), Cell(SecondsText(station.WaitSeconds.Median)),
         Cell(SecondsText(station.WaitSeconds.P90)), Cell(Number(station.Failures))});
  Fill(StationsGrid, rows);
  rows.clear();
  for (const SetupFigures& setup : figures.Setups)
    rows.push_back({Cell(setup.Setup, false), Cell(Number(setup.Units)),
                    Cell(PercentText(setup.FirstPassYield())),
                    Cell(PercentText(setup.FinalYield()))});
  Fill(SetupsGrid, rows);
  const std::vector<Chart> charts = ReportCharts(figures);
  // Relies on ReportCharts returning at least as many charts as there are views, also for empty
  // figures.
  for (std::size_t i = 0; i < Charts.size(); ++i) Charts[i]->SetChart(charts[i]);
}

void TReportForm::Offer(QComboBox* combo, const QStringList& names) {
  // Without the blocker, rebuilding the list would signal index changes to RefreshBtnClick, and
  // each answer would set off another query.
  const QSignalBlocker blocked(combo);
  // Read before the items go, since removing the current item moves the selection. For example,
  // with "C" chosen and names A and B, the list becomes (all), A, B, C and index 3 is selected
  // again.
  const QString chosen = combo->currentData().toString();
  while (combo->count() > 1) combo->removeItem(1);
  for (const QString& name : names) combo->addItem(name, name);
  // A choice the record no longer names stays offered, so the filter on screen holds.
  if (!chosen.isEmpty() && !names.contains(chosen)) combo->addItem(chosen, chosen);
  // findData gives -1 when nothing matches; max turns that into 0, the "(all)" item.
  combo->setCurrentIndex(std::max(0, combo->findData(chosen)));
}

}  // namespace vestra
