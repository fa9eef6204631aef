#pragma once
// The route model's coordinate types. `tag_GeoPoint` and `tag_GeoLine`
// (engine units, 1/3,600,000 degree) come from the base library so that both
// navigation engines share one definition; this header adds the conversions
// the route model uses.

#include <cstdint>

#include "raz/baselib/geo_point.hpp"

namespace raz {

inline constexpr double kEngineUnitsPerDegree = 3600000.0;

inline double ToDegrees(uint32_t units) { return units / kEngineUnitsPerDegree; }

}  // namespace raz
