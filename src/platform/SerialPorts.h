// The serial ports and device nodes this machine offers, for the operator to
// pick a station's device and PC ports from. Only names are listed: nothing
// is opened, so a port another program holds is listed too.
#pragma once

#include <string>
#include <vector>

namespace vestra::platform {

struct PortCandidate {
  std::string Path;         // as a station's settings name it
  std::string Description;  // a few words on what it is

  bool operator==(const PortCandidate&) const = default;
};

// On Linux and other POSIX systems the candidates under /dev; on Windows the
// COM ports the system lists (\\.\COMn) and the driver's \\.\ZPSERI-0 to
// \\.\ZPSERI-15. Names in natural order: COM2 before COM10.
std::vector<PortCandidate> SerialPortCandidates();

// The candidates under a device folder laid out as /dev is: first the stable
// names of serial/by-id (they survive re-plugging), each described by the
// node it leads to, then the nodes ttyS<n>, ttyUSB<n>, ttyACM<n> and
// zpseri<n> that exist there. A stable name whose node is gone is left out.
std::vector<PortCandidate> SerialPortCandidates(const std::string& deviceRoot);

// Whether a comes before b with the numbers in them compared as numbers.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace vestra::platform
