#pragma once
// One parsed answer of the traffic radio's front query: what the service says
// lies ahead of the car, as a candidate for a broadcast.

#include <cstdint>

struct TrafficInfo {
  int32_t cls = 0;        // service class (4 is stored as 3)
  int32_t roadClass = 0;
  int32_t formWay = 0;
  int32_t length = 0;
  int32_t speed = 0;
  int32_t eta = 0;
  int32_t id = -1;        // event or board id
  int32_t nearby = 0;
  int32_t distance = -1;
  uint8_t eventType = 255;
  uint8_t boardStates[3] = {0, 0, 0};
  double longitude = -1;
  double latitude = -1;
  double endLongitude = -1;
  double endLatitude = -1;
};
