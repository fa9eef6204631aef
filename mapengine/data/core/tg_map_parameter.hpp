#pragma once
// The camera values a task or an expanded grid carries with it, taken on the
// render thread when the task is made, so that geometry built on a worker
// uses one consistent camera while the live one keeps moving: where GL
// coordinates start and how many level-20 pixels make one GL unit (the
// reference grid), the zoom and its integer level, the GL size of a style
// pixel and of a window pixel, the reference grid name and the screen scale.
//
// A plain value: copies are field copies. Any thread once taken.

#include <cstdint>
#include <memory>

#include "mapengine/data/core/tv_vexa_env.hpp"

class TgLineBand;
class TgRenderContext;

class TgMapParameter {
 public:
  // Copies the values from the render context's live camera and its screen
  // scale (render thread).
  void SetWithRenderContext(const TgRenderContext* context);
  void SetWithMapParameter(const TgMapParameter& other) { *this = other; }

  // (x - origin) / pixels per unit, the difference in 64 bits and the
  // division in single precision; the outputs are left alone while either
  // pixels-per-unit value is 0.
  void P20toGLcoordinate(int64_t x20, int64_t y20, float* gx, float* gy) const;
  // trunc(pixels per unit * g) + origin.
  void GLtoP20Pixel(float gx, float gy, int32_t* x20, int32_t* y20) const;

  float GetGlUnitWithWin(float v) const { return v * glUnitsPerWindowPixel; }
  float GetGlUnitWithPixelOnStyleLevel(float n) const { return n * glUnitsPerStylePixel; }
  float GetGlUnitWithPixelOnDisLevel(float n) const { return n * glUnitsPerStylePixel; }
  // n / 256 / 2^(20 - level), in single precision.
  float GetGlUnitWithPixelOnLevel20(float n) const;

  int64_t originX = 0, originY = 0;
  int64_t pixelsPerUnitX = 0, pixelsPerUnitY = 0;
  float zoom = 0;
  int32_t level = 0;
  float glUnitsPerStylePixel = 0;
  float glUnitsPerWindowPixel = 0;
  char referenceName[kGridNameField] = {};
  float screenScale = 0;
  // The render context's line texture profile (shared, never changed once
  // made), for the road bands built with these values.
  std::shared_ptr<const TgLineBand> lineBand;
};
