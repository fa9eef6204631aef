// Random drawing on the raster library: a canvas of a fuzzed size, then a
// list of shapes (polygons, strokes with any caps, joins and widths, Bezier
// curves, circles, sectors, dashed lines and the drawing object's
// operations) with coordinates from small to huge. The pixel array is sized
// exactly, so AddressSanitizer catches any write outside the canvas; a shape
// that never ends shows as a time-out.
//
// Input: width byte, height byte, then per shape an operation byte and its
// operands (8-byte coordinates, as many as the shape takes); a short tail
// ends the list.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "raz/cross/raster/gtl_canvas.hpp"
#include "raz/cross/raster/gtl_stroke.hpp"
#include "raz/cross/raster/render.hpp"

namespace {

struct Reader {
  const uint8_t* p;
  size_t left;
  bool Has(size_t n) const { return left >= n; }
  uint8_t Byte() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  // A coordinate: its top byte picks the range, so small, canvas-sized and
  // huge values all come up.
  long Coord() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | Byte();
    const int64_t s = static_cast<int64_t>(v);
    switch (v >> 62) {
      case 0: return static_cast<long>(s % 4096) - 256;            // on and near the canvas
      case 1: return static_cast<long>(s % (1L << 20));             // far
      case 2: return static_cast<long>(s % (1L << 34));             // beyond the clamps
      default: return static_cast<long>(s);                          // anything
    }
  }
  double Angle() {
    const long v = Coord();
    return static_cast<double>(v) / 4096.0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const int w = 1 + in.Byte() % 200, h = 1 + in.Byte() % 200;
  GTL::TVGL<GTL::CCLR::C888> canvas;
  GTL::TScanLine<GTL::CGTL> filler;
  if (canvas.Create(w, h) != 0 || filler.Create(w, h) != 0) return 0;
  canvas.Fill(0x102030);
  GTL::PolyLine line(&filler);
  GTL::SimpleVS polygon(&filler);
  GTL::CircleVS circle(&filler);
  GTL::BezierVS bezier(&filler);
  GTL::DashLine dash(&filler);
  int shapes = 0;
  while (in.Has(9) && shapes++ < 48) {
    const uint8_t op = in.Byte();
    switch (op % 8) {
      case 0: {  // polygon of up to 8 points
        const int n = 1 + (op >> 3) % 8;
        polygon.MoveTo(in.Coord(), in.Coord());
        for (int i = 1; i < n; ++i) polygon.LineTo(in.Coord(), in.Coord());
        polygon.Finish();
        break;
      }
      case 1: {  // polyline with caps, joins and width from the operation
        line.flat = (op >> 3) & 1;
        line.bevel = (op >> 4) & 1;
        line.hw = in.Coord();
        line.step = (op >> 5) == 7 ? 0 : GTL::ArcStep(line.hw);  // a zero step must end too
        const int n = 1 + (op >> 5) % 6;
        line.MoveTo(in.Coord(), in.Coord());
        for (int i = 1; i < n; ++i) line.LineTo(in.Coord(), in.Coord());
        if ((op >> 3) & 2) line.BezrTo(in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord());
        line.Finish();
        break;
      }
      case 2:
        circle.Circle(in.Coord(), in.Coord(), in.Coord());
        break;
      case 3:
        circle.Fan(in.Coord(), in.Coord(), in.Coord(), in.Angle(), in.Angle());
        break;
      case 4:
        bezier.line.hw = in.Coord();
        bezier.line.step = GTL::ArcStep(bezier.line.hw);
        bezier.line.flat = (op >> 3) & 1;
        bezier.Bezier(in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(),
                      in.Coord());
        break;
      case 5: {
        long pattern[4];
        for (long& p : pattern) p = in.Coord();
        dash.line.hw = in.Coord() % 256;
        dash.line.step = GTL::ArcStep(dash.line.hw);
        dash.SetPattern(pattern, 1 + (op >> 3) % 4, (op >> 5) % 4, in.Coord());
        const int n = 1 + (op >> 5) % 3;
        long x = in.Coord(), y = in.Coord();
        for (int i = 0; i < n; ++i) {
          const long nx = in.Coord(), ny = in.Coord();
          dash.LoopEx(x, y, nx, ny);
          x = nx;
          y = ny;
        }
        dash.Finish();
        break;
      }
      case 6:
        filler.LineIn(in.Coord(), in.Coord(), in.Coord(), in.Coord());
        break;
      default:
        break;
    }
    canvas.Render(static_cast<uint32_t>(0x404040u * (op & 3)), filler);
  }
  canvas.Render(0xFFFFFF, filler);

  // The drawing object, with pixel coordinates and widths from the rest.
  if (in.Has(16)) {
    IRender* render = CRenderFactory::GetInstance();
    const int rw = 1 + in.Byte() % 128, rh = 1 + in.Byte() % 128;
    if (render->Initial(rw, rh, "", 0) == 1) {
      auto pixel = [&] { return static_cast<int>(in.Coord() >> 4); };
      TPNT<int> pts[6];
      for (TPNT<int>& p : pts) p = {pixel(), pixel()};
      render->DrawPolyLine(pts, 1 + in.Byte() % 6, 1, 0xFF0000);
      const int width = in.Byte();
      render->DrawLine(pts[0], pts[1], width, 0x00FF00);
      render->DashLineEx(pts[2], pts[3], width % 32, 0x0000FF, 0, 0);
      render->DrawPolyon(pts, 6, 1, 0xFFFFFF, 0);
    }
    CRenderFactory::Release();
  }
  return 0;
}
