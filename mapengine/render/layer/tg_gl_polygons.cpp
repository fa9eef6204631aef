#include "mapengine/render/layer/tg_gl_polygons.hpp"

#include <GLES/gl.h>

#include <algorithm>

#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/context/tg_drawing_state.hpp"
#include "mapengine/render/tg_render_context.hpp"

void TgGLPolygons::AddTriangles(const TgTriangles& triangles) {
  if (triangles.vertexCount == 0) return;
  m_flatVertices += triangles.vertexCount;
  m_flat.insert(m_flat.end(), triangles.vertices.begin(), triangles.vertices.end());
  m_areaIndices.insert(m_areaIndices.end(), triangles.indices.begin(), triangles.indices.end());
}

namespace {

void AppendShifted(std::vector<uint16_t>& to, const std::vector<uint16_t>& from, int base) {
  if (base == 0) {
    to.insert(to.end(), from.begin(), from.end());
    return;
  }
  const size_t at = to.size();
  to.resize(at + from.size());
  for (size_t k = 0; k < from.size(); ++k) to[at + k] = static_cast<uint16_t>(from[k] + base);
}

}  // namespace

void TgGLPolygons::AddBuilding(const TgBuilding& building, int base) {
  if (building.vertexCount == 0) return;
  TgGLGeometry::Piece box;
  for (size_t v = 0; v + 2 < building.vertices.size(); v += 3) {
    const float x = building.vertices[v], y = building.vertices[v + 1];
    if (v == 0) {
      box.x0 = box.x1 = x;
      box.y0 = box.y1 = y;
    }
    box.x0 = std::min(box.x0, x);
    box.x1 = std::max(box.x1, x);
    box.y0 = std::min(box.y0, y);
    box.y1 = std::max(box.y1, y);
  }
  const std::vector<uint16_t>* lists[4] = {&m_roofIndices, &m_wallIndices[0], &m_wallIndices[1], &m_outlineIndices};
  const size_t added[4] = {building.roofIndices.size(), building.wallIndices[0].size(), building.wallIndices[1].size(),
                           building.outlineIndices[0].size() + building.outlineIndices[1].size()};
  for (int k = 0; k < 4; ++k) {
    if (added[k] == 0) continue;
    TgGLGeometry::Piece piece = box;
    piece.firstIndex = static_cast<uint32_t>(lists[k]->size());
    piece.indexCount = static_cast<uint32_t>(added[k]);
    m_buildingPieces[k].push_back(piece);
  }
  m_buildingVertices += building.vertexCount;
  m_building.insert(m_building.end(), building.vertices.begin(), building.vertices.end());
  AppendShifted(m_roofIndices, building.roofIndices, base);
  for (int s = 0; s < 2; ++s) AppendShifted(m_wallIndices[s], building.wallIndices[s], base);
  // The outlines of one building, its side 0 then its side 1.
  for (int s = 0; s < 2; ++s) AppendShifted(m_outlineIndices, building.outlineIndices[s], base);
}

void TgGLPolygons::ProcessRegionPri(const VmapEngine* engine) {
  // At night buildings are not shown: nothing of them is kept.
  if (engine != nullptr && engine->nightMode != 0) {
    m_buildingVertices = 0;
    m_building.clear();
    m_roofIndices.clear();
    for (int s = 0; s < 2; ++s) m_wallIndices[s].clear();
    m_outlineIndices.clear();
    for (auto& pieces : m_buildingPieces) pieces.clear();
  }
  // One vertex array: the flat vertices, then the buildings'. Flat indices
  // count from the first, building indices from the first building vertex;
  // the drawable stays below 65,000 vertices, so one batch per kind holds
  // them.
  m_mesh.Clear();
  if (!m_flat.empty() || !m_building.empty()) {
    m_mesh.Reserve((m_flat.size() + m_building.size()) / 3,
                   m_areaIndices.size() + m_roofIndices.size() + m_wallIndices[0].size() +
                       m_wallIndices[1].size() + m_outlineIndices.size());
    m_mesh.AddVertices(m_flat.data(), static_cast<uint32_t>(m_flat.size() / 3));
    m_mesh.AddVertices(m_building.data(), static_cast<uint32_t>(m_building.size() / 3));
    const uint32_t buildingByte = static_cast<uint32_t>(m_flatVertices) * 12u;
    m_mesh.AddIndexBatch(m_areaIndices.data(), static_cast<uint32_t>(m_areaIndices.size()), 0);
    const std::vector<uint16_t>* lists[4] = {&m_roofIndices, &m_wallIndices[0], &m_wallIndices[1], &m_outlineIndices};
    for (int k = 0; k < 4; ++k)
      m_mesh.AddIndexBatch(lists[k]->data(), static_cast<uint32_t>(lists[k]->size()), buildingByte, &m_buildingPieces[k]);
  }
  std::vector<float>().swap(m_flat);
  std::vector<float>().swap(m_building);
  std::vector<uint16_t>().swap(m_areaIndices);
  std::vector<uint16_t>().swap(m_roofIndices);
  for (int s = 0; s < 2; ++s) std::vector<uint16_t>().swap(m_wallIndices[s]);
  std::vector<uint16_t>().swap(m_outlineIndices);
  for (auto& pieces : m_buildingPieces) std::vector<TgGLGeometry::Piece>().swap(pieces);
}

void TgGLPolygons::GetGLRequiredBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const {
  *vertexBytes += m_mesh.VertexBytes();
  *indexBytes += m_mesh.IndexBytes();
}

void TgGLPolygons::OnGLGenarator(TgRenderContext* context, TgGrid* grid) {
  if (vbo == 0 || uploaded != 0) return;
  if (m_mesh.Upload(context, grid)) uploaded = 1;
}

bool TgGLPolygons::IsShow3D(const TgRenderContext* context, int pass) {
  if ((pass & 0x20) != 0) return true;
  if (context == nullptr) return false;
  const MapState& camera = context->GetMapState();
  return camera.tilt != 0 && static_cast<int>(camera.zoom) > 16;
}

bool TgGLPolygons::IsOpaque() const {
  return fillColor[3] >= 1.0f && roofColor[3] >= 1.0f && outlineColor[3] >= 1.0f && wallColor[0][3] >= 1.0f &&
         wallColor[1][3] >= 1.0f;
}

void TgGLPolygons::Draw(TgRenderContext* context, int pass) {
  if (vbo != 0 && uploaded == 0) return;
  TgDrawingState* const state = context != nullptr ? &context->GetDrawingState() : nullptr;
  const auto& batches = m_mesh.Batches();
  // Flat areas; in the building pass these are the footprints of buildings
  // without a height, drawn in the roof colour the layer gave them.
  const bool flat = (pass & 1) != 0 || pass == kPassBuildings;
  // In the area pass an opaque colour is drawn without blending: blended at
  // alpha 1 it replaces the pixel all the same, and unblended GL need not
  // read the pixels it covers (nor keep what was drawn under it before).
  const bool areaPass = pass == kPassAreas && context != nullptr;
  if (flat && batches.size() > kAreas && batches[kAreas].indexCount > 0) {
    if (areaPass) context->CommitDrawingState(fillColor[3] >= 1.0f ? kDrawingStateFlatColour : kDrawingStateBlendColour);
    TgSetColor(context, fillColor);
    m_mesh.DrawBatch(kAreas, GL_TRIANGLES, 3, state);
  }
  if (batches.size() <= kRoofs || batches[kRoofs].indexCount == 0) return;
  if (areaPass) context->CommitDrawingState(kDrawingStateBlendColour);
  const bool indoorFloor = (pass & 0x20) != 0;
  if (indoorFloor) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
  }
  const bool standing = IsShow3D(context, pass);
  const float zScale = standing ? 1.0f : 0.01f;
  glPushMatrix();
  glScalef(1, 1, zScale);
  // Squashed walls are slivers under the roof's edge, which the roof and its
  // outline cover: they are drawn only while the buildings stand up.
  if (standing) {
    TgSetColor(context, wallColor[0]);
    m_mesh.DrawBatch(kWalls0, GL_TRIANGLES, 3, state);
    TgSetColor(context, wallColor[1]);
    m_mesh.DrawBatch(kWalls1, GL_TRIANGLES, 3, state);
  }
  glDisable(GL_CULL_FACE);
  TgSetColor(context, fillColor);
  m_mesh.DrawBatch(kRoofs, GL_TRIANGLES, 3, state);
  if ((pass & 2) != 0 || (context != nullptr && context->buildingPhase == 1)) {
    glLineWidth(1);
    // Lifted a little over the roof so the depth test keeps the lines.
    const float lift = context != nullptr ? 0.35f * context->GetMapState().glUnitsPerPixelAtZoom : 0.0f;
    glTranslatef(0, 0, lift);
    TgSetColor(context, outlineColor);
    m_mesh.DrawBatch(kOutlines, GL_LINES, 3, state);
  }
  glPopMatrix();
}
