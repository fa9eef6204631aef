// The VMP4 tile decoder on any bytes: it must refuse or decode without
// reading out of bounds, allocating without limit or running without end. A
// decoded tile is walked whole so that every record it hands out is touched.

#include <cstddef>
#include <cstdint>

#include "mapengine/data/vmp4/zerudar_decoder.hpp"

namespace {

template <class F>
std::uint64_t walk(const F& feature) {
  std::uint64_t sum = feature.m_id + feature.m_labels.size();
  for (const auto& section : feature.m_sections) {
    for (const auto& p : section->m_points) {
      sum += static_cast<std::uint64_t>(p.m_x) + static_cast<std::uint64_t>(p.m_y) + p.m_coast_edge;
    }
  }
  for (const auto& label : feature.m_labels) sum += label->m_text.length();
  for (const auto& pc : feature.m_point_characteristics) sum += static_cast<std::uint64_t>(pc->m_point_index);
  return sum + feature.m_style->size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 24)) return 0;
  telvoran::MapTile tile;
  if (telvoran::ZerudarDecoder::decodeTile(tile, data, static_cast<int>(size)) != 0) return 0;
  volatile std::uint64_t sum = 0;
  for (const auto& road : tile.m_roads) sum = sum + walk(*road);
  if (tile.m_points) {
    for (const auto& poi : *tile.m_points) sum = sum + walk(poi) + poi.m_station_ids.size();
  }
  for (const auto* list : {&tile.m_areas, &tile.m_buildings}) {
    if (*list) {
      for (const auto& a : **list) sum = sum + walk(a) + a.m_name.length();
    }
  }
  if (tile.m_meshes) {
    for (const auto& m : *tile.m_meshes) {
      sum = sum + m.m_mesh.vertex_count();
      for (std::uint32_t i = 0; i < m.m_mesh.sub_mesh_count(); ++i)
        sum = sum + m.m_mesh.sub_mesh(i)->indices.size();
    }
  }
  return 0;
}
