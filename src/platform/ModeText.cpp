/*
 * Turns a mode text into the line settings of a CommState. ParseModeText strips an optional COMn:
 * prefix and picks the form by looking for an '=': with one the text is read as key=value pairs,
 * without one as comma-separated fields. Both forms hand the single values to the same small
 * parsers, which return false on text they don't know. The work is done on a copy, so the caller's
 * state changes only when the whole text was good.
 */
#include "platform/ModeText.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vestra::platform {

namespace {

// tolower is undefined for negative values other than EOF, so each char passes through unsigned
// char; the isspace and isdigit calls below do the same.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// Nine digits reach at most 999999999, which fits 32 bits, so the sum can't overflow. A sign, a
// space or a point makes it fail, and value is then untouched.
bool ParseNumber(std::string_view text, std::uint32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  std::uint32_t result = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    result = result * 10 + static_cast<std::uint32_t>(c - '0');
  }
  *value = result;
  return true;
}

bool ParseBaud(std::string_view text, bool classic, std::uint32_t* baud) {
  std::uint32_t value = 0;
  if (!ParseNumber(text, &value) || value == 0) return false;
  // Only a text of exactly two characters is expanded: 96 becomes 9600 and 19 becomes 19200, while
  // 096 stays 96 and a pair outside the list, such as 50, stays 50.
  if (classic && text.size() == 2) {
    switch (value) {
      case 11: value = 110; break;
      case 15: value = 150; break;
      case 30: value = 300; break;
      case 60: value = 600; break;
      case 12: value = 1200; break;
      case 24: value = 2400; break;
      case 48: value = 4800; break;
      case 96: value = 9600; break;
      case 19: value = 19200; break;
      default: break;
    }
  }
  *baud = value;
  return true;
}

bool ParseParity(std::string_view text, Parity* parity) {
  const std::string lower = Lower(text);
  static constexpr struct {
    char Letter;
    Parity Code;
  } kCodes[] = {{'n', Parity::None},
                {'o', Parity::Odd},
                {'e', Parity::Even},
                {'m', Parity::Mark},
                {'s', Parity::Space}};
  // One letter in either case: N and n pass, the word none does not.
  if (lower.size() != 1) return false;
  for (const auto& code : kCodes) {
    if (lower[0] == code.Letter) {
      *parity = code.Code;
      return true;
    }
  }
  return false;
}

bool ParseDataBits(std::string_view text, std::uint8_t* bits) {
  std::uint32_t value = 0;
  if (!ParseNumber(text, &value) || value < 5 || value > 8) return false;
  *bits = static_cast<std::uint8_t>(value);
  return true;
}

bool ParseStopBits(std::string_view text, StopBits* stop) {
  // The texts are compared as they stand, so 1.0 or 02 fails.
  if (text == "1") {
    *stop = StopBits::One;
  } else if (text == "1.5") {
    *stop = StopBits::OneAndHalf;
  } else if (text == "2") {
    *stop = StopBits::Two;
  } else {
    return false;
  }
  return true;
}

bool ParseSwitch(std::string_view text, bool* on) {
  const std::string lower = Lower(text);
  if (lower == "on") {
    *on = true;
  } else if (lower == "off") {
    *on = false;
  } else {
    return false;
  }
  return true;
}

// Reads rate, parity, data bits, stop bits and flow control by position: 96,e,7,2 gives 9600 baud,
// even parity, 7 data bits, 2 stop bits and no flow control.
bool ParseClassic(std::string_view text, CommState* state) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // At the last part comma is npos and the count comes out huge; substr cuts it to what is left.
    parts.push_back(Trim(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() > 5) return false;
  // The split yields at least one part, so parts[0] exists. Only the rate is required: 9600,,8
  // keeps the parity that state came with.
  if (!ParseBaud(parts[0], true, &state->BaudRate)) return false;
  if (parts.size() > 1 && !parts[1].empty() && !ParseParity(parts[1], &state->Parity)) {
    return false;
  }
  if (parts.size() > 2 && !parts[2].empty() && !ParseDataBits(parts[2], &state->ByteSize)) {
    return false;
  }
  if (parts.size() > 3 && !parts[3].empty() && !ParseStopBits(parts[3], &state->StopBits)) {
    return false;
  }
  const std::string flow = parts.size() > 4 ? Lower(parts[4]) : std::string();
  // Flow control is reset even when the fifth part is missing, so handshaking left in state
  // doesn't outlast a classic text.
  state->OutX = state->InX = false;
  state->OutxCtsFlow = state->OutxDsrFlow = false;
  state->DtrControl = LineControl::Enable;
  state->RtsControl = LineControl::Enable;
  if (flow == "x") {
    state->OutX = state->InX = true;
  } else if (flow == "p") {
    state->OutxCtsFlow = state->OutxDsrFlow = true;
    state->DtrControl = LineControl::Handshake;
    state->RtsControl = LineControl::Handshake;
  } else if (!flow.empty()) {
    return false;
  }
  return true;
}

// Pairs are parted by white space and may come in any order; a key given twice keeps the later
// value. Spaces around the '=' split the pair, so "baud = 9600" fails at the word baud.
bool ParseKeyed(std::string_view text, CommState* state) {
  std::size_t position = 0;
  bool any = false;
  while (position < text.size()) {
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
      ++position;
    }
    if (position >= text.size()) break;
    std::size_t end = position;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    const std::string_view pair = text.substr(position, end - position);
    position = end;
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string key = Lower(pair.substr(0, equals));
    const std::string_view value = pair.substr(equals + 1);
    const std::string lower = Lower(value);
    bool on = false;
    if (key == "baud") {
      // The abbreviations hold here too: baud=96 sets 9600.
      if (!ParseBaud(value, true, &state->BaudRate)) return false;
    } else if (key == "parity") {
      if (!ParseParity(value, &state->Parity)) return false;
    } else if (key == "data") {
      if (!ParseDataBits(value, &state->ByteSize)) return false;
    } else if (key == "stop") {
      if (!ParseStopBits(value, &state->StopBits)) return false;
    } else if (key == "xon") {
      if (!ParseSwitch(value, &on)) return false;
      state->OutX = state->InX = on;
    } else if (key == "octs") {
      if (!ParseSwitch(value, &state->OutxCtsFlow)) return false;
    } else if (key == "odsr") {
      if (!ParseSwitch(value, &state->OutxDsrFlow)) return false;
    } else if (key == "dtr") {
      // hs is tried before the switch, which knows only on and off.
      if (lower == "hs") {
        state->DtrControl = LineControl::Handshake;
      } else if (ParseSwitch(value, &on)) {
        state->DtrControl = on ? LineControl::Enable : LineControl::Disable;
      } else {
        return false;
      }
    } else if (key == "rts") {
      if (lower == "hs") {
        state->RtsControl = LineControl::Handshake;
      } else if (lower == "tg") {
        state->RtsControl = LineControl::Toggle;
      } else if (ParseSwitch(value, &on)) {
        state->RtsControl = on ? LineControl::Enable : LineControl::Disable;
      } else {
        return false;
      }
    } else if (key == "to" || key == "idsr") {
      if (!ParseSwitch(value, &on)) return false;  // no member of ours holds these
    } else {
      return false;
    }
    any = true;
  }
  return any;
}

}  // namespace

bool ParseModeText(const char* text, CommState* state) {
  if (!text || !state) return false;
  std::string_view view = Trim(text);
  // An optional device name in front: "COM1:9600,n,8,1".
  if (view.size() > 3 && Lower(view.substr(0, 3)) == "com") {
    const std::size_t colon = view.find(':');
    if (colon == std::string_view::npos) return false;
    view = Trim(view.substr(colon + 1));
  }
  if (view.empty()) return false;
  CommState parsed = *state;
  const bool ok = view.find('=') != std::string_view::npos ? ParseKeyed(view, &parsed)
                                                           : ParseClassic(view, &parsed);
  if (!ok) return false;
  parsed.Binary = true;
  // Parity checking follows the parity now in force, also when the text left it out and it came
  // from state.
  parsed.ParityCheck = parsed.Parity != Parity::None;
  *state = parsed;
  return true;
}

}  // namespace vestra::platform
