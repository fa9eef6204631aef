#pragma once
// Engine coordinates, shared by both navigation engines: longitude and
// latitude in 1/3,600,000 degree (a thousandth of an arc-second), offset
// datum. Degrees = units / 3,600,000.

#include <cstdint>

struct tag_GeoPoint {
  uint32_t x = 0;  // longitude
  uint32_t y = 0;  // latitude
};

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
