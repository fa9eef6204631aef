#pragma once
// The label candidates of one decoded vector tile: a road-name line label
// along each named road section (with its Road in GL units) and a point label
// for each named POI, styled from the sheet at the grid's style level. The
// set owns its roads and template items; the labels manager places clones.

#include <memory>
#include <vector>

#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/label/label_road.hpp"

class MapState;
class TvVmapV4StyleCache;
namespace telvoran {
struct MapTile;
}

class TileLabels {
 public:
  // GL units are the camera's (its reference grid); the icon size in pixels.
  // Road names and POI names as asked.
  void Build(const telvoran::MapTile& tile, const char* gridName, const TvVmapV4StyleCache* sheet, int styleLevel,
             const MapState& camera, float labelScale, float iconSize, bool roads = true, bool pois = true);
  std::vector<BaseLabelItem*> Candidates() const;
  size_t RoadCount() const { return m_roads.size(); }

 private:
  std::vector<std::unique_ptr<Road>> m_roads;
  std::vector<std::unique_ptr<BaseLabelItem>> m_items;
};
