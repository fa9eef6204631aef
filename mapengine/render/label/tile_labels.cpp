/*
 * Turns the roads or points of one decoded tile into label templates. Build gets the grid's area
 * from its name and then, by grid kind, runs the road pass or the POI pass; other kinds give
 * nothing. Road sections become polylines in the camera's GL units, while POI labels keep the
 * integer coordinates from TileToP20. Both passes append to the owned lists without emptying them,
 * so a second Build adds to the first. Road items point at a Road owned by the same object, which
 * must outlive their use of it.
 */
#include "mapengine/render/label/tile_labels.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "mapengine/base/tv_std_string_utils.hpp"
#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"
#include "mapengine/render/map_state.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "mapengine/render/tg_grid.hpp"

namespace {

constexpr int kShieldRecord = 40001;

// Whether a feature of `minLevel` is drawn at `zoom`: whole levels compared
// in floating point (a level read from a tile may lie far outside int
// range); a level that is not a number is out of range and never drawn.
bool DrawnAt(float zoom, float minLevel) {
  // Zoom 15.2 against level 15.8 compares 15 with 15, so the feature is drawn; against level 16.0
  // it is not.
  return std::isfinite(minLevel) && std::trunc(zoom) >= std::trunc(minLevel);
}

// 15.25 gives 0.25: the whole part decides visibility in DrawnAt, and this remainder becomes the
// label's priority.
float Fraction(float level) { return level - std::trunc(level); }

// Copies by length. The result is a temporary at the call sites, so its c_str() is valid only
// until the end of that statement.
std::string Text(const telvoran::LabelText& s) { return std::string(s.c_str(), s.size()); }

// Null for a missing sheet, a missing record and a record of another kind alike, so a result that
// is not null can be used as a point style.
const VmapStyleRecord* PointRecord(const TvVmapV4StyleCache* sheet, int first, int second) {
  const VmapStyleRecord* r = sheet != nullptr ? sheet->GetStyleRecord(first, second) : nullptr;
  return r != nullptr && r->Kind() == kStyleKindPoi ? r : nullptr;
}

}  // namespace

// `attribute` is read-write: the caller puts in the grid's default, and it stays unless one of the
// special styles below replaces it. It may already be changed when null is returned, so the caller
// needs a fresh value for each POI.
const VmapStyleRecord* TileLabels::PoiLabelStyle(const TvVmapV4StyleCache* sheet, const VmapStyleRecord* record,
                                                 int mapMode, uint32_t* attribute) {
  if (record == nullptr || record->Kind() != kStyleKindPoi) return nullptr;
  const int id = record->FirstKey(), sub = record->SecondKey();
  if (id == 10001 && sub == 24) {
    *attribute = kLabelPoi10001;
    return mapMode == 0 ? PointRecord(sheet, 10001, 148) : record;
  }
  if (id == 10002 && sub == 11) {
    *attribute = kLabelRoadTipPoi;
    return record;
  }
  // These two exact pairs must be tested before the general 10005/10006 case below, which would
  // otherwise mark them as stations.
  if ((id == 10005 && sub == 41) || (id == 10006 && sub == 2)) {
    *attribute = kLabelIconCentre;
    return record;
  }
  if (id == 10005 || id == 10006) {
    *attribute = kLabelPoiStation;
    return mapMode == 0 && TgGrid::CheckSubwaySationStyleChange(sub) != 0 ? PointRecord(sheet, 10005, 63) : record;
  }
  return record;
}

void TileLabels::Build(const telvoran::MapTile& tile, const char* gridName, const TvVmapV4StyleCache* sheet,
                       int styleLevel, const MapState& camera, const TileLabelOptions& options) {
  // A style level outside 1 to 20 leaves the set as it was, without an error.
  if (gridName == nullptr || sheet == nullptr || styleLevel < 1 || styleLevel > 20) return;
  tagGRQRECT area;
  CTvVexaEnv::GetGridArea20(gridName, &area);
  if (options.gridKind == 0) BuildRoads(tile, sheet, styleLevel, camera, options, area);
  if (options.gridKind == 7 || options.gridKind == 8) BuildPois(tile, sheet, styleLevel, options, area);
}

void TileLabels::BuildRoads(const telvoran::MapTile& tile, const TvVmapV4StyleCache* sheet, int styleLevel,
                            const MapState& camera, const TileLabelOptions& options, const tagGRQRECT& area) {
  const int level = tile.m_level;
  for (uint32_t r = 0; r < tile.m_roads.size(); ++r) {
    const auto& road = *tile.m_roads[r];
    if (!DrawnAt(options.gridZoom, road.m_min_level) || !road.m_style || road.m_style->size() == 0) continue;
    const VmapStyleRecord* record = TgGrid::findStyleRecord(sheet, *road.m_style, true, styleLevel);
    if (record == nullptr || record->Kind() != kStyleKindLine) continue;
    const int id = record->FirstKey();
    const uint32_t lineKind = id == kRailwayRecord ? kLabelLine20010 : id == kSubwayRecord ? kLabelSubwayLine : kLabelRoadName;
    const float priority = Fraction(road.m_min_level);
    // Labels and shields are matched to sections by index, and either list may be shorter than the
    // section list, hence the bound check before each access.
    for (uint32_t s = 0; s < road.m_sections.size(); ++s) {
      std::unique_ptr<LineLabelItem> line;
      if (s < road.m_labels.size()) {
        line.reset(GenLineLabelWithStyle(Text(road.m_labels[s]->m_text).c_str(), record, styleLevel, lineKind,
                                         options.labelScale));
      }
      std::unique_ptr<PointLabelItem> shield;
      if (s < road.m_shields.size()) {
        const auto& text = road.m_shields[s];
        const VmapStyleRecord* shieldRecord =
            sheet->GetStyleRecord(kShieldRecord, static_cast<int32_t>(text->m_shield_kind));
        const auto* item = shieldRecord != nullptr
                               ? dynamic_cast<const VmapPoiStyleItem*>(shieldRecord->GetStyleItem(styleLevel))
                               : nullptr;
        // A shield needs a record for its own kind under 40001, a point style item at this style
        // level, and a display type other than 0.
        if (item != nullptr && item->displayType != 0) {
          shield.reset(GenRoadShieldLabelWithStyle(Text(text->m_text).c_str(), shieldRecord, styleLevel,
                                                   options.labelScale, options.iconSize));
        }
      }
      std::unique_ptr<PointLabelItem> bubble;
      if (line && lineKind == kLabelSubwayLine) {
        // The road id is added before the bubble is made from the line, so the generator sees it.
        line->subwayIds.push_back(static_cast<int64_t>(road.m_id));
        bubble.reset(GenPointLabelWithLineLabel(*line, kLabelSubwayStation));
      }
      // A bubble exists only together with a line, so these two tests cover it. Leaving here saves
      // converting the points of a section without labels.
      if (!line && !shield) continue;
      std::vector<float> xy;
      const auto& points = road.m_sections[s]->m_points;
      xy.reserve(static_cast<size_t>(points.size()) * 2);
      for (uint32_t i = 0; i < points.size(); ++i) {
        int64_t x20 = 0, y20 = 0;
        // A point that cannot be converted is left out, and its neighbours are then joined
        // directly.
        if (!TgGrid::TileToP20(area, level, road.m_coord_bits, points[i].m_x, points[i].m_y, &x20, &y20)) continue;
        float gx = 0, gy = 0;
        camera.P20toGLcoordinate(static_cast<double>(x20), static_cast<double>(y20), &gx, &gy);
        xy.push_back(gx);
        xy.push_back(gy);
      }
      // Four floats are two points, the least that make a line. Leaving here frees the items, as
      // the unique_ptrs still own them.
      if (xy.size() < 4) continue;
      m_roads.push_back(std::make_unique<Road>(xy.data(), static_cast<int>(xy.size() / 2)));
      Road* geometry = m_roads.back().get();
      // The Road gets plain pointers while the unique_ptrs own the items. The release() calls
      // below move ownership to m_items without moving the objects, so these addresses stay good.
      geometry->SetRoadName(line.get(), shield.get(), bubble.get());
      for (BaseLabelItem* item : {static_cast<BaseLabelItem*>(line.get()), static_cast<BaseLabelItem*>(shield.get()),
                                  static_cast<BaseLabelItem*>(bubble.get())}) {
        if (item == nullptr) continue;
        item->road = geometry;
        // The shield keeps the priority it was made with; the line and the bubble take the road's.
        if (item != shield.get()) item->priority = priority;
      }
      if (line) m_items.emplace_back(line.release());
      if (shield) m_items.emplace_back(shield.release());
      if (bubble) m_items.emplace_back(bubble.release());
    }
  }
}

void TileLabels::BuildPois(const telvoran::MapTile& tile, const TvVmapV4StyleCache* sheet, int styleLevel,
                           const TileLabelOptions& options, const tagGRQRECT& area) {
  if (!tile.m_points) return;
  const int level = tile.m_level;
  const uint32_t gridAttribute = options.gridKind == 7 ? kLabelPoiOfStandardGrid : kLabelPoiOfPoiGrid;
  for (uint32_t i = 0; i < tile.m_points->size(); ++i) {
    const auto& poi = (*tile.m_points)[i];
    if (poi.m_sections.size() == 0 || poi.m_sections[0]->m_points.size() == 0) continue;
    if (!poi.m_style || poi.m_style->size() == 0 || !DrawnAt(options.gridZoom, poi.m_min_level)) continue;
    const auto& at = poi.m_sections[0]->m_points[0];
    int64_t x20 = 0, y20 = 0;
    if (!TgGrid::TileToP20(area, level, poi.m_coord_bits, at.m_x, at.m_y, &x20, &y20)) continue;
    // The label stores 32-bit coordinates, so a point outside that range is dropped here instead
    // of being cut by the casts below.
    if (x20 < INT32_MIN || x20 > INT32_MAX || y20 < INT32_MIN || y20 > INT32_MAX) continue;
    // The attribute applies to this POI only.
    uint32_t attribute = gridAttribute;
    const VmapStyleRecord* record = PoiLabelStyle(
        sheet, TgGrid::findStyleRecord(sheet, *poi.m_style, options.prefer10007, styleLevel), options.mapMode,
        &attribute);
    if (record == nullptr) continue;
    std::unique_ptr<PointLabelItem> label(GenPointLabelWithStyle(
        record, styleLevel, static_cast<uint32_t>(poi.m_poi_attr2) & 0xff, attribute, options.labelScale,
        options.iconSize, options.bigIconSize));
    if (!label) continue;
    for (uint32_t k = 0; k < poi.m_station_ids.size(); ++k) label->subwayIds.push_back(poi.m_station_ids[k]);
    label->featureId = poi.m_poi_id;
    label->x20 = static_cast<int32_t>(x20);
    label->y20 = static_cast<int32_t>(y20);
    // Written only for a POI with a building id; the layout treats an indoorId that starts with a
    // zero byte as no building.
    if (poi.m_indoor_business_id != 0) TvStdStringUtils::Int64ToChar36(poi.m_indoor_business_id, label->indoorId);
    label->priority = Fraction(poi.m_min_level);
    char suffix[48];
    if (poi.m_labels.size() > 0) {
      label->desc.SetNameUtf8(Text(poi.m_labels[0]->m_text).c_str());
      // The name may be cut down to nothing here, and the POI is then dropped even if it has an
      // icon.
      label->desc.CutName(g_word_delsplitflag(label->desc.MutableName(), label->desc.NameLength()));
      if (label->desc.NameLength() == 0) continue;
      std::snprintf(suffix, sizeof(suffix), ",%d,%d", label->x20, label->y20);
    } else {
      // Without a text the icon is the whole label, so an icon id of 0 or less leaves nothing to
      // show.
      if (label->GetIconid() <= 0) continue;
      // Icon 12 at (100, 200) gives "12,100,200", where a named POI gives ",100,200". Three ints
      // of at most 11 characters, two commas and the terminator take 36 bytes, within the 48.
      std::snprintf(suffix, sizeof(suffix), "%d,%d,%d", label->GetIconid(), label->x20, label->y20);
    }
    label->desc.SetKeySuffix(suffix);
    m_items.emplace_back(label.release());
  }
}

// The pointers stay owned by m_items and follow the order of building. Layout clones them before
// placing, so the templates can serve again.
std::vector<BaseLabelItem*> TileLabels::Candidates() const {
  std::vector<BaseLabelItem*> out;
  out.reserve(m_items.size());
  for (const auto& item : m_items) out.push_back(item.get());
  return out;
}
