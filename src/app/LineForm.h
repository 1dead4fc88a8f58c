// The Line window: one tile per station of a line, readable from across the
// bench (the station's state in large letters, the whole tile green for PASS
// and red for FAIL, the serial written, the failing step and group, the
// current unit's time), the line's counters above them, Start and Stop. The
// stations run in the station engine on threads of their own; the window
// only shows what the engine's snapshots say and calls Start and Stop.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "bench/LineBench.h"
#include "record/RecordLocation.h"
#include "station/Line.h"

class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace vestra {

class TRecord;
class TReportForm;

// What a Line window plans its line from, kept so that it can plan it again
// once the stations have been changed.
struct LineSource {
  BenchChoice Choice;
  std::optional<RecordLocation> Record;  // none: nothing is recorded
};

// One station's tile.
class TStationTile : public QFrame {
  Q_OBJECT

 public:
  // Over the whole tile while it shows a verdict.
  static const QColor kPassColour;
  static const QColor kFailColour;
  // A station that calls for help (CHECK STATION).
  static const QColor kAlertColour;

  explicit TStationTile(std::size_t index, QWidget* parent = nullptr);

  // Shows the station as the snapshot has it; nowUs is the line's time, for
  // the running unit's elapsed time; stopping: the line stops after the
  // units in its stations.
  void Show(const station::StationSnapshot& shown, std::uint64_t nowUs, bool stopping);
  // What the station is set up to run: its recipe, setup and settle time.
  void ShowStation(const station::StationConfig& config);

  QLabel* NameLabel = nullptr;
  QLabel* RecipeLabel = nullptr;
  QLabel* ElapsedLabel = nullptr;
  QLabel* StateLabel = nullptr;
  QLabel* SerialLabel = nullptr;
  QLabel* StepLabel = nullptr;
  QLabel* MessageLabel = nullptr;
  QLabel* CountLabel = nullptr;
  // Under WAITING: the last verdict, for an operator who looked away.
  QLabel* LastLabel = nullptr;
  // CHECK STATION: the station takes units again once someone checked it;
  // its key is the station's number (1 to 9).
  QPushButton* ResumeBtn = nullptr;

 signals:
  void ResumeClicked(std::size_t index);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitStateFont();
};

class TLineForm : public QWidget {
  Q_OBJECT

 public:
  // The stations, the benches they run on (the real bench or a simulated
  // line with its operator) and the engine's parts: parts.Bench and
  // parts.Clock as bench->Parts() gives them, parts.Record the stations'
  // records.
  TLineForm(std::vector<station::StationConfig> stations, std::unique_ptr<TLineBench> bench,
            station::LineParts parts);
  // A window without a line: it says why, and Start stays disabled.
  explicit TLineForm(const QString& whyNoLine);
  // The line the source plans (see MakeLineForm), or, without one, why not;
  // Stations... changes the saved stations and plans the line again.
  explicit TLineForm(LineSource source);
  ~TLineForm() override;

  // Between Start and the moment every station has stopped.
  bool Running() const { return FRunning; }
  // Stop was asked for (or the window closed) and some station still
  // finishes its unit.
  bool Stopping() const { return FRunning && FStopAsked; }

  // The engine and the benches under the window, or nullptr without a line.
  station::TLine* Line() { return FLine.get(); }
  TLineBench* Bench() { return FBench.get(); }

  // Reads the engine's snapshots and shows them: what every event of a
  // station's thread leads to, on this window's thread.
  void Refresh();

  // The desktop session is ending (logoff, shutdown). A running line stops
  // as Stop has it; true while a station still finishes its unit, when the
  // session must wait: the window says why and holds the session's end with
  // kSessionEndReason until the last station has stopped.
  bool SessionEnding();
  static const char kSessionEndReason[];
  // The session's end is held by this window.
  bool HoldsSessionEnd() const { return FSessionHeld; }

 public slots:
  void StartBtnClick();
  void StopBtnClick();
  // Only while the line is stopped: the stations' threads and benches are
  // then gone, and the line can be made anew.
  void StationsBtnClick();
  // The Line Report over the line's record, refreshed while the line runs.
  void ReportBtnClick();

 signals:
  // Emitted on a station's thread, queued to this window's.
  void StationChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void InstallLine(std::vector<station::StationConfig> stations, std::unique_ptr<TLineBench> bench,
                   station::LineParts parts);
  void InstallNoLine(const QString& whyNoLine);
  // Plans the line from FSource and shows it in place of the one before.
  void Replan();
  // Stops the stations, joins their threads and drops the engine and benches.
  void TakeDownLine();
  // A tile for every station of the line, in place of the ones before.
  void BuildTiles();
  void UpdateStationsBtn();
  // One of the line's counters above the tiles: its caption over its value.
  QLabel* AddCounter(QHBoxLayout* row, const char* name, const QString& caption);
  void ShowCounters();
  void ShowStatus(const QString& text);
  // Every station has stopped: the threads are joined and the operator of a
  // simulated line sent home, and a window asked to close now closes.
  void LineStopped();

  std::optional<LineSource> FSource;
  std::unique_ptr<TLineBench> FBench;
  std::unique_ptr<station::TLine> FLine;
  // Set by a station's thread when something changed, cleared here before
  // the snapshots are read: one queued Refresh however many events come.
  std::atomic<bool> FRefreshQueued{false};
  bool FRunning = false;
  bool FStopAsked = false;
  bool FCloseAsked = false;
  bool FSessionHeld = false;
  QTimer* FClock = nullptr;  // the elapsed times and the rate go on between events
  QVBoxLayout* FLayout = nullptr;
  QWidget* FTileArea = nullptr;    // the tiles, made anew with each line
  TReportForm* FReport = nullptr;  // a child window, made when first shown

 public:
  QLabel* UnitsCount = nullptr;
  QLabel* PassedCount = nullptr;
  QLabel* FailedCount = nullptr;
  QLabel* YieldValue = nullptr;
  QLabel* RateValue = nullptr;
  QPushButton* StartBtn = nullptr;
  QPushButton* StopBtn = nullptr;
  QPushButton* StationsBtn = nullptr;  // shown when the window plans its own line
  QPushButton* ReportBtn = nullptr;    // shown when that line has a record
  QLabel* StatusLabel = nullptr;
  std::vector<TStationTile*> Tiles;
};

// The Line window of the bench the program was started on: the saved
// stations on the real bench, or a simulated line of --simulate=line:N; each
// station runs its own setup or, naming none, the current one, and records
// into its own connection to record (nothing is recorded without one). A
// bench that has no line gives a window that says why.
std::unique_ptr<TLineForm> MakeLineForm(const BenchChoice& choice, TRecord* record);

// Each station's own record at that location, made and opened on the
// station's thread (a connection serves one thread), its results spooled
// under the station's name while the record is away; a record that refuses
// keeps its station from starting, and the station's tile says why, while
// one that cannot be reached pauses the station until it answers.
station::RecordMaker StationRecords(const RecordLocation& location,
                                    std::vector<std::string> names = {});

}  // namespace vestra
