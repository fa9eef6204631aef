#include "mapengine/render/layer/tg_gl_polygons.hpp"

#include <GLES/gl.h>

#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/context/tg_drawing_state.hpp"
#include "mapengine/render/tg_render_context.hpp"

void TgGLPolygons::AddTriangles(std::unique_ptr<TgTriangles> triangles) {
  if (!triangles || triangles->vertexCount == 0) return;
  m_flatVertices += triangles->vertexCount;
  m_triangles.push_back(std::move(triangles));
}

void TgGLPolygons::AddBuilding(std::unique_ptr<TgBuilding> building) {
  if (!building || building->vertexCount == 0) return;
  m_buildingVertices += building->vertexCount;
  m_buildings.push_back(std::move(building));
}

void TgGLPolygons::ProcessRegionPri(const VmapEngine* engine) {
  // At night buildings are not shown: nothing of them is kept.
  if (engine != nullptr && engine->nightMode != 0) {
    m_buildingVertices = 0;
    m_buildings.clear();
  }
  // One vertex array: the flat vertices, then the buildings'. Flat indices
  // count from the first, building indices from the first building vertex;
  // the drawable stays below 65,000 vertices, so one batch per kind holds
  // them.
  std::vector<float> vertices;
  vertices.reserve(static_cast<size_t>(VertexCount()) * 3);
  std::vector<uint16_t> areas, roofs, walls[2], outlines;
  for (const auto& t : m_triangles) {
    vertices.insert(vertices.end(), t->vertices.begin(), t->vertices.end());
    areas.insert(areas.end(), t->indices.begin(), t->indices.end());
  }
  for (const auto& b : m_buildings) {
    vertices.insert(vertices.end(), b->vertices.begin(), b->vertices.end());
    roofs.insert(roofs.end(), b->roofIndices.begin(), b->roofIndices.end());
    for (int s = 0; s < 2; ++s) walls[s].insert(walls[s].end(), b->wallIndices[s].begin(), b->wallIndices[s].end());
    for (int s = 0; s < 2; ++s)
      outlines.insert(outlines.end(), b->outlineIndices[s].begin(), b->outlineIndices[s].end());
  }
  m_mesh.Clear();
  if (vertices.empty()) return;
  m_mesh.AddVertices(vertices.data(), static_cast<uint32_t>(vertices.size() / 3));
  const uint32_t buildingByte = static_cast<uint32_t>(m_flatVertices) * 12u;
  m_mesh.AddIndexBatch(areas.data(), static_cast<uint32_t>(areas.size()), 0);
  for (const auto* list : {&roofs, &walls[0], &walls[1], &outlines})
    m_mesh.AddIndexBatch(list->data(), static_cast<uint32_t>(list->size()), buildingByte);
  m_triangles.clear();
  m_buildings.clear();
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

void TgGLPolygons::Draw(TgRenderContext* context, int pass) {
  if (vbo != 0 && uploaded == 0) return;
  const auto& batches = m_mesh.Batches();
  // Flat areas; in the building pass these are the footprints of buildings
  // without a height, drawn in the roof colour the layer gave them.
  const bool flat = (pass & 1) != 0 || pass == kPassBuildings;
  if (flat && batches.size() > kAreas && batches[kAreas].indexCount > 0) {
    TgSetColor(fillColor);
    m_mesh.DrawBatch(kAreas, GL_TRIANGLES, 3);
  }
  if (batches.size() <= kRoofs || batches[kRoofs].indexCount == 0) return;
  const bool indoorFloor = (pass & 0x20) != 0;
  if (indoorFloor) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
  }
  const float zScale = IsShow3D(context, pass) ? 1.0f : 0.01f;
  glPushMatrix();
  glScalef(1, 1, zScale);
  TgSetColor(wallColor[0]);
  m_mesh.DrawBatch(kWalls0, GL_TRIANGLES, 3);
  TgSetColor(wallColor[1]);
  m_mesh.DrawBatch(kWalls1, GL_TRIANGLES, 3);
  glDisable(GL_CULL_FACE);
  TgSetColor(fillColor);
  m_mesh.DrawBatch(kRoofs, GL_TRIANGLES, 3);
  if ((pass & 2) != 0 || (context != nullptr && context->buildingPhase == 1)) {
    glLineWidth(1);
    // Lifted a little over the roof so the depth test keeps the lines.
    const float lift = context != nullptr ? 0.35f * context->GetMapState().glUnitsPerPixelAtZoom : 0.0f;
    glTranslatef(0, 0, lift);
    TgSetColor(outlineColor);
    m_mesh.DrawBatch(kOutlines, GL_LINES, 3);
  }
  glPopMatrix();
}
