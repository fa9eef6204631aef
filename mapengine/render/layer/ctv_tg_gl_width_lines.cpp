#include "mapengine/render/layer/ctv_tg_gl_width_lines.hpp"

#include <GLES/gl.h>

#include <cmath>

#include "mapengine/render/context/tg_drawing_state.hpp"
#include "mapengine/render/geometry/glfloat_point_list.hpp"
#include "mapengine/render/geometry/line_builder.hpp"
#include "mapengine/render/tg_render_context.hpp"

int CTvTgGLWidthLines::AddRoadWithPointList(const GlfloatPointList& points, int arrow) {
  if (points.PartCount() == 0) return 0;
  RoadParts road;
  road.arrow = arrow;
  for (int part = 0; part < points.PartCount(); ++part) {
    const int n = points.PartPointCount(part);
    const float* p = points.PartPoints(part);
    std::vector<float> xy;
    xy.reserve(2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) xy.insert(xy.end(), {p[3 * i], p[3 * i + 1]});
    road.parts.push_back(std::move(xy));
    m_points += n;
  }
  m_roads.push_back(std::move(road));
  return 1;
}

bool CTvTgGLWidthLines::isValid(int more) const { return (int64_t{more} + m_points) * 6 < 65536; }

void CTvTgGLWidthLines::BuildStroke(TgGLGeometry* out, float halfWidth, int capType) {
  out->Clear();
  if (!(halfWidth > 1e-11f)) return;
  CLineBuilder builder(false);
  builder.halfWidth = halfWidth;
  builder.capType = capType;
  builder.fullCaps = true;
  CLinesArraysTess merger(false);
  auto flush = [&] {
    out->AddBatch(merger.Vertices().data(), static_cast<uint32_t>(merger.VertexCount()), merger.Indices().data(),
                  static_cast<uint32_t>(merger.IndexCount()));
    merger.Reset();
  };
  for (const RoadParts& road : m_roads) {
    for (const auto& part : road.parts) {
      const size_t n = part.size() / 2;
      if (n < 2) continue;
      for (int attempt = 0; attempt < 2; ++attempt) {
        builder.Reset();
        builder.SetIndexBase(merger.VertexCount());
        builder.MoveTo(part[0], part[1]);
        for (size_t i = 1; i < n; ++i) builder.LineTo(part[2 * i], part[2 * i + 1]);
        builder.DoBuilderLine();
        if (merger.AddLineBuilderResult(builder)) break;
        // Full: this batch is done; build the polyline again into a new one.
        if (merger.VertexCount() == 0) break;  // a polyline too big for any batch
        flush();
      }
    }
  }
  flush();
}

void CTvTgGLWidthLines::ProcessLinesBuffer(VmapEngine*) {
  const float f = frontGLWidth, k = backGLWidth;
  if (std::fabs(f) < 1e-11f && std::fabs(k) < 1e-11f) return;
  const int capType = (lineStyle == 1 || lineStyle == 2) ? 0 : 1;
  BuildStroke(&m_front, f * 0.5f, lineStyle == 4 ? 0 : capType);
  BuildStroke(&m_back, k * 0.5f, capType);
}

void CTvTgGLWidthLines::GetGLRequiredBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const {
  *vertexBytes += m_front.VertexBytes() + m_back.VertexBytes();
  *indexBytes += m_front.IndexBytes() + m_back.IndexBytes();
}

void CTvTgGLWidthLines::OnGLGenarator(TgRenderContext* context, TgGrid* grid) {
  if (vbo == 0 || uploaded != 0) return;
  if (m_front.Upload(context, grid) && m_back.Upload(context, grid)) uploaded = 1;
}

void CTvTgGLWidthLines::Draw(TgRenderContext* context, int pass) {
  if (vbo != 0 && uploaded == 0) return;
  const bool back = pass == kPassBackStroke && lineStyle != 2;
  const bool front = (pass == kPassFrontStroke && lineStyle != 1) || (pass == kPassBackStroke && lineStyle == 1);
  const bool backToo = pass == kPassFrontStroke && lineStyle == 2;
  if (!back && !front) return;
  context->CommitDrawingState(kDrawingStateBlendColour);
  if (back || backToo) {
    TgSetColor(backColor);
    m_back.Draw(GL_TRIANGLES, 3);
  }
  if (front) {
    TgSetColor(frontColor);
    m_front.Draw(GL_TRIANGLES, 3);
  }
}
