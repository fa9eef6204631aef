// The drawing kit's CPU path on any GL points: thinning, clipping above 100
// points against any window, the line mesh of every list and the triangles
// of every ring (no GL call is made). The oracle: every list has at least 2
// points (rings 3) and all of them finite, every mesh index stays inside its
// part, and every triangle index inside its ring.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mapkit/overlay/gles_utility.hpp"

namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t* d, std::size_t n) : m_d(d), m_n(n) {}
  bool empty() const { return m_at >= m_n; }
  std::uint8_t byte() { return m_at < m_n ? m_d[m_at++] : 0; }
  double number(bool raw) {
    if (!raw) return static_cast<std::int8_t>(byte()) * 4.0;
    std::uint8_t b[8];
    for (std::uint8_t& x : b) x = byte();
    double v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }

 private:
  const std::uint8_t* m_d;
  std::size_t m_n;
  std::size_t m_at = 0;
};

void CheckMesh(const Drawable& d) {
  for (const Vertex& v : d.vertices)
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.t)) std::abort();
  for (std::size_t p = 0; p < d.parts.size(); ++p) {
    const std::size_t end = p + 1 < d.parts.size() ? d.parts[p + 1].firstVertex : d.vertices.size();
    for (std::uint32_t i = 0; i < d.parts[p].indexCount; ++i)
      if (d.parts[p].firstVertex + d.indices[d.parts[p].firstIndex + i] >= end) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const std::uint8_t mode = in.byte();
  const bool raw = mode & 1;
  const int kind = (mode & 2) ? 1 : 0;
  const bool looped = mode & 4;
  const double limit = (mode & 8) ? in.number(true) : (in.byte() % 8) * 0.5;
  QVGLPoint window[4];
  for (QVGLPoint& w : window) w = {in.number(raw), in.number(raw)};
  std::vector<QVGLPoint> points;
  while (!in.empty() && points.size() < 3000) points.push_back({in.number(raw), in.number(raw)});

  GLESUtility kit;
  kit.setClipWindow(window, 4);
  QVPointListList lists;
  kit.reducePoints(points.data(), static_cast<int>(points.size()), kind, limit, looped, lists);
  for (const QVPointList& list : lists) {
    if (list.size() < (kind == 0 ? 2u : 3u)) std::abort();
    for (const QVPoint3& p : list)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
    const QVColor red = QVColor::rgba(1, 0, 0, 1);
    if (const Drawable* d = kit.convertPoints(list, &red, 1 + (mode >> 4), kind != 0 || looped,
                                              static_cast<QVLineJoinType>(mode >> 6),
                                              static_cast<QVLineCapType>((mode >> 4) & 3), limit, mode & 0x10))
      CheckMesh(*d);
    if (kind != 0) {
      for (std::uint16_t i : kit.getTriangleIndicesForPoints(list))
        if (i >= list.size()) std::abort();
    }
  }
  return 0;
}
