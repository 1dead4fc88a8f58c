// The benches of a line's stations on the bench the command line chose: on
// the real bench a backend of the platform per station, from the station's
// own paths; with --simulate=line:N the simulated line of N stations and its
// operator, who follows the line's verdicts. Plain C++.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bench/Bench.h"
#include "sim/SimLine.h"
#include "station/Line.h"

namespace vestra {

class TLineBench {
 public:
  // For these stations; nullptr with error saying why when the choice is a
  // single simulated bench, which has no line.
  static std::unique_ptr<TLineBench> Make(const BenchChoice& choice,
                                          const std::vector<station::StationConfig>& stations,
                                          std::string& error);
  // A simulated line of these options, for the stations in order.
  explicit TLineBench(sim::LineOptions options);
  TLineBench();  // the real bench
  ~TLineBench();
  TLineBench(const TLineBench&) = delete;
  TLineBench& operator=(const TLineBench&) = delete;

  // The benches and the line's clock; the record is the caller's to add.
  station::LineParts Parts();
  // The operator comes for each unit once the line shows its verdict.
  void Attach(station::TLine& line);
  // Starts the line and, on a simulated line, its operator, at one moment of
  // the line's time; false when the line runs already.
  bool Start(station::TLine& line);
  // The operator stops serving the simulated line: once the line has stopped.
  void StopOperator();

  // The simulated line, or nullptr on the real bench.
  sim::TSimLine* Simulated() { return FSimulated.get(); }

 private:
  std::unique_ptr<sim::TSimLine> FSimulated;
};

// What a unit of a simulated line is for a recipe: an erased loop-back or
// modem product for the recipes that program, a programmed loop-back product
// for Test only.
sim::Scenario LineUnit(station::Recipe recipe);

}  // namespace vestra
