#pragma once
// Distances, headings, projection onto a line, local time, the engine's
// millisecond tick, sleeping and sunrise/sunset. Every distance and heading
// threshold of the engine is measured with these formulas, so they are kept
// exactly: a geodesic formula in their place would move every threshold.
//
// Units: engine coordinates are 1/3,600,000 degree; distances are metres;
// headings are degrees (or radians) clockwise from north.

#include <cmath>
#include <cstdint>

#include "raz/baselib/geo_point.hpp"

namespace RAZ_BaseLib {

class ToolKit {
 public:
  // Flat-earth distance in metres: an east-west leg scaled by the cosine of
  // the mean latitude and a north-south leg of 30.818 m per arc-second.
  static double GetMapDistance(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2);
  static double GetMapDistance(const tag_GeoPoint& a, const tag_GeoPoint& b);
  static double GetMapDistance(const tag_GeoLine& line);
  // The same in degrees (x longitude, y latitude). Defined here so that loops
  // over shape points (route lengths) inline it; the operations and their
  // order are the formula's own, so every caller gets the same bits.
  static double GetMapDistance(double x1, double y1, double x2, double y2) {
    return ScaledMapDistance(EastScale(MeanLatitude(y1, y2)), x1, y1, x2, y2);
  }
  // That formula in its two steps, for loops over many edges: the east-west
  // scale depends on the edge's mean latitude alone, so consecutive edges
  // with the same mean latitude can share one scale (one sine). Composed as
  // above they are GetMapDistance, operation for operation.
  static double MeanLatitude(double y1, double y2) { return 0.5 * y2 + 0.5 * y1; }
  static double EastScale(double meanLatitude) { return EastScaleOfSine(std::sin(EastScaleAngle(meanLatitude))); }
  // EastScale around its sine: the angle whose sine it takes, and the scale
  // made of that sine.
  static double EastScaleAngle(double meanLatitude) {
    constexpr double kFlatPi = 3.1415926;  // the formula's own value of pi
    return (90.0 - meanLatitude) * kFlatPi / 180.0;
  }
  static double EastScaleOfSine(double sine) { return sine * 40075.36 / 360.0 / 60.0 / 60.0; }
  // GetMapDistance of each edge of a polyline in degrees: out[e] is the
  // distance from point e to point e + 1 for e < edges (`deg` holds
  // edges + 1 points as longitude, latitude pairs). The same operations as
  // GetMapDistance, edge by edge, so the same bits; done in passes over
  // blocks of edges so that the divisions and square roots of neighbouring
  // edges overlap, and one sine serves consecutive edges of one angle.
  static void MapDistances(const double* deg, uint32_t edges, double* out);
  static double ScaledMapDistance(double eastScale, double x1, double y1, double x2, double y2) {
    return std::sqrt(ScaledSquaredDistance(eastScale, x1, y1, x2, y2)) * 1000.0;
  }
  // The sum of squares whose root ScaledMapDistance takes.
  static double ScaledSquaredDistance(double eastScale, double x1, double y1, double x2, double y2) {
    const double east = eastScale * ((x1 - x2) * 3600.0);
    const double north = (y2 - y1) * 3600.0 * 0.03081841820987654;
    return east * east + north * north;
  }
  static double GetMapDistance_Meter(double x1, double y1, double x2, double y2);

  // Engine units of latitude per metre.
  static float SecondsPerMeter_Lat();
  // Engine units of longitude per metre at latitude `lat` (engine units).
  static float SecondsPerMeter_Lon(uint32_t lat);
  // Kilometres of longitude per degree, minute and second of arc at latitude
  // `lat` (degrees).
  static double DIST_LATI_PER_DEGREE(double lat);
  static double DIST_LATI_PER_CENT(double lat);
  static double DIST_LATI_PER_SEC(double lat);

  // Heading from the first point to the second, in (0, 2 pi] / (0, 360]: due
  // north is 2 pi (360), never 0; equal points give south.
  static double CalcAngle_Rad(double x1, double y1, double x2, double y2);
  static double CalcAngle_Rad(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2);
  static double CalcAngle_Rad(const tag_GeoPoint& from, const tag_GeoPoint& to);
  static double CalcAngle_Rad(const tag_GeoLine& line);
  static double CalcAngle_Deg(double x1, double y1, double x2, double y2);
  static double CalcAngle_Deg(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2);
  static double CalcAngle_Deg(const tag_GeoPoint& from, const tag_GeoPoint& to);
  static double CalcAngle_Deg(const tag_GeoLine& line);

  // Unsigned difference of two headings, 0-180.
  static float AngleDiff(float a, float b);
  // Signed turn from b to a, -180..180.
  static float AngleDir(float a, float b);
  // Circular mean of two headings: the mean of 350 and 10 is 0, not 180.
  static float AngleAvg(float a, float b);
  // `a` when within `tolerance` of `b`; otherwise whichever of b + tolerance
  // and b - tolerance lies closer to `a` (b - tolerance on a tie).
  static float AngleRegress(float a, float b, float tolerance);

  // Foot of `point` on `line`, clamped to the line's ends, coordinates rounded
  // (+0.5, truncated). 1 when the foot lies between the ends (or the rounded
  // projection equals the end it was clamped to), else 0. A line of zero
  // length has its start as the foot and gives 1.
  static int Pt2Line(const tag_GeoLine& line, const tag_GeoPoint& point, tag_GeoPoint& foot);

  // The local date and time now (wall clock of the engine clock).
  static void OS_GetCurrentTime(tag_LocTime& now);
  // Seconds since the epoch of a local time (full year, month 1-12), with
  // daylight saving time taken as not in effect. 64-bit, so years past 2038
  // stay right.
  static int64_t EncodeTime(int year, int month, int day, int hour, int minute, int second);
  // The local time of an epoch time.
  static void DecodeTime(int64_t seconds, int& year, int& month, int& day, int& hour, int& minute, int& second);

  // The engine's millisecond tick: (seconds mod 2,147,481) x 1000 + ms, so it
  // stays below 2^31 and wraps every 2,147,481 s. Taken from the monotonic
  // time of the engine clock, so a step of the wall clock does not move it
  // and tick differences are true durations.
  static uint32_t OS_GetTickCount();
  // Suspends the calling thread for `ms` milliseconds of the engine clock.
  static void OS_Sleep(unsigned long ms);

  // x is not NaN.
  static bool IsNumber(double x);
  // x lies within [-DBL_MAX, DBL_MAX].
  static bool IsFiniteNumber(double x);

  // Sunrise (`sunrise` non-zero) or sunset in hours of the UTC+8 zone for a
  // date and a position in degrees. NaN where the sun does not rise or set
  // that day (polar day or night).
  static double ComputeSunUpAndDown(int year, int month, int day, double longitude, double latitude, int sunrise);
};

}  // namespace RAZ_BaseLib
