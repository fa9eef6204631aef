#pragma once
// Outcomes of a route request as the planner reports them to the facade.

#include <cstdint>

#include "raz/core/request_states.hpp"

namespace raz {

// The state for a reply whose decoding did not succeed, from the decoder's
// error code (0 when it has none).
int RouteRequestStateOfError(int error);

// A printable name ("Malformed", "Service error 4", ...).
const char* RouteRequestStateName(int state);

}  // namespace raz
