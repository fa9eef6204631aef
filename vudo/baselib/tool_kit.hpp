#pragma once
// Distances, bearings, projection onto a line, turn sign, local time, the
// millisecond tick and sleeping for the walking engine. Every walking
// threshold is measured with these flat-earth formulas, so they are kept as
// they are.
//
// Engine coordinates are unsigned 1/3,600,000 degree (x longitude, y
// latitude); distances are metres; bearings are radians clockwise from north.

#include <cstdint>

#include "raz/baselib/geo_point.hpp"

namespace VUDO_BaseLib {

class ToolKit {
 public:
  static constexpr double kUnitsPerDegree = 3600000.0;

  // Metres + 0.5 (callers truncate to whole metres).
  static double GetMapDistance(const tag_GeoLine& line);
  static double GetMapDistance(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2);
  static double GetMapDistance(double x1, double y1, double x2, double y2);
  // The same without the + 0.5.
  static double GetMapDistance_Meter(double x1, double y1, double x2, double y2);

  // Kilometres of longitude per degree, arc minute and arc second at a
  // latitude in degrees.
  static double DIST_LATI_PER_DEGREE(double lat);
  static double DIST_LATI_PER_CENT(double lat);
  static double DIST_LATI_PER_SEC(double lat);

  // Bearing from the first point to the second in (0, 2 pi]: due north is
  // 2 pi, never 0.
  static double CalcAngle(const tag_GeoLine& line);
  static double CalcAngle(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2);
  static double CalcAngle(double x1, double y1, double x2, double y2);

  // The point of the segment nearest to `point` (in plain degrees, without
  // scaling the longitude), truncated to engine units.
  static void Pt2Line(const tag_GeoLine& line, const tag_GeoPoint& point, tag_GeoPoint& foot);

  // Positive when point 3 lies left of the direction 1 -> 2, negative when
  // right, 0 on the line.
  static double TurningOfLine(double x1, double y1, double x2, double y2, double x3, double y3);

  static void OS_GetCurrentTime(tag_LocTime& now);
  // (seconds mod 2,147,481) x 1000 + milliseconds of the installed clock's
  // monotonic time (RAZ_BaseLib::GetClock, which tests replace), so a step
  // of the wall clock does not move it.
  static uint32_t OS_GetTickCount();
  static void OS_Sleep(unsigned long ms);
};

// Metres between two points in the engine's units (1/3,600,000 degree),
// without the + 0.5 of GetMapDistance.
inline double Metres(const tag_GeoPoint& a, const tag_GeoPoint& b) {
  return ToolKit::GetMapDistance_Meter(a.x / ToolKit::kUnitsPerDegree, a.y / ToolKit::kUnitsPerDegree,
                                       b.x / ToolKit::kUnitsPerDegree, b.y / ToolKit::kUnitsPerDegree);
}

}  // namespace VUDO_BaseLib
