/*
 * Keeps one raster tile's identity and draws the GL texture lent to it as a flat quad. The upload
 * records its byte count, which the draw reads to decide on blending, so pixels go in before the
 * first draw. The grid name must be set before drawing too, since the tile's area is derived from
 * it.
 */
#include "mapengine/render/tg_texture_grid.hpp"

#include <cstring>

#include <GLES/gl.h>

#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/render/tg_render_context.hpp"

void TgTextureGrid::SetGrid(const char* name, int kind) {
  memset(m_name, 0, sizeof(m_name));
  // The cleared buffer and a limit one below its size leave a terminating zero even when the name
  // is cut.
  if (name != nullptr) strncpy(m_name, name, sizeof(m_name) - 1);
  m_kind = kind;
}

void TgTextureGrid::SetKey(const char* key) {
  memset(m_key, 0, sizeof(m_key));
  if (key != nullptr) strncpy(m_key, key, sizeof(m_key) - 1);
}

bool TgTextureGrid::SetTextureWithBuffer(const void* pixels, uint32_t byteCount) {
  if (pixels == nullptr || m_texture == 0) return false;
  if (byteCount != kTileBytesRGBA && byteCount != kTileBytesRGB) return false;
  const GLenum format = byteCount == kTileBytesRGBA ? GL_RGBA : GL_RGB;
  glBindTexture(GL_TEXTURE_2D, m_texture);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // RGB rows of 768 bytes are 4-byte aligned, so the default unpack
  // alignment holds for both layouts.
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), 256, 256, 0, format, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  m_byteCount = byteCount;
  return true;
}

void TgTextureGrid::Draw(const TgRenderContext* context) const {
  if (m_texture == 0 || context == nullptr) return;
  const MapState& camera = context->GetMapState();
  tagGRQRECT r;
  CTvVexaEnv::GetGridArea20(m_name, &r);
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  camera.P20toGLcoordinate(static_cast<double>(r.x), static_cast<double>(r.y), &x0, &y0);
  camera.P20toGLcoordinate(static_cast<double>(r.x + r.width), static_cast<double>(r.y + r.height), &x1, &y1);
  const float quad[12] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  const bool alpha = m_byteCount == kTileBytesRGBA;
  if (alpha) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  glBindTexture(GL_TEXTURE_2D, m_texture);
  // Both pointers name local arrays, which is enough because glDrawArrays reads them before it
  // returns. Buffer 0 must be bound as the array buffer, or GL would take these addresses as
  // offsets into the bound buffer.
  glVertexPointer(3, GL_FLOAT, 0, quad);
  glTexCoordPointer(2, GL_FLOAT, 0, uv);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  if (alpha) glDisable(GL_BLEND);
}
