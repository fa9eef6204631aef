#pragma once
// The sample indoor map: floors B1, F1, F2 and F3 laid out inside the
// footprint of the San Francisco building the converter picked (rooms,
// shops, restaurants and services on both sides of a corridor, a lift and
// stairs, names, zoom ranges and the building's outline), one payload per
// floor as the indoor data service sends it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/indoor/indoor_payload_writer.hpp"
#include "tools/mvt_convert/mvt_to_vmp4.hpp"

namespace indoor_sample {

struct IndoorBuilding {
  std::string id;  // base-36 building id, as the building grids list it
  int defaultFloor = 1;
  // Floor number -> the building with that floor (for tests) and its payload.
  std::map<int, indoor_writer::Building> layouts;
  std::map<int, std::vector<uint8_t>> payloads;
  double centreLat = 0, centreLon = 0;  // of the floors' rooms
};

// The four floors inside `footprint`, scrambled with `key`.
IndoorBuilding lay_out(const mvt_convert::IndoorFootprint& footprint, uint64_t key = indoor_writer::kTestKey);

}  // namespace indoor_sample
