/*
 * Translates the route decoder's error codes into the request states reported to the facade, and
 * states into printable names.
 */
#include "raz/core/planning/route_request_state.hpp"

namespace raz {

int RouteRequestStateOfError(int error) {
  switch (error) {
    case 128: return RouteRequest_Malformed;
    case 129: return RouteRequest_NoPreview;
    case 1:
    case 2: return RouteRequest_ServiceError;
    // These service codes pass through with their own numbers.
    case 3:
    case 4:
    case 6:
    case 10:
    case 11:
    case 12:
    case 13: return error;
    // Error 0 ends here too, as when a detail block did not fit.
    default: return RouteRequest_Incomplete;
  }
}

const char* RouteRequestStateName(int state) {
  switch (state) {
    case 1: return "Success";
    case 2: return "NetFailed";
    case 3: return "Service error 3";
    case 4: return "Service error 4";
    case 6: return "Service error 6";
    case 7: return "ServiceError";
    case 8: return "NoPreview";
    case 9: return "Malformed";
    case 10: return "Service error 10";
    case 11: return "Service error 11";
    case 12: return "Service error 12";
    case 13: return "Incomplete";
    case 15: return "Cancelled";
    default: return "Unknown";
  }
}

}  // namespace raz
