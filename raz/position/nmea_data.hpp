#pragma once
// One location fix as the facade hands it to vehicle position.

#include <cstdint>

namespace raz {

struct tag_NmeaData {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
  double speed = 0;      // km/h, negative when unknown
  double course = 0;     // degrees clockwise from north, negative when unknown
  double accuracy = 0;   // horizontal, metres
  int32_t kind = 0;      // fix kind; 3 holds reroutes back for 5 s
  int32_t year = 0;      // local date and time, the year already corrected
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t wgs84 = 0;  // 1: WGS-84 coordinates, shifted to the offset datum on intake
};

}  // namespace raz
