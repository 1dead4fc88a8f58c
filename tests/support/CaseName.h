// Names the cases of a parameterised test by the Name their parameter
// carries, so that a failure says which case it was.
#pragma once

#include <string>

namespace vestra::test {

inline constexpr auto CaseName = [](const auto& info) { return std::string(info.param.Name); };

}  // namespace vestra::test
