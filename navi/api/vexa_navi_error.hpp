#pragma once
// Errors of the navigation API: a domain, a code and a description.

#include <string>

namespace navi {

struct Error {
  std::string domain;
  long code = 0;
  std::string description;
};

// Errors the host sees: -2 no GPS permission, -3 a view controller already
// presented, 1 and up the state of a failed route request.
inline constexpr const char* kVexaNaviErrorDomain = "VexaNaviErrorDomain";

}  // namespace navi
