#pragma once
// One fix as the probe collection receives it: vehicle position fills the
// time, position, speed, course and match fields; the facade's frame adds
// whether GPS navigation runs and the route strategy.

#include <cstdint>

struct tag_ProbeInformation {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // local time of the fix
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
  double speed = 0;      // km/h
  double course = 0;     // degrees
  int32_t onRoute = 0;   // matched on the route, within 100 m of the match
  int32_t naviRunning = 0;
  int32_t strategyFour = 0;
  uint8_t lastPiece = 0;
  uint8_t mainAction = 0;
  uint32_t matchedX = 0;  // engine units; the fix when not matched
  uint32_t matchedY = 0;
};
