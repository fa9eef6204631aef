// The maneuver icon renderer with fuzzed icons (road counts, points, roles
// and attributes, as the route decoder hands them over) and fuzzed canvas
// sizes, for every drawn main action, including the cache and the mirroring.
//
// Input: width byte, height byte, main action byte, city byte, road count,
// then per road: point count, attribute, and the point bytes.

#include <cstdint>
#include <memory>
#include <vector>

#include "raz/core/route/route_side_records.hpp"
#include "raz/maneuver/junction_renderer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int width = 1 + data[0] % 160 + (data[0] >= 250 ? 3000 : 0);
  const int height = 1 + data[1] % 160;
  const int action = data[2] % 14;
  const int city = (data[3] & 1) ? 8100 : 1100;
  size_t pos = 5;
  auto icon = std::make_unique<raz::ManeuverIcon>();
  const int roads = data[4] % 8;
  icon->roadCount = static_cast<uint8_t>(roads);
  if (roads > 0) icon->roads = new raz::ManeuverIconRoad*[roads]();
  for (int r = 0; r < roads; ++r) {
    if (pos + 2 > size) break;
    const uint8_t count = data[pos] % 12;
    const uint8_t attribute = data[pos + 1];
    pos += 2;
    if (attribute == 0xFF) continue;  // a null road
    auto* road = new raz::ManeuverIconRoad;
    road->attribute1 = attribute & 7;
    road->attribute2 = attribute >> 3;
    const size_t bytes = size - pos < 2u * count ? (size - pos) & ~size_t(1) : 2u * count;
    road->pointCount = static_cast<uint8_t>(bytes / 2);
    if (bytes > 0) {
      road->points = new uint8_t[bytes];
      for (size_t i = 0; i < bytes; ++i) road->points[i] = data[pos + i];
    }
    pos += bytes;
    icon->roads[r] = road;
  }
  raz::JunctionRenderer renderer;
  renderer.SetManeuverConfig(width, height, 0x203040, 0xC8C8C8, 0x2E9BFF);
  int out = 0;
  for (int type : {3, 11}) {
    unsigned char* bmp = renderer.GetManeuverIcon(icon.get(), type, action, city, out);
    if (bmp != nullptr && out != 54 + width * height * 4) __builtin_trap();
    bmp = renderer.GetManeuverIcon(icon.get(), type, action, city, out);  // cached
    if (bmp != nullptr && out != 54 + width * height * 4) __builtin_trap();
  }
  return 0;
}
