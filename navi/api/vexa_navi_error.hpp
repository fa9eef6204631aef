#pragma once
// Errors of the navigation API: a domain, a code and a description.
//
// Ownership: a plain value, copied.

#include <string>

namespace navi {

struct Error {
  std::string domain;
  long code = 0;
  std::string description;
  // The error that caused this one, when there is one: for a route request
  // that never got a reply from its service, the networking error (domain
  // "VexaNaviInternalNetworkingErrorDomain": -1 "Connection Error" for an
  // address no connection can be made for, -3 "Request Error: <n>" for a
  // failed exchange such as a refused connection, -3 "Response Error:
  // <status>", -4 for an empty reply, -5 "Request Timeout"). Empty and 0
  // otherwise.
  std::string underlyingDomain{};
  long underlyingCode{};
  std::string underlyingDescription{};
};

// Errors the host sees: -2 no GPS permission, -3 a view controller already
// presented, -4 a drive request with more way points than the car engine
// plans through (VexaNaviManager::kMaxDriveWayPoints), 1 and up the state of
// a failed route request.
inline constexpr const char* kVexaNaviErrorDomain = "VexaNaviErrorDomain";

}  // namespace navi
