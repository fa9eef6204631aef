/*
 * Turns the roads and areas of one style into GL drawables and takes these through sizing, upload
 * and drawing. Features arrive as point lists and are appended to drawables in three groups: group
 * 0 for ordinary content, group 1 for subway highlight lines, group 2 for extruded areas linked to
 * an indoor building. Once filled, a layer is processed, which gives the drawables their GL widths
 * or colours, then measured and uploaded, and only then drawn. Areas can also be tessellated and
 * extruded without a layer, by the static functions, and appended later through AddRegionShape.
 */
#include "mapengine/render/layer/tg_layer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/context/tg_drawing_state.hpp"
#include "mapengine/render/geometry/glfloat_point_list.hpp"
#include "mapengine/render/geometry/tv_tessellator.hpp"
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"
#include "mapengine/render/layer/ctv_tg_gl_lines.hpp"
#include "mapengine/render/layer/ctv_tg_gl_width_lines.hpp"
#include "mapengine/render/layer/tg_gl_polygons.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"

namespace {

// Types 8 and 9 make a dashed road only as a front stroke. Front 8 gives a dashed drawable, while
// front 2 with back 8 gives a wide one.
bool IsDashFront(int t) { return t == 3 || t == 4 || t == 5 || t == 8 || t == 9 || t == 11 || t == 12; }
bool IsDashBack(int t) { return t == 3 || t == 4 || t == 5 || t == 11 || t == 12; }

// A stroke's colour is converted only when the stroke has a width; with width 0 the drawable keeps
// the colour it already had.
void SetStrokes(CTvTgGLWidthLines* d, const VmaplineStyleItem* line) {
  d->frontStyleWidth = line->frontWidth;
  d->backStyleWidth = line->backWidth;
  if (line->frontWidth != 0) VmapStyleColorToRGBA(line->frontColor, d->frontColor);
  if (line->backWidth != 0) VmapStyleColorToRGBA(line->backColor, d->backColor);
}

// The records an area is made into before its drawable takes it.
struct AreaScratch {
  std::vector<uint16_t> triangles;
  TgBuilding building;
  TgTriangles flat;
};

}  // namespace

TgLayer::TgLayer(TgGrid* grid, const VmapStyleRecord* record, const VmapStyleItem* item, int kind, int minLevel)
    : kind(kind), minLevel(minLevel), record(record), item(item), grid(grid) {
  m_groups[0].reserve(4);
  m_groups[1].reserve(8);
  m_groups[2].reserve(8);
}

TgLayer::~TgLayer() = default;

const TgMapParameter& TgLayer::Parameters() const { return grid != nullptr ? grid->MapParameters() : parameters; }

uint16_t TgLayer::DrawOrder() const { return item != nullptr ? item->drawOrder : 0; }

// Packs features together by returning the first drawable of the type that still has room. Group 2
// is never searched, because each of its drawables carries one indoor building id and DrawLayer
// hides the whole drawable by that id.
TgGLDrawableItems* TgLayer::mallocTgGLDrawableItem(TgGeoType geo, int count, int group, uint64_t key) {
  if (group < 0 || group > 2) return nullptr;
  auto& list = m_groups[group];
  // Keys matter only for the subway record. There a road with a key joins only drawables made for
  // the same key, while key 0 switches the comparison off.
  const bool keyed = record != nullptr && record->FirstKey() == kSubwayRecord && key != 0;
  if (group != 2) {
    for (const auto& d : list) {
      if (d->GetGeoType() != geo || !d->isValid(count)) continue;
      if (keyed && d->key != key) continue;
      return d.get();
    }
  }
  // Indoor floor layers (no grid) draw from their own arrays.
  const bool vbo = grid != nullptr && grid->UsesSharedBuffers();
  std::unique_ptr<TgGLDrawableItems> made;
  switch (geo) {
    case kGeoPolygons: made = std::make_unique<TgGLPolygons>(vbo, record); break;
    case kGeoThinLines: made = std::make_unique<CTvTgGLLines>(vbo, record); break;
    case kGeoWideLines: made = std::make_unique<CTvTgGLWidthLines>(vbo, record); break;
    case kGeoDashLines: made = std::make_unique<CTvTgGLDashLines>(vbo, record); break;
    default: return nullptr;
  }
  made->key = key;
  // The list owns the drawable through a unique_ptr, so the raw pointer returned stays valid when
  // the list grows later.
  list.push_back(std::move(made));
  return list.back().get();
}

// Chooses the drawable from the stroke types: dashes first, then wide lines, then thin ones for
// front type 1. The dash test comes first, so front 1 with back 3 is still dashed. A combination
// that fits none, such as front 6 with back 0, adds nothing.
void TgLayer::AddRoadLine(VmapEngine*, int arrow, const char* name, const char* shieldText, int shieldKey,
                          float levelFraction, uint64_t roadId, bool indoor, GlfloatPointList* points) {
  GlfloatPointList* list = points != nullptr ? points : (grid != nullptr ? &grid->TempPointList() : nullptr);
  if (list == nullptr) return;
  const auto* line = dynamic_cast<const VmaplineStyleItem*>(item);
  if (line == nullptr || list->Total() == 0) {
    // The list is emptied even when the road is dropped. It may be the grid's shared list, and
    // points left in it would join the next feature.
    list->Reset();
    return;
  }
  // Arrow codes 1 and 4, and any arrow on an indoor road, are turned into 0 here, before the
  // overlap test below looks for arrow 0.
  if (arrow == 1 || arrow == 4 || indoor) arrow = 0;
  const int front = line->frontType, back = line->backType;
  const int count = list->Total();
  // The name text affects two things below: whether the road can count as a bare overlap piece,
  // and the length passed on with it. That length is 0 when the style's name size is 0 and is
  // capped at 255, so a 300-byte name gives 255.
  const bool named = name != nullptr && name[0] != '\0';
  // A road with a name label (the style gives its name a size): only such
  // roads show direction arrows.
  const int nameLength = named && line->nameFontSize != 0 ? static_cast<int>(std::min<size_t>(std::strlen(name), 255)) : 0;
  const bool shielded = shieldText != nullptr && shieldText[0] != '\0';

  if (IsDashFront(front) || IsDashBack(back)) {
    auto* d = static_cast<CTvTgGLDashLines*>(mallocTgGLDrawableItem(kGeoDashLines, count, 0, 0));
    d->frontType = front;
    d->backType = back;
    SetStrokes(d, line);
    d->AddRoadWithPointList(*list, arrow, nameLength);
  } else if (front != 1) {
    const bool wide = front == 2 || front == 7 || front == 10 || back == 7 || back == 10;
    if (wide) {
      int style = 0;
      if (front == 7 || back == 7) style = 2;
      // Later choices override earlier ones. Front 7 with back 10 starts as style 2 and ends as 1,
      // but a bare piece, with a negative level fraction and no shield, name or arrow, gets 4
      // whatever its stroke types.
      if (levelFraction < 0 && shieldKey == 0 && !named && !shielded && arrow == 0) {
        style = 4;
      } else if (front == 10 || back == 10) {
        style = 1;
      }
      const bool subway = record != nullptr && record->FirstKey() == kSubwayRecord;
      // A subway road is added twice: a highlighted copy in group 1 and the ordinary line in group
      // 0. Both use the road id as key, so different roads stay in separate drawables.
      if (subway) {
        auto* h = static_cast<CTvTgGLWidthLines*>(mallocTgGLDrawableItem(kGeoWideLines, count, 1, roadId));
        SetStrokes(h, line);
        h->highlight = 1;
        // These widths replace the ones SetStrokes has just written, so they must come after it.
        // They are in style units and are scaled by ProcessLinesPri like the others.
        h->frontStyleWidth = 30;
        h->backStyleWidth = 40;
        if (front == 7 || back == 7) h->lineStyle = 2;
        h->AddRoadWithPointList(*list, arrow, nameLength);
      }
      auto* d = static_cast<CTvTgGLWidthLines*>(
          mallocTgGLDrawableItem(kGeoWideLines, count, 0, subway ? roadId : 0));
      SetStrokes(d, line);
      d->lineStyle = style;
      d->AddRoadWithPointList(*list, arrow, nameLength);
    }
  } else if (line->frontWidth != 0) {
    auto* d = static_cast<CTvTgGLLines*>(mallocTgGLDrawableItem(kGeoThinLines, count, 0, 0));
    VmapStyleColorToRGBA(line->frontColor, d->color);
    d->AddLine(*list);
  }
  list->Reset();
}

bool TgLayer::AddRegion(VmapEngine*, float height, const std::vector<int>& skipEdges, const char* indoorBuildingId,
                        bool indoor, GlfloatPointList* points) {
  GlfloatPointList* list = points != nullptr ? points : (grid != nullptr ? &grid->TempPointList() : nullptr);
  if (list == nullptr) return false;
  bool added = false;
  if (list->Total() > 0) {
    TvTessellator tess;
    // Scratch of this thread, as the records below: its ring and edge lists
    // are reused from area to area.
    thread_local TgRegionShape shape;
    ShapeRegion(*list, tess, &shape);
    // ShapeRegion leaves skipEdges alone, so they are set here for each area; otherwise the reused
    // shape would carry those of the area before.
    shape.skipEdges = skipEdges;
    added = AddRegionShape(height, indoorBuildingId, indoor, shape);
  }
  list->Reset();
  return added;
}

// Fills only the tessellation and the ring lengths. The skipped edges must be in the shape before
// ExtrudeRegion is called, because the walls are built there.
void TgLayer::ShapeRegion(const GlfloatPointList& points, TvTessellator& tess, TgRegionShape* shape) {
  shape->rings.clear();
  shape->tessellated = false;
  // With no points the shape stays marked as not tessellated, which makes ExtrudeRegion do nothing
  // and AddRegionShape return false.
  if (points.Total() <= 0) return;
  shape->tessellated = tess.Tessellate(points, &shape->tessellation);
  for (int p = 0; p < points.PartCount(); ++p) shape->rings.push_back(points.PartPointCount(p));
}

float TgLayer::ExtrusionHeight(const TgMapParameter& p, float height, bool indoor) {
  float h = height > 0 ? height : 0;
  // The height in level-20 pixels, then in GL units by the grid's own
  // scale (level-20 pixels per GL unit), so it matches the footprint.
  if (h > 0 && !indoor) {
    // Whole pixels only: a height of 30 gives 30 / 0.237 = 126.6, cut to 126, which is 63 GL units
    // at 2 pixels per unit. A height of 0.2 is cut to 0, so that area ends up flat. Indoor heights
    // skip this conversion.
    const float pixels = std::trunc(height / 0.237f);
    h = p.pixelsPerUnitX > 0 ? pixels / static_cast<float>(p.pixelsPerUnitX) : p.GetGlUnitWithPixelOnLevel20(pixels);
  }
  return h;
}

namespace {

// The tessellation's triangles as the 16-bit indices the records take.
void TriangleIndices(const TvTessResult& out, std::vector<uint16_t>* tri) {
  tri->resize(out.triangles.size());
  // The cast keeps 16 bits, so an area must not have vertex indices above 65535.
  for (size_t k = 0; k < tri->size(); ++k) (*tri)[k] = static_cast<uint16_t>(out.triangles[k]);
}

// The tessellated area extruded to `h` GL units into `building`, its
// indices counted from vertex 0.
void Extrude(const TgRegionShape& shape, float h, TgBuilding* building) {
  // One scratch array per thread, so helpers can extrude different areas at the same time.
  thread_local std::vector<uint16_t> tri;
  TriangleIndices(shape.tessellation, &tri);
  building->Build(shape.tessellation.vertices.data(), shape.tessellation.VertexCount(), shape.rings, tri.data(),
                  static_cast<int>(tri.size()), h, 0, shape.skipEdges);
}

}  // namespace

void TgLayer::ExtrudeRegion(const TgMapParameter& p, float height, TgRegionShape* shape) {
  // Cleared before any early return, so a shape reused for another area cannot offer the previous
  // area's building.
  shape->extruded = false;
  if (!shape->tessellated) return;
  const float h = ExtrusionHeight(p, height, false);
  // Written as a negation so that a height that is not a number is refused along with zero and
  // negative ones.
  if (!(h > 0)) return;
  Extrude(*shape, h, &shape->building);
  shape->extruded = true;
  shape->extrudedHeight = h;
}

// Appends a shaped area to a drawable with room, as an extruded building or as flat triangles.
// Only extruded areas with an indoor id go to group 2; a linked area without height stays in group
// 0.
bool TgLayer::AddRegionShape(float height, const char* indoorBuildingId, bool indoor, const TgRegionShape& shape) {
  if (!shape.tessellated) return false;
  const float h = ExtrusionHeight(Parameters(), height, indoor);
  const TvTessResult& out = shape.tessellation;
  const int v = out.VertexCount();
  const bool linked = indoorBuildingId != nullptr && indoorBuildingId[0] != 0;
  const int group = h > 0 && linked ? 2 : 0;
  // An extruded area needs twice the vertices of its tessellation, so a footprint of 4 asks for
  // room for 8.
  auto* d = static_cast<TgGLPolygons*>(mallocTgGLDrawableItem(kGeoPolygons, h > 0 ? 2 * v : v, group, 0));
  // A newly made drawable is returned without a check of its room, so it is tested here. An area
  // too large even for an empty one is refused.
  if (d == nullptr || !d->isValid(h > 0 ? 2 * v : v)) return false;
  if (group == 2) d->indoorBuildingId = indoorBuildingId;
  // Buildings and flat triangles have separate vertex counts in a drawable. The base is the count
  // of the matching kind, because the new indices must start after what is already there.
  const int base = h > 0 && kind == kLayerAreas ? d->BuildingVertexCount() : d->FlatVertexCount();
  // The records are scratch of this thread, reused from area to area (the
  // drawable copies what it takes), so that an area costs no allocation
  // once their arrays have grown.
  thread_local AreaScratch scratch;
  if (kind == kLayerAreas && h > 0) {
    // Extruded beforehand on a helper at this height, or now.
    const bool made = shape.extruded && shape.extrudedHeight == h;
    // The prepared building is used only if its height equals this one exactly, which holds when
    // both were computed from the same height and scale. Otherwise it is built again here, so
    // walls never keep the scale of other parameters.
    if (!made) Extrude(shape, h, &scratch.building);
    d->AddBuilding(made ? shape.building : scratch.building, base);
    return true;
  }
  std::vector<uint16_t>& tri = scratch.triangles;
  TriangleIndices(out, &tri);
  if (kind == kLayerAreas) {
    TgTriangles& t = scratch.flat;
    t.vertexCount = v;
    t.vertices.assign(out.vertices.begin(), out.vertices.end());
    // Vertices are x, y, z triples; the third value is zeroed so the area lies on the ground.
    for (int k = 0; k < v; ++k) t.vertices[3 * static_cast<size_t>(k) + 2] = 0;
    t.indices.resize(tri.size());
    // Moves the indices behind the drawable's existing vertices: with 100 flat vertices present,
    // index 3 becomes 103.
    for (size_t k = 0; k < tri.size(); ++k) t.indices[k] = static_cast<uint16_t>(tri[k] + base);
    t.indexCount = static_cast<int>(tri.size());
    d->AddTriangles(t);
    return true;
  }
  return false;
}

void TgLayer::ProcessLines(VmapEngine* engine) {
  if (kind != kLayerLines) return;
  for (int g = 0; g < 2; ++g)
    for (const auto& d : m_groups[g]) ProcessLinesPri(engine, d.get(), false);
}

// Converts the style's widths into GL units for the grid's current zoom, then has the drawable
// build its line buffer. Thin lines have no such widths and go straight to their own processing.
void TgLayer::ProcessLinesPri(VmapEngine* engine, TgGLDrawableItems* drawable, bool indoor) {
  if (drawable == nullptr) return;
  if (drawable->GetGeoType() == kGeoThinLines) {
    static_cast<CTvTgGLLines*>(drawable)->ProcessLines();
    return;
  }
  if (drawable->GetGeoType() != kGeoWideLines && drawable->GetGeoType() != kGeoDashLines) return;
  auto* d = static_cast<CTvTgGLWidthLines*>(drawable);
  const TgMapParameter& p = Parameters();
  float b = 5.0f;
  if (grid != nullptr) {
    const bool slowTraffic = p.level <= 11 && engine != nullptr && engine->showTraffic != 0;
    // The divisor grows with the fraction of the zoom: style width 30 gives 6 style pixels at zoom
    // 15.0 (30 / 5) and 4 at 15.5 (30 / 7.5). With traffic shown at level 11 or below it stays 5.
    b = slowTraffic ? 5.0f : 5.0f * (1.0f + (p.zoom - std::trunc(p.zoom)));
  }
  const float s = p.glUnitsPerStylePixel, w = p.glUnitsPerWindowPixel;
  auto width = [&](float* cached, int32_t style) {
    // A cached width of 0 or more is in window pixels and wins over the style, so a later layout
    // keeps the line's width on screen. With style 20, s 0.5, b 5 and w 0.25 the first result is 2
    // GL units, cached as 8; at w 0.5 the same 8 gives 4.
    if (*cached >= 0) return *cached * w;
    const float gl = static_cast<float>(style) * s / b;
    // Nothing is cached while w is 0, which would divide by zero; the width is then derived from
    // the style again next time.
    if (w > 0) *cached = gl / w;
    return gl;
  };
  d->frontGLWidth = width(&d->frontWindowWidth, d->frontStyleWidth);
  d->backGLWidth = width(&d->backWindowWidth, d->backStyleWidth);
  if (d->GetGeoType() == kGeoDashLines) static_cast<CTvTgGLDashLines*>(d)->dashScale = p.screenScale * 20.0f * w;
  if (indoor && d->GetGeoType() == kGeoWideLines) d->indoor = 1;
  d->lineBand = p.lineBand;
  // The grid's square in the roads' coordinates, by the conversion their
  // points took: a point on its edge has the edge's coordinate exactly.
  d->tileBox[0] = d->tileBox[1] = d->tileBox[2] = d->tileBox[3] = 0;
  d->windowPixel = w;
  // The limits keep the shift below between 0 and 28. Without a grid, or outside them, the box
  // stays all zero.
  if (grid != nullptr && grid->GetLevel() >= 0 && grid->GetLevel() <= 28) {
    const tagGRQRECT& a = grid->Area20();
    // The side halves with each level: 8192 units at level 15, 1 at level 28.
    const int64_t side = int64_t{1} << (28 - grid->GetLevel());
    p.P20toGLcoordinate(a.x, a.y, &d->tileBox[0], &d->tileBox[1]);
    p.P20toGLcoordinate(a.x + side, a.y + side, &d->tileBox[2], &d->tileBox[3]);
  }
  d->ProcessLinesBuffer(engine);
}

// Copies the style's colours into the polygon drawables before they are processed. A layer with no
// item, or one of another style class, gives zeros for every colour, alpha included.
void TgLayer::ProcessRegion(VmapEngine* engine, const TgMapParameter*) {
  if (kind != kLayerAreas) return;
  float fill[4] = {0, 0, 0, 0}, roof[4] = {0, 0, 0, 0}, outline[4] = {0, 0, 0, 0}, walls[2][4] = {};
  if (const auto* region = dynamic_cast<const VmapRegionStyleItem*>(item)) VmapStyleColorToRGBA(region->fillColor, fill);
  if (const auto* b = dynamic_cast<const VmapBuildingStyleItem*>(item)) {
    VmapStyleColorToRGBA(b->roofColor, roof);
    VmapStyleColorToRGBA(b->outlineColor, outline);
    VmapStyleColorToRGBA(b->wallColor1, walls[0]);
    VmapStyleColorToRGBA(b->wallColor2, walls[1]);
    // A building layer's flat parts take the roof colour.
    std::copy(roof, roof + 4, fill);
  }
  // These are the two groups AddRegionShape can put polygons in.
  for (int g : {0, 2}) {
    for (const auto& d : m_groups[g]) {
      if (d->GetGeoType() != kGeoPolygons) continue;
      auto* poly = static_cast<TgGLPolygons*>(d.get());
      std::copy(fill, fill + 4, poly->fillColor);
      std::copy(roof, roof + 4, poly->roofColor);
      std::copy(outline, outline + 4, poly->outlineColor);
      std::copy(walls[0], walls[0] + 4, poly->wallColor[0]);
      std::copy(walls[1], walls[1] + 4, poly->wallColor[1]);
      poly->ProcessRegionPri(engine);
    }
  }
}

void TgLayer::ProcessIndoor(VmapEngine* engine) {
  // Rooms take their style's fill as their roof, and walls a little darker.
  float fill[4] = {0, 0, 0, 0};
  if (const auto* region = dynamic_cast<const VmapRegionStyleItem*>(item)) VmapStyleColorToRGBA(region->fillColor, fill);
  for (const auto& d : m_groups[0]) {
    if (d->GetGeoType() == kGeoPolygons) {
      auto* poly = static_cast<TgGLPolygons*>(d.get());
      for (int i = 0; i < 4; ++i) {
        // Only red, green and blue are darkened, alpha is kept. A fill channel of 0.8 gives walls
        // of 0.68 and 0.6 and an outline of 0.48.
        const float shade = i < 3 ? 0.85f : 1.0f;
        poly->fillColor[i] = poly->roofColor[i] = fill[i];
        poly->wallColor[0][i] = fill[i] * shade;
        poly->wallColor[1][i] = fill[i] * (i < 3 ? 0.75f : 1.0f);
        poly->outlineColor[i] = fill[i] * (i < 3 ? 0.6f : 1.0f);
      }
      poly->ProcessRegionPri(engine);
    } else {
      ProcessLinesPri(engine, d.get(), true);
    }
  }
}

void TgLayer::PrepareLineLayerArror(VmapEngine* engine, TgRenderContext* context) {
  // The zoom is truncated as in DrawLayer, so arrows are prepared from the same zoom at which the
  // lines appear. Only group 0 is walked below, because the group 1 copies of subway roads would
  // hand over the same paths twice.
  if (kind != kLayerLines || context == nullptr || static_cast<int>(context->GetMapState().zoom) < minLevel) return;
  // Thin lines prepare nothing.
  for (const auto& d : m_groups[0]) {
    if (d->GetGeoType() == kGeoWideLines || d->GetGeoType() == kGeoDashLines)
      static_cast<CTvTgGLWidthLines*>(d.get())->PrepareRoadsArror(engine, context);
  }
}

// Measures exactly the drawables that GenGLBuffer would upload, by the same test on uploaded. The
// two conditions must stay alike, or the space reserved would not match what is written.
void TgLayer::GetGLRequiredBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const {
  for (const auto& group : m_groups)
    for (const auto& d : group)
      if (d->uploaded == 0) d->GetGLRequiredBufferSize(vertexBytes, indexBytes);
}

void TgLayer::GenGLBuffer(VmapEngine*, TgRenderContext* context) {
  for (const auto& group : m_groups)
    for (const auto& d : group)
      if (d->uploaded == 0) d->OnGLGenarator(context, grid);
}

void TgLayer::DeleteGLBuffer(TgRenderContext* context) {
  for (const auto& group : m_groups)
    for (const auto& d : group) {
      if (d->uploaded == 0) continue;
      d->OnGLRlease(context, grid);
      // Clearing the mark lets the drawable be measured and uploaded again later.
      d->uploaded = 0;
    }
}

void TgLayer::DrawLayer(VmapEngine* engine, TgRenderContext* context, int pass) {
  if (context == nullptr) return;
  if (kind == kLayerLines) {
    if (pass != kPassBackStroke && pass != kPassFrontStroke) return;
  } else if (kind == kLayerAreas) {
    // An extruded layer belongs to the building pass alone and a flat one to the area pass alone,
    // so neither is drawn twice in a frame.
    if (pass != (extruded != 0 ? kPassBuildings : kPassAreas)) return;
  } else {
    return;
  }
  // With minimum level 15, a camera at 14.9 truncates to 14 and draws nothing.
  if (static_cast<int>(context->GetMapState().zoom) < minLevel) return;
  for (const auto& d : m_groups[0]) d->Draw(context, pass);
  if (kind == kLayerLines) {
    // Group 1 comes after group 0 within the same pass, so subway highlights land on top of this
    // layer's ordinary lines.
    for (const auto& d : m_groups[1]) d->Draw(context, pass);
  } else {
    // A building whose indoor map is in view leaves its 3D block out.
    const TgIndoorBuildingManager* indoor = engine != nullptr ? engine->indoorBuildingManager : nullptr;
    for (const auto& d : m_groups[2]) {
      if (indoor != nullptr) {
        const auto* area = static_cast<const TgGLPolygons*>(d.get());
        // An empty id is never looked up. Without an engine or an indoor manager every block is
        // drawn.
        if (!area->indoorBuildingId.empty() && indoor->IsIndoorBuildingInView(area->indoorBuildingId.c_str(), false))
          continue;
      }
      d->Draw(context, pass);
    }
  }
}

// Areas and wide lines can sit side by side in an indoor layer and need different drawing states,
// so the state is committed per drawable and not once for the layer.
void TgLayer::DrawIndoorLayer(TgRenderContext* context) {
  for (const auto& d : m_groups[0]) {
    switch (d->GetGeoType()) {
      case kGeoPolygons:
        context->CommitDrawingState(kDrawingStateFlatColour);
        d->Draw(context, kPassIndoorAreas);
        break;
      case kGeoWideLines:
        context->CommitDrawingState(kDrawingStateBlendTexture);
        d->Draw(context, kPassFrontStroke);
        break;
      case kGeoThinLines: d->Draw(context, kPassFrontStroke); break;
      default: break;
    }
  }
}

// Layers without a style item compare as order 0. The pointers are followed during the sort, so
// the list must not hold null.
void TgSortLayersByDrawOrder(std::vector<TgLayer*>* layers) {
  std::stable_sort(layers->begin(), layers->end(),
                   [](const TgLayer* a, const TgLayer* b) { return a->DrawOrder() < b->DrawOrder(); });
}
