#pragma once
// Small helpers of the walking engine: line bearing and length, metres to
// engine units, byte order swaps.

#include <cstdint>

#include "raz/baselib/geo_point.hpp"

namespace vudo {

class CNaviUtil {
 public:
  static double CalcAngleForLine(const tag_GeoLine& line);
  // Metres x 32.34, truncated: a length in engine units.
  static int CalcMapDistWithRealDist(double metres);
  // Kilometres (GetMapDistance / 1000).
  static double GetMapDistanceForLine(const tag_GeoLine& line);
  static uint32_t ReserveDWORD(uint32_t v);
  static uint32_t ReserveUnInt(uint32_t v);
  static uint16_t ReserveWORD(uint16_t v);
};

}  // namespace vudo
