#pragma once
// One recent position of the car as the traffic radar lists them for the
// traffic radio and for route requests (oldest first). Arrays of these are
// allocated with new[] by the producer and freed with delete[] by whoever
// the producer hands them to.

#include <cstdint>

struct tag_GPSDataInfo {
  double lon = 0;  // degrees
  double lat = 0;
  int16_t speed = 0;  // km/h
  int16_t course = 0;
  int16_t year = 0;
  int16_t month = 0;
  int16_t day = 0;
  int16_t hour = 0;
  int16_t minute = 0;
  int16_t second = 0;
};
