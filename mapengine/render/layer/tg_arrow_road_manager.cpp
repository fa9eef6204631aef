/*
 * Draws the gathered one-way road paths as textured arrow quads, one for each path segment with a
 * length, at sizes taken anew from the camera's scale in each call. A draw leaves the paths in
 * place, so they are drawn again until the next reset.
 */
#include "mapengine/render/layer/tg_arrow_road_manager.hpp"

#include <GLES/gl.h>

#include "mapengine/render/geometry/tv_geometry_utils.hpp"
#include "mapengine/render/tg_render_context.hpp"

void TgArrowRoadManger::AddRoad(std::unique_ptr<TgArrowPath> path) {
  if (path) m_paths.push_back(std::move(path));
}

void TgArrowRoadManger::DrawArrows(VmapEngine*, TgRenderContext* context) {
  quadsDrawn = 0;
  if (context == nullptr || context->satelliteMode != 0) return;
  const MapState& camera = context->GetMapState();
  const float w = camera.glUnitsPerWindowPixel;
  arrowWidth = 16 * 0.625f * w;
  arrowLength = 512 * 0.625f * w;
  zoom = static_cast<int32_t>(camera.zoom);
  glBindTexture(GL_TEXTURE_2D, context->textures[kTexRoadArrow]);
  glColor4f(1, 1, 1, 1);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // Both arrays are refilled for each segment. The GL pointers refer to this stack memory, which
  // glDrawArrays reads during the call, so a segment must be drawn before the next one overwrites
  // it.
  float positions[8], texture[8];
  for (const auto& path : m_paths) {
    if (path->arrow == 0 || path->PointCount() < 2) continue;
    const float* p = path->points.data();
    for (int i = 1; i < path->PointCount(); ++i) {
      const float* a = p + 2 * (i - 1);
      const float* b = p + 2 * i;
      if (a[0] == b[0] && a[1] == b[1]) continue;  // no direction to point in
      TvGeometryUtils::TriangulateLine2NoOutline(a, b, arrowWidth, positions, texture, arrowLength);
      glVertexPointer(2, GL_FLOAT, 0, positions);
      glTexCoordPointer(2, GL_FLOAT, 0, texture);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      ++quadsDrawn;
    }
  }
}
