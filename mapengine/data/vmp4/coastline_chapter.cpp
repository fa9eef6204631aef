/*
 * Reads a tile's coastline runs from a chapter payload made of varints: a pool index, a point
 * total and a count, then four values for each run. Runs can also be appended by hand through
 * addCoast, which updates the totals that decode takes from the payload instead.
 */
#include "mapengine/data/vmp4/coastline_chapter.hpp"

#include "mapengine/base/base_log.hpp"
#include "mapengine/data/vmp4/bit_reader.hpp"

namespace telvoran {

int WrappingCoastlinesChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  reader.readVarint(m_vertex_pool_index);
  if (m_vertex_pool_index == 0xffffffffu) {
    callback("v4decoder Wrapping Coastlines Chapter assert failed!");
    return -1;
  }
  reader.readVarint(m_total_points);
  std::uint32_t count = 0;
  reader.readVarint(count);
  // The count comes from the payload, so it must pass admit before reallocate uses it.
  if (!admit(count, sizeof(Coast))) return -1;
  // Set once for the whole list, so the loop pushes directly; going through addCoast would turn a
  // count of 3 into 6.
  m_coast_count = count;
  m_coasts.reallocate(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Coast coast;
    std::uint32_t must_be_zero = 0;
    reader.readVarint(coast.m_section);
    reader.readVarint(coast.m_first_point);
    reader.readVarint(coast.m_point_count);
    reader.readVarint(must_be_zero);
    if (must_be_zero != 0) {
      callback("v4decoder Wrapping Coastlines Chapter assert failed!");
      return -1;
    }
    m_coasts.push_back(coast);
  }
  return 0;
}

void WrappingCoastlinesChapter::addCoast(const Coast& coast) {
  m_coasts.push_back(coast);
  ++m_coast_count;
  m_total_points += coast.m_point_count;
}

void WrappingCoastlinesChapter::addCoasts(const vector<Coast>& coasts) {
  for (const Coast& coast : coasts) addCoast(coast);
}

}  // namespace telvoran
