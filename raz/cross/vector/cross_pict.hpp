#pragma once
// A decoded vector junction: its roads as polylines in the picture space
// asked from the service (200 x 200), with the flags that name the entering
// and the leaving road.

#include <cstdint>
#include <vector>

struct tagShapeNodeCoor {
  int32_t x = 0;
  int32_t y = 0;
};

class CCrossRoad {
 public:
  // Road flags: bit 26 entering road, bit 27 leaving road; the low byte
  // classifies the road (bits 4-7 = 1 with bits 0-3 = 0 or 6: broad road).
  static constexpr uint32_t kEntering = 0x4000000u;
  static constexpr uint32_t kLeaving = 0x8000000u;

  int AddShapePoint(int32_t x, int32_t y) {
    m_points.push_back({x, y});
    m_pointCount = static_cast<uint16_t>(m_points.size());
    return 1;
  }

  uint32_t m_flags = 0;
  uint8_t m_one = 1;
  tagShapeNodeCoor m_first;
  uint16_t m_pointCount = 0;
  std::vector<tagShapeNodeCoor> m_points;
};

class CCrossPict {
 public:
  CCrossPict() = default;
  ~CCrossPict() {
    for (CCrossRoad* road : m_roads) delete road;
  }
  CCrossPict(const CCrossPict&) = delete;
  CCrossPict& operator=(const CCrossPict&) = delete;

  std::vector<CCrossRoad*> m_roads;  // owned
  uint8_t m_pictureFlag = 0;
  uint16_t m_third = 0;
  uint16_t m_width = 176;
  uint16_t m_height = 164;
  int32_t m_first = 0;
  int32_t m_second = 0;
};
