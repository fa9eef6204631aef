/*
 * Draws filled polygons, lines and dashed lines onto one canvas. A drawing call multiplies pixels
 * by 16 to get subpixels, has a short-lived outline object add edges to the shared m_filler, then
 * lets m_canvas render them in the colour. Initial comes first, because it sizes canvas and filler
 * together. The factory creates the object on first request and hands out a bare pointer that
 * Release makes invalid.
 */
#include "raz/cross/raster/render.hpp"

#include <memory>
#include <mutex>

#include "raz/cross/raster/gtl_stroke.hpp"

int CRender::Initial(int width, int height, const char*, unsigned int background) {
  if (!m_made || width != m_width || height != m_height || background != m_background) {
    m_width = width;
    m_height = height;
    m_background = background;
    m_made = true;
    // A failed Create clears m_made, so the next call tries again even with the same size and
    // background instead of going on to fill the canvas.
    if (m_canvas.Create(width, height) != 0 || m_filler.Create(width, height) != 0) {
      m_made = false;
      return 0;
    }
  }
  m_canvas.Fill(background);
  m_filler.Reset();
  return 1;
}

unsigned int* CRender::GetRenderBuf() { return m_canvas.Pixels(); }

int CRender::DrawPolyLine(const TPNT<int>* points, int count, int, unsigned int colour) {
  if (points == nullptr || count < 1) return 1;
  GTL::SimpleVS outline(&m_filler);
  outline.MoveTo(static_cast<long>(points[0].x) * 16, static_cast<long>(points[0].y) * 16);
  for (int i = 1; i < count; ++i) {
    outline.LineTo(static_cast<long>(points[i].x) * 16, static_cast<long>(points[i].y) * 16);
  }
  outline.Finish();
  m_canvas.Render(colour, m_filler);
  return 1;
}

namespace {

void SetUpStroke(GTL::PolyLine& line, int width) {
  line.flat = 0;
  line.bevel = 0;
  // Half the width in sixteenths of a pixel: a width of 3 gives 24, or 1.5 pixels to each side.
  line.hw = static_cast<long>(width) * 8;
  // hw + 2 (not hw | 2, which equals hw when bit 1 is set and gives a zero
  // step); ArcStep also never answers below 1.
  line.step = GTL::ArcStep(line.hw);
}

}  // namespace

int CRender::DrawLine(int x0, int y0, int x1, int y1, int width, unsigned int colour) {
  GTL::PolyLine line(&m_filler);
  SetUpStroke(line, width);
  line.MoveTo(static_cast<long>(x0) * 16, static_cast<long>(y0) * 16);
  line.LineTo(static_cast<long>(x1) * 16, static_cast<long>(y1) * 16);
  line.Finish();
  m_canvas.Render(colour, m_filler);
  return 1;
}

int CRender::DrawLine(TPNT<int> p0, TPNT<int> p1, int width, unsigned int colour) {
  return DrawLine(p0.x, p0.y, p1.x, p1.y, width, colour);
}

int CRender::DashLineEx(TPNT<int> p0, TPNT<int> p1, int width, unsigned int colour, int, int) {
  GTL::DashLine dash(&m_filler);
  SetUpStroke(dash.line, width);
  const long pattern[4] = {256, 64, 64, 64};
  // Starts in phase 1, an odd and so drawn one, with 256 subpixels left, so the line opens with a
  // 16-pixel dash. The dash and gap arguments are ignored.
  dash.SetPattern(pattern, 4, 1, 256);
  dash.LoopEx(static_cast<long>(p0.x) * 16, static_cast<long>(p0.y) * 16, static_cast<long>(p1.x) * 16,
              static_cast<long>(p1.y) * 16);
  dash.Finish();
  m_canvas.Render(colour, m_filler);
  return 1;
}

int CRender::DrawPolyon(const TPNT<int>* points, int count, int width, unsigned int lineColour, unsigned int) {
  return DrawPolyLine(points, count, width, lineColour);
}

namespace {

std::mutex g_renderMutex;
std::unique_ptr<CRender> g_render;

}  // namespace

IRender* CRenderFactory::GetInstance() {
  std::lock_guard<std::mutex> lock(g_renderMutex);
  if (!g_render) g_render = std::make_unique<CRender>();
  return g_render.get();
}

void CRenderFactory::Release() {
  std::lock_guard<std::mutex> lock(g_renderMutex);
  g_render.reset();
}
