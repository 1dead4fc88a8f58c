// Mode texts as a caller could pass them: any bytes up to a NUL.
#include <string>

#include "FuzzInput.h"
#include "platform/ModeText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vestra;
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::CommState state;
  state.BaudRate = 1200;
  const platform::CommState before = state;
  const bool parsed = platform::ParseModeText(text.c_str(), &state);
  // A refused text leaves the state as it was.
  if (!parsed) fuzz::Check(state == before);
  return 0;
}
