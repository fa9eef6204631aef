// TgGrid: from a decoded tile to style layers, and the layers' upload and
// drawing.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mapengine/data/cache/vmap_grid_data.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "mapengine/render/layer/tg_layer.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"

namespace {

using telvoran::MapTile;
using RoadF = telvoran::RoadFeature<int>;
using PolygonF = telvoran::PolygonFeature<int>;
using SectionF = telvoran::Section<int>;
using PointF = Telvoran::Point<int>;

// Looked up by findStyleRecord ahead of the other entries of a feature's style map.
constexpr int kStyleDefault = 10007;
// Roads whose record has this or the next value as its first key go to m_aboveLevel, which
// DrawGridAfterZlevelLines draws apart from the ordinary layers.
constexpr int kStyleAboveLevelA = 20012;
constexpr int kStyleAboveLevelB = 20015;
// Areas whose record has this first key go to m_subway instead of m_layers, so they can also be
// drawn by themselves.
constexpr int kStyleSubwayArea = 30003;

// Upper limit read by ShapeBuildings while another thread may set it, hence atomic. No other data
// depends on it, so the relaxed load there is enough.
std::atomic<int> g_mostShapeThreads{TgGrid::kDefaultShapeThreads};

// Whole levels compared, as integer truncation would, but in floating point:
// a level read from a tile may lie far outside int range.
bool BelowZoom(float zoom, float minLevel) {
  // Zoom 15.2 against level 15.9 compares 15 with 15 and is not below; zoom 14.99 against level 15
  // is.
  return std::trunc(zoom) < std::trunc(minLevel);
}

// A road or area feature left out at this zoom: below its level, or without
// a style. The buildings shaped ahead and those added skip the same ones.
template <class Feature>
bool LeftOut(float zoom, const Feature& feature) {
  // The null and empty tests also protect the callers, which dereference m_style and read its
  // first entry once this has returned false.
  return BelowZoom(zoom, feature.m_min_level) || !feature.m_style || feature.m_style->size() == 0;
}

// The first entry of the style map, in the map's order.
bool FirstStyle(const telvoran::Hashmap<int, int>& styles, int* key, int* value) {
  // An empty map gives false and leaves key and value untouched, so callers set both to zero
  // beforehand.
  telvoran::Hashmap<int, int>::iterator it;
  it.reset(styles);
  if (!it.next()) return false;
  *key = it.key();
  *value = it.value();
  return true;
}

// Cubic curve point, each coordinate rounded by adding 0.5 and truncating.
void Bezier(const double p[4][2], double t, double out[2]) {
  for (int k = 0; k < 2; ++k) {
    const double a = p[0][k], b = p[1][k], c = p[2][k], d = p[3][k];
    // Polynomial form of the curve: t = 0 leaves a, and at t = 1 the terms cancel down to d, so a
    // flattened curve starts and ends on its own end points.
    const double v = a + 3 * t * (b - a) + 3 * t * t * (a - 2 * b + c) + t * t * t * (d - a + 3 * b - 3 * c);
    out[k] = std::trunc(v + 0.5);
  }
}

}  // namespace

TgGrid::~TgGrid() = default;

// Maps a point of a tile to the level-20 plane and flips y, so y = 0 lands on the far side from
// area.y. A tile side of 2^coordBits units covers 2^(28 - level) plane units, which makes the
// scale a plain shift: level 15 with 10 bits gives shift 3, and x = 512 lands 4096 beyond area.x.
// On false the outputs are not written.
bool TgGrid::TileToP20(const tagGRQRECT& area, int level, int coordBits, int64_t x, int64_t y, int64_t* x20,
                       int64_t* y20) {
  const int shift = 28 - coordBits - level;
  if (coordBits < 0 || coordBits > 30 || shift < 0 || shift > 40) return false;
  const int64_t g = int64_t{1} << coordBits;
  // The last coordinate is widened to the full side, 1023 to 1024 for 10 bits, so that shapes
  // reach the tile's edge instead of stopping one unit short of the next tile.
  if (x == g - 1) x = g;
  if (y == g - 1) y = g;
  *x20 = x * (int64_t{1} << shift) + area.x;
  *y20 = (g - y) * (int64_t{1} << shift) + area.y;
  return true;
}

namespace {

// A level-20 point in GL units onto `list` (a new part with `move`); left out
// when it repeats the last point added (`hasLast`, `lastX`, `lastY`).
void AppendGLPoint(const TgMapParameter& parameters, GlfloatPointList& list, bool& hasLast, float& lastX, float& lastY,
                   int64_t x20, int64_t y20, bool move) {
  float gx = 0, gy = 0;
  parameters.P20toGLcoordinate(x20, y20, &gx, &gy);
  // A move is kept even when it repeats the last point, because it has to open a new part.
  if (!move && hasLast && std::fabs(gx - lastX) < 1e-11f && std::fabs(gy - lastY) < 1e-11f) return;
  if (move) {
    list.MoveTo(gx, gy, 0);
  } else {
    list.LineTo(gx, gy, 0);
  }
  lastX = gx;
  lastY = gy;
  hasLast = true;
}

}  // namespace

// Works on the scratch list m_temp and the last-point state held in the grid. AreaSectionPoints
// keeps the same state in locals, which lets it run on several threads.
void TgGrid::AddGLPoint(int64_t x20, int64_t y20, bool move) {
  AppendGLPoint(m_parameters, m_temp, m_hasLast, m_lastX, m_lastY, x20, y20, move);
}

// Points first..last of a section, curves flattened.
void TgGrid::AddSectionPoints(const void* sectionPtr, int first, int last, int coordBits, bool move) {
  const auto& points = static_cast<const SectionF*>(sectionPtr)->m_points;
  auto add = [&](double x, double y, bool asMove) {
    int64_t x20 = 0, y20 = 0;
    if (!TileToP20(m_area20, m_level, coordBits, static_cast<int64_t>(x), static_cast<int64_t>(y), &x20, &y20)) return;
    AddGLPoint(x20, y20, asMove);
  };
  // One cubic being gathered: slot 0 is the last point reached, 1 and 2 are the control points and
  // 3 is the end. `pending` counts the control points held, from 0 to 2.
  double slots[4][2] = {};
  int pending = 0;
  auto curve = [&]() {
    double a[2], c[2];
    Bezier(slots, 0.2, a);
    Bezier(slots, 0.8, c);
    const float ux = static_cast<float>(a[0] - slots[0][0]), uy = static_cast<float>(a[1] - slots[0][1]);
    const float vx = static_cast<float>(slots[3][0] - c[0]), vy = static_cast<float>(slots[3][1] - c[1]);
    // Cosine of the turn between the curve's first and last fifth. If either of them has no length
    // this is 0/0, a NaN; both comparisons below then fail and the divisor is 10.
    const float cosv = (ux * vx + uy * vy) / std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
    double l = 0;
    for (int k = 0; k < 3; ++k) l += std::hypot(slots[k + 1][0] - slots[k][0], slots[k + 1][1] - slots[k][1]);
    // The step count follows the length of the control polygon: 300 units with a cosine of 0.9
    // give 300 / 15 = 20 steps, and a sharp turn of the same length gives 30. The result is held
    // between 3 and 60.
    const double divisor = cosv > 0.866f ? 15 : (cosv > 0.5f ? 18 : 10);
    const int n = static_cast<int>(l / divisor);
    const int steps = n <= 3 ? 3 : std::min(n, 60);
    for (int k = 1; k <= steps; ++k) {
      double b[2];
      Bezier(slots, static_cast<double>(k) / steps, b);
      add(b[0], b[1], false);
    }
    // The end of this curve is the start of whatever follows, so chained curves need no repeated
    // point.
    slots[0][0] = slots[3][0];
    slots[0][1] = slots[3][1];
    pending = 0;
  };
  for (int j = first; j <= last && j < static_cast<int>(points.size()); ++j) {
    const PointF& p = points[static_cast<uint32_t>(j)];
    const double x = p.m_x, y = p.m_y;
    if (j == first) {
      add(x, y, move);
      slots[0][0] = x;
      slots[0][1] = y;
      pending = 0;
    } else if (p.m_curve_control != 0) {
      if (pending < 2) {
        slots[1 + pending][0] = x;
        slots[1 + pending][1] = y;
        ++pending;
      } else {
        // A third control point in a row has no slot left and serves as the end point of the
        // curve.
        slots[3][0] = x;
        slots[3][1] = y;
        curve();
      }
    } else if (pending == 0) {
      add(x, y, false);
      slots[0][0] = x;
      slots[0][1] = y;
    } else {
      // With a single control point, it is used for both inner slots, so the cubic code handles
      // this case too.
      if (pending == 1) {
        slots[2][0] = slots[1][0];
        slots[2][1] = slots[1][1];
      }
      slots[3][0] = x;
      slots[3][1] = y;
      curve();
    }
  }
  // Control points left at the end of a section are kept as plain points.
  for (int k = 1; k <= pending; ++k) add(slots[k][0], slots[k][1], false);
}

// Returns the first record the sheet knows for a feature's styles, or null. The record belongs to
// the sheet. Entries the sheet lacks are passed over, so a feature with several styles still finds
// one that exists.
const VmapStyleRecord* TgGrid::findStyleRecord(const TvVmapV4StyleCache* sheet,
                                               const telvoran::Hashmap<int, int>& styles, bool prefer10007,
                                               int styleLevel) {
  if (sheet == nullptr) return nullptr;
  if (styles.contains(kStyleDefault)) {
    if (const VmapStyleRecord* r = sheet->GetStyleRecord(kStyleDefault, styles.get(kStyleDefault))) {
      const VmapStyleItem* item = r->GetStyleItem(styleLevel);
      // Without prefer10007, a default record that has an item at this level with drawOrder 2000
      // or more is not taken here, and the search goes on through the whole map.
      if (prefer10007 || item == nullptr || item->drawOrder < 2000) return r;
    }
  }
  telvoran::Hashmap<int, int>::iterator it;
  it.reset(styles);
  while (it.next()) {
    if (const VmapStyleRecord* r = sheet->GetStyleRecord(it.key(), it.value())) return r;
  }
  return nullptr;
}

// Finds or creates the layer for a record in `list`, or in m_layers when `list` is null. Features
// that share a style item thus share one layer. The list owns the layer; the returned pointer
// outlives growth and sorting of the list, since only the unique_ptr moves.
TgLayer* TgGrid::GetV4StyleLayer(VmapEngine*, const VmapStyleRecord* record,
                                 std::vector<std::unique_ptr<TgLayer>>* list) {
  if (record == nullptr) return nullptr;
  if (list == nullptr) list = &m_layers;
  const VmapStyleItem* item = record->GetStyleItem(m_styleLevel);
  if (item == nullptr) return nullptr;
  for (const auto& layer : *list)
    if (layer->item == item) return layer.get();
  // Only matching pairs of grid kind and record kind get a layer: 0 with lines, 1 with buildings,
  // 7 with regions. For other pairs the result is null and callers skip the feature.
  int kind = 0;
  if (m_kind == 0 && record->Kind() == kStyleKindLine) kind = kLayerLines;
  if (m_kind == 1 && record->Kind() == kStyleKindBuilding) kind = kLayerAreas;
  if (m_kind == 7 && record->Kind() == kStyleKindRegion) kind = kLayerAreas;
  if (kind == 0) return nullptr;
  list->push_back(std::make_unique<TgLayer>(this, record, item, kind, m_level));
  return list->back().get();
}

// Same lookup within the list of one overlap level, 0 to 15. Lists are created on first use, so
// code that walks m_overlap has to test each slot for null.
TgLayer* TgGrid::GetV4StyleLayerOverlap(VmapEngine* engine, const VmapStyleRecord* record, int level) {
  if (level < 0 || level >= 16 || record == nullptr || m_kind != 0 || record->Kind() != kStyleKindLine)
    return nullptr;
  if (!m_overlap[level]) {
    m_overlap[level] = std::make_unique<std::vector<std::unique_ptr<TgLayer>>>();
    m_overlap[level]->reserve(8);
  }
  return GetV4StyleLayer(engine, record, m_overlap[level].get());
}

// Cuts a section into stretches of equal m_char_value3 and adds each to the overlap layers of that
// level. In a section of 10 points, value 2 at point 3 and value 0 at point 6 give one piece,
// points 3 to 6 on level 2; the rest, on level 0, adds nothing.
void TgGrid::BuildOverlapPieces(const void* roadPtr, int section, const VmapStyleRecord* record, VmapEngine* engine) {
  const auto& road = *static_cast<const RoadF*>(roadPtr);
  const SectionF& sec = *road.m_sections[static_cast<uint32_t>(section)];
  const int last = static_cast<int>(sec.m_points.size()) - 1;
  int current = -1, start = -1;
  auto piece = [&](int from, int to, int level) {
    // Levels -1 and 0 make no piece. The test on `to` also drops empty stretches and entries whose
    // point index runs backwards.
    if (level == -1 || level == 0 || from < 0 || to <= from) return;
    m_temp.Reset();
    m_hasLast = false;
    AddSectionPoints(&sec, from, to, road.m_coord_bits, true);
    if (m_temp.Total() >= 2) {
      if (TgLayer* layer = GetV4StyleLayerOverlap(engine, record, level))
        layer->AddRoadLine(engine, 1, nullptr, nullptr, 0, -1.0f, 0, false, nullptr);
    }
    m_temp.Reset();
  };
  for (uint32_t k = 0; k < road.m_point_characteristics.size(); ++k) {
    const auto& c = *road.m_point_characteristics[k];
    if (c.m_section_index != section || c.m_char_value3 == current) continue;
    // The index comes from the tile, so it is clamped to the section before it is used as a piece
    // boundary.
    const int at = std::min(std::max(c.m_point_index, 0), std::max(last, 0));
    if (start >= 0) piece(start, at, current);
    start = at;
    current = c.m_char_value3;
  }
  if (start >= 0) piece(start, last, current);
}

// Turns each road section into a line of its style's layer. Points pass through m_temp: it is
// filled just before AddRoadLine and cleared after it, so nothing in between may use the list.
void TgGrid::AddRoadwithMapTile(const MapTile& tile, VmapEngine* engine) {
  const TvVmapV4StyleCache* sheet = m_sheet.get();
  m_temp.Reset();
  const VmapStyleRecord* previous = nullptr;
  for (uint32_t r = 0; r < tile.m_roads.size(); ++r) {
    const RoadF& road = *tile.m_roads[r];
    if (LeftOut(m_parameters.zoom, road)) continue;
    int key = 0, value = 0;
    FirstStyle(*road.m_style, &key, &value);
    // A road whose first style entry matches the previous record reuses it and saves the search. A
    // failed search stores null, so the next road searches again.
    const VmapStyleRecord* record = previous != nullptr && previous->EqualKey(key, value)
                                        ? previous
                                        : findStyleRecord(sheet, *road.m_style, true, m_styleLevel);
    previous = record;
    if (record == nullptr) continue;
    const bool above = record->FirstKey() == kStyleAboveLevelA || record->FirstKey() == kStyleAboveLevelB;
    TgLayer* layer = GetV4StyleLayer(engine, record, above ? &m_aboveLevel : nullptr);
    if (layer == nullptr) continue;
    // Whole levels decide whether a road is shown; the fraction goes to the layer separately, 0.5
    // for a level of 12.5.
    const float fraction = road.m_min_level - std::trunc(road.m_min_level);
    for (uint32_t i = 0; i < road.m_sections.size(); ++i) {
      const SectionF& sec = *road.m_sections[i];
      m_temp.Reset();
      m_hasLast = false;
      AddSectionPoints(&sec, 0, static_cast<int>(sec.m_points.size()) - 1, road.m_coord_bits, true);
      if (m_temp.Total() > 1) {
        // Labels and shields are matched to sections by index. Either list may be shorter than the
        // sections, in which case the line gets null or kind 0.
        const char* name = i < road.m_labels.size() ? road.m_labels[i]->m_text.c_str() : nullptr;
        const char* shield = i < road.m_shields.size() ? road.m_shields[i]->m_text.c_str() : nullptr;
        const int shieldKind = i < road.m_shields.size() ? static_cast<int>(road.m_shields[i]->m_shield_kind) : 0;
        layer->AddRoadLine(engine, road.m_road_attr1 & 0xff, name, shield, shieldKind, fraction, road.m_id, false,
                           nullptr);
        m_temp.Reset();
        // Must follow AddRoadLine, because building the pieces overwrites m_temp.
        if (road.m_point_characteristics.size() > 0) BuildOverlapPieces(&road, static_cast<int>(i), record, engine);
      }
      m_temp.Reset();
    }
  }
  auto sortList = [](std::vector<std::unique_ptr<TgLayer>>& list) {
    // A stable sort keeps layers of equal draw order in the order they were created, so the same
    // tile gives the same drawing order each time.
    std::stable_sort(list.begin(), list.end(), [](const std::unique_ptr<TgLayer>& a, const std::unique_ptr<TgLayer>& b) {
      return a->DrawOrder() < b->DrawOrder();
    });
  };
  for (auto& overlap : m_overlap)
    if (overlap) sortList(*overlap);
  sortList(m_aboveLevel);
  ProcessTgLines(engine);
  m_temp.Reset();
}

// Fills `list` with one section of an area and, for buildings, `crops` with the indexes of its
// crop points. It changes no member of the grid, so threads may call it side by side as long as
// each has its own list and crops.
void TgGrid::AreaSectionPoints(const void* areaPtr, uint32_t section, bool building, GlfloatPointList& list,
                               std::vector<int>* crops) const {
  const PolygonF& area = *static_cast<const PolygonF*>(areaPtr);
  const SectionF& sec = *area.m_sections[section];
  list.Reset();
  bool hasLast = false;
  float lastX = 0, lastY = 0;
  for (uint32_t j = 0; j < sec.m_points.size(); ++j) {
    const int crop =
        building ? IsCropPoint(static_cast<int>(section), static_cast<int>(j), area.m_point_characteristics) : 0;
    const PointF& p = sec.m_points[j];
    int64_t x20 = 0, y20 = 0;
    if (!TileToP20(m_area20, m_level, area.m_coord_bits, p.m_x, p.m_y, &x20, &y20)) continue;
    const int before = list.Total();
    // If the first point was refused by TileToP20, the part is still unopened and the next
    // accepted point has to open it.
    AppendGLPoint(m_parameters, list, hasLast, lastX, lastY, x20, y20, j == 0 || list.PartCount() == 0);
    if (crops == nullptr) continue;
    if (list.Total() == before) {
      if (crop != 0 && before > 0) crops->push_back(before - 1);  // repeats the last point added
    } else if (crop != 0) {
      crops->push_back(list.Total() - 1);
    }
  }
}

void TgGrid::SetMostShapeThreads(int threads) { g_mostShapeThreads.store(std::max(1, threads)); }

// Shapes buildings ahead on several threads. `shapes` either stays empty, and the caller then
// shapes each section itself, or gets one entry per feature with one shape per section.
void TgGrid::ShapeBuildings(const void* featuresPtr, std::vector<std::vector<TgRegionShape>>* shapes) const {
  const auto& features = *static_cast<const telvoran::vector<PolygonF>*>(featuresPtr);
  // A run of buildings (sections) per thread is worth its thread from about
  // this many.
  constexpr size_t kBuildingsPerThread = 256;
  size_t sections = 0;
  for (uint32_t f = 0; f < features.size(); ++f) sections += features[f].m_sections.size();
  // The runs go to the helpers of the task manager whose thread expands
  // this grid; elsewhere (no manager) one thread shapes them all as it adds
  // them.
  TgAsyncTaskManager* manager = TgAsyncTaskManager::Current();
  if (manager == nullptr) return;
  const size_t most = static_cast<size_t>(std::max(1, g_mostShapeThreads.load(std::memory_order_relaxed)));
  // The extra one is the calling thread. 1000 sections allow 1000 / 256 = 3 threads; fewer than
  // 512 allow at most one, and nothing is shaped ahead.
  const size_t threads =
      std::min<size_t>({most, static_cast<size_t>(manager->HelperThreads()) + 1, sections / kBuildingsPerThread});
  if (threads < 2) return;
  // The outer vector gets its full size before the threads start. Each run then writes only to the
  // entries of its own features, so no lock is needed.
  shapes->assign(features.size(), {});
  // Runs of consecutive features with about as many sections each.
  std::vector<size_t> starts{0};
  size_t counted = 0;
  for (uint32_t f = 0; f < features.size() && starts.size() < threads; ++f) {
    counted += features[f].m_sections.size();
    // A run closes once the running count reaches its share. With 1000 features of one section and
    // 3 threads, the runs start at 0, 334 and 667. A very large feature can leave a later run
    // empty, which does no harm.
    if (counted * threads >= sections * starts.size()) starts.push_back(f + 1);
  }
  starts.push_back(features.size());
  // The runs refer to locals of this method and the caller reads the shapes right afterwards, so
  // this relies on RunSideBySide returning only when the runs are done.
  manager->RunSideBySide(starts.size() - 1, [&](size_t run) {
    GlfloatPointList list;
    TvTessellator tess;
    for (size_t f = starts[run]; f < starts[run + 1]; ++f) {
      const PolygonF& area = features[static_cast<uint32_t>(f)];
      // A feature skipped here keeps an empty entry. The adding loop must skip it by the same
      // test, as it would otherwise index shapes that do not exist.
      if (LeftOut(m_parameters.zoom, area)) continue;
      std::vector<TgRegionShape>& feature = (*shapes)[f];
      feature.resize(area.m_sections.size());
      for (uint32_t s = 0; s < area.m_sections.size(); ++s) {
        AreaSectionPoints(&area, s, true, list, &feature[s].skipEdges);
        TgLayer::ShapeRegion(list, tess, &feature[s]);
        TgLayer::ExtrudeRegion(m_parameters, static_cast<float>(area.m_sections[s]->m_ring_value), &feature[s]);
      }
    }
  });
}

// Frees the shapes in parallel where helpers exist, since each holds its own memory blocks. The
// final clear then has little left to do.
void TgGrid::ReleaseShapes(std::vector<std::vector<TgRegionShape>>* shapes) {
  TgAsyncTaskManager* manager = TgAsyncTaskManager::Current();
  const size_t runs =
      manager != nullptr ? std::min<size_t>(static_cast<size_t>(manager->HelperThreads()) + 1, shapes->size()) : 1;
  if (runs >= 2) {
    manager->RunSideBySide(runs, [&](size_t run) {
      // Splits without gaps or overlap: 10 features in 3 runs give 0 to 3, 3 to 6 and 6 to 10, the
      // end not included.
      const size_t from = shapes->size() * run / runs, to = shapes->size() * (run + 1) / runs;
      // Swapping with an empty vector gives the memory back at once, whereas clear() would keep
      // the capacity.
      for (size_t f = from; f < to; ++f) std::vector<TgRegionShape>().swap((*shapes)[f]);
    });
  }
  shapes->clear();
}

// Common path for areas and buildings: finds each feature's layer, adds its sections there, then
// has the layers process what they collected. Buildings also get a height, crop points and the
// extruded mark.
void TgGrid::AddRegionwithMapTile(const MapTile& tile, VmapEngine* engine, bool buildings) {
  const auto& features = buildings ? tile.m_buildings : tile.m_areas;
  if (!features) return;
  const TvVmapV4StyleCache* sheet = m_sheet.get();
  m_temp.Reset();
  // Many buildings are shaped on several threads first; they go into their
  // layers below in feature order all the same, so the drawables are those
  // one thread makes.
  std::vector<std::vector<TgRegionShape>> shaped;
  if (buildings) ShapeBuildings(&*features, &shaped);
  const VmapStyleRecord* previous = nullptr;
  for (uint32_t f = 0; f < features->size(); ++f) {
    const PolygonF& area = (*features)[f];
    // Runs before the zoom test, so a building not shown at this zoom still gives its indoor ids.
    // A name such as "a||b" gives "a" and "b"; empty parts are dropped.
    if (!area.m_name.empty() && engine != nullptr && engine->showIndoor != 0) {
      const std::string names(area.m_name.c_str(), area.m_name.size());
      size_t from = 0;
      while (from <= names.size()) {
        const size_t bar = names.find('|', from);
        const std::string part = names.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        if (!part.empty()) m_indoorIds.push_back(part);
        if (bar == std::string::npos) break;
        from = bar + 1;
      }
    }
    if (LeftOut(m_parameters.zoom, area)) continue;
    int key = 0, value = 0;
    FirstStyle(*area.m_style, &key, &value);
    const VmapStyleRecord* record = previous != nullptr && previous->EqualKey(key, value)
                                        ? previous
                                        : findStyleRecord(sheet, *area.m_style, true, m_styleLevel);
    previous = record;
    if (record == nullptr) continue;
    TgLayer* layer = GetV4StyleLayer(engine, record, record->FirstKey() == kStyleSubwayArea ? &m_subway : nullptr);
    if (layer == nullptr) continue;
    if (buildings) layer->extruded = 1;
    const std::string name(area.m_name.c_str(), area.m_name.size());
    for (uint32_t s = 0; s < area.m_sections.size(); ++s) {
      const float height = buildings ? static_cast<float>(area.m_sections[s]->m_ring_value) : 0.0f;
      // Shaped ahead: the finished shape is handed over and m_temp is not used. Otherwise the
      // points go through m_temp to AddRegion.
      if (!shaped.empty()) {
        layer->AddRegionShape(height, name.c_str(), false, shaped[f][s]);
        continue;
      }
      std::vector<int> crops;
      AreaSectionPoints(&area, s, buildings, m_temp, buildings ? &crops : nullptr);
      layer->AddRegion(engine, height, crops, name.c_str(), false, nullptr);
    }
  }
  if (!shaped.empty()) ReleaseShapes(&shaped);
  // Only area layers are put in draw order; building layers stay in the order in which their
  // styles first appeared.
  if (!buildings) {
    auto sortList = [](std::vector<std::unique_ptr<TgLayer>>& list) {
      std::stable_sort(list.begin(), list.end(),
                       [](const std::unique_ptr<TgLayer>& a, const std::unique_ptr<TgLayer>& b) {
                         return a->DrawOrder() < b->DrawOrder();
                       });
    };
    sortList(m_layers);
    sortList(m_subway);
  }
  for (auto& layer : m_layers) layer->ProcessRegion(engine, &m_parameters);
  for (auto& layer : m_subway) layer->ProcessRegion(engine, &m_parameters);
  m_temp.Reset();
}

void TgGrid::ProcessTgLines(VmapEngine* engine) {
  for (auto& layer : m_layers) layer->ProcessLines(engine);
  for (auto& overlap : m_overlap)
    if (overlap)
      for (auto& layer : *overlap) layer->ProcessLines(engine);
  for (auto& layer : m_aboveLevel) layer->ProcessLines(engine);
}

// Processes the lines again for the current view without decoding the tile anew. With shared
// buffers, the old blocks are released first and the new data is uploaded.
void TgGrid::RelayoutLines(VmapEngine* engine, TgRenderContext* context) {
  if (IsEmpty() || context == nullptr) return;
  m_parameters.SetWithRenderContext(context);
  ProcessTgLines(engine);
  if (UsesSharedBuffers()) {
    ResetGLBuffer(context);
    GenGLBuffer(engine, context);
  }
}

// Builds all layers from a decoded tile. The zoom is kept in m_buildZoom as the one the layers
// were built for. A kind with no case below gives a grid without layers that still counts as not
// empty.
int TgGrid::SetDataWithDecodedTile(VmapEngine* engine, const TgMapParameter& parameters, int kind, const char* name,
                                   const MapTile& tile, StyleSheetRef sheet) {
  m_parameters = parameters;
  m_buildZoom = parameters.zoom;
  // Held in the grid because the layers point to records and items that belong to this sheet.
  m_sheet = std::move(sheet);
  // Has to come before the area lookup, which reads the name back from the grid, and before the
  // layers, which depend on the kind and level.
  SetGrid(parameters.referenceName, name, kind, CTvVexaEnv::GetStyleGridLevel(static_cast<int>(parameters.zoom)));
  CTvVexaEnv::GetGridArea20(GetGridName(), &m_area20);
  switch (vmap4_get_maptile_type(kind)) {
    case 2: AddRoadwithMapTile(tile, engine); break;
    case 4: AddRegionwithMapTile(tile, engine, false); break;  // the labels manager makes the labels
    case 8: AddRegionwithMapTile(tile, engine, true); break;
    default: break;
  }
  SetEmpty(false);
  return 0;
}

// Decodes a record in place, once: a record that already has its tile gives 0 at once. -1 means no
// usable data, -2 a wrong signature, -3 a failed decode.
int tg_grid_decode_record(int kind, VmapGridData* raw) {
  if (raw == nullptr) return -1;
  if (raw->tile) return 0;
  if (raw->data == nullptr || raw->size <= 7) return -1;
  if (std::memcmp(raw->data, "VMP4", 4) != 0) return -2;
  auto decoded = std::make_shared<MapTile>();
  decoded->m_tile_type = vmap4_get_maptile_type(kind);
  const int rc = telvoran::ZerudarDecoder::decodeTile(*decoded, raw->data, static_cast<int>(raw->size));
  // The bytes are released whether or not decoding worked, so they must come from malloc. After a
  // -3, a second call finds no data and gives -1.
  std::free(raw->data);
  raw->data = nullptr;
  raw->size = 0;
  if (rc != 0) return -3;
  raw->tile = std::move(decoded);
  raw->flag = 0;
  return 0;
}

// When decoding fails, the grid still gets its parameters, name and kind, but no layers, and
// SetEmpty(false) is not reached.
int TgGrid::SetDataWithMapTile(VmapEngine* engine, TgRenderContext*, const TgMapParameter& parameters, int kind,
                               VmapGridData* raw) {
  const int rc = tg_grid_decode_record(kind, raw);
  if (rc == 0) return SetDataWithSharedTile(engine, parameters, kind, raw->name, raw->tile);
  m_parameters = parameters;
  SetGrid(parameters.referenceName, raw != nullptr ? raw->name : "", kind,
          CTvVexaEnv::GetStyleGridLevel(static_cast<int>(parameters.zoom)));
  return rc;
}

int TgGrid::SetDataWithSharedTile(VmapEngine* engine, const TgMapParameter& parameters, int kind, const char* rawName,
                                  std::shared_ptr<const MapTile> tile) {
  m_parameters = parameters;
  SetGrid(parameters.referenceName, rawName, kind, CTvVexaEnv::GetStyleGridLevel(static_cast<int>(parameters.zoom)));
  if (!tile) return -1;
  char name[kGridNameField] = {};
  // Copies at most kGridNameField - 1 characters; the zeroed array supplies the terminator.
  // rawName must not be null.
  std::memcpy(name, rawName, std::min(sizeof(name), std::strlen(rawName) + 1) - 1);
  // Shares ownership, so the tile stays alive as long as the grid refers to it.
  m_tile = tile;
  return SetDataWithDecodedTile(engine, parameters, kind, name, *tile, vmap_style_get(engine, kStyleSheetMap));
}

// The caller owns the grid. It is returned even when the record could not be decoded, and the
// result code is not passed on.
TgGrid* tg_grid_new(VmapEngine* engine, TgRenderContext* context, const TgMapParameter& parameters, int kind,
                    VmapGridData* raw, bool useSharedBuffers) {
  auto* grid = new TgGrid(useSharedBuffers);
  grid->SetDataWithMapTile(engine, context, parameters, kind, raw);
  return grid;
}

void TgGrid::GetGLPrepareBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const {
  *vertexBytes = 0;
  *indexBytes = 0;
  if (IsEmpty()) return;
  for (const auto& layer : m_layers) layer->GetGLRequiredBufferSize(vertexBytes, indexBytes);
  for (const auto& overlap : m_overlap)
    if (overlap)
      for (const auto& layer : *overlap) layer->GetGLRequiredBufferSize(vertexBytes, indexBytes);
  for (const auto& layer : m_aboveLevel) layer->GetGLRequiredBufferSize(vertexBytes, indexBytes);
  for (const auto& layer : m_subway) layer->GetGLRequiredBufferSize(vertexBytes, indexBytes);
}

// Measures all layers, reserves blocks of that total size and lets each layer write its part.
// Measuring must cover the same lists as writing, or the blocks would be too small. Nothing to
// upload counts as success; false means no block could be had.
bool TgGrid::GenGLBuffer(VmapEngine* engine, TgRenderContext* context) {
  if (IsEmpty()) return true;
  uint32_t v = 0, i = 0;
  GetGLPrepareBufferSize(&v, &i);
  if (v == 0 || i == 0) return true;
  if (UsesSharedBuffers() && AllocateGLBlocks(engine, context, v, i) == 0) {
    m_vertexCursor = m_indexCursor = 0;
    return false;
  }
  // The layers' writes follow one another from the start of the blocks, so both cursors begin at
  // zero.
  m_vertexCursor = m_indexCursor = 0;
  for (auto& layer : m_layers) layer->GenGLBuffer(engine, context);
  for (auto& overlap : m_overlap)
    if (overlap)
      for (auto& layer : *overlap) layer->GenGLBuffer(engine, context);
  for (auto& layer : m_aboveLevel) layer->GenGLBuffer(engine, context);
  for (auto& layer : m_subway) layer->GenGLBuffer(engine, context);
  m_vertexCursor = m_indexCursor = 0;
  return true;
}

void TgGrid::ResetGLBuffer(TgRenderContext* context) {
  DeleteGLBuffer(context);
  for (auto& layer : m_layers) layer->DeleteGLBuffer(context);
  for (auto& overlap : m_overlap)
    if (overlap)
      for (auto& layer : *overlap) layer->DeleteGLBuffer(context);
  for (auto& layer : m_aboveLevel) layer->DeleteGLBuffer(context);
  for (auto& layer : m_subway) layer->DeleteGLBuffer(context);
}

// Appends data to the grid's vertex or index block and reports where it landed in the shared
// buffer. Use the offset only when the result is true.
bool TgGrid::WriteGLData(TgRenderContext* context, int type, const void* data, uint32_t bytes, uint32_t* offset) {
  TgDataBufferManager* buffers = context != nullptr ? context->GetBufferManager() : nullptr;
  if (buffers == nullptr || (type != kBlockVertex && type != kBlockIndex)) return false;
  const BoDataBlockDesc& block = type == kBlockVertex ? GetVertexBlock() : GetIndexBlock();
  uint32_t& cursor = type == kBlockVertex ? m_vertexCursor : m_indexCursor;
  // Summed in 64 bits: in 32 bits a cursor of 16 plus a huge byte count could wrap round to a
  // small number and pass the test.
  if (uint64_t{cursor} + bytes > block.size) return false;
  *offset = block.offset + cursor;
  if (buffers->WriteBlock(type, *offset, data, bytes) == 0) return false;
  // Moved only after a successful write, so a failed one leaves no hole in the block.
  cursor += bytes;
  return true;
}

void TgGrid::DrawGrid(VmapEngine* engine, TgRenderContext* context, int pass) {
  if (IsEmpty()) return;
  for (auto& layer : m_layers) layer->DrawLayer(engine, context, pass);
  // Subway areas join the ordinary area pass except when mapMode[0] is 2; DrawGridSubwayPolygons
  // can draw them separately.
  if (pass == kPassAreas && context != nullptr && context->mapMode[0] != 2)
    for (auto& layer : m_subway) layer->DrawLayer(engine, context, kPassAreas);
}

void TgGrid::DrawGridOverlap(VmapEngine* engine, TgRenderContext* context) {
  if (IsEmpty()) return;
  for (auto& overlap : m_overlap) {
    if (!overlap) continue;
    // All back strokes of a level come before its front strokes, so no road's back stroke is drawn
    // over another's front at the same level. Levels follow in rising order.
    for (auto& layer : *overlap) layer->DrawLayer(engine, context, kPassBackStroke);
    for (auto& layer : *overlap) layer->DrawLayer(engine, context, kPassFrontStroke);
  }
}

void TgGrid::DrawGridAfterZlevelLines(VmapEngine* engine, TgRenderContext* context) {
  if (IsEmpty()) return;
  for (auto& layer : m_aboveLevel) layer->DrawLayer(engine, context, kPassFrontStroke);
}

void TgGrid::DrawGridSubwayPolygons(VmapEngine* engine, TgRenderContext* context, int pass) {
  if (IsEmpty()) return;
  for (auto& layer : m_subway) layer->DrawLayer(engine, context, pass);
}

void TgGrid::PrepareLineArror(VmapEngine* engine, TgRenderContext* context) {
  if (IsEmpty()) return;
  for (auto& layer : m_layers) layer->PrepareLineLayerArror(engine, context);
}
