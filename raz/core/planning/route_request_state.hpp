#pragma once
// Outcomes of a route request as the planner reports them to the facade.

#include <cstdint>

namespace raz {

enum RouteRequestState : int {
  RouteRequest_Success = 1,        // decoded, routes stored
  RouteRequest_NetFailed = 2,      // network failure or time-out, or no reply data
  RouteRequest_ServiceError = 7,   // the service's error code 1 or 2
  RouteRequest_NoPreview = 8,      // details without the route preview
  RouteRequest_Malformed = 9,      // malformed reply, or the service's code 128
  RouteRequest_Incomplete = 13,    // no complete route, or an unlisted service code
  RouteRequest_Cancelled = 15,
  // 3, 4, 6, 10, 11, 12 and 13 are also the service's own codes, passed on.
};

// The state for a reply whose decoding did not succeed, from the decoder's
// error code (0 when it has none).
int RouteRequestStateOfError(int error);

// A printable name ("Malformed", "Service error 4", ...).
const char* RouteRequestStateName(int state);

}  // namespace raz
