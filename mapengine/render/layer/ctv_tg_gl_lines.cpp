/*
 * Turns polylines into indexed GL line segments: AddLine collects points, ProcessLines packs them
 * into one batch and Draw issues it. With shared buffers, OnGLGenarator has to upload between
 * those last two steps.
 */
#include "mapengine/render/layer/ctv_tg_gl_lines.hpp"

#include <GLES/gl.h>

#include "mapengine/render/context/tg_drawing_state.hpp"
#include "mapengine/render/geometry/glfloat_point_list.hpp"
#include "mapengine/render/tg_render_context.hpp"

void CTvTgGLLines::AddLine(const GlfloatPointList& points) {
  for (int part = 0; part < points.PartCount(); ++part) {
    const int n = points.PartPointCount(part);
    if (n <= 0) continue;
    const float* p = points.PartPoints(part);
    std::vector<float> xy;
    xy.reserve(2 * static_cast<size_t>(n));
    // Source points are three floats apart; the third is dropped.
    for (int i = 0; i < n; ++i) xy.insert(xy.end(), {p[3 * i], p[3 * i + 1]});
    m_parts.push_back(std::move(xy));
    m_points += n;
  }
}

bool CTvTgGLLines::isValid(int more) const {
  // Summed in 64 bits so a large `more` cannot overflow; a total of 32767 passes, 32768 does not.
  const int64_t total = int64_t{more} + m_points;
  return total >= 0 && total < kMaxPoints;
}

void CTvTgGLLines::ProcessLines() {
  m_geometry.Clear();
  std::vector<float> vertices;
  std::vector<uint16_t> indices;
  uint32_t base = 0;
  for (const auto& part : m_parts) {
    const uint32_t n = static_cast<uint32_t>(part.size() / 2);
    vertices.insert(vertices.end(), part.begin(), part.end());
    // With base 10, a three-point part gives (10, 11) and (11, 12). No pair joins two parts, and a
    // lone point gives none.
    for (uint32_t k = 0; k + 1 < n; ++k) indices.insert(indices.end(), {static_cast<uint16_t>(base + k), static_cast<uint16_t>(base + k + 1)});
    base += n;
  }
  m_geometry.AddBatch(vertices.data(), base, indices.data(), static_cast<uint32_t>(indices.size()));
  // The geometry is rebuilt from m_parts alone, so another call without new lines would leave it
  // empty.
  m_parts.clear();
}

void CTvTgGLLines::GetGLRequiredBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const {
  *vertexBytes += m_geometry.VertexBytes();
  *indexBytes += m_geometry.IndexBytes();
}

void CTvTgGLLines::OnGLGenarator(TgRenderContext* context, TgGrid* grid) {
  if (vbo == 0 || uploaded != 0) return;
  // A failed upload leaves the flag at 0, so the next call tries again.
  if (m_geometry.Upload(context, grid)) uploaded = 1;
}

void CTvTgGLLines::Draw(TgRenderContext* context, int pass) {
  if (pass == kPassBackStroke) return;
  if (vbo != 0 && uploaded == 0) return;
  context->CommitDrawingState(kDrawingStateFlatColour);
  TgSetColor(context, color);
  m_geometry.Draw(GL_LINES, 2, -1, &context->GetDrawingState());
}
