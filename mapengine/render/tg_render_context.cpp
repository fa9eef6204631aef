/*
 * Holds the state that drawing code shares from frame to frame: the camera, the shared GL buffers,
 * the textures and the record of how the view last changed. SetMapState compares each new view
 * with the previous one, and its count of unchanged calls decides when labels and indoor activity
 * are worked out again. A set of reference keys, collected from the tile lists, tells the release
 * methods which cached grids and textures to keep. Further methods answer questions about zoom and
 * map mode, clip lines to a rectangle and draw the textured background under the grids. Init has
 * to run before the methods that go through the stored engine can do their work.
 */
#include "mapengine/render/tg_render_context.hpp"

#include <GLES/gl.h>

#include <cmath>
#include <cstring>

#include "mapengine/base/device_profile.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_texture_grid.hpp"

namespace {

// Grid and texture keys of the reference set: "%s-%d", grid name and kind.
constexpr size_t kReferenceKeyField = 30;

}  // namespace

TgRenderContext::TgRenderContext() {
  for (uint8_t& s : labelSpanH) s = 2;
  for (uint8_t& s : labelSpanV) s = 2;
  subwayIds.reserve(16);
}

// Deleting textures needs the GL context to be current on this thread. Slots holding 0 were not
// created and are skipped.
TgRenderContext::~TgRenderContext() {
  m_buffers.reset();
  for (uint32_t& t : textures) {
    if (t != 0) glDeleteTextures(1, &t);
    t = 0;
  }
}

void TgRenderContext::Init(VmapEngine* engine) {
  m_engine = engine;
  m_camera.fov = 70.0f;
  const float scale = scaleFactor();
  // The factor shrinks as the screen scale grows: 0.65 at scale 2, about 0.43 at scale 3. A scale
  // of zero or less falls back to 0.65 and avoids the division.
  m_camera.distanceScale = scale > 0 ? 0.65f * 2.0f / scale : 0.65f;
  minBuildingZoom = isPad() ? 18 : 16;
  m_reference.clear();
}

void TgRenderContext::PrepareSurfaceResource(VmapEngine* /*engine*/, const char* /*fontSignature*/) {
  // Creates the buffers once; later calls change nothing. Without useVBO they stay null, and the
  // methods that use them have to allow for that.
  if (useVBO == 0 || m_buffers != nullptr) return;
  m_buffers = std::make_unique<TgDataBufferManager>();
  m_buffers->PrepareGenArray();
}

// Unbinding matters as much as binding: while a buffer is bound, GL reads the pointer given to
// glVertexPointer as an offset into it, and drawing from plain arrays, as DrawBackgroundBlock
// does, would fail.
void TgRenderContext::SetBufferDataBindState(bool bind) {
  if (useVBO == 0 || m_buffers == nullptr) return;
  glBindBuffer(GL_ARRAY_BUFFER, bind ? m_buffers->GetBufferName(kBlockVertex) : 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, bind ? m_buffers->GetBufferName(kBlockIndex) : 0);
}

// Counts how many calls in a row brought the same view: 1 on the first call or after a change,
// then upward to at most 1000. The mask tells what changed in this call: 0x100 zoom, 0x10000
// rotation, 0x100000 tilt. A mere shift of the centre sets none of these bits but still restarts
// the count.
void TgRenderContext::SetMapState(int32_t x, int32_t y, float zoom, float tilt, float rotation) {
  if (m_previous == nullptr) {
    m_previous = std::make_unique<MapState>();
    std::memset(static_cast<void*>(m_previous.get()), 0, sizeof(MapState));
    m_stationary = 1;
    m_changeMask = 0;
    m_zoomChanged = 0;
  } else {
    MapState& p = *m_previous;
    if (p.centerX == x && p.centerY == y && p.zoom == zoom && p.tilt == tilt && p.rotation == rotation) {
      m_stationary = m_stationary >= 1000 ? 1000 : m_stationary + 1;
      m_changeMask = 0;
      m_zoomChanged = 0;
    } else {
      m_stationary = 1;
      if (p.zoom != zoom) {
        m_changeMask |= 0x100;
        m_zoomChanged = 1;
      } else {
        m_changeMask &= ~0x100;
        m_zoomChanged = 0;
      }
      if (p.rotation != rotation) {
        m_changeMask |= 0x10000;
      } else {
        m_changeMask &= ~0x10000;
      }
      if (p.tilt != tilt) {
        m_changeMask |= 0x100000;
      } else {
        m_changeMask &= ~0x100000;
      }
    }
  }
  MapState& p = *m_previous;
  p.centerX = x;
  p.centerY = y;
  p.zoom = zoom;
  p.tilt = tilt;
  p.rotation = rotation;
  // Derived from the centre just stored, so it must come last.
  p.ReCalGLCenter();
}

void TgRenderContext::ResetReferenceGridList() { m_reference.clear(); }

void TgRenderContext::AddReferenceGridKey(const char* key) {
  if (key != nullptr && key[0] != '\0') m_reference.emplace(key);
}

bool TgRenderContext::IsReferenceGridKey(const char* key) const {
  return key != nullptr && m_reference.count(key) != 0;
}

// Adds the keys of the tiles now listed to the set and does not clear it. Call
// ResetReferenceGridList first, or grids from earlier views stay marked as needed.
void TgRenderContext::SetReferenceGridList(VmapEngine* engine) {
  if (engine == nullptr || engine->tilesMgr == nullptr) return;
  const int plain[] = {8, 0, 7, 1};
  const int satellite[] = {8, 3, 0};
  const int* kinds = satelliteMode != 0 ? satellite : plain;
  const int n = satelliteMode != 0 ? 3 : 4;
  char key[kReferenceKeyField];
  for (int k = 0; k < n; ++k) {
    const GridsDescription* list = engine->tilesMgr->GetMapTilesWithType(kinds[k]);
    if (list == nullptr) continue;
    for (int32_t i = 0; i < list->count; ++i) {
      list->GetKeyNameByIndex(i, key, sizeof(key));
      AddReferenceGridKey(key);
    }
  }
}

void TgRenderContext::ReleaseNoRequiredGLBufferData(VmapEngine* engine) {
  if (engine == nullptr || engine->tgGridCache == nullptr) return;
  char key[kReferenceKeyField];
  engine->tgGridCache->ReleaseGridsNotRequired(engine, [&](const TgGrid& grid) {
    // The key must be built just as SetReferenceGridList builds it, from name and kind in a field
    // of the same size, or a grid still in use would not be found in the set.
    GridsDescription::SetKeyName(grid.GetGridName(), sizeof(key), grid.GetDataType(), key);
    return IsReferenceGridKey(key);
  });
}

void TgRenderContext::ReleaseGLBitmapResource(bool force) {
  if (m_engine == nullptr || m_engine->bmpTextureCache == nullptr) return;
  char key[kReferenceKeyField];
  m_engine->bmpTextureCache->ReleaseTexturesNotRequired(m_engine, force, [&](const TgTextureGrid& grid) {
    GridsDescription::SetKeyName(grid.GetGridName(), sizeof(key), grid.GetDataType(), key);
    return IsReferenceGridKey(key);
  });
}

// Empties the whole grid cache, whatever the reference set holds.
void TgRenderContext::ReleaseFullGLBufferData(VmapEngine* engine) {
  if (engine != nullptr && engine->tgGridCache != nullptr) engine->tgGridCache->Reset();
}

bool TgRenderContext::IsTmcLayerEnabled() const {
  // The zoom is truncated first, so traffic starts at 6.0 and not just above 5.
  return m_engine != nullptr && m_engine->showTraffic != 0 && static_cast<int>(m_camera.zoom) > 5;
}

uint8_t TgRenderContext::GetLabelSpanH() const {
  const int z = static_cast<int>(m_camera.zoom);
  // Zooms outside 0 to 20 have no entry and get 2, the value the constructor gives each entry.
  return z >= 0 && z <= 20 ? labelSpanH[z] : 2;
}

uint8_t TgRenderContext::GetLabelSpanV() const {
  const int z = static_cast<int>(m_camera.zoom);
  return z >= 0 && z <= 20 ? labelSpanV[z] : 2;
}

bool TgRenderContext::IsRecalLabelsRequired() const {
  // Exactly 4, not at least 4: labels are worked out again once the view has rested for three
  // calls after a change, and not on each later call.
  return m_stationary == 4 || labelRefresh != 0 || (m_engine != nullptr && m_engine->fastResults != 0);
}

bool TgRenderContext::IsRecallIndoorActivityRequired() {
  if (m_engine != nullptr && m_engine->indoorBuildingManager != nullptr &&
      m_engine->indoorBuildingManager->takeRecall()) {
    return true;
  }
  return m_stationary == 1;
}

bool TgRenderContext::isInSelectedSubwayIds(int64_t id) const {
  for (int64_t s : subwayIds) {
    if (s == id) return true;
  }
  return false;
}

bool TgRenderContext::isInSelectedSubwayIds(const std::vector<int64_t>* ids) const {
  if (ids == nullptr) return false;
  for (int64_t id : *ids) {
    if (isInSelectedSubwayIds(id)) return true;
  }
  return false;
}

// The meaning of the result depends on the query. Queries 0 and 3 give 0 or 1, while query 1 gives
// 2 for a drawn subway line, 3 for a mere selection in the plain modes, or 0.
int TgRenderContext::isInMapMode(int query) const {
  switch (query) {
    case 0:
      return mapMode[2] == 2 ? 1 : 0;
    case 1:
      if (subwayLineDrawn != 0) return 2;
      return (mapMode[0] == 0 || mapMode[0] == 2) && mapMode[1] == 0 && mapMode[2] == 0 && subwaySelection != 0 ? 3
                                                                                                                 : 0;
    case 3:
      return mapMode[2] == 4 && static_cast<int>(m_camera.zoom) >= 17 && m_camera.sky != 0 ? 1 : 0;
    default:
      return 0;
  }
}

// One bit for each side of the rectangle {min x, min y, max x, max y} that the point lies beyond.
// A point on an edge counts as inside and gives 0.
int TgRenderContext::encodePoint(const float rect[4], const TgClipPoint& p) {
  int code = 0;
  if (p.x < rect[0]) code |= 1;
  if (p.x > rect[2]) code |= 2;
  if (p.y < rect[1]) code |= 8;
  if (p.y > rect[3]) code |= 4;
  return code;
}

// Height of the line at x, stepping from p1 towards p2: from (0, 0) to (10, 20), x = 4 gives 20 *
// 4 / 10 = 8. The x values of the ends must differ, and x must lie on p2's side of p1.
float TgRenderContext::getGLY(const TgClipPoint& p1, const TgClipPoint& p2, float x) {
  const float d = std::fabs(p1.y - p2.y) * std::fabs(x - p1.x) / std::fabs(p1.x - p2.x);
  return p1.y > p2.y ? p1.y - d : p1.y + d;
}

float TgRenderContext::getGLX(const TgClipPoint& p1, const TgClipPoint& p2, float y) {
  const float d = std::fabs(p1.x - p2.x) * std::fabs(y - p1.y) / std::fabs(p1.y - p2.y);
  return p1.x > p2.x ? p1.x - d : p1.x + d;
}

// The codes must come from encodePoint with the same rectangle. With 0 to 10 on both axes, the
// line from (-5, 0) to (5, 10) has its first end moved to (0, 5). The end points may have been
// changed even when the result is false.
bool TgRenderContext::ClipLineByRect(const float rect[4], TgClipPoint* p1, TgClipPoint* p2, int code1, int code2) {
  if (p1 == nullptr || p2 == nullptr) return false;
  // Each pass moves one end onto an edge; four edges bound the passes.
  for (int pass = 0; pass < 8 && (code1 != 0 || code2 != 0); ++pass) {
    // A bit set in both codes puts both ends beyond the same side, so no part of the line can be
    // inside.
    if ((code1 & code2) != 0) return false;
    const bool first = code1 != 0;
    const int code = first ? code1 : code2;
    TgClipPoint q;
    if ((code & 3) != 0) {
      if (p1->x == p2->x) return false;
      q.x = (code & 1) != 0 ? rect[0] : rect[2];
      q.y = getGLY(*p1, *p2, q.x);
    } else {
      if (p1->y == p2->y) return false;
      q.y = (code & 4) != 0 ? rect[3] : rect[1];
      q.x = getGLX(*p1, *p2, q.y);
    }
    if (first) {
      *p1 = q;
      code1 = encodePoint(rect, q);
    } else {
      *p2 = q;
      code2 = encodePoint(rect, q);
    }
  }
  return code1 == 0 && code2 == 0;
}

// Joins the listed grids into one block and draws it in a single call. The span grows by one
// grid's size whenever a grid reaches past it, so the grids should come next to the span covered
// so far: x 100 and then 200, each 100 wide, give width 200 and 2 columns.
void TgRenderContext::DrawAllGridBK(const GridsDescription* list) {
  if (list == nullptr || list->count <= 0) return;
  int64_t minX = 268435455, minY = 268435422, width = 0, height = 0;
  int32_t columns = 0, rows = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    tagGRQRECT r;
    CTvVexaEnv::GetGridArea20(list->names[i], &r);
    if (r.x < minX) {
      minX = r.x;
      width += r.width;
      ++columns;
    } else if (r.x + r.width > minX + width) {
      width += r.width;
      ++columns;
    }
    if (r.y < minY) {
      minY = r.y;
      height += r.height;
      ++rows;
    } else if (r.y + r.height > minY + height) {
      height += r.height;
      ++rows;
    }
  }
  lastBackgroundColumns = columns;
  lastBackgroundRows = rows;
  DrawBackgroundBlock(minX, minY, width, height, columns, rows);
}

void TgRenderContext::DrawGridBK(const char* gridName) {
  if (gridName == nullptr || gridName[0] == '\0') return;
  tagGRQRECT r;
  CTvVexaEnv::GetGridArea20(gridName, &r);
  DrawBackgroundBlock(r.x, r.y, r.width, r.height, 1, 1);
}

// Texture coordinates run to 8 per grid, so two columns give 16 and the pattern keeps its size
// however many grids are joined. The vertex and texture coordinate arrays have to be enabled by
// the caller, with no array buffer bound.
void TgRenderContext::DrawBackgroundBlock(int64_t minX, int64_t minY, int64_t width, int64_t height, int32_t columns,
                                          int32_t rows) {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  m_camera.P20toGLcoordinate(static_cast<double>(minX), static_cast<double>(minY), &x0, &y0);
  m_camera.P20toGLcoordinate(static_cast<double>(minX + width), static_cast<double>(minY + height), &x1, &y1);
  const float vertices[12] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
  const float c = 8.0f * static_cast<float>(columns), r = 8.0f * static_cast<float>(rows);
  const float coords[8] = {0, 0, c, 0, c, r, 0, r};
  glBindTexture(GL_TEXTURE_2D, textures[kTexGridBackground]);
  glVertexPointer(3, GL_FLOAT, 0, vertices);
  glTexCoordPointer(2, GL_FLOAT, 0, coords);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}
