#pragma once
// One start, way or end point of a walking request, also kept as a route's
// child points (up to 8 per end).

#include <cstdint>

namespace vudo {

struct tag_ChildPoiInfo {
  // Bits 6-7 non-zero: an indoor point; bits 0-5: the point's id type.
  uint8_t type = 0;
  uint8_t floor = 0;
  uint8_t nameLength = 0;      // UTF-16 units
  uint8_t idLength = 0;        // UTF-16 units
  uint8_t parentIdLength = 0;  // UTF-16 units
  char16_t name[128] = {};     // up to 127 units and a terminator
  char16_t id[12] = {};        // up to 11 units and a terminator
  char16_t parentId[13] = {};  // up to 12 units and a terminator
  float lon = 0;               // degrees
  float lat = 0;

  bool IsIndoor() const { return (type & 0xC0) != 0; }
  int IdType() const { return type & 0x3F; }
};

}  // namespace vudo
