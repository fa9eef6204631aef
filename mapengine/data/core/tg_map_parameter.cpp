/*
 * Captures one camera state into plain fields and converts between level-20 pixels, GL coordinates
 * and GL lengths from those fields alone. The fields must be filled first: until then the
 * pixels-per-unit values are 0 and P20toGLcoordinate writes nothing.
 */
#include "mapengine/data/core/tg_map_parameter.hpp"

#include <cmath>
#include <cstring>

#include "mapengine/render/tg_render_context.hpp"

void TgMapParameter::SetWithRenderContext(const TgRenderContext* context) {
  if (context == nullptr) return;
  const MapState& c = context->GetMapState();
  originX = c.referenceRect.x;
  originY = c.referenceRect.y;
  pixelsPerUnitX = c.referenceRect.width;
  pixelsPerUnitY = c.referenceRect.height;
  zoom = c.zoom;
  // The cast drops the fraction, so zoom 14.8 gives level 14.
  level = static_cast<int32_t>(c.zoom);
  glUnitsPerStylePixel = c.glUnitsPerPixelAtZoom;
  glUnitsPerWindowPixel = c.glUnitsPerWindowPixel;
  std::memcpy(referenceName, c.referenceName, sizeof(referenceName));
  referenceName[sizeof(referenceName) - 1] = '\0';
  screenScale = context->screenScale;
  lineBand = context->lineBand;
}

void TgMapParameter::P20toGLcoordinate(int64_t x20, int64_t y20, float* gx, float* gy) const {
  if (pixelsPerUnitX == 0 || pixelsPerUnitY == 0) return;
  // Level-20 values reach 2^28, past the 24 bits a float holds exactly, so the origin is
  // subtracted before narrowing.
  if (gx != nullptr) *gx = static_cast<float>(x20 - originX) / static_cast<float>(pixelsPerUnitX);
  if (gy != nullptr) *gy = static_cast<float>(y20 - originY) / static_cast<float>(pixelsPerUnitY);
}

void TgMapParameter::GLtoP20Pixel(float gx, float gy, int32_t* x20, int32_t* y20) const {
  if (x20 != nullptr) *x20 = static_cast<int32_t>(static_cast<int64_t>(static_cast<double>(pixelsPerUnitX) * gx) + originX);
  if (y20 != nullptr) *y20 = static_cast<int32_t>(static_cast<int64_t>(static_cast<double>(pixelsPerUnitY) * gy) + originY);
}

// At level 18, n = 256 gives 256 / 256 / 4 = 0.25.
float TgMapParameter::GetGlUnitWithPixelOnLevel20(float n) const {
  return n / 256.0f / std::ldexp(1.0f, 20 - level);
}
