#include "app/LineForm.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ReportForm.h"
#include "app/StationsForm.h"
#include "bench/Bench.h"
#include "platform/Session.h"
#include "record/Record.h"
#include "record/Spool.h"
#include "station/StationSettings.h"
#include "ui/ErrorReport.h"

namespace vestra {

using station::StationSnapshot;
using station::StationState;

namespace {

// The elapsed times and the rate move on at this pace between events.
constexpr int kClockMs = 250;

QLabel* NamedLabel(QWidget* parent, const char* name, int pixelSize, bool bold,
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  label->setAlignment(alignment);
  return label;
}

// The device's texts (serials, group names, the commands' messages) are
// 8-bit, as the main window shows them.
QString DeviceText(const std::string& text) { return QString::fromLatin1(text.c_str()); }

QString Seconds(double seconds) { return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1); }

const QString kReadyText = QStringLiteral(
    "Start runs every station: each then starts a unit once it is "
    "inserted, and shows its verdict until it is pulled");

// A line as the window runs it, or why there is none.
struct PlannedLine {
  std::vector<station::StationConfig> Stations;
  std::unique_ptr<TLineBench> Bench;
  station::LineParts Parts;
  QString WhyNoLine;
};

PlannedLine PlanWindowLine(const LineSource& source) {
  PlannedLine planned;
  // The same stations as vestra-cli station would run here.
  station::LineRequest request;
  request.Simulated = source.Choice.LineStations;
  request.SingleBench = source.Choice.Settings;
  station::LinePlan plan;
  QString unreadable;
  if (!station::PlanLine(request, plan, unreadable)) {
    planned.WhyNoLine = QStringLiteral("The stations cannot be read: ") + unreadable;
    return planned;
  }
  // The tile names its station: its reason goes without the name.
  std::vector<std::string> why;
  for (std::size_t i = 0; i < plan.Why.size(); ++i) {
    QString reason = plan.Why[i];
    const QString prefix = QString::fromStdString(plan.Stations[i].Name) + QStringLiteral(": ");
    if (reason.startsWith(prefix)) reason.remove(0, prefix.size());
    if (!reason.isEmpty()) reason[0] = reason[0].toUpper();
    why.push_back(reason.toStdString());
  }
  planned.Stations = std::move(plan.Stations);
  std::string noLine;
  planned.Bench = TLineBench::Make(source.Choice, planned.Stations, noLine);
  if (!planned.Bench) {
    planned.WhyNoLine = QString::fromStdString(noLine);
    return planned;
  }
  planned.Parts = planned.Bench->Parts();
  // A station that cannot run says why on its tile when the line starts.
  planned.Parts.Bench = [benches = std::move(planned.Parts.Bench), why](
                            std::size_t station, const station::StationConfig& config,
                            std::string& error) -> std::unique_ptr<station::TStationBench> {
    if (!why.at(station).empty()) {
      error = why[station];
      return nullptr;
    }
    return benches(station, config, error);
  };
  if (source.Record) {
    std::vector<std::string> names;
    for (const station::StationConfig& config : planned.Stations) names.push_back(config.Name);
    planned.Parts.Record = StationRecords(*source.Record, std::move(names));
  }
  // A setup changed while the line runs takes effect at the next unit.
  planned.Parts.Setup = station::StoreSetupReader();
  return planned;
}

}  // namespace

const QColor TStationTile::kPassColour(0x1B, 0x8A, 0x2F);
const QColor TStationTile::kFailColour(0xC6, 0x28, 0x28);
const QColor TStationTile::kAlertColour(0xF5, 0xA6, 0x23);

// ---- A station's tile ----

TStationTile::TStationTile(std::size_t index, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("StationTile%1").arg(index + 1));
  setFrameShape(QFrame::Box);
  setLineWidth(2);
  setAutoFillBackground(true);
  setMinimumSize(240, 200);

  NameLabel = NamedLabel(this, "NameLabel", 20, true);
  RecipeLabel = NamedLabel(this, "RecipeLabel", 13, false);
  RecipeLabel->setWordWrap(true);
  ElapsedLabel = NamedLabel(this, "ElapsedLabel", 20, true, Qt::AlignRight | Qt::AlignVCenter);
  StateLabel = NamedLabel(this, "StateLabel", 40, true, Qt::AlignCenter);
  // Sized to its text, not the text to the label: the tile keeps its size.
  StateLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  SerialLabel = NamedLabel(this, "SerialLabel", 24, true, Qt::AlignCenter);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(24);
  fixed.setBold(true);
  SerialLabel->setFont(fixed);
  StepLabel = NamedLabel(this, "StepLabel", 18, true, Qt::AlignCenter);
  MessageLabel = NamedLabel(this, "MessageLabel", 16, false, Qt::AlignCenter);
  MessageLabel->setWordWrap(true);
  CountLabel = NamedLabel(this, "CountLabel", 14, false, Qt::AlignCenter);
  LastLabel = NamedLabel(this, "LastLabel", 14, false, Qt::AlignCenter);
  ResumeBtn = new QPushButton(this);
  ResumeBtn->setObjectName(QStringLiteral("ResumeBtn"));
  ResumeBtn->setText(index < 9 ? QStringLiteral("Checked: &resume (%1)").arg(index + 1)
                               : QStringLiteral("Checked: &resume"));
  if (index < 9) ResumeBtn->setShortcut(QKeySequence(Qt::Key_1 + static_cast<int>(index)));
  ResumeBtn->setVisible(false);
  connect(ResumeBtn, &QPushButton::clicked, this, [this, index] { emit ResumeClicked(index); });

  auto* top = new QHBoxLayout;
  top->addWidget(NameLabel, 1);
  top->addWidget(ElapsedLabel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(RecipeLabel);
  layout->addStretch(1);
  layout->addWidget(StateLabel);
  layout->addWidget(SerialLabel);
  layout->addWidget(StepLabel);
  layout->addWidget(MessageLabel);
  layout->addWidget(ResumeBtn, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  layout->addWidget(LastLabel);
  layout->addWidget(CountLabel);
}

void TStationTile::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  FitStateFont();
}

void TStationTile::FitStateFont() {
  // As large as the tile allows, so that it reads from across the bench on
  // any screen: a verdict's four letters larger than the longer states.
  QFont font = StateLabel->font();
  font.setPixelSize(100);
  const QString text =
      StateLabel->text().isEmpty() ? QStringLiteral("WAITING") : StateLabel->text();
  const int wide = QFontMetrics(font).horizontalAdvance(text);
  const double byWidth = 0.9 * contentsRect().width() * 100 / std::max(wide, 1);
  const double byHeight = 0.3 * contentsRect().height();
  font.setPixelSize(std::max(16, static_cast<int>(std::min(byWidth, byHeight))));
  StateLabel->setFont(font);
  // The label takes the new height before it is next drawn.
  if (layout()) layout()->activate();
}

void TStationTile::ShowStation(const station::StationConfig& config) {
  // A station that names no setup and has no current one to run.
  const QString setup =
      config.Setup.empty() ? QStringLiteral("current setup") : QString::fromStdString(config.Setup);
  RecipeLabel->setText(QStringLiteral("%1 \u00B7 %2 \u00B7 settle %3 ms")
                           .arg(QString::fromLatin1(station::RecipeName(config.Recipe)), setup)
                           .arg(config.SettleMs));
}

void TStationTile::Show(const StationSnapshot& shown, std::uint64_t nowUs, bool stopping) {
  NameLabel->setText(QString::fromStdString(shown.Name));
  const QString state = QString::fromLatin1(station::StateName(shown.State));
  if (StateLabel->text() != state) {
    StateLabel->setText(state);
    FitStateFont();
  }
  SerialLabel->setText(shown.SerialNumber.empty()
                           ? QString()
                           : QStringLiteral("Serial ") + DeviceText(shown.SerialNumber));

  QString step;
  QString message;
  QString elapsed;
  switch (shown.State) {
    case StationState::SerialWait:
      step = QStringLiteral("Program: waiting for the serial number's next step");
      if (nowUs >= shown.SerialWaitUs)
        message = QStringLiteral("Waiting %1").arg(Seconds((nowUs - shown.SerialWaitUs) / 1e6));
      if (nowUs >= shown.UnitStartedUs) elapsed = Seconds((nowUs - shown.UnitStartedUs) / 1e6);
      break;
    case StationState::CheckStation:
      step = QStringLiteral("The last %1 units failed: %2")
                 .arg(shown.FailedInRow)
                 .arg(DeviceText(shown.Alert));
      message = QStringLiteral("Check the fixture, cable and hub, then resume");
      break;
    case StationState::RecordAway:
      // What the record said is the operator's best clue; the station goes
      // on by itself once the record answers.
      step = QStringLiteral("Record unreachable: %1").arg(DeviceText(shown.RecordAway));
      if (nowUs >= shown.RecordAwayUs)
        message = QStringLiteral("No unit starts; asking again (for %1)")
                      .arg(Seconds((nowUs - shown.RecordAwayUs) / 1e6));
      break;
    case StationState::Programming:
    case StationState::Testing:
      if (shown.Running) step = QString::fromLatin1(CommandName(*shown.Running));
      if (!shown.Group.empty()) step += QStringLiteral(": ") + DeviceText(shown.Group);
      if (nowUs >= shown.UnitStartedUs) elapsed = Seconds((nowUs - shown.UnitStartedUs) / 1e6);
      break;
    case StationState::Pass:
    case StationState::Fail:
      if (shown.Last) {
        if (shown.Last->FailedStep) {
          step = QString::fromLatin1(CommandName(*shown.Last->FailedStep));
          if (!shown.Last->Group.empty())
            step += QStringLiteral(": ") + DeviceText(shown.Last->Group);
        }
        message = DeviceText(shown.Last->Message);
        elapsed = Seconds(shown.Last->Seconds());
      }
      break;
    case StationState::RemoveUnit:
      message = QStringLiteral("In place when the station started: not run");
      break;
    case StationState::Stopped:
      // Why the station could not run, in the words of its bench or record.
      message = QString::fromStdString(shown.Message);
      break;
    case StationState::Waiting:
    case StationState::Settling: break;
  }
  if (stopping && shown.State != StationState::Stopped && message.isEmpty())
    message = QStringLiteral("Stops after this unit");
  StepLabel->setText(step);
  MessageLabel->setText(message);
  ElapsedLabel->setText(elapsed);
  CountLabel->setText(QStringLiteral("%1 PASS, %2 FAIL").arg(shown.Passed).arg(shown.Failed));
  const bool waiting = shown.State == StationState::Waiting ||
                       shown.State == StationState::Settling ||
                       shown.State == StationState::RemoveUnit;
  LastLabel->setText(
      waiting && shown.Last
          ? QStringLiteral("Last: %1, %2, %3")
                .arg(shown.Last->Passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"),
                     shown.Last->SerialNumber.empty() ? QStringLiteral("no serial")
                                                      : DeviceText(shown.Last->SerialNumber),
                     Seconds(shown.Last->Seconds()))
          : QString());
  ResumeBtn->setVisible(shown.State == StationState::CheckStation);

  // The verdict over the whole tile, in white letters; every other state on
  // the window's own colours.
  QPalette colours;
  if (shown.State == StationState::Pass || shown.State == StationState::Fail) {
    colours.setColor(QPalette::Window,
                     shown.State == StationState::Pass ? kPassColour : kFailColour);
    colours.setColor(QPalette::WindowText, Qt::white);
  } else if (shown.State == StationState::CheckStation || shown.State == StationState::RecordAway) {
    // Amber with black letters: no verdict, a call for someone to look.
    colours.setColor(QPalette::Window, kAlertColour);
    colours.setColor(QPalette::WindowText, Qt::black);
  }
  setPalette(colours);
}

// ---- The window ----

TLineForm::TLineForm(std::vector<station::StationConfig> stations,
                     std::unique_ptr<TLineBench> bench, station::LineParts parts) {
  CreateControls();
  InstallLine(std::move(stations), std::move(bench), std::move(parts));
}

TLineForm::TLineForm(const QString& whyNoLine) {
  CreateControls();
  InstallNoLine(whyNoLine);
}

TLineForm::TLineForm(LineSource source) : FSource(std::move(source)) {
  CreateControls();
  Replan();
}

TLineForm::~TLineForm() {
  // The stations' threads post to this window: they end before it does.
  TakeDownLine();
  if (FSessionHeld) platform::ReleaseSessionEnd(winId());
}

void TLineForm::InstallLine(std::vector<station::StationConfig> stations,
                            std::unique_ptr<TLineBench> bench, station::LineParts parts) {
  FBench = std::move(bench);
  FLine = std::make_unique<station::TLine>(std::move(stations), std::move(parts));
  FBench->Attach(*FLine);
  // On a station's thread: no widget is touched there. The window reads the
  // engine's snapshots on its own thread, once for a burst of events.
  FLine->AddListener([this](const station::StationEvent& event) {
    if (event.What == station::StationEvent::Kind::Notice) {
      // A setup changed while the line runs: said above the tiles.
      const QString text = QString::fromStdString(event.Station.Name) + QStringLiteral(": ") +
                           QString::fromUtf8(event.Line.c_str());
      QMetaObject::invokeMethod(
          this, [this, text] { ShowStatus(text); }, Qt::QueuedConnection);
    }
    if (!FRefreshQueued.exchange(true)) emit StationChanged();
  });
  BuildTiles();
  FClock->start();
  StartBtn->setEnabled(true);
  StatusLabel->setStyleSheet(QString());
  ShowStatus(kReadyText);
  Refresh();
}

void TLineForm::InstallNoLine(const QString& whyNoLine) {
  BuildTiles();
  FClock->stop();
  StartBtn->setEnabled(false);
  ShowStatus(whyNoLine);
  StatusLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
  ShowCounters();
}

void TLineForm::TakeDownLine() {
  if (!FLine) return;
  FLine->Stop();
  FLine->Wait();
  FBench->StopOperator();
  FLine.reset();
  FBench.reset();
}

void TLineForm::Replan() {
  // The old line first: its benches may hold what the new one needs.
  TakeDownLine();
  PlannedLine planned = PlanWindowLine(*FSource);
  if (planned.Bench)
    InstallLine(std::move(planned.Stations), std::move(planned.Bench), std::move(planned.Parts));
  else
    InstallNoLine(planned.WhyNoLine);
}

void TLineForm::CreateControls() {
  setObjectName(QStringLiteral("LineForm"));
  setWindowTitle(QStringLiteral("Line"));
  // The line's stations and the main window's bench share devices: the main
  // window waits until this one closes.
  setWindowModality(Qt::ApplicationModal);
  resize(1024, 720);

  auto* counters = new QHBoxLayout;
  UnitsCount = AddCounter(counters, "UnitsCount", QStringLiteral("Units"));
  PassedCount = AddCounter(counters, "PassedCount", QStringLiteral("Passed"));
  FailedCount = AddCounter(counters, "FailedCount", QStringLiteral("Failed"));
  YieldValue = AddCounter(counters, "YieldValue", QStringLiteral("First-pass yield"));
  RateValue = AddCounter(counters, "RateValue", QStringLiteral("Units per hour (10 min)"));
  counters->addStretch(1);
  StartBtn = new QPushButton(QStringLiteral("&Start"), this);
  StartBtn->setObjectName(QStringLiteral("StartBtn"));
  StopBtn = new QPushButton(QStringLiteral("S&top"), this);
  StopBtn->setObjectName(QStringLiteral("StopBtn"));
  for (QPushButton* button : {StartBtn, StopBtn}) {
    QFont font = button->font();
    font.setPixelSize(20);
    font.setBold(true);
    button->setFont(font);
    button->setMinimumSize(120, 48);
    counters->addWidget(button);
  }
  StationsBtn = new QPushButton(QStringLiteral("Statio&ns..."), this);
  StationsBtn->setObjectName(QStringLiteral("StationsBtn"));
  StationsBtn->setMinimumHeight(48);
  counters->addWidget(StationsBtn);
  StationsBtn->setVisible(FSource.has_value());
  ReportBtn = new QPushButton(QStringLiteral("&Report..."), this);
  ReportBtn->setObjectName(QStringLiteral("ReportBtn"));
  ReportBtn->setMinimumHeight(48);
  counters->addWidget(ReportBtn);
  // Only a line planned with its record knows where the report reads.
  ReportBtn->setVisible(FSource && FSource->Record);
  connect(ReportBtn, &QPushButton::clicked, this, &TLineForm::ReportBtnClick);
  connect(StartBtn, &QPushButton::clicked, this, &TLineForm::StartBtnClick);
  connect(StopBtn, &QPushButton::clicked, this, &TLineForm::StopBtnClick);
  connect(StationsBtn, &QPushButton::clicked, this, &TLineForm::StationsBtnClick);
  connect(this, &TLineForm::StationChanged, this, &TLineForm::Refresh, Qt::QueuedConnection);

  StatusLabel = NamedLabel(this, "StatusLabel", 16, false);
  StatusLabel->setWordWrap(true);

  FLayout = new QVBoxLayout(this);
  FLayout->addLayout(counters);
  FLayout->addWidget(StatusLabel);

  FClock = new QTimer(this);
  FClock->setInterval(kClockMs);
  connect(FClock, &QTimer::timeout, this, &TLineForm::Refresh);
  StartBtn->setEnabled(false);
  StopBtn->setEnabled(false);
  UpdateStationsBtn();
}

void TLineForm::BuildTiles() {
  Tiles.clear();
  delete FTileArea;
  FTileArea = new QWidget(this);
  FTileArea->setObjectName(QStringLiteral("TileArea"));
  auto* tiles = new QGridLayout(FTileArea);
  tiles->setContentsMargins(0, 0, 0, 0);
  const std::size_t count = FLine ? FLine->Size() : 0;
  // Four across at most; up to eight in two rows.
  const std::size_t columns = count <= 4 ? count : count <= 8 ? (count + 1) / 2 : 4;
  for (std::size_t i = 0; i < count; ++i) {
    auto* tile = new TStationTile(i, FTileArea);
    tile->ShowStation(FLine->Config(i));
    connect(tile, &TStationTile::ResumeClicked, this, [this](std::size_t station) {
      if (FLine) FLine->Resume(station);
      Refresh();
    });
    tiles->addWidget(tile, static_cast<int>(i / columns), static_cast<int>(i % columns));
    Tiles.push_back(tile);
  }
  // Every tile the same size, whatever it shows.
  for (std::size_t c = 0; c < columns; ++c) tiles->setColumnStretch(static_cast<int>(c), 1);
  for (int r = 0; r < tiles->rowCount(); ++r) tiles->setRowStretch(r, 1);
  FLayout->addWidget(FTileArea, 1);
  // A line planned again while the window shows: its tiles show at once.
  if (isVisible()) FTileArea->show();
}

void TLineForm::UpdateStationsBtn() {
  StationsBtn->setEnabled(FSource.has_value() && !FRunning && !FCloseAsked);
}

void TLineForm::StationsBtnClick() {
  if (!FSource || FRunning) return;
  TErrorReport::Run([this] {
    TStationsForm stations;
    if (stations.ShowModal() == QDialog::Accepted) Replan();
  });
}

void TLineForm::ReportBtnClick() {
  if (!FSource || !FSource->Record) return;
  // A window of its own beside this modal one (so a child of it), which can
  // stand on a second screen and follows the line while it runs.
  if (!FReport)
    FReport = new TReportForm(
        FSource->Record, [this] { return Running(); }, this);
  FReport->show();
  FReport->raise();
  FReport->activateWindow();
}

QLabel* TLineForm::AddCounter(QHBoxLayout* row, const char* name, const QString& caption) {
  auto* column = new QVBoxLayout;
  QLabel* title = NamedLabel(this, "", 14, false, Qt::AlignCenter);
  title->setText(caption);
  column->addWidget(title);
  QLabel* value = NamedLabel(this, name, 32, true, Qt::AlignCenter);
  value->setMinimumWidth(110);
  column->addWidget(value);
  row->addLayout(column);
  return value;
}

void TLineForm::Refresh() {
  if (!FLine) return;
  // Cleared before reading, so an event that comes meanwhile queues another.
  FRefreshQueued = false;
  const std::uint64_t now = FLine->NowUs();
  for (std::size_t i = 0; i < Tiles.size(); ++i)
    Tiles[i]->Show(FLine->Snapshot(i), now, Stopping());
  ShowCounters();
  if (FRunning && !FLine->Running()) LineStopped();
}

void TLineForm::ShowCounters() {
  if (!FLine) {
    for (QLabel* label : {UnitsCount, PassedCount, FailedCount, YieldValue, RateValue})
      label->setText(QStringLiteral("-"));
    return;
  }
  const station::LineCounters counters = FLine->Counters();
  UnitsCount->setText(QString::number(counters.Units));
  PassedCount->setText(QString::number(counters.Passed));
  FailedCount->setText(QString::number(counters.Failed));
  YieldValue->setText(counters.FirstRuns == 0
                          ? QStringLiteral("-")
                          : QStringLiteral("%1 %").arg(100 * counters.FirstPassYield(), 0, 'f', 1));
  RateValue->setText(QString::number(std::lround(counters.UnitsPerHour)));
}

void TLineForm::ShowStatus(const QString& text) { StatusLabel->setText(text); }

void TLineForm::StartBtnClick() {
  if (!FLine || FRunning) return;
  FStopAsked = false;
  FRunning = FBench->Start(*FLine);
  StartBtn->setEnabled(!FRunning);
  StopBtn->setEnabled(FRunning);
  UpdateStationsBtn();
  ShowStatus(QStringLiteral("Running: each station starts a unit once it is inserted"));
  Refresh();
}

void TLineForm::StopBtnClick() {
  if (!FRunning || FStopAsked) return;
  FStopAsked = true;
  FLine->Stop();
  StopBtn->setEnabled(false);
  ShowStatus(QStringLiteral("Stopping: each station finishes the unit in it, then stops"));
  Refresh();
}

const char TLineForm::kSessionEndReason[] = "VESTRA is finishing the units in its stations";

bool TLineForm::SessionEnding() {
  if (!FRunning) return false;
  if (!FStopAsked) {
    FStopAsked = true;
    FLine->Stop();
  }
  StartBtn->setEnabled(false);
  StopBtn->setEnabled(false);
  if (!FSessionHeld) {
    FSessionHeld = true;
    platform::HoldSessionEnd(winId(), kSessionEndReason);
  }
  ShowStatus(
      QStringLiteral("The session is ending: each station finishes the unit in it, then "
                     "the session may end"));
  // The stations may have stopped already: then nothing holds the session.
  Refresh();
  return FRunning;
}

void TLineForm::LineStopped() {
  // Every station has said it stopped: what is left of their threads is
  // taking down their benches and records, so the join is short.
  FLine->Wait();
  FBench->StopOperator();
  FRunning = false;
  FStopAsked = false;
  bool anyRan = false;
  for (std::size_t i = 0; i < Tiles.size(); ++i) anyRan |= FLine->Snapshot(i).Message.empty();
  ShowStatus(anyRan ? QStringLiteral("Stopped")
                    : QStringLiteral("No station could start: each "
                                     "tile says why"));
  if (FSessionHeld) {
    FSessionHeld = false;
    platform::ReleaseSessionEnd(winId());
    ShowStatus(QStringLiteral("Stopped: every unit is finished, the session may end"));
  }
  StartBtn->setEnabled(true);
  StopBtn->setEnabled(false);
  UpdateStationsBtn();
  // From the event loop: this may run inside the close that asked for it,
  // which a close of its own would not repeat.
  if (FCloseAsked)
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TLineForm::closeEvent(QCloseEvent* event) {
  if (!FRunning) {
    FCloseAsked = false;
    if (FReport) FReport->close();
    event->accept();
    return;
  }
  // A unit in a station is finished, not cut short: the window stays, and
  // responds, until the last station has stopped, then closes itself.
  event->ignore();
  FCloseAsked = true;
  if (!FStopAsked) {
    FStopAsked = true;
    FLine->Stop();
  }
  StartBtn->setEnabled(false);
  StopBtn->setEnabled(false);
  UpdateStationsBtn();
  ShowStatus(
      QStringLiteral("Closing: each station finishes the unit in it, then the window "
                     "closes"));
  Refresh();
}

std::unique_ptr<TLineForm> MakeLineForm(const BenchChoice& choice, TRecord* record) {
  LineSource source{choice, std::nullopt};
  if (record) source.Record = record->Location();
  return std::make_unique<TLineForm>(std::move(source));
}

station::RecordMaker StationRecords(const RecordLocation& location,
                                    std::vector<std::string> names) {
  return [location, names = std::move(names), folder = SpoolFolder()](
             std::size_t station, std::string& error) -> std::unique_ptr<TCommandRecord> {
    // The spool is kept under the station's name, so that a later run finds it.
    const std::string name = station < names.size() ? names[station] : std::to_string(station);
    return OpenStationRecord(location, folder, name, error);
  };
}

}  // namespace vestra
