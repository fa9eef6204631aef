#include "mapengine/render/tg_texture_grid.hpp"

#include <cstring>

#include <GLES/gl.h>

void TgTextureGrid::SetGrid(const char* name, int kind) {
  memset(m_name, 0, sizeof(m_name));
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
