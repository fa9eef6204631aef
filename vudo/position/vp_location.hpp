#pragma once
// The walking engine's match result, handed by the position module to
// guidance and to the facade. Its own record: the car engine's record of the
// same name has another layout.

#include <cstdint>

namespace vudo {

struct VPLocation {
  int32_t valid = 0;       // 1 after a matching round
  int32_t matchState = 0;  // 0 not matched, 1 matched, 3 projection rejected
  uint32_t lon = 0;        // engine units
  uint32_t lat = 0;
  int32_t direction = 0;  // degrees
  int32_t speed = 0;      // km/h
  int32_t routeId = 0;
  int32_t segment = 0;
  int32_t point = 0;
  uint8_t formWay = 255;
  uint8_t roadClass = 255;
  uint32_t time = 0;
  int32_t heading = 400;
};

}  // namespace vudo
