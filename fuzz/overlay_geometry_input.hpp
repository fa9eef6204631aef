#pragma once
// Point lists for the overlay geometry fuzz targets. The first byte picks how
// the rest is read: as raw 32-bit floats (NaN, infinities and huge values
// included) or as small signed bytes (grid points: duplicates, collinear runs
// and self-crossings are common). The count is bounded so every input runs
// quickly.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mapkit/overlay/qv_geometry_types.hpp"

namespace overlay_fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_at >= m_size; }
  std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  float number(bool raw) {
    if (!raw) return static_cast<float>(static_cast<std::int8_t>(byte()));
    std::uint8_t b[4] = {byte(), byte(), byte(), byte()};
    float f;
    std::memcpy(&f, b, sizeof f);
    return f;
  }
  QVPoint3 point(bool raw) {
    const float x = number(raw);
    const float y = number(raw);
    return {x, y, 0};
  }
  // Points until the input ends, at most `limit`.
  QVPointList points(bool raw, std::size_t limit) {
    QVPointList out;
    while (!empty() && out.size() < limit) out.push_back(point(raw));
    return out;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

inline bool Finite(const QVPoint3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace overlay_fuzz
