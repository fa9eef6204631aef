/*
 * Turns a parsed indoor payload into floors to draw, point labels per zoom level, an outline for
 * hit tests and a C record for the host. processIndoorBuildingData comes first and passes each
 * floor to processIndoorFloorData, which takes degree offsets to level-20 pixels and on to GL
 * units; draw, the label getters and hitTest use what they built. Labels have one owning list, and
 * the per-level entries are plain pointers into it, so both releaseAll methods clear those entries
 * first.
 */
#include "mapengine/render/indoor/tg_indoor_building.hpp"

#include <GLES/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstring>

#include "mapengine/base/tv_std_string_utils.hpp"
#include "mapengine/render/camera/tv_gl_utils.hpp"
#include "mapengine/render/geometry/glfloat_point_list.hpp"
#include "mapengine/render/indoor/int_point_in_polygon.hpp"
#include "mapengine/render/indoor/vmap_indoor_building_data.hpp"
#include "mapengine/render/label/label_desc.hpp"
#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/layer/tg_layer.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "mapengine/render/tg_render_context.hpp"

namespace {

// The copy comes from malloc and gets its own terminator: eight letters in an 8-byte field take 9
// bytes. Null when memory runs out.
char* CopyFloorName(const char* s, size_t field) {
  const size_t n = strnlen(s, field);
  auto* out = static_cast<char*>(std::malloc(n + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, s, n);
  out[n] = '\0';
  return out;
}

// A text into a field of the host record: a text as long as the field fills
// it without terminator (the host reads at most the field), a shorter one is
// zero-padded.
void CopyField(char* dst, size_t size, const char* src) {
  const size_t n = strnlen(src, size);
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, size - n);
}

// First and last level of a zoom range; 17 to 20 unless both are positive.
void LevelRange(int32_t range, int* first, int* last) {
  // Example: 1310738 is 0x00140012, so the low half gives 18 and the high half 20. A half of
  // 0x8000 or more turns negative as int16_t and leads to 17 to 20, as 0 does.
  const auto lo = static_cast<int16_t>(range & 0xffff);
  const auto hi = static_cast<int16_t>((static_cast<uint32_t>(range) >> 16) & 0xffff);
  if (lo > 0 && hi > 0) {
    *first = lo;
    *last = hi;
  } else {
    *first = 17;
    *last = 20;
  }
}

}  // namespace

std::string TgIndoorBuildingPrimary::KeyName() const {
  char key[64];
  std::snprintf(key, sizeof(key), "%s-%s-%d-%d", reference.c_str(), buildingId.c_str(), floor, static_cast<int>(level));
  return key;
}

void TgIndoorPointToP20(float refLat, float refLon, const indoor_parser::Point& p, int64_t* x, int64_t* y) {
  // Summed in double, because a float near 116 degrees moves in steps of about 7.6e-6 and would
  // swallow an offset of 1500, which is 1.5e-6 degree.
  const double lat = static_cast<double>(refLat) + p.lat * 1e-9;
  const double lon = static_cast<double>(refLon) + p.lon * 1e-9;
  CGMProjection::LatLongToPixels(lat, lon, 20, x, y);
}

PointLabelItem* TgIndoorGenIndoorPOI(const TgIndoorBuildContext& ctx, const VmapStyleRecord* record, int level,
                                     uint64_t poiId, uint64_t buildingId, int64_t x20, int64_t y20, float priority,
                                     const char* name) {
  // The unique_ptr frees the label on the return for one with neither name nor icon; after
  // release() the caller owns it.
  std::unique_ptr<PointLabelItem> label(
      GenPointLabelWithStyle(record, level, 0, kLabelIndoorPoi, ctx.labelScale, ctx.iconSize, ctx.bigIconSize));
  if (!label) return nullptr;
  label->featureId = poiId;
  if (buildingId != 0) TvStdStringUtils::Int64ToChar36(buildingId, label->indoorId);
  label->x20 = static_cast<int32_t>(x20);
  label->y20 = static_cast<int32_t>(y20);
  label->priority = priority + 1;
  label->upright = 1;
  char suffix[48];
  if (name != nullptr && name[0] != '\0') {
    label->desc.SetNameUtf8(name);
    label->desc.CutName(g_word_delsplitflag(label->desc.MutableName(), label->desc.NameLength()));
    // With the position in the suffix, equal names at different points get different suffixes; an
    // icon without text puts its icon id in front.
    std::snprintf(suffix, sizeof(suffix), ",%d,%d", label->x20, label->y20);
  } else if (label->iconOnly != 0) {
    std::snprintf(suffix, sizeof(suffix), "%d,%d,%d", label->GetIconid(), label->x20, label->y20);
  } else {
    return nullptr;
  }
  label->desc.SetKeySuffix(suffix);
  return label.release();
}

// ---- floors ----

TgIndoorFloor::TgIndoorFloor(int formatVersion) : m_formatVersion(formatVersion) {
  m_outlineLayers.reserve(16);
  m_areaLayers.reserve(16);
}

TgIndoorFloor::~TgIndoorFloor() { releaseAll(); }

void TgIndoorFloor::releaseAll() {
  for (auto& l : m_levelLabels) l.clear();
  m_labels.clear();
  m_outlineLayers.clear();
  m_areaLayers.clear();
}

// Finds or makes the layer for the style item at the current zoom. Layers are matched by item
// pointer, so two class pairs that lead to one item share a layer. The list owns it through a
// unique_ptr, so the returned pointer survives growth of the list. On null the callers skip the
// shape.
TgLayer* TgIndoorFloor::GetIndoorStyleLayer(const TgIndoorBuildContext& ctx,
                                            std::vector<std::unique_ptr<TgLayer>>* list, uint16_t cls, uint16_t sub) {
  if (ctx.sheet == nullptr) return nullptr;
  const VmapStyleRecord* record = ctx.sheet->GetStyleRecord(cls, sub);
  if (record == nullptr) return nullptr;
  const VmapStyleItem* item = record->GetStyleItem(static_cast<int>(ctx.parameters.zoom));
  if (item == nullptr) return nullptr;
  for (const auto& l : *list)
    if (l->item == item) return l.get();
  int kind = 0;
  if (record->Kind() == kStyleKindLine) kind = kLayerLines;
  if (record->Kind() == kStyleKindRegion || record->Kind() == kStyleKindBuilding) kind = kLayerAreas;
  list->push_back(std::make_unique<TgLayer>(nullptr, record, item, kind, 0));
  TgLayer* layer = list->back().get();
  layer->parameters = ctx.parameters;
  return layer;
}

void TgIndoorFloor::addIndoorPOIData(const TgIndoorBuildContext& ctx, const indoor_parser::Building& building,
                                     uint64_t id, float priority, const char* name, const uint16_t style[2],
                                     const indoor_parser::Point& at, int32_t zoomRange) {
  if (ctx.sheet == nullptr) return;
  const VmapStyleRecord* record = ctx.sheet->GetStyleRecord(style[0], style[1]);
  if (record == nullptr || record->Kind() != kStyleKindPoi) return;
  int first = 17, last = 20;
  // Below format 2 the payload's range is ignored: 0 makes LevelRange answer 17 to 20.
  LevelRange(m_formatVersion >= 2 ? zoomRange : 0, &first, &last);
  // A hostile range is cut to the levels that have slots.
  first = std::max(first, kFirstLevel);
  last = std::min(last, kFirstLevel + kLevels - 1);
  int64_t x = 0, y = 0;
  TgIndoorPointToP20(building.record.refLat, building.record.refLon, at, &x, &y);
  const VmapStyleItem* previous = nullptr;
  PointLabelItem* recent = nullptr;
  for (int level = first; level <= last; ++level) {
    const VmapStyleItem* item = record->GetStyleItem(level);
    if (item == nullptr) continue;
    // A run of levels with the same item shares one label: with item A at 17 and 18 and B at 19
    // and 20, two labels are made and each enters two level lists. If B's label cannot be made,
    // A's label fills B's levels too.
    if (item != previous) {
      previous = item;
      PointLabelItem* made = TgIndoorGenIndoorPOI(ctx, record, level, id, building.record.id, x, y, priority, name);
      if (made != nullptr) {
        m_labels.emplace_back(made);
        recent = made;
      }
    }
    if (recent != nullptr) m_levelLabels[level - kFirstLevel].push_back(recent);
  }
}

// Run once on a fresh floor, since layers and labels are appended. All shapes are added before the
// ProcessIndoor calls, and rooms are matched last, when the labels of regions, pubs and cons are
// all in m_labels.
void TgIndoorFloor::processIndoorFloorData(const indoor_parser::Building& building, const indoor_parser::Floor& floor,
                                           const TgIndoorBuildContext& ctx) {
  CopyField(m_name, sizeof(m_name), floor.record.name);
  m_number = floor.record.number;
  m_referenceLevel = ctx.referenceLevel;
  m_pixelsPerUnit = ctx.parameters.pixelsPerUnitX > 0 ? static_cast<float>(ctx.parameters.pixelsPerUnitX) : 1.0f;
  const float refLat = building.record.refLat, refLon = building.record.refLon;
  auto toGL = [&](const indoor_parser::Point& p, float* gx, float* gy) {
    int64_t x = 0, y = 0;
    TgIndoorPointToP20(refLat, refLon, p, &x, &y);
    ctx.parameters.P20toGLcoordinate(x, y, gx, gy);
  };
  // Points in GL units, consecutive duplicates dropped; `count` points used.
  auto ring = [&](const std::vector<indoor_parser::Point>& points, size_t count, GlfloatPointList* out) {
    float lx = 0, ly = 0;
    int kept = 0;
    for (size_t i = 0; i < count; ++i) {
      float gx = 0, gy = 0;
      toGL(points[i], &gx, &gy);
      // The comparison is with the last point kept, not the first, so a ring that returns to its
      // start keeps both ends. Callers drop a ring with fewer than three points kept.
      if (kept > 0 && std::fabs(gx - lx) < 1e-11f && std::fabs(gy - ly) < 1e-11f) continue;
      if (kept == 0) {
        out->MoveTo(gx, gy);
      } else {
        out->LineTo(gx, gy);
      }
      lx = gx;
      ly = gy;
      ++kept;
    }
    return kept;
  };
  const std::vector<int> noSkips;
  GlfloatPointList points;
  for (const auto& outline : floor.outlines) {
    points.Reset();
    if (ring(outline, outline.size(), &points) < 3) continue;
    if (TgLayer* fill = GetIndoorStyleLayer(ctx, &m_outlineLayers, floor.record.fill[0], floor.record.fill[1])) {
      GlfloatPointList copy(points);
      fill->extruded = 0;
      fill->AddRegion(ctx.engine, 0, noSkips, "", true, &copy);
    }
    // The lines go round the whole ring.
    GlfloatPointList closed(points);
    if (closed.PartCount() > 0) {
      const float* p = closed.PartPoints(0);
      const int n = closed.PartPointCount(0);
      // Points take three floats each, so with n = 4 the last starts at index 9. The start is
      // added only when the ring does not end on it exactly, which avoids a zero-length edge.
      if (n > 0 && (p[0] != p[3 * (n - 1)] || p[1] != p[3 * (n - 1) + 1])) closed.LineTo(p[0], p[1]);
    }
    points = closed;
    if (TgLayer* line = GetIndoorStyleLayer(ctx, &m_outlineLayers, floor.record.line[0], floor.record.line[1])) {
      GlfloatPointList copy(points);
      line->AddRoadLine(ctx.engine, 0, nullptr, nullptr, 0, 0, 0, true, &copy);
    }
    if (TgLayer* active =
            GetIndoorStyleLayer(ctx, &m_outlineLayers, floor.record.activeLine[0], floor.record.activeLine[1])) {
      GlfloatPointList copy(points);
      active->AddRoadLine(ctx.engine, 0, nullptr, nullptr, 0, 0, 0, true, &copy);
      // This flag makes draw show the line layer only when the floor is active.
      active->activeOutline = 1;
    }
  }
  const float unit = 256.0f * std::ldexp(1.0f, 20 - ctx.referenceLevel);
  // The outlines of the rooms drawn (level-20 pixels) with their areas: each
  // name is kept within the room that holds its point.
  struct Room {
    std::shared_ptr<std::vector<int32_t>> outline;
    double area = 0;
  };
  std::vector<Room> rooms;
  for (const indoor_parser::Region& g : floor.regions) {
    TgLayer* layer = GetIndoorStyleLayer(ctx, &m_areaLayers, g.areaStyle[0], g.areaStyle[1]);
    if (layer == nullptr) continue;
    // The last point is left out here and in the drawn shape, so three corners need four points.
    if (g.points.size() >= 4) {
      auto outline = std::make_shared<std::vector<int32_t>>();
      int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
      for (size_t i = 0; i + 1 < g.points.size(); ++i) {
        int64_t x = 0, y = 0;
        TgIndoorPointToP20(refLat, refLon, g.points[i], &x, &y);
        outline->push_back(static_cast<int32_t>(x));
        outline->push_back(static_cast<int32_t>(y));
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
      // The area used for ranking is that of the bounding box: 200 by 100 pixels count as 20000
      // whatever the shape. The outline is shared so labels can keep it after `rooms` is gone.
      rooms.push_back({std::move(outline), static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0)});
    }
    // The label comes before the checks on the shape, so a region with too few points to draw
    // still gets its name.
    if (g.labelStyle[0] != 0 && g.labelStyle[1] != 0) {
      addIndoorPOIData(ctx, building, static_cast<uint64_t>(g.id), g.priority, g.name, g.labelStyle, g.label,
                       g.zoomRange);
    }
    // Also keeps size() - 1 from wrapping to a huge count when there are no points.
    if (g.points.size() < 2) continue;
    points.Reset();
    if (ring(g.points, g.points.size() - 1, &points) < 3) continue;
    // With reference level 17, unit is 256 * 8 = 2048; height 3 gives trunc(15 / 0.237) = 63, and
    // 63 / 2048 is about 0.031. Height 0 still rises by 1 / unit.
    const float h = (g.height != 0 ? std::trunc(g.height * 5 / 0.237f) : 1.0f) / unit;
    layer->extruded = 1;
    layer->AddRegion(ctx.engine, h, noSkips, "", true, &points);
  }
  const int zoom = static_cast<int>(ctx.parameters.zoom);
  for (const auto& l : m_outlineLayers) {
    // The factor doubles with each whole level above 17: at zoom 19.5, trunc(2.5) is 2 and k is 4.
    // It changes the layer's own copy of the parameters, ahead of ProcessIndoor.
    if (zoom >= 18) {
      const float k = std::ldexp(1.0f, static_cast<int>(std::trunc(ctx.parameters.zoom - 17)));
      l->parameters.glUnitsPerStylePixel *= k;
      l->parameters.glUnitsPerWindowPixel *= k;
    }
    l->ProcessIndoor(ctx.engine);
  }
  for (const auto& l : m_areaLayers) l->ProcessIndoor(ctx.engine);
  for (const auto* list : {&floor.pubs, &floor.cons}) {
    for (const indoor_parser::Pub& p : *list) {
      if (p.labelStyle[0] == 0 || p.labelStyle[1] == 0) continue;
      addIndoorPOIData(ctx, building, p.id, p.priority, p.name, p.labelStyle, p.at, p.zoomRange);
    }
  }
  // Each label's room: the smallest room whose outline holds its point.
  for (const auto& label : m_labels) {
    const Room* best = nullptr;
    for (const Room& r : rooms) {
      const int n = static_cast<int>(r.outline->size() / 2);
      if (n < 3 || !VexaMGR_IntPointInPolygon(label->x20, label->y20, r.outline->data(), n, 2)) continue;
      // When rooms of 2500 and 90000 both hold the point, the one of 2500 is taken; on equal areas
      // the earlier region stays.
      if (best == nullptr || r.area < best->area) best = &r;
    }
    if (best != nullptr) label->room20 = best->outline;
  }
}

// The order sets what covers what while depth testing is off: outline lines first, then the floor
// fill. Room areas follow the depth-restore commit.
void TgIndoorFloor::draw(TgRenderContext* context, bool active, int64_t offset) {
  if (context == nullptr) return;
  glDisable(GL_DEPTH_TEST);
  if (active) {
    glPushMatrix();
    // An offset of 100 at 50 pixels per unit lifts the floor by 2 along z; the matrix push and pop
    // confine the shift to this floor.
    glTranslatef(0, 0, static_cast<float>(offset) / m_pixelsPerUnit);
  }
  for (const auto& l : m_outlineLayers)
    if (l->kind == kLayerLines && (l->activeOutline != 0) == active) l->DrawIndoorLayer(context);
  for (const auto& l : m_outlineLayers)
    if (l->kind == kLayerAreas) l->DrawIndoorLayer(context);
  context->CommitDrawingState(kDrawingStateDepthRestore);
  for (const auto& l : m_areaLayers) l->DrawIndoorLayer(context);
  if (active) glPopMatrix();
}

const std::vector<PointLabelItem*>* TgIndoorFloor::getIndoorFloorLabelItems(int level) const {
  // A level without a slot gives null, one without labels an empty list. The floor owns the list.
  if (level < kFirstLevel || level >= kFirstLevel + kLevels) return nullptr;
  return &m_levelLabels[level - kFirstLevel];
}

// ---- buildings ----

TgIndoorBuilding::TgIndoorBuilding() {
  m_nameLabels.reserve(4);
  m_floors.reserve(16);
}

TgIndoorBuilding::~TgIndoorBuilding() { releaseAll(); }

void TgIndoorBuilding::releaseAll() {
  m_floors.clear();
  for (auto& l : m_levelNames) l = nullptr;
  m_nameLabels.clear();
  m_outline.clear();
  // The record goes through its own clean-up before free takes the struct. The null lets
  // releaseAll run again from the destructor.
  if (m_record != nullptr) {
    VexaMGR_UnInit_vx_indoor_building(m_record);
    std::free(m_record);
    m_record = nullptr;
  }
}

// Expects an empty building: floors, labels and outline points are appended and m_record is
// overwritten. A missing style only leaves out its label or layer.
bool TgIndoorBuilding::processIndoorBuildingData(const VmapIndoorBuildingData& data, const TgIndoorBuildContext& ctx) {
  if (!data.parsed) return false;
  const indoor_parser::Building& b = *data.parsed;
  const indoor_parser::BuildingRecord& r = b.record;
  // Layers point to style items of the sheet, so the building keeps this reference; its destructor
  // clears the floors before the member goes.
  m_sheet = ctx.sheetRef;
  m_formatVersion = b.header.formatVersion;
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The first corner is the north-west one, at south plus latSpan, and the second the south-east,
  // as level-20 y grows southward.
  CGMProjection::LatLongToPixels(static_cast<double>(r.south) + r.latSpan, r.west, 20, &x0, &y0);
  CGMProjection::LatLongToPixels(r.south, static_cast<double>(r.west) + r.lonSpan, 20, &x1, &y1);
  left = x0;
  top = y0;
  width = x1 - x0;
  height = y1 - y0;

  // The name label, one per distinct style item of levels 17 to 20.
  if (r.labelClass != 0 && r.labelSubclass != 0 && ctx.sheet != nullptr) {
    const VmapStyleRecord* record = ctx.sheet->GetStyleRecord(r.labelClass, r.labelSubclass);
    if (record != nullptr && record->Kind() == kStyleKindPoi) {
      int64_t x = 0, y = 0;
      TgIndoorPointToP20(r.refLat, r.refLon, indoor_parser::Point{}, &x, &y);
      const VmapStyleItem* previous = nullptr;
      PointLabelItem* recent = nullptr;
      for (int level = 17; level <= 20; ++level) {
        const VmapStyleItem* item = record->GetStyleItem(level);
        if (item == nullptr) continue;
        if (item != previous) {
          previous = item;
          if (PointLabelItem* made = TgIndoorGenIndoorPOI(ctx, record, level, r.id, r.id, x, y, 1.0f, r.nameCn)) {
            m_nameLabels.emplace_back(made);
            recent = made;
          }
        }
        m_levelNames[level - 17] = recent;
      }
    }
  }

  // The outline, in level-20 pixels; points that map to (0, 0) are left out.
  if (b.outline.size() >= 3) {
    for (const indoor_parser::Point& p : b.outline) {
      int64_t x = 0, y = 0;
      TgIndoorPointToP20(r.refLat, r.refLon, p, &x, &y);
      if (x == 0 && y == 0) continue;
      m_outline.push_back(static_cast<int32_t>(x));
      m_outline.push_back(static_cast<int32_t>(y));
    }
  }

  for (const indoor_parser::Floor& f : b.floors) {
    m_floors.push_back(std::make_unique<TgIndoorFloor>(m_formatVersion));
    m_floors.back()->processIndoorFloorData(b, f, ctx);
  }

  // The record the host sees.
  m_record = static_cast<vx_indoor_struct*>(std::calloc(1, sizeof(vx_indoor_struct)));
  // Drawing and hit tests do not use the host record, so the building still counts as processed.
  if (m_record == nullptr) return true;
  vx_indoor_struct& o = *m_record;
  CopyField(o.name_cn, sizeof(o.name_cn), r.nameCn);
  CopyField(o.name_en, sizeof(o.name_en), r.nameEn);
  TvStdStringUtils::Int64ToChar36(r.id, o.poiid);
  CopyField(o.building_type, sizeof(o.building_type), r.type);
  // Each pass overwrites the one before, so the last floor's number and name remain.
  for (const indoor_parser::Floor& f : b.floors) {
    o.floor = f.record.number;
    CopyField(o.floor_name, sizeof(o.floor_name), f.record.name);
  }
  const size_t n = b.floorNumbers.size();
  if (n > 0) {
    o.floor_numbers = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
    o.floor_names = static_cast<char**>(std::calloc(n, sizeof(char*)));
    o.floorNona = static_cast<char**>(std::calloc(n, sizeof(char*)));
    // floor_count stays 0 from calloc unless all three arrays exist, so a reader going by the
    // count meets no missing array. shortNames and longNames must hold at least n entries; a name
    // whose copy fails is null.
    if (o.floor_numbers != nullptr && o.floor_names != nullptr && o.floorNona != nullptr) {
      o.floor_count = static_cast<int32_t>(n);
      for (size_t i = 0; i < n; ++i) {
        o.floor_numbers[i] = b.floorNumbers[i];
        o.floor_names[i] = CopyFloorName(b.shortNames[i].c_str(), 8);
        o.floorNona[i] = CopyFloorName(b.longNames[i].c_str(), 48);
      }
    }
  }
  if (!b.parkFloors.empty()) {
    o.park_floor_numbers = static_cast<int32_t*>(std::calloc(b.parkFloors.size(), sizeof(int32_t)));
    if (o.park_floor_numbers != nullptr) {
      o.park_floor_count = static_cast<int32_t>(b.parkFloors.size());
      std::memcpy(o.park_floor_numbers, b.parkFloors.data(), b.parkFloors.size() * sizeof(int32_t));
    }
  }
  return true;
}

void TgIndoorBuilding::draw(TgRenderContext* context, bool active, int64_t offset) {
  for (const auto& f : m_floors) f->draw(context, active, offset);
}

PointLabelItem* TgIndoorBuilding::getIndoorBuildingPOI(int level) const {
  if (level < 17 || level > 20) return nullptr;
  return m_levelNames[level - 17];
}

bool TgIndoorBuilding::hitTest(int32_t x, int32_t y) const {
  // Six values are three points, the fewest that enclose an area; points left out at (0, 0) can
  // bring an outline below that.
  if (m_outline.size() < 6) return false;
  return VexaMGR_IntPointInPolygon(x, y, m_outline.data(), outlineCount(), 2);
}
