#include "mapengine/render/layer/tg_gl_polygons.hpp"

#include <GLES/gl.h>

#include "mapengine/render/context/tg_drawing_state.hpp"
#include "mapengine/render/tg_render_context.hpp"

void TgGLPolygons::AddTriangles(std::unique_ptr<TgTriangles> triangles) {
  if (!triangles || triangles->vertexCount == 0) return;
  m_vertexCount += triangles->vertexCount;
  m_triangles.push_back(std::move(triangles));
}

void TgGLPolygons::AddBuilding(std::unique_ptr<TgBuilding> building) {
  if (!building || building->vertexCount == 0) return;
  m_vertexCount += building->vertexCount;
  m_buildings.push_back(std::move(building));
}

void TgGLPolygons::ProcessRegionPri() {
  // Every record's indices count from this drawable's first vertex, and the
  // drawable stays below 65,000 vertices, so one batch per kind holds them.
  std::vector<float> vertices;
  vertices.reserve(static_cast<size_t>(m_vertexCount) * 3);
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
  for (const auto* list : {&areas, &roofs, &walls[0], &walls[1], &outlines})
    m_mesh.AddIndexBatch(list->data(), static_cast<uint32_t>(list->size()), 0);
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

void TgGLPolygons::Draw(TgRenderContext* context, int pass) {
  if (vbo != 0 && uploaded == 0) return;
  if (pass == kPassAreas || pass == kPassIndoorAreas) {
    TgSetColor(fillColor);
    m_mesh.DrawBatch(kAreas, GL_TRIANGLES, 3);
    return;
  }
  if (pass != kPassBuildings) return;
  // Walls, then the roof over them, then the roof's outline.
  TgSetColor(wallColor[0]);
  m_mesh.DrawBatch(kWalls0, GL_TRIANGLES, 3);
  TgSetColor(wallColor[1]);
  m_mesh.DrawBatch(kWalls1, GL_TRIANGLES, 3);
  TgSetColor(roofColor);
  m_mesh.DrawBatch(kRoofs, GL_TRIANGLES, 3);
  if (context == nullptr || context->buildingPhase != 0) {
    TgSetColor(outlineColor);
    m_mesh.DrawBatch(kOutlines, GL_LINES, 3);
  }
}
