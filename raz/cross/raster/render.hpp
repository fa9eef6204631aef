#pragma once
// The process-wide drawing object of the junction renderers: a canvas with
// its filler and stroker behind a few operations (fill a polygon, draw a
// line, draw a dashed line). Coordinates are pixels; colours 0x00RRGGBB.
//
// Threads: the single instance is used by one thread at a time (its caller
// serialises).

#include <cstdint>

#include "raz/cross/raster/gtl_canvas.hpp"
#include "raz/cross/raster/gtl_types.hpp"

class IRender {
 public:
  virtual ~IRender() = default;
  // Sets size and background; the canvas is made anew when either changed
  // (always on the first call), then every pixel is set to the background.
  // 1, or 0 when the size cannot be drawn.
  virtual int Initial(int width, int height, const char* directory, unsigned int background) = 0;
  // The canvas pixels, valid until the size changes or the instance goes.
  virtual unsigned int* GetRenderBuf() = 0;
  // Fills the closed polygon through the points.
  virtual int DrawPolyLine(const TPNT<int>* points, int count, int width, unsigned int colour) = 0;
  // Strokes the segment with round ends.
  virtual int DrawLine(int x0, int y0, int x1, int y1, int width, unsigned int colour) = 0;
  virtual int DrawLine(TPNT<int> p0, TPNT<int> p1, int width, unsigned int colour) = 0;
  // Strokes a dashed segment: 16-pixel dash, 4-pixel gap, 4-pixel dash,
  // 4-pixel gap, repeating from p0.
  virtual int DashLineEx(TPNT<int> p0, TPNT<int> p1, int width, unsigned int colour, int dash, int gap) = 0;
  // Fills the closed polygon with the line colour.
  virtual int DrawPolyon(const TPNT<int>* points, int count, int width, unsigned int lineColour,
                         unsigned int fillColour) = 0;
};

class CRender final : public IRender {
 public:
  int Initial(int width, int height, const char* directory, unsigned int background) override;
  unsigned int* GetRenderBuf() override;
  int DrawPolyLine(const TPNT<int>* points, int count, int width, unsigned int colour) override;
  int DrawLine(int x0, int y0, int x1, int y1, int width, unsigned int colour) override;
  int DrawLine(TPNT<int> p0, TPNT<int> p1, int width, unsigned int colour) override;
  int DashLineEx(TPNT<int> p0, TPNT<int> p1, int width, unsigned int colour, int dash, int gap) override;
  int DrawPolyon(const TPNT<int>* points, int count, int width, unsigned int lineColour,
                 unsigned int fillColour) override;

 private:
  int m_width = 400;
  int m_height = 400;
  unsigned int m_background = 0;
  bool m_made = false;
  GTL::TVGL<GTL::CCLR::C888> m_canvas;
  GTL::TScanLine<GTL::CGTL> m_filler;
};

class CRenderFactory {
 public:
  static IRender* GetInstance();
  static void Release();
};
