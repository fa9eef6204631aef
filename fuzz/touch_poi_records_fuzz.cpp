// The engine's POI hit records into QVTouchPoi values: the first four bytes
// are the count the engine reports (any sign), the rest the records.

#include <cstdint>
#include <cstring>
#include <vector>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/qv_touch_poi.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int32_t count = 0;
  std::memcpy(&count, data, 4);
  const size_t available = (size - 4) / sizeof(vx_mappoi_struct);
  std::vector<vx_mappoi_struct> records(available);
  if (available > 0) std::memcpy(records.data(), data + 4, available * sizeof(vx_mappoi_struct));
  // The engine's array holds exactly the records it counts.
  const int n = count < 0 ? count : static_cast<int>(static_cast<size_t>(count) < available ? count : available);
  const auto pois = QVTouchPoisFromRecords(records.empty() ? nullptr : records.data(), n);
  for (const auto& poi : pois) {
    if (poi->name().size() > 64 * 3 || poi->uid().size() > 20) __builtin_trap();
  }
  return 0;
}
