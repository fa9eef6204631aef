#pragma once
// The restricted stretch that a better route found by the traffic update
// avoids (the congestion it avoids is a `tag_AvoidJamArea`). Owned by the
// traffic update; the name is owned by the record.

#include <cstdint>

struct tag_AvoidRestrictionArea {
  float lon = 0;  // degrees
  float lat = 0;
  char16_t* name = nullptr;  // zero-terminated
  uint8_t nameLength = 0;    // code units
  uint16_t value = 0;        // from the reply, handed on unchanged
  uint8_t valueByte = 0;     // likewise
  uint8_t flag = 0;
};
