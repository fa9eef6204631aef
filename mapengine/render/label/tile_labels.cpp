#include "mapengine/render/label/tile_labels.hpp"

#include <cmath>
#include <cstdio>

#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"
#include "mapengine/render/map_state.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "mapengine/render/tg_grid.hpp"

void TileLabels::Build(const telvoran::MapTile& tile, const char* gridName, const TvVmapV4StyleCache* sheet,
                       int styleLevel, const MapState& camera, float labelScale, float iconSize, bool roads,
                       bool pois) {
  if (gridName == nullptr || sheet == nullptr) return;
  tagGRQRECT area;
  CTvVexaEnv::GetGridArea20(gridName, &area);
  const int level = tile.m_level;
  for (uint32_t r = 0; roads && r < tile.m_roads.size(); ++r) {
    const auto& road = *tile.m_roads[r];
    if (!road.m_style || road.m_style->size() == 0) continue;
    const VmapStyleRecord* record = TgGrid::findStyleRecord(sheet, *road.m_style, true, styleLevel);
    if (record == nullptr) continue;
    for (uint32_t s = 0; s < road.m_sections.size() && s < road.m_labels.size(); ++s) {
      const std::string name(road.m_labels[s]->m_text.c_str(), road.m_labels[s]->m_text.size());
      LineLabelItem* line = GenLineLabelWithStyle(name.c_str(), record, styleLevel, kLabelRoadName, labelScale);
      if (line == nullptr) continue;
      std::vector<float> xy;
      for (uint32_t i = 0; i < road.m_sections[s]->m_points.size(); ++i) {
        const auto& p = road.m_sections[s]->m_points[i];
        int64_t x20 = 0, y20 = 0;
        if (!TgGrid::TileToP20(area, level, road.m_coord_bits, p.m_x, p.m_y, &x20, &y20)) continue;
        float gx = 0, gy = 0;
        camera.P20toGLcoordinate(static_cast<double>(x20), static_cast<double>(y20), &gx, &gy);
        xy.push_back(gx);
        xy.push_back(gy);
      }
      if (xy.size() < 4) {
        delete line;
        continue;
      }
      m_roads.push_back(std::make_unique<Road>(xy.data(), static_cast<int>(xy.size() / 2)));
      line->road = m_roads.back().get();
      line->priority = road.m_min_level - std::trunc(road.m_min_level);
      m_roads.back()->SetRoadName(line, nullptr, nullptr);
      m_items.emplace_back(line);
    }
  }
  if (!pois || !tile.m_points) return;
  for (uint32_t i = 0; i < tile.m_points->size(); ++i) {
    const auto& poi = (*tile.m_points)[i];
    if (poi.m_labels.size() == 0 || poi.m_sections.size() == 0 || poi.m_sections[0]->m_points.size() == 0) continue;
    if (!poi.m_style || poi.m_style->size() == 0) continue;
    const VmapStyleRecord* record = TgGrid::findStyleRecord(sheet, *poi.m_style, false, styleLevel);
    const auto& at = poi.m_sections[0]->m_points[0];
    int64_t x20 = 0, y20 = 0;
    if (record == nullptr || !TgGrid::TileToP20(area, level, poi.m_coord_bits, at.m_x, at.m_y, &x20, &y20)) continue;
    PointLabelItem* label = GenPointLabelWithStyle(record, styleLevel, poi.m_labels[0]->m_label_attr & 0xff,
                                                   kLabelPoiOfStandardGrid, labelScale, iconSize);
    if (label == nullptr) continue;
    const std::string name(poi.m_labels[0]->m_text.c_str(), poi.m_labels[0]->m_text.size());
    label->desc.SetNameUtf8(name.c_str());
    label->x20 = static_cast<int32_t>(x20);
    label->y20 = static_cast<int32_t>(y20);
    label->featureId = poi.m_id;
    label->priority = poi.m_min_level - std::trunc(poi.m_min_level);
    char suffix[40];
    std::snprintf(suffix, sizeof(suffix), ",%d,%d", label->x20, label->y20);
    label->desc.SetKeySuffix(suffix);
    m_items.emplace_back(label);
  }
}

std::vector<BaseLabelItem*> TileLabels::Candidates() const {
  std::vector<BaseLabelItem*> out;
  out.reserve(m_items.size());
  for (const auto& item : m_items) out.push_back(item.get());
  return out;
}
