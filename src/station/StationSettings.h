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
//
// Every value is a string. A value left out takes the station's default.
// QtCore only.
#pragma once

#include <QString>
#include <vector>

#include "station/Station.h"

namespace vestra::station {

// Station n (from 0) as it is unless told otherwise: "Station <n+1>", the
// bench names leading where StationBenchSettings(n) says, the current setup,
// Program then Test, the default settle time.
StationConfig DefaultStation(std::size_t index);

// Reads the stations of the file, or of the saved settings when file is
// empty; false, with error saying where and why, for a value that cannot be
// taken (an unknown recipe, a settle time that is no number of milliseconds
// up to 60000, a file that cannot be read). The product setups are not
// looked up: see LoadProducts.
bool ReadStations(const QString& file, std::vector<StationConfig>& stations, QString& error);
// Writes the stations to the file, or to the saved settings, replacing
// every station there.
bool WriteStations(const QString& file, const std::vector<StationConfig>& stations, QString& error);

// Fills each station's Product from its setup in the setup store, the
// current setup for a station without one (and names it); false, with error,
// for a setup that is not there (Test only programs nothing and needs none).
bool LoadProducts(std::vector<StationConfig>& stations, QString& error);

// The saved settings' file (or registry path), as Qt names it.
QString StationSettingsLocation();

// Points the saved settings at an INI file instead of the user's; an empty
// name goes back to them. For tests.
void RedirectStationSettings(const QString& file);

}  // namespace vestra::station
