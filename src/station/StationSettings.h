// The stations of a line as they are kept: their own settings, apart from the
// product setups (on Windows the registry key Software\ZEPT\VESTRA Stations of
// the current user, never under Software\ZEPT\VESTRA, where every subkey is a
// setup; elsewhere Qt's native settings file of that name), or an INI file of
// the same layout:
//
//   [Stations]
//   Count=2
//   [Station1]
//   Name=Station 1
//   Device=/dev/zpseri0
//   Com1=/dev/ttyS0
//   Com2=/dev/ttyS1
//   Setup=Acme USB Serial Port (VID=1A2B PID=0101)
//   Recipe=Program then Test
//   SettleMs=500
//   AlertAfter=3
//
// Every value is a string. A value left out takes the station's default. The
// sections and keys are exactly these, spelled as here: a file with anything
// else is refused, with its file and line, and runs nothing, so that a typo
// never falls back to the default recipe (which erases and reprograms).
// QtCore only.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "platform/RealBackend.h"
#include "station/Station.h"

namespace vestra::station {

// A line has at most this many stations; a station's name at most this many
// characters.
inline constexpr std::size_t kMaxStations = 64;
inline constexpr int kMaxStationNameLength = 64;
// A station's settle time, in milliseconds, as it may be set.
inline constexpr std::uint32_t kMinSettleMs = 100;
inline constexpr std::uint32_t kMaxSettleMs = 10000;
inline constexpr unsigned kMaxAlertAfter = 1000;

// The name of station n (from 0) unless told otherwise: "Station <n+1>".
std::string DefaultStationName(std::size_t index);

// Station n (from 0) as it is unless told otherwise: DefaultStationName(n),
// the bench names leading where StationBenchSettings(n) says, the current
// setup, Program then Test, the default settle time.
StationConfig DefaultStation(std::size_t index);

// What is wrong with a line's stations: the first rule broken, the station
// it is about (from 0) and the key of its settings, for a file's line.
struct StationFault {
  std::size_t Station = 0;
  QString Key;   // "Name", "Device", ...
  QString Text;  // says which stations and why
};

// Whether the setups the stations name must be in the setup store (the
// Stations dialog and an import: a station is set up for a product that is
// there); a run looks them up itself (LoadSetups).
enum class SetupCheck { None, InStore };

// The rules every line's stations obey, wherever they come from: a name
// that is neither empty nor longer than kMaxStationNameLength and holds no
// control character, unique in any letter case; no device or PC port used
// by two stations, or twice by one; a settle time of kMinSettleMs to
// kMaxSettleMs; at most kMaxStations. True when all hold; false with the
// first fault.
bool CheckStations(const std::vector<StationConfig>& stations, SetupCheck setups,
                   StationFault& fault);

// Reads the stations of the file, or of the saved settings when file is
// empty; false, with error saying where (the file and line, or the key) and
// why, for anything that is not a station as this file's layout has it or
// breaks a rule of CheckStations. Saved settings with nothing in them are no
// stations; a file always has 1 to kMaxStations. The product setups are
// looked up only as setups asks (to run them, see LoadSetups).
bool ReadStations(const QString& file, std::vector<StationConfig>& stations, QString& error,
                  SetupCheck setups = SetupCheck::None);
// Writes the stations to the file, or to the saved settings, replacing
// every station there; no stations leave the saved settings empty. The
// stations are not checked: see CheckStations.
bool WriteStations(const QString& file, const std::vector<StationConfig>& stations, QString& error);

// Fills each station's Product from its setup in the setup store, the
// current setup for a station without one (and names it); false, with error,
// for a setup that is not there (Test only programs nothing and needs none).
bool LoadSetups(std::vector<StationConfig>& stations, QString& error);

// Reads a station's setup from the setup store as it is now (the setup as
// LoadSetups named it), for LineParts::Setup.
SetupReader StoreSetupReader();

// The stations a run has, decided here for every front end:
struct LineRequest {
  QString File;               // a stations file for this run; empty: the saved stations
  std::size_t Simulated = 0;  // a simulated line of N: the first N, defaults for the rest
  // Nothing saved, on the real bench: one station on the bench options.
  platform::BenchSettings SingleBench;
  QString Setup;  // for stations that name none; empty: the current setup
};
struct LinePlan {
  std::vector<StationConfig> Stations;  // their products loaded where they could be
  // Why station i cannot run (its setup cannot be had), empty when it can.
  std::vector<QString> Why;
};
// False, with error, when the stations cannot be read at all.
bool PlanLine(const LineRequest& request, LinePlan& plan, QString& error);

// The saved settings' file (or registry path), as Qt names it.
QString StationSettingsLocation();

// Points the saved settings at an INI file instead of the user's; an empty
// name goes back to them. For tests, and VESTRA_STATIONS.
void RedirectStationSettings(const QString& file);

}  // namespace vestra::station
