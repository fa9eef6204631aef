// Map data replies: the first byte picks the data kind, the rest is the
// reply. Every payload handed on must lie inside the reply and carry a name;
// each traffic payload is also read into a traffic record and renewed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "mapkit/services/map_data_reply.hpp"
#include "mapkit/services/vxgl_map_vtmc_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int kKinds[] = {0, 1, 3, 4, 7, 8, 9, 10};
  const int kind = kKinds[data[0] % 8];
  const std::span<const uint8_t> reply(data + 1, size - 1);
  vx_split_map_data_reply(reply, kind, [&](const MapDataPayload& p) {
    if (p.tileName.empty() || p.bytes.data() < reply.data() ||
        p.bytes.data() + p.bytes.size() > reply.data() + reply.size())
      std::abort();
    if (kind == 4) {
      if (auto record = VXGLMapVTMCData::dataWithGridName(p.tileName, p.bytes)) record->updateTimeStamp(7);
    }
  });
  return 0;
}
