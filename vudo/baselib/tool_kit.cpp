/*
 * Measures on a locally flat earth: differences in degrees become kilometres north and east, with
 * the east scale taken at the mean latitude. The line and engine-unit overloads of distance and
 * bearing end in the ones taking degrees as doubles, which hold the formulas. The time functions
 * stand apart: calendar time comes from the system, the tick from the installed clock.
 */
#include "vudo/baselib/tool_kit.hpp"

#include "raz/baselib/clock.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

namespace VUDO_BaseLib {
namespace {

constexpr double kPi = 3.1415926;
constexpr double kKmPerLatSecond = 0.03081841820987654;
constexpr double kEquatorKm = 40075.36;

// sin(90 - lat) is cos(lat): about 111.3 km per degree at the equator, half of that at 60 degrees,
// next to nothing at the poles.
double LonScaleKm(double lat) { return std::sin((90 - lat) * kPi / 180) * kEquatorKm / 360; }

}  // namespace

double ToolKit::GetMapDistance_Meter(double x1, double y1, double x2, double y2) {
  const double dy = (y2 - y1) * 3600 * kKmPerLatSecond;
  // The two divisions by 60 and the factor 3600 cancel out, and the reversed order of x1 and x2 is
  // lost in the square.
  const double dx = LonScaleKm((y1 + y2) / 2) / 60 / 60 * (x1 - x2) * 3600;
  return std::sqrt(dx * dx + dy * dy) * 1000;
}

double ToolKit::GetMapDistance(double x1, double y1, double x2, double y2) {
  return GetMapDistance_Meter(x1, y1, x2, y2) + 0.5;
}

double ToolKit::GetMapDistance(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  return GetMapDistance(x1 / kUnitsPerDegree, y1 / kUnitsPerDegree, x2 / kUnitsPerDegree, y2 / kUnitsPerDegree);
}

double ToolKit::GetMapDistance(const tag_GeoLine& line) {
  return GetMapDistance(line.start.x, line.start.y, line.end.x, line.end.y);
}

double ToolKit::DIST_LATI_PER_DEGREE(double lat) { return LonScaleKm(lat); }
double ToolKit::DIST_LATI_PER_CENT(double lat) { return LonScaleKm(lat) / 60; }
double ToolKit::DIST_LATI_PER_SEC(double lat) { return LonScaleKm(lat) / 60 / 60; }

double ToolKit::CalcAngle(double x1, double y1, double x2, double y2) {
  constexpr double kFullPi = 3.14159265358979323846;
  double e;
  // Kept apart because the slope below would divide by zero. Two equal points take the second
  // value and come out as pi, due south.
  if (x1 == x2) {
    e = y2 > y1 ? kFullPi / 2 : 3 * kFullPi / 2;
  } else {
    // 0.008726646 is pi / 360, which turns the sum of the latitudes into their mean in radians. e
    // runs counter-clockwise from east; atan covers just the eastern half, so westward lines gain
    // pi and south-eastern ones 2 pi.
    e = std::atan((y2 - y1) / (std::cos((y1 + y2) * 0.008726646) * (x2 - x1)));
    if (x2 < x1) {
      e += kFullPi;
    } else if (e < 0) {
      e += 2 * kFullPi;
    }
  }
  // Changes to clockwise from north: east (e = 0) gives pi / 2, west (e = pi) gives 3 pi / 2, and
  // north (e = pi / 2) takes the second form and gives 2 pi.
  return e < kFullPi / 2 ? kFullPi / 2 - e : 5 * kFullPi / 2 - e;
}

double ToolKit::CalcAngle(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  return CalcAngle(x1 / kUnitsPerDegree, y1 / kUnitsPerDegree, x2 / kUnitsPerDegree, y2 / kUnitsPerDegree);
}

double ToolKit::CalcAngle(const tag_GeoLine& line) {
  return CalcAngle(line.start.x, line.start.y, line.end.x, line.end.y);
}

void ToolKit::Pt2Line(const tag_GeoLine& line, const tag_GeoPoint& point, tag_GeoPoint& foot) {
  const double ax = line.start.x / kUnitsPerDegree, ay = line.start.y / kUnitsPerDegree;
  const double bx = line.end.x / kUnitsPerDegree, by = line.end.y / kUnitsPerDegree;
  const double px = point.x / kUnitsPerDegree, py = point.y / kUnitsPerDegree;
  const double dx = bx - ax, dy = by - ay;
  const double t = (px - ax) * dx + (py - ay) * dy;
  const double len2 = dx * dx + dy * dy;
  // t / len2 is the fraction of the way along the segment. For a line from (0,0) to (4,0) and the
  // point (1,3), t = 4 and len2 = 16, so the foot is at x = 1. A line of no length has t = 0 and
  // ends here, before the division.
  if (t <= 0) {
    foot = line.start;
  } else if (t >= len2) {
    foot = line.end;
  } else {
    foot.x = static_cast<uint32_t>((ax + dx * t / len2) * kUnitsPerDegree);
    foot.y = static_cast<uint32_t>((ay + dy * t / len2) * kUnitsPerDegree);
  }
}

double ToolKit::TurningOfLine(double x1, double y1, double x2, double y2, double x3, double y3) {
  return (y3 - y2) * (x2 - x1) - (x3 - x2) * (y2 - y1);
}

void ToolKit::OS_GetCurrentTime(tag_LocTime& now) {
  const time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  // tm counts years from 1900 and months from 0; the weekday keeps tm's numbering, 0 for Sunday.
  now.year = static_cast<uint16_t>(local.tm_year + 1900);
  now.month = static_cast<uint16_t>(local.tm_mon + 1);
  now.weekday = static_cast<uint16_t>(local.tm_wday);
  now.day = static_cast<uint16_t>(local.tm_mday);
  now.hour = static_cast<uint16_t>(local.tm_hour);
  now.minute = static_cast<uint16_t>(local.tm_min);
  now.second = static_cast<uint16_t>(local.tm_sec);
}

uint32_t ToolKit::OS_GetTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      RAZ_BaseLib::GetClock().Now().time_since_epoch())
                      .count();
  // The largest result, 2,147,480,999, still fits a signed 32-bit integer. The tick restarts from
  // 0 after about 24.9 days, so a later tick can be the smaller one.
  return static_cast<uint32_t>((ms / 1000 % 2147481) * 1000 + ms % 1000);
}

void ToolKit::OS_Sleep(unsigned long ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) == -1 && errno == EINTR) {
  }
}

}  // namespace VUDO_BaseLib
