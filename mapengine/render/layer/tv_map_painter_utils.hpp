#pragma once
// Immediate drawing of single points, lines and rectangles from client
// memory (outlines of grids when debugging), and the conversion of the
// style sheet's ARGB colours to the RGBA floats of the drawables. Each
// painter call turns texturing off and the vertex array on, draws, then
// turns the vertex and texture coordinate arrays off and unbinds the array
// buffers, so it may be called between drawables. GL thread only.

#include <cstdint>

struct TvColor4f {
  float r = 0, g = 0, b = 0, a = 0;
};

// Each byte / 255: alpha from the top byte, then red, green, blue.
TvColor4f tv_make_colorv4f(uint32_t argb);

class TvMapPainterUtils {
 public:
  // Filled rectangle, a triangle fan at z = 0.
  static void DrawQuad(float x0, float y0, float x1, float y1, const TvColor4f& color);
  static void DrawLine(float x0, float y0, float x1, float y1, const TvColor4f& color);
  // The rectangle's outline, 3 wide, in the colour at half alpha.
  static void DrawQuadLine(float x0, float y0, float x1, float y1, const TvColor4f& color);
  // Outline of the square (x +- r, y +- r).
  static void DrawPoint2(float x, float y, float r, const TvColor4f& color);
  static void DrawPoint(float x, float y, const TvColor4f& color) { DrawPoint2(x, y, 0.000001f, color); }
};
