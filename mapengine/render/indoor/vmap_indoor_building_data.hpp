#pragma once
// One floor of one building as read back from the indoor disk cache: the
// building id, the floor the stored item holds and its payload exactly as
// the map data service sent it. An item stored as "no data" has an empty
// payload.

#include <cstdint>
#include <string>
#include <vector>

struct VmapIndoorBuildingData {
  std::string buildingId;  // at most 32 characters
  int16_t floor = 0;
  std::vector<uint8_t> payload;
};
