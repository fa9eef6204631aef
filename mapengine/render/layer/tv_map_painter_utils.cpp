/*
 * Unpacks ARGB colours into floats and draws flat shapes. Each painter lists its corners in a
 * local array and hands them to Paint, which draws before it returns, so the array need not
 * outlive the call.
 */
#include "mapengine/render/layer/tv_map_painter_utils.hpp"

#include <GLES/gl.h>

TvColor4f tv_make_colorv4f(uint32_t argb) {
  TvColor4f c;
  c.a = static_cast<float>(argb >> 24 & 0xFF) / 255.0f;
  c.r = static_cast<float>(argb >> 16 & 0xFF) / 255.0f;
  c.g = static_cast<float>(argb >> 8 & 0xFF) / 255.0f;
  c.b = static_cast<float>(argb & 0xFF) / 255.0f;
  return c;
}

namespace {

void Paint(const float* xy, int count, GLenum mode, const TvColor4f& color) {
  glDisable(GL_TEXTURE_2D);
  // With no buffer bound, glVertexPointer takes xy as an address in client memory; with one bound
  // it would be read as an offset into that buffer.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glColor4f(color.r, color.g, color.b, color.a);
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glDrawArrays(mode, 0, count);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

}  // namespace

void TvMapPainterUtils::DrawQuad(float x0, float y0, float x1, float y1, const TvColor4f& color) {
  const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  Paint(xy, 4, GL_TRIANGLE_FAN, color);
}

void TvMapPainterUtils::DrawLine(float x0, float y0, float x1, float y1, const TvColor4f& color) {
  const float xy[4] = {x0, y0, x1, y1};
  Paint(xy, 2, GL_LINES, color);
}

void TvMapPainterUtils::DrawQuadLine(float x0, float y0, float x1, float y1, const TvColor4f& color) {
  const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  glLineWidth(3);
  TvColor4f half = color;
  // Alpha becomes 0.5 whatever the caller's alpha was; red, green and blue are kept.
  half.a = 0.5f;
  Paint(xy, 4, GL_LINE_LOOP, half);
}

void TvMapPainterUtils::DrawPoint2(float x, float y, float r, const TvColor4f& color) {
  const float xy[8] = {x - r, y - r, x + r, y - r, x + r, y + r, x - r, y + r};
  Paint(xy, 4, GL_LINE_LOOP, color);
}
