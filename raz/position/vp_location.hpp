#pragma once
// The matched location that vehicle position hands to the facade and on to
// guidance, copied by value.

#include <cstdint>

#include "raz/baselib/geo_point.hpp"

struct VPLocation {
  int32_t valid = 0;      // 1 matched, 0 dead-reckoned
  int32_t useAltPos = 0;  // show altPos/altDir instead of pos/dir
  int32_t onRoute = 0;    // 1 matched on the navigation route
  tag_GeoPoint pos;       // engine units, offset datum
  tag_GeoPoint altPos;
  int32_t altDir = 0;
  int32_t dir = 0;    // whole degrees, clockwise from north
  int32_t speed = 0;  // km/h
  int32_t routeUID = -1;
  int32_t segIndex = -1;
  int32_t pointIndex = -1;
  uint8_t formway = 255;
  uint8_t roadClass = 255;
  uint8_t linkSpeed = 255;
  uint8_t ownership = 255;
  int32_t daySeconds = 0;  // seconds since local midnight
};
