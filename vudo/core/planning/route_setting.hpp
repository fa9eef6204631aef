#pragma once
// What the walking facade hands its route planner for one request.

#include <cstdint>

namespace vudo {

struct tag_RouteSetting {
  // The host's calculation type; in bus-and-walk requests bits 0-3 are the
  // end point type and bits 4-7 the start point type.
  int32_t calcType = 0;
  int32_t flags = 0;  // 0x400 bus-and-walk, 0x200 automatic source
  uint8_t multiStart = 0;
  uint8_t silent = 0;  // request kind 16: the outcome is never reported
  uint8_t reroute = 0;
  uint8_t unused = 0;
  uint8_t clearFlag10 = 0;
};

enum RouteSettingFlag : int32_t {
  kFlagAutoSource = 0x200,
  kFlagBusAndWalk = 0x400,
};

}  // namespace vudo
