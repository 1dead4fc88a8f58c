/*
 * Builds the list of ports offered to the operator. On POSIX it scans a device folder twice, first
 * for by-id links and then for nodes matched against a table of kinds. On Windows it reads the
 * port names from the registry and appends a fixed run of driver names. Each list is put in order
 * by NaturalLess, which compares digit runs by value. A folder or registry key that cannot be read
 * adds no entries and reports no error.
 */
#include "platform/SerialPorts.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include "platform/Win32Api.h"
#endif

namespace vestra::platform {

namespace {

namespace fs = std::filesystem;

// Paths as UTF-8 on every system, as the rest of the seam takes them.
std::string Text(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

fs::path PathOf(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// isdigit is undefined for negative values, so the cast keeps bytes above 127, as in UTF-8 names,
// in its range.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

void SortNaturally(std::vector<PortCandidate>& ports) {
  std::stable_sort(ports.begin(), ports.end(), [](const PortCandidate& a, const PortCandidate& b) {
    return NaturalLess(a.Path, b.Path);
  });
}

// The device nodes worth offering, by the kernel's names for them.
struct NodeKind {
  const char* Prefix;
  const char* Description;
};
// The order here is the order of the groups in the final list, since the scan keeps one list per
// entry and joins them by index.
constexpr NodeKind kNodeKinds[] = {
    {"ttyS", "serial port"},
    {"ttyUSB", "USB serial adapter"},
    {"ttyACM", "USB serial device (CDC ACM)"},
    {"zpseri", "the device's driver node"},
};

// "ttyUSB3" for prefix "ttyUSB", not "ttyUSB" alone nor "ttyUSB3.old".
bool IsNode(const std::string& name, const std::string& prefix) {
  // Using <= also refuses the bare prefix; all_of would accept its empty digit run.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     IsDigit);
}

#if defined(_WIN32)
std::string Narrow(const std::wstring& text) {
  // The first call below only measures the UTF-8 length and the second fills the string. Empty
  // text returns early because WideCharToMultiByte fails on a length of zero.
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

// The driver's device names a line may have.
constexpr int kDriverUnits = 16;
#endif

}  // namespace

// Walks both names in step, taking a digit run on both sides as one number and anything else byte
// by byte.
bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Leading zeros aside, the longer run is the larger number.
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      std::size_t endA = i;
      std::size_t endB = j;
      while (endA < a.size() && IsDigit(a[endA])) ++endA;
      while (endB < b.size() && IsDigit(b[endB])) ++endB;
      // For COM2 and COM10 the runs are 1 and 2 digits long, so COM2 comes first. Nothing is
      // converted to an integer, so a long run cannot overflow.
      if (endA - i != endB - j) return endA - i < endB - j;
      // With equal lengths and no leading zeros, text order is numeric order.
      const int order = a.compare(i, endA - i, b, j, endB - j);
      if (order != 0) return order < 0;
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // One name ran out first: the shorter sorts ahead, as "COM" before "COM1".
  if (i < a.size() || j < b.size()) return j < b.size();
  // Equal as numbers ("COM01" and "COM1"): a plain order keeps the sort strict.
  return a < b;
}

std::vector<PortCandidate> SerialPortCandidates(const std::string& deviceRoot) {
  const fs::path root = PathOf(deviceRoot);
  std::vector<PortCandidate> stable;
  std::error_code error;
  // A missing by-id folder sets error, which ends the loop at once and leaves this part empty.
  for (fs::directory_iterator it(root / "serial" / "by-id", error), end; !error && it != end;
       it.increment(error)) {
    // A separate code, so that a dangling link skips one entry instead of ending the whole scan
    // through error.
    std::error_code gone;
    const fs::path node = fs::canonical(it->path(), gone);
    if (gone) continue;
    // The path kept is the link itself, not its target; the target appears only in the
    // description.
    stable.push_back({Text(it->path()), "stable name of " + Text(node)});
  }
  SortNaturally(stable);

  std::vector<PortCandidate> kinds[std::size(kNodeKinds)];
  error.clear();
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = Text(it->path().filename());
    for (std::size_t k = 0; k < std::size(kNodeKinds); ++k) {
      // Digits must follow the prefix directly, so a name fits at most one kind: "ttyUSB0" is no
      // "ttyS" node.
      if (IsNode(name, kNodeKinds[k].Prefix))
        kinds[k].push_back({Text(it->path()), kNodeKinds[k].Description});
    }
  }
  // A node with a stable name appears twice, first under that name and later as the plain node.
  std::vector<PortCandidate> ports = std::move(stable);
  for (std::vector<PortCandidate>& kind : kinds) {
    SortNaturally(kind);
    ports.insert(ports.end(), kind.begin(), kind.end());
  }
  return ports;
}

#if defined(_WIN32)
std::vector<PortCandidate> SerialPortCandidates() {
  std::vector<PortCandidate> ports;
  // The system's list of the serial ports present now: each value names a
  // port's driver object, its data the port's COM name.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];
      // RegEnumValueW overwrites both sizes with what it used, so they are set afresh each round.
      // The name is counted in characters, the data in bytes.
      DWORD nameLength = static_cast<DWORD>(std::size(name));
      wchar_t data[256];
      DWORD dataBytes = sizeof data;
      DWORD type = 0;
      const LONG status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &dataBytes);
      if (status == ERROR_NO_MORE_ITEMS) break;
      // A value too long for a port name is none.
      if (status != ERROR_SUCCESS || type != REG_SZ) continue;
      // Registry strings may or may not include their terminator. "COM3" stored with one is 10
      // bytes, giving 5 characters, and the loop below trims it to 4.
      std::wstring port(data, dataBytes / sizeof(wchar_t));
      while (!port.empty() && port.back() == L'\0') port.pop_back();
      if (port.empty()) continue;
      ports.push_back(
          {"\\\\.\\" + Narrow(port), "serial port " + Narrow(std::wstring(name, nameLength))});
    }
    RegCloseKey(key);
  }
  SortNaturally(ports);
  // Added after the sort so that the driver units follow the COM ports. They are listed without
  // checking that they exist.
  for (int unit = 0; unit < kDriverUnits; ++unit)
    ports.push_back({"\\\\.\\ZPSERI-" + std::to_string(unit),
                     "the device's driver, unit " + std::to_string(unit)});
  return ports;
}
#else
std::vector<PortCandidate> SerialPortCandidates() { return SerialPortCandidates("/dev"); }
#endif

}  // namespace vestra::platform
