#pragma once
// Runs of area ring points whose edges are coastline: each coast names a
// ring (by its number across the tile's areas), a first point and a count.

#include <cstdint>

#include "mapengine/data/vmp4/chapter.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"

namespace telvoran {

struct Coast {
  std::uint32_t m_section = 0;
  std::uint32_t m_first_point = 0;
  std::uint32_t m_point_count = 0;
};

class WrappingCoastlinesChapter : public Chapter {
 public:
  WrappingCoastlinesChapter() : Chapter(eCompress_Zlib) {}
  CHAPTER getChapterId() const override { return eWrapping_Coastline_Chapter; }
  bool isValid() const override { return m_coasts.size() != 0; }

  void addCoast(const Coast& coast);
  void addCoasts(const vector<Coast>& coasts);

  std::uint32_t m_vertex_pool_index = 0xffffffffu;
  std::uint32_t m_total_points = 0;
  std::uint32_t m_coast_count = 0;
  vector<Coast> m_coasts;

 protected:
  int decode(const std::uint8_t* payload, int length) override;
};

}  // namespace telvoran
