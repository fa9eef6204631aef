#pragma once
// Field-by-field comparison of two routes, for round trips through the route
// reply: every record a decoded route holds, listed by name where it differs.

#include <string>

#include "raz/core/route/i_route.hpp"

namespace raz_test {

// "" when equal, else one line per differing field ("seg 2 link 0 time: 7 vs 8").
// Bookkeeping of the wire that a declaration cannot hold (summary numbers,
// team and unique ids) is not compared.
std::string route_differences(raz::IRoute& got, raz::IRoute& want);

}  // namespace raz_test
