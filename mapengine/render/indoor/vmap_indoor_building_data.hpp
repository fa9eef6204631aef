#pragma once
// One floor of one building in memory: the building id, the floor and the
// payload, exactly as the map data service sent it (from the disk cache) and,
// once parsed, its records. An item stored as "no data" has neither.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/render/indoor/indoor_parser.hpp"

struct VmapIndoorBuildingData {
  std::string buildingId;  // at most 32 characters
  int16_t floor = 0;
  std::vector<uint8_t> payload;
  std::unique_ptr<indoor_parser::Building> parsed;
  std::string key;  // "<id>-<floor>", the data cache's key

  // The data cache key, made on first use.
  const char* GetKeyName() {
    if (key.empty()) key = buildingId + "-" + std::to_string(floor);
    return key.c_str();
  }
};
