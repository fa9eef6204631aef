/*
 * Measures distances and headings on a flat-earth model, projects points onto lines, converts
 * local times and computes sunrise and sunset. The integer, point and line overloads lead to the
 * overloads that take degrees as doubles, so equal positions give equal results whichever form is
 * called. The current time, the tick and sleeping go through GetClock(), while a given time is
 * converted in the C library's local time zone. The methods keep no state between calls.
 */
#include "raz/baselib/tool_kit.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raz/baselib/clock.hpp"

namespace RAZ_BaseLib {
namespace {

constexpr double kUnitsPerDegree = 3600000.0;
// The flat formula's own value of pi; kept so that distances match.
constexpr double kFlatPi = 3.1415926;
constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = kPi / 180.0;

double Deg(uint32_t units) { return units / kUnitsPerDegree; }

// Corrects by one turn at most, so the input must lie within a turn of the range. Exactly 360
// stays 360.
float Wrap360(float a) {
  if (a > 360.0f) return a - 360.0f;
  if (a < 0.0f) return a + 360.0f;
  return a;
}

}  // namespace

double ToolKit::GetMapDistance(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  return GetMapDistance(Deg(x1), Deg(y1), Deg(x2), Deg(y2));
}

double ToolKit::GetMapDistance(const tag_GeoPoint& a, const tag_GeoPoint& b) { return GetMapDistance(a.x, a.y, b.x, b.y); }

double ToolKit::GetMapDistance(const tag_GeoLine& line) { return GetMapDistance(line.start, line.end); }

void ToolKit::MapDistances(const double* deg, uint32_t edges, double* out) {
  constexpr uint32_t kBlock = 64;
  double scale[kBlock];
  double lastAngle = std::numeric_limits<double>::quiet_NaN();  // equal to nothing
  double lastSine = 0;
  for (uint32_t base = 0; base < edges; base += kBlock) {
    const uint32_t n = std::min(kBlock, edges - base);
    // A point takes two doubles, so the offset doubles; widening to size_t first keeps a large
    // base from wrapping in 32 bits.
    const double* p = deg + 2 * size_t(base);
    double* d = out + base;
    // The scale array is reused from pass to pass: it holds the angles first, then their sines,
    // then the east-west scales.
    for (uint32_t e = 0; e < n; ++e) scale[e] = EastScaleAngle(MeanLatitude(p[2 * e + 1], p[2 * e + 3]));
    for (uint32_t e = 0; e < n; ++e) {
      // The last angle and sine live outside the block loop, so a run of equal angles shares its
      // sine across block borders too. A NaN angle never matches and is computed anew.
      if (!(scale[e] == lastAngle)) {
        lastAngle = scale[e];
        lastSine = std::sin(lastAngle);
      }
      scale[e] = lastSine;
    }
    for (uint32_t e = 0; e < n; ++e) scale[e] = EastScaleOfSine(scale[e]);
    // ScaledMapDistance in two passes: the sum of squares, then its root.
    for (uint32_t e = 0; e < n; ++e) d[e] = ScaledSquaredDistance(scale[e], p[2 * e], p[2 * e + 1], p[2 * e + 2], p[2 * e + 3]);
    uint32_t e = 0;
#if defined(__SSE2__)
    // Correctly rounded like std::sqrt, two at a time.
    for (; e + 2 <= n; e += 2) _mm_storeu_pd(d + e, _mm_mul_pd(_mm_sqrt_pd(_mm_loadu_pd(d + e)), _mm_set1_pd(1000.0)));
#endif
    // Takes the edge left over when n is odd, or the whole block where SSE2 is not available.
    for (; e < n; ++e) d[e] = std::sqrt(d[e]) * 1000.0;
  }
}

double ToolKit::GetMapDistance_Meter(double x1, double y1, double x2, double y2) { return GetMapDistance(x1, y1, x2, y2); }

float ToolKit::SecondsPerMeter_Lat() { return 32.393456f; }

// The value grows with latitude: at 60 degrees (216,000,000 units) the sine is 0.5, which gives
// about 64.68 units per metre against 32.34 at the equator.
float ToolKit::SecondsPerMeter_Lon(uint32_t lat) {
  // sin(pi/2 - latitude in radians), i.e. the cosine of the latitude.
  return static_cast<float>(32.33936369 / std::sin(lat / -206264806.25 + 1.570796327));
}

// The sine of 90 - lat is the cosine of the latitude, so a degree of longitude is about 111.32 km
// at latitude 0 and half that, 55.66 km, at 60.
double ToolKit::DIST_LATI_PER_DEGREE(double lat) { return std::sin((90.0 - lat) * kFlatPi / 180.0) * 40075.36 / 360.0; }

double ToolKit::DIST_LATI_PER_CENT(double lat) { return DIST_LATI_PER_DEGREE(lat) / 60.0; }

double ToolKit::DIST_LATI_PER_SEC(double lat) { return DIST_LATI_PER_CENT(lat) / 60.0; }

double ToolKit::CalcAngle_Rad(double x1, double y1, double x2, double y2) {
  // e: the mathematical angle from east, counter-clockwise, in [0, 2 pi).
  double e;
  if (x1 != x2) {
    // 0.008726646 is pi / 360, which halves the latitude sum and turns it into radians at once.
    // The cosine of that mean latitude brings the east-west leg to the scale of the north-south
    // leg.
    e = std::atan((y2 - y1) / (std::cos((y1 + y2) * 0.008726646) * (x2 - x1)));
    // atan covers only the eastern half circle, so westward lines are turned by pi. Due west gives
    // e = pi and a heading of 5 pi / 2 - pi = 3 pi / 2, or 270 degrees.
    if (x2 - x1 < 0) {
      e += kPi;
    } else if (e < 0) {
      e += 2 * kPi;
    }
  } else {
    // Equal longitudes would divide by zero above, so north and south are set directly.
    e = y2 > y1 ? kPi / 2 : 3 * kPi / 2;
  }
  // Turn into a compass heading in (0, 2 pi].
  return e < kPi / 2 ? kPi / 2 - e : 5 * kPi / 2 - e;
}

double ToolKit::CalcAngle_Rad(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  return CalcAngle_Rad(Deg(x1), Deg(y1), Deg(x2), Deg(y2));
}

double ToolKit::CalcAngle_Rad(const tag_GeoPoint& from, const tag_GeoPoint& to) { return CalcAngle_Rad(from.x, from.y, to.x, to.y); }

double ToolKit::CalcAngle_Rad(const tag_GeoLine& line) { return CalcAngle_Rad(line.start, line.end); }

double ToolKit::CalcAngle_Deg(double x1, double y1, double x2, double y2) {
  return CalcAngle_Rad(x1, y1, x2, y2) * 180.0 / kPi;
}

double ToolKit::CalcAngle_Deg(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  return CalcAngle_Rad(x1, y1, x2, y2) * 180.0 / kPi;
}

double ToolKit::CalcAngle_Deg(const tag_GeoPoint& from, const tag_GeoPoint& to) { return CalcAngle_Rad(from, to) * 180.0 / kPi; }

double ToolKit::CalcAngle_Deg(const tag_GeoLine& line) { return CalcAngle_Rad(line) * 180.0 / kPi; }

// Expects both headings within one turn of each other: 350 and 10 differ by 340, which becomes 20.
float ToolKit::AngleDiff(float a, float b) {
  const float d = std::fabs(a - b);
  return d > 180.0f ? 360.0f - d : d;
}

// Positive means clockwise: for a = 10 and b = 350, d is -340 and becomes 20.
float ToolKit::AngleDir(float a, float b) {
  float d = a - b;
  if (d < -180.0f) d += 360.0f;
  if (d > 180.0f) d -= 360.0f;
  return d;
}

float ToolKit::AngleAvg(float a, float b) {
  const float hi = a > b ? a : b;
  const float lo = a > b ? b : a;
  if (hi - lo > 180.0f) {
    // The short arc crosses north: average along it, not across the circle.
    float r = (lo + 360.0f - hi) * 0.5f + hi;
    // For 350 and 10, r is (10 + 360 - 350) / 2 + 350 = 360, which must fold to 0.
    if (r >= 360.0f) r -= 360.0f;
    return r;
  }
  return (hi - lo) * 0.5f + lo;
}

// For a = 50, b = 350 and a tolerance of 20 the difference is 60, so a limit is chosen: 10 is 40
// away from a and 330 is 80 away, and the result is 10.
float ToolKit::AngleRegress(float a, float b, float tolerance) {
  if (AngleDiff(a, b) <= tolerance) return a;
  const float plus = Wrap360(b + tolerance);
  const float minus = Wrap360(b - tolerance);
  return AngleDiff(a, plus) < AngleDiff(a, minus) ? plus : minus;
}

int ToolKit::Pt2Line(const tag_GeoLine& line, const tag_GeoPoint& point, tag_GeoPoint& foot) {
  const double sx = line.start.x, sy = line.start.y;
  // Converted to double before subtracting, since an unsigned difference would wrap whenever the
  // end has the smaller coordinate.
  const double dx = static_cast<double>(line.end.x) - sx;
  const double dy = static_cast<double>(line.end.y) - sy;
  const double len2 = dx * dx + dy * dy;
  // Returns before the divisions by len2 below.
  if (len2 == 0) {
    foot = line.start;
    return 1;
  }
  // The dot product is left undivided, so the stretch between the ends is 0 to len2 rather than 0
  // to 1.
  const double t = (point.x - sx) * dx + (point.y - sy) * dy;
  // Rounded candidate foot; it can lie outside the unsigned range when the
  // projection falls beyond an end, so it stays a double until clamped.
  const double cx = std::trunc(sx + dx * t / len2 + 0.5);
  const double cy = std::trunc(sy + dy * t / len2 + 0.5);
  // For a line from (0, 0) to (10, 0) and the point (12, 5), t is 120 and len2 is 100. The foot is
  // clamped to (10, 0), and as cx is 12 the result is 0.
  if (t < 0 || t > len2) {
    foot = t < 0 ? line.start : line.end;
    return cx == foot.x && cy == foot.y ? 1 : 0;
  }
  foot.x = static_cast<uint32_t>(cx);
  foot.y = static_cast<uint32_t>(cy);
  return 1;
}

void ToolKit::OS_GetCurrentTime(tag_LocTime& now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(GetClock().WallNow());
  std::tm tm{};
  localtime_r(&t, &tm);
  now.year = static_cast<uint16_t>(tm.tm_year + 1900);
  now.month = static_cast<uint16_t>(tm.tm_mon + 1);
  // Counts from 0 for Sunday, as struct tm does.
  now.weekday = static_cast<uint16_t>(tm.tm_wday);
  now.day = static_cast<uint16_t>(tm.tm_mday);
  now.hour = static_cast<uint16_t>(tm.tm_hour);
  now.minute = static_cast<uint16_t>(tm.tm_min);
  now.second = static_cast<uint16_t>(tm.tm_sec);
}

int64_t ToolKit::EncodeTime(int year, int month, int day, int hour, int minute, int second) {
  static_assert(sizeof(std::time_t) >= 8, "epoch seconds must not end in 2038");
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = 0;
  // mktime normalises fields that are out of range, so 31 April becomes 1 May, and returns -1 when
  // the time cannot be represented.
  return static_cast<int64_t>(std::mktime(&tm));
}

void ToolKit::DecodeTime(int64_t seconds, int& year, int& month, int& day, int& hour, int& minute, int& second) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
  hour = tm.tm_hour;
  minute = tm.tm_min;
  second = tm.tm_sec;
}

uint32_t ToolKit::OS_GetTickCount() {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(GetClock().Now().time_since_epoch()).count();
  const uint64_t secs = static_cast<uint64_t>(us / 1000000);
  const uint64_t rest = static_cast<uint64_t>(us % 1000000);
  // Reducing the seconds before multiplying keeps the largest tick at 2,147,480,999. At
  // 2,147,482.5 s the remainder is 1 and the tick is 1500.
  return static_cast<uint32_t>((secs % 2147481u) * 1000u + rest / 1000u);
}

void ToolKit::OS_Sleep(unsigned long ms) {
  // Bounded so the clock's nanosecond arithmetic cannot overflow (about 31
  // years, longer than any caller means).
  constexpr unsigned long kLongest = 1000000000000UL;
  GetClock().Sleep(std::chrono::milliseconds(ms < kLongest ? ms : kLongest));
}

// Infinities pass this test; IsFiniteNumber rejects them.
bool ToolKit::IsNumber(double x) { return !std::isnan(x); }

// NaN fails both comparisons, so it needs no test of its own.
bool ToolKit::IsFiniteNumber(double x) { return x >= -DBL_MAX && x <= DBL_MAX; }

double ToolKit::ComputeSunUpAndDown(int year, int month, int day, double longitude, double latitude, int sunrise) {
  static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // Guards the table index below; the day is not checked.
  if (month < 1 || month > 12) return NAN;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Day of the year counted from 1: 1 March is 1 + 59 = 60, or 61 in a leap year.
  const double n = day + kDaysBefore[month - 1] + (leap && month > 2 ? 1 : 0);
  auto sind = [](double d) { return std::sin(d * kDegToRad); };
  auto cosd = [](double d) { return std::cos(d * kDegToRad); };

  const double g = 359.9905 * n / 365.25 + 357.528;
  const double c1 = 1.915 * sind(g);
  const double c2 = 0.02 * sind(2 * g);
  const double obliquity = 23.4393 - 0.013 * n / 36525.0;
  const double lambda = 360.0077 * n / 365.25 + 280.46 + c1 + c2;
  const double declination = std::asin(sind(lambda) * sind(obliquity)) / kDegToRad;
  // acos of a value outside [-1, 1] (no sunrise or sunset that day) is NaN
  // and stays NaN through to the result.
  const double h = std::acos((-0.014543315936696239 - sind(declination) * sind(latitude)) /
                             (cosd(declination) * cosd(latitude))) / kDegToRad;
  // The value does not depend on the previous estimate, so the refining
  // iteration settles on it at once; it is computed directly, which also ends
  // where NaN would never meet the 0.1 stop rule.
  const double k = 180.0 + c1 + c2 - 2.466 * sind(2 * lambda) + 0.053 * sind(4 * lambda) - longitude +
                   (sunrise != 0 ? -h : h);
  // Fifteen degrees make an hour. At longitude 120, leaving out the correction terms, h = 90 gives
  // k = -30 and 6:00 for sunrise, k = 150 and 18:00 for sunset. The result is not folded into
  // 0-24, so positions far from that zone can fall outside it.
  return k / 15.0 + 8.0;
}

}  // namespace RAZ_BaseLib
