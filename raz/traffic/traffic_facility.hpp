#pragma once
// Road furniture near the car as the traffic service lists it (cameras and
// other traffic facilities), and the record of the one the host shows.

#include <cstdint>

#pragma pack(push, 1)
struct TrafficFacility {
  double longitude = -1;  // degrees
  double latitude = -1;
  int32_t pfid = 0;
  int32_t pftype = -1;
  int32_t type = -1;      // index of its phrase
  uint16_t formWay = 0;
  int32_t distance = 0;   // section length for a section start
  uint16_t angle = 0;     // degrees
  int32_t info = 0;       // speed limit, km/h
  uint8_t illegalType = 0;
  uint16_t illegalTimes = 0;
  uint8_t reserved = 0;
  uint8_t state = 0;
};
#pragma pack(pop)

struct TrafficFacilityInfo {
  double longitude = -1;
  double latitude = -1;
  int32_t type = -1;  // -1: nothing shown
  int32_t distance = 0;
  int32_t speedLimit = 0;
};
