// The area tessellator on any point list: one to three parts of small whole
// coordinates (repeated, collinear, touching and crossing rings come often)
// or of raw floats (huge, tiny, infinite, not a number). The oracles: every
// triangle names output vertices, the input points stay in order at the
// front, and for one part of small coordinates the area covered is GLU's
// (taken alone) whichever way the ring went: fanned, cut ear by ear or
// through GLU.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mapengine/render/geometry/glfloat_point_list.hpp"
#include "mapengine/render/geometry/tv_tessellator.hpp"

namespace {

double CoveredArea(const TvTessResult& t) {
  double sum = 0;
  for (size_t k = 0; k + 2 < t.triangles.size(); k += 3) {
    const float* a = &t.vertices[3 * static_cast<size_t>(t.triangles[k])];
    const float* b = &t.vertices[3 * static_cast<size_t>(t.triangles[k + 1])];
    const float* c = &t.vertices[3 * static_cast<size_t>(t.triangles[k + 2])];
    sum += std::abs((static_cast<double>(b[0]) - a[0]) * (static_cast<double>(c[1]) - a[1]) -
                    (static_cast<double>(b[1]) - a[1]) * (static_cast<double>(c[0]) - a[0])) /
           2;
  }
  return sum;
}

void Check(const TvTessResult& t, int inputs) {
  if (t.vertices.size() != 3 * t.inputIndex.size() || t.triangles.size() % 3 != 0) std::abort();
  if (t.triangles.empty()) return;
  if (t.VertexCount() < inputs) std::abort();
  for (int v = 0; v < inputs; ++v) {
    if (t.inputIndex[static_cast<size_t>(v)] != v) std::abort();
  }
  for (int i : t.triangles)
    if (i < 0 || i >= t.VertexCount()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool raw = (data[0] & 1) != 0;
  const int parts = 1 + (data[0] >> 1) % 3;
  size_t at = 1;
  GlfloatPointList list;
  for (int part = 0; part < parts && at < size; ++part) {
    const int n = data[at++] % 64 + 1;
    for (int i = 0; i < n; ++i) {
      float x = 0, y = 0;
      if (raw) {
        if (at + 8 > size) break;
        std::memcpy(&x, data + at, 4);
        std::memcpy(&y, data + at + 4, 4);
        at += 8;
      } else {
        if (at + 2 > size) break;
        x = static_cast<float>(static_cast<int>(data[at] % 32) - 16);
        y = static_cast<float>(static_cast<int>(data[at + 1] % 32) - 16);
        at += 2;
      }
      if (i == 0) {
        list.MoveTo(x, y);
      } else {
        list.LineTo(x, y);
      }
    }
  }
  TvTessellator tess;
  TvTessResult out;
  for (int pass = 0; pass < 2; ++pass) {  // the second run reuses the result
    if (tess.Tessellate(list, &out)) Check(out, list.Total());
  }
  if (!raw && list.PartCount() == 1) {
    TvTessellator glu(false);
    TvTessResult alone;
    const bool a = tess.Tessellate(list, &out);
    const bool b = glu.Tessellate(list, &alone);
    if (a && b && std::abs(CoveredArea(out) - CoveredArea(alone)) > 1e-3 * (1 + CoveredArea(alone))) std::abort();
  }
  return 0;
}
