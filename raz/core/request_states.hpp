#pragma once
// Request states shared by both navigation engines: the final state the host
// gives a host-performed connection, and the outcome of a route request that
// an engine reports to the host. Header only, so the walking engine can use
// them without linking the car engine.

namespace raz {

// Final state of a host-performed request (`NetRequestState`).
enum NetRequestState : int {
  kNetFinished = 1,
  kNetFailed = 2,
  kNetTimedOut = 3,
  kNetCancelled = 4,
};

// Outcomes of a route request as a planner reports them to its facade.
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

}  // namespace raz
