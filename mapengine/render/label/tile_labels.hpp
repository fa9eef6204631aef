#pragma once
// The label candidates of one decoded vector tile, styled from the sheet at
// the grid's style level:
// - road grids (kind 0): a road-name line label along each named road
//   section (with its Road in GL units), a road shield where the section
//   carries one, and for subway lines (record 20015) the line label and its
//   station bubble;
// - standard and POI grids (kinds 7 and 8): a point label for each POI, its
//   kind and style record chosen by the POI's style (see the table in
//   Build).
// Features below their lowest level (the integer part of their min level
// against the zoom the grid was built at) get no label, as the grid draws
// nothing of them. The set owns its roads and template items; the labels
// manager places clones.

#include <memory>
#include <vector>

#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/label/label_road.hpp"

class MapState;
struct tagGRQRECT;
class TvVmapV4StyleCache;
namespace telvoran {
struct MapTile;
}

struct TileLabelOptions {
  int gridKind = 0;          // 0 road map, 7 standard map, 8 POI
  float gridZoom = 0;        // the zoom the grid was built at
  int mapMode = 0;           // the render context's first map mode value
  bool prefer10007 = true;   // the labels manager's style lookup mode
  float labelScale = 1.0f;
  float iconSize = 12.0f;    // pixels
  float bigIconSize = 32.0f; // pixels

  bool operator==(const TileLabelOptions&) const = default;
};

class TileLabels {
 public:
  // GL units are the camera's (its reference grid).
  void Build(const telvoran::MapTile& tile, const char* gridName, const TvVmapV4StyleCache* sheet, int styleLevel,
             const MapState& camera, const TileLabelOptions& options);
  std::vector<BaseLabelItem*> Candidates() const;
  size_t RoadCount() const { return m_roads.size(); }

  // The POI label attribute and style record for a POI styled by `record`
  // (0 when the POI gets no label): 2 for 10001/24, 11 for 10002/11, 8 for
  // 10005/41 and 10006/2, 7 for the other 10005/10006 sub-styles, else
  // `attribute`. In map mode 0, 10001/24 takes the record (10001, 148) and
  // the 10005/10006 sub-styles not kept take (10005, 63); without that
  // point record the POI gets no label.
  static const VmapStyleRecord* PoiLabelStyle(const TvVmapV4StyleCache* sheet, const VmapStyleRecord* record,
                                              int mapMode, uint32_t* attribute);

 private:
  void BuildRoads(const telvoran::MapTile& tile, const TvVmapV4StyleCache* sheet, int styleLevel,
                  const MapState& camera, const TileLabelOptions& options, const tagGRQRECT& area);
  void BuildPois(const telvoran::MapTile& tile, const TvVmapV4StyleCache* sheet, int styleLevel,
                 const TileLabelOptions& options, const tagGRQRECT& area);

  std::vector<std::unique_ptr<Road>> m_roads;
  std::vector<std::unique_ptr<BaseLabelItem>> m_items;
};
