#pragma once
// GPS fixes inside the walking engine.

#include <cstdint>

namespace vudo {

// One fix (engine units, km/h, degrees). Date: month bits 24-31, day bits
// 16-23, year bits 0-15. Time: hour bits 24-31, minute bits 16-23, second
// bits 8-15.
struct GPSINFO {
  uint32_t lon = 0;
  uint32_t lat = 0;
  float speed = 0;
  float course = 0;
  float quality = 0;
  uint32_t date = 0;
  uint32_t time = 0;
  float heading = 0;

  static uint32_t PackDate(int year, int month, int day) {
    return uint32_t(month & 0xFF) << 24 | uint32_t(day & 0xFF) << 16 | uint32_t(year & 0xFFFF);
  }
  static uint32_t PackTime(int hour, int minute, int second) {
    return uint32_t(hour & 0xFF) << 24 | uint32_t(minute & 0xFF) << 16 | uint32_t(second & 0xFF) << 8;
  }
  // Seconds of the day (the date is not used).
  int Seconds() const { return int(time >> 24) * 3600 + int((time >> 16) & 0xFF) * 60 + int((time >> 8) & 0xFF); }
};

// A fix as the facade hands it to the position module.
struct tag_NmeaData {
  double lat = 0, lon = 0;  // degrees
  double speed = 0;         // km/h
  double course = 0;        // degrees
  double quality = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  double heading = 0;  // device heading, degrees
  int datumFlag = 0;   // 1: shift from WGS-84 into the map datum
};

// A position in engine units.
struct tag_LocPoint {
  uint32_t x = 0;
  uint32_t y = 0;
};

}  // namespace vudo
