#pragma once
// What the facade hands the route planner for one planning request.

#include <cstdint>

// Settings of one route request, filled by the facade.
struct tag_RouteSetting {
  int32_t calcType = 0;   // the host's calculation type, 0-13
  int32_t routeFlag = 0;  // flag bits; the planner adds its fixed bits
  uint8_t startType = 0;  // 0 car position, 1 start points from the host, 2 start POI
  uint8_t silence = 0;    // planned in the background while navigation goes on
  uint8_t reroute = 0;    // after leaving the route
  uint8_t locationType = 0;
  uint8_t clearFlag10 = 0;  // clear bit 0x10 of the flag
  uint8_t avoidLinks = 0;   // send the avoided-link block
  uint8_t etaRestriction = 0;
  uint8_t extendedContent = 0;
  float startAngle = -1;        // degrees clockwise from north; negative when unknown
  float angleCredibility = 0;   // 0 when unknown
};

// One start, via or end point.
struct tag_PointOfInterest {
  double lon = 0;  // degrees
  double lat = 0;
  const char* poiId = nullptr;  // zero-terminated, may be absent
  int32_t hasPoiId = 0;
  const char* typeCode = nullptr;  // zero-terminated, may be absent
  int32_t hasTypeCode = 0;         // used when above 0
  int32_t poiFlag = 0;
};
