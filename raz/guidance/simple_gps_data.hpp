#pragma once
// A plain fix that guidance keeps near the end of a segment, to tell a car
// parked for long from one waiting at a junction.

#include <cstdint>

struct tag_SimpleGpsData {
  uint32_t x = 0;  // engine units
  uint32_t y = 0;
  uint32_t speed = 0;       // km/h
  uint32_t secondOfDay = 0;
};
