#pragma once
// Engine coordinates, shared by both navigation engines: longitude and
// latitude in 1/3,600,000 degree (a thousandth of an arc-second), offset
// datum. Degrees = units / 3,600,000; longitude east from 0 to 360 degrees.

#include <cstdint>

struct tag_GeoPoint {
  uint32_t x = 0;  // longitude
  uint32_t y = 0;  // latitude
};

// Engine longitudes run east from 0 through 360 degrees, so that the
// unsigned units hold the western hemisphere too: 122.45 degrees west is
// 237.55. A host's longitude (east positive, -180 to 180) enters the engine
// through `EngineLongitude` and leaves it through `HostLongitude`; both leave
// eastern longitudes as they are. Engine arithmetic on a city's points is
// unaffected (no route crosses the 0/360 seam unless it crosses the prime
// meridian westwards).
inline double EngineLongitude(double degrees) { return degrees < 0 ? degrees + 360.0 : degrees; }
inline double HostLongitude(double degrees) { return degrees >= 180.0 ? degrees - 360.0 : degrees; }

// A line from `start` to `end` in engine coordinates.
struct tag_GeoLine {
  tag_GeoPoint start;
  tag_GeoPoint end;
};

// A local date and time.
struct tag_LocTime {
  uint16_t year;     // full year, e.g. 2024
  uint16_t month;    // 1-12
  uint16_t weekday;  // 0 = Sunday
  uint16_t day;      // day of the month, 1-31
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
};
